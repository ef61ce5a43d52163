/*
 * Checks rank-weighted random choice and the breeding of one new particle inside a swarm. The
 * first tests feed small candidate lists straight to the roulette; the later ones build a Breeding
 * fixture, let Select_parent_particles fill an index pair, or set the pair by hand, and pass it to
 * Birth_particle, which fills a dead slot. Swarm, job and random generator live in the fixture, so
 * successive births act on the same state. Random outcomes are counted over many fixed-seed runs
 * and compared with exact fractions.
 */
#include "engine/birth.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>

#include "engine/models.h"
#include "test_support.h"

namespace Tessel {
namespace {

// Candidate k gets the index k + 10, so an index mistaken for a list position shows up at once:
// keys {3, 1, 4, 2} carry the indices 10, 11, 12, 13.
Candidate_list List_of(const std::vector<double>& keys) {
  Candidate_list list;
  for (std::size_t k = 0; k < keys.size(); ++k) {
    list.Add(keys[k], static_cast<std::int32_t>(k) + 10);
  }
  return list;
}

TEST(RankRoulette, SharesFollowTheRankWeights) {
  Candidate_list list = List_of({3.0, 1.0, 4.0, 2.0});
  Prepare_roulette(list);
  // Worst first: errors 4, 3, 2, 1; weights 1/4, 2/4, 4/4, 7/4 of a sum 14/4.
  EXPECT_EQ(list.Indices, (std::vector<std::int32_t>{12, 10, 13, 11}));
  // Shares are running sums of the weights divided by their total: 1, 1 + 2, 1 + 2 + 4 and 1 + 2 +
  // 4 + 7 out of 14. The last one must reach 1 so that a draw at the top of the range still finds
  // a candidate.
  const std::vector<double> shares = {1.0 / 14.0, 3.0 / 14.0, 7.0 / 14.0, 1.0};
  ASSERT_EQ(list.Shares.size(), 4U);
  for (std::size_t i = 0; i < 4; ++i) {
    EXPECT_NEAR(list.Shares[i], shares[i], 1e-15);
  }
}

// Chances are the differences between neighbouring shares. With four candidates the best one owns
// 7/14 and the worst 1/14; with two the weights are 1 and 2, hence 1/3 and 2/3; a single candidate
// takes everything.
TEST(RankRoulette, ChoosesTheBetterCandidatesMoreOften) {
  struct Case {
    std::vector<double> keys;
    std::vector<double> expected;  // chance of the candidate at each key position
  };
  const Case cases[] = {
      {{1.0, 2.0, 3.0, 4.0}, {1.0 / 2.0, 2.0 / 7.0, 1.0 / 7.0, 1.0 / 14.0}},
      {{5.0, 0.5}, {1.0 / 3.0, 2.0 / 3.0}},
      {{8.0}, {1.0}},
  };
  Random_source random(99U);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.keys.size());
    std::map<std::int32_t, int> counts;
    const int spins = 100000;
    for (int k = 0; k < spins; ++k) {
      // Each spin gets a fresh list in key order, so its outcome cannot depend on what an earlier
      // spin did to the list.
      Candidate_list list = List_of(c.keys);
      const auto choice = Rank_roulette(list, random);
      ASSERT_TRUE(choice.has_value());
      ++counts[*choice];
    }
    for (std::size_t k = 0; k < c.keys.size(); ++k) {
      // At a chance of 1/2 the standard deviation over 100000 spins is about 0.0016, so 0.006
      // leaves nearly four of them.
      EXPECT_NEAR(counts[static_cast<std::int32_t>(k) + 10] / static_cast<double>(spins),
                  c.expected[k], 0.006);
    }
  }
}

TEST(RankRoulette, EmptyListChoosesNothingButTakesItsDraw) {
  Random_source a(5U);
  Random_source b(5U);
  Candidate_list list;
  EXPECT_FALSE(Rank_roulette(list, a).has_value());
  // Two generators with the same seed stay equal only if both advance alike. One draw by hand on b
  // must therefore match what the empty roulette consumed on a.
  b.Draw_0_100000(b.generator);
  EXPECT_EQ(a.generator, b.generator);
}

// One swarm sized for a 2-variable job, with living particles at the given slots.
struct Breeding {
  Breeding(const std::vector<std::size_t>& living, std::uint32_t slots = 6) {
    job = Testing::Synthetic_job(2);
    // Has to be set before Allocate_swarm, which takes the swarm's dimensions from the job.
    job->Nb_Parti_par_Swarm_max = slots;
    swarms.resize(1);
    Allocate_swarm(swarms[0], *job);
    for (const std::size_t q : living) {
      Particle& p = swarms[0].Particles[q];
      p.Alive = true;
      // The error grows with the slot number, so the lowest living slot is the best candidate in
      // each test.
      p.Best_error = 1.0 + static_cast<double>(q);
      p.Position = {1e-3, 0.0};
    }
    swarms[0].Alive = true;
    // The count is kept apart from the Alive flags and must agree with them, so the slots in
    // living have to be distinct.
    swarms[0].Nb_Parti_Vivante = static_cast<std::int32_t>(living.size());
  }

  std::unique_ptr<Data_analyse> job;
  std::vector<Swarm> swarms;
  Random_source random{17U};
  Selection_scratch scratch;
};

TEST(SelectParentParticles, PicksTwoDifferentLivingParticles) {
  Breeding b({0, 2, 5});
  std::map<std::int32_t, int> firsts;
  for (int k = 0; k < 3000; ++k) {
    // Neither -7 is a valid slot, so an entry left unwritten fails the check below.
    Index_pair pair = {-7, -7};
    Select_parent_particles(b.swarms, pair, 0, b.random, b.scratch);
    EXPECT_NE(pair[0], pair[1]);
    for (const std::int32_t q : pair) {
      EXPECT_TRUE(q == 0 || q == 2 || q == 5) << q;
    }
    // Only the first pick follows the plain rank weights. The second must differ from it, so its
    // odds depend on the first.
    ++firsts[pair[0]];
  }
  // Slot 0 holds the lowest error: chosen about half the time among three (weights 1, 2, 4).
  EXPECT_NEAR(firsts[0] / 3000.0, 4.0 / 7.0, 0.04);
}

TEST(SelectParentParticles, TwoLivingParticlesAlwaysPairUp) {
  Breeding b({1, 4});
  int better_first = 0;
  for (int k = 0; k < 3000; ++k) {
    Index_pair pair = {0, 0};
    Select_parent_particles(b.swarms, pair, 0, b.random, b.scratch);
    EXPECT_EQ(pair[0] + pair[1], 5);
    better_first += pair[0] == 1 ? 1 : 0;
  }
  // Slot 1 has error 2 and slot 4 error 5, so the better one has weight 2 out of 3 for the first
  // place.
  EXPECT_NEAR(better_first / 3000.0, 2.0 / 3.0, 0.03);
}

TEST(SelectParentParticles, LoneParticleBreedsWithItself) {
  Breeding b({3});
  Index_pair pair = {5, 5};  // a leftover index must not survive
  Select_parent_particles(b.swarms, pair, 0, b.random, b.scratch);
  EXPECT_EQ(pair, (Index_pair{3, 3}));

  // Slot 0 is the first dead one, so the child lands there. The mean of a position with itself is
  // that same position, which allows an exact comparison.
  Birth_particle(b.swarms, 0, pair, *b.job, b.random);
  EXPECT_EQ(b.swarms[0].Nb_Parti_Vivante, 2);
  EXPECT_TRUE(b.swarms[0].Particles[0].Alive);
  EXPECT_EQ(b.swarms[0].Particles[0].Position, b.swarms[0].Particles[3].Position);
}

TEST(BirthParticle, ChildAtTheMidpointInTheFirstDeadSlot) {
  Breeding b({0, 2, 5});
  b.job->Chance_mutation = 100;
  b.job->Pourcent_Mutation = 0;  // tests pass, amplitudes vanish
  Swarm& swarm = b.swarms[0];
  Particle& a = swarm.Particles[0];
  Particle& c = swarm.Particles[5];
  a.Position = {1e-3, 10.0};
  c.Position = {3e-3, 30.0};
  a.Velocity = {0.25, -2.0};
  c.Velocity = {0.75, 2.0};
  a.Social = 1.0F;
  c.Social = 2.0F;
  a.Cognitive = 0.5F;
  c.Cognitive = 1.5F;
  // A marker value: birth must leave New_position alone, and 7 could not come from the parents'
  // means.
  swarm.Particles[1].New_position = {7.0, 7.0};

  Birth_particle(b.swarms, 0, Index_pair{0, 5}, *b.job, b.random);
  const Particle& child = swarm.Particles[1];
  EXPECT_TRUE(child.Alive);
  EXPECT_EQ(swarm.Nb_Parti_Vivante, 4);
  EXPECT_DOUBLE_EQ(child.Position[0], 2e-3);
  EXPECT_DOUBLE_EQ(child.Position[1], 20.0);
  // These means are exact in binary, (0.25 + 0.75) / 2 = 0.5 and (-2 + 2) / 2 = 0, so no tolerance
  // is needed.
  EXPECT_EQ(child.Velocity, (std::vector<double>{0.5, 0.0}));
  EXPECT_EQ(child.Social, 1.5F);
  EXPECT_EQ(child.Cognitive, 1.0F);
  EXPECT_EQ(child.Best_position, child.Position);
  EXPECT_EQ(child.New_position, (std::vector<double>{7.0, 7.0}));

  // Evaluating a copy leaves the child as birth left it. Equal errors then show that
  // Birth_particle had already evaluated the child at its new position.
  std::vector<Swarm> probe = b.swarms;
  Evaluate_particle(probe, 0, 1, *b.job);
  EXPECT_EQ(child.Error, probe[0].Particles[1].Error);
  EXPECT_EQ(child.Best_error, child.Error);
}

TEST(BirthParticle, MutationChanceAndAmplitude) {
  struct Case {
    const char* name;
    std::uint32_t chance;
    std::uint32_t percent;
    double expected_mutated;  // share of births whose coefficient moved
    float max_move;
  };
  // The test draw is a whole number from 0 to 100 and passes when it does not exceed the chance.
  // Chance 0 therefore still passes on one of 101 values, about 198 of the 20000 births.
  const Case cases[] = {
      {"chance 0 still mutates on a test draw of 0", 0, 1, 1.0 / 101.0, 4.0F},
      {"chance 100 mutates every time", 100, 1, 1.0, 4.0F},
      {"percent 0 never moves", 100, 0, 0.0, 0.0F},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Breeding b({0, 1}, 3);
    b.job->Chance_mutation = c.chance;
    b.job->Pourcent_Mutation = c.percent;
    // The first and last entries are the limits the mutated coefficient is held to, here 0 and 4.
    b.job->Const_cognitive = {0.0F, 2.0F, 4.0F};
    // Equal parents give a mean of exactly 2, so a child with another value must have mutated.
    b.swarms[0].Particles[0].Cognitive = 2.0F;
    b.swarms[0].Particles[1].Cognitive = 2.0F;
    int mutated = 0;
    const int births = 20000;
    float largest = 0.0F;
    for (int k = 0; k < births; ++k) {
      Particle& child = b.swarms[0].Particles[2];
      // Killing the child and resetting the count frees slot 2 again. Without this the three-slot
      // swarm would be full after the first birth.
      child.Alive = false;
      b.swarms[0].Nb_Parti_Vivante = 2;
      Birth_particle(b.swarms, 0, Index_pair{0, 1}, *b.job, b.random);
      ASSERT_GE(child.Cognitive, 0.0F);
      ASSERT_LE(child.Cognitive, 4.0F);
      largest = std::max(largest, std::abs(child.Cognitive - 2.0F));
      mutated += child.Cognitive != 2.0F ? 1 : 0;
    }
    // A moving draw of exactly 100 leaves the value, so allow for it.
    EXPECT_NEAR(mutated / static_cast<double>(births), c.expected_mutated,
                0.01 + c.expected_mutated / 201.0);
    EXPECT_LE(largest, c.max_move);
    if (c.expected_mutated == 1.0) {
      EXPECT_EQ(largest, 2.0F);  // moves of up to 4 either way, then limited to [0, 4]
    }
  }
}

// Both parents sit on the bound, and halving the sum of two equal values gives the value back, so
// the child must match it to the last bit.
TEST(BirthParticle, FixedVariableStaysAtItsLowerBound) {
  Breeding b({0, 1});
  b.swarms[0].Particles[0].Position = {1e-3, b.job->All_val_Min[1]};
  b.swarms[0].Particles[1].Position = {5e-3, b.job->All_val_Min[1]};
  Birth_particle(b.swarms, 0, Index_pair{0, 1}, *b.job, b.random);
  EXPECT_EQ(b.swarms[0].Particles[2].Position[1], b.job->All_val_Min[1]);
}

}  // namespace
}  // namespace Tessel
