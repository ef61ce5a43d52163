/*
 * Appends imported curves to a store of series and removes them again, keeping the store's
 * counters in step with its list. Both import functions end in import_lines, which grows the list
 * by one series and fills it from text lines, one point per line. Deletion through
 * Delete_imported_series also corrects the counters, which Delete_serie alone leaves untouched.
 */
#include "params/series_store.h"

#include "params/messages.h"
#include "params/text_file.h"


namespace Brenvale {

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
  // Both separators count on every platform. A path that ends in one gives an empty name.
  const std::size_t cut = path.find_last_of("/\\");
  return cut == std::string::npos ? path : path.substr(cut + 1);
}

namespace {

std::int32_t import_lines(Class_All_series_in_treatement& store, const std::vector<std::string>& lines,
                          const std::string& name, const Number_locale& locale) {
  // The count follows the list, whatever state an earlier delete left it in.
  store.Nb_Series = static_cast<std::int32_t>(store.Serie.size()) + 1;
  store.change_size_list_Data_series_point(static_cast<std::uint32_t>(store.Nb_Series));
  // Taken after the list has grown, since growth may move the elements and invalidate an earlier
  // reference.
  Data_series_point& series = store.Serie.back();
  series.change_size_list_Coordinate(series.Coordinate, static_cast<std::uint32_t>(lines.size()));
  // Set outright after the resize, because change_size_list_Coordinate adds to Nb_Point for each
  // point it appends.
  series.Nb_Point = static_cast<std::int32_t>(lines.size());
  series.Nom_serie = name;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const auto fields = Split_data_fields(lines[i]);
    // Split_data_fields returns at least one field, so fields[0] exists even for a blank line. A
    // field that does not parse leaves the default coordinate, and the point stays, so point i
    // matches line i.
    if (const auto x = Parse_double(fields[0], locale)) series.Coordinate[i].X = *x;
    if (fields.size() > 1) {
      if (const auto y = Parse_double(fields[1], locale)) series.Coordinate[i].Y = *y;
    }
  }
  return store.Nb_Series - 1;
}

}  // namespace

std::int32_t Import_series(Class_All_series_in_treatement& store, std::istream& in, const std::string& name,
                           const Number_locale& locale) {
  return import_lines(store, Read_text_lines(in), name, locale);
}

std::optional<std::string> Import_series_file(Class_All_series_in_treatement& store, const std::string& path,
                                              const Number_locale& locale) {
  if (path.empty()) return std::nullopt;
  // The file is read before the store is touched, so a failed read adds no series.
  const auto lines = Read_text_file(path);
  if (!lines) {
    Show_message(Cannot_open_message(path));
    return std::nullopt;
  }
  const std::string name = Series_name_of_path(path);
  import_lines(store, *lines, name, locale);
  return name;
}

bool Delete_imported_series(Class_All_series_in_treatement& store, std::int32_t index) {
  if (index < 0 || static_cast<std::size_t>(index) >= store.Serie.size()) return false;
  // The flag has to be read before the series is erased. The second test stops the count from
  // dropping below zero.
  if (store.Serie[static_cast<std::size_t>(index)].En_graphique && store.Nb_Series_en_graphique > 0) {
    --store.Nb_Series_en_graphique;
  }
  store.Delete_serie(index);
  store.Nb_Series = static_cast<std::int32_t>(store.Serie.size());
  return true;
}

}  // namespace Brenvale
