// Reading and cutting the measured T200 export (tests/fixtures/t200) from memory, beside the baseline of
// reading the same titration's sixteen hand-cut curve files with the program's curve reader, and the
// whole import step (edges found, referencing, cut).
// Usage: import_bench [benchmark options]

#include <benchmark/benchmark.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "treatment/cycle_import.h"
#include "formats/data_load.h"
#include "formats/instrument_export.h"
#include "treatment/phase_cut.h"
#include "formats/text_file.h"

namespace {

using namespace Brenvale;

// The macro must expand to a string literal, set by the build; the benchmarks join file names to
// it with their own slash.
const std::string kFolder = TESSEL_T200_DIR;

// Binary mode hands the readers the line ends as stored. A file that does not open gives an empty
// string, not an error.
std::string Read_bytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

// The points a reading gave, so that every benchmark reports the same unit.
void Points_counter(benchmark::State& state, std::size_t points) {
  state.counters["points"] = static_cast<double>(points);
  // The flags multiply by the iteration count, divide by elapsed time and invert, so points must
  // be the count of one iteration, not a running total. The value is in seconds: 1000 points in 20
  // us give 2e-8, printed with an n suffix.
  state.counters["ns_per_point"] = benchmark::Counter(static_cast<double>(points),
                                                      benchmark::Counter::kIsIterationInvariantRate |
                                                          benchmark::Counter::kInvert);
}

void BM_read_hand_cut_files(benchmark::State& state) {
  const char* const labels[] = {"1.562", "3.125", "6.25", "12.5", "25", "50", "100", "200"};
  std::vector<std::string> files;
  for (int k = 0; k < 8; ++k) {
    for (const char* phase : {"assoc", "dissoc"}) {
      // The number and the label both come from k, so the order of labels must follow the file
      // names: k = 2 gives assoc_c3_6.25ugml.txt.
      files.push_back(Read_bytes(kFolder + "/" + phase + "_c" + std::to_string(k + 1) + "_" + labels[k] + "ugml.txt"));
    }
  }
  std::size_t points = 0;
  for (auto _ : state) {
    // Starts again each iteration, so the counter holds one pass over the sixteen files.
    points = 0;
    for (const std::string& bytes : files) {
      // Reading uses the stream up, so each pass builds a new one, and that copy is timed too.
      std::istringstream in(bytes);
      const Curve_read read = Read_curve_lines(Read_text_lines(in), 1, list_donnee{}, Point_locale());
      points += read.Nb_value;
      benchmark::DoNotOptimize(read.X.data());
    }
  }
  Points_counter(state, points);
}
BENCHMARK(BM_read_hand_cut_files)->Unit(benchmark::kMillisecond);

void BM_read_export(benchmark::State& state) {
  const std::string bytes = Read_bytes(kFolder + "/raw_T200_chip1_channel2.txt");
  std::size_t points = 0;
  for (auto _ : state) {
    std::istringstream in(bytes);
    const Export_read read = Read_instrument_export(in, "raw", Point_locale());
    points = 0;
    for (const Export_curve& curve : read.Curves) points += curve.X.size();
    benchmark::DoNotOptimize(read.Curves.data());
  }
  Points_counter(state, points);
}
BENCHMARK(BM_read_export)->Unit(benchmark::kMillisecond);

void BM_cut_export(benchmark::State& state) {
  std::istringstream in(Read_bytes(kFolder + "/raw_T200_chip1_channel2.txt"));
  // Parsed once before the loop, so only the cutting is timed.
  const Export_read read = Read_instrument_export(in, "raw", Point_locale());
  Cut_windows windows;
  windows.Assoc_start = 2.0;
  windows.Assoc_end = 179.7;
  windows.Dissoc_start = 181.0;
  std::size_t points = 0;
  for (auto _ : state) {
    points = 0;
    for (const Export_curve& curve : read.Curves) {
      const Curve_cut cut = Cut_curve(curve, windows, Point_locale());
      // Counts the points kept in both phases, so time per point is per kept point, not per point
      // of the export.
      points += cut.Association.X.size() + cut.Dissociation.X.size();
      benchmark::DoNotOptimize(cut.Association.Text.data());
    }
  }
  Points_counter(state, points);
}
BENCHMARK(BM_cut_export)->Unit(benchmark::kMillisecond);

// The whole import step the window and tessel-import --assoc auto --dissoc auto take: the export read,
// the injection edges found on every cycle and on their mean, the cut with its exclusion windows; with
// range(0) = 1 a reference and a blank curve subtracted from the others too.
void BM_import_step(benchmark::State& state) {
  const std::string bytes = Read_bytes(kFolder + "/raw_T200_chip1_channel2.txt");
  Cycle_settings settings;
  settings.Exclude_after_start = kDefault_exclude_after_start;
  settings.Exclude_after_end = kDefault_exclude_after_end;
  settings.Molecular_weight = 56400.0;
  if (state.range(0) == 1) {
    settings.Reference = 1;
    settings.Blank = 2;
  }
  std::size_t points = 0;
  for (auto _ : state) {
    std::istringstream in(bytes);
    const Export_read read = Read_instrument_export(in, "raw", Point_locale());
    const Prepared_cycles cycles = Prepare_cycles(read, settings, Point_locale(), "raw");
    points = 0;
    for (const Prepared_cycle& c : cycles.Cycles) points += c.Cut.Association.X.size() + c.Cut.Dissociation.X.size();
    benchmark::DoNotOptimize(cycles.Cycles.data());
  }
  Points_counter(state, points);
}
BENCHMARK(BM_import_step)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
