/*
 * Recognises the layout of an instrument's export from its first non-blank line and turns the data
 * into curves; an XML run document goes to the .frd reader instead. Reader makes one pass over the
 * stream: Read picks the layout, and that layout's method takes the remaining lines through Next.
 * The helper that meets the first defect stores the message in result_ and returns false or
 * nothing, and its callers then return Failed(), so partial curves do not get out. Legends of the
 * two header layouts go through Parse_legend, which takes what it can recognise and reports no
 * error.
 */
#include "formats/instrument_export.h"

#include <algorithm>
#include <filesystem>
#include <fstream>

#include "formats/data_load.h"
#include "formats/delimited_text.h"
#include "formats/frd_file.h"
#include "store/messages.h"
#include "formats/text_file.h"

namespace Brenvale {
namespace {

const char kExpected[] =
    "expected a header of <legend>_X and <legend>_Y column pairs, a header Label,X1,Y1,X2,Y2,..., or a time and a "
    "response on each line";

// Only ASCII letters change, whatever the C locale, so the bytes of UTF-8 characters in a legend
// pass through untouched.
char Ascii_lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

std::string Lower(std::string_view s) {
  std::string out(s);
  std::transform(out.begin(), out.end(), out.begin(), Ascii_lower);
  return out;
}

bool Starts_with_ignoring_case(std::string_view s, std::string_view prefix) {
  return s.size() >= prefix.size() && Lower(s.substr(0, prefix.size())) == Lower(prefix);
}

// The blank-line rule of the program's curve reader: only spaces and TAB to CR.
bool Is_blank_curve_line(std::string_view line) {
  return std::all_of(line.begin(), line.end(), [](char c) { return c == ' ' || (c >= '\t' && c <= '\r'); });
}

// A line of nothing but separators, such as ";;;", counts as blank too, and the layout readers
// skip it.
bool All_blank(const std::vector<std::string>& cells) {
  return std::all_of(cells.begin(), cells.end(), [](const std::string& c) { return Trim_blanks(c).empty(); });
}

// The cells without the empty ones at the end (a trailing separator, or a short last column).
std::size_t Used_cells(const std::vector<std::string>& cells) {
  // "1;2;;" splits into four cells, of which two are used. An empty cell between filled ones still
  // counts.
  std::size_t n = cells.size();
  while (n > 0 && Trim_blanks(cells[n - 1]).empty()) --n;
  return n;
}

// One column of a paired header: its legend and whether it is the X or the Y of the pair.
struct Header_cell {
  std::string legend;
  bool is_x = false;
};

// Only the last two characters are looked at, so underscores inside the legend survive:
// "Cycle=1_Fc=4-3_Y" gives the legend "Cycle=1_Fc=4-3" and the Y axis.
std::optional<Header_cell> Paired_cell(std::string_view cell) {
  const std::string_view s = Trim_blanks(cell);
  if (s.size() < 2 || s[s.size() - 2] != '_') return std::nullopt;
  const char axis = Ascii_lower(s.back());
  if (axis != 'x' && axis != 'y') return std::nullopt;
  return Header_cell{std::string(Trim_blanks(s.substr(0, s.size() - 2))), axis == 'x'};
}

// Header Label,X1,Y1,...: the column k (from 0) it should hold.
std::string Row_header_name(std::size_t k) {
  // Columns 1 and 2 give X1 and Y1, columns 3 and 4 give X2 and Y2: for k = 4, (4 + 1) / 2 is 2 in
  // whole numbers.
  if (k == 0) return "Label";
  return std::string(k % 2 == 1 ? "X" : "Y") + std::to_string((k + 1) / 2);
}

// Good for one Read only: the stream is consumed, and a successful read moves result_ out. The
// name, locale and limits are held by reference and must outlive the object.
class Reader {
 public:
  Reader(std::istream& in, const std::string& name, const Number_locale& locale, const Export_limits& limits)
      : name_(name), locale_(locale), limits_(limits), lines_(in, limits.Max_file_bytes, limits.Max_line_bytes) {}

  Export_read Read() {
    std::string header;
    while (true) {
      const auto status = Next(header);
      if (!status) return Failed();
      if (*status == Decoded_line_reader::Status::End) {
        return Fail_file("empty file; " + std::string(kExpected));
      }
      if (!Is_blank_curve_line(header)) break;
    }
    header_line_ = lines_.Line_number();
    // A separator is accepted only when the header it yields fits a layout, so a wrong one simply
    // falls through to the next. With "a_X;a_Y", TAB gives a single cell and is passed over, then
    // the semicolon gives the pair. Since the comma comes last, commas inside legends do no harm
    // in a file separated by TAB or semicolons.
    for (const char separator : {'\t', ';', ','}) {
      std::vector<std::string> cells;
      if (!Split_delimited(header, separator, cells)) continue;
      cells.resize(Used_cells(cells));
      if (cells.size() < 2) continue;
      // Only the shape of the cells is tested here. Their order and matching legends are left to
      // Read_paired, which can name the column at fault.
      if (std::all_of(cells.begin(), cells.end(), [](const std::string& c) { return Paired_cell(c).has_value(); })) {
        result_.Layout = Export_layout::Paired_columns;
        result_.Separator = separator;
        return Read_paired(cells);
      }
      // Two names settle the layout; Read_rows then holds the whole header to the pattern.
      if (Lower(Trim_blanks(cells[0])) == "label" && Lower(Trim_blanks(cells[1])) == "x1") {
        result_.Layout = Export_layout::Curve_rows;
        result_.Separator = separator;
        return Read_rows(cells);
      }
    }
    // A line that starts with a number is already data, so it is handed on as the first point and
    // not dropped as a header.
    if (Parse_measured(First_data_fields(header).X, locale_)) {
      result_.Layout = Export_layout::Two_columns;
      return Read_two_columns(header);
    }
    return Fail_line(header_line_, "not an instrument export: " + std::string(kExpected));
  }

 private:
  // The next line; nothing after a message (the file is too large or a line too long).
  std::optional<Decoded_line_reader::Status> Next(std::string& line) {
    // The end of the file is an ordinary status, not a failure, so callers must test for nothing
    // first and for End afterwards.
    const auto status = lines_.Next_line(line);
    if (status == Decoded_line_reader::Status::Too_large) {
      Fail_file("larger than " + std::to_string(limits_.Max_file_bytes) + " bytes");
      return std::nullopt;
    }
    if (status == Decoded_line_reader::Status::Line_too_long) {
      Fail_line(lines_.Line_number(), "longer than " + std::to_string(limits_.Max_line_bytes) + " bytes");
      return std::nullopt;
    }
    return status;
  }

  // Only the layout and the message are copied, so curves, separator and decimal sign found before
  // the failure are left behind.
  Export_read Failed() {
    Export_read out;
    out.Layout = result_.Layout;
    out.Message = result_.Message;
    return out;
  }

  Export_read Fail_file(const std::string& what) {
    result_.Message = "Error: " + name_ + ": " + what;
    return Failed();
  }

  Export_read Fail_line(std::size_t line, const std::string& what) {
    result_.Message = "Error: " + name_ + ", line " + std::to_string(line) + ": " + what;
    return Failed();
  }

  // Needs header_cells_ to be filled, which both header layouts do before anything else. k counts
  // from 0, the text from 1.
  std::string Column(std::size_t k) const {
    return "column " + std::to_string(k + 1) + " (" + Quoted_text(Trim_blanks(header_cells_[k])) + ")";
  }

  // Splits a data line; false after a message.
  bool Split(const std::string& line, std::vector<std::string>& cells) {
    if (!Split_delimited(line, result_.Separator, cells)) {
      Fail_line(lines_.Line_number(), "a quote is not closed");
      return false;
    }
    const std::size_t used = Used_cells(cells);
    if (used > header_cells_.size()) {
      Fail_line(lines_.Line_number(), std::to_string(used) + " cells, but the header on line " +
                                          std::to_string(header_line_) + " has " +
                                          std::to_string(header_cells_.size()) + " columns");
      return false;
    }
    // After this each row is exactly as wide as the header, so the readers can index by column:
    // under four columns, "1,2" becomes "1", "2" and two empty cells, and surplus blank cells at
    // the end are cut off.
    cells.resize(header_cells_.size());
    return true;
  }

  // A number cell of column k; nothing for an empty cell (or NaN in a response column), false after a message.
  bool Number(const std::string& cell, std::size_t k, bool response, std::optional<double>& value) {
    value.reset();
    const std::string_view text = Trim_blanks(cell);
    // The two results are separate: true with no value means an empty cell, false means a message
    // was stored. NaN counts as empty only in a response column.
    if (text.empty() || (response && Lower(text) == "nan")) return true;
    const auto parsed = Parse_plain_number(text);
    if (!parsed) {
      Fail_line(lines_.Line_number(), Column(k) + ": expected a number, found " + Quoted_text(text));
      return false;
    }
    if (parsed->Decimal != 0) {
      if (decimal_line_ == 0) {
        decimal_line_ = lines_.Line_number();
        result_.Decimal = parsed->Decimal;
      } else if (parsed->Decimal != result_.Decimal) {
        const char* now = parsed->Decimal == ',' ? "decimal comma" : "decimal point";
        const char* before = parsed->Decimal == ',' ? "decimal point" : "decimal comma";
        Fail_line(lines_.Line_number(), std::string(now) + " in " + Quoted_text(text) + ", but line " +
                                            std::to_string(decimal_line_) + " has a " + before);
        return false;
      }
    }
    value = parsed->Value;
    return true;
  }

  // Adds the point of columns x_column and x_column + 1 to the curve; false after a message.
  bool Point(const std::vector<std::string>& cells, std::size_t x_column, Export_curve& curve) {
    std::optional<double> x;
    std::optional<double> y;
    // The time is read first and a failure there skips the response, so the message for the time
    // is not overwritten by a second one.
    if (!Number(cells[x_column], x_column, false, x) || !Number(cells[x_column + 1], x_column + 1, true, y)) {
      return false;
    }
    // A time without a response is a point the instrument did not record; a response needs its time.
    if (!x && y) {
      Fail_line(lines_.Line_number(), Column(x_column + 1) + ": a response without a time");
      return false;
    }
    // X and Y grow together and so stay equal in length. A pair of empty cells adds nothing, which
    // lets curves in one file have different numbers of points.
    if (x && y) {
      curve.X.push_back(*x);
      curve.Y.push_back(*y);
    }
    return true;
  }

  // The legend must be in place before Parse_legend runs, because that function reads it from the
  // curve.
  static void Name_curve(Export_curve& curve, const std::string& legend) {
    // Every output shows the legend: a terminal escape in it would reach them raw.
    curve.Legend = Text_without_controls(legend);
    curve.Fitted = Lower(curve.Legend).find("fitted curve") != std::string::npos;
    Parse_legend(curve);
  }

  // The whole header is checked before any data line is read, and it fixes the number and order of
  // the curves.
  Export_read Read_paired(const std::vector<std::string>& cells) {
    header_cells_ = cells;
    std::vector<Export_curve> curves;
    for (std::size_t k = 0; k < cells.size(); k += 2) {
      // Read has already found each cell to be of the paired form, so there is a value here.
      const Header_cell x = *Paired_cell(cells[k]);
      if (!x.is_x) return Fail_line(header_line_, Column(k) + ": expected a <legend>_X column");
      if (k + 1 >= cells.size()) {
        return Fail_line(header_line_, Column(k) + ": no " + Quoted_text(x.legend + "_Y") + " column after it");
      }
      const Header_cell y = *Paired_cell(cells[k + 1]);
      // The legends must match exactly, including case; only the X and Y of the suffix may be in
      // either case.
      if (y.is_x || y.legend != x.legend) {
        return Fail_line(header_line_, Column(k + 1) + ": expected " + Quoted_text(x.legend + "_Y") + " after " + Column(k));
      }
      Export_curve curve;
      Name_curve(curve, x.legend);
      curves.push_back(std::move(curve));
    }
    std::string line;
    std::vector<std::string> row;
    while (true) {
      const auto status = Next(line);
      if (!status) return Failed();
      if (*status == Decoded_line_reader::Status::End) break;
      if (!Split(line, row)) return Failed();
      if (All_blank(row)) continue;
      // Curve c takes columns 2c and 2c + 1, so the third curve reads columns 4 and 5, counted
      // from 0.
      for (std::size_t c = 0; c < curves.size(); ++c) {
        if (!Point(row, 2 * c, curves[c])) return Failed();
      }
    }
    result_.Curves = std::move(curves);
    // A member is not moved by a plain return, so the move is spelled out to avoid copying the
    // curves.
    return std::move(result_);
  }

  Export_read Read_rows(const std::vector<std::string>& cells) {
    header_cells_ = cells;
    for (std::size_t k = 0; k < cells.size(); ++k) {
      if (Lower(Trim_blanks(cells[k])) != Lower(Row_header_name(k))) {
        return Fail_line(header_line_, Column(k) + ": expected " + Quoted_text(Row_header_name(k)));
      }
    }
    // One label and whole pairs make an odd count. "Label,X1,Y1,X2" has four cells, and the name
    // for position 4, Y2, is the one reported as absent.
    if (cells.size() % 2 == 0) {
      return Fail_line(header_line_, Column(cells.size() - 1) + ": no " +
                                         Quoted_text(Row_header_name(cells.size())) + " column after it");
    }
    std::vector<Export_curve> curves;
    std::string line;
    std::vector<std::string> row;
    while (true) {
      const auto status = Next(line);
      if (!status) return Failed();
      if (*status == Decoded_line_reader::Status::End) break;
      if (!Split(line, row)) return Failed();
      if (All_blank(row)) continue;
      // Here a line is a complete curve, not one point of each. A row with a label but no numbers
      // still gives a curve, with no points.
      Export_curve curve;
      Name_curve(curve, std::string(Trim_blanks(row[0])));
      for (std::size_t k = 1; k + 1 < row.size(); k += 2) {
        if (!Point(row, k, curve)) return Failed();
      }
      curves.push_back(std::move(curve));
    }
    result_.Curves = std::move(curves);
    return std::move(result_);
  }

  // The program's own curve file, read by its curve reader in the user's locale.
  Export_read Read_two_columns(const std::string& first) {
    std::vector<std::string> lines(header_line_ - 1);  // the blank lines before the first one
    lines.push_back(first);
    std::string line;
    while (true) {
      const auto status = Next(line);
      if (!status) return Failed();
      if (*status == Decoded_line_reader::Status::End) break;
      lines.push_back(line);
    }
    const Curve_read read = Read_curve_lines(lines, 1, list_donnee{}, locale_);
    if (read.Error_code != 0) {
      // The reader stops at the first failing line: the one after the points it kept.
      std::size_t kept = 0;
      // Used when no line matches the count; the message then names the line after the last.
      std::size_t failing = lines.size();
      for (std::size_t i = 0; i < lines.size(); ++i) {
        if (Is_blank_curve_line(lines[i])) continue;
        if (kept++ == read.Nb_value) {
          failing = i;
          break;
        }
      }
      // Code 42 marks the time field; any other error code is reported as the response field.
      const bool time = read.Error_code == 42;
      return Fail_line(failing + 1, std::string(time ? "field 1" : "field 2") + ": expected a number, found " +
                                        (read.Error_text.empty() ? std::string("nothing") : Quoted_text(read.Error_text)));
    }
    Export_curve curve;
    // The file name serves as the legend and is not parsed, so digits in it do not become a cycle
    // or a concentration.
    curve.Legend = Text_without_controls(std::filesystem::path(name_).filename().string());
    // Only the first Nb_value entries of each array are taken as points.
    curve.X.assign(read.X.begin(), read.X.begin() + read.Nb_value);
    curve.Y.assign(read.Y.begin(), read.Y.begin() + read.Nb_value);
    result_.Separator = '\t';
    result_.Decimal = locale_.Decimal_separator.empty() ? '.' : locale_.Decimal_separator[0];
    result_.Curves.push_back(std::move(curve));
    return std::move(result_);
  }

  const std::string& name_;
  const Number_locale& locale_;
  const Export_limits& limits_;
  Decoded_line_reader lines_;
  Export_read result_;
  std::vector<std::string> header_cells_;
  std::size_t header_line_ = 0;
  std::size_t decimal_line_ = 0;  // first line with a decimal separator
};

// A number at the start of text and the unit after it ("25 µg", "10nM", "1.562"), or nothing.
std::optional<std::pair<double, std::string>> Number_with_unit(std::string_view text) {
  // The part before the first blank is tried as a number first: "25 nM" gives 25 and "nM", and
  // "1.562" gives the number with an empty unit.
  text = Trim_blanks(text);
  if (const auto number = Parse_plain_number(text.substr(0, text.find(' ')))) {
    const std::size_t space = text.find(' ');
    return std::pair{number->Value, std::string(space == std::string_view::npos ? "" : Trim_blanks(text.substr(space)))};
  }
  // A unit written against the number: the number ends where a letter (but an exponent's) starts.
  std::size_t end = 0;
  while (end < text.size()) {
    const char c = text[end];
    // An "e" belongs to the number only between other characters and before a digit or a sign:
    // "1e-3M" is 1e-3 and "M", while "5eq" is 5 and "eq".
    const bool exponent = (c == 'e' || c == 'E') && end > 0 && end + 1 < text.size() &&
                          ((text[end + 1] >= '0' && text[end + 1] <= '9') || text[end + 1] == '-' || text[end + 1] == '+');
    if (!((c >= '0' && c <= '9') || c == '.' || c == ',' || c == '-' || c == '+' || exponent)) break;
    ++end;
  }
  const std::string_view unit = Trim_blanks(text.substr(end));
  // A unit has no digit: "2G12" is a name, not 2 of a unit.
  if (end == 0 || std::any_of(unit.begin(), unit.end(), [](char c) { return c >= '0' && c <= '9'; })) return std::nullopt;
  // The scan above gathers number characters in any order, so the parse still has to decide
  // whether they form a number.
  const auto number = Parse_plain_number(text.substr(0, end));
  if (!number) return std::nullopt;
  return std::pair{number->Value, std::string(unit)};
}

std::optional<std::int64_t> Leading_whole(std::string_view text) {
  text = Trim_blanks(text);
  text = text.substr(0, text.find(' '));
  // Fifteen digits fit well within 64 bits, so the conversion below cannot throw. Signs, decimals
  // and trailing letters give nothing: "6a" is not 6.
  if (text.empty() || text.size() > 15 || !std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; })) {
    return std::nullopt;
  }
  return std::stoll(std::string(text));
}

}  // namespace

// Earlier values are cleared first, so a second call on a changed legend leaves nothing stale;
// what is not recognised stays unset.
void Parse_legend(Export_curve& curve) {
  curve.Cycle.reset();
  curve.Concentration.reset();
  curve.Concentration_unit.clear();
  const std::string_view legend = Trim_blanks(curve.Legend);
  // "Cycle: 15  AE.A244  1.562": cycle, then groups two blanks apart, the concentration last.
  if (Starts_with_ignoring_case(legend, "Cycle:")) {
    std::string_view rest = Trim_blanks(legend.substr(6));
    // Without a blank, find returns the largest value, and the minimum turns that into the end of
    // the text.
    const std::size_t end = std::min(rest.find(' '), rest.size());
    curve.Cycle = Leading_whole(rest.substr(0, end));
    std::vector<std::string_view> groups;
    rest = rest.substr(end);
    // Trimming on each pass swallows gaps wider than two blanks, while a single blank stays inside
    // its group. "AE.A244  25 nM" therefore gives two groups, the second being "25 nM".
    while (!(rest = Trim_blanks(rest)).empty()) {
      const std::size_t gap = rest.find("  ");
      groups.push_back(rest.substr(0, gap));
      rest = gap == std::string_view::npos ? std::string_view() : rest.substr(gap);
    }
    // A lone group is taken for the sample's name, even when it is a number, so it sets no
    // concentration.
    if (groups.size() >= 2) {
      if (const auto value = Number_with_unit(groups.back())) {
        curve.Concentration = value->first;
        curve.Concentration_unit = value->second;
      }
    }
    return;
  }
  // "Run 1; Ch 1; Cy 6; ...; conc=0.0585" or "Cycle=1_Fc=4-3": keyed fields.
  const char separator = legend.find(';') != std::string_view::npos ? ';' : '_';
  // Each pass moves start beyond the separator, and after the last field to one past the end, so
  // the loop stops even for an empty legend. When there is a semicolon, underscores stay part of
  // their field.
  std::size_t start = 0;
  while (start <= legend.size()) {
    const std::size_t end = std::min(legend.find(separator, start), legend.size());
    const std::string_view field = Trim_blanks(legend.substr(start, end - start));
    start = end + 1;
    std::size_t key_end = 0;
    // The key is the run of letters at the front, so "Cy 6", "cy6" and "Cycle=6" all give 6. In
    // "Fc=4-3" the key is "fc", which is not used.
    while (key_end < field.size() && ((field[key_end] >= 'a' && field[key_end] <= 'z') ||
                                      (field[key_end] >= 'A' && field[key_end] <= 'Z'))) {
      ++key_end;
    }
    const std::string key = Lower(field.substr(0, key_end));
    std::string_view value = Trim_blanks(field.substr(key_end));
    if (!value.empty() && (value.front() == '=' || value.front() == ':')) value.remove_prefix(1);
    if (value.empty()) continue;
    // When a key comes twice the later field wins. A later cycle that is not a whole number clears
    // the earlier one, whereas a concentration that does not parse leaves it standing.
    if (key == "cycle" || key == "cy") {
      curve.Cycle = Leading_whole(value);
    } else if (key == "conc" || key == "concentration") {
      if (const auto number = Number_with_unit(value)) {
        curve.Concentration = number->first;
        curve.Concentration_unit = number->second;
      }
    }
  }
}

Export_read Read_instrument_export(std::istream& in, const std::string& name, const Number_locale& locale,
                                   const Export_limits& limits) {
  return Reader(in, name, locale, limits).Read();
}

Export_read Read_instrument_export_file(const std::string& path, const Number_locale& locale) {
  // An .frd file is told by its name or by its first bytes, an XML declaration.
  // Only a regular file is opened here: opening a FIFO would wait for a writer.
  std::error_code error;
  // With an error code passed in, a missing or unreachable path gives false and no exception, and
  // the text route below produces the message.
  if (std::filesystem::is_regular_file(path, error)) {
    const std::string extension = Lower(std::filesystem::path(path).extension().string());
    std::ifstream probe(path, std::ios::binary);
    std::string first(256, '\0');
    if (probe) {
      probe.read(first.data(), static_cast<std::streamsize>(first.size()));
      // Cutting the buffer to the bytes read keeps the zero filling of a short file out of the
      // test.
      first.resize(static_cast<std::size_t>(probe.gcount()));
    }
    if (probe.is_open() && (extension == ".frd" || Looks_like_frd(first))) {
      // A file under 256 bytes leaves the stream at its end and failed, and seeking does nothing
      // on a failed stream, so the state is cleared first.
      probe.clear();
      probe.seekg(0);
      return Frd_as_export(Read_frd(probe, path));
    }
  }
  Input_text_file in;
  // A file ending in .frd that the probe could not open comes here too, so both kinds get the same
  // message.
  if (!Open_text_file(path, in)) {
    Export_read gone;
    gone.Message = Cannot_open_message(path, in.Failure());
    return gone;
  }
  return Read_instrument_export(in, path, locale);
}

}  // namespace Brenvale
