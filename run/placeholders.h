// Composite formatting of the results file's pieces: "{i}" and "{i,w}" placeholders replaced by
// value texts, padded with spaces to a minimum width.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace Brenvale {

// Copies format, replacing {i} by values[i] and {i,w} by values[i] padded to |w| characters (on the
// right for a negative w, on the left otherwise); longer texts are never cut. Widths count UTF-8 code
// points. A placeholder that is malformed or names a missing value is copied unchanged.
std::string Format_text(std::string_view format, const std::vector<std::string>& values);

}  // namespace Brenvale
