// Zoom of the series workbench's chart, window-free: axis limits from a rectangle or from the four
// typed boxes, the texts the boxes show, and the history that "UnZoom" steps back through.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <vector>

#include "store/numbers.h"

namespace Brenvale {

// The limits of a chart's two axes.
struct Axis_limits {
  double X_min = 0.0;
  double X_max = 0.0;
  double Y_min = 0.0;
  double Y_max = 0.0;
};

// The limits of the rectangle between two corners given in axis values, whichever way it was drawn.
Axis_limits Limits_between(double x1, double y1, double x2, double y2);

// Captions of the four boxes, in the order Min X, Max X, Min Y, Max Y, as messages name them.
const std::array<std::string, 4>& Axis_box_captions();

// The four boxes read; no limits and the message when a box does not read as a finite number or a
// minimum is not below its maximum.
struct Axis_boxes_read {
  std::optional<Axis_limits> Limits;
  std::string Message;
};
Axis_boxes_read Read_axis_boxes(const std::array<std::string, 4>& texts, const Number_locale& locale);

// What the boxes show for the limits: six significant digits in the locale's notation.
std::array<std::string, 4> Axis_box_texts(const Axis_limits& limits, const Number_locale& locale);

// The axes before each zoom; "UnZoom" goes back one step. An entry without limits is the automatic
// scaling the chart had.
class Zoom_history {
 public:
  // Notes the axes as they were before a zoom.
  void Zoomed(const std::optional<Axis_limits>& before) { steps_.push_back(before); }
  bool Empty() const { return steps_.empty(); }
  // The axes to go back to: the last noted one, taken off the history; automatic scaling when empty.
  std::optional<Axis_limits> Back();

 private:
  std::vector<std::optional<Axis_limits>> steps_;
};

}  // namespace Brenvale
