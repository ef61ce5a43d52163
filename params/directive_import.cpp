#include "params/directive_import.h"

namespace Brenvale {

Directive_selection Select_directive_file(Tot_data&, const std::string&, const std::string&, int) { return {}; }
Directive_selection Select_directive_lines(Tot_data&, const std::vector<std::string>&, const std::string&, int) {
  return {};
}
bool Read_directive_file(Tot_data&, const std::string&) { return false; }
bool Read_directive_lines(Tot_data&, const std::vector<std::string>&) { return false; }
std::vector<std::string> Variable_names(std::uint16_t) { return {}; }

}  // namespace Brenvale
