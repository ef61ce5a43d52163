// The settings tab's table of data sources, window-free: one row per source with its concentration,
// association and dissociation curve (a file, or a series of the workbench), the store's blocks the
// rows fill, exactly, and the sources sheet the table is loaded from and saved to.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "formats/data_load.h"
#include "treatment/series_store.h"
#include "formats/sources_sheet.h"
#include "store/test_catalogue.h"
#include "store/tot_data.h"

namespace Brenvale {

// One row of the table.
struct Source_entry {
  std::string Concentration;  // mol/L as shown, in the user's locale
  std::string Association;    // a file path, or Series_cell(name) for a workbench series
  std::string Dissociation;
  // The sheet line the row was loaded from (file columns as paths): the columns the table does not
  // show, written again when the table is saved.
  Source_row Sheet;
};

// The table's columns, in order.
enum class Source_column { Concentration = 0, Association = 1, Dissociation = 2 };

// The column headers, in the order of the columns.
const std::vector<std::string>& Source_column_headers();

// The text of a curve cell that names a workbench series: "series: " and the name.
std::string Series_cell(const std::string& name);

// The series a cell names, or nothing for a file path (or an empty cell).
std::optional<std::string> Series_of_cell(const std::string& cell);

// The cell of a column.
std::string& Cell(Source_entry& entry, Source_column column);
const std::string& Cell(const Source_entry& entry, Source_column column);

// The curve columns a test type reads, one per data set of a block in their order: "Kd" and "Kon"
// the association, "Koff" the dissociation, "Kon et Koff" both.
std::vector<Source_column> Curve_columns(Test_type type);

// The column a path attribution slot of the test type fills (the slot's data set's column).
std::optional<Source_column> Column_of_slot(Test_type type, int slot);

// True when every curve cell the test type reads is filled (a row the load button is done with).
bool Entry_has_every_curve(const Source_entry& entry, Test_type type);

// What loading rows gives the window and the run.
struct Sources_fill {
  bool Success = false;
  bool Drawn = false;               // Series_name and Points hold the curves of the last row loaded
  std::string Series_name;          // "Series1", or "Kon" for an association and its dissociation
  std::vector<Chart_point> Points;  // the dissociation after the association, as a load draws them
  // The run's reader state: the cells of the last row (as the path of each slot), the read step of
  // both slots and the line (or point) count of its curves.
  Reader_state Reader;
};

// Loads row index of count into block index, growing the blocks to count; a curve whose cell is empty
// stays empty. Messages start with "Source i of n: ". On failure the block holds no curve.
Sources_fill Load_source_entry(Tot_data& store, std::size_t index, std::size_t count, const Source_entry& entry,
                               const Class_All_series_in_treatement& series, std::uint32_t step, Test_type type);

// Fills the store's blocks with exactly the rows, block i from row i, every curve the test type reads
// from its cell and the concentration of each row for a test that takes one (a message names the row
// and what it lacks otherwise). On failure the store is as it was.
Sources_fill Fill_store_from_sources(Tot_data& store, const std::vector<Source_entry>& entries,
                                     const Class_All_series_in_treatement& series, std::uint32_t step, Test_type type);

// The rows of a sheet, its files found from the sheet's folder, its concentrations in the locale.
std::vector<Source_entry> Entries_from_sheet(const std::vector<Source_row>& rows, const std::string& sheet_path,
                                             const Number_locale& locale);

// Saves the rows that are not blank as a sheet: files under the sheet's folder by their relative name,
// others by their absolute path; each workbench series is written beside the sheet as the two-column
// file NAME_N_assoc.txt or NAME_N_dissoc.txt (NAME the sheet's name without extension, N the row from
// 1), replacing a file of that name. False after a message; the sheet is then not written.
bool Save_sources_sheet(const std::string& sheet_path, const std::vector<Source_entry>& entries,
                        const Class_All_series_in_treatement& series, const Number_locale& locale);

}  // namespace Brenvale
