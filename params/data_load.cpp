/*
 * Gives fixed results: empty reads and loads, stores left untouched, and no slot label, so a
 * directive's selection keeps its own path label.
 */
#include "params/data_load.h"

namespace Brenvale {

Curve_read Read_curve_lines(const std::vector<std::string>&, std::uint32_t, const list_donnee&, const Number_locale&) {
  return {};
}
Data_load_result Load_data_file(Tot_data&, Reader_state&, const Data_load_inputs&) { return {}; }
void Set_number_of_sources(Tot_data&, std::uint32_t) {}
void Multi_source_switched_on(Tot_data&) {}
std::optional<std::string> Path_label_for_slot(int, int) { return std::nullopt; }

}  // namespace Brenvale
