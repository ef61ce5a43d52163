/*
 * Checks the local least-squares refinement of fitted binding constants, from the derivative sums
 * it rests on up to whole runs on synthetic curves. The helpers build a job and a displaced start;
 * a test then either asks Model_normal_equations for the sums alone or lets Refine_result work on
 * the job in place, through All_val_Result and Fit_Result. Error_at recomputes the error of a
 * given vector and is the yardstick for both. The type numbers 0 to 3 choose the curve model, and
 * with it the count and order of the variables.
 */
#include "engine/refine.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <string>

#include "engine/abatur.h"
#include "test_support.h"

namespace Tessel {
namespace {

using Testing::Synthetic_job;
using Testing::True_constants;

const char* const kTypeNames[] = {"Kd", "Kon", "Koff", "Kon et Koff"};

// The synthetic curves with a fixed pseudo-noise on every response, so that no vector fits exactly.
std::unique_ptr<Data_analyse> Noisy_job(std::uint32_t type_test) {
  auto job = Synthetic_job(type_test);
  int k = 0;
  for (auto& block : job->Bloc_set_val) {
    for (auto& set : block) {
      for (double& y : set.Y) {
        // The counter is raised before use and runs on across sets and blocks, so the first
        // response gains 0.4 sin(0.37), about 0.145, and the next curve does not restart the
        // pattern. Repeated calls build the same noise.
        y += 0.4 * std::sin(0.37 * ++k);
      }
    }
  }
  return job;
}

// The truth moved by a factor per variable, well outside what a swarm would leave.
std::vector<double> Moved_truth(std::uint32_t type_test) {
  std::vector<double> p = True_constants(type_test);
  // Five factors cover type 3, the longest vector; a shorter one takes the leading factors. A
  // sixth variable would read past the array.
  const double factors[] = {1.3, 0.5, 1.8, 0.7, 1.2};
  for (std::size_t v = 0; v < p.size(); ++v) {
    p[v] *= factors[v];
  }
  return p;
}

TEST(Refinement, GradientMatchesFiniteDifferencesOfTheError) {
  for (std::uint32_t type_test = 0; type_test < 4; ++type_test) {
    SCOPED_TRACE(kTypeNames[type_test]);
    const auto job = Noisy_job(type_test);
    const std::vector<double> p = Moved_truth(type_test);
    Normal_equations sums;
    Model_normal_equations(*job, p.data(), sums);
    const double error = Error_at(*job, p);
    EXPECT_NEAR(sums.Sum_squares, error, 1e-12 * error);
    for (std::size_t v = 0; v < p.size(); ++v) {
      SCOPED_TRACE(v);
      // The step scales with the constant because the variables differ by many orders of
      // magnitude: a fixed step could swamp a Kd or vanish beside a large Kon. A constant of
      // exactly zero would divide by zero below.
      const double h = 1e-5 * std::abs(p[v]);
      std::vector<double> up = p;
      std::vector<double> down = p;
      up[v] += h;
      down[v] -= h;
      const double difference = (Error_at(*job, up) - Error_at(*job, down)) / (2.0 * h);
      // The sum of squares has the gradient 2 Jᵀ r.
      EXPECT_NEAR(2.0 * sums.Jtr[v], difference, 1e-6 * std::abs(difference) + 1e-9 * error / std::abs(p[v]));
    }
  }
}

// With a single residual r and row J, Jtr is J r and the sum of squares is r², so JtJ[i,j] must
// equal Jtr[i] Jtr[j] / r². For J = (2, 3) and r = 0.5, Jtr is (1, 1.5) and 1 · 1.5 / 0.25 gives
// back 2 · 3 = 6.
TEST(Refinement, NormalMatrixOfOnePointIsTheOuterProductOfItsGradient) {
  for (std::uint32_t type_test = 0; type_test < 4; ++type_test) {
    SCOPED_TRACE(kTypeNames[type_test]);
    const std::vector<double> p = Moved_truth(type_test);
    std::unique_ptr<Data_analyse> job;
    if (type_test == 3) {
      // One point per curve: the two gradients share only Koff, so check each curve's own job.
      job = Testing::Points_job(type_test, {40.0}, {30.0}, 1e-8);
    } else {
      job = Testing::Points_job(type_test, {type_test == 0 ? 3e-9 : 40.0}, {30.0}, 1e-8);
    }
    Normal_equations sums;
    Model_normal_equations(*job, p.data(), sums);
    ASSERT_GT(sums.Sum_squares, 0.0);
    for (std::size_t i = 0; i < p.size(); ++i) {
      for (std::size_t j = 0; j < p.size(); ++j) {
        const double expected = sums.Jtr[i] * sums.Jtr[j] / sums.Sum_squares;
        // Rows lie kLsq_max_variables apart whatever the number of variables in use, so the stride
        // is not p.size().
        EXPECT_NEAR(sums.JtJ[i * kLsq_max_variables + j], expected, 1e-12 * (std::abs(expected) + 1e-300))
            << i << "," << j;
      }
    }
  }
}

// Without noise the least error lies at the true constants and is zero up to rounding, which is
// why the constants can be held to 1e-10.
TEST(Refinement, ReachesTheTrueConstantsOfNoiselessCurves) {
  for (std::uint32_t type_test = 0; type_test < 4; ++type_test) {
    SCOPED_TRACE(kTypeNames[type_test]);
    auto job = Synthetic_job(type_test);
    const std::vector<double> truth = True_constants(type_test);
    job->All_val_Result = Moved_truth(type_test);
    // A sum of squares cannot be negative, so the equalities below fail unless Refine_result
    // writes the error itself.
    job->Fit_Result = -1.0;
    const Refine_outcome outcome = Refine_result(*job);
    EXPECT_TRUE(outcome.Replaced);
    EXPECT_TRUE(outcome.Search.Converged);
    for (std::size_t v = 0; v < truth.size(); ++v) {
      EXPECT_NEAR(job->All_val_Result[v], truth[v], 1e-10 * std::abs(truth[v])) << v;
    }
    EXPECT_EQ(job->Fit_Result, Error_at(*job, job->All_val_Result));
    EXPECT_EQ(job->Fit_Result, outcome.Refined_error);
    EXPECT_LT(outcome.Refined_error, 1e-12 * outcome.Start_error);
  }
}

TEST(Refinement, FromTheSwarmsResultToTheTrueConstants) {
  for (std::uint32_t type_test = 0; type_test < 4; ++type_test) {
    for (const std::uint32_t seed : {1U, 2U}) {
      SCOPED_TRACE(std::string(kTypeNames[type_test]) + " seed " + std::to_string(seed));
      auto job = Synthetic_job(type_test);
      job->Nb_Itera_Max = 60;
      Abatur(job, seed);
      const double swarm_error = job->Fit_Result;
      const double swarm_duration = job->Duration_Result;
      Refine_result(*job);
      EXPECT_LE(job->Fit_Result, swarm_error);
      EXPECT_GE(job->Duration_Result, swarm_duration);
      const std::vector<double> truth = True_constants(type_test);
      for (std::size_t v = 0; v < truth.size(); ++v) {
        EXPECT_NEAR(job->All_val_Result[v], truth[v], 1e-10 * std::abs(truth[v])) << v;
      }
    }
  }
}

// Bounds of each type's variables in which the search is started at random places.
struct Bounds_case {
  const char* name;
  std::uint32_t type_test;
  std::vector<double> lower;
  std::vector<double> upper;
};

// Some bounds shut out the truth, so there is no target to reach; the checks are those that must
// hold from any start inside the bounds.
TEST(Refinement, NeverRaisesTheErrorAndStaysInsideTheBounds) {
  const Bounds_case cases[] = {
      {"Kd wide", 0, {1.0, 1e-12, -100.0}, {1000.0, 1e-3, 100.0}},
      {"Kd narrow, truth outside", 0, {120.0, 2e-8, 3.0}, {130.0, 3e-8, 3.5}},
      {"Kd across zero", 0, {-50.0, -1e-9, -10.0}, {500.0, 1e-6, 10.0}},
      {"Kon wide", 1, {1.0, 1e2, 1e-6, -5.0}, {500.0, 1e8, 1.0, 5.0}},
      {"Kon narrow, truth outside", 1, {50.0, 1e6, 1e-2, 2.0}, {60.0, 1e7, 1e-1, 3.0}},
      {"Koff wide", 2, {1e-6, -50.0}, {1.0, 50.0}},
      {"Koff linear rate", 2, {0.0, -50.0}, {1.0, 50.0}},
      {"Kon et Koff wide", 3, {1.0, 1e2, 1e-6, -5.0, -50.0}, {1000.0, 1e8, 1.0, 5.0, 50.0}},
      {"Kon et Koff narrow, truth outside", 3, {10.0, 1e3, 1e-5, -5.0, 4.0}, {20.0, 1e4, 1e-4, -4.0, 5.0}},
  };
  for (const Bounds_case& c : cases) {
    auto job = Noisy_job(c.type_test);
    job->All_val_Min = c.lower;
    job->All_val_Max = c.upper;
    for (std::uint32_t seed = 1; seed <= 6; ++seed) {
      SCOPED_TRACE(std::string(c.name) + " seed " + std::to_string(seed));
      std::mt19937 random(seed);
      std::vector<double> start(c.lower.size());
      for (std::size_t v = 0; v < start.size(); ++v) {
        // Log-uniform for a positive range, so that small constants are drawn too.
        std::uniform_real_distribution<double> fraction(0.0, 1.0);
        const double f = fraction(random);
        // Half way (f = 0.5) between 1e-12 and 1e-3 the first form gives about 3.2e-8, where a
        // linear draw would give 5e-4. A range that touches or crosses zero has no usable ratio
        // and is drawn linearly: -50 to 500 gives 225.
        start[v] = c.lower[v] > 0.0 ? c.lower[v] * std::pow(c.upper[v] / c.lower[v], f)
                                    : c.lower[v] + f * (c.upper[v] - c.lower[v]);
        start[v] = std::clamp(start[v], c.lower[v], c.upper[v]);
      }
      job->All_val_Result = start;
      const double start_error = Error_at(*job, start);
      const Refine_outcome outcome = Refine_result(*job);
      // From the second seed on, the reused job still holds the previous run's Fit_Result, so this
      // shows that the start error is worked out from the start vector.
      EXPECT_EQ(outcome.Start_error, start_error);
      EXPECT_LE(job->Fit_Result, start_error);
      EXPECT_EQ(job->Fit_Result, Error_at(*job, job->All_val_Result));
      EXPECT_EQ(outcome.Replaced, job->All_val_Result != start);
      for (std::size_t v = 0; v < start.size(); ++v) {
        EXPECT_GE(job->All_val_Result[v], c.lower[v]) << v;
        EXPECT_LE(job->All_val_Result[v], c.upper[v]) << v;
      }
    }
  }
}

TEST(Refinement, FixedVariableKeepsItsValue) {
  struct Case {
    const char* name;
    double rini;
    bool others_reach_truth;
  };
  const Case cases[] = {{"Rini fixed at its true value", 1.5, true}, {"Rini fixed off its true value", 0.5, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto job = Synthetic_job(3);
    job->Val_variable[3] = false;
    job->All_val_Result = Moved_truth(3);
    // Set after Moved_truth, which would otherwise scale this one as well. Held at 0.5 it makes
    // the others compensate, so that case asks only for a lower error.
    job->All_val_Result[3] = c.rini;
    const double start_error = Error_at(*job, job->All_val_Result);
    Refine_result(*job);
    EXPECT_EQ(job->All_val_Result[3], c.rini);
    EXPECT_LT(job->Fit_Result, start_error);
    if (c.others_reach_truth) {
      const std::vector<double> truth = True_constants(3);
      for (std::size_t v = 0; v < truth.size(); ++v) {
        EXPECT_NEAR(job->All_val_Result[v], truth[v], 1e-10 * std::abs(truth[v])) << v;
      }
    }
  }
}

// Each block moves one bound past the truth. The bounded constant must stop exactly on the bound,
// while the others take their best values for it, known in closed form because they enter
// linearly.
TEST(Refinement, OptimumBeyondABoundEndsAtTheBound) {
  // "Koff" with Koff at most half its true value: Rfinal enters linearly, R = e y0 + Rfinal (1 - e)
  // with e = exp(-Koff t), so its best value at the bound is a ratio of two sums.
  {
    SCOPED_TRACE("Koff upper bound below the truth");
    auto job = Synthetic_job(2);
    const double bound = 5e-4;
    job->All_val_Max[0] = bound;
    job->All_val_Result = {1e-5, 0.0};
    Refine_result(*job);
    EXPECT_EQ(job->All_val_Result[0], bound);
    double numerator = 0.0;
    double denominator = 0.0;
    for (const auto& block : job->Bloc_set_val) {
      const auto& set = block[0];
      for (std::size_t k = 0; k < set.X.size(); ++k) {
        const double e = std::exp(-bound * set.X[k]);
        // The least-squares condition for Rfinal at a fixed e. With e = 0.5, y0 = 10 and y = 6 the
        // sums are 0.5 and 0.25, so Rfinal = 2, and 0.5 · 10 + 2 · 0.5 is 6 again.
        numerator += (1.0 - e) * (set.Y[k] - e * set.Y[0]);
        denominator += (1.0 - e) * (1.0 - e);
      }
    }
    EXPECT_NEAR(job->All_val_Result[1], numerator / denominator, 1e-12 * std::abs(numerator / denominator));
  }
  // "Kd" with Kd at least twice its true value: Rmax and Rkd enter linearly, R = Rmax f + Rkd with
  // f = x / (x + Kd), a straight-line fit in f.
  {
    SCOPED_TRACE("Kd lower bound above the truth");
    auto job = Synthetic_job(0);
    const double bound = 2e-8;
    job->All_val_Min[1] = bound;
    job->All_val_Min[2] = -100.0;  // the offset's best value at that Kd is above 10
    job->All_val_Max[2] = 100.0;
    job->All_val_Result = {50.0, 1e-7, 0.0};
    Refine_result(*job);
    EXPECT_EQ(job->All_val_Result[1], bound);
    const auto& set = job->Bloc_set_val[0][0];
    double sf = 0.0, sy = 0.0, sff = 0.0, sfy = 0.0;
    const auto n = static_cast<double>(set.X.size());
    for (std::size_t k = 0; k < set.X.size(); ++k) {
      const double f = set.X[k] / (set.X[k] + bound);
      sf += f;
      sy += set.Y[k];
      sff += f * f;
      sfy += f * set.Y[k];
    }
    // The slope of the line through the points (f, y) is Rmax and its intercept Rkd. Two different
    // x values are needed, or the divisor is zero.
    const double rmax = (n * sfy - sf * sy) / (n * sff - sf * sf);
    const double rkd = (sy - rmax * sf) / n;
    EXPECT_NEAR(job->All_val_Result[0], rmax, 1e-12 * std::abs(rmax));
    EXPECT_NEAR(job->All_val_Result[2], rkd, 1e-12 * std::abs(rkd));
  }
}

TEST(Refinement, LeavesAJobItCannotReadAsItIs) {
  auto job = Synthetic_job(1);
  job->nb_Var = 3;  // not the test type's count
  job->All_val_Result = Moved_truth(1);
  job->Fit_Result = 7.0;
  const Refine_outcome outcome = Refine_result(*job);
  EXPECT_FALSE(outcome.Replaced);
  EXPECT_EQ(job->Fit_Result, 7.0);
  EXPECT_EQ(job->All_val_Result, Moved_truth(1));
}

// An association job of three curves from random constants and a random start within the bounds; the
// seeds below need more than 200 steps from their starts.
std::unique_ptr<Data_analyse> Random_association_job(std::uint32_t seed) {
  // One generator feeds the constants, then the noise, then the start, so adding or reordering a
  // draw changes the jobs for which the seeds were chosen. The standard fixes the output of
  // mt19937 but not that of the distributions, so another standard library may build other curves.
  std::mt19937 random(seed);
  std::uniform_real_distribution<double> uniform(0.0, 1.0);
  std::normal_distribution<double> noise(0.0, 0.5);
  auto job = std::make_unique<Data_analyse>();
  job->Type_test = 1;
  job->nb_Var = 4;
  job->Resize_nb_variable(4);
  for (std::size_t v = 0; v < 4; ++v) job->Val_variable[v] = true;
  job->All_val_Min = {0.0, 1e2, 1e-6, -100.0};
  job->All_val_Max = {1000.0, 1e8, 1.0, 100.0};
  const double kon = std::pow(10.0, 3.0 + 4.0 * uniform(random));
  const double koff = std::pow(10.0, -5.0 + 4.0 * uniform(random));
  const double rmax = 50.0 + 100.0 * uniform(random);
  const double kd = koff / kon;
  job->Nb_bloc_donnee = 3;
  job->Resize_Bloc_set_val(3);
  for (std::uint32_t b = 0; b < 3; ++b) {
    job->Resize_set_val_in_Bloc_set_val(b, 1);
    // Concentrations of a tenth, one and ten times Kd, whose plateaus are 1/11, 1/2 and 10/11 of
    // rmax.
    const double c = kd * std::pow(10.0, -1.0 + b);
    auto& set = job->Bloc_set_val[b][0];
    set.resize_X_Y_Z(301);
    set.Z[0] = c;
    for (std::size_t k = 0; k < 301; ++k) {
      set.X[k] = static_cast<double>(k);
      // The curve rises at the rate kon c + koff, which is 2 koff at c = Kd. For a koff of 1e-5
      // the exponent there reaches only 0.006 by x = 300, so the curve is nearly straight and says
      // little about the separate constants.
      set.Y[k] = 1.0 + rmax * c / (kd + c) * (1.0 - std::exp(-(kon * c + koff) * set.X[k])) + noise(random);
    }
  }
  job->All_val_Result.resize(4);
  for (std::size_t v = 0; v < 4; ++v) {
    const double lo = job->All_val_Min[v], hi = job->All_val_Max[v];
    job->All_val_Result[v] = v == 1 || v == 2 ? std::exp(std::log(lo) + uniform(random) * (std::log(hi) - std::log(lo)))
                                              : lo + uniform(random) * (hi - lo);
  }
  job->Fit_Result = Error_at(*job, job->All_val_Result);
  return job;
}

TEST(Refinement, RunsToConvergenceThroughLongValleys) {
  for (std::uint32_t seed : {1029U, 1061U, 1232U}) {
    SCOPED_TRACE(seed);
    auto job = Random_association_job(seed);
    // The same seed builds the same job twice, so the two runs differ only in their iteration
    // limit.
    auto reference = Random_association_job(seed);
    Lsq_settings patient;
    patient.Max_iterations = 1000000;
    const Refine_outcome long_run = Refine_result(*reference, patient);
    ASSERT_TRUE(long_run.Search.Converged);
    const Refine_outcome outcome = Refine_result(*job);
    EXPECT_TRUE(outcome.Search.Converged) << outcome.Search.Iterations << " steps";
    // Shows that the default limit lies above 200 steps. If the solver came to need fewer, this
    // would fail although the result is right.
    EXPECT_GT(outcome.Search.Iterations, 200U);
    EXPECT_NEAR(job->Fit_Result, reference->Fit_Result, 1e-12 * reference->Fit_Result);
  }
}

}  // namespace
}  // namespace Tessel
