// Cost of the error functions per measured point against bare loops of the same models, and of
// a whole engine run per evaluated point.

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <memory>
#include <vector>

#include "engine/abatur.h"
#include "engine/models.h"
#include "engine/swarm.h"

#include "bench_support.h"

#pragma omp declare simd notinbranch
// The simd declaration lets the vectorised loops below call a vector exp on several points at
// once. It promises an unconditional call, so exp must not move under an if inside those loops.
extern "C" double exp(double) noexcept;

namespace {

using Tessel::Data_analyse;
using Set = Data_analyse::Ensemble_X_et_Y;

// These constants both generate the curves and serve as the evaluated position, so residuals stay
// near the added ripple. kKoff / kKon is 1e-8, the same constant the affinity curve uses.
constexpr double kRmax = 100.0;
constexpr double kKon = 1e5;
constexpr double kKoff = 1e-3;
constexpr double kRini = 0.5;
constexpr double kRfinal = 1.0;

// Curves slightly off the model, so that no residual is exactly zero.
void Fill_association(Set& set, std::int32_t n, double c) {
  set.resize_X_Y_Z(n);
  set.Z[0] = c;
  // Plateau height at this concentration: c = 1e-8 equals kKoff / kKon and gives half of kRmax,
  // 50.
  const double req = kRmax * c / (kKoff / kKon + c);
  for (std::int32_t k = 0; k < n; ++k) {
    // Times run from 0 to just under 300 whatever n is, so more points make the curve denser, not
    // longer. Starting with 300.0 keeps the division out of integers.
    const double t = 300.0 * k / n;
    set.X[static_cast<std::size_t>(k)] = t;
    set.Y[static_cast<std::size_t>(k)] =
        kRini + req * (1.0 - std::exp(-(kKon * c + kKoff) * t)) + 0.1 * std::sin(k);
  }
}

// y0 is the level at time 0 before the ripple; as cos(0) is 1, the first stored value is y0 + 0.1.
void Fill_dissociation(Set& set, std::int32_t n, double y0) {
  set.resize_X_Y_Z(n);
  for (std::int32_t k = 0; k < n; ++k) {
    const double t = 600.0 * k / n;
    set.X[static_cast<std::size_t>(k)] = t;
    set.Y[static_cast<std::size_t>(k)] =
        kRfinal + (y0 - kRfinal) * std::exp(-kKoff * t) + 0.1 * std::cos(k);
  }
}

void Fill_affinity(Set& set, std::int32_t n) {
  set.resize_X_Y_Z(n);
  for (std::int32_t k = 0; k < n; ++k) {
    // Concentrations are evenly spaced on a logarithmic scale from 1e-10 to just under 1e-6; k = n
    // / 2 falls on 1e-8, where the response is half of kRmax plus the offset.
    const double c = 1e-10 * std::pow(1e4, static_cast<double>(k) / n);
    set.X[static_cast<std::size_t>(k)] = c;
    set.Y[static_cast<std::size_t>(k)] = kRmax * c / (c + 1e-8) + 2.0 + 0.1 * std::sin(k);
  }
}

const std::vector<double> kConcentrations = {1e-9, 3e-9, 1e-8, 3e-8, 1e-7};

// A job of the given type with blocks curves of n points (association n, dissociation 2n for
// the reference "Kon et Koff" shape when dissociation_factor is 2).
std::unique_ptr<Data_analyse> Job(std::uint32_t type_test, std::uint32_t blocks, std::int32_t n,
                                  std::int32_t dissociation_points) {
  auto job = std::make_unique<Data_analyse>();
  job->Type_test = type_test;
  // The count must equal the length of the vector Position returns for the same type. type_test
  // has to be 0 to 3, since the default case below fills a second curve that Size_set_val grants
  // to type 3 alone.
  job->nb_Var = type_test == 0 ? 3U : type_test == 1 ? 4U : type_test == 2 ? 2U : 5U;
  job->Resize_nb_variable(job->nb_Var);
  job->Nb_bloc_donnee = blocks;
  job->Size_set_val = type_test == 3 ? 2 : 1;
  job->Resize_Bloc_set_val(blocks);
  for (std::uint32_t b = 0; b < blocks; ++b) {
    job->Resize_set_val_in_Bloc_set_val(b, static_cast<std::uint32_t>(job->Size_set_val));
    auto& block = job->Bloc_set_val[b];
    // Blocks beyond the fifth start over at the first concentration.
    const double c = kConcentrations[b % kConcentrations.size()];
    switch (type_test) {
      case 0:
        Fill_affinity(block[0], n);
        break;
      case 1:
        Fill_association(block[0], n, c);
        break;
      case 2:
        Fill_dissociation(block[0], n, 50.0 + 10.0 * b);
        break;
      default:
        Fill_association(block[0], n, c);
        Fill_dissociation(block[1], dissociation_points, 50.0 + 10.0 * b);
        break;
    }
  }
  return job;
}

// The order of the constants is a contract with Bare_sum, BM_Error_fast_decay and the bounds in
// Reference_job, which all index by place. Koff is at 0 for type 2 but at 2 for types 1 and 3.
std::vector<double> Position(std::uint32_t type_test) {
  switch (type_test) {
    case 0:
      return {kRmax, 1e-8, 2.0};
    case 1:
      return {kRmax, kKon, kKoff, kRini};
    case 2:
      return {kKoff, kRfinal};
    default:
      return {kRmax, kKon, kKoff, kRini, kRfinal};
  }
}

// Points visited by one evaluation of the whole job; the reference job has 5 * (300 + 600) =
// 4,500.
std::int64_t Points(const Data_analyse& job) {
  std::int64_t points = 0;
  for (std::uint32_t b = 0; b < job.Nb_bloc_donnee; ++b) {
    const std::size_t sets = job.Type_test == 3 ? 2 : 1;
    for (std::size_t d = 0; d < sets; ++d) {
      points += job.Bloc_set_val[b][d].Taille_x_y;
    }
  }
  return points;
}

void Per_point(benchmark::State& state, std::int64_t points) {
  // Unlike Evaluation_counters, this takes the points of a single iteration, and the flag
  // multiplies them by the iteration count. With 1,000 points and 2 us per iteration it reports 2
  // ns.
  state.counters["per_point"] = benchmark::Counter(
      static_cast<double>(points),
      benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

// The bare loops: one block, no job record, no particle.
__attribute__((target_clones("avx2", "default")))
double Bare_affinity(const double* x, const double* y, std::int32_t n, double rmax, double kd,
                     double rkd) {
  // The reduction clause permits separate partial sums per vector lane; without it the additions
  // would have to keep their order. The last digits may therefore differ between the two clones.
  double sum = 0.0;
#pragma omp simd reduction(+ : sum)
  for (std::int32_t k = 0; k < n; ++k) {
    const double r = y[k] - (x[k] / (x[k] + kd) * rmax + rkd);
    sum += r * r;
  }
  return sum;
}

// plateau is the starting level plus req, so at time 0 the model gives plateau - req, the starting
// level.
__attribute__((target_clones("avx2", "default")))
double Bare_association(const double* x, const double* y, std::int32_t n, double plateau,
                        double req, double kobs) {
  double sum = 0.0;
#pragma omp simd reduction(+ : sum)
  for (std::int32_t k = 0; k < n; ++k) {
    const double r = y[k] - (plateau - req * exp(-kobs * x[k]));
    sum += r * r;
  }
  return sum;
}

__attribute__((target_clones("avx2", "default")))
double Bare_dissociation(const double* x, const double* y, std::int32_t n, double koff,
                         double drop, double rfinal) {
  double sum = 0.0;
#pragma omp simd reduction(+ : sum)
  for (std::int32_t k = 0; k < n; ++k) {
    const double r = y[k] - (exp(-koff * x[k]) * drop + rfinal);
    sum += r * r;
  }
  return sum;
}

// Values that are constant over a curve are derived here once per block, leaving only per-point
// work in the loops. p must be ordered as Position orders it.
double Bare_sum(const Data_analyse& job, const std::vector<double>& p) {
  double sum = 0.0;
  for (std::uint32_t b = 0; b < job.Nb_bloc_donnee; ++b) {
    const auto& block = job.Bloc_set_val[b];
    const Set& s0 = block[0];
    switch (job.Type_test) {
      case 0:
        sum += Bare_affinity(s0.X.data(), s0.Y.data(), s0.Taille_x_y, p[0], p[1], p[2]);
        break;
      case 2:
        // The decay starts from the first measured value, not from a fitted constant: for y0 = 50
        // that is 50.1, and with p[1] = 1 the drop is 49.1.
        sum += Bare_dissociation(s0.X.data(), s0.Y.data(), s0.Taille_x_y, p[0], s0.Y[0] - p[1],
                                 p[1]);
        break;
      default: {
        const double c = s0.Z[0];
        const double req = p[0] * c / (p[2] / p[1] + c);
        sum += Bare_association(s0.X.data(), s0.Y.data(), s0.Taille_x_y, p[3] + req, req,
                                p[1] * c + p[2]);
        // Types 1 and 3 share the association part; type 3 adds its dissociation curve with the
        // same Koff, p[2].
        if (job.Type_test == 3) {
          const Set& s1 = block[1];
          sum += Bare_dissociation(s1.X.data(), s1.Y.data(), s1.Taille_x_y, p[2],
                                   s1.Y[0] - p[4], p[4]);
        }
        break;
      }
    }
  }
  return sum;
}

// Repeated evaluations of one particle at position on the job's curves.
void Time_error(benchmark::State& state, const Data_analyse& job,
                const std::vector<double>& position) {
  std::vector<Tessel::Swarm> swarms(1);
  // The job is const, so a copy carries the one-particle limit used for the allocation. Copying
  // the curves happens before the timed loop and costs the measurement nothing.
  Data_analyse sizing = job;
  sizing.Nb_Parti_par_Swarm_max = 1;
  Tessel::Allocate_swarm(swarms[0], sizing);
  swarms[0].Particles[0].Position = position;
  for (auto _ : state) {
    Tessel::Evaluate_particle(swarms, 0, 0, job);
    benchmark::DoNotOptimize(swarms[0].Particles[0].Error);
  }
  Per_point(state, Points(job));
}

void BM_Error(benchmark::State& state) {
  const auto type_test = static_cast<std::uint32_t>(state.range(0));
  const auto n = static_cast<std::int32_t>(state.range(1));
  // The temporary job lives until the end of this full expression, so the reference stays valid
  // throughout Time_error.
  Time_error(state, *Job(type_test, 1, n, n), Position(type_test));
}

// A fast decay, Koff 20 /s, as the swarm meets at the top of its bounds: past 37 s every
// exponential is below the smallest double.
void BM_Error_fast_decay(benchmark::State& state) {
  const auto type_test = static_cast<std::uint32_t>(state.range(0));
  const auto n = static_cast<std::int32_t>(state.range(1));
  std::vector<double> position = Position(type_test);
  // Replaces Koff at its place for the type. With 1,000 points over 300 s, about seven eighths of
  // an association curve lies past 37 s.
  position[type_test == 2 ? 0 : 2] = 20.0;
  Time_error(state, *Job(type_test, 1, n, n), position);
}

void BM_Baseline(benchmark::State& state) {
  const auto type_test = static_cast<std::uint32_t>(state.range(0));
  const auto n = static_cast<std::int32_t>(state.range(1));
  const auto job = Job(type_test, 1, n, n);
  std::vector<double> position = Position(type_test);
  for (auto _ : state) {
    // Exposing the constants makes the compiler assume they may have changed, so it can't compute
    // the sum once and reuse it for every iteration.
    benchmark::DoNotOptimize(position.data());
    benchmark::DoNotOptimize(Bare_sum(*job, position));
  }
  Per_point(state, Points(*job));
}

void Sizes(benchmark::internal::Benchmark* b) {
  for (const std::int64_t type_test : {0, 1, 2, 3}) {
    for (const std::int64_t n : {100, 1000, 10000}) {
      b->Args({type_test, n});
    }
  }
  b->ArgNames({"type", "points"});
}

BENCHMARK(BM_Error)->Apply(Sizes);
// Type 0 is left out because its constants include no Koff to replace.
BENCHMARK(BM_Error_fast_decay)->ArgsProduct({{1, 2, 3}, {1000}})->ArgNames({"type", "points"});
BENCHMARK(BM_Baseline)->Apply(Sizes);

// The reference "Kon et Koff" job: 5 blocks of a 300-point association and a 600-point
// dissociation curve.
std::unique_ptr<Data_analyse> Reference_job() {
  // Five blocks use each concentration once, and both curves come out at one point per second.
  auto job = Job(3, 5, 300, 600);
  // Bounds follow the order of Position(3), whose values all lie inside them.
  job->All_val_Min = {1.0, 1e2, 1e-6, -5.0, -50.0};
  job->All_val_Max = {500.0, 1e8, 1.0, 5.0, 50.0};
  job->Val_variable = {true, true, true, true, true};
  Tessel::Bench::Reference_swarm_settings(*job);
  job->Nb_Itera_Max = 500;
  return job;
}

void BM_Reference_error(benchmark::State& state) {
  Time_error(state, *Reference_job(), Position(3));
}

void BM_Reference_baseline(benchmark::State& state) {
  auto job = Reference_job();
  std::vector<double> position = Position(3);
  for (auto _ : state) {
    benchmark::DoNotOptimize(position.data());
    benchmark::DoNotOptimize(Bare_sum(*job, position));
  }
  Per_point(state, Points(*job));
}

void BM_Abatur(benchmark::State& state) {
  auto job = Reference_job();
  const std::int64_t points = Points(*job);
  std::uint64_t evaluations = 0;
  std::uint32_t seed = 1;
  for (auto _ : state) {
    // The evaluation count is read before and after each run and the difference added, so
    // evaluations made earlier on this thread don't enter the total.
    const std::uint64_t before = Tessel::Evaluations_on_this_thread();
    // Each iteration takes the next seed, so the reported time averages over different swarm runs.
    Tessel::Abatur(job, seed++);
    evaluations += Tessel::Evaluations_on_this_thread() - before;
    benchmark::DoNotOptimize(job->Fit_Result);
  }
  Tessel::Bench::Evaluation_counters(state, evaluations, points);
}

BENCHMARK(BM_Reference_error);
BENCHMARK(BM_Reference_baseline);
BENCHMARK(BM_Abatur)->Unit(benchmark::kMillisecond)->MinTime(3.0);

}  // namespace

BENCHMARK_MAIN();
