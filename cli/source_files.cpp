/*
 * Builds the list of sources a batch fit loads, in the order of the options or sheet rows, with
 * the test type's catalogue row deciding which curves an entry holds. The option path only splits
 * names and reports no errors. The sheet path checks the sheet, the type and then each row, and
 * the first problem ends it, so a non-empty Message always comes with empty Sources.
 */
#include "cli/source_files.h"

#include "formats/sources_sheet.h"
#include "store/test_catalogue.h"

namespace Brenvale::Cli {

std::vector<Source_files> Data_option_files(const Options& options, std::uint16_t type_test) {
  std::vector<Source_files> sources;
  for (const Data_source& source : options.Sources) {
    // A source of a two-curve test names one file per curve.
    const Test_type_row* type = Find_test_type(type_test);
    // An unknown type is treated like a one-curve type: the whole text becomes the first file and
    // the second stays empty.
    auto [first, second] = type != nullptr && type->Data_sets.size() > 1 ? Split_file_pair(source.Files)
                                                                         : std::pair<std::string, std::string>(source.Files, "");
    sources.push_back({std::move(first), std::move(second), source.Concentration, std::string("--data ").append(source.Files), std::nullopt});
  }
  return sources;
}

Sheet_files Sheet_source_files(const std::string& sheet_path, std::uint16_t type_test, const Number_locale& locale) {
  Sheet_files out;
  const Sources_sheet_read sheet = Read_sources_sheet_file(sheet_path);
  if (!sheet.Message.empty()) {
    out.Message = sheet.Message;
    return out;
  }
  const Test_type_row* type = Find_test_type(type_test);
  // The code below dereferences type, so a null one has to leave here too.
  if (type == nullptr || type->Type == Test_type::Kd) {
    out.Message = "Error: " + sheet_path + ": a sources sheet holds kinetic curves; \"Kd\" takes its steady-state file with --data";
    return out;
  }
  if (sheet.Rows.empty()) {
    out.Message = "Error: " + sheet_path + ": no sources under the header";
    return out;
  }
  // The association curve comes with its concentration; a test of two data sets takes both curves.
  const bool association = type->Concentration;
  // Without Concentration only dissociation is true, with it association is, and a second data set
  // adds dissociation; one of the two always holds.
  const bool dissociation = !type->Concentration || type->Data_sets.size() > 1;
  std::string type_name = "\"";
  type_name.append(type->Name).append("\"");
  for (const Source_row& row : sheet.Rows) {
    // Drops the rows already gathered, so a bad third row does not leave the first two behind as a
    // shorter list.
    const auto missing = [&](const char* column) {
      out.Sources.clear();
      out.Message = "Error: " + sheet_path + ", line " + std::to_string(row.Line) + ": " + type_name + " needs its " +
                    column + ", and the cell is empty";
    };
    if (association && row.Assoc_file.empty()) {
      missing("assoc_file");
      return out;
    }
    if (dissociation && row.Dissoc_file.empty()) {
      missing("dissoc_file");
      return out;
    }
    if (association && !row.Concentration) {
      missing("conc_mol_per_l");
      return out;
    }
    Source_files files;
    // A type that takes only the dissociation curve has it in slot 0, not slot 1.
    files.First = Source_file_path(sheet_path, association ? row.Assoc_file : row.Dissoc_file);
    if (association && dissociation) files.Second = Source_file_path(sheet_path, row.Dissoc_file);
    files.Origin = sheet_path + ", line " + std::to_string(row.Line);
    files.Row = row;
    // Seventeen digits read back as the same double in any locale's notation.
    if (association && row.Concentration) files.Concentration = Format_general(*row.Concentration, 17, locale);
    out.Sources.push_back(std::move(files));
  }
  return out;
}

}  // namespace Brenvale::Cli
