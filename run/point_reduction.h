// Which points of a long series a chart draws: in every pixel column, the lowest and highest point of
// each stretch of the series, so the picture keeps its shape and its extremes with a small share of
// the points. The series itself is not changed; only the drawing is reduced.
#pragma once

#include <cstddef>
#include <vector>

#include "params/data_load.h"  // Chart_point

namespace Brenvale {

// The part of the x axis a chart shows, the number of columns it is cut into, and the y distance under
// which two points of a column look as one.
struct Column_grid {
  double X_min = 0.0;
  double X_max = 0.0;
  std::size_t Columns = 1;
  double Y_merge = 0.0;
};

// Indices, ascending, of the points to draw. The series is cut into stretches in which x only rises or
// only falls (each curve of several overlaid ones is a stretch); of every stretch its first and last
// point are kept and, in each column it crosses, its points of least and greatest y (the first of equal
// ones; only the earlier of the two when they are at most Y_merge apart). Points left or right of the grid count as one column on each side; points with a coordinate
// that is not finite are not drawn. An empty or reversed range is one column.
std::vector<std::size_t> Column_extremes(const std::vector<Chart_point>& points, const Column_grid& grid);

}  // namespace Brenvale
