// Which points of a long series a chart draws: in every pixel column, the lowest and highest point of
// each stretch of the series (and between them, where they are far apart, enough points to leave no
// gap), so the picture keeps its shape and its extremes with a small share of the points. The series
// itself is not changed; only the drawing is reduced.
#pragma once

#include <cstddef>
#include <vector>

#include "formats/data_load.h"  // Chart_point

namespace Brenvale {

// The part of the x axis a chart shows, the number of columns it is cut into, and the height of a
// drawn marker in y units (0: extremes only).
struct Column_grid {
  double X_min = 0.0;
  double X_max = 0.0;
  std::size_t Columns = 1;
  double Marker = 0.0;
};

// Indices, ascending, of the points to draw. The series is cut into stretches in which x only rises or
// only falls (each curve of several overlaid ones is a stretch); of every stretch its first and last
// point are kept and, in each column it crosses, its points of least and greatest y (the first of equal
// ones). Two extremes at most half a marker apart are drawn as the earlier one; two more than a marker
// apart get with them the first point of each of up to Max_bands equal bands of at most a marker's
// height between them, so no gap opens along a steep curve. Points left or right of the grid count as one column on each side; points with a
// coordinate that is not finite are not drawn. An empty or reversed range is one column.
std::vector<std::size_t> Column_extremes(const std::vector<Chart_point>& points, const Column_grid& grid);

// Bands of one column at most: a spike taller than this many markers is drawn with spaced markers.
inline constexpr std::size_t Max_bands = 16;

}  // namespace Brenvale
