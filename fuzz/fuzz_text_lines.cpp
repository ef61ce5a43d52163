// The line reader under every chunk size against a whole-text reference: the same lines whatever the
// chunk boundaries split (a CR LF, a UTF-16 unit, a surrogate pair, a byte-order mark). Also the
// printable form of a text read from a file, as messages show it.
#include <sstream>

#include "fuzz/fuzz_support.h"
#include "store/messages.h"
#include "formats/text_file.h"

using namespace Brenvale;
using Brenvale::fuzz::Check;

namespace {

// The reference's own encoder, not the reader's: a fault there must show as a difference.
void append_utf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out.push_back(static_cast<char>(c));
  } else if (c < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (c >> 6)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else if (c < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (c >> 12)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (c >> 18)));
    out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  }
}

// The whole text decoded at once, then split: the reading rules stated plainly.
std::vector<std::string> reference_lines(std::string_view bytes) {
  std::string text;
  bool utf16 = false;
  bool big_endian = false;
  if (bytes.substr(0, 3) == "\xEF\xBB\xBF") {
    bytes.remove_prefix(3);
  } else if (bytes.substr(0, 2) == "\xFF\xFE" || bytes.substr(0, 2) == "\xFE\xFF") {
    utf16 = true;
    big_endian = bytes[0] == '\xFE';
    bytes.remove_prefix(2);
  }
  if (!utf16) {
    text = bytes;
  } else {
    const auto unit = [&](std::size_t i) -> char32_t {
      const auto a = static_cast<unsigned char>(bytes[i]);
      const auto b = static_cast<unsigned char>(bytes[i + 1]);
      return big_endian ? static_cast<char32_t>((a << 8) | b) : static_cast<char32_t>((b << 8) | a);
    };
    for (std::size_t i = 0; i + 1 < bytes.size(); i += 2) {
      char32_t c = unit(i);
      if (c >= 0xD800 && c <= 0xDBFF) {
        if (i + 3 < bytes.size() && unit(i + 2) >= 0xDC00 && unit(i + 2) <= 0xDFFF) {
          append_utf8(text, 0x10000 + ((c - 0xD800) << 10) + (unit(i + 2) - 0xDC00));
          i += 2;
          continue;
        }
        c = 0xFFFD;
      } else if (c >= 0xDC00 && c <= 0xDFFF) {
        c = 0xFFFD;
      }
      append_utf8(text, c);
    }
  }
  std::vector<std::string> lines;
  std::size_t start = 0;
  std::size_t i = 0;
  while (i < text.size()) {
    if (text[i] == '\n' || text[i] == '\r') {
      lines.emplace_back(text, start, i - start);
      i += (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ? 2 : 1;
      start = i;
    } else {
      ++i;
    }
  }
  if (start < text.size()) lines.emplace_back(text, start, text.size() - start);
  return lines;
}

std::size_t utf8_characters(const std::string& s) {
  std::size_t n = 0;
  for (char c : s) n += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
  return n;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  Brenvale::fuzz::Input in(data, size);
  const std::size_t chunk = 4 + in.byte() % 16;
  const bool skip_some = (in.byte() & 1) != 0;
  const std::string bytes = in.rest();
  const std::vector<std::string> expected = reference_lines(bytes);

  std::istringstream whole(bytes);
  Check(Read_text_lines(whole) == expected, "lines differ from the reference");

  std::istringstream stream(bytes);
  Text_line_reader reader(stream, chunk);
  std::string line;
  std::size_t count = 0;
  // Skipping every other line must not shift the lines that are read.
  while (skip_some && count % 2 == 1 ? reader.Skip_line() : reader.Next_line(line)) {
    Check(count < expected.size(), "more lines than the reference");
    if (!(skip_some && count % 2 == 1)) Check(line == expected[count], "a line read in chunks differs");
    ++count;
  }
  Check(count == expected.size(), "fewer lines than the reference");
  Check(!reader.Next_line(line) && !reader.Skip_line(), "a line after the end");

  // What a message shows of a text: valid UTF-8 without control characters, at most 100 characters.
  const std::string shown = Printable_text(bytes);
  Check(Printable_text(shown, shown.size() + 1) == shown, "the printable form is not printable");
  Check(utf8_characters(shown) <= 103, "the printable form is not cut");
  if (utf8_characters(bytes) <= 100 && Printable_text(bytes, 1000) == bytes) {
    Check(shown == bytes, "a short printable text was changed");
  }
  return 0;
}
