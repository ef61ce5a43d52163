#include "params/series_store.h"

namespace Brenvale {

void Data_series_point::change_size_list_Coordinate(std::vector<Point_value>&, std::uint32_t) {}
void Class_All_series_in_treatement::change_size_list_Data_series_point(std::uint32_t) {}
void Class_All_series_in_treatement::Delete_serie(std::int32_t) {}
std::string Series_name_of_path(const std::string& path) { return path; }
std::int32_t Import_series(Class_All_series_in_treatement&, std::istream&, const std::string&, const Number_locale&) {
  return -1;
}
std::optional<std::string> Import_series_file(Class_All_series_in_treatement&, const std::string&,
                                              const Number_locale&) {
  return std::nullopt;
}
bool Delete_imported_series(Class_All_series_in_treatement&, std::int32_t) { return false; }

}  // namespace Brenvale
