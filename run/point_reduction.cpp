#include "run/point_reduction.h"

#include <cmath>
#include <cstdint>

namespace Brenvale {

namespace {

// Column of x: 0 .. Columns-1 inside the grid, -1 left of it, Columns right of it.
class Column_of {
 public:
  explicit Column_of(const Column_grid& grid)
      : min_(grid.X_min),
        max_(grid.X_max),
        columns_(grid.Columns == 0 ? 1 : static_cast<std::int64_t>(grid.Columns)),
        // A range that is empty, reversed or not finite leaves every point in column 0.
        scale_(grid.X_max > grid.X_min && std::isfinite(grid.X_max - grid.X_min)
                   ? static_cast<double>(columns_) / (grid.X_max - grid.X_min)
                   : 0.0) {}

  std::int64_t operator()(double x) const {
    if (scale_ == 0.0) return 0;
    if (x < min_) return -1;
    if (x > max_) return columns_;
    const auto column = static_cast<std::int64_t>(std::floor((x - min_) * scale_));
    return column < columns_ ? column : columns_ - 1;
  }

 private:
  double min_;
  double max_;
  std::int64_t columns_;
  double scale_;
};

// Collects the kept indices in ascending order, each once.
class Kept {
 public:
  explicit Kept(std::vector<std::size_t>& out) : out_(out) {}
  void Add(std::size_t i) {
    if (out_.empty() || out_.back() < i) out_.push_back(i);
  }
  void Add_pair(std::size_t a, std::size_t b, bool one) {
    Add(a < b ? a : b);
    if (!one) Add(a < b ? b : a);
  }

 private:
  std::vector<std::size_t>& out_;
};

bool Finite(const Chart_point& p) { return std::isfinite(p.X) && std::isfinite(p.Y); }

}  // namespace

std::vector<std::size_t> Column_extremes(const std::vector<Chart_point>& points, const Column_grid& grid) {
  std::vector<std::size_t> out;
  Kept kept(out);
  const Column_of column_of(grid);

  bool in_stretch = false;
  int direction = 0;  // +1 rising, -1 falling, 0 not known yet
  std::size_t previous = 0;
  std::int64_t column = 0;
  std::size_t lowest = 0;
  std::size_t highest = 0;

  const auto start = [&](std::size_t i) {
    in_stretch = true;
    direction = 0;
    column = column_of(points[i].X);
    lowest = highest = i;
    kept.Add(i);
  };
  const auto flush_column = [&] {
    kept.Add_pair(lowest, highest, points[highest].Y - points[lowest].Y <= grid.Y_merge);
  };
  const auto finish = [&] {
    flush_column();
    kept.Add(previous);
  };

  for (std::size_t i = 0; i < points.size(); ++i) {
    const Chart_point& p = points[i];
    if (!Finite(p)) continue;
    if (!in_stretch) {
      start(i);
      previous = i;
      continue;
    }
    const double step = p.X - points[previous].X;
    const int sign = step > 0.0 ? 1 : (step < 0.0 ? -1 : 0);
    if (sign != 0 && direction == 0) direction = sign;
    if (sign != 0 && sign != direction) {
      // x turns back: a new curve starts here.
      finish();
      start(i);
      previous = i;
      continue;
    }
    const std::int64_t c = column_of(p.X);
    if (c != column) {
      // The stretch runs one way, so the column it leaves is complete.
      flush_column();
      column = c;
      lowest = highest = i;
    } else {
      if (p.Y < points[lowest].Y) lowest = i;
      if (p.Y > points[highest].Y) highest = i;
    }
    previous = i;
  }
  if (in_stretch) finish();
  return out;
}

}  // namespace Brenvale
