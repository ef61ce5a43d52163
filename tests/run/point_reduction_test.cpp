// The chart's point reduction: worked cases with the exact points kept, and long overlaid noisy curves
// checked against a reference that groups every point by stretch and column and takes each group's
// extremes by brute force.
#include "run/point_reduction.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <map>
#include <random>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace Brenvale {
namespace {

using Indices = std::vector<std::size_t>;

std::vector<Chart_point> Points(const std::vector<double>& x, const std::vector<double>& y) {
  std::vector<Chart_point> points;
  for (std::size_t i = 0; i < x.size(); ++i) points.push_back({x[i], y[i]});
  return points;
}

TEST(Column_extremes, WorkedCases) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  struct Case {
    const char* name;
    std::vector<double> x;
    std::vector<double> y;
    Column_grid grid;
    Indices kept;
  };
  const Case cases[] = {
      {"empty series", {}, {}, {0.0, 1.0, 10}, {}},
      {"one point", {3.0}, {4.0}, {0.0, 1.0, 10}, {0}},
      // Columns [0,2) [2,4) [4,6]; the last x lies on the range's end and counts in the last column.
      {"three columns of a rising curve",
       {0.0, 0.6, 1.2, 2.0, 2.6, 3.2, 4.0, 4.6, 5.2, 6.0},
       {1.0, 5.0, 3.0, 2.0, 2.0, 2.0, 9.0, 0.0, 4.0, 7.0},
       {0.0, 6.0, 3},
       {0, 1, 3, 6, 7, 9}},
      // The second curve starts again at x = 0: its own extremes stay though the first curve's are higher.
      {"two overlaid curves in one column",
       {0, 1, 2, 3, 4, 5, 0, 1, 2, 3, 4, 5},
       {10, 10, 11, 10, 10, 10, 0, 0, -1, 0, 0, 0},
       {0.0, 5.0, 1},
       {0, 2, 5, 6, 8, 11}},
      {"a falling curve is one stretch",
       {5, 4, 3, 2, 1, 0},
       {0, 3, 1, 2, 0, 1},
       {0.0, 6.0, 1},
       {0, 1, 5}},
      // Grid [2, 4] of one column: the points left of it are one column, those right of it another.
      {"points outside the grid",
       {0.0, 1.0, 1.5, 2.0, 3.0, 4.0, 5.0, 5.5, 6.0},
       {1.0, 3.0, 2.0, 5.0, 6.0, 4.0, 8.0, 7.0, 9.0},
       {2.0, 4.0, 1},
       {0, 1, 4, 5, 7, 8}},
      {"points that cannot be drawn are left out and do not cut the curve",
       {0.0, 1.0, 2.0, nan, 3.0, 4.0, 5.0},
       {1.0, 0.0, 2.0, 5.0, inf, 1.5, 1.0},
       {0.0, 5.0, 1},
       {0, 1, 2, 6}},
      {"an empty range is one column", {0, 1, 2, 3}, {2, 0, 3, 1}, {1.0, 1.0, 100}, {0, 1, 2, 3}},
      {"a reversed range is one column", {0, 1, 2, 3, 4}, {2, 2, 0, 3, 1}, {4.0, 0.0, 100}, {0, 2, 3, 4}},
      {"no columns counts as one", {0, 1, 2, 3, 4}, {2, 2, 0, 3, 1}, {0.0, 4.0, 0}, {0, 2, 3, 4}},
      // Columns [0,2) [2,4) [4,6], markers 1 high: the first column's extremes are 0.4 apart, the
      // second's 0.6, neither more than a marker.
      {"extremes within half a marker are drawn once",
       {0.0, 0.5, 1.0, 1.5, 2.0, 2.5, 3.0, 3.5, 4.0, 5.0},
       {1.0, 1.2, 0.8, 1.0, 5.0, 5.6, 5.3, 5.1, 2.0, 2.0},
       {0.0, 6.0, 3, 1.0},
       {0, 1, 4, 5, 8, 9}},
      // One column rising 4.5 markers: five bands of 0.9, whose first points are 0, 2, 4, 6 and 8.
      {"a steep rising column keeps a point a band",
       {0.0, 0.2, 0.4, 0.6, 0.8, 1.0, 1.2, 1.4, 1.6, 1.8},
       {0.0, 0.5, 1.0, 1.5, 2.0, 2.5, 3.0, 3.5, 4.0, 4.5},
       {0.0, 2.0, 1, 1.0},
       {0, 2, 4, 6, 8, 9}},
      // The same column falling: the first points of bands 4 .. 0 are 0, 2, 4, 6 and 8.
      {"a steep falling column keeps a point a band",
       {0.0, 0.2, 0.4, 0.6, 0.8, 1.0, 1.2, 1.4, 1.6, 1.8},
       {4.5, 4.0, 3.5, 3.0, 2.5, 2.0, 1.5, 1.0, 0.5, 0.0},
       {0.0, 2.0, 1, 1.0},
       {0, 2, 4, 6, 8, 9}},
      // A spike of 100 markers between two flat stretches of the same column: 16 bands at most.
      {"a spike gets at most Max_bands bands",
       {0.0, 0.1, 0.2, 0.3, 0.4, 0.5, 0.6, 0.7, 0.8, 0.9, 1.0, 1.1, 1.2, 1.3, 1.4, 1.5, 1.6, 1.7, 1.8, 1.9,
        2.0, 2.1},
       {0.0, 5.0, 10.0, 15.0, 20.0, 25.0, 30.0, 35.0, 40.0, 45.0, 50.0, 55.0, 60.0, 65.0, 70.0, 75.0, 80.0,
        85.0, 90.0, 95.0, 100.0, 0.0},
       {0.0, 3.0, 1, 1.0},
       // Bands of 6.25: the first point at or above 6.25 k for k = 0 .. 15.
       {0, 2, 3, 4, 5, 7, 8, 9, 10, 12, 13, 14, 15, 17, 18, 19, 20, 21}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Column_extremes(Points(c.x, c.y), c.grid), c.kept);
  }
}

// Independent of the implementation's single pass: every finite point is given its stretch (a turn of
// x starts a new one) and its column, the groups are formed in a map, and each group's extremes are
// found with min_element and max_element.
std::set<std::size_t> Reference(const std::vector<Chart_point>& points, const Column_grid& grid) {
  std::vector<std::size_t> finite;
  for (std::size_t i = 0; i < points.size(); ++i) {
    if (std::isfinite(points[i].X) && std::isfinite(points[i].Y)) finite.push_back(i);
  }
  std::vector<int> stretch(points.size(), 0);
  int current = 0;
  int direction = 0;
  for (std::size_t k = 1; k < finite.size(); ++k) {
    const double step = points[finite[k]].X - points[finite[k - 1]].X;
    const int sign = (step > 0) - (step < 0);
    if (sign != 0 && direction != 0 && sign != direction) {
      ++current;
      direction = 0;
    } else if (sign != 0) {
      direction = sign;
    }
    stretch[finite[k]] = current;
  }
  const double width = (grid.X_max - grid.X_min) / static_cast<double>(grid.Columns);
  std::map<std::pair<int, long>, std::vector<std::size_t>> groups;
  std::map<int, std::vector<std::size_t>> stretches;
  for (std::size_t i : finite) {
    const double x = points[i].X;
    long column = x < grid.X_min ? -1 : (x > grid.X_max ? static_cast<long>(grid.Columns) : 0);
    if (x >= grid.X_min && x <= grid.X_max) {
      column = std::min(static_cast<long>((x - grid.X_min) / width), static_cast<long>(grid.Columns) - 1);
    }
    groups[{stretch[i], column}].push_back(i);
    stretches[stretch[i]].push_back(i);
  }
  std::set<std::size_t> kept;
  const auto by_y = [&](std::size_t a, std::size_t b) { return points[a].Y < points[b].Y; };
  for (const auto& [key, members] : groups) {
    const std::size_t lowest = *std::min_element(members.begin(), members.end(), by_y);
    // The first of equal highest points: the last element max_element would not be it.
    const double top = points[*std::max_element(members.begin(), members.end(), by_y)].Y;
    const std::size_t highest =
        *std::find_if(members.begin(), members.end(), [&](std::size_t i) { return points[i].Y == top; });
    const double low = points[lowest].Y;
    if (top - low <= grid.Marker / 2) {
      kept.insert(std::min(lowest, highest));
      continue;
    }
    kept.insert(lowest);
    kept.insert(highest);
    if (grid.Marker == 0.0 || top - low <= grid.Marker) continue;
    // Bands between the extremes: each one's first member.
    const double bands = std::min(std::ceil((top - low) / grid.Marker), 16.0);
    const double height = (top - low) / bands;
    std::map<long, std::size_t> first_in_band;
    for (std::size_t i : members) {
      const long band = std::min(static_cast<long>((points[i].Y - low) / height), static_cast<long>(bands) - 1);
      first_in_band.emplace(band, i);
    }
    for (const auto& [band, i] : first_in_band) kept.insert(i);
  }
  for (const auto& [key, members] : stretches) {
    kept.insert(members.front());
    kept.insert(members.back());
  }
  return kept;
}

TEST(Column_extremes, OverlaidNoisyCurvesAgreeWithTheReference) {
  struct Case {
    const char* name;
    std::size_t curves;
    std::size_t points_per_curve;
    std::size_t columns;
    double shown_from;  // share of the curves' x range where the grid starts and ends
    double shown_to;
    double marker;
  };
  const Case cases[] = {
      {"eight cycles, whole range, 300 columns", 8, 7000, 300, 0.0, 1.0, 0.0},
      {"eight cycles, zoomed in, 1000 columns", 8, 7000, 1000, 0.25, 0.4, 0.0},
      {"one curve, fewer points than columns", 1, 500, 2000, 0.0, 1.0, 0.0},
      {"eight cycles, markers of a noise deviation", 8, 7000, 300, 0.0, 1.0, 0.8},
      {"eight cycles, markers of a tenth of a noise deviation", 8, 7000, 300, 0.0, 1.0, 0.08},
  };
  std::mt19937 random(7);
  std::normal_distribution<double> noise(0.0, 0.8);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const double span = 780.0;
    Column_grid grid{c.shown_from * span, c.shown_to * span, c.columns, c.marker};
    const double width = (grid.X_max - grid.X_min) / static_cast<double>(c.columns);
    std::vector<Chart_point> points;
    for (std::size_t curve = 0; curve < c.curves; ++curve) {
      for (std::size_t k = 0; k < c.points_per_curve; ++k) {
        // Abscissas kept clear of the column edges, so no rounding of the column formula matters.
        double x = span * static_cast<double>(k) / static_cast<double>(c.points_per_curve - 1);
        const double from_edge = std::fmod(x - grid.X_min, width);
        if (std::abs(from_edge) < 1e-6 * width || std::abs(width - from_edge) < 1e-6 * width) x += 1e-3 * width;
        const double y = 16.0 * static_cast<double>(curve + 1) * (1.0 - std::exp(-x / 120.0)) + noise(random);
        points.push_back({x, y});
      }
    }
    const std::vector<std::size_t> kept = Column_extremes(points, grid);
    ASSERT_TRUE(std::is_sorted(kept.begin(), kept.end()));
    ASSERT_TRUE(std::adjacent_find(kept.begin(), kept.end()) == kept.end());
    const std::set<std::size_t> expected = Reference(points, grid);
    EXPECT_EQ(std::set<std::size_t>(kept.begin(), kept.end()), expected);
    EXPECT_EQ(kept.front(), 0u);
    EXPECT_EQ(kept.back(), points.size() - 1);
    // Two points a column (or its bands) and the ends of each curve, at most.
    const std::size_t per_column = c.marker > 0.0 ? Max_bands : 2;
    EXPECT_LE(kept.size(), c.curves * (per_column * (c.columns + 2) + 2));
  }
}

}  // namespace
}  // namespace Brenvale
