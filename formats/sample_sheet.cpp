/*
 * Reads a table of labels, concentrations and injection times, and copies its values onto the
 * export curves with matching legends. The header row fixes the separator and which column each
 * cell belongs to; each later row becomes one entry that keeps its line number. Apply_sample_sheet
 * uses that number to point at a row that matches no curve or repeats one. A cell left blank stays
 * unset throughout, so it never overwrites what the curve already has.
 */
#include "formats/sample_sheet.h"

#include <algorithm>
#include <array>
#include <cmath>

#include "formats/delimited_text.h"
#include "store/messages.h"
#include "formats/text_file.h"

namespace Brenvale {
namespace {

constexpr std::uint64_t kMaxSheetBytes = 16u << 20;
constexpr std::size_t kMaxLineBytes = 1u << 20;
// The positions matter: Read_sample_sheet compares against indexes 0 to 3 in this order, so a
// reordering here must be carried into its tests.
const std::array<const char*, 4> kColumns = {"label", "conc_mol_per_l", "injection_start_s", "injection_end_s"};

std::string Column_list() {
  std::string list;
  for (const char* c : kColumns) list += (list.empty() ? "" : ", ") + std::string(c);
  return list;
}

}  // namespace

Sample_sheet_read Read_sample_sheet(std::istream& in, const std::string& name) {
  Sample_sheet_read out;
  Decoded_line_reader lines(in, kMaxSheetBytes, kMaxLineBytes);
  // Entries already read are dropped, so a failed read never hands on part of a sheet. The line is
  // left out of the message while none has been read.
  const auto fail = [&](const std::string& what) {
    out.Entries.clear();
    out.Message = "Error: " + name + (lines.Line_number() > 0 ? ", line " + std::to_string(lines.Line_number()) : "") +
                  ": " + what;
    return out;
  };
  std::string line;
  std::vector<std::string> cells;
  // Maps a cell's position to its index in kColumns: the header "conc_mol_per_l,label" gives {1,
  // 0}. While it is empty, the header is still to come.
  std::vector<std::size_t> columns;  // of each header cell
  char separator = '\t';
  while (true) {
    const auto status = lines.Next_line(line);
    if (status == Decoded_line_reader::Status::Too_large)
      return fail("larger than " + std::to_string(kMaxSheetBytes) + " bytes");
    if (status == Decoded_line_reader::Status::Line_too_long)
      return fail("longer than " + std::to_string(kMaxLineBytes) + " bytes");
    if (status == Decoded_line_reader::Status::End) break;
    if (Trim_blanks(line).empty()) continue;
    // Decided once, from the header: a tab anywhere in it wins over commas, and later rows are
    // split the same way.
    if (columns.empty()) separator = line.find('\t') == std::string::npos ? ',' : '\t';
    if (!Split_delimited(line, separator, cells)) return fail("a quote is not closed");
    if (columns.empty()) {
      for (const std::string& cell : cells) {
        const std::string_view text = Trim_blanks(cell);
        const auto known = std::find(kColumns.begin(), kColumns.end(), text);
        if (known == kColumns.end())
          return fail("unknown column " + Quoted_text(text) + "; the columns are " + Column_list());
        const auto column = static_cast<std::size_t>(known - kColumns.begin());
        if (std::find(columns.begin(), columns.end(), column) != columns.end()) {
          return fail("column " + Quoted_text(text) + " given twice");
        }
        columns.push_back(column);
      }
      // Index 0 is label, the one required column. This also ensures that columns is not empty
      // after the header, so the next line is taken as a row.
      if (std::find(columns.begin(), columns.end(), 0u) == columns.end()) return fail("no column label");
      continue;
    }
    // A row may be shorter than the header, and its missing cells stay unset; a longer one has
    // cells that belong to no column.
    if (cells.size() > columns.size()) {
      return fail(std::to_string(cells.size()) + " cells, but the header has " + std::to_string(columns.size()) +
                  " columns");
    }
    Sample_entry entry;
    entry.Line = lines.Line_number();
    for (std::size_t k = 0; k < cells.size(); ++k) {
      const std::string_view text = Trim_blanks(cells[k]);
      if (columns[k] == 0) {
        entry.Label = std::string(text);
        continue;
      }
      if (text.empty()) continue;
      const auto number = Parse_plain_number(text);
      // The number is read without a locale, unlike the bounds of a model directive.
      if (!number || !std::isfinite(number->Value)) {
        return fail("column " + std::string(kColumns[columns[k]]) + ": expected a number, found " + Quoted_text(text));
      }
      // Zero is refused along with negative values. The two times have no such limit and may be
      // zero or negative.
      if (columns[k] == 1 && !(number->Value > 0.0)) {
        return fail("column conc_mol_per_l: expected a concentration above 0, found " + Quoted_text(text));
      }
      (columns[k] == 1   ? entry.Concentration
       : columns[k] == 2 ? entry.Injection_start
                         : entry.Injection_end) = number->Value;
    }
    // Reached by a blank label cell and by a row too short to have one.
    if (entry.Label.empty()) return fail("no label");
    // Checked only when the row gives both times; equal times are refused, so 60 and 60 fails
    // while 60 and 61 passes.
    if (entry.Injection_start && entry.Injection_end && !(*entry.Injection_start < *entry.Injection_end)) {
      return fail("column injection_end_s: expected a time after injection_start_s");
    }
    out.Entries.push_back(std::move(entry));
  }
  // Blank lines alone also end here. A header without rows is accepted and gives no entries.
  if (columns.empty()) return fail("empty file; expected a header naming the columns " + Column_list());
  return out;
}

Sample_sheet_read Read_sample_sheet_file(const std::string& path) {
  Input_text_file in;
  if (!Open_text_file(path, in)) {
    Sample_sheet_read gone;
    gone.Message = Cannot_open_message(path, in.Failure());
    return gone;
  }
  return Read_sample_sheet(in, path);
}

// Curves are changed row by row, so when a message comes back the rows before the named one have
// already been applied.
std::string Apply_sample_sheet(const Sample_sheet_read& sheet, const std::string& sheet_name,
                               std::vector<Export_curve>& curves) {
  std::vector<bool> given(curves.size(), false);
  for (const Sample_entry& entry : sheet.Entries) {
    // Legends must match the label exactly, and the first match is taken. When two curves share a
    // legend, a second row with that label finds the first curve again and is reported as given
    // twice.
    const auto curve = std::find_if(curves.begin(), curves.end(),
                                    [&](const Export_curve& c) { return c.Legend == entry.Label; });
    const std::string where = "Error: " + sheet_name + ", line " + std::to_string(entry.Line) + ": ";
    if (curve == curves.end()) return where + "no curve of the export is labelled " + Quoted_text(entry.Label);
    const auto k = static_cast<std::size_t>(curve - curves.begin());
    if (given[k]) return where + "curve " + Quoted_text(entry.Label) + " is given twice";
    given[k] = true;
    // Only values present in the row replace the curve's: a row with just a concentration keeps
    // the injection times the export stated.
    if (entry.Concentration) curve->Molar_concentration = entry.Concentration;
    if (entry.Injection_start) curve->Injection_start = entry.Injection_start;
    if (entry.Injection_end) curve->Injection_end = entry.Injection_end;
  }
  return "";
}

}  // namespace Brenvale
