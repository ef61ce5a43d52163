/*
 * Runs Abatur on synthetic jobs and checks what it writes back into each job. Expect_sound_results
 * gathers the bounds and identities that must hold after a run, and most tests call it before
 * their own checks. Since results land in the job itself, tests that compare runs build a separate
 * job for each one, with equal settings, and vary only the seed, the iteration count or the cancel
 * flag. The cancellation tests also rely on the returned Run_end to tell a stopped fit from a
 * finished one.
 */
#include "engine/abatur.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <limits>
#include <thread>

#include "engine/models.h"
#include "test_support.h"

namespace Tessel {
namespace {

using Testing::Synthetic_job;
using Testing::True_constants;

// Scores a position with Evaluate_particle, the engine's own function, on a swarm of one particle,
// so a reported error can be compared exactly instead of within a tolerance.
double Error_of(const Data_analyse& job, const std::vector<double>& position) {
  std::vector<Swarm> swarms = Testing::One_particle_at(job, position);
  Evaluate_particle(swarms, 0, 0, job);
  return swarms[0].Particles[0].Error;
}

// The Out-field promises that hold after every call.
void Expect_sound_results(const Data_analyse& job) {
  // The size must match before the loop indexes the vector. A failed ASSERT leaves only this
  // helper; the calling test goes on.
  ASSERT_EQ(job.All_val_Result.size(), job.nb_Var);
  for (std::size_t v = 0; v < job.nb_Var; ++v) {
    SCOPED_TRACE(v);
    EXPECT_GE(job.All_val_Result[v], job.All_val_Min[v]);
    EXPECT_LE(job.All_val_Result[v], job.All_val_Max[v]);
    // A variable that is not free is held at its lower bound, whatever its upper bound says.
    if (!job.Val_variable[v]) {
      EXPECT_EQ(job.All_val_Result[v], job.All_val_Min[v]);
    }
  }
  EXPECT_FALSE(std::isnan(job.Fit_Result));
  // Exact equality ties the reported error to the reported position: a best error kept with the
  // position of another particle would fail here.
  EXPECT_EQ(job.Fit_Result, Error_of(job, job.All_val_Result));
  EXPECT_EQ(job.R_square, 0.0);
  EXPECT_GE(job.Duration_Result, 0.0);
  EXPECT_GE(job.Nb_Parti_Vivante_Result, 1);
  // The upper bound is that of one swarm, so the count covers a single swarm and not the whole
  // run.
  EXPECT_LE(job.Nb_Parti_Vivante_Result, static_cast<std::int32_t>(job.Nb_Parti_par_Swarm_max));
  EXPECT_GE(job.Nb_Tour_Vivant_Result, 0);
  EXPECT_LE(job.Nb_Tour_Vivant_Result, static_cast<std::int32_t>(job.Nb_Itera_Max));
  EXPECT_LE(job.Meilleur_type_de_warm_Result, 1);
  // Type 0 must report a constriction of exactly 1, while type 1 must stay between the first and
  // third entries of Const_constriction.
  if (job.Meilleur_type_de_warm_Result == 0) {
    EXPECT_EQ(job.Contriction_Result, 1.0F);
  } else {
    EXPECT_GE(job.Contriction_Result, job.Const_constriction[0]);
    EXPECT_LE(job.Contriction_Result, job.Const_constriction[2]);
  }
  EXPECT_GE(job.Social_Result, job.Const_social[0]);
  EXPECT_LE(job.Social_Result, job.Const_social[2]);
  EXPECT_GE(job.Cognitive_Result, job.Const_cognitive[0]);
  EXPECT_LE(job.Cognitive_Result, job.Const_cognitive[2]);
}

TEST(Abatur, RecoversKnownConstantsFromNoiselessCurves) {
  for (const std::uint32_t type_test : {0U, 1U, 2U, 3U}) {
    SCOPED_TRACE(type_test);
    auto job = Synthetic_job(type_test);
    Testing::Recovery_settings(*job);
    Abatur(job, 2024U);
    Expect_sound_results(*job);
    const std::vector<double> truth = True_constants(type_test);
    for (std::size_t v = 0; v < truth.size(); ++v) {
      SCOPED_TRACE(v);
      // Offsets near zero are judged against the size of the response.
      const double scale = std::max(std::abs(truth[v]), 100.0 * (std::abs(truth[v]) < 10.0));
      // A truth of 250 allows a deviation of 0.025; a truth of 0.5 takes the scale 100 and allows
      // 0.01.
      EXPECT_NEAR(job->All_val_Result[v], truth[v], 1e-4 * scale);
    }
    // The curves carry no noise, so the true constants reproduce them almost exactly and the error
    // can be held close to zero.
    EXPECT_LT(job->Fit_Result, 1e-6);
  }
}

// Results are compared with exact equality, so the order of random draws and of floating-point
// operations must not vary between runs.
TEST(Abatur, SameSeedSameRun) {
  for (const std::uint32_t type_test : {0U, 3U}) {
    SCOPED_TRACE(type_test);
    auto a = Synthetic_job(type_test);
    auto b = Synthetic_job(type_test);
    a->Nb_Itera_Max = b->Nb_Itera_Max = 60;
    Abatur(a, 5U);
    Abatur(b, 5U);
    EXPECT_EQ(a->All_val_Result, b->All_val_Result);
    EXPECT_EQ(a->Fit_Result, b->Fit_Result);
    EXPECT_EQ(a->Social_Result, b->Social_Result);
    EXPECT_EQ(a->Cognitive_Result, b->Cognitive_Result);
    EXPECT_EQ(a->Contriction_Result, b->Contriction_Result);
    EXPECT_EQ(a->Nb_Parti_Vivante_Result, b->Nb_Parti_Vivante_Result);
    EXPECT_EQ(a->Nb_Parti_Morte_Result, b->Nb_Parti_Morte_Result);
    EXPECT_EQ(a->Nb_Tour_depuis_Purge_Result, b->Nb_Tour_depuis_Purge_Result);
    EXPECT_EQ(a->Nb_Tour_Vivant_Result, b->Nb_Tour_Vivant_Result);
    EXPECT_EQ(a->Meilleur_type_de_warm_Result, b->Meilleur_type_de_warm_Result);

    auto c = Synthetic_job(type_test);
    c->Nb_Itera_Max = 60;
    Abatur(c, 6U);
    // A different seed must give another vector; otherwise the equalities above could hold merely
    // because the seed was ignored.
    EXPECT_NE(a->All_val_Result, c->All_val_Result);
  }
}

TEST(Abatur, OutFieldsAreSoundInEveryCorner) {
  struct Case {
    const char* name;
    std::uint32_t type_test;
    // A plain function pointer is enough because the lambdas in the table capture nothing.
    void (*adjust)(Data_analyse&);
  };
  const Case cases[] = {
      {"no iteration", 3, [](Data_analyse& j) { j.Nb_Itera_Max = 0; }},
      {"one iteration", 1, [](Data_analyse& j) { j.Nb_Itera_Max = 1; }},
      {"every variable fixed", 3,
       [](Data_analyse& j) {
         // With nothing left to search, the only acceptable result is the vector of lower bounds.
         j.Val_variable.assign(j.nb_Var, false);
         j.Nb_Itera_Max = 40;
       }},
      {"some variables fixed", 3,
       [](Data_analyse& j) {
         j.Val_variable[0] = false;
         j.Val_variable[4] = false;
         j.Nb_Itera_Max = 60;
       }},
      // Bounds of zero: Kon = Koff = 0 gives 0/0 and a NaN error where the grid starts.
      {"errors that are not numbers", 1,
       [](Data_analyse& j) {
         // The upper bound of variable 1 is untouched, so particles can leave the NaN region.
         // Expect_sound_results rejects a NaN error, so a NaN met first must not remain the best.
         j.All_val_Min[1] = 0.0;
         j.All_val_Min[2] = 0.0;
         j.All_val_Max[2] = 0.0;
         j.Val_variable[2] = false;
         j.Nb_Itera_Max = 60;
       }},
      {"single swarm of single particles", 2,
       [](Data_analyse& j) {
         j.Nb_Swarm_Initial = 1;
         j.Nb_Swarm_max = 1;
         j.Nb_Parti_par_Swarm_Initial = 1;
         j.Nb_Parti_par_Swarm_Min = 1;
         // A maximum of 2 with a minimum of 1 lets the swarm hold one extra particle at most.
         j.Nb_Parti_par_Swarm_max = 2;
         j.Nb_Itera_Max = 80;
       }},
      {"fast purges and genesis", 0,
       [](Data_analyse& j) {
         j.Nb_itera_no_new = 1;
         j.Nb_Parti_par_Swarm_Min = 6;
         j.Nb_Swarm_max = 20;
         j.Chance_mutation = 100;
         j.Pourcent_Mutation = 100;
         j.Pourcent_Mutation_Genesis = 100;
         j.Nb_Itera_Max = 80;
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto job = Synthetic_job(c.type_test);
    c.adjust(*job);
    // If Abatur only wrote over the front of this vector, the old length of nine would remain and
    // fail the size check whenever nb_Var differs.
    job->All_val_Result.assign(9, 42.0);  // left from an earlier run
    // Copied after adjust and before the run, so the comparisons below are made with the adjusted
    // settings.
    const Data_analyse inputs = *job;
    Abatur(job, 8U);
    Expect_sound_results(*job);
    // Nothing but the Out fields changes.
    EXPECT_EQ(job->All_val_Min, inputs.All_val_Min);
    EXPECT_EQ(job->All_val_Max, inputs.All_val_Max);
    EXPECT_EQ(job->Val_variable, inputs.Val_variable);
    EXPECT_EQ(job->Nb_Itera_Max, inputs.Nb_Itera_Max);
    // One measured value stands as a sample for the curve data.
    EXPECT_EQ(job->Bloc_set_val[0][0].Y, inputs.Bloc_set_val[0][0].Y);
  }
}

TEST(Abatur, WithoutIterationsTheInitialBestIsReported) {
  auto job = Synthetic_job(2);
  job->Nb_Itera_Max = 0;
  Abatur(job, 3U);
  EXPECT_EQ(job->Nb_Tour_Vivant_Result, 0);
  EXPECT_EQ(job->Nb_Tour_depuis_Purge_Result, 0);
  EXPECT_EQ(job->Nb_Parti_Morte_Result, 0);
  // No iteration has run and no particle has died, so this is the number the swarm started with.
  EXPECT_EQ(job->Nb_Parti_Vivante_Result, 6);

  // More iterations from the same start can only lower the error.
  auto longer = Synthetic_job(2);
  longer->Nb_Itera_Max = 20;
  Abatur(longer, 3U);
  // The equal seed gives both runs the same start. Equality is allowed because 20 iterations need
  // not find anything better.
  EXPECT_LE(longer->Fit_Result, job->Fit_Result);
}

// Without a seed argument the outcome cannot be predicted, so only the general promises are
// checked.
TEST(Abatur, ClockSeededRunIsSound) {
  auto job = Synthetic_job(3);
  job->Nb_Itera_Max = 30;
  Abatur(job);
  Expect_sound_results(*job);
}

// A job that runs for seconds unless stopped: no purge, so no swarm is ever retired, and 30000
// iterations of a fraction of a millisecond. A fit that ignored the flag fails the test rather
// than hang it.
std::unique_ptr<Data_analyse> Long_job() {
  auto job = Synthetic_job(3);
  job->Nb_Itera_Max = 30000;
  // The largest 32-bit value, 4294967295, cannot be reached within 30000 iterations.
  job->Nb_itera_no_new = std::numeric_limits<std::uint32_t>::max();
  return job;
}

TEST(Abatur, CancelFlagSetFromAnotherThreadStopsTheFit) {
  using Clock = std::chrono::steady_clock;
  auto job = Long_job();
  std::atomic<bool> cancel{false};
  Clock::time_point set_at;
  // The thread writes to locals captured by reference, so it must be joined before they go out of
  // scope.
  std::thread canceller([&] {
    // The delay gives the fit time to get through its set-up and into the loop, which the check
    // for more than zero iterations needs.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    // The time is taken before the flag is raised, so the measured delay covers the whole reaction
    // of the fit.
    set_at = Clock::now();
    cancel.store(true);
  });
  const Run_end end = Abatur(job, 3U, &cancel);
  const Clock::time_point returned_at = Clock::now();
  // Joining makes set_at readable without a data race. returned_at is taken earlier so that
  // waiting for the thread is not counted.
  canceller.join();
  EXPECT_EQ(end, Run_end::Cancelled);
  // An iteration takes well under a millisecond; the bound leaves room for a loaded machine.
  EXPECT_LT(returned_at - set_at, std::chrono::seconds(2));
  EXPECT_GT(job->Nb_Tour_Vivant_Result, 0);
  Expect_sound_results(*job);
}

TEST(Abatur, CancelFlagAlreadySetRunsNoIteration) {
  auto job = Long_job();
  // The flag can be const because Abatur only reads it through the pointer.
  const std::atomic<bool> cancel{true};
  EXPECT_EQ(Abatur(job, 3U, &cancel), Run_end::Cancelled);
  EXPECT_EQ(job->Nb_Tour_Vivant_Result, 0);
}

// Polling the flag must not disturb the search: with the same seed, both runs have to agree
// exactly.
TEST(Abatur, UnsetCancelFlagChangesNothing) {
  auto with_flag = Synthetic_job(1);
  auto without = Synthetic_job(1);
  with_flag->Nb_Itera_Max = without->Nb_Itera_Max = 80;
  const std::atomic<bool> cancel{false};
  EXPECT_EQ(Abatur(with_flag, 9U, &cancel), Run_end::Completed);
  EXPECT_EQ(Abatur(without, 9U), Run_end::Completed);
  EXPECT_EQ(with_flag->All_val_Result, without->All_val_Result);
  EXPECT_EQ(with_flag->Fit_Result, without->Fit_Result);
  EXPECT_EQ(with_flag->Nb_Tour_Vivant_Result, without->Nb_Tour_Vivant_Result);
}

}  // namespace
}  // namespace Tessel
