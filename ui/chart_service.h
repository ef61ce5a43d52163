// The chart control the window draws on: named point or line series on one chart area ("ChartArea1")
// with its legend ("Legend1"), axis limits, titles and scales, value-to-pixel conversion, point
// colours, the red selection outline and mouse events. The chart library stays behind this class. A
// series keeps every point given; a long one is drawn reduced to its extremes per column of the plot
// (as Column_extremes keeps them), drawn anew after the changes of one handler and on every change of
// the x range or the plot width.
#pragma once

#include <QColor>
#include <QPoint>
#include <QPointF>
#include <QRect>
#include <QString>
#include <QtCore/qnamespace.h>

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "formats/data_load.h"  // Chart_point

class QWidget;

namespace Brenvale {

enum class Point_colour { Default, Red, Black };

enum class Chart_axis { X, Y };

// Markers at the points of a series, or a line through them in their order.
enum class Series_style { Points, Line };

// How a series is drawn.
struct Series_look {
  Series_style Style = Series_style::Points;
  QColor Colour;      // an invalid colour leaves the choice to the chart
  double Size = 7.0;  // marker diameter or line width, in pixels
  bool In_legend = true;
  // Points may get colours of their own (Set_point_colours). Without, the series draws its markers as
  // one picture, much faster for thousands of points, and ignores point colours.
  bool Point_colours = true;
};

class Chart {
 public:
  // Mouse position in pixels of the chart control, and the button pressed or released (for a
  // move, the buttons held).
  using Mouse_handler = std::function<void(QPoint position, Qt::MouseButtons buttons)>;

  // Builds the chart control named object_name under parent, with "ChartArea1", "Legend1" docked
  // at the top and the empty point series "Series1".
  Chart(QWidget* parent, const QString& object_name);
  ~Chart();
  Chart(const Chart&) = delete;
  Chart& operator=(const Chart&) = delete;

  // The chart control, for layouts and tests.
  QWidget* Widget() const;

  // Adds a point series bound to a chart area and a legend; only "ChartArea1" and "Legend1"
  // exist, so both name the one chart and its legend.
  void Add_series(const std::string& name, const std::string& chart_area, const std::string& legend);
  // Adds a point series by name only, on the chart area and legend.
  void Add_series(const std::string& name);
  // Adds a series drawn with that look.
  void Add_series(const std::string& name, const Series_look& look);
  // The series' look, with the colour it is drawn in.
  Series_look Look_of(std::size_t series) const;
  void Set_legend_visible(bool visible);
  void Remove_all_series();
  // Positions follow the order of addition; a position past the end is ignored.
  void Remove_series_at(std::size_t position);
  std::size_t Series_count() const;
  std::string Series_name(std::size_t position) const;

  // Appends points to the series at that position, in order.
  void Add_points(std::size_t series, const std::vector<Chart_point>& points);
  // Replaces every point of the series; their colours go back to the default.
  void Set_points(std::size_t series, const std::vector<Chart_point>& points);
  // Every point of the series, drawn or not.
  std::size_t Point_count(std::size_t series) const;
  Chart_point Point(std::size_t series, std::size_t index) const;
  // The points the chart draws of the series, in order, with every pending change applied.
  std::vector<Chart_point> Drawn_points(std::size_t series) const;
  // Every point's colour at once (one redraw); colours[i] is point i's.
  void Set_point_colours(std::size_t series, const std::vector<Point_colour>& colours);
  Point_colour Point_colour_of(std::size_t series, std::size_t index) const;

  // A limit that was never set follows the points (automatic scaling); a set one stays.
  double Axis_minimum(Chart_axis axis) const;
  double Axis_maximum(Chart_axis axis) const;
  void Set_axis_minimum(Chart_axis axis, double value);
  void Set_axis_maximum(Chart_axis axis, double value);
  // Back to automatic scaling on both axes.
  void Reset_axis_limits();
  // Automatic scaling leaves a margin around the points and ends on round values, so no point sits on
  // the plot's edge.

  void Set_axis_title(Chart_axis axis, const std::string& title);
  std::string Axis_title(Chart_axis axis) const;
  // A base-10 logarithmic axis; it shows positive values only, and its automatic range spans whole
  // decades.
  void Set_axis_logarithmic(Chart_axis axis, bool logarithmic);
  bool Axis_logarithmic(Chart_axis axis) const;

  // From now on this chart's X axis shows the lead's X range and scale, and its plot area keeps the
  // lead's left and right edges, so that a chart placed under the lead, as wide as it, reads on the
  // same axis. nullptr ends it. Either chart may be destroyed first.
  void Follow_x_axis(Chart* lead);

  // Draws every pending change now, where it would otherwise wait for the event loop (before a
  // picture of the chart is taken).
  void Update_now();

  // Pixel position, relative to the chart control, of an axis value pair.
  QPointF Value_to_pixel(double x, double y) const;
  // The axis value pair at a pixel position relative to the chart control (Value_to_pixel undone).
  Chart_point Pixel_to_value(QPointF pixel) const;

  // Repaints the chart and erases the selection outline.
  void Redraw();
  // Draws the red outline of rect over the chart until the next redraw.
  void Draw_rectangle_outline(const QRect& rect);
  // The outline being shown, if any.
  std::optional<QRect> Rectangle_outline() const;

  void On_mouse_down(Mouse_handler handler);
  void On_mouse_move(Mouse_handler handler);
  void On_mouse_up(Mouse_handler handler);

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace Brenvale
