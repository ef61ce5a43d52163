// The background run: builds one analysis job from the parameter store, calls the engine once per
// repetition, reads the results back, saves or shows them and reports progress; cancellable between
// engine calls. Its steps are exposed so that a batch front end can run repetitions in parallel.
#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/data_analyse.h"
#include "params/data_load.h"
#include "params/tot_data.h"

namespace Brenvale {

// What the run takes from the window, captured on the window thread before the run starts.
struct Run_inputs {
  Tot_data* store = nullptr;       // shared with the window, which must not change it during the run
  Reader_state reader;             // path_map, saut_data, nb_ligne_data of the two file slots
  bool data_path_present = false;  // textBox_file_path not empty
  std::int32_t source_number = 1;  // numericUpDown_no_source_load
  bool directive_run = false;      // textBox_import_path not empty
  // Set by the window thread to stop the run at its next check; never interrupts an engine call.
  std::shared_ptr<std::atomic<bool>> cancel = std::make_shared<std::atomic<bool>>(false);
  // Repetition r uses seed + r when given; otherwise every repetition gets a fresh clock seed.
  std::optional<std::uint32_t> seed;
  // Each repetition's swarm result is refined by least squares on every point (Repetition_fit).
  bool refine = true;
  // The fit of one repetition; a Repetition_fit with refine and the repetition's seed when empty.
  std::function<void(std::unique_ptr<Tessel::Data_analyse>&, std::uint32_t)> engine;
};

// Blocks of data sets, as the job record holds them.
using Block_list = std::vector<std::vector<Tessel::Data_analyse::Ensemble_X_et_Y>>;

// Most points per curve the swarm sees when the refinement follows it.
inline constexpr std::size_t kSwarm_points_per_curve = 200;

// Copies of the curves, each with at most max_points points evenly spread from its first point to its
// last (both kept, so a dissociation keeps its anchor), concentrations included.
Block_list Thinned_blocks(const Block_list& blocks, std::size_t max_points);

// The fit of one repetition on a job record holding its data, settings and bounds: Tessel::Abatur
// with the seed and, with refine, Tessel::Refine_result on every point. Before a refinement the swarm
// works on the curves thinned to swarm_points each (0: every point), built once from the first record
// run and kept, since a run's data never change.
class Repetition_fit {
 public:
  explicit Repetition_fit(bool refine, std::size_t swarm_points = kSwarm_points_per_curve);

  // Fits the job with the seed; the job's data are as before on return.
  void Run(std::unique_ptr<Tessel::Data_analyse>& job, std::uint32_t seed);

 private:
  bool refine_;
  std::size_t swarm_points_;
  bool thinned_ = false;  // swarm_blocks_ built, possibly empty when no curve was longer
  Block_list swarm_blocks_;
};

// What the run needs from the window; each call returns only once the window has applied it.
class Run_sink {
 public:
  virtual ~Run_sink() = default;
  // Grid rows 0 to n-1: "Min" gets min[i], "Max" gets max[i].
  virtual void Show_bounds(const std::vector<double>& /*min*/, const std::vector<double>& /*max*/) {}
  // Grid rows 0 to n-1: "Result" gets results[i].
  virtual void Show_results(const std::vector<double>& /*results*/) {}
  // pair[0] total repetitions, pair[1] repetitions done; the same object every call.
  virtual void Report_progress(const std::array<std::int32_t, 2>& /*pair*/) {}
  // A message box without caption; by default through Brenvale::Show_message.
  virtual void Show_message(const std::string& text);
};

// Number of model variables of a test type: 3, 4, 2 or 5; 0 for another code.
std::uint32_t Variable_count(std::uint16_t type_test);

// Fills the job's blocks and data sets from the store's curves, each data set holding exactly its
// curve's points. Returns the message that must stop the run (missing data or read step), or nothing.
std::optional<std::string> Build_job_data(const Run_inputs& inputs, Tessel::Data_analyse& job);

// Writes a parameter set's settings, the variable count and its first n bounds and fitted flags.
void Write_settings_and_bounds(const Variable& set, std::uint16_t type_test, Tessel::Data_analyse& job);

// Copies the job's results and best-swarm statistics into the parameter set (first n results).
void Read_results(const Tessel::Data_analyse& job, std::uint16_t type_test, Variable& set);

// Parameter set of repetition r: r itself in a directive run whose line count equals the repetition
// count, the first set otherwise.
std::int32_t Parameter_set_for_repetition(std::int32_t r, std::int32_t total, bool directive_run,
                                          std::int32_t nb_ligne_in_import);

// Seed of repetition r: base + r when a base is given, otherwise the low 32 bits of the wall clock in
// 100-nanosecond ticks, moved on past every seed handed out before in this process.
std::uint32_t Repetition_seed(const std::optional<std::uint32_t>& base, std::int32_t r);

// Bytes one engine call allocates for the job's swarm and particle slots, computed from its settings
// without allocating (a double: 4294967295 swarm slots of 2147483647 particles overflow any integer).
double Engine_memory_need(const Tessel::Data_analyse& job);

// Physical memory of the machine in bytes, the limit of Engine_memory_need.
double Physical_memory_bytes();

// The message that stops a run whose engine call would need more than limit_bytes, or nothing.
std::optional<std::string> Engine_memory_check(const Tessel::Data_analyse& job, double limit_bytes);

// The message shown when the results file cannot be written.
std::string Results_file_failure_message(const std::string& path, std::int32_t lines_written);

// The run itself (the worker's body); returns when done, cancelled or stopped by a check.
void Run_analysis(const Run_inputs& inputs, Run_sink& sink);

}  // namespace Brenvale
