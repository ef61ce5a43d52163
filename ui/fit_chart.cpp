#include "ui/fit_chart.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>

namespace Brenvale {

namespace {

// Dense measured points lie under the fitted line of their colour: see-through and small, so the
// line and the scatter of the data around it both show. Sparse ones are drawn plainly.
constexpr std::size_t sparse_points = 300;
constexpr double fit_width = 2.0;

Series_look Measured_look(QColor colour, std::size_t points) {
  const bool sparse = points <= sparse_points;
  colour.setAlpha(sparse ? 230 : 110);
  return {Series_style::Points, colour, sparse ? 8.0 : 5.0, true, false};
}

// Dense residuals, a trace in time, are drawn as a line as instruments' software draws them: thousands
// of markers more would cost the chart library a quarter of a second at every drawing.
Series_look Residual_look(QColor colour, std::size_t points) {
  if (points > sparse_points) {
    colour.setAlpha(190);
    return {Series_style::Line, colour, 1.0, false};
  }
  colour.setAlpha(230);
  return {Series_style::Points, colour, 6.0, false, false};
}

}  // namespace

QColor Source_colour(std::size_t i) {
  // The "tab10" palette of scientific plotting, its grey last: the legend's fit entry is near it.
  static const std::array<QRgb, 10> palette = {0x1f77b4, 0xff7f0e, 0x2ca02c, 0xd62728, 0x9467bd,
                                               0x8c564b, 0xe377c2, 0xbcbd22, 0x17becf, 0x7f7f7f};
  return QColor::fromRgb(palette[i % palette.size()]);
}

void Draw_fit_charts(Chart& fit, Chart& residuals, const Fit_curves& curves) {
  fit.Remove_all_series();
  fit.Reset_axis_limits();
  residuals.Remove_all_series();
  residuals.Reset_axis_limits();
  fit.Set_axis_title(Chart_axis::X, curves.X_title);
  fit.Set_axis_title(Chart_axis::Y, curves.Y_title);
  fit.Set_axis_logarithmic(Chart_axis::X, curves.X_logarithmic);
  residuals.Follow_x_axis(&fit);
  residuals.Set_axis_title(Chart_axis::X, curves.X_title);
  residuals.Set_axis_title(Chart_axis::Y, curves.Residual_title);
  residuals.Set_legend_visible(false);

  const std::size_t n = curves.Sources.size();
  for (std::size_t i = 0; i < n; ++i) {
    const Source_curves& s = curves.Sources[i];
    fit.Add_series(s.Label, Measured_look(Source_colour(i), s.Measured.size()));
    fit.Add_points(i, s.Measured);
  }
  if (!curves.Has_fit) {
    fit.Update_now();
    return;
  }
  for (std::size_t i = 0; i < n; ++i) {
    const Source_curves& s = curves.Sources[i];
    fit.Add_series(s.Label + " fit", {Series_style::Line, Source_colour(i).darker(115), fit_width, false});
    fit.Add_points(n + i, s.Fitted);
  }
  fit.Add_series(Fit_legend_name, {Series_style::Line, QColor(Qt::black), fit_width, true});

  double x_min = std::numeric_limits<double>::infinity();
  double x_max = -std::numeric_limits<double>::infinity();
  for (const Source_curves& s : curves.Sources) {
    for (const Chart_point& p : s.Measured) {
      // A logarithmic axis has no place for the others.
      if (curves.X_logarithmic && !(p.X > 0.0)) continue;
      x_min = std::min(x_min, p.X);
      x_max = std::max(x_max, p.X);
    }
  }
  // Around zero, so that a bias of the fit shows as a shift; residuals below a millionth of the
  // responses' span are no different from zero, and so is a scale below that.
  double response_low = std::numeric_limits<double>::infinity();
  double response_high = -std::numeric_limits<double>::infinity();
  double largest = 0.0;
  for (const Source_curves& s : curves.Sources) {
    for (const Chart_point& p : s.Measured) {
      response_low = std::min(response_low, p.Y);
      response_high = std::max(response_high, p.Y);
    }
    for (const Chart_point& p : s.Residuals) {
      if (std::isfinite(p.Y)) largest = std::max(largest, std::abs(p.Y));
    }
  }
  const double floor = response_low < response_high ? 1e-6 * (response_high - response_low) : 1e-6;
  const double reach = std::max(1.1 * largest, floor);
  residuals.Set_axis_minimum(Chart_axis::Y, -reach);
  residuals.Set_axis_maximum(Chart_axis::Y, reach);
  residuals.Add_series("zero", {Series_style::Line, QColor(Qt::gray), 1.0, false});
  if (x_min <= x_max) residuals.Add_points(0, {{x_min, 0.0}, {x_max, 0.0}});
  for (std::size_t i = 0; i < n; ++i) {
    const Source_curves& s = curves.Sources[i];
    residuals.Add_series(s.Label + " residuals", Residual_look(Source_colour(i), s.Residuals.size()));
    residuals.Add_points(1 + i, s.Residuals);
  }
  // Drawn once, with the plot edges of both charts set: every marker moved later costs.
  fit.Update_now();
}

}  // namespace Brenvale
