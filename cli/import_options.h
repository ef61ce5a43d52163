// The command line of tessel-import: the export to list, or the phases to cut out of its curves.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

namespace Brenvale::Cli {

struct Import_options {
  std::string Export_file;
  bool Cut = false;  // --assoc, --dissoc and --out given: cut; otherwise list the curves
  double Assoc_start = 0.0;
  double Assoc_end = 0.0;
  double Dissoc_start = 0.0;
  std::optional<double> Dissoc_end;
  std::string Out_folder;
  std::vector<std::size_t> Curves;  // numbers from 1 in file order; empty: every measured curve
  std::vector<double> Concentrations;  // mol/L, one per chosen curve in order
  std::optional<double> Baseline_seconds;
  std::optional<double> Baseline_end;  // none: the association START
  bool Assoc_auto = false;   // --assoc auto: from the injection start to its end
  bool Dissoc_auto = false;  // --dissoc auto: from the injection end
  std::optional<double> Injection_start;  // --injection START,END: typed in place of those found
  std::optional<double> Injection_end;
  std::optional<std::size_t> Reference;  // --reference N
  std::optional<std::size_t> Blank;      // --blank N
  std::string Reference_file;            // --reference-file FILE: another sensor's export
  bool Align_start = false;              // --align-start
  std::optional<double> Exclude_after_start;
  std::optional<double> Exclude_after_end;
  std::optional<double> Molecular_weight;  // --mw G_PER_MOL
  std::string Samples_file;                // --samples SHEET: concentrations and injection times per label
};

struct Import_parse_result {
  std::optional<Import_options> Parsed;  // none: Help or Error says why
  bool Help = false;
  std::string Error;  // a usage error, without the usage text
};

// Reads the arguments after the program name.
Import_parse_result Parse_import_command_line(const std::vector<std::string>& arguments);

// The usage text, ending with a line break.
std::string Import_usage_text();

}  // namespace Brenvale::Cli
