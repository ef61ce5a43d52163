/*
 * Exercises the creation of a new swarm from two living ones. Select_parent_swarms writes the
 * parents' slots, or -1 twice when none qualifies, and Genesis_swarm reads them, fills the lowest
 * dead slot and updates the living totals. The Nursery fixture holds this shared state, and its
 * tests either run the selection or set the parents by hand to isolate the birth. Where means are
 * checked the mutation percentage is zero, so they can be computed directly.
 */
#include "engine/genesis.h"

#include <gtest/gtest.h>

#include <cmath>

#include "engine/models.h"
#include "test_support.h"

namespace Tessel {
namespace {

// A handful of swarm slots for a 2-variable "Koff" job; swarms are brought to life by hand.
struct Nursery {
  Nursery() {
    job = Testing::Synthetic_job(2);
    job->Nb_Swarm_max = 6;
    job->Nb_Parti_par_Swarm_max = 5;
    // With this and the next setting, a parent needs at least 3 living particles and enough turns
    // behind it: 3 turns are too few, the 10 given by Live suffice.
    job->Nb_Parti_par_Swarm_Initial = 3;
    job->Nb_itera_no_new = 4;
    job->Pourcent_Mutation_Genesis = 0;
    swarms.resize(job->Nb_Swarm_max);
    for (Swarm& swarm : swarms) {
      Allocate_swarm(swarm, *job);
    }
    range = {job->All_val_Max[0] - job->All_val_Min[0], job->All_val_Max[1] - job->All_val_Min[1]};
    // One pair for each particle the child starts with. Genesis_swarm records the chosen parent
    // particles here.
    pairs.assign(job->Nb_Parti_par_Swarm_Initial, Index_pair{0, 0});
  }

  // A mature swarm of the given kind with living particles 0 to living - 1.
  Swarm& Live(std::size_t s, bool constricted, double best, std::int32_t living = 4,
              float social = 1.0F) {
    // Call this once per slot, since every call raises the totals below. The returned reference
    // lets a test alter one property of an otherwise eligible swarm.
    Swarm& swarm = swarms[s];
    swarm.Alive = true;
    swarm.Type_swarm = constricted;
    swarm.Constriction = constricted ? 0.6F : 1.0F;
    swarm.Best_error = best;
    swarm.Nb_Tour_Vivant = 10;
    swarm.Nb_Parti_Vivante = living;
    swarm.Vmax = range;
    for (std::int32_t q = 0; q < living; ++q) {
      Particle& p = swarm.Particles[static_cast<std::size_t>(q)];
      p.Alive = true;
      p.Social = social;
      // The offset keeps Cognitive different from Social, so mixing up the two would be noticed.
      p.Cognitive = social + 0.25F;
      p.Best_error = best + q;
      // Position and velocity depend on both slot and particle number, so a child's mean points to
      // its parents. Particle 2 of swarm 1 gets position {4e-3, 12} and velocity {2e-4, -1}.
      p.Position = {1e-3 * (1.0 + q + static_cast<double>(s)), 10.0 + q};
      p.Velocity = {1e-4 * q, -1.0 * static_cast<double>(s)};
    }
    ++alive;
    ++by_type[constricted ? 1 : 0];
    return swarm;
  }

  void Select() {
    Select_parent_swarms(alive, job->Nb_Parti_par_Swarm_Initial, job->Nb_itera_no_new, swarms,
                         parents, random, scratch);
  }

  // True when a swarm was born.
  bool Breed() {
    // Genesis_swarm raises alive itself when it succeeds, so the change in the total tells whether
    // a birth took place.
    const std::int32_t before = alive;
    Genesis_swarm(swarms, alive, pairs, parents, *job, by_type, range, random, scratch);
    return alive == before + 1;
  }

  std::unique_ptr<Data_analyse> job;
  std::vector<Swarm> swarms;
  std::vector<double> range;
  std::vector<Index_pair> pairs;
  Index_pair parents = {0, 0};
  std::int32_t alive = 0;
  // Living swarms by kind: entry 0 counts the unconstricted, entry 1 the constricted.
  Type_counts by_type = {0, 0};
  Random_source random{23U};
  Selection_scratch scratch;
};

TEST(SelectParentSwarms, ParentsAreEligibleAndOfOneKind) {
  Nursery n;
  n.Live(0, false, 1.0);
  n.Live(1, true, 2.0);
  n.Live(2, false, 3.0);
  n.Live(3, true, 4.0).Nb_Tour_Vivant = 3;                 // too young
  // Its error is the lowest of the five, so a choice by error alone would favour it.
  n.Live(4, false, 0.5, 2);                                 // too few particles
  for (int k = 0; k < 500; ++k) {
    n.Select();
    const auto [a, b] = n.parents;
    ASSERT_TRUE(a == 0 || a == 1 || a == 2) << a;
    EXPECT_EQ(n.swarms[static_cast<std::size_t>(a)].Type_swarm,
              n.swarms[static_cast<std::size_t>(b)].Type_swarm);
    if (a == 1) {
      EXPECT_EQ(b, 1);  // the only eligible constricted swarm pairs with itself
    } else {
      // Only slots 0 and 2 remain for this kind, and two different ones add up to 2; a swarm
      // paired with itself would give 0 or 4.
      EXPECT_EQ(a + b, 2);
    }
  }
}

TEST(SelectParentSwarms, NoEligibleSwarmMeansNoGenesis) {
  Nursery n;
  n.Live(0, false, 1.0).Nb_Tour_Vivant = 0;
  n.Live(1, false, 1.0).Nb_Tour_Vivant = 0;
  n.parents = {1, 0};  // leftovers of an earlier selection
  n.Select();
  // Leftover indices have to be overwritten, otherwise Genesis_swarm would breed from swarms that
  // do not qualify.
  EXPECT_EQ(n.parents, (Index_pair{-1, -1}));
  const std::vector<Swarm> before = n.swarms;
  EXPECT_FALSE(n.Breed());
  EXPECT_EQ(n.alive, 2);
  EXPECT_EQ(n.by_type, (Type_counts{2, 0}));
  EXPECT_FALSE(n.swarms[2].Alive);
}

TEST(GenesisSwarm, UnconstrictedChildTakesTheParentsMeans) {
  Nursery n;
  Swarm& a = n.Live(1, false, 1.0, 4, 1.0F);
  Swarm& b = n.Live(3, false, 2.0, 3, 2.0F);
  a.Vmax = {2e-3, 0.0};
  b.Vmax = {4e-3, 0.0};
  n.job->Chance_mutation = 100;  // every test passes; percent 0 keeps the means
  n.parents = {1, 3};
  ASSERT_TRUE(n.Breed());

  const Swarm& child = n.swarms[0];  // lowest dead slot
  EXPECT_TRUE(child.Alive);
  EXPECT_FALSE(child.Type_swarm);
  EXPECT_EQ(child.Constriction, 1.0F);
  EXPECT_EQ(child.Social, 1.5F);
  // The parents have 1.25 and 2.25, each 0.25 above its Social value.
  EXPECT_EQ(child.Cognitive, 1.75F);
  EXPECT_DOUBLE_EQ(child.Vmax[0], 3e-3);
  EXPECT_EQ(child.Vmax[1], 0.0);
  EXPECT_EQ(child.Nb_Parti_Vivante, 3);
  EXPECT_EQ(child.Nb_Tour_Vivant, 0);
  EXPECT_FALSE(child.Has_best_G);
  EXPECT_EQ(n.alive, 3);
  EXPECT_EQ(n.by_type, (Type_counts{3, 0}));

  double best = 0.0;
  for (std::size_t k = 0; k < child.Particles.size(); ++k) {
    SCOPED_TRACE(k);
    const Particle& p = child.Particles[k];
    if (k >= 3) {
      EXPECT_FALSE(p.Alive);
      continue;
    }
    // The first index refers to swarm a and the second to swarm b. Swarm b has only particles 0 to
    // 2 alive, so both lookups are checked for life.
    const auto [pa, pb] = n.pairs[k];
    const Particle& mother = a.Particles[static_cast<std::size_t>(pa)];
    const Particle& father = b.Particles[static_cast<std::size_t>(pb)];
    EXPECT_TRUE(mother.Alive);
    EXPECT_TRUE(father.Alive);
    for (std::size_t v = 0; v < 2; ++v) {
      EXPECT_EQ(p.Position[v], (mother.Position[v] + father.Position[v]) * 0.5);
      EXPECT_EQ(p.Velocity[v], (mother.Velocity[v] + father.Velocity[v]) * 0.5);
    }
    EXPECT_EQ(p.Social, child.Social);
    EXPECT_EQ(p.Cognitive, child.Cognitive);
    EXPECT_EQ(p.Best_position, p.Position);
    EXPECT_EQ(p.Best_error, p.Error);
    EXPECT_EQ(p.New_position, std::vector<double>(2, 0.0));
    best = k == 0 ? p.Error : std::min(best, p.Error);
  }
  // The swarm's best must be the lowest error among its three newborn particles, not a value
  // inherited from a parent.
  EXPECT_EQ(child.Best_error, best);
}

TEST(GenesisSwarm, ConstrictedChildMeansConstrictionAndCopiesFirstParentLimits) {
  Nursery n;
  // 0.5, 0.75 and their mean 0.625 are exact in binary, so the float can be compared without
  // tolerance.
  n.Live(0, true, 1.0).Constriction = 0.5F;
  n.Live(2, true, 1.0).Constriction = 0.75F;
  n.swarms[0].Vmax = {5e-3, 7.0};
  n.parents = {0, 2};
  ASSERT_TRUE(n.Breed());
  const Swarm& child = n.swarms[1];
  EXPECT_TRUE(child.Type_swarm);
  EXPECT_EQ(child.Constriction, 0.625F);
  EXPECT_EQ(child.Vmax, (std::vector<double>{5e-3, 7.0}));
  EXPECT_EQ(n.by_type, (Type_counts{0, 3}));
}

TEST(GenesisSwarm, MutatedLimitsStayWithinTheRange) {
  for (int k = 0; k < 200; ++k) {
    Nursery fresh;
    fresh.job->Chance_mutation = 100;
    fresh.job->Pourcent_Mutation_Genesis = 50;
    fresh.range[1] = 0.0;  // a fixed variable has no range and keeps a zero limit
    // One parent is at the full range and the other close to zero, so the mean before mutation is
    // about half the range.
    fresh.Live(0, false, 1.0).Vmax = {fresh.range[0], 0.0};
    fresh.Live(1, false, 1.0).Vmax = {1e-9, 0.0};
    // A different seed for each round varies the mutations while keeping a failure repeatable.
    fresh.random = Random_source(static_cast<std::uint32_t>(k));
    fresh.parents = {0, 1};
    ASSERT_TRUE(fresh.Breed());
    const Swarm& child = fresh.swarms[2];
    EXPECT_LE(child.Vmax[0], fresh.range[0]);
    EXPECT_GT(child.Vmax[0], 0.0);
    EXPECT_EQ(child.Vmax[1], 0.0);
    for (std::size_t q = 0; q < 3; ++q) {
      EXPECT_GE(child.Particles[q].Social, fresh.job->Const_social[0]);
      EXPECT_LE(child.Particles[q].Social, fresh.job->Const_social[2]);
    }
  }
}

}  // namespace
}  // namespace Tessel
