#include "cli/import_run.h"

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "params/cycle_import.h"
#include "params/delimited_text.h"
#include "params/instrument_export.h"
#include "params/sample_sheet.h"
#include "params/sources_sheet.h"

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

// One file to write: its final path and its bytes.
struct Output_file {
  fs::path path;
  std::string bytes;
};

// Writes every file beside its final name, then moves them all in place, so that a failure leaves
// the folder's earlier files as they were. False after a message.
bool Write_files(const std::vector<Output_file>& files, std::ostream& err) {
  std::vector<fs::path> written;
  const auto remove_written = [&written]() {
    std::error_code ec;
    for (const fs::path& p : written) fs::remove(p, ec);
  };
  for (const Output_file& file : files) {
    fs::path partial = file.path;
    partial += ".partial";
    std::ofstream out(partial, std::ios::binary | std::ios::trunc);
    if (out.is_open()) {
      written.push_back(partial);
      out << file.bytes;
      out.close();
    }
    if (!out) {
      remove_written();
      err << "Error: Cannot write file: " << file.path.string() << '\n';
      return false;
    }
  }
  for (std::size_t k = 0; k < files.size(); ++k) {
    std::error_code ec;
    fs::rename(written[k], files[k].path, ec);
    if (ec) {
      remove_written();
      err << "Error: Cannot write file: " << files[k].path.string() << '\n';
      return false;
    }
  }
  return true;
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
  return Write_files(files, err) ? Exit_done : Exit_message;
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
    if (!read.Listing.empty()) {
      out << read.Listing;
    } else {
      List_curves(read, out);
    }
    out.flush();
    return out ? Exit_done : Exit_message;
  }
  return Cut_curves(options, read, locale, err);
}

}  // namespace Brenvale::Cli
