/*
 * Fits one or more kinetic models to the cycles of each spot and delivers the fits as a text table
 * or as rows of a results file, and on request as a report folder. Sources, bounds and output
 * paths are checked before the first fit starts, so a wrong input costs no fitting time. Worker
 * threads then claim jobs from a shared list and store their records under one mutex, while the
 * calling thread waits for a spot's jobs, ranks them and writes their rows. The report's pictures
 * and pages follow once the workers are joined. A message shown during a fitting run makes the
 * exit status Exit_message.
 */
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
#include "formats/model_directive.h"
#include "formats/sources_sheet.h"
#include "store/defaults.h"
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
  // The handler captures this and writes to display_, so the object has to stay where it is and
  // the display has to outlive it; copying is deleted for that reason. The mutex covers both the
  // count and the display call, which keeps messages raised on different threads apart.
  explicit Model_messages(Progress_display& display) : display_(display) {
    Set_message_handler([this](const std::string& text) {
      std::lock_guard<std::mutex> lock(mutex_);
      ++count_;
      display_.Message(text);
    });
  }
  // An empty handler replaces the one holding this, so a message shown after the run cannot reach
  // a destroyed object.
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

// Counts UTF-8 code points by skipping continuation bytes, those of the form 10xxxxxx, so that
// padding follows characters and not bytes. The text "µM" is three bytes, C2 B5 4D, and counts as
// 2.
std::size_t Width(const std::string& text) {
  std::size_t points = 0;
  for (const unsigned char c : text) points += (c & 0xC0) != 0x80 ? 1 : 0;
  return points;
}

// The table of model fits: a row per fit, columns of every parameter with its error.
class Model_table {
 public:
  // comments: the directive's, each fit's in a column after its repetition; none without a directive.
  Model_table(const Model_columns& columns, const std::vector<std::string>& spots, std::int32_t repetitions,
              const Number_locale& locale, const std::vector<std::string>& comments)
      : columns_(columns), locale_(locale), comments_(!comments.empty()) {
    // The cells here and in Row have to follow the same order, with a value and an SE column for
    // each parameter and derived quantity. Rows are printed before later fits have ended, so the
    // widths are settled here from what is known beforehand, not from the rows.
    header_ = {"Spot", "Model", "Repetition"};
    if (comments_) header_.emplace_back("Comment");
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
    // The whole model list is measured, not just the models of this run, so the column has the
    // same minimum width whichever models are fitted.
    for (const auto& entry : Tessel::Kinetics::Model_list()) widths_[1] = std::max(widths_[1], Width(std::string(entry.Name)));
    widths_[2] = std::max(widths_[2], std::to_string(repetitions).size());
    std::size_t number = 0;
    // Long sample values, negative and with 15 digits, take the place of the fitted numbers, which
    // are not known yet. They are formatted with the run's locale, and the widest becomes the
    // minimum width of the number columns.
    for (const double value : {-1.23456789012345e-100, -0.000123456789012345, -12345678901234.5}) {
      number = std::max(number, Width(Format_double(value, locale)));
    }
    // Index 3 is the Comment column when there are comments. With an empty list the loop does
    // nothing, and the parameter columns start at 3 instead of 4.
    for (const std::string& comment : comments) widths_[3] = std::max(widths_[3], Width(comment));
    const std::size_t first_number = comments_ ? 4 : 3;
    // The last column, Notes, keeps its heading's width, since nothing follows it that would need
    // aligning.
    for (std::size_t c = first_number; c + 1 < widths_.size(); ++c) widths_[c] = std::max(widths_[c], number);
  }

  std::string Header() const { return Join(header_); }

  // Builds the cells in the header's order. A dash means that the column does not apply to this
  // record, while n/a means that it applies but the fit holds no value for it.
  std::string Row(const Model_fit_record& record) const {
    const Global_fit_result& fit = record.Fit;
    std::vector<std::string> cells = {record.Spot, record.Model, std::to_string(record.Repetition)};
    if (comments_) cells.push_back(record.Comment);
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
      // The position in record.Parameters is also the index into fit.Values and
      // Statistics.Constants, so the three lists have to keep the same order.
      const auto j = static_cast<std::size_t>(found - record.Parameters.begin());
      cells.push_back(Format_double(fit.Values[j], locale_));
      cells.push_back(error(fit.Statistics.Constants[j].Standard_error));
    }
    for (const std::string& name : columns_.Derived) {
      const auto found = std::find(record.Derived_names.begin(), record.Derived_names.end(), name);
      const auto j = static_cast<std::size_t>(found - record.Derived_names.begin());
      // A fit may hold fewer derived results than its record has names, so the index is tested
      // against fit.Derived as well before it is used.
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
  // Pads a cell to its column's width, except for the last one. A cell wider than its column is
  // written in full and pushes the rest of its row to the right. With empty notes the row ends in
  // " | ", and the trimming below keeps the bar but drops the blank after it.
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

  // Both are references, so the column list and the locale passed in have to outlive the table.
  const Model_columns& columns_;
  const Number_locale& locale_;
  bool comments_ = false;
  std::vector<std::string> header_;
  std::vector<std::size_t> widths_;
};

// The files a model report folder holds; an existing folder with others is no report to replace.
bool Model_report_file_name(const std::string& name) {
  if (name == "fits.csv" || name == "correlations.csv" || name == "residuals.csv" || name == "report.html" ||
      name == "fit.svg") {
    return true;
  }
  // fit_N.svg and fit_N_mM.svg: a spot's picture, of one model of several.
  if (!name.starts_with("fit_") || !name.ends_with(".svg")) return false;
  // Prefix and suffix take four characters each and cannot overlap, so the size is at least 8 and
  // the subtraction does not wrap. For fit_12_m3.svg, 13 characters, the middle is the 5
  // characters 12_m3.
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
      // File names from a sheet go through Source_file_path with the sheet's own path, while
      // --data names are used as typed; an empty sheet_path tells the two apart. A row with a
      // single curve leaves the other name empty, and that one is skipped.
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
    // sheet_path is an output: it is set for a sheet and left as the caller passed it for --data.
    // Later steps take an empty path as the sign that there is no sheet.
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
    // A source without --conc keeps the default concentration of Source_row; whether that will do
    // is not decided here.
    if (source.Concentration) {
      const auto value = Parse_measured(*source.Concentration, locale);
      if (!value) {
        Show_message("Error: --conc is not a number: " + *source.Concentration);
        return std::nullopt;
      }
      // The negated comparison refuses a NaN along with zero and negative values.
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
  // The first three members are zero-based indexes of the same type, and jobs are built from a
  // braced list, so changing their order here would still compile and would mix up spot, model and
  // line.
  std::size_t Spot = 0;
  std::size_t Model = 0;
  std::size_t Line = 0;  // of the directive's bounds; 0 without a directive
  std::int32_t Repetition = 0;  // from 1
  std::uint32_t Seed = 0;
};

}  // namespace

// Runs the fits on worker threads while this thread ranks and writes. finish keeps workers from
// taking further jobs but lets running fits reach their end; cancel is also handed to the fits
// themselves. A failure to write sets cancel here too, so the caller's flag can be true on return
// without an interruption.
Exit_status Run_model_batch(const Options& options, Progress_display& display, std::ostream& out,
                            const std::shared_ptr<std::atomic<bool>>& cancel,
                            const std::shared_ptr<std::atomic<bool>>& finish) {
  // Created before the first reading step, so that messages about the input are shown and counted
  // as well.
  Model_messages messages(display);
  const Number_locale locale = Number_locale_from_environment();
  std::string sheet_path;
  const auto rows = Source_rows(options, locale, sheet_path);
  if (!rows) return Exit_message;
  // Its messages name the sheet's line or the file.
  const auto spots = Read_spot_cycles(*rows, sheet_path, options.Step, locale);
  if (!spots) return Exit_message;
  // A model directive names the model and its terms and gives the bounds, a set per line.
  std::optional<Model_directive> directive;
  // An empty model list means that the model comes from a directive file. Its terms and bounds are
  // then used in place of those in options.
  if (options.Models.empty()) {
    Model_directive_read read = Read_model_directive_file(options.Directive_file, locale);
    if (!read.Directive) {
      Show_message(read.Message);
      return Exit_message;
    }
    directive = std::move(read.Directive);
    if (const auto problem = Directive_model_problem(options.Directive_file, directive->Model)) {
      Show_message(*problem);
      return Exit_message;
    }
  }
  const std::vector<std::string> model_names = directive ? std::vector<std::string>{directive->Model} : options.Models;
  // Refers to the terms inside directive or options without a copy, so directive must not be reset
  // or moved from afterwards.
  const Tessel::Kinetics::Terms& model_terms = directive ? directive->Terms : options.Terms;
  const std::size_t nb_models = model_names.size();
  // Without a directive one line is assumed, which keeps the set-up index below valid in both
  // cases.
  const std::size_t nb_lines = directive ? directive->Lines.size() : 1;

  // setups[(s * nb_models + m) * nb_lines + l]: model m on spot s with the bounds of line l.
  std::vector<Model_setup> setups(spots->size() * nb_models * nb_lines);
  std::vector<const Tessel::Kinetics::Kinetic_model*> models;
  // The full grid is set up before an output is opened, so a set-up that gives a message ends the
  // run before the results file or the report folder is touched.
  for (std::size_t s = 0; s < spots->size(); ++s) {
    for (std::size_t m = 0; m < nb_models; ++m) {
      for (std::size_t l = 0; l < nb_lines; ++l) {
        Model_setup& setup = setups[(s * nb_models + m) * nb_lines + l];
        const auto message =
            directive ? Set_up_model(model_names[m], model_terms, (*spots)[s].Cycles,
                                     Typed_bounds_of(*directive, directive->Lines[l]), setup,
                                     options.Directive_file + " line " + std::to_string(directive->Lines[l].Line) + ": ")
                      : Set_up_model(model_names[m], model_terms, (*spots)[s].Cycles, options.Bounds, setup);
        if (message) {
          Show_message(*message);
          return Exit_message;
        }
        models.push_back(setup.Model.get());
      }
    }
  }
  if (options.Print_directive) {
    // The bounds the data give the first spot.
    const Model_setup& setup = setups.front();
    // Returns before the results file and the report folder are looked at, so printing a directive
    // leaves both alone.
    return Print_directive_text(Model_directive_text(model_names.front(), model_terms, setup.Model->Parameters(),
                                                     setup.Bounds, kDefaults_comment, locale),
                                out);
  }
  std::vector<std::string> spot_names;
  for (const Spot_cycles& spot : *spots) spot_names.push_back(spot.Spot);
  // The columns are gathered from the models of all set-ups, so that one header serves rows of
  // different models.
  const Model_columns columns = Columns_of(models);
  const std::string csv_header = Model_fits_csv_header(columns);

  const std::vector<std::string> inputs = Model_input_files(options, *rows, sheet_path);
  if (options.Results_file) {
    // Checked now because the first append comes after a whole spot has been fitted, which would
    // be late to learn that the file cannot be used.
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
  // Doubles as the sign that a report is wanted: it stays -1 without one, and the row loop and the
  // closing code test it. Once opened, the descriptor is closed by this function.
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
    // fits.csv is filled row by row during the run, unlike the report's other files, so its header
    // goes in now.
    if (fits_file < 0 || !Write_all(fits_file, csv_header)) {
      Show_message("Error: Report file cannot be written: " +
                   (std::filesystem::path(*options.Report_folder) / "fits.csv").string() + " (" + std::strerror(errno) + ")");
      // Closed after the message is built, because close may change errno.
      if (fits_file >= 0) ::close(fits_file);
      return Exit_message;
    }
  }

  // Jobs by spot, then model, then repetition: a spot's rows are ranked once all its fits are done.
  // As for a test type's directive: the larger of --repeat and the directive's lines, each repetition
  // with its line when there are as many, else with the first.
  const auto lines = static_cast<std::int32_t>(nb_lines);
  // Without a directive, --repeat 0 still gives one repetition. With a directive of 3 lines,
  // --repeat 5 gives 5 repetitions, and --repeat 2 or no --repeat gives 3.
  const std::int32_t repetitions =
      directive ? std::max<std::int32_t>(lines, static_cast<std::int32_t>(options.Repeat.value_or(0)))
                : std::max<std::int32_t>(1, static_cast<std::int32_t>(options.Repeat.value_or(1)));
  std::vector<Fit_job> jobs;
  std::vector<std::size_t> spot_end;  // one past each spot's last job
  for (std::size_t s = 0; s < spots->size(); ++s) {
    for (std::size_t m = 0; m < nb_models; ++m) {
      for (std::int32_t r = 0; r < repetitions; ++r) {
        const auto l = static_cast<std::size_t>(Parameter_set_for_repetition(r, repetitions, directive.has_value(), lines));
        // The stored repetition counts from 1 while r counts from 0. The seed is asked for with
        // the seed option and r, not with the spot, the model or the worker, so it does not depend
        // on who takes the job.
        jobs.push_back({s, m, l, r + 1, Repetition_seed(options.Seed, r)});
      }
    }
    // With 2 spots, 2 models and 3 repetitions there are 12 jobs and spot_end is {6, 12}, so the
    // second spot owns jobs 6 to 11.
    spot_end.push_back(jobs.size());
  }
  // More workers than jobs would have nothing to do: 8 requested for 3 fits give 3.
  const unsigned workers = static_cast<unsigned>(std::min<std::size_t>(std::max(1U, options.Jobs), jobs.size()));
  // The costliest model on the largest spot decides how many threads a fit gets.
  std::size_t largest_spot = 0;
  for (const Spot_cycles& spot : *spots) largest_spot = std::max(largest_spot, spot.Cycles->Points());
  double point_cost = 0.0;
  for (const Model_setup& setup : setups) point_cost = std::max(point_cost, setup.Model->Point_cost());
  const unsigned threads = Threads_per_model_fit(options, workers, static_cast<double>(largest_spot), point_cost);
  const Tessel::Data_analyse swarm = Model_swarm_settings();
  const std::string terms = Tessel::Kinetics::Terms_text(model_terms);

  // An element is filled when its fit ends without being cancelled. The vector keeps its size, so
  // the pointers to records taken below for the ranking and the report stay valid.
  std::vector<std::optional<Model_fit_record>> done(jobs.size());
  // Marks a fit that has ended, cancelled or not, which done alone cannot show. vector<bool> packs
  // neighbours into shared storage, so writes for different jobs still need the mutex.
  std::vector<bool> ended(jobs.size(), false);
  std::mutex mutex;
  std::condition_variable changed;
  std::size_t next = 0;
  const auto work = [&]() {
    std::unique_ptr<Tessel::Work_pool> pool;
    // The inner pool belongs to one worker and is reused for its successive fits. With a single
    // thread the pointer stays null and the fit gets no pool.
    if (threads > 1) pool = std::make_unique<Tessel::Work_pool>(threads);
    while (true) {
      std::size_t i = 0;
      {
        std::lock_guard<std::mutex> lock(mutex);
        // The flags are tested and the job is claimed under one lock, so no job is taken twice.
        if (next >= jobs.size() || finish->load() || cancel->load()) return;
        i = next++;
      }
      const Fit_job& job = jobs[i];
      Tessel::Kinetics::Global_fit_options fit_options;
      fit_options.Swarm = swarm;
      fit_options.Seed = job.Seed;
      fit_options.Refine = options.Refine;
      fit_options.Pool = pool.get();
      // A running fit is given cancel but not finish, so finish lets it reach its end.
      fit_options.Cancel = cancel.get();
      fit_options.Profile = options.Profiles;
      const Model_setup& setup = setups[(job.Spot * nb_models + job.Model) * nb_lines + job.Line];
      Model_fit_record record =
          Fit_model_record(model_names[job.Model], terms, *setup.Model, setup.Bounds, fit_options, job.Repetition);
      if (directive) record.Comment = directive->Lines[job.Line].Comment;
      record.Spot = (*spots)[job.Spot].Spot;
      // Locked after the fit and not around it, so that fits run side by side.
      std::lock_guard<std::mutex> lock(mutex);
      if (!record.Fit.Cancelled) done[i] = std::move(record);
      // Set for a cancelled fit as well, since the writing thread waits for this mark and not for
      // a record.
      ended[i] = true;
      changed.notify_all();
    }
  };
  std::vector<std::thread> pool;
  for (unsigned w = 0; w < workers; ++w) pool.emplace_back(work);

  std::vector<std::string> comments;
  if (directive) {
    for (const Model_directive_line& line : directive->Lines) comments.push_back(line.Comment);
  }
  const Model_table table(columns, spot_names, repetitions, locale, comments);
  display.Start(static_cast<std::int32_t>(jobs.size()));
  bool failed = false;
  bool header_printed = false;
  bool stopped = false;
  std::int32_t finished = 0;
  std::size_t first = 0;
  // Spots are written in their order in the input, so fits of a later spot that end early wait in
  // done until the earlier spots are out.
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
    // The jobs of this spot have ended, so no worker touches these records any more and they are
    // used without the lock. Cancelled fits have no record and take no part in the ranking.
    std::vector<Model_fit_record*> spot_records;
    for (std::size_t i = first; i < last; ++i) {
      if (done[i]) spot_records.push_back(&*done[i]);
    }
    Rank_models(spot_records, model_names);
    // Best model first; a model's repetitions in order.
    std::vector<std::size_t> order;
    for (std::size_t i = first; i < last; ++i) {
      if (done[i]) order.push_back(i);
    }
    // Stability matters: the jobs are in model and repetition order, and records of equal rank
    // keep it.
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
        // The header waits for the first row, so a run that ends before a spot is complete prints
        // no empty table.
        if (!header_printed) {
          out << table.Header();
          header_printed = true;
        }
        // Flushed per row, so that a reader sees it at once and a failed write shows in the stream
        // state here, not after further fits.
        out << table.Row(record) << std::flush;
        if (!out) {
          Show_message("Error: Cannot write the table to standard output (" + std::string(std::strerror(errno)) + ")");
          failed = true;
          break;
        }
      }
      if (fits_file >= 0) {
        // The size before the write is the point to cut back to if just a part of the row gets
        // written.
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
  // Set before the join below; without it the workers would first go through the remaining jobs.
  if (failed) cancel->store(true);
  {
    std::lock_guard<std::mutex> lock(mutex);
    changed.notify_all();
  }
  // After the joins the records no longer change, so the code below reads done without the lock.
  for (std::thread& thread : pool) thread.join();
  display.Finish();

  // close comes early in the condition so that the descriptor is released after a failure too. An
  // error of its own, which can be a delayed write error, is reported when nothing failed before.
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
    std::vector<std::size_t> best_job;  // the job of each, which names its spot, model and set-up
    // begin takes the end of the spot just handled before s moves on: with spot_end {6, 12} the
    // ranges are 0 to 5 and 6 to 11.
    for (std::size_t s = 0, begin = 0; s < spots->size(); begin = spot_end[s], ++s) {
      std::vector<std::pair<const Model_fit_record*, std::size_t>> spot_best;
      for (std::size_t m = 0; m < nb_models; ++m) {
        std::optional<std::size_t> lowest;
        for (std::size_t i = begin; i < spot_end[s]; ++i) {
          // The strict comparison keeps the earlier of equals: values of 2.0, 1.5 and 1.5 choose
          // the second repetition.
          if (done[i] && jobs[i].Model == m &&
              (!lowest || done[i]->Fit.Statistics.Ssr < done[*lowest]->Fit.Statistics.Ssr)) {
            lowest = i;
          }
        }
        // A model without a completed fit on this spot gets no entry, so best can be shorter than
        // spots times models.
        if (lowest) spot_best.emplace_back(&*done[*lowest], *lowest);
      }
      std::stable_sort(spot_best.begin(), spot_best.end(),
                       [](const auto& a, const auto& b) { return a.first->Rank < b.first->Rank; });
      for (const auto& [record, job] : spot_best) {
        best.push_back(record);
        best_job.push_back(job);
      }
    }
    const auto setup_of = [&](std::size_t b) -> const Model_setup& {
      const Fit_job& job = jobs[best_job[b]];
      return setups[(job.Spot * nb_models + job.Model) * nb_lines + job.Line];
    };
    // The residual rows and pictures are made on the workers, then written in order.
    std::vector<std::string> residual_rows(best.size());
    std::vector<std::string> svgs(best.size());
    std::atomic<std::size_t> next_best{0};
    const auto draw = [&]() {
      // The counter hands out an index once, and a thread writes just the elements of the index it
      // drew, so the two lists need no mutex. Threads that find no index left end at once.
      for (std::size_t b = next_best++; b < best.size(); b = next_best++) {
        const Tessel::Kinetics::Kinetic_model& model = *setup_of(b).Model;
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
      // Swapping with a temporary lets go of the text's memory right away, which clear would not
      // promise, so the rows are not held twice.
      std::string().swap(residual_rows[b]);
      const std::size_t s = jobs[best_job[b]].Spot;
      const std::size_t m = jobs[best_job[b]].Model;
      std::string picture = "fit";
      if (spots->size() > 1) picture += "_" + std::to_string(s + 1);
      if (nb_models > 1) picture += "_m" + std::to_string(m + 1);
      picture += ".svg";
      // A failed write returns before Put_in_place is reached.
      if (!report->Write(picture, svgs[b], error)) {
        Show_message(error);
        return Exit_message;
      }
      // Kept in step with best: picture b shows best fit b, and the page receives the two lists
      // side by side.
      pictures.push_back(picture);
    }
    // Copies in job order. The list has to be complete before pointers into it are taken, since a
    // later push_back could move the records.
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
    std::string correlations = Model_correlations_csv_header();
    for (const Model_fit_record& record : all) correlations += Model_correlations_csv_rows(record);
    // The chain stops at the first failure, so Put_in_place runs after the other files have been
    // written.
    if (!report->Write("correlations.csv", correlations, error) || !report->Write("residuals.csv", residuals, error) ||
        !report->Write("report.html", Model_report_html(best_in_all, pictures, all), error) ||
        !report->Put_in_place(error)) {
      Show_message(error);
      return Exit_message;
    }
  }

  // Tested before the interruption, because a failed write sets cancel itself and would otherwise
  // pass for one.
  if (messages.Count() > 0 || failed) return Exit_message;
  const bool interrupted = finish->load() || cancel->load();
  const bool all_done = std::all_of(done.begin(), done.end(), [](const auto& record) { return record.has_value(); });
  // An interruption that arrives after the last fit has ended changes nothing: with a record for
  // each job the run counts as done.
  if (interrupted && !all_done) return Exit_cancelled;
  return Exit_done;
}

}  // namespace Brenvale::Cli
