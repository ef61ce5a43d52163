#include "params/text_file.h"

namespace Brenvale {

std::vector<std::string> Read_text_lines(std::istream&) { return {}; }
std::optional<std::vector<std::string>> Read_text_file(const std::string&) { return std::nullopt; }
std::vector<std::string_view> Split_data_fields(std::string_view) { return {}; }
std::vector<std::string_view> Split_directive_fields(std::string_view) { return {}; }
std::string Cannot_open_message(const std::string& path) { return "Error: Cannot open file: " + path; }

}  // namespace Brenvale
