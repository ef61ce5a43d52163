// The sources sheet: a TAB-separated table naming, per cycle, its association and dissociation curve
// files and its concentration. tessel-import writes it beside the files it cuts; tessel-fit reads it.
#pragma once

#include <cstdint>
#include <istream>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace Brenvale {

// One line of the sheet; an empty cell is an absent value.
struct Source_row {
  std::optional<std::int64_t> Index;         // index: the curve's number in its export
  std::optional<std::int64_t> Cycle;         // cycle: the instrument's cycle number
  std::optional<double> Concentration_label;  // conc_ug_per_ml: the concentration the export's legend gives
  std::optional<double> Concentration;       // conc_mol_per_l: mol/L, what the fit uses
  std::string Assoc_file;                    // assoc_file, relative to the sheet's folder unless absolute
  std::optional<std::int64_t> N_assoc;       // n_assoc: points of the association file
  std::string Dissoc_file;                   // dissoc_file
  std::optional<std::int64_t> N_dissoc;      // n_dissoc
  std::optional<double> Dissoc_t0;           // dissoc_t0_in_export_s: export time of the first dissociation point
  std::optional<double> Injection_start;     // injection_start_s: on the association file's time axis
  std::optional<double> Injection_end;       // injection_end_s: on the association file's time axis
  std::optional<double> Exclude_after_start;  // exclude_after_start_s: seconds after the injection start left out
  std::optional<double> Exclude_after_end;    // exclude_after_end_s: seconds after the injection end left out
  std::string Spot;                          // spot: rows of one spot form one fit; empty: the whole sheet
  std::string Surface;                       // surface: rows of one surface follow each other on it
  std::size_t Line = 0;                      // line of the sheet it was read from (0 when not read)
};

// What was read; on failure Rows is empty and Message names the file, the line and what was expected.
struct Sources_sheet_read {
  std::vector<Source_row> Rows;
  std::string Message;
};

// The columns, in the order the writer gives them.
const std::vector<std::string>& Sources_sheet_columns();

// Reads a sheet: a header naming its columns (any order; conc_mol_per_l and assoc_file or dissoc_file are
// needed), then one row per line; UTF-8, UTF-16 with a byte-order mark or Windows-1252; numbers with a
// decimal point or comma. name is the file as messages give it.
Sources_sheet_read Read_sources_sheet(std::istream& in, const std::string& name);

// Opens the file and reads it.
Sources_sheet_read Read_sources_sheet_file(const std::string& path);

// Writes the header and the rows: every column, TAB-separated, numbers with a decimal point, LF line ends.
void Write_sources_sheet(std::ostream& out, const std::vector<Source_row>& rows);

// A file named in a sheet, as a path: relative names are taken from the sheet's folder.
std::string Source_file_path(const std::string& sheet_path, const std::string& file);

}  // namespace Brenvale
