// Threads inside one fit: a loop of evaluations of every living particle on the pool against the
// calling thread alone, by points per evaluation (where waking the helpers starts to pay, which sets
// kParallel_min_points); and the "Kon" fit of one curve of 1,000,000 points, 100 iterations, with the
// default refinement after a swarm on thinned curves and with the swarm alone on every point.

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <memory>

#include "engine/models.h"
#include "engine/optimisation.h"
#include "engine/work_pool.h"
#include "run/background_run.h"

#include "bench_support.h"

namespace {

using Tessel::Data_analyse;

// A "Kon" job of one association curve of n points, slightly off the model, with the reference swarm
// settings and bounds.
std::unique_ptr<Data_analyse> Kon_job(std::int32_t n) {
  auto job = std::make_unique<Data_analyse>();
  job->Type_test = 1;
  job->nb_Var = 4;
  job->Resize_nb_variable(4);
  job->All_val_Min = {1.0, 1e2, 1e-6, -5.0};
  job->All_val_Max = {500.0, 1e8, 1.0, 5.0};
  job->Val_variable = {true, true, true, true};
  Tessel::Bench::Reference_swarm_settings(*job);
  job->Nb_Itera_Max = 100;
  job->Nb_bloc_donnee = 1;
  job->Size_set_val = 1;
  job->Resize_Bloc_set_val(1);
  job->Resize_set_val_in_Bloc_set_val(0, 1);
  auto& set = job->Bloc_set_val[0][0];
  set.resize_X_Y_Z(n);
  const double c = 3e-8;
  set.Z[0] = c;
  for (std::int32_t k = 0; k < n; ++k) {
    const double t = 600.0 * k / n;
    set.X[static_cast<std::size_t>(k)] = t;
    set.Y[static_cast<std::size_t>(k)] =
        0.5 + 100.0 * c / (1e-8 + c) * (1.0 - std::exp(-(1e5 * c + 1e-3) * t)) + 0.3 * std::sin(0.37 * k);
  }
  return job;
}

// Args: points of the curve, threads (1: the calling thread alone). The 80 particles of the initial
// population evaluated again and again, each loop forced onto the pool whatever its size.
void BM_Evaluate_living(benchmark::State& state) {
  const auto job = Kon_job(static_cast<std::int32_t>(state.range(0)));
  const auto threads = static_cast<unsigned>(state.range(1));
  Tessel::Work_pool pool(threads);
  Tessel::Run_state run(1U, threads > 1 ? &pool : nullptr);
  Tessel::Set_up_run(run, *job);
  run.Evaluation.Min_points = 0;
  for (auto _ : state) {
    Tessel::Evaluate_living_particles(run.Swarms, *job, run.Evaluation);
  }
  state.counters["loop_points"] = static_cast<double>(80 * state.range(0));
}

// Args: refinement after a swarm on thinned curves (1, the default) or the swarm alone on every
// point (0), threads inside the fit.
void BM_Kon_million(benchmark::State& state) {
  auto job = Kon_job(1000000);
  const bool refine = state.range(0) != 0;
  Brenvale::Repetition_fit fit(refine, Brenvale::kSwarm_points_per_curve, static_cast<unsigned>(state.range(1)));
  std::uint32_t seed = 1;
  double sum = 0.0;
  for (auto _ : state) {
    fit.Run(job, seed++);
    sum += job->Fit_Result;
  }
  state.counters["fit_square"] = benchmark::Counter(sum, benchmark::Counter::kAvgIterations);
}

}  // namespace

BENCHMARK(BM_Evaluate_living)
    ->ArgNames({"points", "threads"})
    ->ArgsProduct({{25, 50, 100, 200, 400, 1000, 10000}, {1, 2, 4, 8}})
    ->UseRealTime()
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Kon_million)
    ->ArgNames({"refine", "threads"})
    ->ArgsProduct({{1}, {1, 2, 4, 8}})
    ->Iterations(2)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Kon_million)
    ->ArgNames({"refine", "threads"})
    ->ArgsProduct({{0}, {1, 8}})
    ->Iterations(1)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
