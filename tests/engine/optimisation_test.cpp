#include "engine/optimisation.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "engine/models.h"
#include "test_support.h"

namespace Tessel {
namespace {

TEST(InertiaWeight, RunsFromMaximumToMinimum) {
  Data_analyse job;
  job.Inertia_max = 0.9F;
  job.Inertia_Min = 0.4F;
  job.Nb_Itera_Max = 11;
  struct Case {
    std::uint32_t iteration;
    float expected;
  };
  for (const Case c : {Case{1, 0.9F}, Case{6, 0.65F}, Case{11, 0.4F}}) {
    SCOPED_TRACE(c.iteration);
    EXPECT_FLOAT_EQ(Inertia_weight(job, c.iteration), c.expected);
  }
  job.Nb_Itera_Max = 1;
  EXPECT_EQ(Inertia_weight(job, 1), 0.9F);
}

// A run state set up on a synthetic job, ready for single steps.
struct Stepper {
  explicit Stepper(std::uint32_t type_test, std::uint32_t seed = 31U) : state(seed) {
    job = Testing::Synthetic_job(type_test);
  }
  void Set_up() { Set_up_run(state, *job); }

  std::unique_ptr<Data_analyse> job;
  Run_state state;
};

TEST(MoveParticle, LimitsVelocityThenPosition) {
  Stepper s(2);
  s.Set_up();
  Swarm& swarm = s.state.Swarms[0];
  Particle& p = swarm.Particles[0];
  p.Social = 0.0F;
  p.Cognitive = 0.0F;
  swarm.Constriction = 1.0F;
  swarm.Vmax = {2.0, 2.0};
  p.Position = {0.5, 0.0};
  p.Velocity = {5.0, -5.0};

  Move_particle(s.state, *s.job, 0, 0, 1.0F);
  // Koff is pushed past its upper bound 1 and stops on it; its velocity keeps the limit.
  EXPECT_EQ(p.Position, (std::vector<double>{1.0, -2.0}));
  EXPECT_EQ(p.Velocity, (std::vector<double>{2.0, -2.0}));
  EXPECT_EQ(p.New_position, p.Position);
  EXPECT_EQ(p.New_velocity, p.Velocity);
}

TEST(MoveParticle, FixedVariablesDoNotMoveNorDraw) {
  Stepper s(3);
  s.job->Val_variable[1] = false;
  s.job->Val_variable[4] = false;
  s.Set_up();
  Particle& p = s.state.Swarms[0].Particles[0];
  const std::vector<double> before = p.Position;
  std::mt19937 expected = s.state.Random.generator;
  Uniform_draw draw(0U, 100000U);
  for (int k = 0; k < 6; ++k) {  // two draws for each of the three free variables
    draw(expected);
  }
  Move_particle(s.state, *s.job, 0, 0, 0.7F);
  EXPECT_EQ(s.state.Random.generator, expected);
  EXPECT_EQ(p.Position[1], before[1]);
  EXPECT_EQ(p.Position[4], before[4]);
  EXPECT_EQ(p.Velocity[1], 0.0);
  EXPECT_EQ(p.Velocity[4], 0.0);
}

// Worked moves of a constricted particle whose social pull differs from its cognitive one. Each
// expected move is the update written out: v = K (w v + f1 Social (swarm best - x) + f2 Cognitive
// (own best - x)) with f = r / 100000 in single precision, then v within +-Vmax, then x + v within
// the bounds. Social and Cognitive are powers of two, so f Social is exact in any precision.
TEST(MoveParticle, WorkedMovesOfAConstrictedParticle) {
  struct Variable {
    double x;
    double v;
    double own_best;
    double swarm_best;
    double vmax;
  };
  struct Case {
    const char* name;
    float w;
    float constriction;
    float social;
    float cognitive;
    Variable koff;    // bounds 1e-6 to 1
    Variable rfinal;  // bounds -50 to 50
  };
  const Case cases[] = {
      {"pulls towards both bests", 0.5F, 0.75F, 2.0F, 0.5F,
       {0.3, 0.02, 0.35, 0.1, 0.5}, {10.0, 3.0, 14.0, 20.0, 100.0}},
      {"bests on either side", 0.25F, 0.625F, 0.25F, 4.0F,
       {0.6, -0.01, 0.2, 0.9, 0.5}, {-5.0, 1.0, -30.0, 25.0, 100.0}},
      // No pull: v = 0.75 (0.5 x 30) = 11.25 stays under Vmax 12, which would have cut 15 first.
      {"constriction comes before the speed limit", 0.5F, 0.75F, 2.0F, 0.5F,
       {0.3, 0.0, 0.3, 0.3, 0.5}, {0.0, 30.0, 0.0, 0.0, 12.0}},
      // v = 0.75 (0.5 x -40) = -15, limited to -12.
      {"speed limit after constriction", 0.5F, 0.75F, 2.0F, 0.5F,
       {0.3, 0.0, 0.3, 0.3, 0.5}, {5.0, -40.0, 5.0, 5.0, 12.0}},
      // v = 0.75 (0.5 x 20) = 7.5 carries 45 past 50: the position stops there, the speed stays.
      {"bound stops the position only", 0.5F, 0.75F, 2.0F, 0.5F,
       {0.3, 0.0, 0.3, 0.3, 0.5}, {45.0, 20.0, 45.0, 45.0, 12.0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Stepper s(2);
    s.Set_up();
    Swarm& swarm = s.state.Swarms[0];
    Particle& particle = swarm.Particles[0];
    swarm.Constriction = c.constriction;
    particle.Social = c.social;
    particle.Cognitive = c.cognitive;
    const Variable variables[] = {c.koff, c.rfinal};
    for (std::size_t j = 0; j < 2; ++j) {
      particle.Position[j] = variables[j].x;
      particle.Velocity[j] = variables[j].v;
      particle.Best_position[j] = variables[j].own_best;
      swarm.Best_position[j] = variables[j].swarm_best;
      swarm.Vmax[j] = variables[j].vmax;
    }
    // The draws the move will take: r1 then r2 for each variable in turn.
    std::mt19937 generator = s.state.Random.generator;
    Uniform_draw draw(0U, 100000U);

    Move_particle(s.state, *s.job, 0, 0, c.w);
    for (std::size_t j = 0; j < 2; ++j) {
      SCOPED_TRACE(j == 0 ? "Koff" : "Rfinal");
      const Variable& var = variables[j];
      const float f1 = static_cast<float>(draw(generator)) / 100000.0F;
      const float f2 = static_cast<float>(draw(generator)) / 100000.0F;
      const double social = static_cast<double>(f1) * static_cast<double>(c.social);
      const double cognitive = static_cast<double>(f2) * static_cast<double>(c.cognitive);
      double v = static_cast<double>(c.w) * var.v + social * (var.swarm_best - var.x) +
                 cognitive * (var.own_best - var.x);
      v *= static_cast<double>(c.constriction);
      v = std::clamp(v, -var.vmax, var.vmax);
      const double x = std::clamp(var.x + v, s.job->All_val_Min[j], s.job->All_val_Max[j]);
      EXPECT_DOUBLE_EQ(particle.Velocity[j], v);
      EXPECT_DOUBLE_EQ(particle.Position[j], x);
      EXPECT_EQ(particle.New_velocity[j], particle.Velocity[j]);
      EXPECT_EQ(particle.New_position[j], particle.Position[j]);
    }
  }
}

const std::vector<double> kErrors = {3, 1, 4, 1, 5, 9, 2, 6};

// Swarm slots built by hand for the purge.
struct Purge_case {
  const char* name;
  std::vector<bool> constricted;  // kind of each living swarm
  std::int32_t living;             // particles of the purged swarm 0
  std::uint32_t floor;
  std::int32_t dead_before;
  std::int32_t stall;
  // expected
  std::int32_t alive_after;
  Type_counts by_type_after;
  std::int32_t living_after;
  std::int32_t dead_after;
  std::int32_t stall_after;
};

TEST(PurgeSwarm, RemovesTheWorstParticleOrRetiresTheSwarm) {
  const Purge_case cases[] = {
      {"loses a particle", {false, true}, 6, 4, 1, 10, 2, {1, 1}, 5, 2, 5},
      {"first purge resets the stall counter", {false, false, true}, 5, 4, 0, 7, 3, {2, 1}, 4, 1, 0},
      {"at the floor but no kind of 2 loses a particle anyway", {false, true}, 4, 4, 0, 3, 2,
       {1, 1}, 3, 1, 0},
      {"retired alone from a kind of 5", {false, false, false, false, false}, 4, 4, 0, 9, 4, {4, 0},
       0, 0, 0},
      {"a kind falling to 2 goes entirely", {false, true, false, true, false}, 3, 4, 2, 9, 2, {0, 2},
       0, 0, 0},
  };
  for (const Purge_case& c : cases) {
    SCOPED_TRACE(c.name);
    Data_analyse job = *Testing::Synthetic_job(2);
    job.Nb_Parti_par_Swarm_max = 8;
    job.Nb_Parti_par_Swarm_Min = c.floor;
    std::vector<Swarm> swarms(c.constricted.size() + 1);  // one dead slot at the end
    Type_counts by_type = {0, 0};
    std::int32_t alive = 0;
    for (std::size_t s = 0; s < swarms.size(); ++s) {
      Allocate_swarm(swarms[s], job);
      if (s == c.constricted.size()) {
        continue;
      }
      Swarm& swarm = swarms[s];
      swarm.Alive = true;
      swarm.Type_swarm = c.constricted[s];
      ++by_type[swarm.Type_swarm ? 1 : 0];
      ++alive;
      const std::int32_t n = s == 0 ? c.living : 4;
      for (std::int32_t q = 0; q < n; ++q) {
        // Living slots 1, 2, ...: slot 0 stays dead; errors 3, 1, 4, 1, 5, 9, 2, 6 wrap around.
        Particle& p = swarm.Particles[static_cast<std::size_t>(q + 1) % 8];
        p.Alive = true;
        p.Best_error = kErrors[static_cast<std::size_t>(q)];
      }
      swarm.Nb_Parti_Vivante = n;
    }
    swarms[0].Nb_Parti_Morte = c.dead_before;
    swarms[0].Nb_Tour_depuis_Purge = c.stall;
    std::vector<bool> alive_before;
    for (std::size_t q = 0; q < 8; ++q) {
      alive_before.push_back(swarms[0].Particles[q].Alive);
    }

    Purge_swarm(swarms, alive, 0, by_type, job);
    EXPECT_EQ(alive, c.alive_after);
    EXPECT_EQ(by_type, c.by_type_after);
    EXPECT_EQ(swarms[0].Nb_Parti_Vivante, c.living_after);
    EXPECT_EQ(swarms[0].Nb_Parti_Morte, c.dead_after);
    EXPECT_EQ(swarms[0].Nb_Tour_depuis_Purge, c.stall_after);
    std::int32_t counted = 0;
    for (const Swarm& swarm : swarms) {
      counted += swarm.Alive ? 1 : 0;
    }
    EXPECT_EQ(counted, alive);
    if (c.living_after > 0) {
      // The worst is the first largest error among the living.
      const auto first_largest =
          std::max_element(kErrors.begin(), kErrors.begin() + c.living) - kErrors.begin();
      const auto worst = static_cast<std::size_t>(first_largest + 1) % 8;
      for (std::size_t q = 0; q < 8; ++q) {
        EXPECT_EQ(swarms[0].Particles[q].Alive, alive_before[q] && q != worst) << q;
      }
    }
  }
}

TEST(PurgeSwarm, TiesKeepTheFirstWorst) {
  Data_analyse job = *Testing::Synthetic_job(2);
  job.Nb_Parti_par_Swarm_max = 4;
  job.Nb_Parti_par_Swarm_Min = 1;
  std::vector<Swarm> swarms(1);
  Allocate_swarm(swarms[0], job);
  swarms[0].Alive = true;
  for (const std::size_t q : {0U, 1U, 3U}) {
    swarms[0].Particles[q].Alive = true;
    swarms[0].Particles[q].Best_error = q == 0 ? 1.0 : 7.0;
  }
  swarms[0].Nb_Parti_Vivante = 3;
  std::int32_t alive = 1;
  Type_counts by_type = {1, 0};
  Purge_swarm(swarms, alive, 0, by_type, job);
  EXPECT_FALSE(swarms[0].Particles[1].Alive);
  EXPECT_TRUE(swarms[0].Particles[3].Alive);
}

TEST(RunIteration, FirstIterationAgesEverySwarmAndCountsStalls) {
  for (const std::uint32_t slots : {6U, 12U}) {
    SCOPED_TRACE(slots == 6U ? "full swarms breed nothing" : "room to breed");
    Stepper s(1);
    s.job->Nb_Parti_par_Swarm_max = slots;
    s.Set_up();
    std::vector<double> best_before;
    for (const Swarm& swarm : s.state.Swarms) {
      best_before.push_back(swarm.Best_error);
    }
    ASSERT_TRUE(Run_iteration(s.state, *s.job, 1));
    int improved = 0;
    for (std::size_t k = 0; k < s.state.Swarms.size(); ++k) {
      const Swarm& swarm = s.state.Swarms[k];
      if (!swarm.Alive) {
        continue;
      }
      EXPECT_EQ(swarm.Nb_Tour_Vivant, 1);
      const bool better = swarm.Best_error < best_before[k];
      improved += better ? 1 : 0;
      EXPECT_EQ(swarm.Nb_Tour_depuis_Purge, better ? 0 : 1);
      if (slots == 6U || !better) {
        EXPECT_EQ(swarm.Nb_Parti_Vivante, 6);
      } else {
        EXPECT_GT(swarm.Nb_Parti_Vivante, 6);
      }
    }
    // Earlier initial swarms sit on the positions of the last layout, not on their bests.
    EXPECT_GT(improved, 0);
  }
}

TEST(RunIteration, WithEveryVariableFixedNothingImprovesAndSwarmsArePurged) {
  Stepper s(2);
  s.job->Val_variable = {false, false};
  s.job->Nb_itera_no_new = 5;
  s.job->Nb_Parti_par_Swarm_Min = 2;
  s.Set_up();
  for (std::uint32_t i = 1; i <= 5; ++i) {
    ASSERT_TRUE(Run_iteration(s.state, *s.job, i));
    for (const Swarm& swarm : s.state.Swarms) {
      if (!swarm.Alive) {
        continue;
      }
      EXPECT_EQ(swarm.Nb_Parti_Morte, i < 5 ? 0 : 1);
      EXPECT_EQ(swarm.Nb_Tour_depuis_Purge, i < 5 ? static_cast<std::int32_t>(i) : 0);
      EXPECT_EQ(swarm.Nb_Parti_Vivante, i < 5 ? 6 : 5);
    }
  }
  // The second purge halves the counter, so it comes after 5 more iterations... then sooner.
  for (std::uint32_t i = 6; i <= 10; ++i) {
    ASSERT_TRUE(Run_iteration(s.state, *s.job, i));
  }
  EXPECT_EQ(s.state.Swarms[0].Nb_Parti_Morte, 2);
  EXPECT_EQ(s.state.Swarms[0].Nb_Tour_depuis_Purge, 2);  // 5 halved, truncated
}

TEST(RunIteration, GenesisFillsAboutHalfTheFreeSlots) {
  struct Case {
    const char* name;
    std::uint32_t slots;
    std::uint32_t iteration;
    std::int32_t born;
  };
  const Case cases[] = {
      {"7 free", 12, 101, 4}, {"6 free", 11, 101, 3}, {"5 free", 10, 101, 3},
      {"4 free", 9, 101, 0},  {"too early", 12, 100, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Stepper s(2);
    s.job->Nb_Swarm_max = c.slots;
    s.job->Nb_Swarm_Initial = 5;
    s.job->Nb_itera_no_new = 100;  // no purge; ages are set by hand
    s.Set_up();
    for (Swarm& swarm : s.state.Swarms) {
      if (swarm.Alive) {
        swarm.Nb_Tour_Vivant = 100;
      }
    }
    const double best_g = s.state.Best_G_error;
    const Swarm copy = s.state.Best_swarm_copy;
    ASSERT_TRUE(Run_iteration(s.state, *s.job, c.iteration));
    EXPECT_EQ(s.state.Nb_alive_swarms, 5 + c.born);
    EXPECT_EQ(s.state.Nb_swarms_by_type[0] + s.state.Nb_swarms_by_type[1], 5 + c.born);
    if (s.state.Best_G_error == best_g) {
      EXPECT_EQ(s.state.Best_swarm_copy.Best_position, copy.Best_position);
    }
    for (std::size_t k = 5; k < s.state.Swarms.size(); ++k) {
      EXPECT_EQ(s.state.Swarms[k].Alive, static_cast<std::int32_t>(k) < 5 + c.born) << k;
    }
  }
}

// Each attempt counts against the free slots whether or not it bred: with no swarm old enough to
// be a parent, 7 free slots still take 7 attempts of two roulette draws each, and none breeds.
TEST(GenesisStep, EveryAttemptIsMadeWhenNoSwarmCanBreed) {
  Stepper s(2);
  s.job->Nb_Swarm_max = 12;
  s.job->Nb_Swarm_Initial = 5;
  s.job->Nb_itera_no_new = 100;
  s.Set_up();
  std::mt19937 expected = s.state.Random.generator;
  Uniform_draw draw(0U, 100000U);
  for (int k = 0; k < 7 * 2; ++k) {
    draw(expected);
  }
  Genesis_step(s.state, *s.job);
  EXPECT_EQ(s.state.Random.generator, expected);
  EXPECT_EQ(s.state.Nb_alive_swarms, 5);
  EXPECT_EQ(s.state.Nb_swarms_by_type[0] + s.state.Nb_swarms_by_type[1], 5);
}

// The loop's bookkeeping holds after every iteration of a run with births, purges and genesis.
TEST(RunIteration, CountsBoundsAndFixedVariablesHoldThroughoutARun) {
  Stepper s(3, 77U);
  s.job->Val_variable[3] = false;
  s.job->Nb_itera_no_new = 4;
  s.job->Nb_Parti_par_Swarm_Min = 4;
  s.Set_up();
  std::int32_t genesis_seen = 0;
  std::int32_t purges_seen = 0;
  for (std::uint32_t i = 1; i <= s.job->Nb_Itera_Max; ++i) {
    const std::int32_t before = s.state.Nb_alive_swarms;
    if (!Run_iteration(s.state, *s.job, i)) {
      break;
    }
    genesis_seen += s.state.Nb_alive_swarms > before ? 1 : 0;
    std::int32_t alive = 0;
    Type_counts by_type = {0, 0};
    for (const Swarm& swarm : s.state.Swarms) {
      if (!swarm.Alive) {
        continue;
      }
      ++alive;
      ++by_type[swarm.Type_swarm ? 1 : 0];
      purges_seen += swarm.Nb_Parti_Morte;
      std::int32_t living = 0;
      for (const Particle& p : swarm.Particles) {
        if (!p.Alive) {
          continue;
        }
        ++living;
        for (std::size_t v = 0; v < s.job->nb_Var; ++v) {
          ASSERT_GE(p.Position[v], s.job->All_val_Min[v]);
          ASSERT_LE(p.Position[v], s.job->All_val_Max[v]);
        }
        ASSERT_EQ(p.Position[3], s.job->All_val_Min[3]);
      }
      ASSERT_EQ(living, swarm.Nb_Parti_Vivante);
    }
    ASSERT_EQ(alive, s.state.Nb_alive_swarms);
    ASSERT_EQ(by_type, s.state.Nb_swarms_by_type);
    ASSERT_EQ(s.state.Best_swarm_copy.Best_error, s.state.Best_G_error);
  }
  EXPECT_GT(genesis_seen, 0);
  EXPECT_GT(purges_seen, 0);
}

}  // namespace
}  // namespace Tessel
