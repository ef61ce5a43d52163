/*
 * Turns raw file bytes into UTF-8 lines, cells and numbers, and writes cells and numbers back as
 * text. A line is pulled through a chain: lines_ reads from bounded_, whose buffer takes limited
 * chunks from the caller's stream, and a line that is not UTF-8 is then converted whole. The
 * reader borrows the caller's stream buffer, so that stream must outlive it. The free functions
 * keep no state, and the number writers build on std::to_chars, so no locale affects them.
 */
#include "formats/delimited_text.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <streambuf>

#include "store/messages.h"
#include "store/numbers.h"

namespace Brenvale {

// The source stream seen through a window of at most limit bytes; Exceeded tells that more was there.
class Decoded_line_reader::Bounded_buffer : public std::streambuf {
 public:
  // The source is borrowed, not owned, and may be null, which underflow treats as an empty stream.
  // left_ counts the bytes that may still be taken.
  Bounded_buffer(std::streambuf* source, std::uint64_t limit) : source_(source), left_(limit) {}
  bool Exceeded() const { return exceeded_; }

 protected:
  int_type underflow() override {
    if (gptr() < egptr()) return traits_type::to_int_type(*gptr());
    if (source_ == nullptr) return traits_type::eof();
    if (left_ == 0) {
      // sgetc peeks without consuming, so a source of exactly the limit ends normally: with a
      // limit of 10, a 10-byte source gives a plain end, an 11-byte one sets exceeded_. Once set,
      // the flag stays set.
      exceeded_ = exceeded_ || !traits_type::eq_int_type(source_->sgetc(), traits_type::eof());
      return traits_type::eof();
    }
    // With a limit of 100000 the first request is for 65536 bytes and, if that is filled, the next
    // for 34464.
    const auto want = static_cast<std::streamsize>(std::min<std::uint64_t>(sizeof buffer_, left_));
    const std::streamsize got = source_->sgetn(buffer_, want);
    if (got <= 0) return traits_type::eof();
    left_ -= static_cast<std::uint64_t>(got);
    setg(buffer_, buffer_, buffer_ + got);
    return traits_type::to_int_type(*gptr());
  }

 private:
  std::streambuf* source_;
  std::uint64_t left_;
  bool exceeded_ = false;
  char buffer_[64 * 1024];
};

// Each member is built on the one declared before it, so the declaration order in the class
// matters: lines_ reads bounded_, which reads buffer_. Destruction runs in reverse, so no member
// outlives what it reads from.
Decoded_line_reader::Decoded_line_reader(std::istream& in, std::uint64_t max_bytes, std::size_t max_line_bytes)
    : buffer_(std::make_unique<Bounded_buffer>(in.rdbuf(), max_bytes)),
      bounded_(std::make_unique<std::istream>(buffer_.get())),
      // The line reader's own bound is the caller's: past it a line ends the reading as too long, never as
      // the end of the file.
      lines_(std::make_unique<Text_line_reader>(*bounded_, 64 * 1024, max_line_bytes)),
      max_line_bytes_(max_line_bytes) {}

// Defined here because unique_ptr needs the complete Bounded_buffer to delete it, and the header
// only declares that class.
Decoded_line_reader::~Decoded_line_reader() = default;

Decoded_line_reader::Status Decoded_line_reader::Next_line(std::string& line) {
  const bool got = lines_->Next_line(line);
  // The reader reads ahead, so the limit is known before the lines of the last chunk are given.
  if (buffer_->Exceeded()) return Status::Too_large;
  // The overlong line is counted although it is not delivered, so Line_number names the line that
  // stopped the reading.
  if (!got && lines_->Too_long()) {
    ++line_number_;
    return Status::Line_too_long;
  }
  if (!got) return Status::End;
  ++line_number_;
  if (line.size() > max_line_bytes_) return Status::Line_too_long;
  // The choice is made per line: one invalid byte makes the whole line Windows-1252, so valid
  // multi-byte sequences on it are converted byte by byte too. The length test above comes first,
  // as conversion can triple a line's size.
  if (!Is_valid_utf8(line)) line = Windows_1252_to_utf8(line);
  return Status::Line;
}

// The lead byte fixes the sequence length and the range of the second byte; later bytes need only
// lie in 0x80 to 0xBF. Empty input is valid.
bool Is_valid_utf8(std::string_view bytes) {
  std::size_t i = 0;
  const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(bytes[k]); };
  while (i < bytes.size()) {
    const unsigned c = byte(i);
    if (c < 0x80) {
      ++i;
      continue;
    }
    std::size_t length = 0;
    unsigned low = 0x80;
    unsigned high = 0xBF;  // range of the second byte
    if (c >= 0xC2 && c <= 0xDF) {
      length = 2;
    } else if (c >= 0xE0 && c <= 0xEF) {
      length = 3;
      if (c == 0xE0) low = 0xA0;   // no overlong forms
      if (c == 0xED) high = 0x9F;  // no surrogates
    } else if (c >= 0xF0 && c <= 0xF4) {
      length = 4;
      if (c == 0xF0) low = 0x90;
      if (c == 0xF4) high = 0x8F;  // nothing past U+10FFFF
    } else {
      return false;
    }
    // Must precede the reads below: a sequence cut off by the end of the text, such as E2 82
    // alone, is refused instead of read past its end.
    if (i + length > bytes.size()) return false;
    if (byte(i + 1) < low || byte(i + 1) > high) return false;
    for (std::size_t k = 2; k < length; ++k) {
      if (byte(i + k) < 0x80 || byte(i + k) > 0xBF) return false;
    }
    i += length;
  }
  return true;
}

std::string Windows_1252_to_utf8(std::string_view bytes) {
  // 0x80 to 0x9F; the rest of the upper half is Latin-1.
  static constexpr char16_t kHigh[32] = {
      0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
      0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
      0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};
  std::string out;
  out.reserve(bytes.size() + bytes.size() / 4);
  for (const char b : bytes) {
    const auto c = static_cast<unsigned char>(b);
    // Byte 0x80 maps to U+20AC and is written as E2 82 AC; 0xE9 stays U+00E9 and becomes C3 A9. No
    // table entry exceeds U+FFFF, so three bytes are enough.
    const char32_t code = c < 0x80 ? c : (c < 0xA0 ? kHigh[c - 0x80] : c);
    if (code < 0x80) {
      out.push_back(static_cast<char>(code));
    } else if (code < 0x800) {
      out.push_back(static_cast<char>(0xC0 | (code >> 6)));
      out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
    } else {
      out.push_back(static_cast<char>(0xE0 | (code >> 12)));
      out.push_back(static_cast<char>(0x80 | ((code >> 6) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
    }
  }
  return out;
}

// Gives at least one cell: an empty line yields one empty cell, and "a;" split at ';' yields "a"
// and an empty cell. On false, cells holds only those completed before the open quote.
bool Split_delimited(std::string_view line, char separator, std::vector<std::string>& cells) {
  cells.clear();
  std::size_t i = 0;
  while (true) {
    std::string cell;
    // start only looks past blanks for an opening quote; an unquoted cell is still taken from i
    // and keeps its leading blanks. A TAB that is the separator is not skipped, or empty cells
    // would vanish.
    std::size_t start = i;
    while (start < line.size() && (line[start] == ' ' || line[start] == '\t') && line[start] != separator) ++start;
    if (start < line.size() && line[start] == '"') {
      i = start + 1;
      bool closed = false;
      while (i < line.size()) {
        if (line[i] == '"') {
          if (i + 1 < line.size() && line[i + 1] == '"') {
            cell.push_back('"');
            i += 2;
            continue;
          }
          closed = true;
          ++i;
          break;
        }
        cell.push_back(line[i++]);
      }
      if (!closed) return false;
      // Whatever follows the closing quote up to the separator stays part of the cell.
      while (i < line.size() && line[i] != separator) cell.push_back(line[i++]);
    } else {
      const std::size_t end = std::min(line.find(separator, i), line.size());
      cell.assign(line.substr(i, end - i));
      i = end;
    }
    cells.push_back(std::move(cell));
    if (i >= line.size()) return true;
    ++i;  // the separator
  }
}

std::string Join_delimited(const std::vector<std::string>& cells, char separator) {
  std::string line;
  for (std::size_t k = 0; k < cells.size(); ++k) {
    if (k > 0) line.push_back(separator);
    const std::string& cell = cells[k];
    // With ';' as separator, the cell a;b is written "a;b", and a quote inside a quoted cell is
    // doubled, which Split_delimited undoes.
    const bool quote = cell.find_first_of(std::string{separator, '"', '\r', '\n'}) != std::string::npos ||
                       (!cell.empty() && (cell.front() == ' ' || cell.front() == '\t'));
    if (!quote) {
      line += cell;
      continue;
    }
    line.push_back('"');
    for (const char c : cell) {
      if (c == '"') line.push_back('"');
      line.push_back(c);
    }
    line.push_back('"');
  }
  return line;
}

std::string Quoted_text(std::string_view text) {
  std::string out = "\"";
  out += Printable_text(text);
  out += '"';
  return out;
}

std::string_view Trim_blanks(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  return text;
}

// Copies the accepted characters into canonical with a point as separator, so "1,5e3" is parsed as
// "1.5e3" and gives 1500 with Decimal ','. A lone comma is a decimal one: "1,234" is 1.234.
std::optional<Plain_number> Parse_plain_number(std::string_view text) {
  const std::string_view s = Trim_blanks(text);
  Plain_number number;
  std::string canonical;
  canonical.reserve(s.size());
  std::size_t i = 0;
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) canonical.push_back(s[i++]);
  std::size_t digits = 0;
  const auto take_digits = [&]() {
    while (i < s.size() && s[i] >= '0' && s[i] <= '9') {
      canonical.push_back(s[i++]);
      ++digits;
    }
  };
  take_digits();
  if (i < s.size() && (s[i] == '.' || s[i] == ',')) {
    number.Decimal = s[i++];
    canonical.push_back('.');
    take_digits();
  }
  // digits counts both sides of the separator, so ".5" and "5." pass this test while "-" and "."
  // do not.
  if (digits == 0) return std::nullopt;
  if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
    canonical.push_back(s[i++]);
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) canonical.push_back(s[i++]);
    const std::size_t exponent_start = i;
    while (i < s.size() && s[i] >= '0' && s[i] <= '9') canonical.push_back(s[i++]);
    if (i == exponent_start) return std::nullopt;
  }
  // Leftover characters refuse the text: "1,234.5" stops at the point, since only one separator is
  // taken.
  if (i != s.size()) return std::nullopt;
  // Without grouping and with the separator made a point, the program's one parser gives the value.
  const auto value = Parse_measured(canonical, Point_locale());
  if (!value) return std::nullopt;
  number.Value = *value;
  return number;
}

std::string Shortest_text(double value) {
  // Also catches negative zero, which to_chars would write as "-0".
  if (value == 0.0) return "0";
  char buffer[64];
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
  return std::string(buffer, result.ptr);
}

std::string Scientific_text(double value) {
  char buffer[64];
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, value == 0.0 ? 0.0 : value,
                                    std::chars_format::scientific);
  return std::string(buffer, result.ptr);
}

// Takes the mantissa's decimals minus the exponent: 0.000759959 is 7.59959e-04, so 5 + 4 = 9; 1500
// is 1.5e+03, so 1 - 3 is raised to 0. Infinities and NaN leave early because their text has no
// exponent to find.
int Fraction_digits(double value) {
  if (value == 0.0 || !std::isfinite(value)) return 0;
  const std::string sci = Scientific_text(value);
  const std::size_t e = sci.find('e');
  const std::size_t point = sci.find('.');
  const int mantissa_digits = point == std::string::npos || point > e ? 0 : static_cast<int>(e - point - 1);
  int exponent = 0;
  // from_chars does not accept a leading plus; unless it is skipped, exponent would stay 0 and 25
  // (2.5e+01) would give 1 digit instead of 0.
  std::from_chars(sci.data() + e + 1 + (sci[e + 1] == '+' ? 1 : 0), sci.data() + sci.size(), exponent);
  return std::max(0, mantissa_digits - exponent);
}

std::string Fixed_text(double value, int decimals) {
  // The clamp bounds the buffer: the largest double has 309 digits before the point, so with sign
  // and point 330 plus the decimals always suffices.
  decimals = std::clamp(decimals, 0, 340);
  std::string buffer(330 + static_cast<std::size_t>(decimals), '\0');
  const auto result =
      std::to_chars(buffer.data(), buffer.data() + buffer.size(), value, std::chars_format::fixed, decimals);
  buffer.resize(static_cast<std::size_t>(result.ptr - buffer.data()));
  // Rounding can leave only zeros behind a minus: -0.0004 with 2 decimals comes out as "-0.00" and
  // is returned as "0.00", while "-0.01" keeps its sign.
  if (!buffer.empty() && buffer.front() == '-' && buffer.find_first_not_of("-0.") == std::string::npos) {
    buffer.erase(0, 1);
  }
  return buffer;
}

}  // namespace Brenvale
