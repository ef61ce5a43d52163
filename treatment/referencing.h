// Referencing the curves of an export before they are cut: a reference curve (reference flow cell or
// sensor) subtracted point by point, a blank cycle subtracted from every cycle, times moved so that
// the injection starts at 0.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "formats/instrument_export.h"

namespace Brenvale {

// The curve less the reference, on the curve's times: the reference is read at each of them by linear
// interpolation between its neighbouring points (as the workbench's arithmetic reads a series), and a
// time outside the reference's range is dropped. dropped receives how many were.
Export_curve Subtract_curve(const Export_curve& curve, const Export_curve& reference, std::size_t& dropped);

// The curve with every time less shift (shift = the injection start puts that start at 0).
Export_curve Shift_times(const Export_curve& curve, double shift);

// The point-by-point mean of the curves on the first one's times (read as Subtract_curve reads a
// reference); empty without curves.
Export_curve Mean_curve(const std::vector<const Export_curve*>& curves);

// The typical time step of a curve: the median of its gaps; 0 below two points.
double Time_step(const Export_curve& curve);

}  // namespace Brenvale
