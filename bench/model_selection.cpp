// How often comparing models by BIC picks the model the data were made with: titrations of each model
// (bench/model_truths.h, fixed seeds), each fitted by 1:1 and by its own model as tessel-fit --model
// "1:1,NAME" fits them, and 1:1 titrations fitted by 1:1 against each of the others.
//
// Usage: model_selection [--draws N] [--threads N] [--model NAME]  (only the pairs with NAME)
#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "kinetics/global_fit.h"
#include "kinetics/model_comparison.h"
#include "kinetics/model_list.h"
#include "bench/model_truths.h"
#include "run/model_fit.h"

namespace {

using namespace Tessel::Kinetics;
using Tessel::Kinetics::Bench::Truth;
using Tessel::Kinetics::Bench::Truths;

// The BIC of the model's fit of the data.
double Bic_of(const std::string& name, const std::shared_ptr<Cycle_set>& cycles, std::uint32_t seed) {
  const auto model = Model_named(name)->Make({}, cycles);
  Global_fit_options options;
  options.Swarm = Brenvale::Model_swarm_settings();
  options.Seed = seed;
  const Global_fit_result fit = Fit_global(*model, Default_bounds_of(*model), options);
  const auto criteria = Criteria_of(fit.Statistics.Points, fit.Statistics.Free_variables, fit.Statistics.Ssr);
  return criteria.Bic.value_or(-INFINITY);
}

}  // namespace

int main(int argc, char** argv) {
  int draws = 100;
  unsigned threads = std::max(1U, std::thread::hardware_concurrency());
  std::string only;
  for (int i = 1; i + 1 < argc; i += 2) {
    if (std::strcmp(argv[i], "--draws") == 0) draws = std::atoi(argv[i + 1]);
    if (std::strcmp(argv[i], "--threads") == 0) threads = static_cast<unsigned>(std::atoi(argv[i + 1]));
    if (std::strcmp(argv[i], "--model") == 0) only = argv[i + 1];
  }
  // The pairs: (data of, fitted against): each model's data against 1:1, and 1:1 data against each.
  std::vector<std::pair<std::string, std::string>> pairs;
  for (const Truth& truth : Truths()) {
    if (truth.Model != "1:1") pairs.emplace_back(truth.Model, "1:1");
  }
  for (const Truth& truth : Truths()) {
    if (truth.Model != "1:1") pairs.emplace_back("1:1", truth.Model);
  }
  std::printf("data | compared with | draws | picked the data's model | rate (binomial SE)\n");
  for (const auto& [data, other] : pairs) {
    if (!only.empty() && data != only && other != only) continue;
    const Truth& truth = *std::find_if(Truths().begin(), Truths().end(), [&](const Truth& t) { return t.Model == data; });
    std::atomic<int> next{0};
    std::atomic<int> right{0};
    std::vector<std::thread> pool;
    for (unsigned w = 0; w < threads; ++w) {
      pool.emplace_back([&] {
        for (int d = next++; d < draws; d = next++) {
          const auto cycles = Bench::Make_titration(truth, 1000 + static_cast<std::uint32_t>(d));
          const double own = Bic_of(data, cycles, 1);
          const double rival = Bic_of(other, cycles, 1);
          right += own < rival;
        }
      });
    }
    for (std::thread& thread : pool) thread.join();
    const double rate = static_cast<double>(right) / draws;
    std::printf("%s | %s | %d | %d | %.3f (%.3f)\n", data.c_str(), other.c_str(), draws, right.load(), rate,
                std::sqrt(rate * (1.0 - rate) / draws));
  }
  return 0;
}
