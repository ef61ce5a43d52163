/*
 * Arithmetic, cutting, selection and naming of measured series, with a one-step undo. Operations
 * that combine series go through On_first_grid, which reads the others at the first one's times,
 * so the order of the arguments decides the times of the result. Operations returning a
 * Series_result leave their inputs alone and report a refusal in its Message; Shift, Remove_points
 * and Undo change a series in place. An undo needs Record called before the change and
 * Series_removed called whenever a series leaves the store, because the record finds its series by
 * index.
 */
#include "treatment/series_operations.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "formats/output_file.h"

namespace Brenvale {
namespace {

// Sets Nb_Point from the points themselves, so the stored count and the vector agree in every
// series built here.
Data_series_point New_series(const std::string& name, std::vector<Point_value> points) {
  Data_series_point series;
  series.Nom_serie = name;
  series.Coordinate = std::move(points);
  series.Nb_Point = static_cast<std::int32_t>(series.Coordinate.size());
  return series;
}

// A failed result carries only its message; Series stays empty.
Series_result Failure(std::string message) {
  Series_result result;
  result.Message = std::move(message);
  return result;
}

// The points in order of X; ties keep their order.
std::vector<Point_value> Sorted_by_x(const std::vector<Point_value>& points) {
  std::vector<Point_value> sorted = points;
  std::stable_sort(sorted.begin(), sorted.end(), [](const Point_value& a, const Point_value& b) { return a.X < b.X; });
  return sorted;
}

// Times are compared exactly, with no tolerance; the slightest difference sends the series through
// interpolation in On_first_grid.
bool Same_grid(const Data_series_point& a, const Data_series_point& b) {
  if (a.Coordinate.size() != b.Coordinate.size()) return false;
  for (std::size_t k = 0; k < a.Coordinate.size(); ++k) {
    if (a.Coordinate[k].X != b.Coordinate[k].X) return false;
  }
  return true;
}

// Needs points ascending in X. Between (1, 10) and (3, 20), x = 2.5 gives 10 + 10 * 1.5 / 2 =
// 17.5. Outside the range it gives nothing and never extrapolates.
std::optional<double> Interpolate_sorted(const std::vector<Point_value>& sorted, double x) {
  // Written as a negated test so that a NaN x is refused too.
  if (sorted.empty() || !(x >= sorted.front().X && x <= sorted.back().X)) return std::nullopt;
  const auto at = std::lower_bound(sorted.begin(), sorted.end(), x,
                                   [](const Point_value& p, double value) { return p.X < value; });
  // Of several points at the same X the first one answers. Past this line x lies strictly above
  // the first X, so a left neighbour exists, and left.X < x < right.X keeps the divisor above
  // zero.
  if (at->X == x) return at->Y;
  const Point_value& right = *at;
  const Point_value& left = *(at - 1);
  return left.Y + (right.Y - left.Y) * (x - left.X) / (right.X - left.X);
}

// Which points the indices name; indices past the end name none.
std::vector<bool> Index_mask(std::size_t size, const std::vector<std::size_t>& indices) {
  // A mask makes repeated indices harmless: a point named twice is still one point.
  std::vector<bool> mask(size, false);
  for (std::size_t i : indices) {
    if (i < size) mask[i] = true;
  }
  return mask;
}

// The refusal of a series without a point, or nothing.
std::string Empty_series(const std::vector<const Data_series_point*>& series) {
  for (const Data_series_point* s : series) {
    if (s->Coordinate.empty()) return "Error: The series " + s->Nom_serie + " holds no point";
  }
  return {};
}

// The two series have no X of the first within the second's range.
std::string No_common_time(const Data_series_point& first, const Data_series_point& other) {
  return "Error: No time of " + first.Nom_serie + " lies within the times of " + other.Nom_serie;
}

}  // namespace

// Sorts a copy at each call; for many times on one series, On_first_grid sorts once and reuses the
// copy.
std::optional<double> Interpolate(const std::vector<Point_value>& points, double x) {
  return Interpolate_sorted(Sorted_by_x(points), x);
}

// Keeps a time of the first series only when every other series covers it, in the first one's
// order. With times 0, 1, 2, 3 first and a second series from 0.5 to 2.5, the grid is 1 and 2.
Common_grid On_first_grid(const std::vector<const Data_series_point*>& series) {
  Common_grid grid;
  if (series.empty()) return grid;
  const Data_series_point& first = *series.front();
  // Per series: read as it is, or through its points sorted by X (a series of no point has an empty
  // sorted copy, and so no X of the first within its range).
  std::vector<bool> as_is(series.size(), true);
  std::vector<std::vector<Point_value>> sorted(series.size());
  // Starts at 1 because the first series is by definition on its own grid and is read as it is.
  for (std::size_t s = 1; s < series.size(); ++s) {
    if (!Same_grid(first, *series[s])) {
      as_is[s] = false;
      sorted[s] = Sorted_by_x(series[s]->Coordinate);
      // Says that the grids differ, even if each time kept happens to fall on an existing point of
      // the other series.
      grid.Interpolated = true;
    }
  }
  grid.Y.assign(series.size(), {});
  std::vector<double> values(series.size());
  for (std::size_t k = 0; k < first.Coordinate.size(); ++k) {
    const double x = first.Coordinate[k].X;
    bool inside = true;
    for (std::size_t s = 0; s < series.size() && inside; ++s) {
      if (as_is[s]) {
        // Index k is valid here because Same_grid has also checked that the sizes match.
        values[s] = series[s]->Coordinate[k].Y;
        continue;
      }
      const std::optional<double> y = Interpolate_sorted(sorted[s], x);
      inside = y.has_value();
      if (y) values[s] = *y;
    }
    // Values are appended only after all series have answered, so each row of grid.Y stays as long
    // as grid.X.
    if (!inside) continue;
    grid.X.push_back(x);
    for (std::size_t s = 0; s < series.size(); ++s) grid.Y[s].push_back(values[s]);
  }
  return grid;
}

Series_result Mean_and_deviation(const std::vector<const Data_series_point*>& series, const std::string& mean_name,
                                 const std::string& deviation_name) {
  if (series.size() < 2) return Failure("Error: A mean and a standard deviation need at least two series");
  if (std::string empty = Empty_series(series); !empty.empty()) return Failure(std::move(empty));
  // Checking each series against the first lets the message name the one that does not overlap.
  for (std::size_t s = 1; s < series.size(); ++s) {
    if (On_first_grid({series.front(), series[s]}).X.empty())
      return Failure(No_common_time(*series.front(), *series[s]));
  }
  const Common_grid grid = On_first_grid(series);
  // Each pair may overlap while all together do not: a first series over 0 to 10, with others over
  // 0 to 3 and 7 to 10, passes the loop above and ends here.
  if (grid.X.empty())
    return Failure("Error: No time of " + series.front()->Nom_serie + " lies within the times of every other series");
  const auto n = static_cast<double>(series.size());
  std::vector<Point_value> mean(grid.X.size());
  std::vector<Point_value> deviation(grid.X.size());
  for (std::size_t k = 0; k < grid.X.size(); ++k) {
    double sum = 0.0;
    for (const std::vector<double>& y : grid.Y) sum += y[k];
    const double m = sum / n;
    // Two passes: the squares of the residuals, not the difference of two large sums.
    double squares = 0.0;
    for (const std::vector<double>& y : grid.Y) squares += (y[k] - m) * (y[k] - m);
    mean[k] = {grid.X[k], m};
    // Divides by n - 1, the sample deviation; the check for two series keeps that at 1 or more.
    // Values 1, 2, 3 have mean 2 and squares 2, so the deviation is 1.
    deviation[k] = {grid.X[k], std::sqrt(squares / (n - 1.0))};
  }
  Series_result result;
  result.Interpolated = grid.Interpolated;
  result.Series.push_back(New_series(mean_name, std::move(mean)));
  result.Series.push_back(New_series(deviation_name, std::move(deviation)));
  return result;
}

// The result lies on the times of affected, so swapping the two series can change its points as
// well as its sign.
Series_result Combine(const Data_series_point& affected, const Data_series_point& affectant, Arithmetic operation,
                      const std::string& name) {
  if (std::string empty = Empty_series({&affected, &affectant}); !empty.empty()) return Failure(std::move(empty));
  const Common_grid grid = On_first_grid({&affected, &affectant});
  if (grid.X.empty()) return Failure(No_common_time(affected, affectant));
  std::vector<Point_value> points(grid.X.size());
  for (std::size_t k = 0; k < grid.X.size(); ++k) {
    const double a = grid.Y[0][k];
    const double b = grid.Y[1][k];
    points[k] = {grid.X[k], operation == Arithmetic::Subtraction ? a - b : a + b};
  }
  Series_result result;
  result.Interpolated = grid.Interpolated;
  result.Series.push_back(New_series(name, std::move(points)));
  return result;
}

Series_result Cut_at(const Data_series_point& series, double time, const std::string& association_name,
                     const std::string& dissociation_name, const Number_locale& locale) {
  std::vector<Point_value> association;
  std::vector<Point_value> dissociation;
  // A point exactly at the cut time goes to the association: times 0, 1, 2, 3 cut at 1 give 0, 1
  // and 2, 3, the latter then rebased to 0, 1.
  for (const Point_value& p : series.Coordinate) (p.X <= time ? association : dissociation).push_back(p);
  const std::string at = Format_double(time, locale);
  if (association.empty()) return Failure("Error: No point of " + series.Nom_serie + " at or before the time " + at);
  if (dissociation.empty()) return Failure("Error: No point of " + series.Nom_serie + " after the time " + at);
  double start = dissociation.front().X;
  // The points need not be in time order, so the earliest is searched for rather than taken from
  // the front.
  for (const Point_value& p : dissociation) start = std::min(start, p.X);
  for (Point_value& p : dissociation) p.X -= start;
  Series_result result;
  result.Series.push_back(New_series(association_name, std::move(association)));
  result.Series.push_back(New_series(dissociation_name, std::move(dissociation)));
  return result;
}

// Both ends are included, unlike a half-open window, so two ranges that meet at a point's time
// both hold that point. Times are not rebased.
Series_result Copy_range(const Data_series_point& series, double from, double to, const std::string& name,
                         const Number_locale& locale) {
  if (from > to) {
    return Failure("Error: The range starts at " + Format_double(from, locale) + ", after its end " +
                   Format_double(to, locale));
  }
  std::vector<Point_value> points;
  for (const Point_value& p : series.Coordinate) {
    if (p.X >= from && p.X <= to) points.push_back(p);
  }
  if (points.empty()) {
    return Failure("Error: No point of " + series.Nom_serie + " from the time " + Format_double(from, locale) + " to " +
                   Format_double(to, locale));
  }
  Series_result result;
  result.Series.push_back(New_series(name, std::move(points)));
  return result;
}

// Joins the points end to end in list order, without sorting, rebasing or merging equal times;
// series whose times overlap give a result that is not ascending in X.
Series_result Assemble(const std::vector<const Data_series_point*>& series, const std::string& name) {
  if (series.empty()) return Failure("Error: The list holds no series to assemble");
  std::vector<Point_value> points;
  for (const Data_series_point* s : series) points.insert(points.end(), s->Coordinate.begin(), s->Coordinate.end());
  Series_result result;
  result.Series.push_back(New_series(name, std::move(points)));
  return result;
}

// Subtracts both zeros from every point: with time_zero 100, a point at 130 moves to 30. The
// number of points does not change, so Nb_Point stays right.
void Shift(Data_series_point& series, double time_zero, double response_zero) {
  for (Point_value& p : series.Coordinate) {
    p.X -= time_zero;
    p.Y -= response_zero;
  }
}

std::optional<double> Mean_response(const std::vector<Point_value>& points) {
  // Returns nothing rather than dividing by zero when there are no points.
  if (points.empty()) return std::nullopt;
  double sum = 0.0;
  for (const Point_value& p : points) sum += p.Y;
  return sum / static_cast<double>(points.size());
}

// Points come out in the order of the series, not of the indices: 3, 1, 1 selects points 1 and 3,
// once each.
Series_result Select_points(const Data_series_point& series, const std::vector<std::size_t>& indices,
                            const std::string& name) {
  const std::vector<bool> mask = Index_mask(series.Coordinate.size(), indices);
  std::vector<Point_value> points;
  for (std::size_t i = 0; i < series.Coordinate.size(); ++i) {
    if (mask[i]) points.push_back(series.Coordinate[i]);
  }
  if (points.empty()) return Failure("Error: No point of " + series.Nom_serie + " is selected");
  Series_result result;
  result.Series.push_back(New_series(name, std::move(points)));
  return result;
}

// Indices past the end and repeats do not count: 1, 1, 9 on five points removes one. Unlike
// Select_points it may leave the series empty.
std::size_t Remove_points(Data_series_point& series, const std::vector<std::size_t>& indices) {
  const std::vector<bool> mask = Index_mask(series.Coordinate.size(), indices);
  std::vector<Point_value> kept;
  kept.reserve(series.Coordinate.size());
  for (std::size_t i = 0; i < series.Coordinate.size(); ++i) {
    if (!mask[i]) kept.push_back(series.Coordinate[i]);
  }
  const std::size_t removed = series.Coordinate.size() - kept.size();
  series.Coordinate = std::move(kept);
  series.Nb_Point = static_cast<std::int32_t>(series.Coordinate.size());
  return removed;
}

// One line per point in stored order, time and response separated by a tab; an empty series gives
// an empty text.
std::string Series_file_text(const Data_series_point& series, const Number_locale& locale) {
  std::string text;
  for (const Point_value& p : series.Coordinate) {
    text += Format_exact(p.X, locale);
    text += '\t';
    text += Format_exact(p.Y, locale);
    text += '\n';
  }
  return text;
}

std::string Write_series_file(const std::string& path, const Data_series_point& series, const Number_locale& locale) {
  return Replace_file(path, Series_file_text(series, locale));
}

bool Series_name_taken(const Class_All_series_in_treatement& store, const std::string& name) {
  return std::any_of(store.Serie.begin(), store.Serie.end(),
                     [&](const Data_series_point& s) { return s.Nom_serie == name; });
}

std::string Unique_series_name(const Class_All_series_in_treatement& store, const std::string& name) {
  if (!Series_name_taken(store, name)) return name;
  // Numbering starts at 2, as the plain name counts as the first: with "Run" and "Run 2" taken,
  // the answer is "Run 3". The store is finite, so a free number is reached.
  for (std::size_t n = 2;; ++n) {
    std::string candidate = name + " " + std::to_string(n);
    if (!Series_name_taken(store, candidate)) return candidate;
  }
}

// Holds one step: a new record replaces the one before. An index outside the store is ignored and
// leaves the earlier record in place.
void Series_undo::Record(const Class_All_series_in_treatement& store, std::int32_t index,
                         const std::string& operation) {
  if (index < 0 || static_cast<std::size_t>(index) >= store.Serie.size()) return;
  index_ = index;
  operation_ = operation;
  before_ = store.Serie[static_cast<std::size_t>(index)];
}

std::int32_t Series_undo::Undo(Class_All_series_in_treatement& store) {
  const std::int32_t index = index_;
  // Cleared before the check, so a record serves once: a second Undo returns -1, as does one whose
  // index no longer fits the store.
  index_ = -1;
  if (index < 0 || static_cast<std::size_t>(index) >= store.Serie.size()) return -1;
  // The points come back; whether it is drawn stays as it is now.
  Data_series_point& series = store.Serie[static_cast<std::size_t>(index)];
  series.Coordinate = std::move(before_.Coordinate);
  // The change being undone may have altered the number of points, so the count is set again from
  // those restored.
  series.Nb_Point = static_cast<std::int32_t>(series.Coordinate.size());
  before_ = {};
  return index;
}

// Takes the index the series had when it was removed and keeps the record on the same series: with
// 3 recorded, removing 1 moves it to 2, removing 5 changes nothing, and removing 3 drops it.
void Series_undo::Series_removed(std::int32_t index) {
  if (index_ < 0 || index > index_) return;
  if (index == index_) {
    index_ = -1;
    before_ = {};
    return;
  }
  --index_;
}

}  // namespace Brenvale
