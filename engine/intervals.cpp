#include "engine/intervals.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace Tessel {
namespace {

// Two-sided p-value of a standard normal z.
double Normal_two_sided(double z) { return std::erfc(std::abs(z) / std::numbers::sqrt2); }

// Largest prewhitening coefficient: nearer 1 the filter's start-up term divides by almost nothing.
constexpr double kMax_lag1 = 0.999;

class Collecting_sink : public Point_sink {
 public:
  explicit Collecting_sink(std::size_t nb) : nb_(nb) {}

  void Point(std::span<const double> row, std::optional<double> residual) override {
    for (std::size_t i = 0; i < nb_; ++i) rows_.push_back(i < row.size() ? row[i] : 0.0);
    residuals_.push_back(residual ? *residual : std::nan(""));
  }
  void End_curve() override {
    if (starts_.back() != residuals_.size()) starts_.push_back(residuals_.size());
  }

  std::size_t nb_;
  std::vector<double> rows_;
  std::vector<double> residuals_;
  std::vector<std::size_t> starts_{0};
};

}  // namespace

Residual_diagnostics Diagnose_residuals(const std::vector<std::span<const double>>& curves) {
  Residual_diagnostics out;
  double lagged = 0.0;
  double squares = 0.0;
  double expected = 0.0;
  double variance = 0.0;
  for (std::span<const double> curve : curves) {
    std::size_t positive = 0;
    std::size_t negative = 0;
    int last_sign = 0;
    for (std::size_t k = 0; k < curve.size(); ++k) {
      const double r = curve[k];
      if (!std::isfinite(r)) continue;
      squares += r * r;
      if (k > 0 && std::isfinite(curve[k - 1])) lagged += r * curve[k - 1];
      if (r == 0.0) continue;
      const int sign = r > 0.0 ? 1 : -1;
      (sign > 0 ? positive : negative) += 1;
      if (sign != last_sign) ++out.Runs;
      last_sign = sign;
    }
    const double np = static_cast<double>(positive);
    const double nm = static_cast<double>(negative);
    const double n = np + nm;
    out.Residuals += positive + negative;
    if (n > 1.0) {
      expected += 2.0 * np * nm / n + 1.0;
      variance += 2.0 * np * nm * (2.0 * np * nm - n) / (n * n * (n - 1.0));
    } else if (n == 1.0) {
      expected += 1.0;
    }
  }
  if (squares > 0.0) {
    out.Lag1_autocorrelation = lagged / squares;
  }
  if (out.Residuals > 0) {
    out.Expected_runs = expected;
  }
  if (variance > 0.0) {
    out.Runs_z = (static_cast<double>(out.Runs) - expected) / std::sqrt(variance);
    out.Runs_p_value = Normal_two_sided(*out.Runs_z);
  }
  // z of 2.576: both tests at the 1 % level, so that white noise is flagged in about 2 % of fits.
  const bool runs = out.Runs_p_value && *out.Runs_p_value < 0.01;
  const bool lag1 = out.Lag1_autocorrelation && out.Residuals > 0 &&
                    std::abs(*out.Lag1_autocorrelation) * std::sqrt(static_cast<double>(out.Residuals)) > 2.576;
  out.Structure = runs || lag1;
  return out;
}

std::string Residual_caution(const Residual_diagnostics& diagnostics) {
  if (!diagnostics.Structure) return {};
  return "The residuals are not independent (lag-1 autocorrelation and runs test): the standard errors and "
         "intervals that assume independent noise are too narrow; use the correlated-noise intervals";
}

Profile_end Profile_end_of(const Held_refit& refit, const Profile_search& search, int direction) {
  Profile_end end;
  const bool log_scale = search.Log_scale && search.Min > 0.0 && search.Estimate > 0.0;
  const auto to_u = [log_scale](double v) { return log_scale ? std::log(v) : v; };
  const auto to_value = [log_scale](double u) { return log_scale ? std::exp(u) : u; };
  const double d = direction < 0 ? -1.0 : 1.0;
  const double limit_value = d < 0 ? search.Min : search.Max;
  const double u0 = to_u(search.Estimate);
  const double limit = to_u(limit_value);
  if (!(search.Rise > 0.0) || !std::isfinite(search.Rise) || !std::isfinite(u0) || !(d * (limit - u0) >= 0.0)) {
    return end;
  }
  if (d * (limit - u0) == 0.0) {
    end.Value = limit_value;
    end.Beyond_bound = true;
    return end;
  }
  double step = search.Step > 0.0 && std::isfinite(search.Step) ? search.Step : 0.1 * std::abs(limit - u0);
  if (!std::isfinite(step) || step <= 0.0) step = 0.1 * std::max(std::abs(u0), 1.0);
  const auto rise_at = [&](double u) -> std::optional<double> {
    ++end.Refits;
    const double value = u == limit ? limit_value : to_value(u);
    const std::optional<double> ssr = refit(value);
    if (!ssr || !std::isfinite(*ssr)) return std::nullopt;
    return std::max(*ssr - search.Ssr_min, 0.0);
  };

  // Out from the estimate until the rise is passed: the bracket [inside, outside].
  double inside = u0;
  double inside_rise = 0.0;
  double outside = u0;
  double outside_rise = 0.0;
  for (;;) {
    if (end.Refits >= search.Max_refits) return end;
    double u = inside + d * step;
    if (d * (u - limit) >= 0.0) u = limit;
    const std::optional<double> rise = rise_at(u);
    if (!rise) return end;
    if (*rise >= search.Rise) {
      outside = u;
      outside_rise = *rise;
      break;
    }
    if (u == limit) {
      end.Value = limit_value;
      end.Beyond_bound = true;
      return end;
    }
    // Near quadratic in the distance: a step that would reach the rise, within 1.5 to 4 times the last.
    const double growth = *rise > 0.0 ? std::sqrt(search.Rise / *rise) * 1.1 : 4.0;
    step = std::abs(u - u0) * (std::clamp(growth, 1.5, 4.0) - 1.0);
    inside = u;
    inside_rise = *rise;
  }

  // The square root of the rise is nearly linear in the held value: regula falsi on it, halving
  // where it stalls (Illinois).
  const double target = std::sqrt(search.Rise);
  double fa = std::sqrt(inside_rise) - target;
  double fb = std::sqrt(outside_rise) - target;
  double a = inside;
  double b = outside;
  int side = 0;
  double best = b;
  double best_error = std::abs(outside_rise - search.Rise);
  while (end.Refits < search.Max_refits && best_error > 1e-3 * search.Rise &&
         std::abs(b - a) > 1e-12 * std::max(1.0, std::abs(a))) {
    double u = (a * fb - b * fa) / (fb - fa);
    if (!std::isfinite(u) || u <= std::min(a, b) || u >= std::max(a, b)) {
      u = 0.5 * (a + b);
    }
    const std::optional<double> rise = rise_at(u);
    if (!rise) return end;
    const double f = std::sqrt(*rise) - target;
    if (std::abs(*rise - search.Rise) < best_error) {
      best_error = std::abs(*rise - search.Rise);
      best = u;
    }
    if (f < 0.0) {
      a = u;
      fa = f;
      if (side == -1) fb *= 0.5;
      side = -1;
    } else {
      b = u;
      fb = f;
      if (side == 1) fa *= 0.5;
      side = 1;
    }
  }
  end.Value = best == limit ? limit_value : to_value(best);
  return end;
}

Profile_interval Profile_interval_of(const Held_refit& low, const Held_refit& high, const Profile_search& search) {
  return {Profile_end_of(low, search, -1), Profile_end_of(high, search, +1)};
}

Correlated_noise Correlated_noise_meat(const Point_pass& pass, std::size_t nb, std::size_t fitted) {
  Correlated_noise out;
  Collecting_sink sink(nb);
  pass(sink);
  sink.End_curve();
  const std::vector<std::size_t>& starts = sink.starts_;
  const std::vector<double>& r = sink.residuals_;
  const std::vector<double>& rows = sink.rows_;
  const std::size_t curves = starts.size() - 1;

  // Lag-1 autocorrelation pooled over the curves, each about its own mean.
  double lagged = 0.0;
  double squares = 0.0;
  std::size_t present = 0;
  std::size_t longest = 0;
  for (std::size_t c = 0; c < curves; ++c) {
    longest = std::max(longest, starts[c + 1] - starts[c]);
    for (std::size_t k = starts[c]; k < starts[c + 1]; ++k) {
      if (std::isnan(r[k])) continue;
      ++present;
      squares += r[k] * r[k];
      if (k > starts[c] && !std::isnan(r[k - 1])) lagged += r[k] * r[k - 1];
    }
  }
  if (!(squares > 0.0) || longest < 3 || present < 3 * curves) {
    return out;
  }
  // The sample autocorrelation of n residuals lies about (1 + 3ρ) / n below ρ. One that does not differ
  // from 0 at the 1 % level prewhitens nothing: the kernel takes what there is.
  double rho = lagged / squares;
  if (std::abs(rho) * std::sqrt(static_cast<double>(present)) < 2.576) {
    rho = 0.0;
  } else {
    rho += (1.0 + 3.0 * rho) * static_cast<double>(curves) / static_cast<double>(present);
  }
  rho = std::clamp(rho, -kMax_lag1, kMax_lag1);
  out.Lag1 = rho;

  // Prewhitened residuals e_k = r_k - ρ r_(k-1), none after a point without a residual; the first of a
  // curve scaled as the stationary start.
  const double start_scale = std::sqrt(1.0 - rho * rho);
  std::vector<double> e(r.size(), std::nan(""));
  for (std::size_t c = 0; c < curves; ++c) {
    for (std::size_t k = starts[c]; k < starts[c + 1]; ++k) {
      if (std::isnan(r[k])) continue;
      if (k == starts[c]) {
        e[k] = r[k] * start_scale;
      } else if (!std::isnan(r[k - 1])) {
        e[k] = r[k] - rho * r[k - 1];
      }
    }
  }
  // Andrews's bandwidth for the Bartlett kernel, from an AR(1) of what the filter left.
  double e_lagged = 0.0;
  double e_squares = 0.0;
  for (std::size_t k = 1; k < e.size(); ++k) {
    if (std::isnan(e[k])) continue;
    e_squares += e[k] * e[k];
    if (!std::isnan(e[k - 1])) e_lagged += e[k] * e[k - 1];
  }
  const double phi = e_squares > 0.0 ? std::clamp(e_lagged / e_squares, -0.97, 0.97) : 0.0;
  const double alpha = 4.0 * phi * phi / ((1.0 - phi) * (1.0 - phi) * (1.0 + phi) * (1.0 + phi));
  const double length = static_cast<double>(present) / static_cast<double>(curves);
  out.Bandwidth = static_cast<std::size_t>(std::min(std::floor(1.1447 * std::cbrt(alpha * length)), length / 4.0));

  // Rows carried through the filter backwards: C_k = Σ_(j>=k) ρ^(j-k) b_j, the first of a curve over
  // the stationary start; then Σ_jk w(|j-k|) γ_e(|j-k|) C_j C_kᵀ.
  out.Meat.assign(nb * nb, 0.0);
  std::vector<double> carried(rows.size(), 0.0);
  std::vector<double> gamma(out.Bandwidth + 1, 0.0);
  for (std::size_t c = 0; c < curves; ++c) {
    const std::size_t first = starts[c];
    const std::size_t last = starts[c + 1];
    if (last == first) continue;
    for (std::size_t k = last; k-- > first;) {
      for (std::size_t i = 0; i < nb; ++i) {
        const double next = k + 1 < last ? carried[(k + 1) * nb + i] : 0.0;
        carried[k * nb + i] = rows[k * nb + i] + rho * next;
      }
    }
    // carried[first] holds Σ ρ^j b_j; scaled after its neighbours have used it.
    std::size_t count = 0;
    for (std::size_t k = first; k < last; ++k) count += std::isnan(e[k]) ? 0 : 1;
    if (count == 0) continue;
    for (std::size_t lag = 0; lag <= out.Bandwidth; ++lag) {
      double sum = 0.0;
      for (std::size_t k = first; k + lag < last; ++k) {
        if (!std::isnan(e[k]) && !std::isnan(e[k + lag])) sum += e[k] * e[k + lag];
      }
      gamma[lag] = sum / static_cast<double>(count);
    }
    for (std::size_t i = 0; i < nb; ++i) carried[first * nb + i] /= start_scale;
    for (std::size_t lag = 0; lag <= out.Bandwidth; ++lag) {
      const double weight = (1.0 - static_cast<double>(lag) / static_cast<double>(out.Bandwidth + 1)) * gamma[lag];
      if (weight == 0.0) continue;
      for (std::size_t k = first; k + lag < last; ++k) {
        const double* cj = &carried[k * nb];
        const double* ck = &carried[(k + lag) * nb];
        for (std::size_t i = 0; i < nb; ++i) {
          for (std::size_t j = 0; j < nb; ++j) {
            const double term = weight * cj[i] * ck[j];
            out.Meat[i * nb + j] += term;
            if (lag > 0) out.Meat[j * nb + i] += term;
          }
        }
      }
    }
  }
  // The residuals spread less than the noise by the constants fitted to them.
  if (present > fitted) {
    const double correction = static_cast<double>(present) / static_cast<double>(present - fitted);
    for (double& entry : out.Meat) entry *= correction;
  }
  return out;
}

}  // namespace Tessel
