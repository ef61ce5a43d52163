/*
 * Runs the requested repetitions one after another on a single job record: each pass lays the
 * parameter set's settings and bounds into the record, fits it, reads the results back into the
 * store, then saves or shows them and reports to the sink. Run_analysis drives the loop, and
 * Repetition_fit does the fitting: a swarm search, an optional refinement, widening of built-in
 * bounds, then statistics. The record, the thread pool and the thinned curves outlive a
 * repetition, so what one pass leaves in the record has to be reset or rewritten before the next.
 * Cancellation is polled between these steps through a shared flag.
 */
#include "run/background_run.h"


#include <algorithm>
#include <chrono>
#include <cmath>

#include "engine/abatur.h"
#include "engine/job_statistics.h"
#include "engine/refine.h"
#include "store/messages.h"
#include "store/test_catalogue.h"
#include "run/results_file.h"

namespace Brenvale {

namespace {

// The text goes into the store before the sink is called, and Erreur_detecte is lowered after the
// sink returns, so a sink that reads the store during the call finds the new text and the flag as
// it was.
void Show_run_message(Tot_data& store, Run_sink& sink, const std::string& text) {
  store.String_dans_Box = text;
  sink.Show_message(text);
  store.Erreur_detecte = false;
}

// A run without a cancel flag cannot be cancelled. Relaxed order is enough, since the flag
// publishes no other data.
bool Cancelled(const Run_inputs& inputs) {
  return inputs.cancel && inputs.cancel->load(std::memory_order_relaxed);
}

}  // namespace

void Run_sink::Show_message(const std::string& text) { Brenvale::Show_message(text); }

std::string Results_file_failure_message(const std::string& path, std::int32_t lines_written,
                                         const std::string& reason) {
  return "Error: Results file cannot be written: " + path + (reason.empty() ? "" : " (" + reason + ")") +
         " ; result lines written by this run: " + std::to_string(lines_written) + " ";
}

std::string Fit_not_finite_message(std::int32_t r, double fit) {
  // Widened to 64 bits before adding 1, so the largest r does not overflow.
  return "Error: Repetition " + std::to_string(static_cast<std::int64_t>(r) + 1) + " found no finite Fit Square (" +
         (std::isnan(fit) ? "NaN" : "Infinity") +
         "): the bounds or the measured values are too large for the model ";
}

Repetition_fit::Repetition_fit(bool refine, std::size_t swarm_points, unsigned threads)
    : refine_(refine), swarm_points_(swarm_points), threads_(threads) {}

// Setting thinned_ stops Run from building its own curves. A null pointer counts as a decision
// too: the swarm then works on the record's own points.
void Repetition_fit::Share_swarm_curves(std::shared_ptr<const Block_list> curves) {
  swarm_blocks_ = std::move(curves);
  thinned_ = true;
}

Tessel::Run_end Repetition_fit::Run(std::unique_ptr<Tessel::Data_analyse>& job, std::uint32_t seed,
                                    const std::atomic<bool>* cancel) {
  if (threads_ > 1 && !pool_) {
    pool_ = std::make_unique<Tessel::Work_pool>(threads_);
  }
  const auto swarm = [&] {
    return pool_ ? Tessel::Abatur(job, seed, cancel, *pool_) : Tessel::Abatur(job, seed, cancel);
  };
  // Without refinement the swarm's result is final, so the swarm reads every point and the
  // statistics carry no convergence verdict.
  if (!refine_) {
    const Tessel::Run_end end = swarm();
    if (end == Tessel::Run_end::Completed) {
      Tessel::Statistics_options options;
      options.Pool = pool_.get();
      options.Profiles = profiles_;
      Set_fit_statistics(*job, options);
    }
    return end;
  }
  if (!thinned_) {
    swarm_blocks_ = Swarm_curves(job->Blocks(), swarm_points_);
    thinned_ = true;
  }
  Tessel::Run_end end = Tessel::Run_end::Completed;
  if (swarm_blocks_) {
    // The swarm only has to find the basin; the record reads its own curves again whatever happens.
    struct Lend_back {
      Tessel::Data_analyse& job;
      const Block_list* own;
      ~Lend_back() { job.Borrowed_blocks = own; }
    };
    // Saves the previous pointer before it is replaced. The destructor puts it back at the end of
    // this block, even on an exception, so the refinement and statistics below read the full
    // curves.
    const Lend_back restore{*job, job->Borrowed_blocks};
    job->Borrowed_blocks = swarm_blocks_.get();
    end = swarm();
  } else {
    end = swarm();
  }
  if (end == Tessel::Run_end::Completed) {
    Tessel::Refine_outcome outcome = Tessel::Refine_result(*job, {}, pool_.get());
    std::vector<Tessel::Bound_widening> widened;
    // Each widening refines again and overwrites outcome, so the convergence passed on below
    // belongs to the last refinement.
    if (!built_in_.empty()) {
      widened = Widen_built_in_bounds(*job, built_in_, pool_.get(), outcome);
    }
    Tessel::Statistics_options options;
    options.Pool = pool_.get();
    options.Profiles = profiles_;
    // A search with no free variable made no step and has nothing to converge.
    Set_fit_statistics(*job, options, outcome.Search.Evaluations == 0 || outcome.Search.Converged, widened);
  }
  return end;
}

void Use_built_in_bounds(const Run_inputs& inputs, Repetition_fit& fit) {
  // A directive file's bounds are typed, whatever their numbers.
  fit.Set_built_in_bounds(inputs.directive_run ? std::vector<Built_in_bound>{} : inputs.built_in_bounds);
}

void Repetition_fit::Set_built_in_bounds(std::vector<Built_in_bound> bounds) { built_in_ = std::move(bounds); }

void Repetition_fit::Set_profiles(bool profiles) { profiles_ = profiles; }

std::vector<Tessel::Bound_widening> Widen_built_in_bounds(Tessel::Data_analyse& job,
                                                          const std::vector<Built_in_bound>& bounds,
                                                          Tessel::Work_pool* pool, Tessel::Refine_outcome& outcome) {
  std::vector<Tessel::Bound_widening> widened;
  // The shortest of these lengths limits the loop, so v stays a valid index into the bounds and
  // the job's vectors.
  const std::size_t nb = std::min({static_cast<std::size_t>(job.nb_Var), bounds.size(), job.All_val_Result.size(),
                                   job.All_val_Min.size(), job.All_val_Max.size(), job.Val_variable.size()});
  for (int round = 0; round < kMax_widenings; ++round) {
    // Computed anew each round, because the last refinement changed the result and the last
    // widening changed the bounds.
    const std::vector<Tessel::Variable_fit> variables = Tessel::Variable_fits(job, job.All_val_Result);
    bool any = false;
    for (std::size_t v = 0; v < nb; ++v) {
      const Tessel::Variable_fit& variable = variables[v];
      if (!variable.Free) continue;
      const int side = Tessel::Bound_reached(variable);
      const double factor = variable.Log_scale ? 100.0 : 10.0;
      // References into the job: the widened bound is written in place and the next Refine_result
      // searches within it.
      double& max = job.All_val_Max[v];
      double& min = job.All_val_Min[v];
      // Only a positive maximum grows when multiplied: 500 becomes 5000, or 50000 on a log scale.
      // Zero would stay put and a negative one would move inwards.
      if (side > 0 && bounds[v].Max && max > 0.0) {
        widened.push_back({v, true, max, max * factor});
        max *= factor;
        any = true;
      } else if (side < 0 && bounds[v].Min && min != 0.0) {
        // Both forms move the minimum down: with factor 10, 0.01 becomes 0.001 and -5 becomes -50.
        const double to = min > 0.0 ? min / factor : min * factor;
        widened.push_back({v, false, min, to});
        min = to;
        any = true;
      }
    }
    // With no bound moved, another refinement would search the same range. After the last round
    // the result is kept even if it sits at a bound again.
    if (!any) break;
    // Refined from the vector at the old bound, which the wider search only has to leave.
    outcome = Tessel::Refine_result(job, {}, pool);
  }
  return widened;
}

void Set_fit_statistics(Tessel::Data_analyse& job, const Tessel::Statistics_options& options,
                        std::optional<bool> converged, const std::vector<Tessel::Bound_widening>& widened) {
  // Reset first, so that a result rejected below does not keep the statistics of an earlier fit.
  job.Statistics.reset();
  if (!std::isfinite(job.Fit_Result) || job.All_val_Result.size() < job.nb_Var) {
    return;
  }
  auto statistics = std::make_shared<Tessel::Job_statistics>(Tessel::Statistics_of(job, job.All_val_Result, options));
  statistics->Refinement_converged = converged;
  statistics->Widened = widened;
  // Has to come before the move below, which empties statistics. An undefined R² is stored as 0.
  job.R_square = statistics->Fit.R_square.value_or(0.0);
  job.Statistics = std::move(statistics);
}

Fit_record Make_fit_record(std::int32_t r, std::int32_t k, std::uint32_t seed, const Tessel::Data_analyse& job,
                           const Variable& set, std::uint32_t n) {
  Fit_record record;
  record.Repetition = r + 1;
  record.Parameter_set = k;
  record.Seed = seed;
  record.Commentaire = set.Commentaire;
  // Takes at most n values and copes with a shorter result vector. The values come from the set,
  // so the results must have been read back first.
  record.Values.assign(set.All_val_Result.begin(),
                       set.All_val_Result.begin() + std::min<std::size_t>(n, set.All_val_Result.size()));
  if (job.Statistics) {
    record.Statistics = *job.Statistics;
  } else {
    // Without statistics the record still carries the fit's sum of squares; the other figures stay
    // at their defaults.
    record.Statistics.Fit.Ssr = job.Fit_Result;
  }
  record.Duration_Result = job.Duration_Result;
  return record;
}

void Run_analysis(const Run_inputs& inputs, Run_sink& sink) {
  if (Cancelled(inputs) || inputs.store == nullptr) {
    return;
  }
  Tot_data& store = *inputs.store;
  auto job = std::make_unique<Tessel::Data_analyse>();
  if (const auto message = Build_job_data(inputs, *job)) {
    Show_run_message(store, sink, *message);
    return;
  }
  const std::int32_t total = store.Nb_itera_a_faire;
  if (total <= 0) {
    return;
  }
  // Looks up the last repetition's set before any fit starts, so a missing set stops the run
  // early. This covers the earlier repetitions as long as none of them maps to a higher index.
  const std::int32_t last_set = Parameter_set_for_repetition(total - 1, total, inputs.directive_run,
                                                             store.nb_ligne_in_import);
  if (store.Central_variable.size() <= static_cast<std::size_t>(last_set)) {
    Show_run_message(store, sink, "Error: No parameter set for repetition " + std::to_string(last_set + 1) + " ");
    return;
  }
  const std::uint16_t type_test = store.Type_test;
  const std::uint32_t n = Variable_count(type_test);
  std::array<std::int32_t, 2> progress = {total, 0};
  std::int32_t lines_written = 0;
  const Memory_limit memory_limit = Process_memory_limit();
  // One fit object serves all repetitions, so the pool is started and the curves are thinned once.
  Repetition_fit fit(inputs.refine, kSwarm_points_per_curve, inputs.threads);
  Use_built_in_bounds(inputs, fit);
  fit.Set_profiles(inputs.profiles);
  for (std::int32_t r = 0; r < total; ++r) {
    const auto k = static_cast<std::size_t>(
        Parameter_set_for_repetition(r, total, inputs.directive_run, store.nb_ligne_in_import));
    Variable& set = store.Central_variable[k];
    // Needed on every pass: the record is reused, and Widen_built_in_bounds moves its bounds in
    // place.
    Write_settings_and_bounds(set, type_test, *job);
    sink.Show_bounds(std::vector<double>(job->All_val_Min.begin(), job->All_val_Min.begin() + n),
                     std::vector<double>(job->All_val_Max.begin(), job->All_val_Max.begin() + n));
    if (Cancelled(inputs)) {
      return;
    }
    // Settings pass the window's rules up to 4294967295 swarm slots of 2147483647 particles: such a job
    // would exhaust the machine inside the engine, so it stops here with what it would need.
    if (const auto message = Engine_memory_check(*job, memory_limit)) {
      Show_run_message(store, sink, *message);
      return;
    }
    const std::uint32_t seed = Repetition_seed(inputs.seed, r);
    // An engine supplied through inputs may set no statistics; without this reset the previous
    // repetition's would be taken for this one's.
    job->Statistics.reset();
    if (inputs.engine) {
      inputs.engine(job, seed);
    } else {
      fit.Run(job, seed, inputs.cancel.get());
    }
    // Tested before the result is looked at, since a cancelled fit holds none and would otherwise
    // be reported as not finite.
    if (Cancelled(inputs)) {
      return;
    }
    // A row of infinities is no result: it is not saved, and the run says why it stops.
    if (!std::isfinite(job->Fit_Result)) {
      Show_run_message(store, sink, Fit_not_finite_message(r, job->Fit_Result));
      return;
    }
    // A fit from another engine call than the run's own gets its statistics here, while the data are at hand.
    if (!job->Statistics && !job->Blocks().empty()) {
      Tessel::Statistics_options options;
      options.Profiles = inputs.profiles;
      Set_fit_statistics(*job, options);
    }
    // Fills the set that Make_fit_record and the save or display below read from.
    Read_results(*job, type_test, set);
    const Fit_record record = Make_fit_record(r, static_cast<std::int32_t>(k), seed, *job, set, n);
    if (store.Sauvegarde) {
      std::string reason;
      if (!Save_result_line(store, static_cast<std::int32_t>(k), type_test, inputs.directive_run, &reason)) {
        Show_run_message(store, sink, Results_file_failure_message(store.saved_path, lines_written, reason));
        return;
      }
      // Counts successful writes only, so a later failure message states how many lines this run
      // added.
      ++lines_written;
    } else {
      sink.Show_results(std::vector<double>(set.All_val_Result.begin(), set.All_val_Result.begin() + n));
    }
    // A cancel arriving here leaves the line already saved in the file, but the repetition is not
    // reported as done.
    if (Cancelled(inputs)) {
      return;
    }
    sink.Report_fit(record);
    progress[1] = r + 1;
    sink.Report_progress(progress);
  }
}

}  // namespace Brenvale
