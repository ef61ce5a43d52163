/*
 * Carries the covariance of the fitted parameters through a derived constant's gradient to its
 * error and 95 % interval.
 */
#include "kinetics/derived_constants.h"

#include <cmath>

namespace Tessel::Kinetics {

Derived_constant Dissociation_constant_of(std::size_t kon, std::size_t koff) {
  // Built whole: g++ 12 warns falsely on a literal assigned to a member string here.
  return Derived_constant{std::string("KD"), std::string("M"), {kon, koff}, [kon, koff](const double* p, double* gradient) {
                            // Gradient entries follow the order of Uses, kon then koff, because
                            // the statistics pair them by position.
                            gradient[0] = -p[koff] / (p[kon] * p[kon]);
                            gradient[1] = 1.0 / p[kon];
                            return p[koff] / p[kon];
                          }};
}

Derived_statistics Derived_statistics_of(const Derived_constant& constant, const std::vector<double>& p,
                                         const Fit_statistics& statistics) {
  Derived_statistics out;
  std::vector<double> gradient(constant.Uses.size());
  out.Value = constant.Value(p.data(), gradient.data());
  const std::size_t n = p.size();
  double variance = 0.0;
  for (std::size_t a = 0; a < constant.Uses.size(); ++a) {
    const std::size_t i = constant.Uses[a];
    const Constant_statistics& c = statistics.Constants[i];
    if (!c.Free || c.At_bound) continue;
    // Returns the value alone: a sum without this parameter's share would understate the error.
    if (!c.Standard_error) return out;
    for (std::size_t b = 0; b < constant.Uses.size(); ++b) {
      const std::size_t j = constant.Uses[b];
      const std::optional<double>& cov = statistics.Covariance[i * n + j];
      if (cov) variance += gradient[a] * gradient[b] * *cov;
    }
  }
  // Rounding can leave the variance slightly below zero, where the root would be NaN.
  const double se = std::sqrt(std::max(variance, 0.0));
  out.Standard_error = se;
  const double dof = static_cast<double>(statistics.Points) - static_cast<double>(statistics.Free_variables);
  if (dof > 0.0) {
    const double t = Student_t_quantile(0.975, dof);
    if (out.Value > 0.0) {
      // The error of the logarithm is se / value, so the ends lie a factor away and stay positive:
      // value 10, se 1 and t 2 give a factor of 1.22 and about 8.19 to 12.2.
      const double factor = std::exp(t * se / out.Value);
      out.Interval_low = out.Value / factor;
      out.Interval_high = out.Value * factor;
    } else {
      out.Interval_low = out.Value - t * se;
      out.Interval_high = out.Value + t * se;
    }
  }
  return out;
}

}  // namespace Tessel::Kinetics
