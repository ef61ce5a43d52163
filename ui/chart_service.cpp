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
#include <limits>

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

constexpr qreal marker_size = 7.0;

}  // namespace

struct Chart::Impl : QObject {
  QPointer<QChartView> view;
  QChart* chart = nullptr;
  QValueAxis* axis_x = nullptr;
  QValueAxis* axis_y = nullptr;
  std::vector<QScatterSeries*> series;
  Outline_overlay* outline = nullptr;
  Axis_state state_x;
  Axis_state state_y;
  Mouse_handler mouse_down;
  Mouse_handler mouse_move;
  Mouse_handler mouse_up;

  QScatterSeries* At(std::size_t position) const {
    return position < series.size() ? series[position] : nullptr;
  }

  QScatterSeries* New_series(const std::string& name) {
    auto* s = new QScatterSeries(chart);
    s->setName(QString::fromStdString(name));
    s->setMarkerSize(marker_size);
    s->setPen(QPen(Qt::NoPen));
    chart->addSeries(s);
    s->attachAxis(axis_x);
    s->attachAxis(axis_y);
    series.push_back(s);
    return s;
  }

  // Automatic scaling: the points' range with a small margin, for each limit not set.
  void Update_ranges() {
    double lo_x = std::numeric_limits<double>::infinity();
    double hi_x = -lo_x;
    double lo_y = lo_x;
    double hi_y = hi_x;
    for (const QScatterSeries* s : series) {
      for (const QPointF& p : s->points()) {
        lo_x = std::min(lo_x, p.x());
        hi_x = std::max(hi_x, p.x());
        lo_y = std::min(lo_y, p.y());
        hi_y = std::max(hi_y, p.y());
      }
    }
    Apply(axis_x, state_x, lo_x, hi_x);
    Apply(axis_y, state_y, lo_y, hi_y);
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
  impl_->chart->removeAllSeries();
  impl_->series.clear();
  impl_->Update_ranges();
}

void Chart::Remove_series_at(std::size_t position) {
  QScatterSeries* s = impl_->At(position);
  if (s == nullptr) return;
  impl_->chart->removeSeries(s);
  impl_->series.erase(impl_->series.begin() + static_cast<std::ptrdiff_t>(position));
  delete s;
  impl_->Update_ranges();
}

void Chart::Remove_series_named(const std::string& name) {
  const QString wanted = QString::fromStdString(name);
  for (std::size_t i = impl_->series.size(); i-- > 0;) {
    if (impl_->series[i]->name() == wanted) Remove_series_at(i);
  }
}

std::size_t Chart::Series_count() const { return impl_->series.size(); }

std::string Chart::Series_name(std::size_t position) const {
  const QScatterSeries* s = impl_->At(position);
  return s != nullptr ? s->name().toStdString() : std::string();
}

void Chart::Add_point(std::size_t series, double x, double y) {
  Add_points(series, {Chart_point{x, y}});
}

void Chart::Add_points(std::size_t series, const std::vector<Chart_point>& points) {
  QScatterSeries* s = impl_->At(series);
  if (s == nullptr || points.empty()) return;
  QList<QPointF> list = s->points();
  list.reserve(list.size() + static_cast<qsizetype>(points.size()));
  for (const Chart_point& p : points) list.append(QPointF(p.X, p.Y));
  // replace() redraws once; append() of a list redraws the whole series for every point.
  s->replace(list);
  impl_->Update_ranges();
}

std::size_t Chart::Point_count(std::size_t series) const {
  const QScatterSeries* s = impl_->At(series);
  return s != nullptr ? static_cast<std::size_t>(s->count()) : 0;
}

Chart_point Chart::Point(std::size_t series, std::size_t index) const {
  const QScatterSeries* s = impl_->At(series);
  if (s == nullptr || index >= static_cast<std::size_t>(s->count())) return {};
  const QPointF p = s->at(static_cast<int>(index));
  return {p.x(), p.y()};
}

void Chart::Set_point_colour(std::size_t series, std::size_t index, Point_colour colour) {
  QScatterSeries* s = impl_->At(series);
  if (s == nullptr || index >= static_cast<std::size_t>(s->count())) return;
  const int i = static_cast<int>(index);
  if (colour == Point_colour::Default) {
    s->clearPointConfiguration(i, QXYSeries::PointConfiguration::Color);
    return;
  }
  s->setPointConfiguration(i, QXYSeries::PointConfiguration::Color,
                           QColor(colour == Point_colour::Red ? Qt::red : Qt::black));
}

void Chart::Set_point_colours(std::size_t series, const std::vector<Point_colour>& colours) {
  QScatterSeries* s = impl_->At(series);
  if (s == nullptr) return;
  QHash<int, QHash<QXYSeries::PointConfiguration, QVariant>> all;
  const std::size_t count = std::min(colours.size(), static_cast<std::size_t>(s->count()));
  for (std::size_t i = 0; i < count; ++i) {
    if (colours[i] == Point_colour::Default) continue;
    all[static_cast<int>(i)][QXYSeries::PointConfiguration::Color] =
        QColor(colours[i] == Point_colour::Red ? Qt::red : Qt::black);
  }
  // One call: each setPointConfiguration() rebuilds every marker of the series.
  s->setPointsConfiguration(all);
}

Point_colour Chart::Point_colour_of(std::size_t series, std::size_t index) const {
  const QScatterSeries* s = impl_->At(series);
  if (s == nullptr || index >= static_cast<std::size_t>(s->count())) return Point_colour::Default;
  const auto config = s->pointConfiguration(static_cast<int>(index));
  const auto found = config.find(QXYSeries::PointConfiguration::Color);
  if (found == config.end()) return Point_colour::Default;
  const QColor colour = found->value<QColor>();
  if (colour == QColor(Qt::red)) return Point_colour::Red;
  if (colour == QColor(Qt::black)) return Point_colour::Black;
  return Point_colour::Default;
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
    in_chart = chart->mapToPosition(QPointF(x, y), impl_->series.front());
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
