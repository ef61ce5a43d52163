// The background run: calls the engine once per repetition on the job built from the parameter store
// (job_building.h), reads the results back, saves or shows them and reports progress; cancellable
// between engine calls. Its steps are exposed so that a batch front end can run repetitions in parallel.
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
#include "run/job_building.h"
#include "run/machine_limits.h"
#include "run/seeds.h"
#include "run/thinning.h"

namespace Brenvale {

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

// The message shown when the results file cannot be written, with the reason when one is known.
std::string Results_file_failure_message(const std::string& path, std::int32_t lines_written,
                                         const std::string& reason = std::string());

// The message that stops a run whose fit ended without a finite error (bounds or data so large that
// the squared residuals overflow); repetition r from 0.
std::string Fit_not_finite_message(std::int32_t r, double fit);

// The run itself (the worker's body); returns when done, cancelled or stopped by a check.
void Run_analysis(const Run_inputs& inputs, Run_sink& sink);

}  // namespace Brenvale
