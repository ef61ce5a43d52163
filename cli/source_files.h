// The data sources of a batch fit as files to load: from the --data options, or from the rows of a
// sources sheet, taking from each row the files the test type fits.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "cli/options.h"
#include "store/numbers.h"
#include "formats/sources_sheet.h"

namespace Brenvale::Cli {

// One source as the window's load button gets it.
struct Source_files {
  std::string First;          // slot 0: the only curve, or the association curve of "Kon et Koff"
  std::string Second;         // slot 1: the dissociation curve of "Kon et Koff"; empty otherwise
  std::optional<std::string> Concentration;  // text of the concentration box, in the user's locale
  std::string Origin;  // where the source was named, for its messages: "--data FILES" or a sheet line
  std::optional<Source_row> Row;  // the sheet line it came from: its exclusion windows apply to the fit
};

// The --data sources of the options for the test type.
std::vector<Source_files> Data_option_files(const Options& options, std::uint16_t type_test);

struct Sheet_files {
  std::vector<Source_files> Sources;
  std::string Message;  // why the sheet gives no sources; names the sheet and the line
};

// The rows of the sheet for the test type: the association file for "Kon", the dissociation file for
// "Koff", both for "Kon et Koff"; a "Kd" fit takes no sheet. Files are found from the sheet's folder.
Sheet_files Sheet_source_files(const std::string& sheet_path, std::uint16_t type_test, const Number_locale& locale);

}  // namespace Brenvale::Cli
