/*
 * Checks the bookkeeping of the particle swarm and its random draws. Allocate_swarm sizes the
 * slots from a job, Kill_particle and Reset_swarm empty them again, and Copy_best_swarm reduces a
 * swarm to a summary. Slots are kept and reused: the Alive flag tells which are in use, and
 * clearing one zeroes its vectors without shortening them. Random_source carries the generator and
 * the draws with their ranges.
 */
#include "engine/swarm.h"

#include <gtest/gtest.h>

#include <set>

namespace Tessel {
namespace {

Data_analyse Sizing(std::uint32_t slots, std::uint32_t nb_var) {
  Data_analyse job;
  job.Nb_Parti_par_Swarm_max = slots;
  job.nb_Var = nb_var;
  return job;
}

// The pointers lead into p, so they are valid only while the particle stays in place. A vector
// added to Particle has to be added here too, or the zero checks pass it by.
std::vector<std::vector<double>*> Vectors(Particle& p) {
  return {&p.Position, &p.Velocity, &p.New_position, &p.New_velocity, &p.Best_position};
}

TEST(AllocateSwarm, SizesDeadSlotsWithZeros) {
  Swarm swarm;
  Allocate_swarm(swarm, Sizing(10, 5));
  ASSERT_EQ(swarm.Particles.size(), 10U);
  EXPECT_EQ(swarm.Best_position, std::vector<double>(5, 0.0));
  EXPECT_EQ(swarm.Vmax, std::vector<double>(5, 0.0));
  for (Particle& particle : swarm.Particles) {
    EXPECT_FALSE(particle.Alive);
    for (const std::vector<double>* v : Vectors(particle)) {
      EXPECT_EQ(*v, std::vector<double>(5, 0.0));
    }
  }
}

TEST(AllocateSwarm, KeepsExistingValuesWhenGrowing) {
  Swarm swarm;
  Allocate_swarm(swarm, Sizing(2, 2));
  swarm.Particles[1].Position = {3.0, 4.0};
  swarm.Vmax = {1.0, 2.0};
  // Grows both the slots and the variables: old values stay in front and zeros are appended, so
  // (3, 4) becomes (3, 4, 0).
  Allocate_swarm(swarm, Sizing(3, 3));
  EXPECT_EQ(swarm.Particles[1].Position, (std::vector<double>{3.0, 4.0, 0.0}));
  EXPECT_EQ(swarm.Vmax, (std::vector<double>{1.0, 2.0, 0.0}));
  EXPECT_EQ(swarm.Particles[2].Best_position.size(), 3U);
}

// Each field first gets a nonzero value, so that one left uncleared shows. The vectors must end as
// two zeros, not empty.
TEST(KillParticle, ClearsEveryValue) {
  Swarm swarm;
  Allocate_swarm(swarm, Sizing(1, 2));
  Particle& p = swarm.Particles[0];
  for (std::vector<double>* v : Vectors(p)) {
    *v = {1.0, 2.0};
  }
  p.Best_error = 3.0;
  p.Error = 4.0;
  p.Social = 1.5F;
  p.Cognitive = 2.5F;
  p.Alive = true;
  p.Evaluated = true;

  Kill_particle(p);
  EXPECT_FALSE(p.Alive);
  EXPECT_FALSE(p.Evaluated);
  EXPECT_EQ(p.Best_error, 0.0);
  EXPECT_EQ(p.Error, 0.0);
  EXPECT_EQ(p.Social, 0.0F);
  EXPECT_EQ(p.Cognitive, 0.0F);
  for (const std::vector<double>* v : Vectors(p)) {
    EXPECT_EQ(*v, std::vector<double>(2, 0.0));
  }
}

TEST(ResetSwarm, ClearsLivingSlotsOnlyAndKeepsLengths) {
  Swarm swarm;
  Allocate_swarm(swarm, Sizing(8, 3));
  // The living slots have gaps and include the last one, so a scan that stopped after three slots,
  // the living count, would be caught.
  for (const std::size_t q : {0U, 2U, 7U}) {
    swarm.Particles[q].Alive = true;
    swarm.Particles[q].Position = {1.0, 2.0, 3.0};
    swarm.Particles[q].Social = 1.0F;
  }
  // Dead slots are not touched: a leftover value there survives.
  swarm.Particles[4].Position = {9.0, 9.0, 9.0};
  swarm.Alive = true;
  swarm.Type_swarm = true;
  swarm.Has_best_G = true;
  swarm.Nb_Parti_Vivante = 3;
  swarm.Nb_Tour_Vivant = 4;
  swarm.Constriction = 0.7F;
  swarm.Best_error = 2.0;
  swarm.Best_position = {1.0, 1.0, 1.0};
  swarm.Vmax = {5.0, 5.0, 5.0};

  Reset_swarm(swarm);
  EXPECT_FALSE(swarm.Alive);
  EXPECT_FALSE(swarm.Type_swarm);
  EXPECT_FALSE(swarm.Has_best_G);
  EXPECT_EQ(swarm.Nb_Parti_Vivante, 0);
  EXPECT_EQ(swarm.Nb_Tour_Vivant, 0);
  EXPECT_EQ(swarm.Constriction, 0.0F);
  EXPECT_EQ(swarm.Best_error, 0.0);
  EXPECT_EQ(swarm.Best_position, std::vector<double>(3, 0.0));
  EXPECT_EQ(swarm.Vmax, std::vector<double>(3, 0.0));
  ASSERT_EQ(swarm.Particles.size(), 8U);
  for (const std::size_t q : {0U, 2U, 7U}) {
    EXPECT_FALSE(swarm.Particles[q].Alive);
    EXPECT_EQ(swarm.Particles[q].Position, std::vector<double>(3, 0.0));
    EXPECT_EQ(swarm.Particles[q].Social, 0.0F);
  }
  // Since dead slots are skipped, a reset relies on a slot having been cleared when it died, as
  // Kill_particle does.
  EXPECT_EQ(swarm.Particles[4].Position, std::vector<double>(3, 9.0));
}

TEST(CopyBestSwarm, SummarisesWithMeansOverLivingParticles) {
  struct Case {
    const char* name;
    std::vector<float> social;  // per living particle
    std::int32_t living;
    float expected_social;
  };
  const Case cases[] = {
      {"three living", {1.0F, 2.0F, 3.0F}, 3, 2.0F},
      {"none living", {}, 0, 0.0F},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Swarm swarm;
    Allocate_swarm(swarm, Sizing(6, 2));
    for (std::size_t k = 0; k < c.social.size(); ++k) {
      Particle& p = swarm.Particles[2 * k];  // living slots need not be contiguous
      p.Alive = true;
      p.Social = c.social[k];
      p.Cognitive = 2.0F * c.social[k];
    }
    swarm.Particles[1].Social = 100.0F;  // dead, must not count
    // The count has to agree with the slots marked alive above. Three living give (1 + 2 + 3) / 3
    // = 2; with none the mean must be 0, not the NaN of 0 / 0.
    swarm.Nb_Parti_Vivante = c.living;
    swarm.Best_position = {4.0, 5.0};
    swarm.Best_error = 0.5;
    swarm.Constriction = 0.75F;
    swarm.Nb_Parti_Morte = 2;
    swarm.Nb_Tour_depuis_Purge = 3;
    swarm.Nb_Tour_Vivant = 9;
    swarm.Type_swarm = true;

    Swarm copy;
    Copy_best_swarm(swarm, copy);
    EXPECT_EQ(copy.Social, c.expected_social);
    EXPECT_EQ(copy.Cognitive, 2.0F * c.expected_social);
    EXPECT_EQ(copy.Best_position, (std::vector<double>{4.0, 5.0}));
    EXPECT_EQ(copy.Best_error, 0.5);
    EXPECT_EQ(copy.Constriction, 0.75F);
    EXPECT_EQ(copy.Nb_Parti_Morte, 2);
    EXPECT_EQ(copy.Nb_Parti_Vivante, c.living);
    EXPECT_EQ(copy.Nb_Tour_depuis_Purge, 3);
    EXPECT_EQ(copy.Nb_Tour_Vivant, 9);
    EXPECT_TRUE(copy.Type_swarm);
    // The copy is a summary only: it carries neither particles nor speed limits.
    EXPECT_TRUE(copy.Particles.empty());
    EXPECT_TRUE(copy.Vmax.empty());
  }
}

TEST(RandomSource, DrawsCoverTheirClosedRangesExactly) {
  Random_source random(12345U);
  struct Case {
    Uniform_draw* draw;
    std::uint32_t top;
    int draws;
  };
  // The top value is itself a possible draw. Two million draws over 100001 values give each about
  // 20 hits, so missing an end has a chance near 2e-9; the smaller ranges get about 200 hits per
  // value.
  const Case cases[] = {{&random.Draw_0_100, 100U, 20000},
                        {&random.Draw_0_200, 200U, 40000},
                        {&random.Draw_0_100000, 100000U, 2000000}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.top);
    bool low = false;
    bool high = false;
    std::set<float> seen;
    for (int k = 0; k < c.draws; ++k) {
      const float value = random.Draw_float(*c.draw);
      ASSERT_GE(value, 0.0F);
      ASSERT_LE(value, static_cast<float>(c.top));
      // The round trip through an integer shows that the draw is a whole number; a float holds
      // these exactly, as they lie far below 2^24.
      ASSERT_EQ(value, static_cast<float>(static_cast<std::uint32_t>(value)));
      low = low || value == 0.0F;
      high = high || value == static_cast<float>(c.top);
    }
    EXPECT_TRUE(low);
    EXPECT_TRUE(high);
  }
}

TEST(RandomSource, SameSeedSameSequence) {
  Random_source a(7U);
  Random_source b(7U);
  for (int k = 0; k < 1000; ++k) {
    // Each source feeds its own generator, and the calls alternate, so state shared between the
    // two would make the sequences part.
    ASSERT_EQ(a.Draw_0_200000(a.generator), b.Draw_0_200000(b.generator));
  }
}

}  // namespace
}  // namespace Tessel
