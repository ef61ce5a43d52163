#include "engine/job_statistics.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>

#include "engine/refine.h"
#include "test_support.h"

namespace Tessel {
namespace {

const char* const kTypeNames[] = {"Kd", "Kon", "Koff", "Kon et Koff"};

// The synthetic curves with Gaussian noise of the given standard deviation on every response. The
// model of a dissociation passes through its first measured point, so with exact_anchors that point
// keeps its true value and the model is exact given the data.
std::unique_ptr<Data_analyse> Noisy_job(std::uint32_t type_test, double sigma, std::mt19937& random,
                                        bool exact_anchors = false) {
  auto job = Testing::Synthetic_job(type_test);
  std::normal_distribution<double> noise(0.0, sigma);
  for (auto& block : job->Bloc_set_val) {
    for (std::size_t s = 0; s < block.size(); ++s) {
      const bool dissociation = type_test == 2 || (type_test == 3 && s == 1);
      for (std::size_t k = exact_anchors && dissociation ? 1 : 0; k < block[s].Y.size(); ++k) {
        block[s].Y[k] += noise(random);
      }
    }
  }
  return job;
}

// The least-squares optimum of a job, reached from the true constants.
std::vector<double> Optimum(Data_analyse& job) {
  job.All_val_Result = Testing::True_constants(job.Type_test);
  for (std::size_t v = 0; v < job.All_val_Result.size(); ++v) {
    job.All_val_Result[v] = std::clamp(job.All_val_Result[v], job.All_val_Min[v], job.All_val_Max[v]);
  }
  job.Fit_Result = Error_at(job, job.All_val_Result);
  Refine_result(job);
  return job.All_val_Result;
}

// Every residual of the job at p, in block and data set order.
std::vector<double> Residuals(const Data_analyse& job, const std::vector<double>& p) {
  std::vector<double> all;
  std::vector<double> fitted;
  for (std::size_t b = 0; b < job.Bloc_set_val.size(); ++b) {
    for (std::size_t s = 0; s < job.Bloc_set_val[b].size(); ++s) {
      Fitted_responses(job, p, b, s, fitted);
      for (std::size_t k = 0; k < fitted.size(); ++k) all.push_back(job.Bloc_set_val[b][s].Y[k] - fitted[k]);
    }
  }
  return all;
}

// The covariance computed a second way: the fitted constants' derivatives with respect to every measured
// response, by central differences of whole refits. A dissociation is pinned to its first point, so that
// point's noise moves every constant; the covariance is s² G Gᵀ, and s² the SSR over the trace of RᵀR, R
// the residuals' derivatives with respect to the measurements.
TEST(JobStatistics, CovarianceMatchesRefitsOfEveryPerturbedMeasurement) {
  std::mt19937 random(11);
  for (std::uint32_t type_test = 0; type_test < 4; ++type_test) {
    SCOPED_TRACE(kTypeNames[type_test]);
    auto job = Noisy_job(type_test, type_test == 0 ? 0.3 : 0.5, random);
    const std::vector<double> p = Optimum(*job);
    Statistics_options options;
    options.Profiles = false;
    const Job_statistics s = Statistics_of(*job, p, options);

    const std::size_t n = p.size();
    const std::vector<double> r0 = Residuals(*job, p);
    std::vector<double> ggt(n * n, 0.0);
    double trace = 0.0;
    std::size_t point = 0;
    constexpr double h = 1e-3;
    for (std::size_t b = 0; b < job->Bloc_set_val.size(); ++b) {
      for (std::size_t set = 0; set < job->Bloc_set_val[b].size(); ++set) {
        for (std::size_t k = 0; k < job->Bloc_set_val[b][set].Y.size(); ++k, ++point) {
          std::vector<double> moved[2];
          std::vector<double> residuals[2];
          for (int side = 0; side < 2; ++side) {
            Data_analyse copy = *job;
            copy.Bloc_set_val[b][set].Y[k] += side == 0 ? h : -h;
            copy.All_val_Result = p;
            Refine_result(copy);
            moved[side] = copy.All_val_Result;
            residuals[side] = Residuals(copy, moved[side]);
          }
          for (std::size_t i = 0; i < n; ++i) {
            for (std::size_t j = 0; j < n; ++j) {
              ggt[i * n + j] += (moved[0][i] - moved[1][i]) * (moved[0][j] - moved[1][j]) / (4.0 * h * h);
            }
          }
          for (std::size_t q = 0; q < r0.size(); ++q) {
            const double d = (residuals[0][q] - residuals[1][q]) / (2.0 * h);
            trace += d * d;
          }
        }
      }
    }
    double ssr = 0.0;
    for (const double r : r0) ssr += r * r;
    const std::size_t anchors = type_test == 2 || type_test == 3 ? job->Bloc_set_val.size() : 0;
    EXPECT_EQ(s.Fit.Points, r0.size() - anchors);
    EXPECT_NEAR(s.Fit.Ssr, ssr, 1e-9 * ssr);
    ASSERT_TRUE(s.Fit.Note.empty()) << s.Fit.Note;
    ASSERT_TRUE(s.Fit.Chi_square);
    EXPECT_NEAR(*s.Fit.Chi_square, ssr / trace, 2e-3 * ssr / trace);
    for (std::size_t v = 0; v < n; ++v) {
      SCOPED_TRACE(v);
      ASSERT_TRUE(s.Fit.Constants[v].Standard_error);
      const double expected = std::sqrt(*s.Fit.Chi_square * ggt[v * n + v]);
      EXPECT_NEAR(*s.Fit.Constants[v].Standard_error, expected, 0.01 * expected);
    }
    ASSERT_FALSE(s.Curves.empty());
    double rms_squares = 0.0;
    for (const Curve_residuals& c : s.Curves) rms_squares += c.Rms * c.Rms * static_cast<double>(c.Points);
    EXPECT_NEAR(rms_squares, ssr, 1e-9 * ssr);
    EXPECT_EQ(s.KD.has_value(), type_test == 1 || type_test == 3);
    if (s.KD) {
      EXPECT_DOUBLE_EQ(s.KD->Value, p[2] / p[1]);
    }
    // R² from the responses themselves: 1 - SSR / Σ (y - ȳ)² over every point.
    double sum = 0.0, count = 0.0, sst = 0.0;
    for (const auto& block : job->Bloc_set_val) {
      for (const auto& set : block) {
        for (const double y : set.Y) sum += y, count += 1.0;
      }
    }
    for (const auto& block : job->Bloc_set_val) {
      for (const auto& set : block) {
        for (const double y : set.Y) sst += (y - sum / count) * (y - sum / count);
      }
    }
    ASSERT_TRUE(s.Fit.R_square);
    EXPECT_NEAR(*s.Fit.R_square, 1.0 - ssr / sst, 1e-12);
  }
}

// Over many noise draws, noise on every point (a dissociation's anchor included), the constants spread
// as their standard errors say, their 95 % intervals hold the truth in 95 % of draws, and the chi-square
// is the noise's variance.
TEST(JobStatistics, StandardErrorsAndIntervalsMatchTheSpreadOverNoiseDraws) {
  constexpr int draws = 300;
  constexpr double sigma = 0.5;
  Statistics_options options;
  options.Profiles = false;
  for (std::uint32_t type_test : {0U, 1U, 2U, 3U}) {
    SCOPED_TRACE(kTypeNames[type_test]);
    std::mt19937 random(1000 + type_test);
    const std::vector<double> truth = Testing::True_constants(type_test);
    const std::size_t n = truth.size();
    const double true_kd = type_test == 1 || type_test == 3 ? truth[2] / truth[1] : 0.0;
    std::vector<double> sum(n + 1, 0.0), sum2(n + 1, 0.0), se(n + 1, 0.0);
    std::vector<int> covered(n + 1, 0);
    double chi = 0.0;
    for (int d = 0; d < draws; ++d) {
      auto job = Noisy_job(type_test, sigma, random);
      const std::vector<double> p = Optimum(*job);
      const Job_statistics s = Statistics_of(*job, p, options);
      ASSERT_TRUE(s.Fit.Chi_square);
      chi += *s.Fit.Chi_square / draws;
      for (std::size_t v = 0; v <= n; ++v) {
        double value = 0.0;
        double true_value = 0.0;
        std::optional<double> error, low, high;
        if (v < n) {
          value = p[v];
          true_value = truth[v];
          error = s.Fit.Constants[v].Standard_error;
          low = s.Fit.Constants[v].Interval_low;
          high = s.Fit.Constants[v].Interval_high;
        } else if (s.KD) {
          value = s.KD->Value;
          true_value = true_kd;
          error = s.KD->Standard_error;
          low = s.KD->Interval_low;
          high = s.KD->Interval_high;
        } else {
          continue;
        }
        ASSERT_TRUE(error && low && high);
        sum[v] += value;
        sum2[v] += value * value;
        se[v] += *error / draws;
        covered[v] += *low <= true_value && true_value <= *high ? 1 : 0;
      }
    }
    EXPECT_NEAR(chi, sigma * sigma, 0.05 * sigma * sigma);
    for (std::size_t v = 0; v <= n; ++v) {
      if (v == n && type_test != 1 && type_test != 3) continue;
      SCOPED_TRACE(v);
      const double mean = sum[v] / draws;
      const double spread = std::sqrt((sum2[v] - draws * mean * mean) / (draws - 1));
      // The spread of 300 draws is known to about 4 %; 20 % leaves room and still catches a lost factor.
      EXPECT_NEAR(se[v] / spread, 1.0, 0.2) << "mean SE " << se[v] << ", spread " << spread;
      // 95 % of 300 draws: 285 ± 3.8; 270 is four standard deviations below.
      EXPECT_GE(covered[v], 270);
      EXPECT_LE(covered[v], 297);
    }
  }
}

TEST(JobStatistics, FixedAndBoundConstantsLeaveTheOthersTheirErrors) {
  std::mt19937 random(5);
  auto job = Noisy_job(1, 0.5, random);
  // Rini held at its true value; Kon's upper bound just below the truth, so it ends there.
  const std::vector<double> truth = Testing::True_constants(1);
  job->All_val_Min[3] = job->All_val_Max[3] = truth[3];
  job->Val_variable[3] = false;
  job->All_val_Max[1] = 0.9 * truth[1];
  const std::vector<double> p = Optimum(*job);
  EXPECT_EQ(p[1], job->All_val_Max[1]);
  const Job_statistics s = Statistics_of(*job, p);
  EXPECT_FALSE(s.Fit.Constants[3].Free);
  EXPECT_FALSE(s.Fit.Constants[3].Standard_error);
  EXPECT_TRUE(s.Fit.Constants[1].At_bound);
  EXPECT_FALSE(s.Fit.Constants[1].Standard_error);
  EXPECT_TRUE(s.Fit.Constants[0].Standard_error);
  EXPECT_TRUE(s.Fit.Constants[2].Standard_error);
  ASSERT_TRUE(s.KD);
  EXPECT_FALSE(s.KD->Standard_error);
  EXPECT_EQ(s.Fit.Free_variables, 3U);
}

// The profile interval of "Kd" against a brute-force scan: at a held Kd the model is linear in Rmax and
// Rkd, so every point of the SSR profile has a closed form.
TEST(JobStatistics, ProfileIntervalMatchesABruteForceScanOfTheSsr) {
  std::mt19937 random(21);
  auto job = Noisy_job(0, 2.0, random);
  const std::vector<double> p = Optimum(*job);
  const Job_statistics s = Statistics_of(*job, p);
  const auto& set = job->Bloc_set_val[0][0];
  const auto profile_ssr = [&](double kd) {
    double sf = 0, sff = 0, sy = 0, sfy = 0, syy = 0;
    const double n = static_cast<double>(set.X.size());
    for (std::size_t k = 0; k < set.X.size(); ++k) {
      const double f = set.X[k] / (set.X[k] + kd);
      sf += f;
      sff += f * f;
      sy += set.Y[k];
      sfy += f * set.Y[k];
      syy += set.Y[k] * set.Y[k];
    }
    const double rmax = (n * sfy - sf * sy) / (n * sff - sf * sf);
    const double rkd = (sy - rmax * sf) / n;
    return syy - 2.0 * rmax * sfy - 2.0 * rkd * sy + rmax * rmax * sff + 2.0 * rmax * rkd * sf + n * rkd * rkd;
  };
  ASSERT_TRUE(s.Fit.Chi_square);
  const double t = Student_t_quantile(0.975, 7.0);
  const double level = s.Fit.Ssr + *s.Fit.Chi_square * t * t;
  // Crossings of the level on a grid of a thousand steps per factor e, then linear between neighbours.
  std::optional<double> low, high;
  double last_u = std::log(p[1]);
  double last = profile_ssr(p[1]) - level;
  for (int direction : {-1, 1}) {
    last_u = std::log(p[1]);
    last = profile_ssr(p[1]) - level;
    for (int k = 1; k < 5000; ++k) {
      const double u = std::log(p[1]) + direction * 1e-3 * k;
      const double f = profile_ssr(std::exp(u)) - level;
      if (f >= 0.0) {
        (direction < 0 ? low : high) = std::exp(last_u + (u - last_u) * (0.0 - last) / (f - last));
        break;
      }
      last_u = u;
      last = f;
    }
  }
  ASSERT_TRUE(low && high);
  ASSERT_TRUE(s.Intervals[1].Low_profile && s.Intervals[1].High_profile);
  EXPECT_NEAR(std::log(*s.Intervals[1].Low_profile), std::log(*low), 2e-4);
  EXPECT_NEAR(std::log(*s.Intervals[1].High_profile), std::log(*high), 2e-4);
  EXPECT_FALSE(s.Intervals[1].Low_beyond_bound || s.Intervals[1].High_beyond_bound);
}

// The rule for rate constants: Kd, Kon and Koff are searched and given intervals on a log scale when
// both their bounds are positive, on a linear one otherwise; the levels always on a linear one.
TEST(JobStatistics, RateConstantsAreOnALogScaleOnlyWithPositiveBounds) {
  struct Case {
    std::uint32_t type_test;
    std::size_t variable;
    double min;  // replaces the synthetic lower bound when not NaN
    bool log_scale;
  };
  const double keep = std::nan("");
  const Case cases[] = {
      {0, 0, keep, false}, {0, 1, keep, true},  {0, 2, keep, false}, {0, 1, 0.0, false},
      {1, 0, keep, false}, {1, 1, keep, true},  {1, 2, keep, true},  {1, 3, keep, false},
      {1, 1, 0.0, false},  {1, 2, 0.0, false},  {2, 0, keep, true},  {2, 1, keep, false},
      {2, 0, 0.0, false},  {3, 1, keep, true},  {3, 2, keep, true},  {3, 4, keep, false},
      {3, 2, 0.0, false},
  };
  std::mt19937 random(31);
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(kTypeNames[c.type_test]) + " variable " + std::to_string(c.variable) +
                 (std::isnan(c.min) ? "" : " from 0"));
    auto job = Noisy_job(c.type_test, 0.5, random);
    if (!std::isnan(c.min)) job->All_val_Min[c.variable] = c.min;
    const std::vector<double> p = Optimum(*job);
    EXPECT_EQ(Variable_fits(*job, p)[c.variable].Log_scale, c.log_scale);
    Statistics_options options;
    options.Profiles = false;
    const Job_statistics s = Statistics_of(*job, p, options);
    const Constant_statistics& k = s.Fit.Constants[c.variable];
    ASSERT_TRUE(k.Interval_low && k.Interval_high);
    const double v = p[c.variable];
    if (c.log_scale) {
      EXPECT_NEAR(*k.Interval_low * *k.Interval_high, v * v, 1e-9 * v * v);
      EXPECT_GT(*k.Interval_high - v, v - *k.Interval_low);
    } else {
      EXPECT_NEAR(*k.Interval_high - v, v - *k.Interval_low, 1e-9 * std::abs(*k.Interval_high - v));
    }
  }
}

// With a lower bound of 0 a rate constant is searched on a linear scale, so that a start at 0 can move.
TEST(JobStatistics, ARateStartedAtAZeroBoundLeavesIt) {
  for (std::uint32_t type_test : {1U, 2U, 3U}) {
    SCOPED_TRACE(kTypeNames[type_test]);
    auto job = Testing::Synthetic_job(type_test);
    const std::size_t koff = type_test == 2 ? 0 : 2;
    job->All_val_Min[koff] = 0.0;
    job->All_val_Max[koff] = 1.0;
    job->All_val_Result = Testing::True_constants(type_test);
    job->All_val_Result[koff] = 0.0;
    job->Fit_Result = Error_at(*job, job->All_val_Result);
    Refine_result(*job);
    const double truth = Testing::True_constants(type_test)[koff];
    EXPECT_NEAR(job->All_val_Result[koff], truth, 1e-6 * truth);
  }
}

// The residuals the diagnostics and the correlated-noise term read, computed a second way: the
// fit's residuals less their least-squares projection on the Jacobian's columns (central differences
// of the fitted curves) and each pinned curve's exp(-Koff t), the column through which its anchor's
// noise reaches it. Their lag-1 autocorrelation, pairs within a curve, is the diagnostics' one.
TEST(JobStatistics, ResidualsLoseTheAnchorsShareAsARegressionOnTheirColumns) {
  Statistics_options options;
  options.Profiles = false;
  for (std::uint32_t type_test : {2U, 3U}) {
    SCOPED_TRACE(kTypeNames[type_test]);
    std::mt19937 random(500 + type_test);
    auto job = Noisy_job(type_test, 0.5, random);
    const std::vector<double> p = Optimum(*job);
    const Job_statistics s = Statistics_of(*job, p, options);
    ASSERT_TRUE(s.Residuals.Lag1_autocorrelation);

    const std::size_t koff = type_test == 2 ? 0 : 2;
    // Columns over every point but the anchors, in block and data set order; curve of each point.
    std::vector<std::vector<double>> columns(p.size());
    std::vector<double> r;
    std::vector<std::size_t> curve_of;
    std::vector<std::vector<double>> anchors;
    std::vector<double> fitted, up, down;
    std::size_t curve = 0;
    for (std::size_t b = 0; b < job->Bloc_set_val.size(); ++b) {
      for (std::size_t set = 0; set < job->Bloc_set_val[b].size(); ++set, ++curve) {
        const auto& data = job->Bloc_set_val[b][set];
        const bool pinned = type_test == 2 || set == 1;
        const std::size_t first = pinned ? 1 : 0;
        Fitted_responses(*job, p, b, set, fitted);
        for (std::size_t v = 0; v < p.size(); ++v) {
          std::vector<double> q = p;
          const double h = 1e-6 * std::abs(p[v]);
          q[v] = p[v] + h;
          Fitted_responses(*job, q, b, set, up);
          q[v] = p[v] - h;
          Fitted_responses(*job, q, b, set, down);
          for (std::size_t k = first; k < fitted.size(); ++k) columns[v].push_back((up[k] - down[k]) / (2.0 * h));
        }
        if (pinned) anchors.emplace_back(r.size(), 0.0);
        for (auto& a : anchors) a.resize(r.size() + fitted.size() - first, 0.0);
        for (std::size_t k = first; k < fitted.size(); ++k) {
          if (pinned) anchors.back()[r.size()] = std::exp(-p[koff] * data.X[k]);
          r.push_back(data.Y[k] - fitted[k]);
          curve_of.push_back(curve);
        }
      }
    }
    for (auto& a : anchors) columns.push_back(a);
    // Least squares on unit-norm columns by the normal equations, solved by Gaussian elimination.
    const std::size_t nc = columns.size();
    for (auto& column : columns) {
      double norm = 0.0;
      for (const double x : column) norm += x * x;
      for (double& x : column) x /= std::sqrt(norm);
    }
    std::vector<double> a(nc * (nc + 1), 0.0);
    for (std::size_t i = 0; i < nc; ++i) {
      for (std::size_t k = 0; k < r.size(); ++k) {
        for (std::size_t j = 0; j < nc; ++j) a[i * (nc + 1) + j] += columns[i][k] * columns[j][k];
        a[i * (nc + 1) + nc] += columns[i][k] * r[k];
      }
    }
    for (std::size_t i = 0; i < nc; ++i) {
      for (std::size_t j = i + 1; j < nc; ++j) {
        const double f = a[j * (nc + 1) + i] / a[i * (nc + 1) + i];
        for (std::size_t k = i; k <= nc; ++k) a[j * (nc + 1) + k] -= f * a[i * (nc + 1) + k];
      }
    }
    std::vector<double> beta(nc, 0.0);
    for (std::size_t i = nc; i-- > 0;) {
      double sum = a[i * (nc + 1) + nc];
      for (std::size_t j = i + 1; j < nc; ++j) sum -= a[i * (nc + 1) + j] * beta[j];
      beta[i] = sum / a[i * (nc + 1) + i];
    }
    double lagged = 0.0;
    double squares = 0.0;
    double previous = 0.0;
    for (std::size_t k = 0; k < r.size(); ++k) {
      double e = r[k];
      for (std::size_t i = 0; i < nc; ++i) e -= beta[i] * columns[i][k];
      squares += e * e;
      if (k > 0 && curve_of[k] == curve_of[k - 1]) lagged += e * previous;
      previous = e;
    }
    EXPECT_NEAR(*s.Residuals.Lag1_autocorrelation, lagged / squares, 1e-6);
  }
}

// White noise on every point of pinned curves: the residuals, the anchors' shares taken out, are as
// uncorrelated as the noise, and the caution for structure is as rare as its 1 % tests make it.
TEST(JobStatistics, PinnedResidualsOfWhiteNoiseShowNoStructure) {
  constexpr int draws = 100;
  Statistics_options options;
  options.Profiles = false;
  for (std::uint32_t type_test : {2U, 3U}) {
    SCOPED_TRACE(kTypeNames[type_test]);
    std::mt19937 random(900 + type_test);
    double lag1 = 0.0;
    int structure = 0;
    for (int d = 0; d < draws; ++d) {
      auto job = Noisy_job(type_test, 0.5, random);
      const std::vector<double> p = Optimum(*job);
      const Job_statistics s = Statistics_of(*job, p, options);
      ASSERT_TRUE(s.Residuals.Lag1_autocorrelation);
      lag1 += *s.Residuals.Lag1_autocorrelation / draws;
      structure += s.Residuals.Structure ? 1 : 0;
    }
    EXPECT_NEAR(lag1, 0.0, 0.02);
    EXPECT_LE(structure, 8);
  }
}

// AR(1) noise of lag-1 correlation 0.9 on the association curves: the asymptotic intervals, which assume
// independent residuals, miss the truth far more often than 5 %; the correlated-noise ones hold it.
TEST(JobStatistics, CorrelatedNoiseIntervalsHoldOnAr1Noise) {
  constexpr int draws = 100;
  constexpr double rho = 0.9;
  constexpr double sigma = 0.5;
  std::mt19937 random(77);
  std::normal_distribution<double> normal(0.0, 1.0);
  const std::vector<double> truth = Testing::True_constants(1);
  Statistics_options options;
  options.Profiles = false;
  std::vector<int> robust(4, 0), asymptotic(4, 0);
  for (int d = 0; d < draws; ++d) {
    auto job = Testing::Synthetic_job(1);
    for (auto& block : job->Bloc_set_val) {
      double e = sigma * normal(random);
      for (double& y : block[0].Y) {
        y += e;
        e = rho * e + std::sqrt(1.0 - rho * rho) * sigma * normal(random);
      }
    }
    const std::vector<double> p = Optimum(*job);
    const Job_statistics s = Statistics_of(*job, p, options);
    for (std::size_t v = 0; v < 4; ++v) {
      const Quantity_intervals& q = s.Intervals[v];
      const Constant_statistics& c = s.Fit.Constants[v];
      ASSERT_TRUE(q.Low_robust && q.High_robust && c.Interval_low && c.Interval_high);
      robust[v] += *q.Low_robust <= truth[v] && truth[v] <= *q.High_robust ? 1 : 0;
      asymptotic[v] += *c.Interval_low <= truth[v] && truth[v] <= *c.Interval_high ? 1 : 0;
    }
  }
  for (std::size_t v = 0; v < 4; ++v) {
    SCOPED_TRACE(v);
    // 95 of 100 ± 2.2: 86 is four standard deviations below.
    EXPECT_GE(robust[v], 86);
    EXPECT_LT(asymptotic[v], 80);
  }
}

}  // namespace
}  // namespace Tessel
