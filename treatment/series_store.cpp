/*
 * Turns text files into named point series, appends them to the workbench's store and deletes them
 * from it. An import builds each series in a local object and hands it to Add_series once its
 * points are complete, so a failed read leaves the store as it was. Import_treatment_file tries
 * the instrument export reader first and falls back on Import_series_file for a plain curve file.
 * Nb_Series and Nb_Point repeat list sizes, and Add_series sets both again from the lists.
 */
#include "treatment/series_store.h"

#include "formats/instrument_export.h"
#include "store/messages.h"
#include "treatment/series_operations.h"
#include "formats/text_file.h"

#include <fstream>
#include <limits>
#include <utility>

namespace Brenvale {

// Nb_Point moves with appended points alone; a cut leaves it unchanged, and Add_series later sets
// it from Coordinate.
void Data_series_point::change_size_list_Coordinate(std::vector<Point_value>& list, std::uint32_t size_need) {
  if (list.size() > size_need) {
    list.erase(list.begin() + static_cast<std::ptrdiff_t>(size_need), list.end());
    return;
  }
  if (list.capacity() < size_need) list.reserve(size_need);
  while (list.size() < size_need) {
    list.push_back(Point_value{});
    ++Nb_Point;
  }
}

void Class_All_series_in_treatement::change_size_list_Data_series_point(std::uint32_t size_need) {
  if (Serie.size() > size_need) {
    Serie.erase(Serie.begin() + static_cast<std::ptrdiff_t>(size_need), Serie.end());
    return;
  }
  if (Serie.capacity() < size_need) Serie.reserve(size_need);
  while (Serie.size() < size_need) Serie.push_back(Data_series_point{});
}

void Class_All_series_in_treatement::Delete_serie(std::int32_t index_to_delete) {
  if (index_to_delete < 0 || static_cast<std::size_t>(index_to_delete) >= Serie.size()) return;
  Serie.erase(Serie.begin() + index_to_delete);
}

std::string Series_name_of_path(const std::string& path) {
  // Both separators count on every platform: "runs/day1/a.txt" gives "a.txt", and a path ending in
  // a separator gives an empty name.
  const std::size_t cut = path.find_last_of("/\\");
  return cut == std::string::npos ? path : path.substr(cut + 1);
}

namespace {

// One point from a line: a field that does not read leaves 0.0.
Point_value Point_of_line(std::string_view line, const Number_locale& locale) {
  Point_value point;
  const Data_fields fields = First_data_fields(line);
  if (const auto x = Parse_measured(fields.X, locale)) point.X = *x;
  // A line without a second field still makes a point, with Y at 0.0, so points and lines stay one
  // to one.
  if (fields.Has_Y) {
    if (const auto y = Parse_measured(fields.Y, locale)) point.Y = *y;
  }
  return point;
}

}  // namespace

// The store changes only here, once the series is complete.
std::int32_t Add_series(Class_All_series_in_treatement& store, Data_series_point&& series) {
  series.Nb_Point = static_cast<std::int32_t>(series.Coordinate.size());
  // The count follows the list, whatever state an earlier delete left it in.
  store.Nb_Series = static_cast<std::int32_t>(store.Serie.size()) + 1;
  // Appends one empty series, which the next line fills by move; the position returned is the old
  // size of the list.
  store.change_size_list_Data_series_point(static_cast<std::uint32_t>(store.Nb_Series));
  store.Serie.back() = std::move(series);
  return store.Nb_Series - 1;
}

std::int32_t Import_series(Class_All_series_in_treatement& store, std::istream& in, const std::string& name,
                           const Number_locale& locale) {
  Data_series_point series;
  series.Nom_serie = name;
  Text_line_reader reader(in);
  std::string line;
  while (reader.Next_line(line)) series.Coordinate.push_back(Point_of_line(line, locale));
  series.Coordinate.shrink_to_fit();
  series.Nb_Point = static_cast<std::int32_t>(series.Coordinate.size());
  return Add_series(store, std::move(series));
}

std::optional<std::string> Import_series_file(Class_All_series_in_treatement& store, const std::string& path,
                                              const Number_locale& locale) {
  if (path.empty()) return std::nullopt;
  // Counted first so the points are sized once; read again, as it may have changed in between.
  std::string message;
  const auto count = Count_text_file_lines(path, &message);
  if (!count) {
    Show_message(message);
    return std::nullopt;
  }
  Input_text_file in;
  if (!Open_text_file(path, in)) {
    Show_message(Cannot_open_message(path, in.Failure()));
    return std::nullopt;
  }
  // Nb_Point is a signed 32-bit count.
  if (*count > static_cast<std::uint64_t>(std::numeric_limits<std::int32_t>::max())) {
    Show_message("Error: File too long: " + path);
    return std::nullopt;
  }
  Data_series_point series;
  series.Nom_serie = Series_name_of_path(path);
  // One zero point per counted line; the loop below overwrites them in place and needs the file to
  // hold exactly that many lines.
  series.change_size_list_Coordinate(series.Coordinate, static_cast<std::uint32_t>(*count));
  Text_line_reader reader(in);
  std::string line;
  for (Point_value& point : series.Coordinate) {
    if (!reader.Next_line(line)) {
      Show_message(reader.Failed() || reader.Too_long() ? Unreadable_file_message(path, reader)
                                                        : File_changed_message(path));
      return std::nullopt;
    }
    point = Point_of_line(line, locale);
  }
  if (reader.Failed() || reader.Too_long()) {
    Show_message(Unreadable_file_message(path, reader));
    return std::nullopt;
  }
  // One more line than was counted means the file grew; importing the counted part would drop the
  // rest without a word.
  if (reader.Skip_line() || reader.Failed()) {
    Show_message(File_changed_message(path));
    return std::nullopt;
  }
  // Copied before the move below, which takes the name along with the points.
  std::string name = series.Nom_serie;
  Add_series(store, std::move(series));
  return name;
}

std::vector<std::string> Import_treatment_file(Class_All_series_in_treatement& store, const std::string& path,
                                               const Number_locale& locale) {
  std::vector<std::string> names;
  if (path.empty()) return names;
  // A message from this reader is not shown: the file then goes to Import_series_file, which
  // reports its own failures.
  Export_read read = Read_instrument_export_file(path, locale);
  // A file of one curve keeps the import's own reading: fields that do not read give 0.0, no message.
  if (!read.Message.empty() || read.Layout == Export_layout::Two_columns) {
    if (std::optional<std::string> name = Import_series_file(store, path, locale)) names.push_back(std::move(*name));
    return names;
  }
  for (Export_curve& curve : read.Curves) {
    if (curve.Fitted) continue;
    Data_series_point series;
    // Checked against the store as it grows, so two curves with legend "A" in one file become "A"
    // and "A 2" when neither name is taken yet.
    series.Nom_serie = Unique_series_name(store, curve.Legend);
    // A point needs both values, so the longer column loses its tail: 5 X and 4 Y give 4 points.
    const std::size_t n = std::min(curve.X.size(), curve.Y.size());
    series.Coordinate.resize(n);
    for (std::size_t k = 0; k < n; ++k) series.Coordinate[k] = {curve.X[k], curve.Y[k]};
    names.push_back(series.Nom_serie);
    Add_series(store, std::move(series));
  }
  if (names.empty()) Show_message("Error: " + path + " holds fitted curves only, no measured curve");
  return names;
}

bool Delete_imported_series(Class_All_series_in_treatement& store, std::int32_t index) {
  if (index < 0 || static_cast<std::size_t>(index) >= store.Serie.size()) return false;
  // Read before the deletion, since the flag goes with the series; the test on the count keeps it
  // from going below 0.
  if (store.Serie[static_cast<std::size_t>(index)].En_graphique && store.Nb_Series_en_graphique > 0) {
    --store.Nb_Series_en_graphique;
  }
  store.Delete_serie(index);
  store.Nb_Series = static_cast<std::int32_t>(store.Serie.size());
  return true;
}

}  // namespace Brenvale
