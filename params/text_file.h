// Text files as the readers see them: decoded to UTF-8 (a byte-order mark selects UTF-8, UTF-16 LE or
// UTF-16 BE; none means UTF-8), split into lines at CR LF, LF or CR, and lines split into fields.
#pragma once

#include <istream>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace Brenvale {

// Every line of the stream, decoded, without line ends; a last line without a line break is a line.
std::vector<std::string> Read_text_lines(std::istream& in);

// Every line of the file, or nothing when it cannot be opened or read (missing, no access, a folder).
std::optional<std::vector<std::string>> Read_text_file(const std::string& path);

// Fields of a measured curve line: each TAB or SPACE ends a field, separators are not merged.
std::vector<std::string_view> Split_data_fields(std::string_view line);

// Fields of a directive line: split at every vertical bar, spaces (0x20 only) trimmed at both ends.
std::vector<std::string_view> Split_directive_fields(std::string_view line);

// The message for a file that cannot be opened.
std::string Cannot_open_message(const std::string& path);

}  // namespace Brenvale
