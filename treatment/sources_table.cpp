/*
 * Builds the fit's data blocks from the rows of a sources table, and saves such a table as a
 * sheet. A curve cell names a file or, behind a prefix, a workbench series; Build_block reads both
 * into the same curve form, applies the row's exclusions and prepares the points to draw.
 * Load_source_entry stores one row's block, an empty one after a failure, while
 * Fill_store_from_sources replaces the blocks once all rows have passed. Entries_from_sheet
 * resolves the sheet's paths, and Save_sources_sheet compares cells with them to see what was
 * edited since.
 */
#include "treatment/sources_table.h"

#include <cerrno>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <utility>

#include "treatment/exclusion.h"
#include "store/messages.h"
#include "formats/output_file.h"
#include "treatment/series_operations.h"

namespace Brenvale {
namespace {

// A cell that starts with this text is looked up in the workbench, so a file path must not begin
// with it.
const std::string kSeries_prefix = "series: ";

// Caller's message through the validation protocol, as the load shows its own.
void Report(Tot_data& store, const std::string& text) {
  store.String_dans_Box = text;
  store.Test_erreur_speci(Code_number(Field_code::Caller_message), false, 0);
  // The flag ends up false after a report; the functions here tell failure by what they return.
  store.Erreur_detecte = false;
}

std::string Source_prefix(std::size_t index, std::size_t count) {
  return "Source " + std::to_string(index + 1) + " of " + std::to_string(count) + ": ";
}

// The concentration of a cell, or nothing after the load's own message.
std::optional<double> Read_concentration(Tot_data& store, const std::string& text) {
  const auto value = Parse_double(text, store.Locale_nombre);
  if (!value || std::isinf(*value)) {
    Report(store, "Error: Concentration must be > 0M and under  1.7e308M ");
    return std::nullopt;
  }
  // Written as a negation so that a NaN, which compares false with everything, is refused along
  // with zero and negative values.
  if (!(*value > 0.0)) {
    Report(store, "Error: Concentration must be > 0 M ");
    return std::nullopt;
  }
  return value;
}

// Names are compared exactly and the first match wins. The pointer leads into the store's own
// list, so it holds only until that list is resized or a series is deleted.
const Data_series_point* Find_series(const Class_All_series_in_treatement& series, const std::string& name) {
  for (const Data_series_point& s : series.Serie) {
    if (s.Nom_serie == name) return &s;
  }
  return nullptr;
}

// A workbench series as a curve, every step-th point as a file's lines are read.
bool Series_curve(Tot_data& store, const Class_All_series_in_treatement& series, const std::string& name,
                  std::uint32_t step, list_donnee& curve, std::uint32_t& count) {
  const Data_series_point* found = Find_series(series, name);
  if (found == nullptr) {
    Report(store, "Error: No series named " + name + " on the tabPage2 tab");
    return false;
  }
  curve.Cli_Val_X.clear();
  curve.Cli_Val_Y.clear();
  // The step must not be 0, which Build_block sees to. With 10 points and a step of 4, points 0, 4
  // and 8 are kept: Nb_value is 3 while count reports 10.
  for (std::size_t i = 0; i < found->Coordinate.size(); i += step) {
    curve.Cli_Val_X.push_back(found->Coordinate[i].X);
    curve.Cli_Val_Y.push_back(found->Coordinate[i].Y);
  }
  if (curve.Cli_Val_X.empty()) {
    Report(store, "Error: No data point in series " + name);
    return false;
  }
  curve.Nb_value = static_cast<std::uint32_t>(curve.Cli_Val_X.size());
  count = static_cast<std::uint32_t>(found->Coordinate.size());
  return true;
}

// Builds the block of one row. complete: every curve and the concentration are required.
bool Build_block(Tot_data& store, const Source_entry& entry, const Class_All_series_in_treatement& series,
                 std::uint32_t step, Test_type type, bool complete, Rep_donnee_class& block, Sources_fill& fill) {
  const Test_type_row& row = Test_type_of(type);
  const std::vector<Source_column> columns = Curve_columns(type);
  // A step of 0 would keep Series_curve's loop on its first point for ever.
  if (step == 0) step = 1;
  block = Rep_donnee_class{};
  block.change_size_list_Rep_donnee_in_Bloc_donnee(static_cast<std::uint32_t>(columns.size()));
  for (list_donnee& curve : block.Rep_donnee) curve.change_size_list_Cli_val(curve.Cli_Val_Z, 1);
  // Fill_store_from_sources passes the same fill for each row, so what it returns describes the
  // last row.
  fill.Reader = Reader_state{};
  fill.Reader.saut_data = {step, step};

  // For a test type that takes no concentration the cell is not even parsed, so a bad text there
  // does no harm to the load.
  if (row.Concentration) {
    if (!entry.Concentration.empty()) {
      const std::optional<double> concentration = Read_concentration(store, entry.Concentration);
      if (!concentration) return false;
      for (list_donnee& curve : block.Rep_donnee) curve.Cli_Val_Z[0] = *concentration;
    } else if (complete) {
      Report(store, "Error: Concentration must be > 0 M ");
      return false;
    }
  }

  // A curve's index c is its place in Curve_columns, and the same index serves the block, the
  // type's data sets and the reader state.
  std::vector<bool> loaded(columns.size(), false);
  std::optional<double> association_end;
  for (std::size_t c = 0; c < columns.size(); ++c) {
    const std::string& cell = Cell(entry, columns[c]);
    if (cell.empty()) {
      if (complete) {
        Report(store, std::string(row.Data_sets[c].No_file_message));
        return false;
      }
      continue;
    }
    std::uint32_t count = 0;
    if (const std::optional<std::string> name = Series_of_cell(cell)) {
      // Series_curve has already refused an empty series, so back() has a point to give. It is the
      // last point of the whole series, even when the step skipped it.
      if (!Series_curve(store, series, *name, step, block.Rep_donnee[c], count)) return false;
      // As a file's last line, used or not: the series' last time.
      if (c == 0) association_end = Find_series(series, *name)->Coordinate.back().X;
    } else {
      std::string last_x;
      if (!Load_curve_file(store, cell, step, block.Rep_donnee[c], count, c == 0 ? &last_x : nullptr)) return false;
      if (c == 0) {
        // A last time that does not read as a finite number leaves association_end empty; the
        // drawing then uses the last X kept in the curve.
        const auto t_end = Parse_double(last_x, store.Locale_nombre);
        if (t_end && std::isfinite(*t_end)) association_end = *t_end;
      }
    }
    loaded[c] = true;
    fill.Reader.path_map[c] = cell;
    fill.Reader.nb_ligne_data[c] = count;
  }

  // For a type with one curve, association_end may hold a time, for "Koff" even one from the
  // dissociation, but it goes unused because pair is false.
  const bool pair = columns.size() == 2 && loaded[0] && loaded[1];
  if (pair) block.Temps_fin_association = association_end;
  // The row's exclusion windows leave points out of the fit, on every path to it.
  const Exclusion_result excluded = Apply_exclusions(block, entry.Sheet, type);
  if (!excluded.Message.empty()) {
    Report(store, excluded.Message);
    return false;
  }

  // Drawn as a load draws it: the dissociation after the association's last time.
  fill.Points.clear();
  fill.Drawn = false;
  if (pair) {
    // The end time was taken before the exclusions, so a window that drops the last association
    // points does not move the dissociation. With an end of 120, dissociation times 0 and 5 are
    // drawn at 120 and 125.
    const double shift = association_end.value_or(block.Rep_donnee[0].Cli_Val_X[block.Rep_donnee[0].Nb_value - 1]);
    for (std::size_t c = 0; c < 2; ++c) {
      const list_donnee& curve = block.Rep_donnee[c];
      for (std::uint32_t k = 0; k < curve.Nb_value; ++k) {
        fill.Points.push_back({curve.Cli_Val_X[k] + (c == 1 ? shift : 0.0), curve.Cli_Val_Y[k]});
      }
    }
    fill.Series_name = "Kon";
    fill.Drawn = true;
  } else {
    // Stops at the first loaded curve: a two-curve row with one empty cell shows the other curve
    // at its own times, without a shift.
    for (std::size_t c = 0; c < columns.size() && !fill.Drawn; ++c) {
      if (!loaded[c]) continue;
      const list_donnee& curve = block.Rep_donnee[c];
      for (std::uint32_t k = 0; k < curve.Nb_value; ++k)
        fill.Points.push_back({curve.Cli_Val_X[k], curve.Cli_Val_Y[k]});
      fill.Series_name = "Series1";
      fill.Drawn = true;
    }
  }
  return true;
}

// The path of a file as a sheet in sheet_path names it: relative to its folder when inside it.
std::string Path_in_sheet(const std::string& sheet_path, const std::string& file) {
  namespace fs = std::filesystem;
  std::error_code error;
  const fs::path folder = fs::absolute(fs::path(sheet_path), error).parent_path().lexically_normal();
  const fs::path target = fs::absolute(fs::path(file), error).lexically_normal();
  if (error) return file;
  // Works on the text of the paths, without resolving links. From a sheet in /d/run,
  // /d/run/a/x.txt becomes a/x.txt, while /d/x.txt gives ../x.txt and is therefore written as a
  // full path.
  const fs::path relative = target.lexically_relative(folder);
  if (!relative.empty() && *relative.begin() != "..") return relative.string();
  return target.string();
}

// Whether two paths name one file: the same place once made absolute, or the same file on disk (a
// link, another spelling).
bool Same_file(const std::string& a, const std::string& b) {
  namespace fs = std::filesystem;
  std::error_code error;
  const fs::path pa = fs::absolute(fs::path(a), error).lexically_normal();
  const fs::path pb = fs::absolute(fs::path(b), error).lexically_normal();
  // Comparing names first also covers a file that does not exist yet, for which the comparison on
  // disk below ends in an error and counts as different.
  if (!error && pa == pb) return true;
  return fs::equivalent(a, b, error) && !error;
}

}  // namespace

const std::vector<std::string>& Source_column_headers() {
  static const std::vector<std::string> headers = {"Concentration (M)", "Association file (Kon, Kd)",
                                                   "Dissociation file (Koff)"};
  return headers;
}

std::string Series_cell(const std::string& name) { return kSeries_prefix + name; }

// The inverse of Series_cell. The prefix with no name after it is not a series, so such a cell is
// treated as a file path.
std::optional<std::string> Series_of_cell(const std::string& cell) {
  if (cell.size() <= kSeries_prefix.size() || cell.compare(0, kSeries_prefix.size(), kSeries_prefix) != 0) {
    return std::nullopt;
  }
  return cell.substr(kSeries_prefix.size());
}

// Returns a reference into the entry, so a caller can edit the cell through it.
std::string& Cell(Source_entry& entry, Source_column column) {
  switch (column) {
    case Source_column::Concentration:
      return entry.Concentration;
    case Source_column::Association:
      return entry.Association;
    case Source_column::Dissociation:
      break;
  }
  return entry.Dissociation;
}

const std::string& Cell(const Source_entry& entry, Source_column column) {
  // The cast is sound because the other overload just picks a member and changes nothing; the
  // result is const again.
  return Cell(const_cast<Source_entry&>(entry), column);
}

// The order matters: Build_block takes the association's end time from the first column and shifts
// the second one by it.
std::vector<Source_column> Curve_columns(Test_type type) {
  switch (type) {
    case Test_type::Kd:
    case Test_type::Kon:
      return {Source_column::Association};
    case Test_type::Koff:
      return {Source_column::Dissociation};
    case Test_type::Kon_et_Koff:
      break;
  }
  return {Source_column::Association, Source_column::Dissociation};
}

// Slots number the type's own curves, so slot 0 is the association for "Kon" but the dissociation
// for "Koff", and slot 1 exists only for the type with both.
std::optional<Source_column> Column_of_slot(Test_type type, int slot) {
  const std::vector<Source_column> columns = Curve_columns(type);
  if (slot < 0 || static_cast<std::size_t>(slot) >= columns.size()) return std::nullopt;
  return columns[static_cast<std::size_t>(slot)];
}

// Looks at the curve cells alone; a missing concentration does not make it false.
bool Entry_has_every_curve(const Source_entry& entry, Test_type type) {
  for (Source_column column : Curve_columns(type)) {
    if (Cell(entry, column).empty()) return false;
  }
  return true;
}

Sources_fill Load_source_entry(Tot_data& store, std::size_t index, std::size_t count, const Source_entry& entry,
                               const Class_All_series_in_treatement& series, std::uint32_t step, Test_type type) {
  Sources_fill fill;
  // Makes room for the row itself, so that the assignment at index below stays in range: index 4
  // with a count of 2 gives 5.
  if (count < index + 1) count = index + 1;
  Rep_donnee_class block;
  {
    // The braces limit the prefix to the messages of this row's load.
    const Message_prefix prefix(Source_prefix(index, count));
    // Not complete: a row still being filled in may lack curves or its concentration and loads
    // what it has.
    fill.Success = Build_block(store, entry, series, step, type, false, block, fill);
  }
  if (!fill.Success) {
    // The row's curves are gone from the fit until it loads.
    block = Rep_donnee_class{};
    fill.Drawn = false;
    fill.Points.clear();
  }
  store.change_size_Bloc_donnee(store.Rep_Bloc_donnee, static_cast<std::uint32_t>(count));
  store.Nb_bloc_donnee = static_cast<std::uint32_t>(count);
  store.Rep_Bloc_donnee[index] = std::move(block);
  return fill;
}

Sources_fill Fill_store_from_sources(Tot_data& store, const std::vector<Source_entry>& entries,
                                     const Class_All_series_in_treatement& series, std::uint32_t step, Test_type type) {
  Sources_fill fill;
  if (entries.empty()) {
    Report(store, "Error: The sources table holds no source");
    return fill;
  }
  // Blocks are gathered here and moved into the store after the loop, so one bad row leaves the
  // store's earlier blocks and counts in place.
  std::vector<Rep_donnee_class> blocks(entries.size());
  for (std::size_t i = 0; i < entries.size(); ++i) {
    const Message_prefix prefix(Source_prefix(i, entries.size()));
    if (!Build_block(store, entries[i], series, step, type, true, blocks[i], fill)) {
      fill = Sources_fill{};
      return fill;
    }
    // A row with a dissociation curve is a kinetic source (a sheet of cut cycles): "Kd" would fit its
    // association curve as responses at concentrations and report nonsense.
    if (type == Test_type::Kd && !entries[i].Dissociation.empty()) {
      Report(store, "Error: This source holds kinetic curves (a dissociation curve); \"Kd\" takes a steady-state "
                    "file in the association column alone");
      fill = Sources_fill{};
      return fill;
    }
  }
  store.Rep_Bloc_donnee = std::move(blocks);
  store.Nb_bloc_donnee = static_cast<std::uint32_t>(entries.size());
  store.Nb_set_value = static_cast<std::int16_t>(Curve_columns(type).size());
  fill.Success = true;
  return fill;
}

std::vector<Source_entry> Entries_from_sheet(const std::vector<Source_row>& rows, const std::string& sheet_path,
                                             const Number_locale& locale) {
  std::vector<Source_entry> entries;
  entries.reserve(rows.size());
  for (const Source_row& row : rows) {
    Source_entry entry;
    entry.Sheet = row;
    // Cells and Sheet receive the same resolved path, and Sheet keeps it while the cell is edited;
    // Save_sources_sheet relies on that to recognise an unchanged curve.
    entry.Sheet.Assoc_file = Source_file_path(sheet_path, row.Assoc_file);
    entry.Sheet.Dissoc_file = Source_file_path(sheet_path, row.Dissoc_file);
    // Written exactly, so that reading the cell again gives the sheet's value; a row without a
    // concentration leaves the cell empty.
    if (row.Concentration) entry.Concentration = Format_exact(*row.Concentration, locale);
    entry.Association = entry.Sheet.Assoc_file;
    entry.Dissociation = entry.Sheet.Dissoc_file;
    entries.push_back(std::move(entry));
  }
  return entries;
}

bool Save_sources_sheet(const std::string& sheet_path, const std::vector<Source_entry>& entries,
                        const Class_All_series_in_treatement& series, const Number_locale& locale) {
  namespace fs = std::filesystem;
  Tot_data messages;  // the load's messages, shown the way it shows them
  messages.Locale_nombre = locale;
  const fs::path sheet(sheet_path);
  const std::string stem = sheet.stem().string();
  std::vector<Source_row> rows;
  // Series files to write once every row has been checked: file path, series and row.
  struct Series_file {
    std::string path;
    const Data_series_point* series;
    std::size_t row;
  };
  std::vector<Series_file> series_files;
  for (std::size_t i = 0; i < entries.size(); ++i) {
    const Source_entry& entry = entries[i];
    // A blank row is skipped but still counts in i, so prefixes and series file names follow the
    // table's numbering, not the sheet's.
    if (entry.Concentration.empty() && entry.Association.empty() && entry.Dissociation.empty()) continue;
    const Message_prefix prefix(Source_prefix(i, entries.size()));
    // Starts from the row as loaded, so that fields with no cell in the table survive the save;
    // those that depend on a cell are set again below.
    Source_row row = entry.Sheet;
    row.Line = 0;
    row.Concentration.reset();
    if (!entry.Concentration.empty()) {
      row.Concentration = Read_concentration(messages, entry.Concentration);
      if (!row.Concentration) return false;
    }
    if (entry.Association.empty() && entry.Dissociation.empty()) {
      Show_message("Error: The source names no association and no dissociation curve");
      return false;
    }
    const auto curve_cell = [&](const std::string& cell, const std::string& loaded_from, const char* phase,
                                std::string& file, std::optional<std::int64_t>& points) -> bool {
      // The point count described the curve loaded from the sheet, so it is dropped once the cell
      // names something else.
      if (cell != loaded_from) points.reset();
      if (cell.empty()) {
        file.clear();
        return true;
      }
      if (const std::optional<std::string> name = Series_of_cell(cell)) {
        const Data_series_point* found = Find_series(series, *name);
        if (found == nullptr) {
          Show_message("Error: No series named " + *name + " on the tabPage2 tab");
          return false;
        }
        // For a sheet run.txt, the association series of the second source goes to
        // run_2_assoc.txt, in the sheet's folder.
        file = stem + "_" + std::to_string(i + 1) + "_" + phase + ".txt";
        series_files.push_back({(sheet.parent_path() / file).string(), found, i});
        points = static_cast<std::int64_t>(found->Coordinate.size());
        return true;
      }
      file = Path_in_sheet(sheet_path, cell);
      return true;
    };
    if (!curve_cell(entry.Association, entry.Sheet.Assoc_file, "assoc", row.Assoc_file, row.N_assoc) ||
        !curve_cell(entry.Dissociation, entry.Sheet.Dissoc_file, "dissoc", row.Dissoc_file, row.N_dissoc)) {
      return false;
    }
    // The export time of the dissociation's start belongs to the file it was cut into.
    if (entry.Dissociation != entry.Sheet.Dissoc_file) row.Dissoc_t0.reset();
    rows.push_back(std::move(row));
  }
  if (rows.empty()) {
    Show_message("Error: The sources table holds no source to save");
    return false;
  }
  // Neither the sheet nor a series file replaces a data file a row names, now or as its sheet was
  // loaded: that row's curve would be lost, or become the series.
  for (std::size_t j = 0; j < entries.size(); ++j) {
    const Source_entry& entry = entries[j];
    for (const std::string* cell :
         {&entry.Association, &entry.Dissociation, &entry.Sheet.Assoc_file, &entry.Sheet.Dissoc_file}) {
      // Series cells name no file, so they cannot clash; the loaded paths are checked too, because
      // an edited cell no longer shows them.
      if (cell->empty() || Series_of_cell(*cell) || !Same_file(*cell, sheet_path)) continue;
      Show_message("Error: The sheet " + sheet_path + " would be written over the data file of source " +
                   std::to_string(j + 1) + ": save it under another name");
      return false;
    }
  }
  for (const Series_file& file : series_files) {
    for (std::size_t j = 0; j < entries.size(); ++j) {
      const Source_entry& entry = entries[j];
      for (const std::string* cell : {&entry.Association, &entry.Dissociation, &entry.Sheet.Assoc_file,
                                      &entry.Sheet.Dissoc_file}) {
        // This catches a sheet "run" whose first source was loaded from run_1_assoc.txt and whose
        // cell now names a series: saving under the same name would replace the original curve.
        if (cell->empty() || Series_of_cell(*cell) || !Same_file(*cell, file.path)) continue;
        // The prefix names the row that holds the series, while the message names the row whose
        // data file is at stake.
        const Message_prefix prefix(Source_prefix(file.row, entries.size()));
        Show_message("Error: The series " + file.series->Nom_serie + " would be written over " + file.path +
                     ", the data file of source " + std::to_string(j + 1) + ": save the sheet under another name");
        return false;
      }
    }
  }
  // Series files go first and the sheet last, so a failure here leaves the existing sheet as it
  // was, though series files already written stay.
  for (const Series_file& file : series_files) {
    const std::string message = Write_series_file(file.path, *file.series, locale);
    if (!message.empty()) {
      Show_message(message);
      return false;
    }
  }
  std::ostringstream text;
  // The whole sheet is composed in memory, so its file is touched only when the text is complete.
  Write_sources_sheet(text, rows);
  if (const std::string message = Replace_file(sheet_path, text.str()); !message.empty()) {
    Show_message(message);
    return false;
  }
  return true;
}

}  // namespace Brenvale
