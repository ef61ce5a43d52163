// What a fit's errors rest on, for any least-squares model: tests of the residuals for structure,
// profile-likelihood intervals from a refit callback, and a covariance that holds for serially
// correlated noise from each point's residual and sensitivity row.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <limits>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace Tessel {

// Lag-1 autocorrelation and the runs test of the signs of a fit's residuals.
struct Residual_diagnostics {
  std::size_t Residuals = 0;                   // residuals tested (zeros and absent ones left out)
  std::optional<double> Lag1_autocorrelation;  // Σ r_k r_(k-1) / Σ r_k², pairs within a curve
  std::size_t Runs = 0;                        // runs of one sign, counted within each curve
  std::optional<double> Expected_runs;         // under independent residuals
  std::optional<double> Runs_z;                // (Runs - expected) / its standard deviation
  std::optional<double> Runs_p_value;          // two-sided, normal approximation
  bool Structure = false;                      // either test rejects independence at the 1 % level
};

// The diagnostics summed one residual at a time, so that long curves need no copy of their
// residuals.
class Residual_tests {
 public:
  // The next residual of the current curve; NaN for one there is none of (a point the model passes
  // through).
  void Add(double residual);
  // Ends the current curve: no pair or run spans two.
  void End_curve();
  Residual_diagnostics Result() const;

 private:
  double lagged_ = 0.0;
  double squares_ = 0.0;
  double expected_ = 0.0;
  double variance_ = 0.0;
  double previous_ = std::numeric_limits<double>::quiet_NaN();
  std::size_t positive_ = 0;
  std::size_t negative_ = 0;
  std::size_t residuals_ = 0;
  std::size_t runs_ = 0;
  int last_sign_ = 0;
};

// Diagnostics of the residuals of several curves, each in point order; pairs and runs never span
// two.
Residual_diagnostics Diagnose_residuals(const std::vector<std::span<const double>>& curves);

// The one-line caution for residuals that show structure; empty otherwise.
std::string Residual_caution(const Residual_diagnostics& diagnostics);

// The sum of squared residuals of the fit refitted with one quantity held at value (every other
// fitted constant free); none when that refit fails.
using Held_refit = std::function<std::optional<double>(double value)>;

// Where a profile-likelihood interval of one quantity is searched.
struct Profile_search {
  double Estimate = 0.0;  // the best fit's value
  double Min = 0.0;       // the quantity's bounds
  double Max = 0.0;
  bool Log_scale = false;  // searched in ln(value); needs Min > 0
  double Step = 0.0;  // first step on the search scale, about the asymptotic half-width; 0: a tenth
  double Ssr_min = 0.0;  // SSR of the best fit
  double Rise = 0.0;     // rise of the SSR at the interval's ends: s² t² for a 95 % interval
  std::uint32_t Max_refits = 60;  // per end
};

struct Profile_end {
  std::optional<double> Value;  // the end; the bound when Beyond_bound; none when a refit failed
  // The SSR stays below its rise up to the bound: the end is not determined.
  bool Beyond_bound = false;
  std::uint32_t Refits = 0;
};

// One end of the interval (direction -1 the lower, +1 the upper): the held value at which the
// refitted SSR rises by search.Rise above search.Ssr_min, to 1e-3 of the rise.
Profile_end Profile_end_of(const Held_refit& refit, const Profile_search& search, int direction);

// Both ends; one refit callback per end, so that each keeps its own warm start.
struct Profile_interval {
  Profile_end Low;
  Profile_end High;
};
Profile_interval Profile_interval_of(const Held_refit& low, const Held_refit& high,
                                     const Profile_search& search);

// Receives a fit's points one curve at a time: each point's sensitivity row (the derivative of the
// normal equations' right side with respect to its measurement: the residual's Jacobian row, with
// the shares of responses the model is pinned to) and its residual, none where the model passes
// through it.
class Point_sink {
 public:
  virtual ~Point_sink() = default;
  virtual void Point(std::span<const double> row, std::optional<double> residual) = 0;
  virtual void End_curve() = 0;
  // False for a pass that reads the residuals alone: the rows may then be empty, and need not be
  // computed.
  virtual bool Wants_rows() const { return true; }
  // A whole curve at once, for points kept in memory: the residuals (NaN where there is none) and
  // the rows, row-major, each of one value per entry of columns (of the nb; empty columns: all nb in
  // order), the others 0; rows empty when they are not wanted. The same as Point for each row, then
  // End_curve.
  virtual void Curve(std::span<const double> rows, std::span<const double> residuals, std::size_t nb,
                     std::span<const std::size_t> columns = {});
};

// Calls sink.Point for every point and sink.End_curve after each curve, in order; the same points
// each time it is called.
using Point_pass = std::function<void(Point_sink& sink)>;

// The covariance's middle term for serially correlated noise, nb x nb row-major: Σ_jk b_j b_kᵀ
// Cov(e_j, e_k) within each curve. The noise is prewhitened by an AR(1) filter of the lag-1
// autocorrelation of the residuals (pooled over curves), and what the filter leaves is weighed with
// the Bartlett kernel up to the bandwidth of Andrews's AR(1) rule, per curve; scaled by n / (n -
// fitted) for the constants fitted to the residuals. A⁻¹ M A⁻¹ is the covariance (Sandwich,
// engine/statistics.h). Four passes; only the last reads the rows.
struct Correlated_noise {
  std::vector<double> Meat;   // empty when the residuals say nothing (fewer than 3 per curve)
  double Lag1 = 0.0;          // the prewhitening coefficient
  std::size_t Bandwidth = 0;  // Bartlett lags of the prewhitened noise
  // Each curve's noise autocovariance γ(0) to γ(L), curves x (L + 1); beyond L it falls as
  // γ(h) = γ(L) ρ^(h-L).
  std::vector<double> Autocovariance;
};
Correlated_noise Correlated_noise_meat(const Point_pass& pass, std::size_t nb,
                                       std::size_t fitted = 0);

}  // namespace Tessel
