#include "cli/model_batch.h"

#include <sys/stat.h>
#include <unistd.h>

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
#include "kinetics/model_comparison.h"
#include "kinetics/model_list.h"
#include "store/messages.h"
#include "store/numbers.h"
#include "formats/sources_sheet.h"
#include "run/background_run.h"
#include "run/model_compare.h"
#include "run/model_fit.h"
#include "run/model_report.h"
#include "run/results_file.h"
#include "run/whole_folder.h"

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
    header_ = {"Spot", "Model", "Repetition"};
    for (const std::string& name : columns.Parameters) {
      header_.push_back(name);
      header_.push_back(name + " SE");
    }
    for (const std::string& name : columns.Derived) {
      header_.push_back(name);
      header_.push_back(name + " SE");
    }
    for (const char* name : {"Fit Square", "Chi-square", "AICc", "BIC", "Rank", "Duration", "Notes"}) {
      header_.emplace_back(name);
    }
    for (const std::string& cell : header_) widths_.push_back(Width(cell));
    for (const std::string& spot : spots) widths_[0] = std::max(widths_[0], Width(spot));
    for (const auto& entry : Tessel::Kinetics::Model_list()) widths_[1] = std::max(widths_[1], Width(std::string(entry.Name)));
    widths_[2] = std::max(widths_[2], std::to_string(repetitions).size());
    std::size_t number = 0;
    for (const double value : {-1.23456789012345e-100, -0.000123456789012345, -12345678901234.5}) {
      number = std::max(number, Width(Format_double(value, locale)));
    }
    for (std::size_t c = 3; c + 1 < widths_.size(); ++c) widths_[c] = std::max(widths_[c], number);
  }

  std::string Header() const { return Join(header_); }

  std::string Row(const Model_fit_record& record) const {
    const Global_fit_result& fit = record.Fit;
    std::vector<std::string> cells = {record.Spot, record.Model, std::to_string(record.Repetition)};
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
    cells.push_back(error(record.Aicc));
    cells.push_back(error(record.Bic));
    cells.push_back(std::to_string(record.Rank));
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

// The files a model report folder holds; an existing folder with others is no report to replace.
bool Model_report_file_name(const std::string& name) {
  if (name == "fits.csv" || name == "residuals.csv" || name == "report.html" || name == "fit.svg") return true;
  // fit_N.svg and fit_N_mM.svg: a spot's picture, of one model of several.
  if (!name.starts_with("fit_") || !name.ends_with(".svg")) return false;
  const std::string middle = name.substr(4, name.size() - 8);
  const auto digits = [](const std::string& text) {
    return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
  };
  const std::size_t model = middle.find("_m");
  return model == std::string::npos ? digits(middle) : digits(middle.substr(0, model)) && digits(middle.substr(model + 2));
}

// The files the fits read: the sheet and every row's curves.
std::vector<std::string> Model_input_files(const Options& options, const std::vector<Source_row>& rows,
                                           const std::string& sheet_path) {
  std::vector<std::string> files;
  if (options.Sources_sheet) files.push_back(*options.Sources_sheet);
  for (const Source_row& row : rows) {
    for (const std::string* file : {&row.Assoc_file, &row.Dissoc_file}) {
      if (!file->empty()) files.push_back(sheet_path.empty() ? *file : Source_file_path(sheet_path, *file));
    }
  }
  return files;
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

// One fit to run: a spot, a model and a repetition.
struct Fit_job {
  std::size_t Spot = 0;
  std::size_t Model = 0;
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
  const std::size_t nb_models = options.Models.size();

  // setups[s * nb_models + m]: model m on spot s.
  std::vector<Model_setup> setups(spots->size() * nb_models);
  std::vector<const Tessel::Kinetics::Kinetic_model*> models;
  for (std::size_t s = 0; s < spots->size(); ++s) {
    for (std::size_t m = 0; m < nb_models; ++m) {
      Model_setup& setup = setups[s * nb_models + m];
      if (const auto message = Set_up_model(options.Models[m], options.Terms, (*spots)[s].Cycles, options.Bounds, setup)) {
        Show_message(*message);
        return Exit_message;
      }
      models.push_back(setup.Model.get());
    }
  }
  std::vector<std::string> spot_names;
  for (const Spot_cycles& spot : *spots) spot_names.push_back(spot.Spot);
  const Model_columns columns = Columns_of(models);
  const std::string csv_header = Model_fits_csv_header(columns);

  const std::vector<std::string> inputs = Model_input_files(options, *rows, sheet_path);
  if (options.Results_file) {
    if (const auto message = Results_file_input_message(*options.Results_file, inputs)) {
      Show_message(*message);
      return Exit_message;
    }
    if (const auto problem = Results_file_problem(*options.Results_file)) {
      Show_message(Results_file_failure_message(*options.Results_file, 0, *problem));
      return Exit_message;
    }
  }
  // The report is written in a private folder and put in place whole at the end.
  std::optional<Whole_folder> report;
  int fits_file = -1;
  std::string fits_failure;
  if (options.Report_folder) {
    std::vector<Kept_file> kept;
    for (const std::string& input : inputs) kept.push_back({input, "input"});
    if (options.Results_file) kept.push_back({*options.Results_file, "results"});
    std::string error;
    report = Whole_folder::Start(*options.Report_folder, "Report folder", Model_report_file_name, kept, error);
    if (!report) {
      Show_message(error);
      return Exit_message;
    }
    fits_file = report->Create("fits.csv");
    if (fits_file < 0 || !Write_all(fits_file, csv_header)) {
      Show_message("Error: Report file cannot be written: " +
                   (std::filesystem::path(*options.Report_folder) / "fits.csv").string() + " (" + std::strerror(errno) + ")");
      if (fits_file >= 0) ::close(fits_file);
      return Exit_message;
    }
  }

  // Jobs by spot, then model, then repetition: a spot's rows are ranked once all its fits are done.
  const std::int32_t repetitions = std::max<std::int32_t>(1, static_cast<std::int32_t>(options.Repeat.value_or(1)));
  std::vector<Fit_job> jobs;
  std::vector<std::size_t> spot_end;  // one past each spot's last job
  for (std::size_t s = 0; s < spots->size(); ++s) {
    for (std::size_t m = 0; m < nb_models; ++m) {
      for (std::int32_t r = 0; r < repetitions; ++r) jobs.push_back({s, m, r + 1, Repetition_seed(options.Seed, r)});
    }
    spot_end.push_back(jobs.size());
  }
  const unsigned workers = static_cast<unsigned>(std::min<std::size_t>(std::max(1U, options.Jobs), jobs.size()));
  const unsigned threads = Threads_per_fit(options, workers);
  const Tessel::Data_analyse swarm = Model_swarm_settings();
  const std::string terms = Tessel::Kinetics::Terms_text(options.Terms);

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
      fit_options.Profile = options.Profiles;
      const Model_setup& setup = setups[job.Spot * nb_models + job.Model];
      Model_fit_record record;
      record.Model = options.Models[job.Model];
      record.Terms = terms;
      record.Spot = (*spots)[job.Spot].Spot;
      record.Repetition = job.Repetition;
      record.Seed = job.Seed;
      record.Parameters = setup.Model->Parameters();
      for (const auto& derived : setup.Model->Derived()) {
        record.Derived_names.push_back(derived.Name);
        record.Derived_units.push_back(derived.Unit);
      }
      record.Fit = Tessel::Kinetics::Fit_global(*setup.Model, setup.Bounds, fit_options);
      if (!record.Fit.Cancelled) {
        const Tessel::Fit_statistics& s = record.Fit.Statistics;
        const auto criteria = Tessel::Kinetics::Criteria_of(s.Points, s.Free_variables, s.Ssr);
        record.Aicc = criteria.Aicc;
        record.Bic = criteria.Bic;
      }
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
  bool stopped = false;
  std::int32_t finished = 0;
  std::size_t first = 0;
  for (std::size_t s = 0; s < spots->size() && !failed && !stopped; ++s) {
    const std::size_t last = spot_end[s];
    {
      std::unique_lock<std::mutex> lock(mutex);
      // A job no worker took stays undone once the run is told to finish.
      for (std::size_t i = first; i < last; ++i) {
        changed.wait(lock, [&] { return ended[i] || (i >= next && (finish->load() || cancel->load())); });
        if (!ended[i]) stopped = true;
      }
    }
    if (stopped) break;
    std::vector<Model_fit_record*> spot_records;
    for (std::size_t i = first; i < last; ++i) {
      if (done[i]) spot_records.push_back(&*done[i]);
    }
    Rank_models(spot_records, options.Models);
    // Best model first; a model's repetitions in order.
    std::vector<std::size_t> order;
    for (std::size_t i = first; i < last; ++i) {
      if (done[i]) order.push_back(i);
    }
    std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) { return done[a]->Rank < done[b]->Rank; });
    for (const std::size_t i : order) {
      const Model_fit_record& record = *done[i];
      const std::string csv_row = Model_fits_csv_row(columns, record);
      if (options.Results_file) {
        std::string reason;
        if (!Append_table_rows(*options.Results_file, csv_header, csv_row, &reason)) {
          Show_message(Results_file_failure_message(*options.Results_file, finished, reason));
          failed = true;
          break;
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
          break;
        }
      }
      if (fits_file >= 0) {
        struct stat before {};
        const bool sized = ::fstat(fits_file, &before) == 0;
        if (!Write_all(fits_file, csv_row)) {
          // What reached the file of this row is taken back; the earlier report stays.
          fits_failure = std::strerror(errno);
          if (sized && ::ftruncate(fits_file, before.st_size) != 0) fits_failure += "; its last row may be cut";
          Show_message("Error: Report file cannot be written: " +
                       (std::filesystem::path(*options.Report_folder) / "fits.csv").string() + " (" + fits_failure +
                       "); the report folder is left as it was");
          failed = true;
          break;
        }
      }
      ++finished;
      display.Update(finished, static_cast<std::int32_t>(jobs.size()));
    }
    first = last;
  }
  if (failed) cancel->store(true);
  {
    std::lock_guard<std::mutex> lock(mutex);
    changed.notify_all();
  }
  for (std::thread& thread : pool) thread.join();
  display.Finish();

  if (fits_file >= 0 && ::close(fits_file) != 0 && !failed) {
    Show_message("Error: Report file cannot be written: " +
                 (std::filesystem::path(*options.Report_folder) / "fits.csv").string() + " (" + std::strerror(errno) + ")");
    failed = true;
  }
  if (report && !failed) {
    std::string error;
    // Each spot's best fit of each model, the lowest Fit Square of its repetitions (the first of equals),
    // the spot's models in rank order.
    std::vector<const Model_fit_record*> best;
    std::vector<std::size_t> best_setup;
    for (std::size_t s = 0, begin = 0; s < spots->size(); begin = spot_end[s], ++s) {
      std::vector<std::pair<const Model_fit_record*, std::size_t>> spot_best;
      for (std::size_t m = 0; m < nb_models; ++m) {
        const Model_fit_record* lowest = nullptr;
        for (std::size_t i = begin; i < spot_end[s]; ++i) {
          if (done[i] && jobs[i].Model == m && (lowest == nullptr || done[i]->Fit.Statistics.Ssr < lowest->Fit.Statistics.Ssr)) {
            lowest = &*done[i];
          }
        }
        if (lowest != nullptr) spot_best.emplace_back(lowest, s * nb_models + m);
      }
      std::stable_sort(spot_best.begin(), spot_best.end(),
                       [](const auto& a, const auto& b) { return a.first->Rank < b.first->Rank; });
      for (const auto& [record, setup] : spot_best) {
        best.push_back(record);
        best_setup.push_back(setup);
      }
    }
    // The residual rows and pictures are made on the workers, then written in order.
    std::vector<std::string> residual_rows(best.size());
    std::vector<std::string> svgs(best.size());
    std::atomic<std::size_t> next_best{0};
    const auto draw = [&]() {
      for (std::size_t b = next_best++; b < best.size(); b = next_best++) {
        const Tessel::Kinetics::Kinetic_model& model = *setups[best_setup[b]].Model;
        // The residuals of the spot's best model only.
        if (best[b]->Rank == 1) residual_rows[b] = Model_residuals_csv_rows(*best[b], model);
        svgs[b] = Model_fit_svg(*best[b], model);
      }
    };
    std::vector<std::thread> drawers;
    for (unsigned w = 0; w < workers; ++w) drawers.emplace_back(draw);
    for (std::thread& thread : drawers) thread.join();
    std::vector<std::string> pictures;
    std::string residuals = Model_residuals_csv_header();
    for (std::size_t b = 0; b < best.size(); ++b) {
      residuals += residual_rows[b];
      std::string().swap(residual_rows[b]);
      const std::size_t s = best_setup[b] / nb_models;
      const std::size_t m = best_setup[b] % nb_models;
      std::string picture = "fit";
      if (spots->size() > 1) picture += "_" + std::to_string(s + 1);
      if (nb_models > 1) picture += "_m" + std::to_string(m + 1);
      picture += ".svg";
      if (!report->Write(picture, svgs[b], error)) {
        Show_message(error);
        return Exit_message;
      }
      pictures.push_back(picture);
    }
    std::vector<Model_fit_record> all;
    for (auto& record : done) {
      if (record) all.push_back(*record);
    }
    // The page's records point into all: find each best one there.
    std::vector<const Model_fit_record*> best_in_all;
    for (const Model_fit_record* record : best) {
      for (const Model_fit_record& r : all) {
        if (r.Spot == record->Spot && r.Model == record->Model && r.Repetition == record->Repetition) {
          best_in_all.push_back(&r);
          break;
        }
      }
    }
    if (!report->Write("residuals.csv", residuals, error) ||
        !report->Write("report.html", Model_report_html(best_in_all, pictures, all), error) ||
        !report->Put_in_place(error)) {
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
