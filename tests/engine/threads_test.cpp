// The pool of threads inside one fit: every call of a loop made once, on several threads at once;
// evaluations ahead of the bookkeeping give the errors of one-by-one evaluation; and a fit, or a
// refinement, with any number of threads gives the same result bit for bit.

#include "engine/work_pool.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "engine/abatur.h"
#include "engine/binding_models.h"
#include "engine/birth.h"
#include "engine/models.h"
#include "engine/optimisation.h"
#include "engine/refine.h"
#include "test_support.h"

namespace Tessel {
namespace {

using Testing::Synthetic_job;

// One thread is the plain case, two the smallest sharing, and seven leaves a remainder on a count
// such as 500.
const unsigned kThreadCounts[] = {1, 2, 7};

TEST(WorkPool, EveryIndexIsCalledOnceWhateverTheThreadsAndCounts) {
  for (const unsigned threads : kThreadCounts) {
    Work_pool pool(threads);
    EXPECT_EQ(pool.Threads(), threads);
    for (const std::size_t count : {0U, 1U, 2U, 7U, 500U}) {
      SCOPED_TRACE(std::to_string(threads) + " threads, " + std::to_string(count) + " calls");
      // Atomic because several threads may write. With a count of 0 the vector is empty, so a
      // single stray call would already index outside it.
      std::vector<std::atomic<int>> calls(count);
      auto task = [&calls](std::size_t i) { calls[i].fetch_add(1); };
      pool.For_each(count, task);
      for (std::size_t i = 0; i < count; ++i) {
        EXPECT_EQ(calls[i].load(), 1) << i;
      }
    }
  }
  // A request for zero threads still gives a pool of one, the caller's minimum.
  EXPECT_EQ(Work_pool(0).Threads(), 1U);
}

TEST(WorkPool, EveryThreadTakesPartInALoop) {
  for (const unsigned threads : {2U, 7U}) {
    SCOPED_TRACE(threads);
    Work_pool pool(threads);
    // Each call waits until one call per thread has begun, so a loop that does not run them all at
    // once would wait out the deadline.
    std::atomic<unsigned> begun{0};
    std::atomic<unsigned> met{0};
    auto task = [&](std::size_t) {
      begun.fetch_add(1);
      // The deadline turns a pool that runs too few calls at once into a failed expectation rather
      // than a test that hangs.
      const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
      while (begun.load() < threads && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::yield();
      }
      // A call that gave up at the deadline is not counted. If one thread had to make two of the
      // calls in turn, the first would time out and met would end below threads.
      if (begun.load() >= threads) {
        met.fetch_add(1);
      }
    };
    pool.For_each(threads, task);
    EXPECT_EQ(met.load(), threads);
  }
}

TEST(WorkPool, ManyLoopsInARowEachCompleteBeforeTheNext) {
  Work_pool pool(7);
  std::vector<std::size_t> sums(64, 0);
  for (std::size_t loop = 0; loop < 2000; ++loop) {
    // Runs through 1 to 64 and starts again, so a loop of one call directly follows a loop of 64.
    // A thread still busy with the longer loop would disturb the shorter one.
    const std::size_t count = loop % 64 + 1;
    // Each call writes its own element; the caller reads them all once the loop has returned.
    auto task = [&sums, loop](std::size_t i) { sums[i] = loop + i; };
    pool.For_each(count, task);
    for (std::size_t i = 0; i < count; ++i) {
      ASSERT_EQ(sums[i], loop + i) << "loop " << loop;
    }
  }
}

// Every Out field of a fit.
struct Outcome {
  std::vector<double> result;
  double fit = 0.0;
  float social = 0.0F, cognitive = 0.0F, constriction = 0.0F;
  std::int32_t alive = 0, dead = 0, stall = 0, lived = 0;
  std::uint8_t kind = 0;
  // Compares field by field with exact equality, with no tolerance for the floating-point ones. A
  // NaN in a field makes an outcome differ even from itself.
  bool operator==(const Outcome&) const = default;
};

// The values are matched to the members of Outcome by position, so this list and the declaration
// must keep the same order.
Outcome Outcome_of(const Data_analyse& job) {
  return {job.All_val_Result,       job.Fit_Result,           job.Social_Result,
          job.Cognitive_Result,     job.Contriction_Result,   job.Nb_Parti_Vivante_Result,
          job.Nb_Parti_Morte_Result, job.Nb_Tour_depuis_Purge_Result, job.Nb_Tour_Vivant_Result,
          job.Meilleur_type_de_warm_Result};
}

// A fit whose every loop of evaluations goes to the pool, however small.
Outcome Fit_on_pool(const Data_analyse& prototype, std::uint32_t seed, unsigned threads) {
  Data_analyse job = prototype;
  Work_pool pool(threads);
  Run_state state(seed, &pool);
  // Set before Set_up_run so that no step of the run works with the default threshold. Without it
  // the small synthetic curves might stay on the calling thread and the pool would go untested.
  state.Evaluation.Min_points = 0;
  Set_up_run(state, job);
  for (std::uint32_t i = 1; i <= job.Nb_Itera_Max; ++i) {
    // A false return ends the run before Nb_Itera_Max; the results are written in either case.
    if (!Run_iteration(state, job, i)) {
      break;
    }
  }
  Write_results(state, job);
  return Outcome_of(job);
}

// Takes one snapshot of the swarms after 40 iterations and evaluates it twice: particle by
// particle as the reference, then through Evaluate_living_particles with each number of threads.
// Both must agree in errors, in flags and in the number of evaluations counted.
TEST(ThreadsInsideAFit, EvaluationsAheadGiveTheErrorsOfOneByOneEvaluation) {
  auto job = Synthetic_job(3);
  Run_state state(5U);
  Set_up_run(state, *job);
  for (std::uint32_t i = 1; i <= 40; ++i) {
    Run_iteration(state, *job, i);  // births, purges and geneses leave dead slots between living ones
  }
  std::vector<Swarm> one_by_one = state.Swarms;
  for (std::size_t s = 0; s < one_by_one.size(); ++s) {
    for (std::size_t p = 0; p < one_by_one[s].Particles.size(); ++p) {
      // Marks a slot that has not been evaluated. Dead slots keep the mark in both copies, so
      // evaluating one by mistake shows up as a difference.
      one_by_one[s].Particles[p].Error = -1.0;
      if (one_by_one[s].Alive && one_by_one[s].Particles[p].Alive) {
        Evaluate_particle(one_by_one, static_cast<std::int32_t>(s), static_cast<std::int32_t>(p), *job);
      }
    }
  }
  for (const unsigned threads : kThreadCounts) {
    SCOPED_TRACE(threads);
    Work_pool pool(threads);
    // Copied anew for each thread count, so that one round cannot pass on the errors of the round
    // before.
    std::vector<Swarm> ahead = state.Swarms;
    std::int64_t living = 0;
    for (Swarm& swarm : ahead) {
      for (Particle& particle : swarm.Particles) {
        particle.Error = -1.0;
        // Cleared so that a flag found set afterwards comes from the call under test.
        particle.Evaluated = false;
        living += swarm.Alive && particle.Alive ? 1 : 0;
      }
    }
    // Guards against a snapshot with so few living particles that the comparison would prove
    // little.
    ASSERT_GT(living, 20);
    const std::uint64_t before = Evaluations_on_this_thread();
    Evaluate_living_particles(ahead, *job, {&pool, Points_per_evaluation(*job), 0});
    // The counter of the calling thread must rise by the whole number of living particles, even
    // when pool threads did part of the work.
    EXPECT_EQ(Evaluations_on_this_thread() - before, static_cast<std::uint64_t>(living));
    for (std::size_t s = 0; s < ahead.size(); ++s) {
      for (std::size_t p = 0; p < ahead[s].Particles.size(); ++p) {
        const bool living_particle = ahead[s].Alive && ahead[s].Particles[p].Alive;
        EXPECT_EQ(ahead[s].Particles[p].Error, one_by_one[s].Particles[p].Error) << s << " " << p;
        EXPECT_EQ(ahead[s].Particles[p].Evaluated, living_particle) << s << " " << p;
      }
    }
  }
}

// An iteration in one pass, each particle evaluated at its turn: the loop as it reads without
// evaluations ahead, built from the engine's steps.
bool One_pass_iteration(Run_state& state, const Data_analyse& job, std::uint32_t iteration) {
  const float w = Inertia_weight(job, iteration);
  for (std::size_t s = 0; s < state.Swarms.size(); ++s) {
    Swarm& swarm = state.Swarms[s];
    if (!swarm.Alive) {
      continue;
    }
    const auto no_swarm = static_cast<std::int32_t>(s);
    // Counted for a living swarm whether or not it improves in this pass.
    ++swarm.Nb_Tour_Vivant;
    bool improved = false;
    for (std::size_t p = 0; p < swarm.Particles.size(); ++p) {
      Particle& particle = swarm.Particles[p];
      // Tested at the slot's own turn, so a slot that a birth fills earlier in the pass is
      // evaluated and moved in the same pass.
      if (!particle.Alive) {
        continue;
      }
      Evaluate_particle(state.Swarms, no_swarm, static_cast<std::int32_t>(p), job);
      if (particle.Error < particle.Best_error) {
        particle.Best_error = particle.Error;
        particle.Best_position = particle.Position;
        // Nested on purpose: a particle that does not beat its own best cannot beat the best of
        // its swarm, and the same holds between the swarm and the whole run.
        if (particle.Error < swarm.Best_error) {
          swarm.Best_error = particle.Error;
          swarm.Best_position = particle.Position;
          improved = true;
          if (particle.Error < state.Best_G_error) {
            state.Best_G_error = particle.Error;
            // Taken before the birth and the move below, so the copy shows the swarm as it stood
            // when the best error was found.
            Copy_best_swarm(swarm, state.Best_swarm_copy);
          }
          // A birth needs both an improvement of the swarm and a free slot. Parent selection and
          // birth are given the shared random state, so running them at another point would change
          // the results for the same seed.
          if (static_cast<std::uint32_t>(swarm.Nb_Parti_Vivante) < job.Nb_Parti_par_Swarm_max) {
            Select_parent_particles(state.Swarms, state.Parent_pair, no_swarm, state.Random, state.Scratch);
            Birth_particle(state.Swarms, no_swarm, state.Parent_pair, job, state.Random);
          }
          swarm.Nb_Tour_depuis_Purge = 0;
        }
      }
      // Comes after the bests are updated, so the move already sees an improvement made at this
      // turn. It applies to each living particle, improved or not.
      Move_particle(state, job, no_swarm, static_cast<std::int32_t>(p), w);
    }
    // Skipped after an improvement, otherwise the count just reset to 0 would end the pass at 1.
    if (!improved) {
      ++swarm.Nb_Tour_depuis_Purge;
    }
  }
  // A separate pass, so swarms are purged once they have all had their turn. With Nb_itera_no_new
  // at 3, a swarm is purged at the end of its third pass in a row without improvement.
  for (std::size_t s = 0; s < state.Swarms.size(); ++s) {
    const Swarm& swarm = state.Swarms[s];
    if (swarm.Alive && static_cast<std::uint32_t>(swarm.Nb_Tour_depuis_Purge) >= job.Nb_itera_no_new) {
      Purge_swarm(state.Swarms, state.Nb_alive_swarms, static_cast<std::int32_t>(s), state.Nb_swarms_by_type, job);
    }
  }
  if (state.Nb_alive_swarms == 0) {
    return false;
  }
  // Waits for at least five free swarm slots: with a maximum of 12, seven or fewer alive.
  // Subtracting in signed 64 bits keeps the comparison right even if the count alive were above
  // the maximum.
  if (iteration > job.Nb_itera_no_new && static_cast<std::int64_t>(job.Nb_Swarm_max) - state.Nb_alive_swarms >= 5) {
    Genesis_step(state, job);
  }
  return true;
}

// Same set-up, stopping rule and result writing as Fit_on_pool, but without a pool and with
// One_pass_iteration, so a difference in outcome points to the iteration.
Outcome One_pass_fit(const Data_analyse& prototype, std::uint32_t seed) {
  Data_analyse job = prototype;
  Run_state state(seed);
  Set_up_run(state, job);
  for (std::uint32_t i = 1; i <= job.Nb_Itera_Max; ++i) {
    if (!One_pass_iteration(state, job, i)) {
      break;
    }
  }
  Write_results(state, job);
  return Outcome_of(job);
}

// For each test type and seed, a plain Abatur run gives the expected outcome. The one-pass loop,
// the forced pool and Abatur with threads must all reproduce it exactly.
TEST(ThreadsInsideAFit, SameSeedSameResultForOneTwoAndSevenThreads) {
  const char* const names[] = {"Kd", "Kon", "Koff", "Kon et Koff"};
  for (std::uint32_t type_test = 0; type_test < 4; ++type_test) {
    for (const bool stalls : {false, true}) {
      auto job = Synthetic_job(type_test);
      job->Nb_Itera_Max = 120;
      if (stalls) {
        job->Nb_itera_no_new = 3;  // purges, retirements and geneses early and often
        job->Nb_Parti_par_Swarm_Min = 4;
      }
      for (const std::uint32_t seed : {1U, 2U, 3U}) {
        SCOPED_TRACE(std::string(names[type_test]) + (stalls ? ", stalling" : "") + ", seed " +
                     std::to_string(seed));
        // Abatur writes its results into the job it is given, so each run works on its own copy.
        auto alone = std::make_unique<Data_analyse>(*job);
        Abatur(alone, seed);
        const Outcome expected = Outcome_of(*alone);
        EXPECT_TRUE(One_pass_fit(*job, seed) == expected);
        for (const unsigned threads : kThreadCounts) {
          SCOPED_TRACE(threads);
          EXPECT_TRUE(Fit_on_pool(*job, seed, threads) == expected);
          auto through_abatur = std::make_unique<Data_analyse>(*job);
          Abatur(through_abatur, seed, nullptr, threads);
          EXPECT_TRUE(Outcome_of(*through_abatur) == expected);
        }
      }
    }
  }
}

// An association curve of n points with a pseudo-noise, so that its sums are no round numbers.
std::unique_ptr<Data_analyse> Long_association(std::uint32_t type_test, std::int32_t n, std::uint32_t blocks) {
  // Provides the variables, bounds and settings; the blocks and their points are replaced below.
  auto job = Synthetic_job(type_test);
  job->Nb_bloc_donnee = blocks;
  job->Resize_Bloc_set_val(blocks);
  for (std::uint32_t b = 0; b < blocks; ++b) {
    job->Resize_set_val_in_Bloc_set_val(b, type_test == 3 ? 2U : 1U);
    // For type 3 both sets get the same rising curve. The tests need sums that are awkward to
    // round, not data that the model fits well.
    for (auto& set : job->Bloc_set_val[b]) {
      set.resize_X_Y_Z(n);
      set.Z[0] = 1e-8 * (b + 1);
      for (std::int32_t k = 0; k < n; ++k) {
        // Runs from 0 up to just below 600 for any n. Starting with 600.0 makes the product
        // floating point, so it cannot overflow an integer.
        const double t = 600.0 * k / n;
        set.X[static_cast<std::size_t>(k)] = t;
        set.Y[static_cast<std::size_t>(k)] = 40.0 * (1.0 - std::exp(-4e-3 * t)) + 0.3 * std::sin(0.37 * k);
      }
    }
  }
  return job;
}

TEST(ThreadsInsideARefinement, SumsOfLongCurvesAreTheSameWithAnyThreadsAndCloseToAnExactSum) {
  // 100,000 points: four pieces a curve; 70 blocks: more pieces than one round holds.
  struct Case {
    const char* name;
    std::uint32_t type_test;
    std::int32_t points;
    std::uint32_t blocks;
  };
  const Case cases[] = {{"Kon, one long curve", 1, 100000, 1},
                        {"Kon et Koff, two blocks", 3, 70000, 2},
                        {"Kon, many blocks", 1, 40000, 70}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto job = Long_association(c.type_test, c.points, c.blocks);
    const std::vector<double> p = Testing::True_constants(c.type_test);
    Normal_equations alone;
    Model_normal_equations(*job, p.data(), alone);
    for (const unsigned threads : kThreadCounts) {
      SCOPED_TRACE(threads);
      Work_pool pool(threads);
      Normal_equations shared;
      Model_normal_equations(*job, p.data(), shared, &pool);
      // Exact equality is intended. Floating-point addition depends on grouping, so the split into
      // pieces and the order in which they are added must not depend on the number of threads.
      EXPECT_EQ(shared.Sum_squares, alone.Sum_squares);
      EXPECT_EQ(shared.Jtr, alone.Jtr);
      EXPECT_EQ(shared.JtJ, alone.JtJ);
    }
    // The sum of squares in long double, point by point, from the models' own responses.
    long double exact = 0.0L;
    for (std::uint32_t b = 0; b < c.blocks; ++b) {
      const auto& block = job->Bloc_set_val[b];
      // Indices follow True_constants: Rmax, Kon, Koff and initial response come first for both
      // types, and type 3 adds the final response at index 4.
      const Association_model association(p[0], p[1], p[2], p[3], block[0].Z[0]);
      for (std::int32_t k = 0; k < c.points; ++k) {
        const auto i = static_cast<std::size_t>(k);
        const long double r = association.Response(block[0].X[i]) - block[0].Y[i];
        exact += r * r;
      }
      if (c.type_test == 3) {
        // The dissociation model starts from the first measured value of its own set, not from the
        // end of the association. Here that value is 0, as both terms of the curve vanish at k =
        // 0.
        const Dissociation_model dissociation(p[2], p[4], block[1].Y[0]);
        for (std::int32_t k = 0; k < c.points; ++k) {
          const auto i = static_cast<std::size_t>(k);
          const long double r = dissociation.Response(block[1].X[i]) - block[1].Y[i];
          exact += r * r;
        }
      }
    }
    // A relative tolerance, since adding in pieces rounds differently from the long double sum.
    // The thread counts are compared exactly above; here closeness is enough.
    EXPECT_NEAR(alone.Sum_squares, static_cast<double>(exact), 1e-12 * static_cast<double>(exact));
    EXPECT_NEAR(alone.Sum_squares, Error_at(*job, p), 1e-12 * alone.Sum_squares);
  }
}

// With 5000 points there is nothing to divide, so even a pool of seven must give the very bits of
// a plain loop written out here.
TEST(ThreadsInsideARefinement, ACurveOfOnePieceIsSummedInOneLoopOverItsPoints) {
  const auto job = Long_association(1, 5000, 1);
  const std::vector<double> p = Testing::True_constants(1);
  Work_pool pool(7);
  Normal_equations sums;
  Model_normal_equations(*job, p.data(), sums, &pool);
  // The plain loop: every point's terms added in order.
  const auto& set = job->Bloc_set_val[0][0];
  const Association_model model(p[0], p[1], p[2], p[3], set.Z[0]);
  double sum = 0.0;
  std::array<double, 4> jtr{};
  std::array<double, 16> jtj{};
  for (std::size_t k = 0; k < set.X.size(); ++k) {
    std::array<double, 4> row{};
    // Gradient returns the response and fills row with its derivatives, so one call yields both
    // the residual and the Jacobian row.
    const double r = model.Gradient(set.X[k], row) - set.Y[k];
    sum += r * r;
    for (std::size_t i = 0; i < 4; ++i) {
      jtr[i] += row[i] * r;
      // Starts at i because the matrix is symmetric; just the upper triangle is summed here.
      for (std::size_t j = i; j < 4; ++j) {
        jtj[i * 4 + j] += row[i] * row[j];
      }
    }
  }
  EXPECT_EQ(sums.Sum_squares, sum);
  for (std::size_t i = 0; i < 4; ++i) {
    EXPECT_EQ(sums.Jtr[i], jtr[i]) << i;
    for (std::size_t j = i; j < 4; ++j) {
      // The engine's matrix has a row stride of kLsq_max_variables, the local one a stride of 4.
      // For i = 1 and j = 2 the local entry is 6, compared with both the upper and the mirrored
      // lower entry of JtJ.
      EXPECT_EQ(sums.JtJ[i * kLsq_max_variables + j], jtj[i * 4 + j]) << i << " " << j;
      EXPECT_EQ(sums.JtJ[j * kLsq_max_variables + i], jtj[i * 4 + j]) << i << " " << j;
    }
  }
}

TEST(ThreadsInsideARefinement, SameResultForOneTwoAndSevenThreads) {
  for (const std::uint32_t type_test : {1U, 3U}) {
    SCOPED_TRACE(type_test);
    const auto prototype = Long_association(type_test, 60000, 2);
    std::vector<double> start = Testing::True_constants(type_test);
    // Moves the start away from the true constants, from 100 to 130 here and from 1e5 to 6e4 on
    // the next line, so that the search has work to do.
    start[0] *= 1.3;
    start[1] *= 0.6;
    Data_analyse alone = *prototype;
    alone.All_val_Result = start;
    const Refine_outcome expected = Refine_result(alone);
    // Makes sure the search takes several steps; if it stopped at once, agreement between thread
    // counts would say little.
    ASSERT_GT(expected.Search.Iterations, 2U);
    for (const unsigned threads : kThreadCounts) {
      SCOPED_TRACE(threads);
      Work_pool pool(threads);
      Data_analyse shared = *prototype;
      // The refinement starts from this field and leaves its answer there, so each run needs the
      // starting point put back.
      shared.All_val_Result = start;
      const Refine_outcome outcome = Refine_result(shared, {}, &pool);
      EXPECT_EQ(shared.All_val_Result, alone.All_val_Result);
      EXPECT_EQ(shared.Fit_Result, alone.Fit_Result);
      EXPECT_EQ(outcome.Search.Iterations, expected.Search.Iterations);
    }
  }
}

}  // namespace
}  // namespace Tessel
