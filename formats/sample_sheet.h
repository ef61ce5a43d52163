// A sample sheet for an export that carries neither injection times nor concentrations (a curve-per-row
// CSV, Label,X1,Y1,...): per curve label, its molar concentration and its injection start and end.
#pragma once

#include <cstddef>
#include <istream>
#include <optional>
#include <string>
#include <vector>

#include "formats/instrument_export.h"

namespace Brenvale {

// One line of the sheet.
struct Sample_entry {
  std::string Label;                      // label: the curve's legend, as the export gives it
  std::optional<double> Concentration;    // conc_mol_per_l
  std::optional<double> Injection_start;  // injection_start_s, on the curve's time axis
  std::optional<double> Injection_end;    // injection_end_s
  std::size_t Line = 0;
};

// What was read; on failure Entries is empty and Message names the file, the line and what was expected.
struct Sample_sheet_read {
  std::vector<Sample_entry> Entries;
  std::string Message;
};

// Reads a sheet: a header naming its columns (label and any of conc_mol_per_l, injection_start_s,
// injection_end_s, in any order), TAB- or comma-separated, then one curve per line; numbers with a
// decimal point. name is the file as messages give it.
Sample_sheet_read Read_sample_sheet(std::istream& in, const std::string& name);

// Opens the file and reads it.
Sample_sheet_read Read_sample_sheet_file(const std::string& path);

// Gives each curve the concentration and injection times of the line of its label. The message of a
// label no curve has, or of a curve with two lines; empty when every line found its curve.
std::string Apply_sample_sheet(const Sample_sheet_read& sheet, const std::string& sheet_name,
                               std::vector<Export_curve>& curves);

}  // namespace Brenvale
