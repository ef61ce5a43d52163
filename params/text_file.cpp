/*
 * Turns the bytes of a stream or file into UTF-8 lines and cuts lines into fields. Read_text_file
 * opens the file and hands it to Read_text_lines, which loads everything, decodes it and only then
 * looks for line breaks. The two split functions return views into the line they are given, so
 * that text must outlive the fields.
 */
#include "params/text_file.h"

#include <filesystem>
#include <fstream>
#include <iterator>

namespace Brenvale {
namespace {

// Picks one to four bytes by the size of c. U+00E9 takes the second branch and becomes C3 A9.
// Surrogates must be replaced beforehand, as utf16_to_utf8 does.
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

// UTF-16 to UTF-8; an unpaired surrogate becomes U+FFFD, an odd last byte is dropped.
std::string utf16_to_utf8(std::string_view bytes, bool big_endian) {
  std::string out;
  out.reserve(bytes.size());
  const auto unit = [&](std::size_t i) -> char32_t {
    const auto a = static_cast<unsigned char>(bytes[i]);
    const auto b = static_cast<unsigned char>(bytes[i + 1]);
    return big_endian ? static_cast<char32_t>((a << 8) | b) : static_cast<char32_t>((b << 8) | a);
  };
  for (std::size_t i = 0; i + 1 < bytes.size(); i += 2) {
    char32_t c = unit(i);
    if (c >= 0xD800 && c <= 0xDBFF) {
      if (i + 3 < bytes.size()) {
        const char32_t low = unit(i + 2);
        if (low >= 0xDC00 && low <= 0xDFFF) {
          // Each half carries ten bits: D83D and DE00 give 0x10000 + 0xF400 + 0x200 = 0x1F600. The
          // extra step of 2 skips the low half.
          append_utf8(out, 0x10000 + ((c - 0xD800) << 10) + (low - 0xDC00));
          i += 2;
          continue;
        }
      }
      // Only this unit is replaced; the one after it is read afresh on the next pass.
      c = 0xFFFD;
    } else if (c >= 0xDC00 && c <= 0xDFFF) {
      c = 0xFFFD;
    }
    append_utf8(out, c);
  }
  return out;
}

std::string decode(std::string bytes) {
  const std::string_view v(bytes);
  // On input shorter than a mark, substr yields a shorter view that cannot match, so no length
  // check is needed.
  if (v.substr(0, 3) == "\xEF\xBB\xBF") return bytes.substr(3);
  if (v.substr(0, 2) == "\xFF\xFE") return utf16_to_utf8(v.substr(2), false);
  if (v.substr(0, 2) == "\xFE\xFF") return utf16_to_utf8(v.substr(2), true);
  return bytes;
}

std::string_view trim_spaces(std::string_view s) {
  while (!s.empty() && s.front() == ' ') s.remove_prefix(1);
  while (!s.empty() && s.back() == ' ') s.remove_suffix(1);
  return s;
}

}  // namespace

std::vector<std::string> Read_text_lines(std::istream& in) {
  const std::string text = decode(std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()));
  std::vector<std::string> lines;
  std::size_t start = 0;
  std::size_t i = 0;
  while (i < text.size()) {
    const char c = text[i];
    if (c == '\n' || c == '\r') {
      lines.emplace_back(text, start, i - start);
      // CR LF is consumed as one break, otherwise each such line would be followed by an empty
      // one.
      i += (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ? 2 : 1;
      start = i;
    } else {
      ++i;
    }
  }
  // Text that ends in a break gets no extra empty line, and empty text gives no lines.
  if (start < text.size()) lines.emplace_back(text, start, text.size() - start);
  return lines;
}

std::optional<std::vector<std::string>> Read_text_file(const std::string& path) {
  std::error_code ec;
  // A folder opens as a stream on some systems but reads nothing: refused like a missing file.
  if (path.empty() || std::filesystem::is_directory(path, ec)) return std::nullopt;
  // Binary mode keeps line-end translation from altering the bytes, which would break UTF-16 text.
  std::ifstream in(path, std::ios::binary);
  if (!in.is_open()) return std::nullopt;
  std::vector<std::string> lines = Read_text_lines(in);
  if (in.bad()) return std::nullopt;
  return lines;
}

std::vector<std::string_view> Split_data_fields(std::string_view line) {
  std::vector<std::string_view> fields;
  std::size_t start = 0;
  for (std::size_t i = 0; i < line.size(); ++i) {
    if (line[i] == '\t' || line[i] == ' ') {
      // Two separators in a row give an empty field: "1", TAB, TAB, "2" yields three fields.
      fields.push_back(line.substr(start, i - start));
      start = i + 1;
    }
  }
  fields.push_back(line.substr(start));
  return fields;
}

std::vector<std::string_view> Split_directive_fields(std::string_view line) {
  std::vector<std::string_view> fields;
  std::size_t start = 0;
  for (std::size_t i = 0; i < line.size(); ++i) {
    if (line[i] == '|') {
      fields.push_back(trim_spaces(line.substr(start, i - start)));
      start = i + 1;
    }
  }
  // Runs even without a bar, so the result holds at least one field.
  fields.push_back(trim_spaces(line.substr(start)));
  return fields;
}

std::string Cannot_open_message(const std::string& path) { return "Error: Cannot open file: " + path; }

}  // namespace Brenvale
