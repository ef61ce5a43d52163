/*
 * Turns the sums of a finished least-squares fit into goodness of fit, standard errors, 95 %
 * intervals and correlations, and derives KD with its error from two fitted rates.
 * Statistics_from_sums picks the free constants away from their bounds, inverts their block of the
 * normal matrix through its eigenvalues, sandwiches it when a meat is given, and scales it by the
 * noise variance. The t quantile that widens the intervals comes from bisection on the incomplete
 * beta function. Kd_from_rates reads what Statistics_from_sums returned, so it runs second, on the
 * same variables in the same order.
 */
#include "engine/statistics.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <numbers>
#include <limits>

namespace Tessel {
namespace {

// Continued fraction of the incomplete beta function (modified Lentz), valid for x < (a+1)/(a+b+2).
double Beta_continued_fraction(double a, double b, double x) {
  // Stands in for a denominator that falls to zero, so that the next reciprocal stays finite.
  constexpr double tiny = 1e-300;
  constexpr double epsilon = 1e-16;
  const double qab = a + b;
  const double qap = a + 1.0;
  const double qam = a - 1.0;
  double c = 1.0;
  double d = 1.0 - qab * x / qap;
  if (std::abs(d) < tiny) {
    d = tiny;
  }
  d = 1.0 / d;
  double h = d;
  // Each pass applies the even and then the odd coefficient of the fraction; h is the running
  // product of the d * c ratios.
  for (int m = 1; m <= 10000; ++m) {
    const double m2 = 2.0 * m;
    double aa = m * (b - m) * x / ((qam + m2) * (a + m2));
    d = 1.0 + aa * d;
    d = std::abs(d) < tiny ? tiny : d;
    c = 1.0 + aa / c;
    c = std::abs(c) < tiny ? tiny : c;
    d = 1.0 / d;
    h *= d * c;
    aa = -(a + m) * (qab + m) * x / ((a + m2) * (qap + m2));
    d = 1.0 + aa * d;
    d = std::abs(d) < tiny ? tiny : d;
    c = 1.0 + aa / c;
    c = std::abs(c) < tiny ? tiny : c;
    d = 1.0 / d;
    const double delta = d * c;
    h *= delta;
    // The doubles next to 1 are more than 1e-16 away, so this stops once the last factor rounds to
    // exactly 1.
    if (std::abs(delta - 1.0) < epsilon) {
      break;
    }
  }
  return h;
}

// Eigenvalues and eigenvectors of a small symmetric matrix by cyclic Jacobi rotations; a is
// destroyed, v receives the eigenvectors as columns, both n x n row-major.
void Symmetric_eigen(std::vector<double>& a, std::size_t n, std::vector<double>& values, std::vector<double>& v) {
  // v starts as the identity and takes the same column rotations as a, which makes its columns the
  // eigenvectors.
  v.assign(n * n, 0.0);
  for (std::size_t i = 0; i < n; ++i) {
    v[i * n + i] = 1.0;
  }
  for (int sweep = 0; sweep < 100; ++sweep) {
    // Squares of the upper triangle alone: the rotations keep a symmetric. Once they vanish, the
    // diagonal holds the eigenvalues.
    double off = 0.0;
    for (std::size_t i = 0; i < n; ++i) {
      for (std::size_t j = i + 1; j < n; ++j) {
        off += a[i * n + j] * a[i * n + j];
      }
    }
    if (off < 1e-300) {
      break;
    }
    for (std::size_t p = 0; p < n; ++p) {
      for (std::size_t q = p + 1; q < n; ++q) {
        const double apq = a[p * n + q];
        // An element already zero needs no rotation, and theta would divide by it.
        if (apq == 0.0) {
          continue;
        }
        const double theta = (a[q * n + q] - a[p * n + p]) / (2.0 * apq);
        // Tangent of the smaller of the two angles that zero a[p][q]. With a diagonal of 1 and 1
        // and 0.5 off it, theta is 0, t is 1, and the rotation leaves 0.5 and 1.5 on the diagonal.
        const double t = (theta >= 0.0 ? 1.0 : -1.0) / (std::abs(theta) + std::sqrt(theta * theta + 1.0));
        const double c = 1.0 / std::sqrt(t * t + 1.0);
        const double s = t * c;
        for (std::size_t k = 0; k < n; ++k) {
          const double akp = a[k * n + p];
          const double akq = a[k * n + q];
          a[k * n + p] = c * akp - s * akq;
          a[k * n + q] = s * akp + c * akq;
        }
        // The rows are rotated after the columns, from the values the columns loop has just
        // written: the two passes together form the similarity transform that preserves the
        // eigenvalues.
        for (std::size_t k = 0; k < n; ++k) {
          const double apk = a[p * n + k];
          const double aqk = a[q * n + k];
          a[p * n + k] = c * apk - s * aqk;
          a[q * n + k] = s * apk + c * aqk;
        }
        for (std::size_t k = 0; k < n; ++k) {
          const double vkp = v[k * n + p];
          const double vkq = v[k * n + q];
          v[k * n + p] = c * vkp - s * vkq;
          v[k * n + q] = s * vkp + c * vkq;
        }
      }
    }
  }
  values.resize(n);
  for (std::size_t i = 0; i < n; ++i) {
    values[i] = a[i * n + i];
  }
}

bool Is_at_bound(const Variable_fit& variable) { return Bound_reached(variable) != 0; }

}  // namespace

int Bound_reached(const Variable_fit& variable) {
  // Written as a negation so that NaN bounds also land here; a variable with no room to move
  // counts as at its bound.
  if (!(variable.Max > variable.Min)) {
    return -1;
  }
  // The logarithms need a positive Min and Value; otherwise the linear test below applies. Between
  // 1 and 1e6 the log range is 13.8, so only values up to about 1.000014 count as the lower bound,
  // where a linear tolerance would take everything up to about 2.
  if (variable.Log_scale && variable.Min > 0.0 && variable.Value > 0.0) {
    const double range = std::log(variable.Max) - std::log(variable.Min);
    const double x = std::log(variable.Value);
    if (x - std::log(variable.Min) <= At_bound_tolerance * range) return -1;
    return std::log(variable.Max) - x <= At_bound_tolerance * range ? 1 : 0;
  }
  const double tolerance = At_bound_tolerance * (variable.Max - variable.Min);
  if (variable.Value - variable.Min <= tolerance) return -1;
  return variable.Max - variable.Value <= tolerance ? 1 : 0;
}

double Incomplete_beta(double a, double b, double x) {
  if (x <= 0.0) {
    return 0.0;
  }
  if (x >= 1.0) {
    return 1.0;
  }
  // The prefactor x^a (1-x)^b / B(a, b) is built from logarithms because the gamma functions
  // themselves overflow for large arguments.
  const double front =
      std::exp(std::lgamma(a + b) - std::lgamma(a) - std::lgamma(b) + a * std::log(x) + b * std::log1p(-x));
  if (x < (a + 1.0) / (a + b + 2.0)) {
    return front * Beta_continued_fraction(a, b, x) / a;
  }
  // Past the switch point the fraction converges slowly, so I_x(a, b) = 1 - I_(1-x)(b, a) is used.
  // For a = b = 1 and x = 0.8 the switch is at 0.5: the front is 0.16, the fraction at 0.2 is
  // 1.25, and the result is 1 - 0.2 = 0.8.
  return 1.0 - front * Beta_continued_fraction(b, a, 1.0 - x) / b;
}

namespace {

double Bisected_t_quantile(double p, double dof) {
  // Bisection on t of P(T > t) = I_x(dof/2, 1/2) / 2, x = dof / (dof + t²); near x = 1 the
  // complement I_y(1/2, dof/2), y = t² / (dof + t²), keeps the digits that 1 - x would lose.
  const double target = 1.0 - p;
  std::function<double(double)> upper_tail = [dof](double t) {
    const double t2 = t * t;
    const double x = dof / (dof + t2);
    if (x < 0.5) {
      return 0.5 * Incomplete_beta(0.5 * dof, 0.5, x);
    }
    return 0.5 * (1.0 - Incomplete_beta(0.5, 0.5 * dof, t2 / (dof + t2)));
  };
  // Beyond a hundred thousand degrees the log-gamma differences lose their digits: the normal quantile
  // with its Cornish-Fisher terms is exact to far below 1e-12 there.
  const bool normal = dof > 1e5;
  if (normal) {
    upper_tail = [](double z) { return 0.5 * std::erfc(z / std::numbers::sqrt2); };
  }
  // The caller passes p above 0.5, so the root is positive and 0 is a valid lower end. Doubling hi
  // until its tail is no larger than the target brackets the root.
  double lo = 0.0;
  double hi = 1.0;
  while (upper_tail(hi) > target && hi < 1e300) {
    lo = hi;
    hi *= 2.0;
  }
  for (int k = 0; k < 2000; ++k) {
    const double mid = 0.5 * (lo + hi);
    // The midpoint equals an end once lo and hi are neighbouring doubles: no further halving can
    // improve the bracket.
    if (mid == lo || mid == hi) {
      break;
    }
    (upper_tail(mid) > target ? lo : hi) = mid;
  }
  const double q = 0.5 * (lo + hi);
  if (normal) {
    const double z2 = q * q;
    // The correction is small here: for z = 1.96 and a million degrees the first term adds about
    // 2.4e-6.
    return q + q * (z2 + 1.0) / (4.0 * dof) + q * (5.0 * z2 * z2 + 16.0 * z2 + 3.0) / (96.0 * dof * dof);
  }
  return q;
}

}  // namespace

double Student_t_quantile(double p, double dof) {
  // The negated comparisons also reject NaN arguments.
  if (!(p > 0.0 && p < 1.0) || !(dof > 0.0)) {
    return std::numeric_limits<double>::quiet_NaN();
  }
  if (p == 0.5) {
    return 0.0;
  }
  // The distribution is symmetric about 0, so the lower half is the mirrored upper half, and the
  // bisection sees only p above 0.5.
  if (p < 0.5) {
    return -Student_t_quantile(1.0 - p, dof);
  }
  // A fit asks for the same quantile for every constant, and each bisection costs tens of microseconds:
  // the last one is kept, per thread.
  thread_local double last_p = 0.0;
  // The zeros cannot match a real request, since p and dof are positive by this point; the first
  // call on a thread therefore computes.
  thread_local double last_dof = 0.0;
  thread_local double last_q = 0.0;
  if (p != last_p || dof != last_dof) {
    last_q = Bisected_t_quantile(p, dof);
    last_p = p;
    last_dof = dof;
  }
  return last_q;
}

bool Invert_normal_matrix(const std::vector<double>& jtj, std::size_t nb, const std::vector<std::size_t>& active,
                          std::vector<double>& inverse, std::string& why) {
  // Scaled to a unit diagonal, the matrix's conditioning no longer depends on the units.
  const std::size_t m = active.size();
  std::vector<double> scale(m);
  for (std::size_t i = 0; i < m; ++i) {
    const double d = jtj[active[i] * nb + active[i]];
    // A zero diagonal element means that no residual changes with this constant. The negated test
    // also catches NaN, and the check protects the divisions by scale below.
    if (!(d > 0.0) || !std::isfinite(d)) {
      why = "Standard errors not determined: the data do not depend on every fitted constant";
      return false;
    }
    scale[i] = std::sqrt(d);
  }
  std::vector<double> a(m * m);
  for (std::size_t i = 0; i < m; ++i) {
    for (std::size_t j = 0; j < m; ++j) {
      // Diagonal elements 100 and 1 with 5 between them become a unit diagonal with 5 / (10 * 1) =
      // 0.5 off it.
      a[i * m + j] = jtj[active[i] * nb + active[j]] / (scale[i] * scale[j]);
    }
  }
  std::vector<double> values;
  std::vector<double> vectors;
  Symmetric_eigen(a, m, values, vectors);
  // Needs at least one active index: the extremes of an empty range cannot be dereferenced.
  // Statistics_from_sums returns before this call when none is active.
  const double largest = *std::max_element(values.begin(), values.end());
  const double smallest = *std::min_element(values.begin(), values.end());
  // A negative or NaN smallest eigenvalue, which rounding can produce for a singular matrix, fails
  // this test too.
  if (!(smallest > Singular_condition * largest)) {
    why = "Standard errors not determined: the fitted constants are not independent in these data";
    return false;
  }
  inverse.assign(m * m, 0.0);
  for (std::size_t i = 0; i < m; ++i) {
    for (std::size_t j = 0; j < m; ++j) {
      double sum = 0.0;
      for (std::size_t k = 0; k < m; ++k) {
        sum += vectors[i * m + k] * vectors[j * m + k] / values[k];
      }
      // The sum over k is V diag(1/λ) Vᵀ, the inverse of the scaled matrix. Dividing by both
      // scales once more, not multiplying, returns it to the constants' own units.
      inverse[i * m + j] = sum / (scale[i] * scale[j]);
    }
  }
  return true;
}

std::vector<double> Sandwich(const std::vector<double>& bread_inverse, const std::vector<double>& meat, std::size_t m) {
  std::vector<double> half(m * m, 0.0);
  for (std::size_t i = 0; i < m; ++i) {
    for (std::size_t j = 0; j < m; ++j) {
      double sum = 0.0;
      for (std::size_t k = 0; k < m; ++k) sum += bread_inverse[i * m + k] * meat[k * m + j];
      half[i * m + j] = sum;
    }
  }
  std::vector<double> out(m * m, 0.0);
  for (std::size_t i = 0; i < m; ++i) {
    for (std::size_t j = 0; j < m; ++j) {
      double sum = 0.0;
      for (std::size_t k = 0; k < m; ++k) sum += half[i * m + k] * bread_inverse[k * m + j];
      out[i * m + j] = sum;
    }
  }
  // Symmetric by construction; the rounding of the two products is not.
  for (std::size_t i = 0; i < m; ++i) {
    for (std::size_t j = i + 1; j < m; ++j) {
      const double mean = 0.5 * (out[i * m + j] + out[j * m + i]);
      out[i * m + j] = out[j * m + i] = mean;
    }
  }
  return out;
}

Fit_statistics Statistics_from_sums(const std::vector<Variable_fit>& variables, const Normal_sums& sums) {
  const std::size_t nb = variables.size();
  Fit_statistics out;
  out.Points = sums.Points;
  out.Ssr = sums.Ssr;
  out.Constants.resize(nb);
  out.Correlation.assign(nb * nb, std::nullopt);
  out.Covariance.assign(nb * nb, std::nullopt);
  // Every return goes through here, so Notes is filled on early exits as well. Empty and repeated
  // notes are dropped: one cause shared by several constants is reported once.
  const auto finish = [&out]() {
    const auto add = [&out](const std::string& note) {
      if (!note.empty() && std::find(out.Notes.begin(), out.Notes.end(), note) == out.Notes.end()) {
        out.Notes.push_back(note);
      }
    };
    add(out.Note);
    if (!out.R_square && out.Points <= out.Free_variables) {
      add("R² needs more points than fitted constants");
    }
    for (const Constant_statistics& c : out.Constants) add(c.Note);
    return out;
  };

  std::vector<std::size_t> active;
  for (std::size_t i = 0; i < nb; ++i) {
    Constant_statistics& c = out.Constants[i];
    c.Free = variables[i].Free;
    if (!c.Free) {
      continue;
    }
    // A constant at its bound still uses up a degree of freedom, but stays out of active: it gets
    // no standard error and has no row in the inverted block.
    ++out.Free_variables;
    c.At_bound = Is_at_bound(variables[i]);
    if (!c.At_bound) {
      active.push_back(i);
    }
  }

  // Subtracted as doubles because the counts are unsigned: 3 points and 5 constants must give -2,
  // not a huge number.
  const double dof = static_cast<double>(out.Points) - static_cast<double>(out.Free_variables);
  if (dof > 0.0) {
    out.Residual_dof = dof;
    out.Chi_square = sums.Ssr / dof;
    out.Residual_sd = std::sqrt(*out.Chi_square);
    // With no more points than constants any curve passes through them: R² = 1 would say nothing.
    if (sums.Sst > 0.0) {
      out.R_square = 1.0 - sums.Ssr / sums.Sst;
    }
  }
  if (active.empty()) {
    return finish();
  }
  if (!(dof > 0.0)) {
    out.Note = "Standard errors need more points than fitted constants";
    return finish();
  }
  // A Jtj of the wrong size would be read out of range below, so it ends here under the same note
  // as a sum that is not finite.
  if (sums.Jtj.size() != nb * nb || !std::isfinite(sums.Ssr)) {
    out.Note = "Standard errors not determined: the fit is not finite";
    return finish();
  }
  // Residuals at the rounding of the responses (data any curve of the model passes through, or that
  // determine nothing) give errors of 0 or 1e-17: rounding, not precision.
  if (sums.Syy > 0.0 && out.Points > 0 &&
      !(*out.Chi_square > Rounding_noise * Rounding_noise * sums.Syy / static_cast<double>(out.Points))) {
    // With 100 points and a Syy of 1e4 the mean squared response is 100, so the limit is a
    // chi-square of 1e-18, a residual deviation of 1e-9. Chi_square and R_square stay set.
    out.Note = "Standard errors not determined: the residuals are at the rounding of the responses";
    return finish();
  }

  const std::size_t m = active.size();
  std::vector<double> inverse;
  if (!Invert_normal_matrix(sums.Jtj, nb, active, inverse, out.Note)) {
    return finish();
  }
  // Without a meat this plain inverse is the covariance shape; with one, the sandwich replaces it.
  std::vector<double> unit = inverse;  // the covariance per unit of noise variance
  if (sums.Meat.size() == nb * nb && sums.Noise_trace) {
    std::vector<double> meat(m * m);
    for (std::size_t i = 0; i < m; ++i) {
      for (std::size_t j = 0; j < m; ++j) meat[i * m + j] = sums.Meat[active[i] * nb + active[j]];
    }
    unit = Sandwich(inverse, meat, m);
    // Trace of (Jtj⁻¹ Meat) over the active constants. If Meat equals Jtj it is m: with a
    // Noise_trace of 20, 4 free constants and 1 of them at a bound, the effective degrees are 20 -
    // 3 - 1 = 16, the usual n - p.
    double trace = 0.0;
    for (std::size_t i = 0; i < m; ++i) {
      for (std::size_t k = 0; k < m; ++k) trace += inverse[i * m + k] * meat[k * m + i];
    }
    // Each anchor's noise reaches every point of its curve: the residuals' share of the noise is the
    // trace of (I - P) D Dᵀ, D the residuals' derivatives with respect to the measurements.
    const double effective = *sums.Noise_trace - trace - static_cast<double>(out.Free_variables - m);
    // When nothing positive is left, the n - p values set earlier stand.
    if (effective > 0.0) {
      out.Residual_dof = effective;
      out.Chi_square = sums.Ssr / effective;
      out.Residual_sd = std::sqrt(*out.Chi_square);
    }
  }

  // Read only now, because the block above may have replaced Chi_square.
  const double s2 = *out.Chi_square;
  // 2.5 % is left in each tail, which makes the two-sided interval 95 %; for 10 degrees t is about
  // 2.228.
  const double t = Student_t_quantile(0.975, dof);
  for (std::size_t i = 0; i < m; ++i) {
    const std::size_t vi = active[i];
    const Variable_fit& variable = variables[vi];
    Constant_statistics& c = out.Constants[vi];
    const double se = std::sqrt(s2 * unit[i * m + i]);
    if (!(se > 0.0) || !std::isfinite(se)) {
      c.Note = "Standard errors not determined: the residuals are at the rounding of the responses";
      continue;
    }
    c.Standard_error = se;
    c.T_value = variable.Value / se;
    if (variable.Value != 0.0) {
      c.Relative_error = 100.0 * se / std::abs(variable.Value);
    }
    if (variable.Log_scale && variable.Value > 0.0) {
      // A small change in ln(value) is the change divided by the value, so se / Value is the error
      // on the log scale. A value of 2 with an error of 0.2 and t = 2.228 gives a factor of 1.25
      // and an interval from 1.60 to 2.50, which cannot cross zero.
      const double factor = std::exp(t * se / variable.Value);
      c.Interval_low = variable.Value / factor;
      c.Interval_high = variable.Value * factor;
    } else {
      c.Interval_low = variable.Value - t * se;
      c.Interval_high = variable.Value + t * se;
    }
    for (std::size_t j = 0; j < m; ++j) {
      const std::size_t vj = active[j];
      const double covariance = s2 * unit[i * m + j];
      out.Covariance[vi * nb + vj] = covariance;
      // The noise variance cancels in a correlation, so unit is used directly; the diagonal is set
      // to exactly 1 rather than left to rounding.
      out.Correlation[vi * nb + vj] =
          i == j ? 1.0 : unit[i * m + j] / std::sqrt(unit[i * m + i] * unit[j * m + j]);
    }
  }
  return finish();
}

Dissociation_constant Kd_from_rates(const std::vector<Variable_fit>& variables, const Fit_statistics& statistics,
                                    std::size_t kon, std::size_t koff) {
  Dissociation_constant kd;
  const double on = variables[kon].Value;
  const double off = variables[koff].Value;
  kd.Value = off / on;
  const Constant_statistics& s_on = statistics.Constants[kon];
  const Constant_statistics& s_off = statistics.Constants[koff];
  // A free rate without an error, at its bound or undetermined, leaves KD's error unknown: only
  // the value is returned.
  if ((s_on.Free && !s_on.Standard_error) || (s_off.Free && !s_off.Standard_error)) {
    return kd;
  }
  // A rate held fixed passes the test above and counts as exact, with a relative error of 0.
  const double re_on = s_on.Standard_error ? *s_on.Standard_error / on : 0.0;
  const double re_off = s_off.Standard_error ? *s_off.Standard_error / off : 0.0;
  const std::size_t nb = variables.size();
  // Empty when either rate is fixed, and the cross term is then 0.
  const std::optional<double>& cov = statistics.Covariance[kon * nb + koff];
  const double cross = cov ? *cov / (on * off) : 0.0;
  // Relative variance of a ratio: errors that move both rates together cancel. With 10 % on each,
  // independent rates give √0.02, about 14 %, while a cross term of 0.01 gives 0.
  const double relative2 = re_off * re_off + re_on * re_on - 2.0 * cross;
  // Rounding can push a nearly cancelled variance just below zero, where the square root would be
  // NaN.
  const double relative = std::sqrt(std::max(relative2, 0.0));
  kd.Standard_error = std::abs(kd.Value) * relative;
  const double dof = static_cast<double>(statistics.Points) - static_cast<double>(statistics.Free_variables);
  // Two fixed rates give an error of 0 and so no interval.
  if (kd.Value > 0.0 && dof > 0.0 && *kd.Standard_error > 0.0) {
    // Both rates are searched on the log scale, where KD's error is the relative one.
    const double factor = std::exp(Student_t_quantile(0.975, dof) * relative);
    kd.Interval_low = kd.Value / factor;
    kd.Interval_high = kd.Value * factor;
  }
  return kd;
}

}  // namespace Tessel
