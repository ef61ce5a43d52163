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

#include "engine/abatur.h"
#include "engine/data_analyse.h"
#include "engine/job_statistics.h"
#include "engine/refine.h"
#include "engine/work_pool.h"
#include "formats/data_load.h"
#include "store/tot_data.h"
#include "run/fit_report.h"

namespace Brenvale {

// One engine call on the job with the repetition's seed.
using Engine_call = std::function<void(std::unique_ptr<Tessel::Data_analyse>&, std::uint32_t)>;

// Which bounds of a variable are the built-in ones, as the defaults put them (not typed).
struct Built_in_bound {
  bool Min = false;
  bool Max = false;
};

// What the run takes from the window, captured on the window thread before the run starts.
struct Run_inputs {
  // The run's own store, read and written by the run alone until it returns (the window gives a copy
  // of its own and takes the results back with Copy_run_results).
  Tot_data* store = nullptr;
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
  // Threads inside one fit (Repetition_fit); the result is the same for any number.
  unsigned threads = 1;
  // The fit of one repetition; a Repetition_fit with refine and the repetition's seed when empty.
  Engine_call engine;
  // Per variable, the bounds that are built-in: a fit that ends at one widens it and fits again. Empty:
  // every bound typed. Not read for a directive run.
  std::vector<Built_in_bound> built_in_bounds;
  // Profile-likelihood intervals of every constant and KD in each fit's statistics (a few refits each).
  bool profiles = false;
};

// Blocks of data sets, as the job record holds them.
using Block_list = Tessel::Data_analyse::Block_list;

// Cores this process may run on (its CPU affinity), at least 1.
unsigned Usable_cores();

// Most points per curve the swarm sees when the refinement follows it.
inline constexpr std::size_t kSwarm_points_per_curve = 200;

// Copies of the curves, each with at most max_points points evenly spread from its first point to its
// last (both kept, so a dissociation keeps its anchor), concentrations included.
Block_list Thinned_blocks(const Block_list& blocks, std::size_t max_points);

// The curves a swarm sees before a refinement: Thinned_blocks to swarm_points each, or none when
// no curve is longer (or swarm_points is 0): the swarm then works on the data themselves.
std::shared_ptr<const Block_list> Swarm_curves(const Block_list& blocks, std::size_t swarm_points);

// The fit of one repetition on a job record holding (or borrowing) its data, settings and bounds:
// Tessel::Abatur with the seed and, with refine, Tessel::Refine_result on every point. Before a
// refinement the swarm works on Swarm_curves, built once from the first record run and kept, since a
// run's data never change. With threads above 1 both share a pool of that many threads, kept from
// one fit to the next; the result is the same for any number.
class Repetition_fit {
 public:
  explicit Repetition_fit(bool refine, std::size_t swarm_points = kSwarm_points_per_curve,
                          unsigned threads = 1);

  // Uses curves, Swarm_curves of the data of every record this fit will run, so that fits on several
  // threads share one copy.
  void Share_swarm_curves(std::shared_ptr<const Block_list> curves);

  // Which bounds are built-in, in variable order: a refinement that ends at one of them widens it and
  // refines again (Widen_built_in_bounds).
  void Set_built_in_bounds(std::vector<Built_in_bound> bounds);

  // Whether the statistics of each fit include the profile-likelihood intervals (off at first).
  void Set_profiles(bool profiles);

  // Fits the job with the seed; the job's data are as before on return, and its Statistics those of its
  // result on every point. A set cancel flag stops the swarm within an iteration and skips the
  // refinement: the job then holds no result.
  Tessel::Run_end Run(std::unique_ptr<Tessel::Data_analyse>& job, std::uint32_t seed,
                      const std::atomic<bool>* cancel = nullptr);

 private:
  bool refine_;
  std::size_t swarm_points_;
  unsigned threads_;
  bool thinned_ = false;  // swarm_blocks_ decided, none when no curve was longer
  std::shared_ptr<const Block_list> swarm_blocks_;
  std::unique_ptr<Tessel::Work_pool> pool_;  // started by the first Run with threads above 1
  std::vector<Built_in_bound> built_in_;
  bool profiles_ = false;
};

// Gives the fit the run's built-in bounds, none when its bounds come from a directive file (typed,
// whatever their numbers).
void Use_built_in_bounds(const Run_inputs& inputs, Repetition_fit& fit);

// Times a built-in bound is widened at most: a constant still at it after that is not determined.
inline constexpr int kMax_widenings = 3;

// While a fitted constant of the job's result is at one of its built-in bounds, moves that bound out
// (x 10 for a level, x 100 for a rate constant searched on a log scale; bounds of 0 stay) and refines
// again, up to kMax_widenings times, outcome becoming the last refinement's; the widenings made, in order.
std::vector<Tessel::Bound_widening> Widen_built_in_bounds(Tessel::Data_analyse& job,
                                                          const std::vector<Built_in_bound>& bounds,
                                                          Tessel::Work_pool* pool, Tessel::Refine_outcome& outcome);

// What the run tells its front end: values, which the front end may apply later on its own thread.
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
  // A finished repetition with its statistics, after its results were read back (saved or shown).
  virtual void Report_fit(const Fit_record& /*record*/) {}
};

// Number of model variables of a test type: 3, 4, 2 or 5; 0 for another code.
std::uint32_t Variable_count(std::uint16_t type_test);

// The refusal of responses whose largest absolute value (largest) is too small or too large for the
// sums of squares of a fit (below 1e-100 or above 1e100), or nothing.
std::optional<std::string> Response_scale_problem(double largest, const Number_locale& locale);

// Fills the job's blocks and data sets from the store's curves, each data set holding exactly its
// curve's points. Returns the message that must stop the run (missing data or read step), or nothing.
std::optional<std::string> Build_job_data(const Run_inputs& inputs, Tessel::Data_analyse& job);

// Writes a parameter set's settings, the variable count and its first n bounds and fitted flags.
void Write_settings_and_bounds(const Variable& set, std::uint16_t type_test, Tessel::Data_analyse& job);

// The statistics of the job's result on every point of its data, into job.Statistics, and its R² into
// job.R_square; nothing for a result that is not finite.
// With a refinement, converged says whether it reached its minimum, and widened lists the built-in bounds
// it widened.
void Set_fit_statistics(Tessel::Data_analyse& job, const Tessel::Statistics_options& options = {},
                        std::optional<bool> converged = std::nullopt,
                        const std::vector<Tessel::Bound_widening>& widened = {});

// The record of repetition r (from 0) of parameter set k after its results were read back.
Fit_record Make_fit_record(std::int32_t r, std::int32_t k, std::uint32_t seed, const Tessel::Data_analyse& job,
                           const Variable& set, std::uint32_t n);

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

// Bytes the data sets the job reads (its own or those it borrows) take on the heap.
double Data_memory_need(const Tessel::Data_analyse& job);

// Physical memory of the machine in bytes.
double Physical_memory_bytes();

// The memory a process may use and which limit sets it.
struct Memory_limit {
  enum class Kind { Physical, Address_space, Cgroup };
  double Bytes = 0.0;  // 0: unknown
  Kind Source = Kind::Physical;
};

// The smallest of the limits given (0 or negative: that limit is not set).
Memory_limit Smallest_memory_limit(double physical_bytes, double address_space_bytes, double cgroup_bytes);

// The limit of a cgroup memory.max or memory.limit_in_bytes file's text ("max" or bytes); 0 for none.
double Cgroup_limit_bytes(const std::string& text);

// The limit of Engine_memory_need for this process: the machine's memory, the address space limit
// (RLIMIT_AS, ulimit -v) and the memory.max of its control group, whichever is smallest.
Memory_limit Process_memory_limit();

// The limit as the memory messages name it: ", this process may use 2.0 GB (address space limit,
// ulimit -v)" and the like; empty for an unknown limit.
std::string Memory_limit_text(const Memory_limit& limit);

// The message that stops a run when jobs engine calls at once, which share one copy of the data,
// would need more than the limit, or nothing; the message names the limit.
std::optional<std::string> Engine_memory_check(const Tessel::Data_analyse& job, const Memory_limit& limit,
                                               std::uint32_t jobs = 1);

// The message shown when the results file cannot be written, with the reason when one is known.
std::string Results_file_failure_message(const std::string& path, std::int32_t lines_written,
                                         const std::string& reason = std::string());

// The message that stops a run whose fit ended without a finite error (bounds or data so large that
// the squared residuals overflow); repetition r from 0.
std::string Fit_not_finite_message(std::int32_t r, double fit);

// The run itself (the worker's body); returns when done, cancelled or stopped by a check.
void Run_analysis(const Run_inputs& inputs, Run_sink& sink);

// Copies the results a run wrote into its own store into another: the result fields (those Read_results
// fills) of every parameter set both stores hold.
void Copy_run_results(const Tot_data& run_store, Tot_data& store);

}  // namespace Brenvale
