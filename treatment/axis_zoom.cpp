/*
 * Turns a drawn rectangle or four typed texts into axis limits, formats limits back into texts,
 * and steps back through the noted axes. The four boxes share one order, so texts, values and
 * captions go by the same index.
 */
#include "treatment/axis_zoom.h"

#include <algorithm>
#include <cmath>

#include "store/messages.h"

namespace Brenvale {

Axis_limits Limits_between(double x1, double y1, double x2, double y2) {
  return {std::min(x1, x2), std::max(x1, x2), std::min(y1, y2), std::max(y1, y2)};
}

const std::array<std::string, 4>& Axis_box_captions() {
  static const std::array<std::string, 4> captions = {"Min Axe X", "Max Axe X", "Min Axe Y", "Man Axe Y"};
  return captions;
}

Axis_boxes_read Read_axis_boxes(const std::array<std::string, 4>& texts, const Number_locale& locale) {
  Axis_boxes_read read;
  std::array<double, 4> values{};
  for (std::size_t i = 0; i < 4; ++i) {
    // A blank box gets its own message before any parsing; the first bad box ends the read with
    // Limits unset.
    if (texts[i].find_first_not_of(" \t") == std::string::npos) {
      read.Message = "Error: " + Axis_box_captions()[i] + " is empty";
      return read;
    }
    const std::optional<double> value = Parse_double(texts[i], locale);
    if (!value || !std::isfinite(*value)) {
      read.Message = "Error: " + Axis_box_captions()[i] + " is not a number: " + Printable_text(texts[i]) +
                     Number_separator_note(texts[i], locale);
      return read;
    }
    values[i] = *value;
  }
  for (std::size_t i = 0; i < 4; i += 2) {
    // The pairs are (0, 1) for X and (2, 3) for Y. Equal values are refused too: an axis from 5 to
    // 5 has no width.
    if (!(values[i] < values[i + 1])) {
      read.Message = "Error: " + Axis_box_captions()[i] + " must be below " + Axis_box_captions()[i + 1];
      return read;
    }
  }
  read.Limits = Axis_limits{values[0], values[1], values[2], values[3]};
  return read;
}

std::array<std::string, 4> Axis_box_texts(const Axis_limits& limits, const Number_locale& locale) {
  return {Format_general(limits.X_min, 6, locale), Format_general(limits.X_max, 6, locale),
          Format_general(limits.Y_min, 6, locale), Format_general(limits.Y_max, 6, locale)};
}

std::optional<Axis_limits> Zoom_history::Back() {
  // An empty history and a noted automatic scaling both give nullopt; Empty() tells them apart
  // beforehand.
  if (steps_.empty()) return std::nullopt;
  const std::optional<Axis_limits> before = steps_.back();
  steps_.pop_back();
  return before;
}

}  // namespace Brenvale
