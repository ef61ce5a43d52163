// One whole "Kon et Koff" engine run on the measured T200 titration (8 cycles, tests/fixtures/t200),
// at read steps 1 and 10: evaluations per second and time per evaluated point on real curve shapes.
// Then the least-squares refinement: alone from a generic start, and after the swarm, with the swarm
// on every point or on thinned curves, against the swarm alone: time and how close each seed's Fit
// Square comes to the minimum. Last, whole repetitions with 1 to 8 threads inside the fit.
// Usage: real_data_bench [benchmark options] [FIXTURE_FOLDER]

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include <algorithm>
#include <cmath>

#include "engine/abatur.h"
#include "engine/data_analyse.h"
#include "engine/job_statistics.h"
#include "engine/models.h"
#include "engine/refine.h"
#include "run/background_run.h"

#include "bench_support.h"

namespace {

using Tessel::Data_analyse;
using Set = Data_analyse::Ensemble_X_et_Y;

struct Curve {
  std::vector<double> X;
  std::vector<double> Y;
};

struct Cycle {
  Curve association;
  Curve dissociation;
  double molar = 0.0;
};

// Every line of a curve file, "time<TAB>response"; empty when the file does not read.
Curve Read_curve(const std::string& path) {
  Curve curve;
  std::ifstream in(path);
  double x = 0.0;
  double y = 0.0;
  while (in >> x >> y) {
    curve.X.push_back(x);
    curve.Y.push_back(y);
  }
  return curve;
}

// The cycles of cycles.tsv with their curves; empty when a file is missing.
std::vector<Cycle> Read_cycles(const std::string& folder) {
  std::vector<Cycle> cycles;
  std::ifstream table(folder + "/cycles.tsv");
  std::string line;
  std::getline(table, line);  // header
  while (std::getline(table, line)) {
    std::istringstream cells(line);
    std::string index, biacore, ug_per_ml, molar, association, n_association, dissociation;
    if (!(cells >> index >> biacore >> ug_per_ml >> molar >> association >> n_association >> dissociation)) continue;
    Cycle cycle;
    cycle.association = Read_curve(folder + "/" + association);
    cycle.dissociation = Read_curve(folder + "/" + dissociation);
    cycle.molar = std::stod(molar);
    if (cycle.association.X.empty() || cycle.dissociation.X.empty()) return {};
    cycles.push_back(std::move(cycle));
  }
  return cycles;
}

// Lines 0, step, 2 step, ... as "Pass over Data" keeps them.
void Fill(Set& set, const Curve& curve, std::size_t step) {
  const std::size_t n = (curve.X.size() + step - 1) / step;
  set.resize_X_Y_Z(static_cast<std::int32_t>(n));
  for (std::size_t k = 0; k < n; ++k) {
    set.X[k] = curve.X[k * step];
    set.Y[k] = curve.Y[k * step];
  }
}

// The job of tests/fixtures/t200/kon_koff.txt: its settings and bounds, every cycle a block.
std::unique_ptr<Data_analyse> Job(const std::vector<Cycle>& cycles, std::size_t step) {
  auto job = std::make_unique<Data_analyse>();
  job->Type_test = 3;
  job->nb_Var = 5;
  job->Resize_nb_variable(5);
  job->All_val_Min = {1.0, 1e2, 1e-6, -5.0, -50.0};
  job->All_val_Max = {1000.0, 1e8, 1.0, 5.0, 50.0};
  job->Val_variable = {true, true, true, true, true};
  Tessel::Bench::Reference_swarm_settings(*job);
  job->Nb_Itera_Max = 300;
  job->Nb_bloc_donnee = static_cast<std::uint32_t>(cycles.size());
  job->Size_set_val = 2;
  job->Resize_Bloc_set_val(job->Nb_bloc_donnee);
  for (std::uint32_t b = 0; b < job->Nb_bloc_donnee; ++b) {
    job->Resize_set_val_in_Bloc_set_val(b, 2);
    Fill(job->Bloc_set_val[b][0], cycles[b].association, step);
    Fill(job->Bloc_set_val[b][1], cycles[b].dissociation, step);
    job->Bloc_set_val[b][0].Z[0] = cycles[b].molar;
  }
  return job;
}

std::int64_t Points(const Data_analyse& job) {
  std::int64_t points = 0;
  for (std::uint32_t b = 0; b < job.Nb_bloc_donnee; ++b) {
    points += job.Bloc_set_val[b][0].Taille_x_y + job.Bloc_set_val[b][1].Taille_x_y;
  }
  return points;
}

void BM_Abatur_T200(benchmark::State& state, const std::vector<Cycle>* cycles) {
  auto job = Job(*cycles, static_cast<std::size_t>(state.range(0)));
  const std::int64_t points = Points(*job);
  std::uint64_t evaluations = 0;
  double fit_square = 0.0;
  std::uint32_t seed = 1;
  for (auto _ : state) {
    const std::uint64_t before = Tessel::Evaluations_on_this_thread();
    Tessel::Abatur(job, seed++);
    evaluations += Tessel::Evaluations_on_this_thread() - before;
    fit_square += job->Fit_Result;
  }
  Tessel::Bench::Evaluation_counters(state, evaluations, points);
  state.counters["points"] = static_cast<double>(points);
  // Shows that the timed runs were real fits, near the data's optimum.
  state.counters["fit_square"] = benchmark::Counter(fit_square, benchmark::Counter::kAvgIterations);
}

// The start a scientist would type without a swarm: Rmax the largest response, Kon 1e4 /M/s,
// Koff 1e-3 /s, both levels 0.
std::vector<double> Generic_start(const Data_analyse& job) {
  double largest = 0.0;
  for (std::uint32_t b = 0; b < job.Nb_bloc_donnee; ++b) {
    for (const Set& set : job.Bloc_set_val[b]) {
      for (std::int32_t k = 0; k < set.Taille_x_y; ++k) {
        largest = std::max(largest, set.Y[static_cast<std::size_t>(k)]);
      }
    }
  }
  return {largest, 1e4, 1e-3, 0.0, 0.0};
}

// The refinement's own minimum from the generic start, against which the fits are measured.
double Generic_minimum(const std::vector<Cycle>& cycles, std::size_t step) {
  auto job = Job(cycles, step);
  job->All_val_Result = Generic_start(*job);
  Tessel::Refine_result(*job);
  return job->Fit_Result;
}

void BM_Refine_T200(benchmark::State& state, const std::vector<Cycle>* cycles) {
  auto job = Job(*cycles, static_cast<std::size_t>(state.range(0)));
  const std::vector<double> start = Generic_start(*job);
  Tessel::Refine_outcome outcome;
  for (auto _ : state) {
    job->All_val_Result = start;
    outcome = Tessel::Refine_result(*job);
  }
  state.counters["points"] = static_cast<double>(Points(*job));
  state.counters["fit_square"] = job->Fit_Result;
  state.counters["iterations"] = outcome.Search.Iterations;
  state.counters["passes"] = outcome.Search.Evaluations;
}

// The statistics of the fit at its minimum, without the profile intervals: errors, residual tests and
// the correlated-noise term, as every default fit computes them.
void BM_Statistics_T200(benchmark::State& state, const std::vector<Cycle>* cycles) {
  auto job = Job(*cycles, static_cast<std::size_t>(state.range(0)));
  job->All_val_Result = Generic_start(*job);
  Tessel::Refine_result(*job);
  Tessel::Statistics_options options;
  options.Profiles = false;
  for (auto _ : state) {
    benchmark::DoNotOptimize(Tessel::Statistics_of(*job, job->All_val_Result, options));
  }
  state.counters["points"] = static_cast<double>(Points(*job));
}

// Args: read step, most points per curve the swarm sees (0: all), refinement (0 or 1). Every
// benchmark iteration is a repetition with the next seed.
void BM_Fit_T200(benchmark::State& state, const std::vector<Cycle>* cycles) {
  const auto step = static_cast<std::size_t>(state.range(0));
  const double minimum = Generic_minimum(*cycles, step);
  auto job = Job(*cycles, step);
  Brenvale::Repetition_fit fit(state.range(2) != 0, static_cast<std::size_t>(state.range(1)));
  std::uint32_t seed = 1;
  double sum = 0.0;
  double worst = -1.0;
  double best = 1.0;
  double reached = 0.0;
  for (auto _ : state) {
    fit.Run(job, seed++);
    const double excess = (job->Fit_Result - minimum) / minimum;
    sum += job->Fit_Result;
    worst = std::max(worst, excess);
    best = std::min(best, excess);
    reached += excess <= 1e-9 ? 1.0 : 0.0;
  }
  state.counters["fit_square"] = benchmark::Counter(sum, benchmark::Counter::kAvgIterations);
  // Relative to the refinement's minimum from the generic start.
  state.counters["worst_excess"] = worst;
  state.counters["best_excess"] = best;
  state.counters["at_minimum"] = benchmark::Counter(reached, benchmark::Counter::kAvgIterations);
}

// Args: most points per curve the swarm sees (0: all), refinement (0 or 1), threads inside the fit.
// Seeds 1 to 3 at read step 1, as tessel-fit --threads runs them; the Fit Square of the seeds must not
// change with the threads.
void BM_Fit_T200_threads(benchmark::State& state, const std::vector<Cycle>* cycles) {
  auto job = Job(*cycles, 1);
  Brenvale::Repetition_fit fit(state.range(1) != 0, static_cast<std::size_t>(state.range(0)),
                               static_cast<unsigned>(state.range(2)));
  std::uint32_t seed = 1;
  double sum = 0.0;
  for (auto _ : state) {
    fit.Run(job, seed++);
    sum += job->Fit_Result;
  }
  state.counters["fit_square"] = benchmark::Counter(sum, benchmark::Counter::kAvgIterations);
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  const std::string folder = argc > 1 ? argv[1] : TESSEL_T200_DIR;
  const std::vector<Cycle> cycles = Read_cycles(folder);
  if (cycles.empty()) {
    std::fprintf(stderr, "real_data_bench: no T200 cycles in %s\n", folder.c_str());
    return 1;
  }
  benchmark::RegisterBenchmark("BM_Abatur_T200", BM_Abatur_T200, &cycles)
      ->ArgName("step")
      ->Arg(1)
      ->Arg(10)
      ->Unit(benchmark::kMillisecond)
      ->MinTime(3.0);
  benchmark::RegisterBenchmark("BM_Refine_T200", BM_Refine_T200, &cycles)
      ->ArgName("step")
      ->Arg(1)
      ->Arg(10)
      ->Unit(benchmark::kMillisecond)
      ->MinTime(2.0);
  benchmark::RegisterBenchmark("BM_Statistics_T200", BM_Statistics_T200, &cycles)
      ->ArgName("step")
      ->Arg(1)
      ->Arg(10)
      ->Unit(benchmark::kMillisecond)
      ->MinTime(1.0);
  // Seeds 1 to 12 of each; the swarm alone on every point takes seconds a fit at read step 1.
  benchmark::RegisterBenchmark("BM_Fit_T200", BM_Fit_T200, &cycles)
      ->ArgNames({"step", "swarm_points", "refine"})
      ->Args({1, 0, 0})
      ->Args({1, 0, 1})
      ->Args({1, 1000, 1})
      ->Args({1, 500, 1})
      ->Args({1, 300, 1})
      ->Args({1, 200, 1})
      ->Args({1, 100, 1})
      ->Args({1, 50, 1})
      ->Args({10, 0, 0})
      ->Args({10, 0, 1})
      ->Args({10, 300, 1})
      ->Iterations(12)
      ->Repetitions(1)
      ->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark("BM_Fit_T200_threads", BM_Fit_T200_threads, &cycles)
      ->ArgNames({"swarm_points", "refine", "threads"})
      ->ArgsProduct({{0}, {0}, {1, 2, 4, 8}})
      ->ArgsProduct({{200}, {1}, {1, 2, 4, 8}})
      ->Iterations(3)
      ->Repetitions(3)
      ->ReportAggregatesOnly(true)
      ->UseRealTime()
      ->Unit(benchmark::kMillisecond);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
