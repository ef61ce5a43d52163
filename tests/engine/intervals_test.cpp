#include "engine/intervals.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <random>
#include <vector>

namespace Tessel {
namespace {

TEST(ResidualDiagnostics, CountsRunsAndPairsWithinEachCurve) {
  const std::vector<double> first = {1.0, 2.0, -1.0, -1.0, 3.0};
  const std::vector<double> second = {-1.0, 1.0};
  const Residual_diagnostics d = Diagnose_residuals({first, second});
  EXPECT_EQ(d.Residuals, 7U);
  EXPECT_EQ(d.Runs, 5U);  // + + - - + and - +, never joined across the curves
  ASSERT_TRUE(d.Lag1_autocorrelation && d.Expected_runs && d.Runs_z && d.Runs_p_value);
  EXPECT_DOUBLE_EQ(*d.Lag1_autocorrelation, -3.0 / 18.0);
  // Wald-Wolfowitz per curve: 2 n+ n- / n + 1 and 2 n+ n- (2 n+ n- - n) / (n² (n - 1)), summed.
  EXPECT_DOUBLE_EQ(*d.Expected_runs, 3.4 + 2.0);
  const double z = (5.0 - 5.4) / std::sqrt(0.84);
  EXPECT_NEAR(*d.Runs_z, z, 1e-12);
  EXPECT_NEAR(*d.Runs_p_value, std::erfc(std::abs(z) / std::numbers::sqrt2), 1e-12);
  EXPECT_FALSE(d.Structure);
  EXPECT_EQ(Residual_caution(d), "");

  // A point without a residual breaks the pair but not the run.
  const std::vector<double> gap = {1.0, std::nan(""), 2.0, -1.0};
  const Residual_diagnostics g = Diagnose_residuals({gap});
  EXPECT_EQ(g.Residuals, 3U);
  EXPECT_EQ(g.Runs, 2U);
  EXPECT_DOUBLE_EQ(*g.Lag1_autocorrelation, -2.0 / 6.0);
}

TEST(ResidualDiagnostics, SlowWavesShowStructureAndWhiteNoiseDoesNot) {
  std::mt19937 random(3);
  std::normal_distribution<double> normal(0.0, 1.0);
  std::vector<double> white(2000), waves(2000);
  for (std::size_t k = 0; k < white.size(); ++k) {
    white[k] = normal(random);
    waves[k] = std::sin(0.01 * static_cast<double>(k)) + 0.1 * normal(random);
  }
  const Residual_diagnostics w = Diagnose_residuals({white});
  EXPECT_FALSE(w.Structure);
  const Residual_diagnostics s = Diagnose_residuals({waves});
  EXPECT_TRUE(s.Structure);
  EXPECT_GT(*s.Lag1_autocorrelation, 0.9);
  EXPECT_LT(*s.Runs_p_value, 1e-6);
  EXPECT_EQ(
      Residual_caution(s),
      "The residuals are not independent (lag-1 autocorrelation and runs test): the standard errors and "
      "intervals that assume independent noise are too narrow; use the correlated-noise intervals");
}

// SSR(v) = 10 + (v - 3)² / 0.5 on a linear scale, and the same in ln v on a log scale: the ends are
// where the rise reaches 2, v = 3 ± 1 (e^(ln 3 ± 1)).
TEST(ProfileInterval, FindsWhereAQuadraticProfileRisesByItsRise) {
  for (const bool log_scale : {false, true}) {
    SCOPED_TRACE(log_scale);
    const double center = log_scale ? std::log(3.0) : 3.0;
    int calls = 0;
    const Held_refit refit = [&](double v) -> std::optional<double> {
      ++calls;
      const double u = log_scale ? std::log(v) : v;
      return 10.0 + (u - center) * (u - center) / 0.5;
    };
    Profile_search search;
    search.Estimate = 3.0;
    search.Min = 1e-3;
    search.Max = 100.0;
    search.Log_scale = log_scale;
    search.Step = 0.3;
    search.Ssr_min = 10.0;
    search.Rise = 2.0;
    const Profile_interval interval = Profile_interval_of(refit, refit, search);
    ASSERT_TRUE(interval.Low.Value && interval.High.Value);
    const double low = log_scale ? std::exp(center - 1.0) : 2.0;
    const double high = log_scale ? std::exp(center + 1.0) : 4.0;
    // The rise to 1e-3 of itself: the end to about 5e-4 of the half-width.
    EXPECT_NEAR(*interval.Low.Value, low, 1e-3 * std::abs(high - low));
    EXPECT_NEAR(*interval.High.Value, high, 1e-3 * std::abs(high - low));
    EXPECT_FALSE(interval.Low.Beyond_bound || interval.High.Beyond_bound);
    EXPECT_LE(calls, 2 * 60);
  }
}

TEST(ProfileInterval, AnEndPastTheBoundOrAFailedRefitSaysSo) {
  const Held_refit flat = [](double v) -> std::optional<double> { return 1.0 + 1e-6 * v; };
  Profile_search search;
  search.Estimate = 5.0;
  search.Min = 0.0;
  search.Max = 50.0;
  search.Step = 1.0;
  search.Ssr_min = 1.0;
  search.Rise = 1.0;
  const Profile_end high = Profile_end_of(flat, search, +1);
  ASSERT_TRUE(high.Value);
  EXPECT_EQ(*high.Value, 50.0);
  EXPECT_TRUE(high.Beyond_bound);
  const Held_refit failing = [](double) -> std::optional<double> { return std::nullopt; };
  const Profile_end none = Profile_end_of(failing, search, -1);
  EXPECT_FALSE(none.Value);
  EXPECT_FALSE(none.Beyond_bound);
}

// Rows (1, t) of a line over two curves of AR(1) noise: the middle term against Σ_jk b_j b_kᵀ σ²
// ρ^|j-k| written out, pair by pair, with the noise's true ρ and variance.
TEST(CorrelatedNoise, MiddleTermMatchesTheNoiseCovarianceWrittenOut) {
  constexpr std::size_t n = 3000;
  constexpr double rho = 0.5;
  constexpr double sigma = 1.0;
  std::mt19937 random(17);
  std::normal_distribution<double> normal(0.0, 1.0);
  std::vector<std::vector<double>> residuals(2, std::vector<double>(n));
  for (auto& curve : residuals) {
    double e = normal(random) * sigma;
    for (double& r : curve) {
      r = e;
      e = rho * e + std::sqrt(1.0 - rho * rho) * sigma * normal(random);
    }
  }
  const auto row = [](std::size_t k) {
    return std::array<double, 2>{1.0, static_cast<double>(k) / n};
  };
  int passes = 0;
  const Point_pass pass = [&](Point_sink& sink) {
    ++passes;
    for (const auto& curve : residuals) {
      for (std::size_t k = 0; k < n; ++k) {
        const auto b = row(k);
        sink.Point(b, curve[k]);
      }
      sink.End_curve();
    }
  };
  const Correlated_noise noise = Correlated_noise_meat(pass, 2);
  ASSERT_EQ(noise.Meat.size(), 4U);
  EXPECT_NEAR(noise.Lag1, rho, 0.05);
  std::vector<double> powers(n);
  for (std::size_t d = 0; d < n; ++d) powers[d] = std::pow(rho, static_cast<double>(d));
  double expected[4] = {};
  for (std::size_t j = 0; j < n; ++j) {
    for (std::size_t k = 0; k < n; ++k) {
      const double c = sigma * sigma * powers[j > k ? j - k : k - j];
      const auto bj = row(j);
      const auto bk = row(k);
      for (std::size_t a = 0; a < 2; ++a) {
        for (std::size_t b = 0; b < 2; ++b)
          expected[a * 2 + b] += 2.0 * c * bj[a] * bk[b];  // two curves
      }
    }
  }
  for (std::size_t i = 0; i < 4; ++i) {
    SCOPED_TRACE(i);
    // Estimated from 6000 residuals: within 15 %, where white noise would say a third.
    EXPECT_NEAR(noise.Meat[i], expected[i], 0.15 * expected[i]);
  }
  EXPECT_DOUBLE_EQ(noise.Meat[1], noise.Meat[2]);
  EXPECT_GT(passes, 1);
}

// The middle term is its double sum over pairs of points, whether a pass gives its points one at a
// time (gathered in blocks, each lag reaching back into the block before) or each curve whole; a
// column that is zero on one curve and not on the other (a parameter of one cycle) counts on its
// own curve only.
TEST(CorrelatedNoise, MiddleTermIsItsDoubleSumFedPointByPointOrCurveByCurve) {
  constexpr std::size_t nb = 3;
  const std::size_t lengths[] = {2500, 1700};
  std::mt19937 random(5);
  std::normal_distribution<double> normal(0.0, 1.0);
  std::vector<std::vector<double>> rows(2), residuals(2);
  for (std::size_t c = 0; c < 2; ++c) {
    double e = normal(random);
    for (std::size_t k = 0; k < lengths[c]; ++k) {
      const double t = static_cast<double>(k) / static_cast<double>(lengths[c]);
      rows[c].insert(rows[c].end(), {1.0, std::exp(-3.0 * t), c == 1 ? t : 0.0});
      residuals[c].push_back(e);
      e = 0.97 * e + 0.25 * normal(random);
    }
  }
  const Point_pass by_point = [&](Point_sink& sink) {
    for (std::size_t c = 0; c < 2; ++c) {
      for (std::size_t k = 0; k < lengths[c]; ++k) {
        sink.Point(std::span<const double>(rows[c].data() + k * nb, nb), residuals[c][k]);
      }
      sink.End_curve();
    }
  };
  const Point_pass by_curve = [&](Point_sink& sink) {
    for (std::size_t c = 0; c < 2; ++c) {
      sink.Curve(sink.Wants_rows() ? std::span<const double>(rows[c]) : std::span<const double>(),
                 residuals[c], nb);
    }
  };
  // Each curve's rows holding its own columns alone, as a fit of many cycles keeps them.
  std::vector<double> first_compact;
  for (std::size_t k = 0; k < lengths[0]; ++k) first_compact.insert(first_compact.end(), {rows[0][k * nb], rows[0][k * nb + 1]});
  const std::vector<std::size_t> first_columns = {0, 1};
  // In another order, so that a value put in the wrong column would show.
  const std::vector<std::size_t> second_columns = {2, 0, 1};
  std::vector<double> second_compact;
  for (std::size_t k = 0; k < lengths[1]; ++k) {
    for (const std::size_t i : second_columns) second_compact.push_back(rows[1][k * nb + i]);
  }
  const Point_pass compact = [&](Point_sink& sink) {
    const bool wanted = sink.Wants_rows();
    sink.Curve(wanted ? std::span<const double>(first_compact) : std::span<const double>(), residuals[0], nb,
               first_columns);
    sink.Curve(wanted ? std::span<const double>(second_compact) : std::span<const double>(), residuals[1], nb,
               second_columns);
  };
  const Correlated_noise a = Correlated_noise_meat(by_point, nb, 2);
  const Correlated_noise b = Correlated_noise_meat(by_curve, nb, 2);
  const Correlated_noise own = Correlated_noise_meat(compact, nb, 2);
  ASSERT_EQ(own.Meat.size(), nb * nb);
  for (std::size_t i = 0; i < nb * nb; ++i) {
    SCOPED_TRACE(i);
    EXPECT_NEAR(own.Meat[i], b.Meat[i], 1e-12 * std::abs(b.Meat[0]));
  }
  ASSERT_EQ(a.Meat.size(), nb * nb);
  ASSERT_EQ(b.Meat.size(), nb * nb);
  EXPECT_GT(a.Bandwidth, 0U);
  EXPECT_EQ(a.Bandwidth, b.Bandwidth);
  EXPECT_EQ(a.Lag1, b.Lag1);
  for (std::size_t i = 0; i < nb * nb; ++i) {
    SCOPED_TRACE(i);
    EXPECT_NEAR(a.Meat[i], b.Meat[i], 1e-12 * std::abs(a.Meat[0]));
  }
  // Against Σ_jk γ(|j-k|) b_j b_kᵀ written out pair by pair within each curve, with the term's own
  // autocovariances (γ(h) = γ(L) ρ^(h-L) beyond the bandwidth) and its n / (n - fitted) correction.
  const std::size_t lags = b.Bandwidth + 1;
  ASSERT_EQ(b.Autocovariance.size(), 2 * lags);
  double expected[nb * nb] = {};
  for (std::size_t c = 0; c < 2; ++c) {
    const auto gamma = [&](std::size_t h) {
      return h < lags ? b.Autocovariance[c * lags + h]
                      : b.Autocovariance[c * lags + lags - 1] *
                            std::pow(b.Lag1, static_cast<double>(h - lags + 1));
    };
    std::vector<double> by_lag(lengths[c]);
    for (std::size_t h = 0; h < lengths[c]; ++h) by_lag[h] = gamma(h);
    for (std::size_t j = 0; j < lengths[c]; ++j) {
      for (std::size_t k = 0; k < lengths[c]; ++k) {
        const double g = by_lag[j > k ? j - k : k - j];
        for (std::size_t x = 0; x < nb; ++x) {
          for (std::size_t y = 0; y < nb; ++y)
            expected[x * nb + y] += g * rows[c][j * nb + x] * rows[c][k * nb + y];
        }
      }
    }
  }
  const double correction = 4200.0 / 4198.0;
  for (std::size_t i = 0; i < nb * nb; ++i) {
    SCOPED_TRACE(i);
    EXPECT_NEAR(b.Meat[i], expected[i] * correction, 1e-9 * std::abs(expected[0]));
  }
  // The third column lives on the second curve alone, and is not lost there.
  EXPECT_GT(b.Meat[8], 0.0);
}

}  // namespace
}  // namespace Tessel
