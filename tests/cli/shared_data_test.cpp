// Repetitions run at once share one copy of the data: the heap a run of sixteen jobs on a long curve
// uses stays close to one copy, and its rows are those of one job at a time. Counts heap bytes, so it
// is a program of its own.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "cli/parallel_run.h"
#include "run/background_run.h"
#include "tests/run/run_fixtures.h"
#include "tests/support/heap_use.h"

namespace Brenvale::Cli {
namespace {

using namespace testing_support;

struct Recording_sink : Run_sink {
  std::vector<std::vector<double>> rows;
  std::vector<std::string> messages;
  void Show_results(const std::vector<double>& results) override { rows.push_back(results); }
  void Show_message(const std::string& text) override { messages.push_back(text); }
};

// A "Kon" store holding one association curve of the given points, to be fitted repetitions times.
Tot_data Long_kon_store(std::size_t points, std::int32_t repetitions) {
  std::vector<double> x(points);
  std::vector<double> y(points);
  for (std::size_t k = 0; k < points; ++k) {
    x[k] = 600.0 * static_cast<double>(k) / static_cast<double>(points);
    y[k] = 40.0 * (1.0 - std::exp(-4e-3 * x[k])) + 0.3 * std::sin(0.37 * static_cast<double>(k));
  }
  Tot_data store = Store(1, {{Curve(x, y, 3e-8)}});
  Variable& set = store.Central_variable[0];
  set.All_val_Min = {1.0, 1e2, 1e-6, -5.0};
  set.All_val_Max = {500.0, 1e8, 1.0, 5.0};
  set.Nb_Itera_Max = 10;
  store.Nb_itera_a_faire = repetitions;
  return store;
}

Run_inputs Inputs(Tot_data& store) {
  Run_inputs inputs;
  inputs.store = &store;
  inputs.reader.path_map = {"kon.txt", ""};
  inputs.reader.saut_data = {1, 1};
  inputs.reader.nb_ligne_data = {0, 0};
  inputs.data_path_present = true;
  inputs.seed = 3;
  return inputs;
}

struct Measured {
  std::vector<std::vector<double>> rows;
  std::size_t peak_bytes = 0;
};

Measured Run_with_jobs(std::size_t points, std::int32_t repetitions, unsigned jobs) {
  Tot_data store = Long_kon_store(points, repetitions);
  Run_inputs inputs = Inputs(store);
  Recording_sink sink;
  const Tessel::Testing::Heap_use heap;
  {
    Parallel_repetitions parallel(inputs, jobs);
    inputs.engine = [&parallel](std::unique_ptr<Tessel::Data_analyse>& job, std::uint32_t seed) {
      parallel.Engine_call(job, seed);
    };
    Run_analysis(inputs, sink);
    parallel.Stop();
  }
  EXPECT_EQ(sink.messages, std::vector<std::string>{});
  return {sink.rows, heap.Peak_bytes()};
}

TEST(SharedData, SixteenJobsUseAboutOneCopyOfALongCurveAndGiveTheRowsOfOne) {
  constexpr std::size_t kPoints = 400000;
  const double one_copy = 2.0 * kPoints * sizeof(double);  // the record's X and Y
  const Measured alone = Run_with_jobs(kPoints, 16, 1);
  const Measured sixteen = Run_with_jobs(kPoints, 16, 16);
  ASSERT_EQ(alone.rows.size(), 16u);
  EXPECT_EQ(sixteen.rows, alone.rows);
  for (const auto& row : alone.rows) {
    EXPECT_TRUE(std::isfinite(row[0]));
  }
  // The run copies the store's curve into its record once; a copy per job would be sixteen.
  EXPECT_GE(static_cast<double>(sixteen.peak_bytes), one_copy);
  EXPECT_LT(static_cast<double>(sixteen.peak_bytes), 1.5 * one_copy);
  EXPECT_LT(static_cast<double>(sixteen.peak_bytes), static_cast<double>(alone.peak_bytes) + 0.25 * one_copy);
}

}  // namespace
}  // namespace Brenvale::Cli
