// The "1:1" global fit of the measured T200 titration (eight cycles, every point) in its parts: the
// swarm's projected cost of one candidate on the thinned and on the full curves, the refinement from
// the swarm's start, whole fits of each variant of terms, with the refinement's iterations, and the
// correlated-noise term at the minimum.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "kinetics/global_fit.h"
#include "kinetics/model_list.h"
#include "kinetics/one_to_one.h"
#include "store/numbers.h"
#include "formats/sources_sheet.h"
#include "run/model_fit.h"

namespace {

using namespace Tessel::Kinetics;

// The sheet is read once, on the first call, and every later call returns the same shared set, so
// no benchmark pays for reading it twice and all of them fit identical data. When the reader
// returns no spots, the result is an empty set rather than a null pointer.
std::shared_ptr<const Cycle_set> T200() {
  static const std::shared_ptr<const Cycle_set> cycles = [] {
    const std::string sheet = std::string(TESSEL_T200_DIR) + "/cycles.tsv";
    const auto rows = Brenvale::Read_sources_sheet_file(sheet).Rows;
    const auto spots = Brenvale::Read_spot_cycles(rows, sheet, 1, Brenvale::Point_locale());
    return spots ? spots->front().Cycles : std::make_shared<const Cycle_set>();
  }();
  return cycles;
}

// Maps a benchmark argument to the terms it fits: 0 keeps the defaults, 1 makes Rmax local, 2 adds
// a local bulk term to that, 3 frees the dissociation start alone, and 4 passes the first and
// third tests, giving local Rmax with a free start. The numbering must stay in step with the
// labels in Variant_name.
Terms Variant(int v) {
  Terms terms;
  if (v == 1 || v == 2 || v == 4) terms.Rmax = Rmax_scope::Local;
  if (v == 2) terms.Bulk = Bulk_term::Local;
  if (v == 3 || v == 4) terms.Start = Dissociation_start::Free;
  return terms;
}

// The index is not checked, so the argument ranges registered below must stay within 0 to 4.
const char* Variant_name(int v) {
  static const char* const names[] = {"global Rmax", "local Rmax", "local Rmax + bulk", "free start",
                                      "free start + local Rmax"};
  return names[v];
}

// The model is built before the loop, so only the fits are timed.
void Whole_fit(benchmark::State& state) {
  const int v = static_cast<int>(state.range(0));
  const auto model = Make_one_to_one(Variant(v), T200());
  Global_fit_options options;
  options.Swarm = Brenvale::Model_swarm_settings();
  double iterations = 0.0;
  double fits = 0.0;
  for (auto _ : state) {
    // The count of finished fits gives the seeds 1, 2, 3 and so on, so the time and the mean
    // iteration count cover several swarm starts instead of one. The count restarts with each call
    // of the function, which keeps runs repeatable.
    options.Seed = static_cast<std::uint32_t>(fits) + 1;
    const Global_fit_result fit = Fit_global(*model, Default_bounds_of(*model), options);
    benchmark::DoNotOptimize(fit.Statistics.Ssr);
    iterations += fit.Refine_iterations;
    fits += 1.0;
  }
  state.SetLabel(Variant_name(v));
  state.counters["refine_iterations"] = iterations / fits;
}
BENCHMARK(Whole_fit)->DenseRange(0, 4)->Unit(benchmark::kMillisecond);

// The refinement's step tolerance and the swarm's points per curve, on the global-Rmax variant.
void Whole_fit_settings(benchmark::State& state) {
  const auto model = Make_one_to_one(Variant(0), T200());
  Global_fit_options options;
  options.Swarm = Brenvale::Model_swarm_settings();
  // The argument is a negative power of ten: 8 gives a tolerance of 1e-8.
  options.Refinement.Step_tolerance = std::pow(10.0, -static_cast<double>(state.range(0)));
  options.Swarm_points = static_cast<std::size_t>(state.range(1));
  double iterations = 0.0;
  double fits = 0.0;
  double worst = 0.0;
  for (auto _ : state) {
    options.Seed = static_cast<std::uint32_t>(fits) + 1;
    const Global_fit_result fit = Fit_global(*model, Default_bounds_of(*model), options);
    // Keeps the largest SSR over the seeds, so a setting that is faster but ends at a poorer fit
    // on some seed shows it beside its time.
    worst = std::max(worst, fit.Statistics.Ssr);
    iterations += fit.Refine_iterations;
    fits += 1.0;
  }
  state.counters["refine_iterations"] = iterations / fits;
  state.counters["worst_ssr"] = worst;
}
// Every tolerance is paired with every point count, nine runs in all.
BENCHMARK(Whole_fit_settings)->ArgsProduct({{8, 10, 12}, {50, 100, 200}})->Unit(benchmark::kMillisecond);

// The untimed fit supplies its final values as the start, so the loop measures a refinement that
// begins where a complete fit ended, not one that begins at a swarm's candidate.
void Refine_from_minimum(benchmark::State& state) {
  const int v = static_cast<int>(state.range(0));
  const auto model = Make_one_to_one(Variant(v), T200());
  Global_fit_options options;
  options.Swarm = Brenvale::Model_swarm_settings();
  const Global_fit_result fit = Fit_global(*model, Default_bounds_of(*model), options);
  for (auto _ : state) {
    // A fresh copy puts each iteration at the same start, whatever the refinement does to its
    // argument.
    std::vector<double> p = fit.Values;
    benchmark::DoNotOptimize(Refine_from(*model, fit.Bounds, p));
  }
  state.SetLabel(Variant_name(v));
}
BENCHMARK(Refine_from_minimum)->DenseRange(0, 4)->Unit(benchmark::kMillisecond);

void Swarm_alone(benchmark::State& state) {
  const int v = static_cast<int>(state.range(0));
  const auto model = Make_one_to_one(Variant(v), T200());
  Global_fit_options options;
  options.Swarm = Brenvale::Model_swarm_settings();
  // With refinement off and no widenings, the time left is that of the swarm's search.
  options.Refine = false;
  options.Widenings = 0;
  const auto thinned = model->On(std::make_shared<Cycle_set>(Thinned(model->Cycles(), 200)));
  for (auto _ : state) {
    // The bounds come from the full model, so thinning the curves does not move the box the swarm
    // searches.
    benchmark::DoNotOptimize(Fit_global(*thinned, Default_bounds_of(*model), options).Statistics.Ssr);
  }
  state.SetLabel(Variant_name(v));
}
BENCHMARK(Swarm_alone)->DenseRange(0, 4)->Unit(benchmark::kMillisecond);

void Projected_cost_full(benchmark::State& state) {
  const int v = static_cast<int>(state.range(0));
  const auto model = Make_one_to_one(Variant(v), T200());
  // Only the first two parameters get values; the others enter the projection as zero.
  std::vector<double> p(model->Parameters().size(), 0.0);
  p[0] = 1.7e3;
  p[1] = 1.35e-4;
  for (auto _ : state) {
    benchmark::DoNotOptimize(Project_linear(*model, Default_bounds_of(*model), p));
  }
  state.SetLabel(Variant_name(v));
  // Counting points times iterations makes the reported item rate one of data points per second.
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(model->Cycles().Points()));
}
// The step of 2 runs variants 0, 2 and 4 only.
BENCHMARK(Projected_cost_full)->DenseRange(0, 4, 2)->Unit(benchmark::kMillisecond);

// The correlated-noise term of the global-Rmax fit at its minimum, every point: fed whole curves, as the
// fit feeds it from the points it keeps (argument 1), or point by point, as a pass that keeps nothing does
// (argument 0).
void Correlated_noise_term(benchmark::State& state) {
  const auto model = Make_one_to_one(Variant(0), T200());
  Global_fit_options options;
  options.Swarm = Brenvale::Model_swarm_settings();
  const Global_fit_result fit = Fit_global(*model, Default_bounds_of(*model), options);
  const std::size_t n = model->Parameters().size();
  std::vector<double> rows, residuals;
  std::vector<std::size_t> ends;
  for (std::size_t c = 0; c < model->Cycles().Cycles.size(); ++c) {
    const Cycle& cycle = model->Cycles().Cycles[c];
    const auto& used = model->Cycle_parameters(c);
    std::vector<double> response(cycle.T.size());
    std::vector<double> jacobian(cycle.T.size() * used.size());
    model->Evaluate(c, fit.Values.data(), response.data(), {jacobian.data(), used.size()});
    for (std::size_t k = 0; k < cycle.T.size(); ++k) {
      // Each cycle gives two curves, split where association ends. With 10 points of which 4 are
      // association, the first cycle adds the ends 4 and 10. The test on k avoids an empty curve
      // when a cycle has no association points.
      if (k == cycle.Association_points && k > 0) ends.push_back(residuals.size());
      rows.resize(rows.size() + n, 0.0);
      // The model's Jacobian has columns only for the parameters this cycle uses, so each is
      // scattered to its global column in a row of n. If used is {0, 3}, local column 1 lands in
      // column 3 and the rest stay zero.
      for (std::size_t a = 0; a < used.size(); ++a) rows[rows.size() - n + used[a]] = jacobian[k * used.size() + a];
      residuals.push_back(cycle.Y[k] - response[k]);
    }
    ends.push_back(residuals.size());
  }
  const bool whole = state.range(0) == 1;
  // The pass starts again from k = 0 and only reads the stored arrays, so each call replays the
  // same points in the same order.
  const Tessel::Point_pass pass = [&](Tessel::Point_sink& sink) {
    std::size_t k = 0;
    for (const std::size_t end : ends) {
      if (whole) {
        // Rows are handed over only if the sink asks for them; the residuals always are.
        sink.Curve(
            sink.Wants_rows() ? std::span<const double>(rows.data() + k * n, (end - k) * n) : std::span<const double>(),
            std::span<const double>(residuals.data() + k, end - k), n);
        k = end;
        continue;
      }
      for (; k < end; ++k) sink.Point(std::span<const double>(rows.data() + k * n, n), residuals[k]);
      // Fed point by point, the sink learns where a curve stops only from this call.
      sink.End_curve();
    }
  };
  for (auto _ : state) benchmark::DoNotOptimize(Tessel::Correlated_noise_meat(pass, n, 3).Meat);
  state.SetLabel(whole ? "whole curves" : "point by point");
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(residuals.size()));
}
BENCHMARK(Correlated_noise_term)->DenseRange(0, 1)->Unit(benchmark::kMillisecond);

// The models beyond 1:1 with the default terms on the same titration: whole fits, and the swarm's
// projected cost of one candidate on the thinned curves (the rate constants near the fit's).
const char* const kModels[] = {"heterogeneous ligand", "two state", "bivalent analyte", "mass transport"};

void Whole_model_fit(benchmark::State& state) {
  // The same string selects the model and labels the result, so each entry of kModels must be a
  // name Model_named knows.
  const char* name = kModels[state.range(0)];
  const auto model = Model_named(name)->Make({}, T200());
  Global_fit_options options;
  options.Swarm = Brenvale::Model_swarm_settings();
  double fits = 0.0;
  for (auto _ : state) {
    options.Seed = static_cast<std::uint32_t>(fits) + 1;
    const Global_fit_result fit = Fit_global(*model, Default_bounds_of(*model), options);
    benchmark::DoNotOptimize(fit.Statistics.Ssr);
    fits += 1.0;
  }
  state.SetLabel(name);
}
BENCHMARK(Whole_model_fit)->DenseRange(0, 3)->Unit(benchmark::kMillisecond);

void Model_projected_cost(benchmark::State& state) {
  const char* name = kModels[state.range(0)];
  const auto full = Model_named(name)->Make({}, T200());
  const auto model = full->On(std::make_shared<Cycle_set>(Thinned(full->Cycles(), 100)));
  Global_fit_options options;
  options.Swarm = Brenvale::Model_swarm_settings();
  options.Seed = 1;
  // The candidate comes from one untimed fit of the full curves with a fixed seed; the loop then
  // projects it on the thinned ones.
  const std::vector<double> fitted = Fit_global(*full, Default_bounds_of(*full), options).Values;
  for (auto _ : state) {
    std::vector<double> p = fitted;
    benchmark::DoNotOptimize(Project_linear(*model, Default_bounds_of(*full), p));
  }
  state.SetLabel(name);
}
BENCHMARK(Model_projected_cost)->DenseRange(0, 3)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
