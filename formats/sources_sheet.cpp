/*
 * Turns a TAB-separated table of curve files and concentrations into Source_row records, and
 * writes such records back as a table. A Sheet_reader serves one read: Read pulls decoded lines,
 * the first non-blank one fixes which column each cell position holds, and each later one becomes
 * a checked row. Refusals go through Fail, which drops the rows gathered so far, so a caller gets
 * either the whole sheet or a message. Reader and writer share the list of Sources_sheet_columns,
 * which the Column enumerators index.
 */
#include "formats/sources_sheet.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <filesystem>
#include <fstream>

#include "formats/delimited_text.h"
#include "store/messages.h"
#include "formats/text_file.h"

namespace Brenvale {
namespace {

// The enumerators are positions in the list of Sources_sheet_columns, so both must keep the same
// order; Count stays last because it sizes the per-row array. The columns before Inj_start are
// always written, those from Inj_start on only when some row uses them.
enum Column : std::size_t {
  Index, Cycle, Conc_label, Conc, Assoc, N_assoc, Dissoc, N_dissoc, Dissoc_t0, Inj_start, Inj_end, Spot, Surface, Excl_start, Excl_end, Count
};

// A sheet is a short table: these bounds only keep a wrong file from filling the memory.
constexpr std::uint64_t kMaxSheetBytes = 16u << 20;
// 1,048,576 bytes for one line, against 16,777,216 for the whole sheet; passing either limit fails
// the read instead of cutting the text.
constexpr std::size_t kMaxLineBytes = 1u << 20;

// Good for a single Read, which moves the result out. name_ is a reference, so the caller's string
// must outlive the reader.
class Sheet_reader {
 public:
  Sheet_reader(std::istream& in, const std::string& name) : name_(name), lines_(in, kMaxSheetBytes, kMaxLineBytes) {}

  // A header with no rows below it succeeds with empty Rows and an empty Message; a sheet without
  // any non-blank line fails.
  Sources_sheet_read Read() {
    std::string line;
    std::vector<std::string> cells;
    bool header = false;
    while (true) {
      const auto status = lines_.Next_line(line);
      if (status == Decoded_line_reader::Status::Too_large) {
        return Fail("Error: " + name_ + ": larger than " + std::to_string(kMaxSheetBytes) + " bytes");
      }
      if (status == Decoded_line_reader::Status::Line_too_long) {
        return Fail_line("longer than " + std::to_string(kMaxLineBytes) + " bytes");
      }
      if (status == Decoded_line_reader::Status::End) break;
      if (!Split_delimited(line, '\t', cells)) return Fail_line("a quote is not closed");
      // Blank lines are passed over before the header and between rows, so a line of bare tabs is
      // not refused as a row without files.
      const bool blank =
          std::all_of(cells.begin(), cells.end(), [](const std::string& c) { return Trim_blanks(c).empty(); });
      if (blank) continue;
      if (!header) {
        if (!Read_header(cells)) return out_;
        header = true;
        continue;
      }
      if (!Read_row(cells)) return out_;
    }
    if (!header) return Fail("Error: " + name_ + ": empty file; expected a header naming the columns " + Column_list());
    // out_ is a member, so a plain return would copy all the rows.
    return std::move(out_);
  }

 private:
  // Clears Rows so that one bad line leaves nothing half read; Read_header and Read_row ignore the
  // returned copy and answer false, after which Read returns out_.
  Sources_sheet_read Fail(const std::string& message) {
    out_.Rows.clear();
    out_.Message = message;
    return out_;
  }

  Sources_sheet_read Fail_line(const std::string& what) {
    return Fail("Error: " + name_ + ", line " + std::to_string(lines_.Line_number()) + ": " + what);
  }

  static std::string Column_list() {
    std::string list;
    for (const std::string& name : Sources_sheet_columns()) list += (list.empty() ? "" : ", ") + name;
    return list;
  }

  // Fills columns_ so that columns_[k] is the column of the k-th cell: a header "assoc_file,
  // conc_mol_per_l" gives {4, 3}. Names must match exactly, case included, once blanks are
  // trimmed.
  bool Read_header(const std::vector<std::string>& cells) {
    const auto& names = Sources_sheet_columns();
    // Empty cells at the end, as trailing tabs leave them, are not columns. An empty cell between
    // two names is kept and refused as unknown.
    std::size_t used = cells.size();
    while (used > 0 && Trim_blanks(cells[used - 1]).empty()) --used;
    for (std::size_t k = 0; k < used; ++k) {
      const std::string_view cell = Trim_blanks(cells[k]);
      const auto known = std::find(names.begin(), names.end(), cell);
      if (known == names.end()) {
        Fail_line("unknown column " + Quoted_text(cell) + "; the columns are " + Column_list());
        return false;
      }
      const auto column = static_cast<std::size_t>(known - names.begin());
      // A repeated column would let the later cell of a row silently replace the earlier one.
      if (std::find(columns_.begin(), columns_.end(), column) != columns_.end()) {
        Fail_line("column " + Quoted_text(cell) + " given twice");
        return false;
      }
      columns_.push_back(column);
    }
    const auto has = [&](std::size_t c) { return std::find(columns_.begin(), columns_.end(), c) != columns_.end(); };
    if (!has(Conc)) {
      Fail_line("no column conc_mol_per_l");
      return false;
    }
    if (!has(Assoc) && !has(Dissoc)) {
      Fail_line("no column assoc_file or dissoc_file");
      return false;
    }
    return true;
  }

  // An empty cell is a success with no value; false means that the message has been set. Signs and
  // decimal marks are refused, since only digits pass.
  bool Whole(std::string_view text, std::size_t column, std::optional<std::int64_t>& value) {
    value.reset();
    if (text.empty()) return true;
    // Fifteen digits reach at most 999,999,999,999,999, well inside 64 bits, so std::stoll below
    // cannot throw for overflow.
    if (text.size() > 15 || !std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; })) {
      Fail_line(Column_name(column) + ": expected a whole number, found " + Quoted_text(text));
      return false;
    }
    value = std::stoll(std::string(text));
    return true;
  }

  // Same contract as Whole: empty is absent and succeeds, unreadable text sets the message and
  // gives false.
  bool Number(std::string_view text, std::size_t column, std::optional<double>& value) {
    value.reset();
    if (text.empty()) return true;
    const auto parsed = Parse_plain_number(text);
    if (!parsed) {
      Fail_line(Column_name(column) + ": expected a number, found " + Quoted_text(text));
      return false;
    }
    value = parsed->Value;
    return true;
  }

  static std::string Column_name(std::size_t column) { return "column " + Sources_sheet_columns()[column]; }

  // Needs columns_ from Read_header. The row joins out_ only after every check has passed.
  bool Read_row(const std::vector<std::string>& cells) {
    std::size_t used = cells.size();
    while (used > 0 && Trim_blanks(cells[used - 1]).empty()) --used;
    // Guards the columns_[k] lookup below. Fewer cells than the header has are fine: the columns
    // not reached stay empty and read as absent.
    if (used > columns_.size()) {
      Fail_line(std::to_string(used) + " cells, but the header has " + std::to_string(columns_.size()) + " columns");
      return false;
    }
    // Indexed by Column, not by cell position, so the checks below don't depend on the sheet's
    // column order. The views own nothing and must not outlive the line's cells.
    std::array<std::string_view, Count> text{};
    for (std::size_t k = 0; k < used; ++k) text[columns_[k]] = Trim_blanks(cells[k]);
    Source_row row;
    row.Line = lines_.Line_number();
    // The chain stops at the first cell that fails, so the message names that one, in the order
    // tested here and not in the order of the sheet.
    if (!Whole(text[Index], Index, row.Index) || !Whole(text[Cycle], Cycle, row.Cycle) ||
        !Number(text[Conc_label], Conc_label, row.Concentration_label) || !Number(text[Conc], Conc, row.Concentration) ||
        !Whole(text[N_assoc], N_assoc, row.N_assoc) || !Whole(text[N_dissoc], N_dissoc, row.N_dissoc) ||
        !Number(text[Dissoc_t0], Dissoc_t0, row.Dissoc_t0) || !Number(text[Inj_start], Inj_start, row.Injection_start) ||
        !Number(text[Inj_end], Inj_end, row.Injection_end) ||
        !Number(text[Excl_start], Excl_start, row.Exclude_after_start) ||
        !Number(text[Excl_end], Excl_end, row.Exclude_after_end)) {
      return false;
    }
    // Written as a negated comparison so that NaN is refused along with 0 and negative values. An
    // absent concentration passes.
    if (row.Concentration && !(*row.Concentration > 0.0)) {
      Fail_line(Column_name(Conc) + ": expected a concentration above 0, found " + Quoted_text(text[Conc]));
      return false;
    }
    // Equal times are refused too: start 60 and end 60 would be an injection of no length. With
    // only one of the two given nothing is compared.
    if (row.Injection_start && row.Injection_end && !(*row.Injection_start < *row.Injection_end)) {
      Fail_line(Column_name(Inj_end) + ": expected a time after injection_start_s, found " + Quoted_text(text[Inj_end]));
      return false;
    }
    // Zero is allowed here, unlike for the concentration; the comparison refuses NaN and isfinite
    // refuses infinity.
    for (const auto& [value, column] : {std::pair{row.Exclude_after_start, Excl_start}, std::pair{row.Exclude_after_end, Excl_end}}) {
      if (value && !(*value >= 0.0 && std::isfinite(*value))) {
        Fail_line(Column_name(column) + ": expected seconds, 0 or more, found " + Quoted_text(text[column]));
        return false;
      }
    }
    row.Spot = std::string(text[Spot]);
    row.Surface = std::string(text[Surface]);
    row.Assoc_file = std::string(text[Assoc]);
    row.Dissoc_file = std::string(text[Dissoc]);
    // The header check only ensures that one of the file columns exists; each row must also fill
    // at least one of them.
    if (row.Assoc_file.empty() && row.Dissoc_file.empty()) {
      Fail_line("no assoc_file and no dissoc_file");
      return false;
    }
    out_.Rows.push_back(std::move(row));
    return true;
  }

  const std::string& name_;
  Decoded_line_reader lines_;
  std::vector<std::size_t> columns_;  // column of each header cell
  Sources_sheet_read out_;
};

// An absent value becomes an empty cell, which Number reads back as absent.
std::string Cell(const std::optional<double>& value, std::string (*format)(double)) {
  return value ? format(*value) : std::string();
}

std::string Whole_cell(const std::optional<std::int64_t>& value) {
  return value ? std::to_string(*value) : std::string();
}

}  // namespace

// Built on the first call and kept for the whole run, so the returned reference stays valid. A new
// column needs its enumerator at the same position and its cell in the writer.
const std::vector<std::string>& Sources_sheet_columns() {
  static const std::vector<std::string> names = {"index",       "cycle",    "conc_ug_per_ml",
                                                 "conc_mol_per_l", "assoc_file", "n_assoc",
                                                 "dissoc_file", "n_dissoc", "dissoc_t0_in_export_s",
                                                 "injection_start_s", "injection_end_s", "spot", "surface",
                                                 "exclude_after_start_s", "exclude_after_end_s"};
  return names;
}

Sources_sheet_read Read_sources_sheet(std::istream& in, const std::string& name) {
  return Sheet_reader(in, name).Read();
}

// The path doubles as the name in messages. A file that cannot be opened gives empty Rows and the
// reason.
Sources_sheet_read Read_sources_sheet_file(const std::string& path) {
  Input_text_file in;
  if (!Open_text_file(path, in)) {
    Sources_sheet_read gone;
    gone.Message = Cannot_open_message(path, in.Failure());
    return gone;
  }
  return Read_sources_sheet(in, path);
}

void Write_sources_sheet(std::ostream& out, const std::vector<Source_row>& rows) {
  // The optional columns appear only when a row has them, so that a sheet without them reads and
  // writes back as it was.
  const auto any = [&rows](auto has) { return std::any_of(rows.begin(), rows.end(), has); };
  const bool start = any([](const Source_row& r) { return r.Injection_start.has_value(); });
  const bool end = any([](const Source_row& r) { return r.Injection_end.has_value(); });
  const bool spot = any([](const Source_row& r) { return !r.Spot.empty(); });
  const bool surface = any([](const Source_row& r) { return !r.Surface.empty(); });
  const bool after_start = any([](const Source_row& r) { return r.Exclude_after_start.has_value(); });
  const bool after_end = any([](const Source_row& r) { return r.Exclude_after_end.has_value(); });
  const std::vector<std::string>& names = Sources_sheet_columns();
  // Copies the nine names from index to dissoc_t0_in_export_s, the same nine that start each row's
  // cells below.
  std::vector<std::string> header(names.begin(), names.begin() + Inj_start);
  // Header and rows pass the same flags in the same order, which keeps cells under their names. If
  // one row of ten has a spot, the other nine get an empty cell there.
  const auto optional = [](std::vector<std::string>& cells, bool used, std::string cell) {
    if (used) cells.push_back(std::move(cell));
  };
  optional(header, start, names[Inj_start]);
  optional(header, end, names[Inj_end]);
  optional(header, spot, names[Spot]);
  optional(header, surface, names[Surface]);
  optional(header, after_start, names[Excl_start]);
  optional(header, after_end, names[Excl_end]);
  out << Join_delimited(header, '\t') << '\n';
  for (const Source_row& row : rows) {
    std::vector<std::string> cells = {Whole_cell(row.Index),    Whole_cell(row.Cycle),
                                      Cell(row.Concentration_label, Shortest_text),
                                      Cell(row.Concentration, Scientific_text),
                                      row.Assoc_file,           Whole_cell(row.N_assoc),
                                      row.Dissoc_file,          Whole_cell(row.N_dissoc),
                                      Cell(row.Dissoc_t0, Shortest_text)};
    optional(cells, start, Cell(row.Injection_start, Shortest_text));
    optional(cells, end, Cell(row.Injection_end, Shortest_text));
    optional(cells, spot, row.Spot);
    optional(cells, surface, row.Surface);
    optional(cells, after_start, Cell(row.Exclude_after_start, Shortest_text));
    optional(cells, after_end, Cell(row.Exclude_after_end, Shortest_text));
    out << Join_delimited(cells, '\t') << '\n';
  }
}

// With the sheet "runs/a/s.tsv", "x.txt" becomes "runs/a/x.txt"; with a bare "s.tsv" it stays
// "x.txt". An empty name is returned as it is, because joining it would yield the folder itself.
std::string Source_file_path(const std::string& sheet_path, const std::string& file) {
  const std::filesystem::path path(file);
  if (file.empty() || path.is_absolute()) return file;
  return (std::filesystem::path(sheet_path).parent_path() / path).string();
}

}  // namespace Brenvale
