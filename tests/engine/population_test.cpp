/*
 * Checks how the starting population is built, from its helpers up to the finished swarms. The
 * first tests pin the helpers one by one: sorting keys along with their indices, sharing a number
 * of rows among the free variables, spacing values between two bounds and combining them into
 * rows. The later ones run Initial_positions alone, or Initial_population through the Population
 * struct, which prepares the swarm slots and variable ranges first and then keeps the results for
 * inspection. Fixed variables must stay at their lower bound with no velocity throughout.
 */
#include "engine/population.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>
#include <numeric>
#include <set>

#include "engine/models.h"
#include "test_support.h"

namespace Tessel {
namespace {

TEST(SortKeysWithIndices, SortsAndCarriesIndices) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  struct Case {
    const char* name;
    std::vector<double> keys;
  };
  const Case cases[] = {
      {"empty", {}},
      {"one", {3.0}},
      {"sorted", {1.0, 2.0, 3.0, 4.0, 5.0}},
      {"reversed", {5.0, 4.0, 3.0, 2.0, 1.0, 0.0}},
      {"duplicates", {2.0, 1.0, 2.0, 1.0, 2.0, 1.0, 2.0}},
      {"all equal", {7.0, 7.0, 7.0, 7.0}},
      {"mixed with infinity", {0.5, inf, -3.0, 12.0, inf, 0.25, -3.0, 8.0, 1e-9}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<double> keys = c.keys;
    std::vector<std::int32_t> indices(keys.size());
    std::iota(indices.begin(), indices.end(), 0);
    // Both ends of the range are inclusive, so the empty case passes 0 and -1.
    Sort_keys_with_indices(keys, indices, 0, static_cast<std::int32_t>(keys.size()) - 1);
    EXPECT_TRUE(std::is_sorted(keys.begin(), keys.end()));
    // Sorted, the indices must read 0, 1, 2 and so on, so none is lost or repeated. Together with
    // the key check below this proves that pairs stayed together, while equal keys may come out in
    // either order.
    std::vector<std::int32_t> seen = indices;
    std::sort(seen.begin(), seen.end());
    for (std::size_t k = 0; k < keys.size(); ++k) {
      EXPECT_EQ(seen[k], static_cast<std::int32_t>(k));
      EXPECT_EQ(keys[k], c.keys[static_cast<std::size_t>(indices[k])]);
    }
  }

  // A NaN key must not hang the partition.
  std::vector<double> keys = {3.0, nan, 1.0, nan, 2.0};
  std::vector<std::int32_t> indices = {0, 1, 2, 3, 4};
  Sort_keys_with_indices(keys, indices, 0, 4);
  // Comparisons with NaN are false, so no order is asked for here, only that the sort returns and
  // that both NaN keys survive.
  EXPECT_EQ(std::count_if(keys.begin(), keys.end(), [](double k) { return std::isnan(k); }), 2);
}

TEST(SortKeysWithIndices, TouchesOnlyTheGivenRange) {
  std::vector<double> keys = {9.0, 3.0, 2.0, 1.0, 0.0};
  std::vector<std::int32_t> indices = {0, 1, 2, 3, 4};
  // The outer keys 9 and 0 are out of order on purpose: a sort that strayed beyond positions 1 to
  // 3 would move them. The calls below cover a range of one element and an inverted one, which
  // must change nothing.
  Sort_keys_with_indices(keys, indices, 1, 3);
  EXPECT_EQ(keys, (std::vector<double>{9.0, 1.0, 2.0, 3.0, 0.0}));
  EXPECT_EQ(indices, (std::vector<std::int32_t>{0, 3, 2, 1, 4}));
  Sort_keys_with_indices(keys, indices, 3, 3);
  Sort_keys_with_indices(keys, indices, 4, 0);
  EXPECT_EQ(keys, (std::vector<double>{9.0, 1.0, 2.0, 3.0, 0.0}));
}

TEST(GridAllocation, GrowsFreeCountsWhileTheProductFits) {
  struct Case {
    const char* name;
    std::vector<bool> free;
    std::int32_t rows;
    std::vector<std::int32_t> expected;
  };
  // Counts start at 1 and the free ones grow in turn while their product stays within the rows.
  // For 3 free and 20 rows: 2 x 2 x 2 = 8, then 12, then 3 x 3 x 2 = 18; the next step, 27, is too
  // many. With nothing free the product can never grow, so the search must end by itself.
  const Case cases[] = {
      {"3 free, T 20", {true, true, true}, 20, {3, 3, 2}},
      {"2 free, T 9 stops exactly", {true, true}, 9, {3, 3}},
      {"5 free, T 20", {true, true, true, true, true}, 20, {2, 2, 2, 2, 1}},
      {"first fixed, T 20", {false, true, true}, 20, {1, 5, 4}},
      {"T 1", {true, true}, 1, {1, 1}},
      {"nothing free", {false, false, false}, 1, {1, 1, 1}},
      {"nothing free, T 20", {false, false}, 20, {1, 1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Grid_allocation(c.free, c.rows), c.expected);
  }
}

// Sets just the bounds and the free flags. The three vectors must have the same length, since
// nb_Var is taken from lo alone.
std::unique_ptr<Data_analyse> Bounds_job(const std::vector<double>& lo,
                                         const std::vector<double>& hi,
                                         const std::vector<bool>& free) {
  auto job = std::make_unique<Data_analyse>();
  job->nb_Var = static_cast<std::uint32_t>(lo.size());
  job->All_val_Min = lo;
  job->All_val_Max = hi;
  job->Val_variable = free;
  return job;
}

TEST(GridCounts, SmallestDecadeSpanReceivesTheLastCount) {
  struct Case {
    const char* name;
    std::vector<double> lo;
    std::vector<double> hi;
    std::vector<bool> free;
    std::int32_t rows;
    std::vector<std::int32_t> expected;
  };
  // The list from Grid_allocation is dealt out from the largest span to the smallest. In the first
  // case {3, 3, 2} gives a 3 to spans 998 and 98 and the 2 to span 9; in the second {1, 5, 4} goes
  // to spans 49, 2 and 0.
  const Case cases[] = {
      // Spans 9, 998 and 98: the 2 goes to the first variable.
      {"3 free, T 20", {1.0, 2.0, 0.2}, {10.0, 1000.0, 10.0}, {true, true, true}, 20, {2, 3, 3}},
      // The fixed variable has span 0 and takes 4; the smaller free span 5, the larger 1.
      {"first fixed", {1.0, 1.0, 1.0}, {2.0, 50.0, 3.0}, {false, true, true}, 20, {4, 1, 5}},
      // 2 and 500 span 498 as 0.02 and 5 do; a bound of 0 spans 0.
      {"scale free spans", {0.0, 0.02, 2.0}, {1.0, 5.0, 400.0}, {true, true, true}, 20, {2, 3, 3}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Grid_counts(*Bounds_job(c.lo, c.hi, c.free), c.rows), c.expected);
  }
}

TEST(GridValues, SpacingFollowsTheSignsOfTheBounds) {
  struct Case {
    const char* name;
    double lo;
    double hi;
    std::int32_t count;
    bool free;
    std::vector<double> expected;
  };
  // The bounds themselves are left out: n values cut the interval into n + 1 steps. From 1 to 1000
  // with 2 values the ratio is the cube root of 1000, so 10 and 100; from -1 to 3 with 3 values
  // the step is 4 / 4 = 1. A logarithm needs both bounds on the same side of zero, and -0.0 counts
  // as zero.
  const Case cases[] = {
      {"logarithmic", 1.0, 1000.0, 2, true, {10.0, 100.0}},
      {"mirrored logarithmic", -1000.0, -1.0, 2, true, {-100.0, -10.0}},
      {"linear across zero", -1.0, 3.0, 3, true, {0.0, 1.0, 2.0}},
      {"zero lower bound is linear", 0.0, 10.0, 4, true, {2.0, 4.0, 6.0, 8.0}},
      {"zero upper bound is linear", -10.0, -0.0, 1, true, {-5.0}},
      {"fixed at lower bound", 3.0, 7.0, 3, false, {3.0, 3.0, 3.0}},
      {"equal bounds", 2.5, 2.5, 2, true, {2.5, 2.5}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<double> values = Grid_values(c.lo, c.hi, c.count, c.free);
    ASSERT_EQ(values.size(), c.expected.size());
    for (std::size_t j = 0; j < values.size(); ++j) {
      EXPECT_NEAR(values[j], c.expected[j], 1e-12 * std::max(1.0, std::abs(c.expected[j])));
      // No tolerance here: rounding must not carry a start value outside its bounds. For equal
      // bounds the two checks together demand exactly 2.5.
      EXPECT_GE(values[j], c.lo);
      EXPECT_LE(values[j], c.hi);
    }
  }
}

TEST(GridCombinations, FirstVariableVariesSlowest) {
  const std::vector<std::vector<double>> values = {{1.0, 2.0}, {10.0, 20.0, 30.0}};
  const std::vector<std::int32_t> counts = {2, 3};
  std::vector<std::int32_t> cursor(2, 0);
  std::vector<std::vector<double>> rows(7, std::vector<double>(2, -1.0));
  // Writing starts at row 1, so row 0 must keep its -1 values. The 2 x 3 combinations fill rows 1
  // to 6 and leave row at 7, the next free one; rows must already be large enough.
  std::int32_t row = 1;
  Grid_combinations(values, counts, cursor, row, 0, 2, rows);
  EXPECT_EQ(row, 7);
  const std::vector<std::vector<double>> expected = {{-1.0, -1.0}, {1.0, 10.0}, {1.0, 20.0},
                                                     {1.0, 30.0},  {2.0, 10.0}, {2.0, 20.0},
                                                     {2.0, 30.0}};
  EXPECT_EQ(rows, expected);
}

// A fresh run state for the initial population of a job.
struct Population {
  explicit Population(const Data_analyse& job, std::uint32_t seed = 11U) : random(seed) {
    // Every slot up to Nb_Swarm_max is allocated, including those that stay dead, because the
    // tests read their particles too.
    swarms.assign(job.Nb_Swarm_max, Swarm{});
    for (Swarm& swarm : swarms) {
      Allocate_swarm(swarm, job);
    }
    // A fixed variable keeps range 0, which gives it a Vmax of 0 and a starting velocity of 0. The
    // ranges have to be ready before Initial_population is called.
    range.assign(job.nb_Var, 0.0);
    for (std::size_t v = 0; v < job.nb_Var; ++v) {
      if (job.Val_variable[v]) {
        range[v] = job.All_val_Max[v] - job.All_val_Min[v];
      }
    }
    Initial_population(swarms, range, alive, by_type, best_g, job, random);
  }

  std::vector<Swarm> swarms;
  std::vector<double> range;
  std::int32_t alive = 0;
  Type_counts by_type = {0, 0};
  // Starts at 0, which no error can go below, so Initial_population has to set it outright and not
  // merely lower it.
  double best_g = 0.0;
  Random_source random;
};

TEST(InitialPopulation, KindsCountsAndSlots) {
  struct Case {
    std::uint32_t initial;
    std::int32_t unconstricted;
  };
  // Half of the swarms, rounded up, are unconstricted and take the first slots: 5 gives 3 and 2, 6
  // gives 3 and 3, and 1 gives 1 and 0.
  for (const Case c : {Case{5, 3}, Case{6, 3}, Case{1, 1}}) {
    SCOPED_TRACE(c.initial);
    auto job = Testing::Synthetic_job(3);
    job->Nb_Swarm_Initial = c.initial;
    job->Nb_Swarm_max = 8;
    const Population run(*job);
    EXPECT_EQ(run.alive, static_cast<std::int32_t>(c.initial));
    EXPECT_EQ(run.by_type[0], c.unconstricted);
    EXPECT_EQ(run.by_type[1], static_cast<std::int32_t>(c.initial) - c.unconstricted);
    int has_best = 0;
    for (std::size_t s = 0; s < run.swarms.size(); ++s) {
      SCOPED_TRACE(s);
      const Swarm& swarm = run.swarms[s];
      if (s >= c.initial) {
        EXPECT_FALSE(swarm.Alive);
        for (const Particle& p : swarm.Particles) {
          EXPECT_FALSE(p.Alive);
        }
        continue;
      }
      const bool constricted = s >= static_cast<std::size_t>(c.unconstricted);
      EXPECT_TRUE(swarm.Alive);
      EXPECT_EQ(swarm.Type_swarm, constricted);
      EXPECT_EQ(swarm.Constriction, constricted ? 0.729F : 1.0F);
      EXPECT_EQ(swarm.Vmax, run.range);
      EXPECT_EQ(swarm.Social, 1.5F);
      EXPECT_EQ(swarm.Cognitive, 1.5F);
      EXPECT_EQ(swarm.Nb_Parti_Vivante, static_cast<std::int32_t>(job->Nb_Parti_par_Swarm_Initial));
      EXPECT_EQ(swarm.Nb_Tour_Vivant, 0);
      EXPECT_EQ(swarm.Nb_Tour_depuis_Purge, 0);
      EXPECT_EQ(swarm.Nb_Parti_Morte, 0);
      double lowest = std::numeric_limits<double>::infinity();
      for (std::size_t p = 0; p < swarm.Particles.size(); ++p) {
        const Particle& particle = swarm.Particles[p];
        EXPECT_EQ(particle.Alive, p < job->Nb_Parti_par_Swarm_Initial);
        if (particle.Alive) {
          lowest = std::min(lowest, particle.Best_error);
        }
      }
      // The swarm's best is the lowest personal best among its living particles; dead slots are
      // left out of the minimum.
      EXPECT_EQ(swarm.Best_error, lowest);
      if (swarm.Has_best_G) {
        ++has_best;
        EXPECT_EQ(swarm.Best_error, run.best_g);
      }
      EXPECT_GE(swarm.Best_error, run.best_g);
    }
    // Exactly one swarm may carry the flag, even if several were to share the lowest error.
    EXPECT_EQ(has_best, 1);
  }
}

TEST(InitialPopulation, ParticlesStartInsideTheBoxWithTheirCoefficients) {
  auto job = Testing::Synthetic_job(3);
  job->Val_variable[3] = false;  // Rini held at its lower bound
  // 10 % of the range 2.5 - 0.5 is 0.2 on either side of 1.5, hence the limits 1.3 and 1.7 below.
  job->Pourcent_Mutation_Genesis = 10;
  const Population run(*job);
  for (std::size_t s = 0; s < job->Nb_Swarm_Initial; ++s) {
    for (std::size_t p = 0; p < job->Nb_Parti_par_Swarm_Initial; ++p) {
      const Particle& particle = run.swarms[s].Particles[p];
      // Social bounds 0.5 to 2.5 around 1.5, spread by 10 % of the range.
      EXPECT_GE(particle.Social, 1.3F);
      EXPECT_LE(particle.Social, 1.7F);
      EXPECT_GE(particle.Cognitive, 1.3F);
      EXPECT_LE(particle.Cognitive, 1.7F);
      for (std::size_t v = 0; v < job->nb_Var; ++v) {
        EXPECT_GE(particle.Position[v], job->All_val_Min[v]);
        EXPECT_LE(particle.Position[v], job->All_val_Max[v]);
        EXPECT_GE(particle.Best_position[v], job->All_val_Min[v]);
        EXPECT_LE(particle.Best_position[v], job->All_val_Max[v]);
        EXPECT_LE(std::abs(particle.Velocity[v]), run.range[v]);
      }
      EXPECT_EQ(particle.Position[3], job->All_val_Min[3]);
      EXPECT_EQ(particle.Velocity[3], 0.0);
      // New_position is still zero because the initial population does not fill it; a move does.
      EXPECT_EQ(particle.New_position, std::vector<double>(job->nb_Var, 0.0));
    }
  }

  job->Pourcent_Mutation_Genesis = 0;
  const Population exact(*job);
  for (std::size_t p = 0; p < job->Nb_Parti_par_Swarm_Initial; ++p) {
    EXPECT_EQ(exact.swarms[0].Particles[p].Social, 1.5F);
    EXPECT_EQ(exact.swarms[0].Particles[p].Cognitive, 1.5F);
  }
}

TEST(InitialPopulation, LastSwarmSitsOnItsBestsAndEarlierBestsAreEvaluated) {
  auto job = Testing::Synthetic_job(1);
  const Population run(*job);
  // Only the last swarm is compared: the particles of earlier ones may stand on other positions
  // than their bests.
  const std::size_t last = job->Nb_Swarm_Initial - 1;
  for (std::size_t p = 0; p < job->Nb_Parti_par_Swarm_Initial; ++p) {
    EXPECT_EQ(run.swarms[last].Particles[p].Position, run.swarms[last].Particles[p].Best_position);
  }
  // Every personal best is the error of its best position.
  std::vector<Swarm> probe = run.swarms;
  for (std::size_t s = 0; s < job->Nb_Swarm_Initial; ++s) {
    for (std::size_t p = 0; p < job->Nb_Parti_par_Swarm_Initial; ++p) {
      // Re-evaluating a copy at the recorded best position must give the recorded error to the
      // last bit, as the same arithmetic runs on the same input.
      probe[s].Particles[p].Position = run.swarms[s].Particles[p].Best_position;
      Evaluate_particle(probe, static_cast<std::int32_t>(s), static_cast<std::int32_t>(p), *job);
      EXPECT_EQ(probe[s].Particles[p].Error, run.swarms[s].Particles[p].Best_error);
    }
  }
}

TEST(InitialPositions, GridRowsFillTheStartPositions) {
  // 2 free variables and T = 9: a 3 x 3 grid and no random row.
  auto job = std::make_unique<Data_analyse>();
  job->Type_test = 2;
  job->nb_Var = 2;
  job->All_val_Min = {1.0, -1.0};
  job->All_val_Max = {1000.0, 3.0};
  job->Val_variable = {true, true};
  // 3 swarms of 3 particles make 9 rows, which a 3 x 3 grid fills exactly. The maxima equal the
  // initial counts, so no dead slot adds a position to the comparison.
  job->Nb_Swarm_Initial = 3;
  job->Nb_Swarm_max = 3;
  job->Nb_Parti_par_Swarm_Initial = 3;
  job->Nb_Parti_par_Swarm_max = 3;
  std::vector<Swarm> swarms(3);
  for (Swarm& swarm : swarms) {
    Allocate_swarm(swarm, *job);
  }
  Random_source random(3U);
  Initial_positions(*job, swarms, random);

  // Bounds 1 and 1000 with 3 values are logarithmic; -1 and 3 linear.
  std::multiset<std::pair<double, double>> seen;
  // A multiset ignores which particle received which row but still counts repeats. Exact
  // comparison works because the expected logarithmic values come from Grid_values itself and the
  // linear ones are whole numbers.
  for (const Swarm& swarm : swarms) {
    for (const Particle& p : swarm.Particles) {
      seen.insert({p.Position[0], p.Position[1]});
    }
  }
  std::multiset<std::pair<double, double>> expected;
  for (const double a : Grid_values(1.0, 1000.0, 3, true)) {
    for (const double b : {0.0, 1.0, 2.0}) {
      expected.insert({a, b});
    }
  }
  EXPECT_EQ(seen, expected);
}

TEST(InitialPositions, NothingFreeStillEndsWithEveryPositionAtTheLowerBounds) {
  auto job = Testing::Synthetic_job(2);
  // With nothing free there is a single distinct row for all the particles, so setting up must not
  // wait for different ones. The ranges are 0 as well, hence the zero velocities.
  job->Val_variable = {false, false};
  const Population run(*job);
  for (std::size_t s = 0; s < job->Nb_Swarm_Initial; ++s) {
    for (std::size_t p = 0; p < job->Nb_Parti_par_Swarm_Initial; ++p) {
      EXPECT_EQ(run.swarms[s].Particles[p].Position, job->All_val_Min);
      EXPECT_EQ(run.swarms[s].Particles[p].Velocity, std::vector<double>(2, 0.0));
    }
  }
}

}  // namespace
}  // namespace Tessel
