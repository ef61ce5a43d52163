/*
 * Subtracts, averages and shifts export curves. Curves are turned into series so that
 * On_first_grid can bring them onto the first one's times; results are then written back as
 * curves.
 */
#include "treatment/referencing.h"

#include <algorithm>

#include "treatment/series_operations.h"
#include "treatment/series_store.h"

namespace Brenvale {
namespace {

// Points pair up to the shorter of X and Y; a surplus on either side is ignored.
Data_series_point As_series(const Export_curve& curve) {
  Data_series_point series;
  const std::size_t n = std::min(curve.X.size(), curve.Y.size());
  series.Coordinate.resize(n);
  for (std::size_t i = 0; i < n; ++i) series.Coordinate[i] = {curve.X[i], curve.Y[i]};
  series.Nb_Point = static_cast<std::int32_t>(n);
  series.Nom_serie = curve.Legend;
  return series;
}

}  // namespace

Export_curve Subtract_curve(const Export_curve& curve, const Export_curve& reference, std::size_t& dropped) {
  const Data_series_point a = As_series(curve);
  const Data_series_point b = As_series(reference);
  const Common_grid grid = On_first_grid({&a, &b});
  // Starting from a copy keeps the legend and injection times of the curve; only X and Y are
  // replaced.
  Export_curve out = curve;
  out.X = grid.X;
  out.Y.resize(grid.X.size());
  for (std::size_t k = 0; k < grid.X.size(); ++k) out.Y[k] = grid.Y[0][k] - grid.Y[1][k];
  // Curve times 0 to 4 against a reference from 1 to 4 lose time 0, so dropped is 1.
  dropped = a.Coordinate.size() - grid.X.size();
  return out;
}

Export_curve Mean_curve(const std::vector<const Export_curve*>& curves) {
  Export_curve mean;
  if (curves.empty()) return mean;
  std::vector<Data_series_point> series;
  series.reserve(curves.size());
  for (const Export_curve* c : curves) series.push_back(As_series(*c));
  std::vector<const Data_series_point*> pointers;
  // Pointers are taken once the vector is full, so no growth can invalidate them.
  for (const Data_series_point& s : series) pointers.push_back(&s);
  const Common_grid grid = On_first_grid(pointers);
  mean.Legend = "mean";
  mean.X = grid.X;
  mean.Y.assign(grid.X.size(), 0.0);
  for (const std::vector<double>& y : grid.Y) {
    for (std::size_t k = 0; k < y.size(); ++k) mean.Y[k] += y[k] / static_cast<double>(grid.Y.size());
  }
  return mean;
}

Export_curve Shift_times(const Export_curve& curve, double shift) {
  Export_curve out = curve;
  for (double& t : out.X) t -= shift;
  // The injection times move with the points, so they stay on the curve's own axis.
  if (out.Injection_start) *out.Injection_start -= shift;
  if (out.Injection_end) *out.Injection_end -= shift;
  return out;
}

double Time_step(const Export_curve& curve) {
  if (curve.X.size() < 2) return 0.0;
  std::vector<double> gaps(curve.X.size() - 1);
  for (std::size_t i = 0; i + 1 < curve.X.size(); ++i) gaps[i] = curve.X[i + 1] - curve.X[i];
  // An even number of gaps gives the upper middle one: 1, 1, 2, 3 gives 2.
  const std::size_t mid = gaps.size() / 2;
  std::nth_element(gaps.begin(), gaps.begin() + static_cast<std::ptrdiff_t>(mid), gaps.end());
  return gaps[mid];
}

}  // namespace Brenvale
