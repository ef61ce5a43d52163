#include "cli/import_run.h"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "treatment/cycle_import.h"
#include "formats/delimited_text.h"
#include "formats/instrument_export.h"
#include "formats/sample_sheet.h"
#include "formats/sources_sheet.h"
#include "run/whole_folder.h"

namespace Brenvale::Cli {
namespace {

namespace fs = std::filesystem;

// A legend on one line of the listing: its TABs and line ends would split the line.
std::string One_line(const std::string& text) {
  // Each offending character becomes one space, so the length is unchanged and a CR LF pair leaves
  // two spaces.
  std::string line = text;
  for (char& c : line) {
    if (c == '\t' || c == '\r' || c == '\n') c = ' ';
  }
  return line;
}

void List_curves(const Export_read& read, std::ostream& out) {
  for (std::size_t k = 0; k < read.Curves.size(); ++k) {
    const Export_curve& curve = read.Curves[k];
    // A curve without points still prints five columns: its count is 0 and both time fields are
    // empty, since front() and back() must not be called on an empty vector.
    out << k + 1 << '\t' << One_line(curve.Legend) << '\t' << curve.X.size() << '\t'
        << (curve.X.empty() ? std::string() : Shortest_text(curve.X.front())) << '\t'
        << (curve.X.empty() ? std::string() : Shortest_text(curve.X.back())) << '\n';
  }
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

// The cut's settings from the command line; reference, the reference file's export when one is given.
Cycle_settings Settings_of(const Import_options& options, const Export_read* reference) {
  Cycle_settings settings;
  settings.Curves = options.Curves;
  if (!options.Assoc_auto) {
    settings.Assoc_start = options.Assoc_start;
    settings.Assoc_end = options.Assoc_end;
  }
  if (!options.Dissoc_auto) settings.Dissoc_start = options.Dissoc_start;
  settings.Dissoc_end = options.Dissoc_end;
  settings.Injection_start = options.Injection_start;
  settings.Injection_end = options.Injection_end;
  settings.Reference = options.Reference;
  settings.Reference_export = reference;
  settings.Blank = options.Blank;
  settings.Baseline_seconds = options.Baseline_seconds;
  settings.Baseline_end = options.Baseline_end;
  settings.Align_start = options.Align_start;
  settings.Exclude_after_start = options.Exclude_after_start;
  settings.Exclude_after_end = options.Exclude_after_end;
  settings.Concentrations = options.Concentrations;
  settings.Molecular_weight = options.Molecular_weight;
  return settings;
}

Exit_status Cut_curves(const Import_options& options, const Export_read& read, const Number_locale& locale,
                       std::ostream& err) {
  std::optional<Export_read> reference;
  if (!options.Reference_file.empty()) {
    reference = Read_instrument_export_file(options.Reference_file, locale);
    if (!reference->Message.empty()) {
      err << reference->Message << '\n';
      return Exit_message;
    }
  }
  const Prepared_cycles prepared =
      Prepare_cycles(read, Settings_of(options, reference ? &*reference : nullptr), locale, options.Export_file);
  for (const std::string& warning : prepared.Warnings) err << warning << '\n';
  if (!prepared.Message.empty()) {
    err << prepared.Message << '\n';
    return Exit_message;
  }

  const fs::path folder(options.Out_folder);
  std::vector<Output_file> files;
  std::vector<Source_row> rows;
  for (const Prepared_cycle& cycle : prepared.Cycles) {
    // A curve written in reverse order would be cut into windows of other points, and fitted so.
    const Export_curve& curve =
        cycle.Number >= 1 && cycle.Number <= read.Curves.size() ? read.Curves[cycle.Number - 1] : cycle.Curve;
    for (std::size_t i = 1; i < curve.X.size(); ++i) {
      if (!(curve.X[i] < curve.X[i - 1])) continue;
      err << "Error: " << options.Export_file << ", curve " << cycle.Number << " (" << Quoted_text(curve.Legend)
          << "): the times go back from " << Shortest_text(curve.X[i - 1]) << " to " << Shortest_text(curve.X[i])
          << " s; sort the export by time\n";
      return Exit_message;
    }
  }
  for (const Prepared_cycle& cycle : prepared.Cycles) {
    files.push_back({folder / cycle.Row.Assoc_file, cycle.Cut.Association.Text});
    files.push_back({folder / cycle.Row.Dissoc_file, cycle.Cut.Dissociation.Text});
    rows.push_back(cycle.Row);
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
  if (!options.Samples_file.empty()) {
    const Sample_sheet_read samples = Read_sample_sheet_file(options.Samples_file);
    std::string message = samples.Message;
    Export_read given = read;
    if (message.empty()) message = Apply_sample_sheet(samples, options.Samples_file, given.Curves);
    if (!message.empty()) {
      err << message << '\n';
      return Exit_message;
    }
    return Cut_curves(options, given, locale, err);
  }
  if (!options.Cut) {
    errno = 0;
    if (!read.Listing.empty()) {
      out << read.Listing;
    } else {
      List_curves(read, out);
    }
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
