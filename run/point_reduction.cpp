#include "run/point_reduction.h"

#include <algorithm>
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
  std::size_t first_in_column = 0;
  std::size_t lowest = 0;
  std::size_t highest = 0;

  // A column's points are consecutive, first_in_column to previous, since its stretch runs one way.
  const auto flush_column = [&] {
    const double low = points[lowest].Y;
    const double span = points[highest].Y - low;
    if (span <= grid.Marker / 2.0) {
      kept.Add(std::min(lowest, highest));
      return;
    }
    std::size_t column_kept[Max_bands + 2];
    std::size_t count = 0;
    column_kept[count++] = lowest;
    column_kept[count++] = highest;
    if (grid.Marker > 0.0 && span > grid.Marker && std::isfinite(span)) {
      const auto bands = static_cast<std::size_t>(std::min(std::ceil(span / grid.Marker), double{Max_bands}));
      const double height = span / static_cast<double>(bands);
      const auto band_of = [&](double y) {
        return std::min(static_cast<std::size_t>((y - low) / height), bands - 1);
      };
      // The first point of every band, whichever way the curve crosses the column: kept points are
      // then at most a band apart.
      bool taken[Max_bands] = {};
      for (std::size_t j = first_in_column; j <= previous; ++j) {
        if (!Finite(points[j])) continue;
        const std::size_t band = band_of(points[j].Y);
        if (!taken[band]) {
          taken[band] = true;
          if (j != lowest && j != highest) column_kept[count++] = j;
        }
      }
    }
    std::sort(column_kept, column_kept + count);
    for (std::size_t k = 0; k < count; ++k) kept.Add(column_kept[k]);
  };
  const auto start = [&](std::size_t i) {
    in_stretch = true;
    direction = 0;
    column = column_of(points[i].X);
    first_in_column = lowest = highest = i;
    kept.Add(i);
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
      first_in_column = lowest = highest = i;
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
