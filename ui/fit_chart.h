// The result chart and the residual chart under it, drawn from a fit's curves: each source in a
// colour of its own, its measured points (see-through when dense) and its fitted curve as a line of
// that colour, and its residuals around a zero line on the same X axis, as points or, dense, as a
// trace. The window and the report pictures draw with this one code.
#pragma once

#include <QColor>

#include <cstddef>

#include "run/fit_curves.h"
#include "ui/chart_service.h"

namespace Brenvale {

// The colour of the source at position i of a drawing: ten colours told apart easily, then again.
QColor Source_colour(std::size_t i);

// Height in pixels below which the residual chart has no room for its axis title.
inline constexpr int residual_min_height = 180;

// Legend entry of the fitted curves, drawn as a line.
inline constexpr const char* Fit_legend_name = "fit";

// Replaces what both charts show by the curves. Series of fit: each source's measured points (named
// by its label, in source order), then each source's fitted curve ("<label> fit", out of the legend),
// then the legend entry of the curves; of residuals: the zero line ("zero"), then each source's
// residuals ("<label> residuals"). residuals follows fit's X axis.
void Draw_fit_charts(Chart& fit, Chart& residuals, const Fit_curves& curves);

}  // namespace Brenvale
