/*
 * Derives the ranges for levels and drift from the largest response and the longest time span of
 * the cycles.
 */
#include "kinetics/default_bounds.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <string>

namespace Tessel::Kinetics {

double Round_outward(double value) {
  if (value == 0.0 || !std::isfinite(value)) return value;
  // One below the value's own decade, so that two digits stand before the point: 0.01234 gives
  // exponent -3, scaled 12.34, digits 13 and the text 13e-3.
  const int exponent = static_cast<int>(std::floor(std::log10(std::fabs(value)))) - 1;
  const double scaled = std::fabs(value) / std::pow(10.0, exponent);
  // A quotient a rounding error above a whole number is that number.
  const auto digits = static_cast<long long>(std::ceil(scaled * (1.0 - 1e-12)));
  const std::string text = std::to_string(digits) + "e" + std::to_string(exponent);
  double rounded = 0.0;
  std::from_chars(text.data(), text.data() + text.size(), rounded);
  return value < 0.0 ? -rounded : rounded;
}

Data_scales Scales_of(const Cycle_set& cycles) {
  double largest = cycles.Largest_response();
  // Zero would give ranges whose two ends are equal, which the fit takes for fixed parameters.
  if (!(largest > 0.0)) largest = 1.0;
  double span = 0.0;
  for (const Cycle& cycle : cycles.Cycles) {
    if (!cycle.T.empty()) {
      const auto [low, high] = std::minmax_element(cycle.T.begin(), cycle.T.end());
      span = std::max(span, std::max(*high, cycle.Injection_end) - std::min(*low, cycle.Injection_start));
    }
  }
  // The drift limits divide by the span, so it has to be positive even without points.
  if (!(span > 0.0)) span = 1.0;
  Data_scales scales;
  scales.Rmax = {0.0, Round_outward(10.0 * largest)};
  scales.Level = {-Round_outward(10.0 * largest), Round_outward(10.0 * largest)};
  scales.Drift = {-Round_outward(10.0 * largest / span), Round_outward(10.0 * largest / span)};
  return scales;
}

}  // namespace Tessel::Kinetics
