// The default bounds of the kinetic models' parameters and of the four test types' alike: rate constants
// over the ranges SPR measures, levels from the data's largest response.
#pragma once

#include "kinetics/cycle_data.h"

namespace Tessel::Kinetics {

struct Bound_pair {
  double Min = 0.0;
  double Max = 0.0;
};

// Association rate constants, 1/(M*s), and dissociation rate constants, 1/s.
inline constexpr Bound_pair kKon_bounds{1e2, 1e8};
inline constexpr Bound_pair kKoff_bounds{1e-6, 1.0};

// Bounds that scale with the data.
struct Data_scales {
  Bound_pair Rmax;   // 0 to 10 x the largest response
  Bound_pair Level;  // -/+ 10 x the largest response: starts, bulk, offsets
  Bound_pair Drift;  // -/+ 10 x the largest response per longest cycle span, RU/s
};

// The largest response of the cycles (1 when all are zero), the scales rounded away from zero to two
// significant digits.
Data_scales Scales_of(const Cycle_set& cycles);

// The value rounded away from zero to two significant digits, as the nearest double to its decimal text:
// the rule of every data-dependent default bound.
double Round_outward(double value);

}  // namespace Tessel::Kinetics
