#include "cli/import_run.h"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "params/delimited_text.h"
#include "params/instrument_export.h"
#include "params/phase_cut.h"
#include "params/sources_sheet.h"
#include "run/whole_folder.h"

namespace Brenvale::Cli {
namespace {

namespace fs = std::filesystem;

// A legend on one line of the listing: its TABs and line ends would split the line.
std::string One_line(const std::string& text) {
  std::string line = text;
  for (char& c : line) {
    if (c == '\t' || c == '\r' || c == '\n') c = ' ';
  }
  return line;
}

void List_curves(const Export_read& read, std::ostream& out) {
  for (std::size_t k = 0; k < read.Curves.size(); ++k) {
    const Export_curve& curve = read.Curves[k];
    out << k + 1 << '\t' << One_line(curve.Legend) << '\t' << curve.X.size() << '\t'
        << (curve.X.empty() ? std::string() : Shortest_text(curve.X.front())) << '\t'
        << (curve.X.empty() ? std::string() : Shortest_text(curve.X.back())) << '\n';
  }
}

std::string Window_text(double start, const std::optional<double>& end) {
  if (!end) return "t >= " + Shortest_text(start) + " s";
  return Shortest_text(start) + " <= t < " + Shortest_text(*end) + " s";
}

// One file to write: its final path and its bytes.
struct Output_file {
  fs::path path;
  std::string bytes;
};

// The files of a cut folder: the sheet and the cut curves (and the ".partial" files earlier versions
// could leave).
bool Cut_file_name(const std::string& name) {
  std::string_view base = name;
  if (base.ends_with(".partial")) base.remove_suffix(std::string_view(".partial").size());
  return base == "cycles.tsv" ||
         ((base.starts_with("assoc_") || base.starts_with("dissoc_")) && base.ends_with(".txt"));
}

// Writes every file into a fresh private folder and puts it in place of the folder whole, so that a
// failure, an interruption or another import at the same time never leaves new and old cut files
// under one sheet. False after a message.
bool Write_files(const std::string& folder, const std::vector<Output_file>& files, const std::string& export_file,
                 std::ostream& err) {
  std::string error;
  std::optional<Whole_folder> whole = Whole_folder::Start(folder, "Folder", Cut_file_name, {{export_file, "export"}}, error);
  for (std::size_t k = 0; whole && k < files.size(); ++k) {
    if (!whole->Write(files[k].path.filename().string(), files[k].bytes, error)) whole.reset();
  }
  if (whole && whole->Put_in_place(error)) return true;
  err << error << '\n';
  return false;
}

Exit_status Cut_curves(const Import_options& options, const Export_read& read, const Number_locale& locale,
                       std::ostream& err) {
  const std::string& name = options.Export_file;
  std::vector<std::size_t> chosen = options.Curves;
  if (chosen.empty()) {
    for (std::size_t k = 0; k < read.Curves.size(); ++k) {
      if (!read.Curves[k].Fitted) chosen.push_back(k + 1);
    }
    if (chosen.empty()) {
      err << "Error: " << name << ": no measured curve to cut\n";
      return Exit_message;
    }
    if (!options.Concentrations.empty() && options.Concentrations.size() != chosen.size()) {
      err << "Error: " << name << ": --conc needs one concentration per measured curve: got "
          << options.Concentrations.size() << " for " << chosen.size() << " curves\n";
      return Exit_message;
    }
  }
  for (const std::size_t number : chosen) {
    if (number > read.Curves.size()) {
      err << "Error: " << name << ": no curve " << number << "; it holds " << read.Curves.size() << " curves\n";
      return Exit_message;
    }
  }

  Cut_windows windows;
  windows.Assoc_start = options.Assoc_start;
  windows.Assoc_end = options.Assoc_end;
  windows.Dissoc_start = options.Dissoc_start;
  windows.Dissoc_end = options.Dissoc_end;
  windows.Baseline_seconds = options.Baseline_seconds;
  windows.Baseline_end = options.Baseline_end;

  const fs::path folder(options.Out_folder);
  std::vector<Output_file> files;
  std::vector<Source_row> rows;
  for (std::size_t k = 0; k < chosen.size(); ++k) {
    const Export_curve& curve = read.Curves[chosen[k] - 1];
    // A curve written in reverse order would be cut into windows of other points, and fitted so.
    for (std::size_t i = 1; i < curve.X.size(); ++i) {
      if (!(curve.X[i] < curve.X[i - 1])) continue;
      err << "Error: " << name << ", curve " << chosen[k] << " (" << Quoted_text(curve.Legend) << "): the times go back from "
          << Shortest_text(curve.X[i - 1]) << " to " << Shortest_text(curve.X[i]) << " s; sort the export by time\n";
      return Exit_message;
    }
    const Curve_cut cut = Cut_curve(curve, windows, locale);
    if (cut.Problem != Cut_problem::None) {
      err << "Error: " << name << ", curve " << chosen[k] << " (" << Quoted_text(curve.Legend) << "): no point in the ";
      if (cut.Problem == Cut_problem::No_association) {
        err << "association window, " << Window_text(windows.Assoc_start, windows.Assoc_end);
      } else if (cut.Problem == Cut_problem::No_dissociation) {
        err << "dissociation window, " << Window_text(windows.Dissoc_start, windows.Dissoc_end);
      } else {
        const double end = windows.Baseline_end.value_or(windows.Assoc_start);
        err << "baseline window, " << Window_text(end - *windows.Baseline_seconds, end);
      }
      err << '\n';
      return Exit_message;
    }
    Source_row row;
    row.Index = static_cast<std::int64_t>(chosen[k]);
    row.Cycle = curve.Cycle;
    row.Concentration_label = curve.Concentration;
    if (!options.Concentrations.empty()) row.Concentration = options.Concentrations[k];
    row.Assoc_file = "assoc_c" + std::to_string(chosen[k]) + ".txt";
    row.N_assoc = static_cast<std::int64_t>(cut.Association.X.size());
    row.Dissoc_file = "dissoc_c" + std::to_string(chosen[k]) + ".txt";
    row.N_dissoc = static_cast<std::int64_t>(cut.Dissociation.X.size());
    row.Dissoc_t0 = cut.Dissoc_t0;
    files.push_back({folder / row.Assoc_file, cut.Association.Text});
    files.push_back({folder / row.Dissoc_file, cut.Dissociation.Text});
    rows.push_back(std::move(row));
  }
  std::ostringstream sheet;
  Write_sources_sheet(sheet, rows);
  files.push_back({folder / "cycles.tsv", sheet.str()});

  std::error_code ec;
  fs::create_directories(folder, ec);
  if (ec || !fs::is_directory(folder, ec)) {
    err << "Error: Cannot create folder: " << options.Out_folder << '\n';
    return Exit_message;
  }
  return Write_files(options.Out_folder, files, options.Export_file, err) ? Exit_done : Exit_message;
}

}  // namespace

Exit_status Run_import(const Import_options& options, std::ostream& out, std::ostream& err) {
  // The locale the program's curve reader uses, for the two-column files read and the files cut.
  const Number_locale locale = Number_locale_from_environment();
  const Export_read read = Read_instrument_export_file(options.Export_file, locale);
  if (!read.Message.empty()) {
    err << read.Message << '\n';
    return Exit_message;
  }
  if (!options.Cut) {
    errno = 0;
    List_curves(read, out);
    out.flush();
    if (out) return Exit_done;
    const int error = errno;
    err << "Error: Cannot write the listing to standard output"
        << (error != 0 ? " (" + std::string(std::strerror(error)) + ")" : std::string()) << '\n';
    return Exit_message;
  }
  return Cut_curves(options, read, locale, err);
}

}  // namespace Brenvale::Cli
