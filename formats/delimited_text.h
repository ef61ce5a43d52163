// What the export reader and the sources sheet share: lines decoded from the encodings instruments and
// spreadsheets write, cells split at a separator with CSV quoting, and plain numbers read and written
// the same way whatever the locale.
#pragma once

#include <cstdint>
#include <istream>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "formats/text_file.h"

namespace Brenvale {

// Lines of a stream as UTF-8: a byte-order mark selects UTF-8 or UTF-16; without one, a line that is
// valid UTF-8 is kept and any other line is read as Windows-1252. At most max_bytes bytes of the stream
// are read, so a file of any size costs bounded memory.
class Decoded_line_reader {
 public:
  enum class Status { Line, End, Too_large, Line_too_long };

  Decoded_line_reader(std::istream& in, std::uint64_t max_bytes, std::size_t max_line_bytes);
  ~Decoded_line_reader();
  Decoded_line_reader(const Decoded_line_reader&) = delete;
  Decoded_line_reader& operator=(const Decoded_line_reader&) = delete;

  // The next line into line, without its line end; Line_too_long and Too_large end the reading.
  Status Next_line(std::string& line);
  // Number of the line last given, from 1.
  std::size_t Line_number() const { return line_number_; }

 private:
  class Bounded_buffer;
  std::unique_ptr<Bounded_buffer> buffer_;
  std::unique_ptr<std::istream> bounded_;
  std::unique_ptr<Text_line_reader> lines_;
  std::size_t max_line_bytes_;
  std::size_t line_number_ = 0;
};

// Windows-1252 bytes as UTF-8 (the five unassigned bytes become the C1 controls of the same value).
std::string Windows_1252_to_utf8(std::string_view bytes);

// True when the bytes are well-formed UTF-8 (no overlong forms, surrogates or values past U+10FFFF).
bool Is_valid_utf8(std::string_view bytes);

// Splits a line at separator; a cell that starts with a double quote runs to its closing quote, with
// "" for a quote inside it. False when a quote is not closed on the line.
bool Split_delimited(std::string_view line, char separator, std::vector<std::string>& cells);

// Joins cells with separator, quoting a cell that holds the separator, a quote or a line end.
std::string Join_delimited(const std::vector<std::string>& cells, char separator);

// A plain number: optional blanks, an optional sign, digits with at most one decimal point or decimal
// comma (no digit grouping), an optional exponent. The separator it used is kept so that a file mixing
// points and commas can be refused.
struct Plain_number {
  double Value = 0.0;
  char Decimal = 0;  // '.', ',' or 0 when the text has no decimal separator
};
std::optional<Plain_number> Parse_plain_number(std::string_view text);

// A text read from a file as a message quotes it: in double quotes, made printable.
std::string Quoted_text(std::string_view text);

// Blanks (space, TAB) trimmed at both ends.
std::string_view Trim_blanks(std::string_view text);

// The shortest text that reads back as the same double, with a decimal point ("0.000759959", "2.5e-08").
std::string Shortest_text(double value);

// The same in scientific form ("2.771e-08").
std::string Scientific_text(double value);

// Digits after the decimal point of Shortest_text(value) written without an exponent (0 for 25, 9 for
// 0.000759959).
int Fraction_digits(double value);

// Fixed-point text with that many digits after the point; a zero result has no minus sign.
std::string Fixed_text(double value, int decimals);

}  // namespace Brenvale
