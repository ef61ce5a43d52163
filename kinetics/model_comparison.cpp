/*
 * Scores finished fits from their counts and sums of squares, leaving a result empty where a
 * formula would break down.
 */
#include "kinetics/model_comparison.h"

#include <cmath>

#include "engine/statistics.h"

namespace Tessel::Kinetics {

Information_criteria Criteria_of(std::size_t n, std::size_t p, double ssr) {
  Information_criteria criteria;
  if (!(ssr > 0.0) || n == 0) return criteria;
  const double points = static_cast<double>(n);
  const double k = static_cast<double>(p) + 1.0;
  const double fit = points * std::log(ssr / points);
  criteria.Bic = fit + k * std::log(points);
  // With n = 10 and p = 2, k is 3 and the last term 24 / 6 = 4.
  if (points > k + 1.0) criteria.Aicc = fit + 2.0 * k + 2.0 * k * (k + 1.0) / (points - k - 1.0);
  return criteria;
}

std::optional<F_test> F_test_of(std::size_t n, std::size_t p_simple, double ssr_simple, std::size_t p_complex,
                                double ssr_complex) {
  // The counts are unsigned, so they are compared before they are subtracted.
  if (p_complex <= p_simple || n <= p_complex || !(ssr_complex > 0.0)) return std::nullopt;
  const double d1 = static_cast<double>(p_complex - p_simple);
  const double d2 = static_cast<double>(n - p_complex);
  F_test test;
  // A complex fit with the larger sum of squares gives F = 0, hence x = 1.
  test.F = std::max(0.0, (ssr_simple - ssr_complex) / d1) / (ssr_complex / d2);
  // P(F' >= F) = I_x(d2/2, d1/2) with x = d2 / (d2 + d1 F).
  test.P_value = Incomplete_beta(0.5 * d2, 0.5 * d1, d2 / (d2 + d1 * test.F));
  return test;
}

}  // namespace Tessel::Kinetics
