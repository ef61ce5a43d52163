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

// Inverse of a small matrix by Gauss-Jordan elimination with partial pivoting.
std::vector<double> Inverse(std::vector<double> a, std::size_t n) {
  std::vector<double> inv(n * n, 0.0);
  for (std::size_t i = 0; i < n; ++i) inv[i * n + i] = 1.0;
  for (std::size_t c = 0; c < n; ++c) {
    std::size_t pivot = c;
    for (std::size_t r = c + 1; r < n; ++r) {
      if (std::abs(a[r * n + c]) > std::abs(a[pivot * n + c])) pivot = r;
    }
    for (std::size_t k = 0; k < n; ++k) {
      std::swap(a[c * n + k], a[pivot * n + k]);
      std::swap(inv[c * n + k], inv[pivot * n + k]);
    }
    const double d = a[c * n + c];
    for (std::size_t k = 0; k < n; ++k) {
      a[c * n + k] /= d;
      inv[c * n + k] /= d;
    }
    for (std::size_t r = 0; r < n; ++r) {
      if (r == c) continue;
      const double f = a[r * n + c];
      for (std::size_t k = 0; k < n; ++k) {
        a[r * n + k] -= f * a[c * n + k];
        inv[r * n + k] -= f * inv[c * n + k];
      }
    }
  }
  return inv;
}

// The covariance computed a second way: the Jacobian by central differences of the residuals.
TEST(JobStatistics, CovarianceMatchesAFiniteDifferenceJacobian) {
  std::mt19937 random(11);
  for (std::uint32_t type_test = 0; type_test < 4; ++type_test) {
    SCOPED_TRACE(kTypeNames[type_test]);
    auto job = Noisy_job(type_test, type_test == 0 ? 0.3 : 0.5, random);
    const std::vector<double> p = Optimum(*job);
    const Job_statistics s = Statistics_of(*job, p);

    const std::size_t n = p.size();
    const std::vector<double> r0 = Residuals(*job, p);
    std::vector<std::vector<double>> columns(n);
    for (std::size_t v = 0; v < n; ++v) {
      const double h = p[v] != 0.0 ? 1e-6 * std::abs(p[v]) : 1e-6;
      std::vector<double> up = p, down = p;
      up[v] += h;
      down[v] -= h;
      const std::vector<double> ru = Residuals(*job, up), rd = Residuals(*job, down);
      for (std::size_t k = 0; k < r0.size(); ++k) columns[v].push_back((ru[k] - rd[k]) / (2.0 * h));
    }
    std::vector<double> jtj(n * n, 0.0);
    double ssr = 0.0;
    for (std::size_t k = 0; k < r0.size(); ++k) {
      ssr += r0[k] * r0[k];
      for (std::size_t i = 0; i < n; ++i) {
        for (std::size_t j = 0; j < n; ++j) jtj[i * n + j] += columns[i][k] * columns[j][k];
      }
    }
    const double dof = static_cast<double>(r0.size() - n - (type_test == 2 || type_test == 3 ? job->Bloc_set_val.size() : 0));
    const std::vector<double> inverse = Inverse(jtj, n);
    const std::size_t anchors = type_test == 2 || type_test == 3 ? job->Bloc_set_val.size() : 0;
    EXPECT_EQ(s.Fit.Points, r0.size() - anchors);
    EXPECT_NEAR(s.Fit.Ssr, ssr, 1e-9 * ssr);
    ASSERT_TRUE(s.Fit.Note.empty()) << s.Fit.Note;
    for (std::size_t v = 0; v < n; ++v) {
      SCOPED_TRACE(v);
      ASSERT_TRUE(s.Fit.Constants[v].Standard_error);
      const double expected = std::sqrt(ssr / dof * inverse[v * n + v]);
      EXPECT_NEAR(*s.Fit.Constants[v].Standard_error, expected, 1e-4 * expected);
    }
    ASSERT_FALSE(s.Curves.empty());
    double rms_squares = 0.0;
    for (const Curve_residuals& c : s.Curves) rms_squares += c.Rms * c.Rms * static_cast<double>(c.Points);
    EXPECT_NEAR(rms_squares, ssr, 1e-9 * ssr);
    EXPECT_EQ(s.KD.has_value(), type_test == 1 || type_test == 3);
  }
}

// Over many noise draws the constants spread as their standard errors say, and the chi-square per degree
// of freedom is the noise's variance.
TEST(JobStatistics, StandardErrorsMatchTheSpreadOverNoiseDraws) {
  constexpr int draws = 300;
  constexpr double sigma = 0.5;
  for (std::uint32_t type_test : {0U, 1U, 2U, 3U}) {
    SCOPED_TRACE(kTypeNames[type_test]);
    std::mt19937 random(1000 + type_test);
    const std::size_t n = Testing::True_constants(type_test).size();
    std::vector<double> sum(n + 1, 0.0), sum2(n + 1, 0.0), se(n + 1, 0.0);
    double chi = 0.0;
    for (int d = 0; d < draws; ++d) {
      auto job = Noisy_job(type_test, sigma, random, true);
      const std::vector<double> p = Optimum(*job);
      const Job_statistics s = Statistics_of(*job, p);
      ASSERT_TRUE(s.Fit.Chi_square);
      chi += *s.Fit.Chi_square / draws;
      for (std::size_t v = 0; v <= n; ++v) {
        double value = 0.0;
        std::optional<double> error;
        if (v < n) {
          value = p[v];
          error = s.Fit.Constants[v].Standard_error;
        } else if (s.KD) {
          value = s.KD->Value;
          error = s.KD->Standard_error;
        } else {
          continue;
        }
        ASSERT_TRUE(error);
        sum[v] += value;
        sum2[v] += value * value;
        se[v] += *error / draws;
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

}  // namespace
}  // namespace Tessel
