// The series workbench's operations on the treatment tab's series, window-free: point-by-point mean
// and standard deviation, subtraction and addition, cut, copy, assembly, shift, selections, the
// two-column file the curve reader reads, and the one-step undo of a series changed in place.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "store/numbers.h"
#include "treatment/series_store.h"

namespace Brenvale {

// New series made by an operation, or the message that says why none was made.
struct Series_result {
  std::vector<Data_series_point> Series;
  std::string Message;
  bool Interpolated = false;  // another series was read on the first one's grid by interpolation
};

// The response of the points at x by linear interpolation between the nearest points on each side
// (the points are taken in order of X); the point's own response where one sits at x; none outside the
// points' X range.
std::optional<double> Interpolate(const std::vector<Point_value>& points, double x);

// Responses of several series on the first one's grid: Y[s][k] is series s at X[k]. Series whose X
// are those of the first, point for point, are read as they are; the others are interpolated, and an X
// of the first outside any other's range is dropped.
struct Common_grid {
  std::vector<double> X;
  std::vector<std::vector<double>> Y;
  bool Interpolated = false;
};
Common_grid On_first_grid(const std::vector<const Data_series_point*>& series);

// "Mean": the point-by-point mean of at least two series, and their sample standard deviation
// (n - 1 in the denominator) as a second series, on the first one's grid.
Series_result Mean_and_deviation(const std::vector<const Data_series_point*>& series, const std::string& mean_name,
                                 const std::string& deviation_name);

enum class Arithmetic { Subtraction, Addition };

// "Execute" of the arithmetic panel: affected minus (or plus) affectant, point by point on the
// affected one's grid.
Series_result Combine(const Data_series_point& affected, const Data_series_point& affectant, Arithmetic operation,
                      const std::string& name);

// "Cut": the points up to time (X <= time) as they are, and those after it with times less the
// earliest of them, so that the dissociation starts at 0.
Series_result Cut_at(const Data_series_point& series, double time, const std::string& association_name,
                     const std::string& dissociation_name, const Number_locale& locale);

// "Copy": the points with from <= X <= to, as they are.
Series_result Copy_range(const Data_series_point& series, double from, double to, const std::string& name,
                         const Number_locale& locale);

// "Paste": the points of each series in turn, as they are.
Series_result Assemble(const std::vector<const Data_series_point*>& series, const std::string& name);

// "Move": every X less time_zero and every Y less response_zero.
void Shift(Data_series_point& series, double time_zero, double response_zero);

// Mean response of the points; none for no point.
std::optional<double> Mean_response(const std::vector<Point_value>& points);

// "Save Select": the points at the indices (in the series' order) as a new series.
Series_result Select_points(const Data_series_point& series, const std::vector<std::size_t>& indices,
                            const std::string& name);

// "Delete Select": removes the points at the indices; returns how many were removed.
std::size_t Remove_points(Data_series_point& series, const std::vector<std::size_t>& indices);

// The points as the program's own curve file: time TAB response per line, LF, numbers in the locale's
// notation with every digit needed to read back the same value.
std::string Series_file_text(const Data_series_point& series, const Number_locale& locale);

// Writes that text to the file (replacing it); the message naming the file when it cannot be written.
std::string Write_series_file(const std::string& path, const Data_series_point& series, const Number_locale& locale);

// True when a series of the store has that name.
bool Series_name_taken(const Class_All_series_in_treatement& store, const std::string& name);

// The name, or when a series has it already, the name followed by " 2", " 3" and so on.
std::string Unique_series_name(const Class_All_series_in_treatement& store, const std::string& name);

// One step of undo for an operation that changes a series in place: the series as it was.
class Series_undo {
 public:
  // Keeps a copy of series index as it is now, under the operation's name; replaces an earlier record.
  void Record(const Class_All_series_in_treatement& store, std::int32_t index, const std::string& operation);
  bool Available() const { return index_ >= 0; }
  std::int32_t Index() const { return index_; }
  const std::string& Operation() const { return operation_; }
  // Puts the recorded series back; its position, or -1 when there is nothing to undo.
  std::int32_t Undo(Class_All_series_in_treatement& store);
  // Follows a deletion of series index: later positions move down; the record goes with its series.
  void Series_removed(std::int32_t index);

 private:
  std::int32_t index_ = -1;
  std::string operation_;
  Data_series_point before_;
};

}  // namespace Brenvale
