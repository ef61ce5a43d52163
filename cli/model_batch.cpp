#include "cli/model_batch.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "kinetics/global_fit.h"
#include "params/messages.h"
#include "params/numbers.h"
#include "params/sources_sheet.h"
#include "run/background_run.h"
#include "run/model_fit.h"
#include "run/model_report.h"
#include "run/results_file.h"

namespace Brenvale::Cli {
namespace {

using Tessel::Kinetics::Global_fit_result;

// Shows the messages and counts them: any of them means the run did not do all it was asked.
class Model_messages {
 public:
  explicit Model_messages(Progress_display& display) : display_(display) {
    Set_message_handler([this](const std::string& text) {
      std::lock_guard<std::mutex> lock(mutex_);
      ++count_;
      display_.Message(text);
    });
  }
  ~Model_messages() { Set_message_handler({}); }
  Model_messages(const Model_messages&) = delete;
  Model_messages& operator=(const Model_messages&) = delete;

  std::size_t Count() {
    std::lock_guard<std::mutex> lock(mutex_);
    return count_;
  }

 private:
  Progress_display& display_;
  std::mutex mutex_;
  std::size_t count_ = 0;
};

std::size_t Width(const std::string& text) {
  std::size_t points = 0;
  for (const unsigned char c : text) points += (c & 0xC0) != 0x80 ? 1 : 0;
  return points;
}

// The table of model fits: a row per fit, columns of every parameter with its error.
class Model_table {
 public:
  Model_table(const Model_columns& columns, const std::vector<std::string>& spots, std::int32_t repetitions,
              const Number_locale& locale)
      : columns_(columns), locale_(locale) {
    header_ = {"Spot", "Repetition"};
    for (const std::string& name : columns.Parameters) {
      header_.push_back(name);
      header_.push_back(name + " SE");
    }
    for (const std::string& name : columns.Derived) {
      header_.push_back(name);
      header_.push_back(name + " SE");
    }
    for (const char* name : {"Fit Square", "Chi-square", "Duration", "Notes"}) header_.emplace_back(name);
    for (const std::string& cell : header_) widths_.push_back(Width(cell));
    for (const std::string& spot : spots) widths_[0] = std::max(widths_[0], Width(spot));
    widths_[1] = std::max(widths_[1], std::to_string(repetitions).size());
    std::size_t number = 0;
    for (const double value : {-1.23456789012345e-100, -0.000123456789012345, -12345678901234.5}) {
      number = std::max(number, Width(Format_double(value, locale)));
    }
    for (std::size_t c = 2; c + 1 < widths_.size(); ++c) widths_[c] = std::max(widths_[c], number);
  }

  std::string Header() const { return Join(header_); }

  std::string Row(const Model_fit_record& record) const {
    const Global_fit_result& fit = record.Fit;
    std::vector<std::string> cells = {record.Spot, std::to_string(record.Repetition)};
    const auto error = [&](const std::optional<double>& value) {
      return value ? Format_double(*value, locale_) : std::string("n/a");
    };
    for (const std::string& name : columns_.Parameters) {
      const auto found = std::find_if(record.Parameters.begin(), record.Parameters.end(),
                                      [&](const Tessel::Kinetics::Parameter& p) { return p.Name == name; });
      if (found == record.Parameters.end()) {
        cells.emplace_back("-");
        cells.emplace_back("-");
        continue;
      }
      const auto j = static_cast<std::size_t>(found - record.Parameters.begin());
      cells.push_back(Format_double(fit.Values[j], locale_));
      cells.push_back(error(fit.Statistics.Constants[j].Standard_error));
    }
    for (const std::string& name : columns_.Derived) {
      const auto found = std::find(record.Derived_names.begin(), record.Derived_names.end(), name);
      const auto j = static_cast<std::size_t>(found - record.Derived_names.begin());
      if (found == record.Derived_names.end() || j >= fit.Derived.size()) {
        cells.emplace_back("-");
        cells.emplace_back("-");
        continue;
      }
      cells.push_back(Format_double(fit.Derived[j].Value, locale_));
      cells.push_back(error(fit.Derived[j].Standard_error));
    }
    cells.push_back(Format_double(fit.Statistics.Ssr, locale_));
    cells.push_back(error(fit.Statistics.Chi_square));
    cells.push_back(Format_double(fit.Duration, locale_));
    std::string notes;
    for (const std::string& note : fit.Notes) notes += (notes.empty() ? "" : "; ") + note;
    cells.push_back(notes);
    return Join(cells);
  }

 private:
  std::string Join(const std::vector<std::string>& cells) const {
    std::string out;
    for (std::size_t c = 0; c < cells.size(); ++c) {
      if (c > 0) out += " | ";
      out += cells[c];
      const std::size_t width = Width(cells[c]);
      if (c + 1 < cells.size() && c < widths_.size() && width < widths_[c]) out.append(widths_[c] - width, ' ');
    }
    // No blanks after the last cell.
    while (!out.empty() && out.back() == ' ') out.pop_back();
    out += '\n';
    return out;
  }

  const Model_columns& columns_;
  const Number_locale& locale_;
  std::vector<std::string> header_;
  std::vector<std::size_t> widths_;
};

// Writes a whole file through a temporary name, so that a failure never leaves half a file.
bool Write_whole_file(const std::string& path, const std::string& text, std::string& error) {
  const std::string partial = path + ".partial";
  {
    std::ofstream out(partial, std::ios::binary | std::ios::trunc);
    out << text;
    out.flush();
    if (!out) {
      error = "Error: Report file cannot be written: " + path + " (" + std::strerror(errno) + ")";
      std::remove(partial.c_str());
      return false;
    }
  }
  std::error_code code;
  std::filesystem::rename(partial, path, code);
  if (code) {
    error = "Error: Report file cannot be written: " + path + " (" + code.message() + ")";
    return false;
  }
  return true;
}

// The rows of the fit: the sheet's, or one per --data option (ASSOC[,DISSOC], ",DISSOC" for a
// dissociation alone) with its --conc.
std::optional<std::vector<Source_row>> Source_rows(const Options& options, const Number_locale& locale,
                                                   std::string& sheet_path) {
  if (options.Sources_sheet) {
    sheet_path = *options.Sources_sheet;
    const Sources_sheet_read sheet = Read_sources_sheet_file(sheet_path);
    if (!sheet.Message.empty()) {
      Show_message(sheet.Message);
      return std::nullopt;
    }
    if (sheet.Rows.empty()) {
      Show_message("Error: " + sheet_path + ": no sources under the header");
      return std::nullopt;
    }
    return sheet.Rows;
  }
  std::vector<Source_row> rows;
  for (const Data_source& source : options.Sources) {
    Source_row row;
    const auto [assoc, dissoc] = Split_file_pair(source.Files);
    row.Assoc_file = assoc;
    row.Dissoc_file = dissoc;
    if (source.Concentration) {
      const auto value = Parse_measured(*source.Concentration, locale);
      if (!value) {
        Show_message("Error: --conc is not a number: " + *source.Concentration);
        return std::nullopt;
      }
      if (!(*value > 0.0)) {
        Show_message("Error: --conc must be above 0: " + *source.Concentration);
        return std::nullopt;
      }
      row.Concentration = *value;
    }
    rows.push_back(std::move(row));
  }
  return rows;
}

// One fit to run: a spot and a repetition.
struct Fit_job {
  std::size_t Spot = 0;
  std::int32_t Repetition = 0;  // from 1
  std::uint32_t Seed = 0;
};

}  // namespace

Exit_status Run_model_batch(const Options& options, Progress_display& display, std::ostream& out,
                            const std::shared_ptr<std::atomic<bool>>& cancel,
                            const std::shared_ptr<std::atomic<bool>>& finish) {
  Model_messages messages(display);
  const Number_locale locale = Number_locale_from_environment();
  std::string sheet_path;
  const auto rows = Source_rows(options, locale, sheet_path);
  if (!rows) return Exit_message;
  // Its messages name the sheet's line or the file.
  const auto spots = Read_spot_cycles(*rows, sheet_path, options.Step, locale);
  if (!spots) return Exit_message;

  std::vector<Model_setup> setups(spots->size());
  for (std::size_t s = 0; s < spots->size(); ++s) {
    if (const auto message = Set_up_model(*options.Model, options.Terms, (*spots)[s].Cycles, options.Bounds, setups[s])) {
      Show_message(*message);
      return Exit_message;
    }
  }
  std::vector<const Tessel::Kinetics::Kinetic_model*> models;
  std::vector<std::string> spot_names;
  for (std::size_t s = 0; s < spots->size(); ++s) {
    models.push_back(setups[s].Model.get());
    spot_names.push_back((*spots)[s].Spot);
  }
  const Model_columns columns = Columns_of(models);
  const std::string csv_header = Model_fits_csv_header(columns);

  if (options.Results_file) {
    if (const auto problem = Results_file_problem(*options.Results_file)) {
      Show_message(Results_file_failure_message(*options.Results_file, 0, *problem));
      return Exit_message;
    }
  }
  std::string fits_partial;
  if (options.Report_folder) {
    std::error_code code;
    std::filesystem::create_directories(*options.Report_folder, code);
    if (code) {
      Show_message("Error: Report folder cannot be made: " + *options.Report_folder + " (" + code.message() + ")");
      return Exit_message;
    }
    fits_partial = (std::filesystem::path(*options.Report_folder) / "fits.csv.partial").string();
    std::ofstream fits(fits_partial, std::ios::binary | std::ios::trunc);
    fits << csv_header;
    if (!fits) {
      Show_message("Error: Report file cannot be written: " + fits_partial + " (" + std::strerror(errno) + ")");
      return Exit_message;
    }
  }

  const std::int32_t repetitions = std::max<std::int32_t>(1, static_cast<std::int32_t>(options.Repeat.value_or(1)));
  std::vector<Fit_job> jobs;
  for (std::size_t s = 0; s < spots->size(); ++s) {
    for (std::int32_t r = 0; r < repetitions; ++r) {
      jobs.push_back({s, r + 1, Repetition_seed(options.Seed, r)});
    }
  }
  const unsigned workers = static_cast<unsigned>(std::min<std::size_t>(std::max(1U, options.Jobs), jobs.size()));
  const unsigned threads = Threads_per_fit(options, workers);
  const Tessel::Data_analyse swarm = Model_swarm_settings();

  std::vector<std::optional<Model_fit_record>> done(jobs.size());
  std::vector<bool> ended(jobs.size(), false);
  std::mutex mutex;
  std::condition_variable changed;
  std::size_t next = 0;
  const auto work = [&]() {
    std::unique_ptr<Tessel::Work_pool> pool;
    if (threads > 1) pool = std::make_unique<Tessel::Work_pool>(threads);
    while (true) {
      std::size_t i = 0;
      {
        std::lock_guard<std::mutex> lock(mutex);
        if (next >= jobs.size() || finish->load() || cancel->load()) return;
        i = next++;
      }
      const Fit_job& job = jobs[i];
      Tessel::Kinetics::Global_fit_options fit_options;
      fit_options.Swarm = swarm;
      fit_options.Seed = job.Seed;
      fit_options.Refine = options.Refine;
      fit_options.Pool = pool.get();
      fit_options.Cancel = cancel.get();
      const Model_setup& setup = setups[job.Spot];
      Model_fit_record record;
      record.Model = *options.Model;
      record.Terms = Tessel::Kinetics::Terms_text(options.Terms);
      record.Spot = (*spots)[job.Spot].Spot;
      record.Repetition = job.Repetition;
      record.Seed = job.Seed;
      record.Parameters = setup.Model->Parameters();
      for (const auto& derived : setup.Model->Derived()) {
        record.Derived_names.push_back(derived.Name);
        record.Derived_units.push_back(derived.Unit);
      }
      record.Fit = Tessel::Kinetics::Fit_global(*setup.Model, setup.Bounds, fit_options);
      std::lock_guard<std::mutex> lock(mutex);
      if (!record.Fit.Cancelled) done[i] = std::move(record);
      ended[i] = true;
      changed.notify_all();
    }
  };
  std::vector<std::thread> pool;
  for (unsigned w = 0; w < workers; ++w) pool.emplace_back(work);

  const Model_table table(columns, spot_names, repetitions, locale);
  display.Start(static_cast<std::int32_t>(jobs.size()));
  bool failed = false;
  bool header_printed = false;
  std::int32_t finished = 0;
  for (std::size_t i = 0; i < jobs.size() && !failed; ++i) {
    std::unique_lock<std::mutex> lock(mutex);
    // A job no worker took stays undone once the run is told to finish.
    changed.wait(lock, [&] { return ended[i] || (i >= next && (finish->load() || cancel->load())); });
    if (!ended[i]) break;
    if (!done[i]) continue;
    const Model_fit_record& record = *done[i];
    lock.unlock();
    const std::string csv_row = Model_fits_csv_row(columns, record);
    if (options.Results_file) {
      std::string reason;
      if (!Append_table_rows(*options.Results_file, csv_header, csv_row, &reason)) {
        Show_message(Results_file_failure_message(*options.Results_file, finished, reason));
        failed = true;
      }
    } else {
      if (!header_printed) {
        out << table.Header();
        header_printed = true;
      }
      out << table.Row(record) << std::flush;
      if (!out) {
        Show_message("Error: Cannot write the table to standard output (" + std::string(std::strerror(errno)) + ")");
        failed = true;
      }
    }
    if (!fits_partial.empty()) {
      std::ofstream fits(fits_partial, std::ios::binary | std::ios::app);
      fits << csv_row;
      if (!fits) {
        Show_message("Error: Report file cannot be written: " + fits_partial + " (" + std::strerror(errno) + ")");
        failed = true;
      }
    }
    ++finished;
    display.Update(finished, static_cast<std::int32_t>(jobs.size()));
  }
  if (failed) cancel->store(true);
  {
    std::lock_guard<std::mutex> lock(mutex);
    changed.notify_all();
  }
  for (std::thread& thread : pool) thread.join();
  display.Finish();

  if (options.Report_folder && !failed) {
    const std::filesystem::path folder(*options.Report_folder);
    std::string error;
    std::error_code code;
    std::filesystem::rename(fits_partial, folder / "fits.csv", code);
    if (code) {
      Show_message("Error: Report file cannot be written: " + (folder / "fits.csv").string() + " (" + code.message() + ")");
      return Exit_message;
    }
    std::vector<Model_fit_record> all;
    for (auto& record : done) {
      if (record) all.push_back(*record);
    }
    // Each spot's best fit, the lowest Fit Square of its repetitions (the first of equals).
    std::vector<const Model_fit_record*> lowest(spots->size(), nullptr);
    for (const Model_fit_record& record : all) {
      for (std::size_t s = 0; s < spots->size(); ++s) {
        if (record.Spot == (*spots)[s].Spot &&
            (lowest[s] == nullptr || record.Fit.Statistics.Ssr < lowest[s]->Fit.Statistics.Ssr)) {
          lowest[s] = &record;
        }
      }
    }
    // The spots' residual rows and pictures are made on the workers, then written in spot order.
    std::vector<std::string> residual_rows(spots->size());
    std::vector<std::string> svgs(spots->size());
    std::atomic<std::size_t> next_spot{0};
    const auto draw = [&]() {
      for (std::size_t s = next_spot++; s < spots->size(); s = next_spot++) {
        if (lowest[s] == nullptr) continue;
        residual_rows[s] = Model_residuals_csv_rows(*lowest[s], *setups[s].Model);
        svgs[s] = Model_fit_svg(*lowest[s], *setups[s].Model);
      }
    };
    std::vector<std::thread> drawers;
    for (unsigned w = 0; w < workers; ++w) drawers.emplace_back(draw);
    for (std::thread& thread : drawers) thread.join();
    std::vector<const Model_fit_record*> best;
    std::vector<std::string> pictures;
    std::string residuals = Model_residuals_csv_header();
    for (std::size_t s = 0; s < spots->size(); ++s) {
      if (lowest[s] == nullptr) continue;
      best.push_back(lowest[s]);
      residuals += residual_rows[s];
      std::string().swap(residual_rows[s]);
      const std::string picture = spots->size() == 1 ? "fit.svg" : "fit_" + std::to_string(s + 1) + ".svg";
      if (!Write_whole_file((folder / picture).string(), svgs[s], error)) {
        Show_message(error);
        return Exit_message;
      }
      pictures.push_back(picture);
    }
    if (!Write_whole_file((folder / "residuals.csv").string(), residuals, error) ||
        !Write_whole_file((folder / "report.html").string(), Model_report_html(best, pictures, all), error)) {
      Show_message(error);
      return Exit_message;
    }
  }

  if (messages.Count() > 0 || failed) return Exit_message;
  const bool interrupted = finish->load() || cancel->load();
  const bool all_done = std::all_of(done.begin(), done.end(), [](const auto& record) { return record.has_value(); });
  if (interrupted && !all_done) return Exit_cancelled;
  return Exit_done;
}

}  // namespace Brenvale::Cli
