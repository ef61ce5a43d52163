#include "cli/batch.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "cli/parallel_run.h"
#include "cli/report.h"
#include "cli/source_files.h"
#include "cli/table.h"
#include "formats/data_load.h"
#include "store/defaults.h"
#include "formats/directive_import.h"
#include "treatment/exclusion.h"
#include "store/messages.h"
#include "store/test_catalogue.h"
#include "store/tot_data.h"
#include "run/background_run.h"
#include "run/launcher.h"
#include "run/results_file.h"

namespace Brenvale::Cli {

namespace {

// Every message also counts: any of them means the run did not do all it was asked. While a source
// of several is loaded, its messages name it.
class Message_counter {
 public:
  explicit Message_counter(Progress_display& display) : display_(display) {
    Set_message_handler([this](const std::string& text) {
      count_.fetch_add(1);
      display_.Message(Prefix() + text);
    });
  }
  ~Message_counter() { Set_message_handler({}); }
  Message_counter(const Message_counter&) = delete;
  Message_counter& operator=(const Message_counter&) = delete;

  std::size_t Count() const { return count_.load(); }
  void Set_prefix(const std::string& prefix) {
    std::lock_guard<std::mutex> lock(mutex_);
    prefix_ = prefix;
  }
  // A warning: shown like a message, but the run goes on and the exit status stays.
  void Warn(const std::string& text) { display_.Message(Prefix() + text); }

 private:
  std::string Prefix() {
    std::lock_guard<std::mutex> lock(mutex_);
    return prefix_;
  }

  Progress_display& display_;
  std::atomic<std::size_t> count_{0};
  std::mutex mutex_;
  std::string prefix_;
};

// Prints each repetition's row as soon as the run shows it, so a long run loses no row when it is
// killed and keeps no row in memory; a stream that fails stops the run.
std::string Reason_now() {
  const int error = errno;
  return error != 0 ? " (" + std::string(std::strerror(error)) + ")" : std::string();
}

class Batch_sink : public Run_sink {
 public:
  Batch_sink(const Run_inputs& inputs, Progress_display& display, std::ostream& out, Table_layout layout,
             Run_report* report)
      : inputs_(inputs), display_(display), out_(out), layout_(std::move(layout)), report_(report) {}

  // Rows come from the fit records, which follow the results and carry their errors.
  void Report_fit(const Fit_record& record) override {
    const Tot_data& store = *inputs_.store;
    if (report_ != nullptr && !report_->Add(record) && !report_failed_) {
      report_failed_ = true;
      Show_message("Error: Report file cannot be written: fits.csv" + Reason_now());
    }
    if (store.Sauvegarde) {
      return;
    }
    const auto k = static_cast<std::size_t>(record.Parameter_set);
    if (shown_++ == 0) {
      out_ << Format_table_header(layout_);
    }
    out_ << Format_table_row(layout_, Make_row(store.Central_variable[k], record, store.Type_test), store.Locale_nombre);
    Check_output();
  }

  void Report_progress(const std::array<std::int32_t, 2>& pair) override {
    done_ = pair[1];
    display_.Update(pair[1], pair[0]);
  }

  // Flushes the table; after a failed write, shows it once and stops the run.
  void Check_output() {
    errno = 0;
    out_.flush();
    if (out_ || output_failed_) {
      return;
    }
    const int error = errno;
    output_failed_ = true;
    Show_message("Error: Cannot write the table to standard output" +
                 (error != 0 ? " (" + std::string(std::strerror(error)) + ")" : std::string()));
    if (inputs_.cancel) {
      inputs_.cancel->store(true);
    }
  }

  std::int32_t Done() const { return done_; }

 private:
  const Run_inputs& inputs_;
  Progress_display& display_;
  std::ostream& out_;
  const Table_layout layout_;
  Run_report* report_;
  bool report_failed_ = false;
  std::int32_t shown_ = 0;
  std::int32_t done_ = 0;
  bool output_failed_ = false;
};

std::string Type_name(std::uint16_t type_test) {
  const Test_type_row* type = Find_test_type(type_test);
  return type != nullptr ? std::string(type->Name) : "?";
}

// Loads every source as the window's load button would, source by source and, for "Kon et Koff",
// slot 0 then slot 1. False after a message.
bool Load_sources(Tot_data& store, Reader_state& reader, const std::vector<Source_files>& sources_files,
                  std::uint32_t step, Message_counter& messages) {
  const Test_type_row* type = Find_test_type(store.Type_test);
  const bool uses_concentration = type != nullptr && type->Concentration;
  const auto sources = static_cast<std::uint32_t>(sources_files.size());
  const bool multi_source = sources > 1;
  if (multi_source) {
    Multi_source_switched_on(store);
    Set_number_of_sources(store, sources);
  }
  for (std::uint32_t i = 0; i < sources; ++i) {
    const Source_files& source = sources_files[i];
    if (multi_source) {
      messages.Set_prefix("Source " + std::to_string(i + 1) + " of " + std::to_string(sources) + " (" + source.Origin +
                          "): ");
    }
    Data_load_inputs inputs;
    inputs.Multi_source = multi_source;
    inputs.No_source = i + 1;
    inputs.Slot = 0;
    inputs.Path_text = source.First;
    inputs.Step = step;
    if (source.Concentration && !uses_concentration) {
      messages.Warn("Warning: --conc " + Printable_text(*source.Concentration) + " is not used by a \"" +
                    Type_name(store.Type_test) + "\" test: ignored");
    } else if (source.Concentration) {
      // The load would call a text that is no number a concentration out of range.
      if (!Parse_double(*source.Concentration, store.Locale_nombre)) {
        Show_message("Error: --conc is not a number: " + Printable_text(*source.Concentration) +
                     Number_separator_note(*source.Concentration, store.Locale_nombre));
        return false;
      }
      inputs.Concentration_text = *source.Concentration;
    }
    if (!Load_data_file(store, reader, inputs).Success) {
      return false;
    }
    if (!source.Second.empty()) {
      inputs.Slot = 1;
      inputs.Path_text = source.Second;
      if (!Load_data_file(store, reader, inputs).Success) {
        return false;
      }
    }
  }
  messages.Set_prefix("");
  return true;
}

// Leaves out of the loaded blocks the points their sheet rows exclude. False after a message.
bool Exclude_points(Tot_data& store, const std::vector<Source_files>& sources) {
  const auto type = static_cast<Test_type>(store.Type_test);
  for (std::size_t i = 0; i < sources.size() && i < store.Rep_Bloc_donnee.size(); ++i) {
    if (!sources[i].Row) {
      continue;
    }
    const Exclusion_result excluded = Apply_exclusions(store.Rep_Bloc_donnee[i], *sources[i].Row, type);
    if (!excluded.Message.empty()) {
      Show_message("Source " + std::to_string(i + 1) + " of " + std::to_string(sources.size()) + " (" +
                   sources[i].Origin + "): " + excluded.Message);
      return false;
    }
  }
  return true;
}

// The input files of the run: the directive file and every data file.
std::vector<std::string> Input_files(const Options& options, const std::vector<Source_files>& sources) {
  std::vector<std::string> files;
  if (!options.Directive_file.empty()) {
    files.push_back(options.Directive_file);
  }
  if (options.Sources_sheet) {
    files.push_back(*options.Sources_sheet);
  }
  for (const Source_files& source : sources) {
    files.push_back(source.First);
    if (!source.Second.empty()) {
      files.push_back(source.Second);
    }
  }
  return files;
}

// Checks the results file before any fit: not one of the inputs (by device and inode, so a link or
// another spelling of the path is found too), and open for appending. False after a message.
bool Results_file_usable(const std::string& results, const std::vector<std::string>& inputs, std::uint16_t type_test) {
  if (const auto message = Results_file_input_message(results, inputs)) {
    Show_message(*message);
    return false;
  }
  if (const auto problem = Results_file_problem(results, type_test)) {
    Show_message(Results_file_failure_message(results, 0, *problem));
    return false;
  }
  return true;
}

// Comments of the parameter sets the repetitions use, for the table's comment column.
std::vector<std::string> Used_comments(const Tot_data& store) {
  std::vector<std::string> comments;
  const bool each_line = store.nb_ligne_in_import == store.Nb_itera_a_faire;
  const std::size_t used = each_line ? store.Central_variable.size() : std::min<std::size_t>(1, store.Central_variable.size());
  for (std::size_t k = 0; k < used; ++k) {
    comments.push_back(store.Central_variable[k].Commentaire);
  }
  return comments;
}

// Writes the directive of the built-in settings, its bounds from the loaded curves (nominal without).
Exit_status Print_default_directive(const Tot_data& store, std::ostream& out) {
  const auto type = static_cast<Test_type>(store.Type_test);
  // Bounds made from such responses would not read back (an "Infinity" bound), as a fit refuses them.
  if (const auto problem = Response_scale_problem(Largest_response(store).value_or(0.0), store.Locale_nombre)) {
    Show_message(*problem);
    return Exit_message;
  }
  return Print_directive_text(
      Directive_file_text(store.Type_test, {Default_parameter_set(type, Largest_response(store))}, store.Locale_nombre),
      out);
}

}  // namespace

Exit_status Print_directive_text(const std::string& text, std::ostream& out) {
  errno = 0;
  out << text;
  out.flush();
  if (!out) {
    const int error = errno;
    Show_message("Error: Cannot write the directive to standard output" +
                 (error != 0 ? " (" + std::string(std::strerror(error)) + ")" : std::string()));
    return Exit_message;
  }
  return Exit_done;
}

Exit_status Run_batch(const Options& options, Progress_display& display, std::ostream& out,
                      const std::shared_ptr<std::atomic<bool>>& cancel,
                      const std::shared_ptr<std::atomic<bool>>& finish, const Report_pictures& pictures) {
  Message_counter messages(display);
  Tot_data store;
  const std::string nb_test = options.Repeat ? std::to_string(*options.Repeat) : std::string();

  if (options.Type) {
    store.Type_test = *options.Type;
  } else if (!Select_directive_file(store, options.Directive_file, nb_test).Accepted) {
    return Exit_message;
  }
  std::vector<Source_files> sources = Data_option_files(options, store.Type_test);
  if (options.Sources_sheet) {
    Sheet_files sheet = Sheet_source_files(*options.Sources_sheet, store.Type_test, store.Locale_nombre);
    if (!sheet.Message.empty()) {
      Show_message(sheet.Message);
      return Exit_message;
    }
    sources = std::move(sheet.Sources);
  }
  Reader_state reader;
  if (!Load_sources(store, reader, sources, options.Step, messages)) {
    return Exit_message;
  }
  if (!Exclude_points(store, sources)) {
    return Exit_message;
  }

  if (options.Print_directive) {
    return Print_default_directive(store, out);
  }

  // With --type, the window's fields as they stand with the built-in settings, the bounds that depend
  // on the data computed from the curves just loaded.
  Launcher_fields fields;
  if (options.Type) {
    fields = Default_fields(static_cast<Test_type>(store.Type_test), Largest_response(store), store.Locale_nombre);
  } else {
    fields.textBox_import_path = options.Directive_file;
  }
  fields.textBox_saved_path = options.Results_file.value_or("");
  fields.textBox_Nb_test = nb_test;
  if (!Prepare_run(store, fields).Start_run) {
    return Exit_message;
  }
  if (options.Type) {
    store.Central_variable[0].Commentaire = kDefaults_comment;
  }
  // The report folder first: a results file refused in it is never created there.
  std::unique_ptr<Run_report> report;
  if (options.Report_folder) {
    std::string error;
    std::vector<Kept_file> kept;
    for (const std::string& input : Input_files(options, sources)) kept.push_back({input, "input"});
    if (options.Results_file) kept.push_back({*options.Results_file, "results"});
    report = Run_report::Open(*options.Report_folder, Test_type_of(static_cast<Test_type>(store.Type_test)), kept,
                              error);
    if (!report) {
      Show_message(error);
      return Exit_message;
    }
  }

  if (options.Results_file && !Results_file_usable(*options.Results_file, Input_files(options, sources), store.Type_test)) {
    return Exit_message;
  }
  Run_inputs inputs;
  inputs.store = &store;
  inputs.reader = reader;
  inputs.data_path_present = !sources.empty();
  inputs.source_number = static_cast<std::int32_t>(std::max<std::size_t>(1, sources.size()));
  inputs.directive_run = !options.Type;
  inputs.cancel = cancel;
  inputs.seed = options.Seed;
  inputs.refine = options.Refine;
  inputs.profiles = options.Profiles;
  if (options.Type) {
    // Every bound of --type is built-in.
    inputs.built_in_bounds.assign(Variable_count(store.Type_test), Built_in_bound{true, true});
  }

  const std::int32_t total = store.Nb_itera_a_faire;
  const unsigned jobs = total > 0 ? std::min<unsigned>(options.Jobs, static_cast<unsigned>(total)) : 1;
  // The cores left idle by fewer repetitions than jobs go to the threads inside each fit.
  inputs.threads = Threads_per_fit(options, jobs);
  // Even one job runs on a thread of its own: a first interrupt then lets it finish and keeps it.
  Parallel_repetitions parallel(inputs, jobs, finish);
  inputs.engine = [&parallel](std::unique_ptr<Tessel::Data_analyse>& job, std::uint32_t seed) {
    parallel.Engine_call(job, seed);
  };

  Batch_sink sink(inputs, display, out,
                  Make_table_layout(store.Type_test, total, Used_comments(store), store.Locale_nombre), report.get());
  display.Start(total);
  Run_analysis(inputs, sink);
  parallel.Stop();
  display.Finish();
  if (report) {
    std::string error;
    if (!report->Finish(inputs, pictures, error)) {
      Show_message(error);
    }
  }

  if (messages.Count() > 0) {
    return Exit_message;
  }
  if (cancel && cancel->load()) {
    return Exit_cancelled;
  }
  return sink.Done() == total ? Exit_done : Exit_message;
}

}  // namespace Brenvale::Cli
