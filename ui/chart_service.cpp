#include "ui/chart_service.h"

#include <QChart>
#include <QChartView>
#include <QGraphicsLayout>
#include <QGraphicsScene>
#include <QImage>
#include <QLegend>
#include <QLegendMarker>
#include <QLineSeries>
#include <QLogValueAxis>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QScatterSeries>
#include <QValueAxis>
#include <QWidget>

#include <algorithm>
#include <cmath>
#include <limits>

#include "run/point_reduction.h"

namespace Brenvale {

namespace {

// Paints the selection outline over the chart without taking its mouse events.
class Outline_overlay : public QWidget {
 public:
  explicit Outline_overlay(QWidget* parent) : QWidget(parent) {
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_NoSystemBackground);
    setObjectName(QStringLiteral("rectangle_outline"));
    hide();
  }
  void Set_rectangle(const QRect& rect) {
    rect_ = rect;
    setGeometry(parentWidget()->rect());
    show();
    raise();
    update();
  }
  QRect Rectangle() const { return rect_; }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.setPen(QPen(Qt::red, 1));
    painter.setBrush(Qt::NoBrush);
    painter.drawRect(rect_);
  }

 private:
  QRect rect_;
};

struct Axis_state {
  bool minimum_set = false;
  bool maximum_set = false;
  double minimum = 0.0;
  double maximum = 0.0;
};

constexpr double infinity = std::numeric_limits<double>::infinity();

// Smallest and largest finite values of one coordinate, and the smallest positive one (log axes).
struct Extent {
  double min = infinity;
  double max = -infinity;
  double min_positive = infinity;

  void Take(double v) {
    min = std::min(min, v);
    max = std::max(max, v);
    if (v > 0.0) min_positive = std::min(min_positive, v);
  }
  void Take(const Extent& e) {
    min = std::min(min, e.min);
    max = std::max(max, e.max);
    min_positive = std::min(min_positive, e.min_positive);
  }
};

// Extents of the points of a series with both coordinates finite.
struct Bounds {
  Extent x;
  Extent y;

  void Take(const Chart_point& p) {
    if (!std::isfinite(p.X) || !std::isfinite(p.Y)) return;
    x.Take(p.X);
    y.Take(p.Y);
  }
  void Take(const Bounds& b) {
    x.Take(b.x);
    y.Take(b.y);
  }
};

// Share of the points' span left free at each end of an automatic range.
constexpr double range_margin = 0.05;

// A long series is drawn as its extremes in columns of this width, with a point at least every
// marker height between extremes far apart and one for two less than half a marker apart: markers
// then overlap along every curve, so the reduced drawing shows the outline the whole series would,
// with a few thousand markers at most (each costs the chart library tens of microseconds to build).
constexpr double column_pixels = 4.0;
// The plot size the reduction works with is rounded down to a multiple of this, in pixels.
constexpr double size_step = 64.0;

QColor Colour(Point_colour colour) { return QColor(colour == Point_colour::Red ? Qt::red : Qt::black); }

// A marker drawn by the series itself, as one picture for all its points: a marker of its own for each
// point costs the chart library tens of microseconds to make and again to delete.
QImage Light_marker(const QColor& colour, double size) {
  const int side = std::max(2, static_cast<int>(std::ceil(2.0 * size)));  // sharp at twice the size
  QImage image(side, side, QImage::Format_ARGB32_Premultiplied);
  image.fill(Qt::transparent);
  QPainter painter(&image);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setPen(Qt::NoPen);
  painter.setBrush(colour);
  painter.drawEllipse(QRectF(0.0, 0.0, side, side));
  return image;
}

// A series as the program sees it (every point, every colour) and the part of it that is drawn.
struct Series_state {
  QXYSeries* drawn = nullptr;
  Series_look look;
  std::vector<Chart_point> points;
  std::vector<Point_colour> colours;  // empty while every point has the default colour
  Bounds bounds;
  std::vector<std::size_t> shown;  // indices of the drawn points
  bool colours_changed = false;
  bool configured = false;  // the drawn series holds point colours
};

double Axis_min(const QAbstractAxis* axis) {
  if (const auto* log = qobject_cast<const QLogValueAxis*>(axis)) return log->min();
  return static_cast<const QValueAxis*>(axis)->min();
}

double Axis_max(const QAbstractAxis* axis) {
  if (const auto* log = qobject_cast<const QLogValueAxis*>(axis)) return log->max();
  return static_cast<const QValueAxis*>(axis)->max();
}

bool Is_log(const QAbstractAxis* axis) { return qobject_cast<const QLogValueAxis*>(axis) != nullptr; }

// The step of about six labelled ticks over span: 1, 2, 2.5 or 5 times a power of ten.
double Tick_step(double span) {
  const double raw = span / 6.0;
  const double power = std::pow(10.0, std::floor(std::log10(raw)));
  for (double factor : {1.0, 2.0, 2.5, 5.0}) {
    if (factor * power >= raw) return factor * power;
  }
  return 10.0 * power;
}

// Sets the range with ticks on round values, wherever the range ends. Ticks at a set interval are
// counted over the range, so the interval of an earlier, smaller range would give billions of them:
// the axis counts its ticks while the range changes, and takes the new interval after.
void Set_range(QValueAxis* axis, double lo, double hi) {
  axis->setTickType(QValueAxis::TicksFixed);
  axis->setRange(lo, hi);
  const double step = Tick_step(hi - lo);
  if (!(step > 0.0) || !std::isfinite(step) || !((hi - lo) / step < 100.0)) return;
  axis->setTickInterval(step);
  axis->setTickAnchor(std::ceil(lo / step) * step);
  axis->setTickType(QValueAxis::TicksDynamic);
}

// A linear axis's automatic range: the values' span with a margin at each end, so no point lies on
// the plot's edge; a set limit stays as it is.
void Apply_linear(QValueAxis* axis, const Axis_state& state, const Extent& values) {
  double lo = values.min;
  double hi = values.max;
  if (!(lo <= hi)) {
    lo = 0.0;
    hi = 1.0;
  } else {
    const double span = hi - lo;
    const double margin = span > 0.0 ? span * range_margin : (lo != 0.0 ? std::abs(lo) * 0.1 : 1.0);
    lo -= margin;
    hi += margin;
  }
  if (state.minimum_set) lo = state.minimum;
  if (state.maximum_set) hi = state.maximum;
  if (!(lo < hi)) {
    if (state.minimum_set && !state.maximum_set) {
      hi = lo + 1.0;
    } else {
      lo = hi - 1.0;
    }
  }
  Set_range(axis, lo, hi);
}

// A logarithmic axis's automatic range: the positive values' span with a margin of the same share of
// its decades, widened to whole decades so that at least two labelled ticks show.
void Apply_log(QLogValueAxis* axis, const Axis_state& state, const Extent& values) {
  double lo = values.min_positive;
  double hi = values.max;
  if (!(lo <= hi) || !(hi > 0.0)) {
    lo = 1.0;
    hi = 10.0;
  } else {
    const double decades = std::max(std::log10(hi / lo), 0.2);
    lo = std::pow(10.0, std::floor(std::log10(lo) - decades * range_margin));
    hi = std::pow(10.0, std::ceil(std::log10(hi) + decades * range_margin));
  }
  if (state.minimum_set && state.minimum > 0.0) lo = state.minimum;
  if (state.maximum_set && state.maximum > 0.0) hi = state.maximum;
  if (!(lo < hi)) {
    if (state.minimum_set && !state.maximum_set) {
      hi = lo * 10.0;
    } else {
      lo = hi / 10.0;
    }
  }
  axis->setRange(lo, hi);
}

}  // namespace

struct Chart::Impl : QObject {
  QPointer<QChartView> view;
  QChart* chart = nullptr;
  // The axes shown: one of the linear and logarithmic axes of each direction.
  QAbstractAxis* axis_x = nullptr;
  QAbstractAxis* axis_y = nullptr;
  QValueAxis* linear_x = nullptr;
  QValueAxis* linear_y = nullptr;
  QLogValueAxis* log_x = nullptr;
  QLogValueAxis* log_y = nullptr;
  std::vector<Series_state> series;
  // The chart whose X axis this one shows, and the charts that show this one's.
  QPointer<Impl> lead;
  std::vector<QPointer<Impl>> followers;
  bool align_posted = false;
  Outline_overlay* outline = nullptr;
  Axis_state state_x;
  Axis_state state_y;
  Mouse_handler mouse_down;
  Mouse_handler mouse_move;
  Mouse_handler mouse_up;
  bool refresh_posted = false;
  bool ranges_dirty = false;

  Series_state* At(std::size_t position) {
    return position < series.size() ? &series[position] : nullptr;
  }
  const Series_state* At(std::size_t position) const {
    return position < series.size() ? &series[position] : nullptr;
  }

  void New_series(const std::string& name, const Series_look& look) {
    QXYSeries* s = nullptr;
    if (look.Style == Series_style::Line) {
      auto* line = new QLineSeries(chart);
      if (look.Colour.isValid()) line->setPen(QPen(look.Colour, look.Size));
      s = line;
    } else {
      auto* points = new QScatterSeries(chart);
      points->setMarkerSize(look.Size);
      points->setPen(QPen(Qt::NoPen));
      if (look.Colour.isValid()) points->setBrush(look.Colour);
      s = points;
    }
    s->setName(QString::fromStdString(name));
    chart->addSeries(s);
    // Attaching sets the axis to a range of the chart's own for a moment: ticks at the set interval
    // would be counted over it, possibly by the billion.
    for (QAbstractAxis* axis : {axis_x, axis_y}) {
      if (auto* linear = qobject_cast<QValueAxis*>(axis)) linear->setTickType(QValueAxis::TicksFixed);
    }
    s->attachAxis(axis_x);
    s->attachAxis(axis_y);
    for (QLegendMarker* marker : chart->legend()->markers(s)) {
      marker->setVisible(look.In_legend);
      // A see-through colour is drawn opaque in the legend, to be read there.
      if (look.Colour.isValid() && look.Style == Series_style::Points) {
        QColor solid = look.Colour;
        solid.setAlpha(255);
        marker->setBrush(solid);
      }
    }
    Series_state state;
    state.drawn = s;
    state.look = look;
    // Qt draws no markers at all once a series' light marker is taken away: it is set for good.
    if (look.Style == Series_style::Points && !look.Point_colours) {
      s->setLightMarker(Light_marker(s->color(), look.Size));
    }
    series.push_back(std::move(state));
  }

  // The ranges are set anew before the next drawing or reading of them: a completion adds tens of
  // series, and each new range lays the chart out again.
  void Update_ranges() {
    ranges_dirty = true;
    Schedule_refresh();
    for (const QPointer<Impl>& f : followers) {
      if (f != nullptr) f->Update_ranges();
    }
  }

  // Automatic scaling: the points' range with a small margin, for each limit not set; the X axis of a
  // follower is its lead's.
  void Ensure_ranges() {
    if (lead != nullptr) lead->Ensure_ranges();
    if (!ranges_dirty) return;
    ranges_dirty = false;
    Bounds all;
    for (const Series_state& s : series) all.Take(s.bounds);
    if (lead != nullptr) {
      Take_lead_x();
    } else {
      Apply(axis_x, state_x, all.x);
    }
    Apply(axis_y, state_y, all.y);
  }

  static void Apply(QAbstractAxis* axis, const Axis_state& state, const Extent& values) {
    if (auto* log = qobject_cast<QLogValueAxis*>(axis)) {
      Apply_log(log, state, values);
    } else {
      Apply_linear(static_cast<QValueAxis*>(axis), state, values);
    }
  }

  void Take_lead_x() {
    Set_log(Chart_axis::X, Is_log(lead->axis_x));
    if (auto* own = qobject_cast<QValueAxis*>(axis_x)) {
      Set_range(own, Axis_min(lead->axis_x), Axis_max(lead->axis_x));
    } else {
      axis_x->setRange(Axis_min(lead->axis_x), Axis_max(lead->axis_x));
    }
  }

  // Shows the linear or the logarithmic axis of that direction, with the same title, every series
  // attached to it. Both stay on the chart, the other one hidden: an axis taken off a chart leaves
  // pieces of its drawing behind.
  void Set_log(Chart_axis which, bool logarithmic) {
    QAbstractAxis*& axis = which == Chart_axis::X ? axis_x : axis_y;
    if (Is_log(axis) == logarithmic) return;
    QAbstractAxis* const linear = which == Chart_axis::X ? linear_x : linear_y;
    QAbstractAxis* const log = which == Chart_axis::X ? log_x : log_y;
    QAbstractAxis* replacement = logarithmic ? log : linear;
    replacement->setTitleText(axis->titleText());
    for (const Series_state& s : series) {
      s.drawn->detachAxis(axis);
      s.drawn->attachAxis(replacement);
    }
    axis->setVisible(false);
    replacement->setVisible(true);
    axis = replacement;
  }

  // Gives this chart and each follower the same left and right plot edges: the chart whose edge lies
  // further out gets a wider margin there, so the widest axis labels set the edge for all. An edge
  // does not follow the margin one for one (a first or last X label wider than the Y labels takes
  // room too), so this runs after each layout until the edges agree. Returns whether a margin changed.
  bool Align_followers() {
    align_posted = false;
    std::vector<Impl*> group{this};
    for (const QPointer<Impl>& f : followers) {
      if (f != nullptr) group.push_back(f.data());
    }
    if (group.size() < 2) return false;
    // Edges are compared on the screen: charts not shown, or of two widths, have nothing to agree on.
    for (Impl* c : group) {
      if (c->view == nullptr || !c->view->isVisible() || c->view->width() != view->width()) return false;
    }
    std::vector<QRectF> area;
    double left = -infinity;
    double right = infinity;
    for (Impl* c : group) {
      if (c->chart->layout() != nullptr) c->chart->layout()->activate();
      area.push_back(c->chart->plotArea());
      left = std::max(left, area.back().left());
      right = std::min(right, area.back().right());
    }
    std::vector<QMargins> margins;
    for (Impl* c : group) margins.push_back(c->chart->margins());
    // One side: each margin widened by how far its edge lies outside the innermost one. Margins only
    // grow, so the edges settle; a new drawing starts again from the base (Follow_x_axis).
    const auto align_side = [&](auto outside, auto get, auto set) {
      for (std::size_t i = 0; i < group.size(); ++i) {
        const double by = outside(area[i]);
        if (by > 0.5) {
          set(margins[i], std::min(get(margins[i]) + std::max(1, static_cast<int>(std::lround(by))),
                                   base_margin + max_alignment));
        }
      }
    };
    align_side([left](const QRectF& a) { return left - a.left(); }, [](const QMargins& m) { return m.left(); },
               [](QMargins& m, int v) { m.setLeft(v); });
    align_side([right](const QRectF& a) { return a.right() - right; }, [](const QMargins& m) { return m.right(); },
               [](QMargins& m, int v) { m.setRight(v); });
    bool changed = false;
    for (std::size_t i = 0; i < group.size(); ++i) {
      if (margins[i] == group[i]->chart->margins()) continue;
      group[i]->chart->setMargins(margins[i]);
      changed = true;
    }
    return changed;
  }

  // After a layout of a chart that shares an X axis, its edges are checked once events are done.
  void Laid_out() {
    Impl* head = lead != nullptr ? lead.data() : this;
    if (head->followers.empty() || head->align_posted) return;
    head->align_posted = true;
    QMetaObject::invokeMethod(head, [head] { head->Align_followers(); }, Qt::QueuedConnection);
  }

  void Reset_side_margins() {
    QMargins m = chart->margins();
    m.setLeft(base_margin);
    m.setRight(base_margin);
    chart->setMargins(m);
  }

  void Unfollow() {
    if (lead == nullptr) return;
    auto& list = lead->followers;
    list.erase(std::remove_if(list.begin(), list.end(),
                              [this](const QPointer<Impl>& f) { return f == nullptr || f == this; }),
               list.end());
    lead = nullptr;
    Reset_side_margins();
  }

  static constexpr int base_margin = 10;
  static constexpr int max_alignment = 200;

  // Many changes in a row (a completion removes, adds and sets four limits) give one new drawing.
  void Schedule_refresh() {
    if (refresh_posted) return;
    refresh_posted = true;
    QMetaObject::invokeMethod(this, [this] { Refresh(); }, Qt::QueuedConnection);
  }

  // Draws the points of every series that the reduction keeps for the axis range and the plot size;
  // a series whose drawn points and colours are unchanged is left alone.
  void Refresh() {
    refresh_posted = false;
    Ensure_ranges();
    // Before the first layout the plot area is empty; the drawing follows when it gets its size.
    const QRectF area = chart->plotArea();
    // In steps of a few columns: a plot a few pixels wider or higher (the edges of charts that share
    // an X axis set after their layout) keeps its drawing instead of reducing every series again.
    const auto stepped = [](double pixels, double least) {
      return std::max(std::floor(pixels / size_step) * size_step, least);
    };
    const double width = stepped(area.width(), 200.0);
    const double height = stepped(area.height(), 100.0);
    const bool x_log = Is_log(axis_x);
    const bool y_log = Is_log(axis_y);
    // A logarithmic axis is cut into columns of equal width on the screen, that is of its logarithms.
    const auto screen = [](double v, bool log) { return log ? (v > 0.0 ? std::log10(v) : std::nan("")) : v; };
    Column_grid grid{screen(Axis_min(axis_x), x_log), screen(Axis_max(axis_x), x_log),
                     static_cast<std::size_t>(width / column_pixels), 0.0};
    const double y_per_pixel =
        (screen(Axis_max(axis_y), y_log) - screen(Axis_min(axis_y), y_log)) / height;
    for (Series_state& s : series) {
      std::vector<std::size_t> shown;
      if (s.points.size() <= 2 * grid.Columns) {
        shown.resize(s.points.size());
        for (std::size_t i = 0; i < shown.size(); ++i) shown[i] = i;
      } else {
        grid.Marker = y_per_pixel * std::max(s.look.Size, 2.0);
        if (x_log || y_log) {
          std::vector<Chart_point> on_screen(s.points.size());
          for (std::size_t i = 0; i < on_screen.size(); ++i) {
            on_screen[i] = {screen(s.points[i].X, x_log), screen(s.points[i].Y, y_log)};
          }
          shown = Column_extremes(on_screen, grid);
        } else {
          shown = Column_extremes(s.points, grid);
        }
      }
      const bool moved = shown != s.shown;
      if (moved) {
        s.shown = std::move(shown);
        QList<QPointF> list;
        list.reserve(static_cast<qsizetype>(s.shown.size()));
        for (std::size_t i : s.shown) list.append(QPointF(s.points[i].X, s.points[i].Y));
        s.drawn->replace(list);
      }
      if (moved || s.colours_changed) {
        QHash<int, QHash<QXYSeries::PointConfiguration, QVariant>> all;
        if (!s.colours.empty() && s.look.Point_colours) {
          for (std::size_t k = 0; k < s.shown.size(); ++k) {
            const Point_colour colour = s.colours[s.shown[k]];
            if (colour == Point_colour::Default) continue;
            all[static_cast<int>(k)][QXYSeries::PointConfiguration::Color] = Colour(colour);
          }
        }
        // One call: each setPointConfiguration() rebuilds every marker of the series; none at all
        // while the series has only its own colour.
        if (!all.isEmpty() || s.configured) s.drawn->setPointsConfiguration(all);
        s.configured = !all.isEmpty();
        s.colours_changed = false;
      }
    }
  }

  void Flush() const {
    if (refresh_posted) const_cast<Impl*>(this)->Refresh();
  }

  Axis_state& State(Chart_axis axis) { return axis == Chart_axis::X ? state_x : state_y; }
  QAbstractAxis* Axis(Chart_axis axis) const { return axis == Chart_axis::X ? axis_x : axis_y; }

  bool eventFilter(QObject* watched, QEvent* event) override {
    if (view == nullptr) return false;
    const QEvent::Type type = event->type();
    if (type == QEvent::Resize && watched == view.data()) {
      if (!outline->isHidden()) outline->setGeometry(view->rect());
      // Other sizes, other edges: the charts that share an X axis align again from the base margins.
      Impl* head = lead != nullptr ? lead.data() : this;
      if (!head->followers.empty()) {
        head->Reset_side_margins();
        for (const QPointer<Impl>& f : head->followers) {
          if (f != nullptr) f->Reset_side_margins();
        }
      }
      return false;
    }
    if (type != QEvent::MouseButtonPress && type != QEvent::MouseMove &&
        type != QEvent::MouseButtonRelease) {
      return false;
    }
    auto* mouse = static_cast<QMouseEvent*>(event);
    QPoint position = mouse->position().toPoint();
    if (watched == view->viewport()) position = view->viewport()->mapTo(view, position);
    if (type == QEvent::MouseButtonPress) {
      if (mouse_down) mouse_down(position, mouse->button());
    } else if (type == QEvent::MouseMove) {
      if (mouse_move) mouse_move(position, mouse->buttons());
    } else if (mouse_up) {
      mouse_up(position, mouse->button());
    }
    // Consumed here, so the viewport's event does not reach the view a second time.
    return true;
  }
};

Chart::Chart(QWidget* parent, const QString& object_name) : impl_(std::make_unique<Impl>()) {
  auto* chart = new QChart();
  chart->legend()->setAlignment(Qt::AlignTop);
  chart->legend()->setVisible(true);
  chart->legend()->setMarkerShape(QLegend::MarkerShapeFromSeries);
  chart->setMargins(QMargins(Impl::base_margin, Impl::base_margin, Impl::base_margin, Impl::base_margin));
  // The plot gets the room: no frame around the chart inside its control.
  chart->layout()->setContentsMargins(0, 0, 0, 0);
  chart->setBackgroundRoundness(0);
  auto* view = new QChartView(chart, parent);
  view->setObjectName(object_name);
  view->setRenderHint(QPainter::Antialiasing);
  view->setRubberBand(QChartView::NoRubberBand);
  view->setMouseTracking(false);
  // Its items move and change with every drawing: an index of their places costs more than it saves.
  view->scene()->setItemIndexMethod(QGraphicsScene::NoIndex);
  impl_->view = view;
  impl_->chart = chart;
  Impl& d = *impl_;
  d.linear_x = new QValueAxis(chart);
  d.linear_y = new QValueAxis(chart);
  d.log_x = new QLogValueAxis(chart);
  d.log_y = new QLogValueAxis(chart);
  // Concentrations in mol/L need the exponent form to stay readable.
  d.linear_x->setLabelFormat(QStringLiteral("%.4g"));
  d.linear_y->setLabelFormat(QStringLiteral("%.4g"));
  for (QLogValueAxis* log : {d.log_x, d.log_y}) {
    log->setBase(10.0);
    log->setLabelFormat(QStringLiteral("%.0e"));
    log->setMinorTickCount(-1);
    log->setRange(1.0, 10.0);
    log->setVisible(false);
  }
  chart->addAxis(d.linear_x, Qt::AlignBottom);
  chart->addAxis(d.log_x, Qt::AlignBottom);
  chart->addAxis(d.linear_y, Qt::AlignLeft);
  chart->addAxis(d.log_y, Qt::AlignLeft);
  d.axis_x = d.linear_x;
  d.axis_y = d.linear_y;
  impl_->outline = new Outline_overlay(view);
  // A wider or narrower plot has more or fewer columns to draw.
  QObject::connect(chart, &QChart::plotAreaChanged, impl_.get(), [impl = impl_.get()] {
    impl->Schedule_refresh();
    // New axis labels or a new size: the charts that share an X axis keep their plot edges together.
    impl->Laid_out();
  });
  impl_->New_series("Series1", Series_look{});
  impl_->Update_ranges();
  view->installEventFilter(impl_.get());
  view->viewport()->installEventFilter(impl_.get());
}

Chart::~Chart() {
  impl_->Unfollow();
  if (impl_->view != nullptr) {
    impl_->view->removeEventFilter(impl_.get());
    impl_->view->viewport()->removeEventFilter(impl_.get());
  }
}

QWidget* Chart::Widget() const { return impl_->view; }

void Chart::Add_series(const std::string& name, const std::string& /*chart_area*/,
                       const std::string& /*legend*/) {
  Add_series(name);
}

void Chart::Add_series(const std::string& name) { Add_series(name, Series_look{}); }

void Chart::Add_series(const std::string& name, const Series_look& look) {
  impl_->New_series(name, look);
  impl_->Update_ranges();
}

Series_look Chart::Look_of(std::size_t series) const {
  const Series_state* s = impl_->At(series);
  if (s == nullptr) return {};
  Series_look look = s->look;
  look.Colour = s->drawn->color();
  return look;
}

void Chart::Set_legend_visible(bool visible) { impl_->chart->legend()->setVisible(visible); }

void Chart::Remove_all_series() {
  // Emptied first: a point series taken off the chart with its points leaves their drawing's memory
  // behind (Qt 6.4), tens of megabytes for a titration. removeAllSeries() deletes the series objects.
  for (const Series_state& s : impl_->series) s.drawn->clear();
  impl_->chart->removeAllSeries();
  impl_->series.clear();
  impl_->Update_ranges();
}

void Chart::Remove_series_at(std::size_t position) {
  Series_state* s = impl_->At(position);
  if (s == nullptr) return;
  QXYSeries* drawn = s->drawn;
  drawn->clear();  // as in Remove_all_series
  impl_->chart->removeSeries(drawn);
  impl_->series.erase(impl_->series.begin() + static_cast<std::ptrdiff_t>(position));
  delete drawn;
  impl_->Update_ranges();
}

std::size_t Chart::Series_count() const { return impl_->series.size(); }

std::string Chart::Series_name(std::size_t position) const {
  const Series_state* s = impl_->At(position);
  return s != nullptr ? s->drawn->name().toStdString() : std::string();
}

void Chart::Add_points(std::size_t series, const std::vector<Chart_point>& points) {
  Series_state* s = impl_->At(series);
  if (s == nullptr || points.empty()) return;
  s->points.insert(s->points.end(), points.begin(), points.end());
  if (!s->colours.empty()) s->colours.resize(s->points.size(), Point_colour::Default);
  for (const Chart_point& p : points) s->bounds.Take(p);
  impl_->Update_ranges();
}

void Chart::Set_points(std::size_t series, const std::vector<Chart_point>& points) {
  Series_state* s = impl_->At(series);
  if (s == nullptr) return;
  s->points = points;
  s->colours.clear();
  s->colours_changed = true;
  // Drawn again from nothing: the same indices now name other points.
  s->shown.clear();
  s->drawn->clear();
  s->bounds = {};
  for (const Chart_point& p : points) s->bounds.Take(p);
  impl_->Update_ranges();
}

std::size_t Chart::Point_count(std::size_t series) const {
  const Series_state* s = impl_->At(series);
  return s != nullptr ? s->points.size() : 0;
}

Chart_point Chart::Point(std::size_t series, std::size_t index) const {
  const Series_state* s = impl_->At(series);
  if (s == nullptr || index >= s->points.size()) return {};
  return s->points[index];
}

std::vector<Chart_point> Chart::Drawn_points(std::size_t series) const {
  impl_->Flush();
  const Series_state* s = impl_->At(series);
  std::vector<Chart_point> drawn;
  if (s == nullptr) return drawn;
  for (const QPointF& p : s->drawn->points()) drawn.push_back({p.x(), p.y()});
  return drawn;
}

void Chart::Set_point_colours(std::size_t series, const std::vector<Point_colour>& colours) {
  Series_state* s = impl_->At(series);
  if (s == nullptr) return;
  s->colours.assign(s->points.size(), Point_colour::Default);
  std::copy_n(colours.begin(), std::min(colours.size(), s->points.size()), s->colours.begin());
  s->colours_changed = true;
  impl_->Schedule_refresh();
}

Point_colour Chart::Point_colour_of(std::size_t series, std::size_t index) const {
  const Series_state* s = impl_->At(series);
  if (s == nullptr || index >= s->colours.size()) return Point_colour::Default;
  return s->colours[index];
}

double Chart::Axis_minimum(Chart_axis axis) const {
  impl_->Ensure_ranges();
  return Axis_min(impl_->Axis(axis));
}

double Chart::Axis_maximum(Chart_axis axis) const {
  impl_->Ensure_ranges();
  return Axis_max(impl_->Axis(axis));
}

void Chart::Set_axis_minimum(Chart_axis axis, double value) {
  Axis_state& state = impl_->State(axis);
  state.minimum_set = true;
  state.minimum = value;
  impl_->Update_ranges();
}

void Chart::Set_axis_maximum(Chart_axis axis, double value) {
  Axis_state& state = impl_->State(axis);
  state.maximum_set = true;
  state.maximum = value;
  impl_->Update_ranges();
}

void Chart::Reset_axis_limits() {
  impl_->state_x = {};
  impl_->state_y = {};
  impl_->Update_ranges();
}

void Chart::Set_axis_title(Chart_axis axis, const std::string& title) {
  impl_->Axis(axis)->setTitleText(QString::fromStdString(title));
}

std::string Chart::Axis_title(Chart_axis axis) const { return impl_->Axis(axis)->titleText().toStdString(); }

void Chart::Set_axis_logarithmic(Chart_axis axis, bool logarithmic) {
  impl_->Set_log(axis, logarithmic);
  impl_->Update_ranges();
}

bool Chart::Axis_logarithmic(Chart_axis axis) const {
  impl_->Ensure_ranges();
  return Is_log(impl_->Axis(axis));
}

void Chart::Follow_x_axis(Chart* lead) {
  impl_->Unfollow();
  // A chart that follows this one cannot lead it.
  if (lead != nullptr && lead != this && lead->impl_->lead != impl_.get()) {
    impl_->lead = lead->impl_.get();
    lead->impl_->followers.emplace_back(impl_.get());
    // Edges set anew: margins of earlier labels may be wider than the new ones need.
    lead->impl_->Reset_side_margins();
  }
  impl_->Update_ranges();
}

void Chart::Update_now() {
  Impl* head = impl_->lead != nullptr ? impl_->lead.data() : impl_.get();
  std::vector<Impl*> group{head};
  for (const QPointer<Impl>& f : head->followers) {
    if (f != nullptr) group.push_back(f.data());
  }
  for (Impl* c : group) c->Ensure_ranges();
  // A few rounds of layout and alignment: a new margin moves only the plot edge it is meant to move.
  for (int round = 0; round < 4; ++round) {
    for (Impl* c : group) {
      if (c->chart->layout() != nullptr) c->chart->layout()->activate();
    }
    if (!head->Align_followers()) break;
  }
  for (Impl* c : group) c->Flush();
}

QPointF Chart::Value_to_pixel(double x, double y) const {
  QChart* chart = impl_->chart;
  // A pending legend or axis change would otherwise leave the plot area of the last layout.
  impl_->Ensure_ranges();
  if (chart->layout() != nullptr) chart->layout()->activate();
  QPointF in_chart;
  if (!impl_->series.empty()) {
    in_chart = chart->mapToPosition(QPointF(x, y), impl_->series.front().drawn);
  } else {
    const QRectF area = chart->plotArea();
    const QAbstractAxis* ax = impl_->axis_x;
    const QAbstractAxis* ay = impl_->axis_y;
    const auto share = [](const QAbstractAxis* axis, double v) {
      if (Is_log(axis)) return std::log10(v / Axis_min(axis)) / std::log10(Axis_max(axis) / Axis_min(axis));
      return (v - Axis_min(axis)) / (Axis_max(axis) - Axis_min(axis));
    };
    in_chart = QPointF(area.left() + share(ax, x) * area.width(), area.bottom() - share(ay, y) * area.height());
  }
  const QChartView* view = impl_->view;
  const QPointF in_viewport = view->viewportTransform().map(chart->mapToScene(in_chart));
  return in_viewport + QPointF(view->viewport()->pos());
}

Chart_point Chart::Pixel_to_value(QPointF pixel) const {
  QChart* chart = impl_->chart;
  impl_->Ensure_ranges();
  if (chart->layout() != nullptr) chart->layout()->activate();
  const QChartView* view = impl_->view;
  const QPointF in_viewport = pixel - QPointF(view->viewport()->pos());
  const QPointF in_chart = chart->mapFromScene(view->viewportTransform().inverted().map(in_viewport));
  QPointF value;
  if (!impl_->series.empty()) {
    value = chart->mapToValue(in_chart, impl_->series.front().drawn);
  } else {
    const QRectF area = chart->plotArea();
    const auto at = [](const QAbstractAxis* axis, double share) {
      if (Is_log(axis)) return Axis_min(axis) * std::pow(Axis_max(axis) / Axis_min(axis), share);
      return Axis_min(axis) + share * (Axis_max(axis) - Axis_min(axis));
    };
    value = QPointF(at(impl_->axis_x, (in_chart.x() - area.left()) / area.width()),
                    at(impl_->axis_y, (area.bottom() - in_chart.y()) / area.height()));
  }
  return {value.x(), value.y()};
}

void Chart::Redraw() {
  impl_->outline->hide();
  impl_->view->viewport()->update();
}

void Chart::Draw_rectangle_outline(const QRect& rect) { impl_->outline->Set_rectangle(rect); }

std::optional<QRect> Chart::Rectangle_outline() const {
  if (impl_->outline->isHidden()) return std::nullopt;
  return impl_->outline->Rectangle();
}

void Chart::On_mouse_down(Mouse_handler handler) { impl_->mouse_down = std::move(handler); }
void Chart::On_mouse_move(Mouse_handler handler) { impl_->mouse_move = std::move(handler); }
void Chart::On_mouse_up(Mouse_handler handler) { impl_->mouse_up = std::move(handler); }

}  // namespace Brenvale
