/*
 * Expands a format in one pass from left to right, copying plain text and replacing placeholders
 * as they are met. Inserted values are not scanned again, so braces inside a value stay as they
 * are. Read_integer parses both numbers of a placeholder, and Code_points measures the value for
 * padding.
 */
#include "run/placeholders.h"

#include <cstddef>
#include <cstdlib>
#include <optional>

namespace Brenvale {

namespace {

std::size_t Code_points(std::string_view text) {
  std::size_t count = 0;
  for (const char c : text) {
    // Continuation bytes 10xxxxxx do not start a character.
    if ((static_cast<unsigned char>(c) & 0xC0U) != 0x80U) {
      ++count;
    }
  }
  return count;
}

// Gives nothing for an empty text, a lone sign, a non-digit or more than six digits; that limit
// keeps the sum within any long.
std::optional<long> Read_integer(std::string_view text, bool allow_sign) {
  if (text.empty()) {
    return std::nullopt;
  }
  bool negative = false;
  std::size_t pos = 0;
  if (allow_sign && (text[0] == '-' || text[0] == '+')) {
    negative = text[0] == '-';
    pos = 1;
  }
  if (pos == text.size() || text.size() - pos > 6) {
    return std::nullopt;
  }
  long value = 0;
  for (; pos < text.size(); ++pos) {
    if (text[pos] < '0' || text[pos] > '9') {
      return std::nullopt;
    }
    value = value * 10 + (text[pos] - '0');
  }
  return negative ? -value : value;
}

}  // namespace

std::string Format_text(std::string_view format, const std::vector<std::string>& values) {
  std::string out;
  out.reserve(format.size() + 64);
  std::size_t pos = 0;
  while (pos < format.size()) {
    const std::size_t open = format.find('{', pos);
    if (open == std::string_view::npos) {
      out.append(format.substr(pos));
      break;
    }
    out.append(format.substr(pos, open - pos));
    const std::size_t close = format.find('}', open);
    if (close == std::string_view::npos) {
      out.append(format.substr(open));
      break;
    }
    const std::string_view inside = format.substr(open + 1, close - open - 1);
    const std::size_t comma = inside.find(',');
    const auto index = Read_integer(inside.substr(0, comma), false);
    // Without a comma the width stays 0, which adds no padding.
    std::optional<long> width = 0;
    if (comma != std::string_view::npos) {
      width = Read_integer(inside.substr(comma + 1), true);
    }
    // The index was read without a sign, so it cannot be negative and the cast is exact. Doubled
    // braces are no escape: "{{0}}" fails here, as its inside is "{0", and comes out unchanged.
    if (!index || !width || static_cast<std::size_t>(*index) >= values.size()) {
      out.append(format.substr(open, close - open + 1));
      pos = close + 1;
      continue;
    }
    const std::string& value = values[static_cast<std::size_t>(*index)];
    const std::size_t wanted = static_cast<std::size_t>(std::labs(*width));
    const std::size_t length = Code_points(value);
    // The comparison keeps the unsigned subtraction from wrapping. With "{0,-6}" and "abc" the
    // padding is 3, added after the value.
    const std::size_t padding = length < wanted ? wanted - length : 0;
    if (*width > 0) {
      out.append(padding, ' ');
    }
    out.append(value);
    if (*width < 0) {
      out.append(padding, ' ');
    }
    pos = close + 1;
  }
  return out;
}

}  // namespace Brenvale
