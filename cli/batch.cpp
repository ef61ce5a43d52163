#include "cli/batch.h"

#include <algorithm>
#include <string>
#include <vector>

#include "cli/parallel_run.h"
#include "cli/table.h"
#include "params/data_load.h"
#include "params/directive_import.h"
#include "params/messages.h"
#include "params/tot_data.h"
#include "run/background_run.h"
#include "run/launcher.h"

namespace Brenvale::Cli {

namespace {

// Every message also counts: any of them means the run did not do all it was asked.
class Message_counter {
 public:
  explicit Message_counter(Progress_display& display) {
    Set_message_handler([this, &display](const std::string& text) {
      count_.fetch_add(1);
      display.Message(text);
    });
  }
  ~Message_counter() { Set_message_handler({}); }
  Message_counter(const Message_counter&) = delete;
  Message_counter& operator=(const Message_counter&) = delete;

  std::size_t Count() const { return count_.load(); }

 private:
  std::atomic<std::size_t> count_{0};
};

class Batch_sink : public Run_sink {
 public:
  Batch_sink(const Run_inputs& inputs, Progress_display& display) : inputs_(inputs), display_(display) {}

  void Show_results(const std::vector<double>& results) override {
    const Tot_data& store = *inputs_.store;
    const auto r = static_cast<std::int32_t>(rows_.size());
    const auto k = static_cast<std::size_t>(Parameter_set_for_repetition(r, store.Nb_itera_a_faire,
                                                                         inputs_.directive_run,
                                                                         store.nb_ligne_in_import));
    rows_.push_back(Make_row(r, store.Central_variable[k], results, store.Type_test));
  }

  void Report_progress(const std::array<std::int32_t, 2>& pair) override {
    done_ = pair[1];
    display_.Update(pair[1], pair[0]);
  }

  const std::vector<Table_row>& Rows() const { return rows_; }
  std::int32_t Done() const { return done_; }

 private:
  const Run_inputs& inputs_;
  Progress_display& display_;
  std::vector<Table_row> rows_;
  std::int32_t done_ = 0;
};

// Loads every source as the window's load button would, source by source and, for "Kon et Koff",
// slot 0 then slot 1. False after a message.
bool Load_sources(Tot_data& store, Reader_state& reader, const Options& options) {
  const bool kon_et_koff = store.Type_test == 3;
  const auto sources = static_cast<std::uint32_t>(options.Sources.size());
  const bool multi_source = sources > 1;
  if (multi_source) {
    Multi_source_switched_on(store);
    Set_number_of_sources(store, sources);
  }
  for (std::uint32_t i = 0; i < sources; ++i) {
    const Data_source& source = options.Sources[i];
    const auto [first, second] = kon_et_koff ? Split_file_pair(source.Files)
                                             : std::pair<std::string, std::string>(source.Files, "");
    Data_load_inputs inputs;
    inputs.Multi_source = multi_source;
    inputs.No_source = i + 1;
    inputs.Slot = 0;
    inputs.Path_text = first;
    inputs.Concentration_text = source.Concentration.value_or("");
    inputs.Step = options.Step;
    if (!Load_data_file(store, reader, inputs).Success) {
      return false;
    }
    if (!second.empty()) {
      inputs.Slot = 1;
      inputs.Path_text = second;
      if (!Load_data_file(store, reader, inputs).Success) {
        return false;
      }
    }
  }
  return true;
}

}  // namespace

Exit_status Run_batch(const Options& options, Progress_display& display, std::ostream& out,
                      const std::shared_ptr<std::atomic<bool>>& cancel) {
  Message_counter messages(display);
  Tot_data store;
  const std::string nb_test = options.Repeat ? std::to_string(*options.Repeat) : std::string();

  if (!Select_directive_file(store, options.Directive_file, nb_test).Accepted) {
    return Exit_message;
  }
  Reader_state reader;
  if (!Load_sources(store, reader, options)) {
    return Exit_message;
  }

  Launcher_fields fields;
  fields.textBox_import_path = options.Directive_file;
  fields.textBox_saved_path = options.Results_file.value_or("");
  fields.textBox_Nb_test = nb_test;
  if (!Prepare_run(store, fields).Start_run) {
    return Exit_message;
  }

  Run_inputs inputs;
  inputs.store = &store;
  inputs.reader = reader;
  inputs.data_path_present = !options.Sources.empty();
  inputs.source_number = static_cast<std::int32_t>(std::max<std::size_t>(1, options.Sources.size()));
  inputs.directive_run = true;
  inputs.cancel = cancel;
  inputs.seed = options.Seed;
  inputs.refine = options.Refine;

  const std::int32_t total = store.Nb_itera_a_faire;
  const unsigned threads = total > 0 ? std::min<unsigned>(options.Jobs, static_cast<unsigned>(total)) : 1;
  Parallel_repetitions parallel(inputs, threads);
  if (threads > 1) {
    inputs.engine = [&parallel](std::unique_ptr<Tessel::Data_analyse>& job, std::uint32_t seed) {
      parallel.Engine_call(job, seed);
    };
  }

  Batch_sink sink(inputs, display);
  display.Start(total);
  Run_analysis(inputs, sink);
  parallel.Stop();
  display.Finish();

  if (!options.Results_file && !sink.Rows().empty()) {
    out << Format_table(store.Type_test, sink.Rows(), store.Locale_nombre);
    out.flush();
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
