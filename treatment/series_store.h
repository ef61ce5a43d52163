// The treatment tab's series: a store of named point series imported from text files, apart from the
// parameter store.
#pragma once

#include <cstdint>
#include <istream>
#include <optional>
#include <string>
#include <vector>

#include "store/numbers.h"

namespace Brenvale {

class Point_value {
 public:
  double X = 0.0;
  double Y = 0.0;
};

// One imported series.
class Data_series_point {
 public:
  std::vector<Point_value> Coordinate;
  std::int32_t Nb_Point = 0;
  std::int32_t No_special = 0;
  bool En_graphique = false;  // drawn on the chart
  std::string Nom_serie;

  // Brings the list to exactly size_need points; adds 1 to Nb_Point for every point appended.
  void change_size_list_Coordinate(std::vector<Point_value>& Coordinate, std::uint32_t size_need);
};

class Class_All_series_in_treatement {
 public:
  std::vector<Data_series_point> Serie;
  std::int32_t Nb_Series = 0;
  std::int32_t Nb_Series_en_graphique = 0;

  // Brings Serie to exactly size_need entries; new ones are empty series.
  void change_size_list_Data_series_point(std::uint32_t size_need);

  // Removes the series at that position; a position outside the list does nothing.
  void Delete_serie(std::int32_t index_to_delete);
};

// The series name of a path: the part after its last '/' or '\'.
std::string Series_name_of_path(const std::string& path);

// Import of the lines of a stream as a new last series named name; returns its position.
std::int32_t Import_series(Class_All_series_in_treatement& store, std::istream& in, const std::string& name,
                           const Number_locale& locale);

// Import of a file; the new series' name, or nothing (with a message) when it cannot be opened.
std::optional<std::string> Import_series_file(Class_All_series_in_treatement& store, const std::string& path,
                                              const Number_locale& locale);

// "Import": an instrument export of several curves (paired X/Y columns or a curve per row, told by its
// content) gives one series per measured curve, named by its legend (made unique with " 2", " 3"...);
// curves whose legend says "fitted curve" are a model's output and left out (an export of those only
// is refused with a message). Any other file is imported as one series by Import_series_file. The names
// of the new series, in order; none after a message.
std::vector<std::string> Import_treatment_file(Class_All_series_in_treatement& store, const std::string& path,
                                               const Number_locale& locale);

// Adds the series as the new last one, its point count taken from its points; returns its position.
std::int32_t Add_series(Class_All_series_in_treatement& store, Data_series_point&& series);

// "Delete selec": removes the series at index and drops the counts; false when index is outside the list.
bool Delete_imported_series(Class_All_series_in_treatement& store, std::int32_t index);

}  // namespace Brenvale
