#include "kinetics/default_bounds.h"

#include <algorithm>
#include <cmath>

namespace Tessel::Kinetics {

double Round_away(double value) {
  if (value == 0.0 || !std::isfinite(value)) return value;
  const double magnitude = std::pow(10.0, std::floor(std::log10(std::abs(value))) - 1.0);
  const double scaled = std::abs(value) / magnitude;
  // A value already on two digits stays as it is, whatever the rounding of the division.
  const double digits = std::abs(scaled - std::round(scaled)) < 1e-9 ? std::round(scaled) : std::ceil(scaled);
  return std::copysign(digits * magnitude, value);
}

Data_scales Scales_of(const Cycle_set& cycles) {
  double largest = cycles.Largest_response();
  if (!(largest > 0.0)) largest = 1.0;
  double span = 0.0;
  for (const Cycle& cycle : cycles.Cycles) {
    if (!cycle.T.empty()) {
      const auto [low, high] = std::minmax_element(cycle.T.begin(), cycle.T.end());
      span = std::max(span, std::max(*high, cycle.Injection_end) - std::min(*low, cycle.Injection_start));
    }
  }
  if (!(span > 0.0)) span = 1.0;
  Data_scales scales;
  scales.Rmax = {0.0, Round_away(10.0 * largest)};
  scales.Level = {-Round_away(10.0 * largest), Round_away(10.0 * largest)};
  scales.Drift = {-Round_away(10.0 * largest / span), Round_away(10.0 * largest / span)};
  return scales;
}

}  // namespace Tessel::Kinetics
