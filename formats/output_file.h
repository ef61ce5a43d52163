// A file the user names, written whole: the text goes to a new file beside it, created anew (never
// through a link, never over another file), which then takes the name, so that a failure leaves the
// earlier file as it was and a link planted at the name is replaced, not followed.
#pragma once

#include <string>

namespace Brenvale {

// Writes text as the file path (replacing it); the message naming the file when it cannot be written,
// or "" when it is written. Only a regular file (or a link, replaced itself) is replaced.
std::string Replace_file(const std::string& path, const std::string& text);

}  // namespace Brenvale
