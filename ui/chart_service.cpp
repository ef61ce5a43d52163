#include "ui/chart_service.h"

#include <QChart>
#include <QChartView>
#include <QGraphicsLayout>
#include <QLegend>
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

// Smallest and largest finite coordinates of a series.
struct Bounds {
  double x_min = std::numeric_limits<double>::infinity();
  double x_max = -std::numeric_limits<double>::infinity();
  double y_min = std::numeric_limits<double>::infinity();
  double y_max = -std::numeric_limits<double>::infinity();

  void Take(const Chart_point& p) {
    if (!std::isfinite(p.X) || !std::isfinite(p.Y)) return;
    x_min = std::min(x_min, p.X);
    x_max = std::max(x_max, p.X);
    y_min = std::min(y_min, p.Y);
    y_max = std::max(y_max, p.Y);
  }
  void Take(const Bounds& b) {
    x_min = std::min(x_min, b.x_min);
    x_max = std::max(x_max, b.x_max);
    y_min = std::min(y_min, b.y_min);
    y_max = std::max(y_max, b.y_max);
  }
};

constexpr qreal marker_size = 7.0;

// A long series is drawn as its extremes in columns of this width, with a point at least every
// marker height between extremes far apart and one for two less than half a marker apart: markers
// then overlap along every curve, so the reduced drawing shows the outline the whole series would,
// with a few thousand markers at most (each costs the chart library tens of microseconds to build).
constexpr double column_pixels = 4.0;

QColor Colour(Point_colour colour) { return QColor(colour == Point_colour::Red ? Qt::red : Qt::black); }

// A series as the program sees it (every point, every colour) and the part of it that is drawn.
struct Series_state {
  QScatterSeries* drawn = nullptr;
  std::vector<Chart_point> points;
  std::vector<Point_colour> colours;  // empty while every point has the default colour
  Bounds bounds;
  std::vector<std::size_t> shown;  // indices of the drawn points
  bool colours_changed = false;
};

}  // namespace

struct Chart::Impl : QObject {
  QPointer<QChartView> view;
  QChart* chart = nullptr;
  QValueAxis* axis_x = nullptr;
  QValueAxis* axis_y = nullptr;
  std::vector<Series_state> series;
  Outline_overlay* outline = nullptr;
  Axis_state state_x;
  Axis_state state_y;
  Mouse_handler mouse_down;
  Mouse_handler mouse_move;
  Mouse_handler mouse_up;
  bool refresh_posted = false;

  Series_state* At(std::size_t position) {
    return position < series.size() ? &series[position] : nullptr;
  }
  const Series_state* At(std::size_t position) const {
    return position < series.size() ? &series[position] : nullptr;
  }

  void New_series(const std::string& name) {
    auto* s = new QScatterSeries(chart);
    s->setName(QString::fromStdString(name));
    s->setMarkerSize(marker_size);
    s->setPen(QPen(Qt::NoPen));
    chart->addSeries(s);
    s->attachAxis(axis_x);
    s->attachAxis(axis_y);
    Series_state state;
    state.drawn = s;
    series.push_back(std::move(state));
  }

  // Automatic scaling: the points' range with a small margin, for each limit not set.
  void Update_ranges() {
    Bounds all;
    for (const Series_state& s : series) all.Take(s.bounds);
    Apply(axis_x, state_x, all.x_min, all.x_max);
    Apply(axis_y, state_y, all.y_min, all.y_max);
    Schedule_refresh();
  }

  static void Apply(QValueAxis* axis, const Axis_state& state, double lo, double hi) {
    if (!(lo <= hi)) {
      lo = 0.0;
      hi = 1.0;
    } else {
      const double span = hi - lo;
      const double margin = span > 0.0 ? span * 0.05 : (lo != 0.0 ? std::abs(lo) * 0.1 : 1.0);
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
    axis->setRange(lo, hi);
  }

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
    // Before the first layout the plot area is empty; the drawing follows when it gets its size.
    const QRectF area = chart->plotArea();
    const double width = std::max(area.width(), 200.0);
    const double height = std::max(area.height(), 100.0);
    const Column_grid grid{axis_x->min(), axis_x->max(), static_cast<std::size_t>(width / column_pixels),
                           (axis_y->max() - axis_y->min()) / height * marker_size};
    for (Series_state& s : series) {
      std::vector<std::size_t> shown;
      if (s.points.size() <= 2 * grid.Columns) {
        shown.resize(s.points.size());
        for (std::size_t i = 0; i < shown.size(); ++i) shown[i] = i;
      } else {
        shown = Column_extremes(s.points, grid);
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
        if (!s.colours.empty()) {
          for (std::size_t k = 0; k < s.shown.size(); ++k) {
            const Point_colour colour = s.colours[s.shown[k]];
            if (colour == Point_colour::Default) continue;
            all[static_cast<int>(k)][QXYSeries::PointConfiguration::Color] = Colour(colour);
          }
        }
        // One call: each setPointConfiguration() rebuilds every marker of the series.
        s.drawn->setPointsConfiguration(all);
        s.colours_changed = false;
      }
    }
  }

  void Flush() const {
    if (refresh_posted) const_cast<Impl*>(this)->Refresh();
  }

  Axis_state& State(Chart_axis axis) { return axis == Chart_axis::X ? state_x : state_y; }
  QValueAxis* Axis(Chart_axis axis) const { return axis == Chart_axis::X ? axis_x : axis_y; }

  bool eventFilter(QObject* watched, QEvent* event) override {
    if (view == nullptr) return false;
    const QEvent::Type type = event->type();
    if (type == QEvent::Resize && watched == view.data() && !outline->isHidden()) {
      outline->setGeometry(view->rect());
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
  auto* view = new QChartView(chart, parent);
  view->setObjectName(object_name);
  view->setRenderHint(QPainter::Antialiasing);
  view->setRubberBand(QChartView::NoRubberBand);
  view->setMouseTracking(false);
  impl_->view = view;
  impl_->chart = chart;
  impl_->axis_x = new QValueAxis(chart);
  impl_->axis_y = new QValueAxis(chart);
  // Concentrations in mol/L need the exponent form to stay readable.
  impl_->axis_x->setLabelFormat(QStringLiteral("%.4g"));
  impl_->axis_y->setLabelFormat(QStringLiteral("%.4g"));
  chart->addAxis(impl_->axis_x, Qt::AlignBottom);
  chart->addAxis(impl_->axis_y, Qt::AlignLeft);
  impl_->outline = new Outline_overlay(view);
  // A wider or narrower plot has more or fewer columns to draw.
  QObject::connect(chart, &QChart::plotAreaChanged, impl_.get(), [impl = impl_.get()] { impl->Schedule_refresh(); });
  impl_->New_series("Series1");
  impl_->Update_ranges();
  view->installEventFilter(impl_.get());
  view->viewport()->installEventFilter(impl_.get());
}

Chart::~Chart() {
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

void Chart::Add_series(const std::string& name) {
  impl_->New_series(name);
}

void Chart::Remove_all_series() {
  // removeAllSeries() deletes the series objects.
  impl_->chart->removeAllSeries();
  impl_->series.clear();
  impl_->Update_ranges();
}

void Chart::Remove_series_at(std::size_t position) {
  Series_state* s = impl_->At(position);
  if (s == nullptr) return;
  QScatterSeries* drawn = s->drawn;
  impl_->chart->removeSeries(drawn);
  impl_->series.erase(impl_->series.begin() + static_cast<std::ptrdiff_t>(position));
  delete drawn;
  impl_->Update_ranges();
}

void Chart::Remove_series_named(const std::string& name) {
  const QString wanted = QString::fromStdString(name);
  for (std::size_t i = impl_->series.size(); i-- > 0;) {
    if (impl_->series[i].drawn->name() == wanted) Remove_series_at(i);
  }
}

std::size_t Chart::Series_count() const { return impl_->series.size(); }

std::string Chart::Series_name(std::size_t position) const {
  const Series_state* s = impl_->At(position);
  return s != nullptr ? s->drawn->name().toStdString() : std::string();
}

void Chart::Add_point(std::size_t series, double x, double y) {
  Add_points(series, {Chart_point{x, y}});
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

void Chart::Set_point_colour(std::size_t series, std::size_t index, Point_colour colour) {
  Series_state* s = impl_->At(series);
  if (s == nullptr || index >= s->points.size()) return;
  if (s->colours.empty()) s->colours.resize(s->points.size(), Point_colour::Default);
  s->colours[index] = colour;
  s->colours_changed = true;
  impl_->Schedule_refresh();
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

double Chart::Axis_minimum(Chart_axis axis) const { return impl_->Axis(axis)->min(); }

double Chart::Axis_maximum(Chart_axis axis) const { return impl_->Axis(axis)->max(); }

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

QPointF Chart::Value_to_pixel(double x, double y) const {
  QChart* chart = impl_->chart;
  // A pending legend or axis change would otherwise leave the plot area of the last layout.
  if (chart->layout() != nullptr) chart->layout()->activate();
  QPointF in_chart;
  if (!impl_->series.empty()) {
    in_chart = chart->mapToPosition(QPointF(x, y), impl_->series.front().drawn);
  } else {
    const QRectF area = chart->plotArea();
    const QValueAxis* ax = impl_->axis_x;
    const QValueAxis* ay = impl_->axis_y;
    in_chart = QPointF(area.left() + (x - ax->min()) / (ax->max() - ax->min()) * area.width(),
                       area.bottom() - (y - ay->min()) / (ay->max() - ay->min()) * area.height());
  }
  const QChartView* view = impl_->view;
  const QPointF in_viewport = view->viewportTransform().map(chart->mapToScene(in_chart));
  return in_viewport + QPointF(view->viewport()->pos());
}

Chart_point Chart::Pixel_to_value(QPointF pixel) const {
  QChart* chart = impl_->chart;
  if (chart->layout() != nullptr) chart->layout()->activate();
  const QChartView* view = impl_->view;
  const QPointF in_viewport = pixel - QPointF(view->viewport()->pos());
  const QPointF in_chart = chart->mapFromScene(view->viewportTransform().inverted().map(in_viewport));
  QPointF value;
  if (!impl_->series.empty()) {
    value = chart->mapToValue(in_chart, impl_->series.front().drawn);
  } else {
    const QRectF area = chart->plotArea();
    const QValueAxis* ax = impl_->axis_x;
    const QValueAxis* ay = impl_->axis_y;
    value = QPointF(ax->min() + (in_chart.x() - area.left()) / area.width() * (ax->max() - ax->min()),
                    ay->min() + (area.bottom() - in_chart.y()) / area.height() * (ay->max() - ay->min()));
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
