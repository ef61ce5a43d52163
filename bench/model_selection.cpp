// How often comparing models by BIC picks the model the data were made with: titrations of each model
// (five concentrations three-fold apart around its KD, Gaussian noise of 0.5 RU, fixed seeds), each fitted
// by 1:1 and by its own model as tessel-fit --model "1:1,NAME" fits them, and 1:1 titrations fitted by
// 1:1 against each of the others. The data are made by the models' own definitions, which the tests check
// against independent solutions of their rate equations.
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
#include "run/model_fit.h"

namespace {

using namespace Tessel::Kinetics;

// The constants each model's data are made with, by parameter name, and the KD the concentrations
// are spread around.
struct Truth {
  std::string Model;
  std::map<std::string, double> Constants;
  double Kd = 0.0;
};

const std::vector<Truth>& Truths() {
  static const std::vector<Truth> truths = {
      {"1:1", {{"Kon", 1e5}, {"Koff", 1e-3}, {"Rmax", 50.0}}, 1e-8},
      {"heterogeneous ligand",
       {{"Kon1", 2e5}, {"Koff1", 1e-3}, {"Kon2", 2e4}, {"Koff2", 2e-2}, {"Rmax1", 30.0}, {"Rmax2", 25.0}},
       5e-9},
      {"two state", {{"Kon1", 1e5}, {"Koff1", 1e-2}, {"Kf", 5e-3}, {"Kb", 1e-3}, {"Rmax", 50.0}}, 1e-7},
      {"bivalent analyte", {{"Kon1", 1e5}, {"Koff1", 1e-2}, {"Kon2", 2e-4}, {"Koff2", 1e-2}, {"Rmax", 50.0}}, 1e-7},
      // Transport limiting but not dominating (Kon Rmax / ktr = 1.5). Data limited far more strongly look
      // like 1:1 with smaller constants: with Kon Rmax / ktr = 3 BIC picked mass transport in 7 of 40 draws.
      {"mass transport", {{"Kon", 1e6}, {"Koff", 1e-3}, {"ktr", 1e8}, {"Rmax", 150.0}}, 1e-9},
  };
  return truths;
}

// A titration of the truth's model with noise: 120 s of association at 1 Hz, 300 s of dissociation.
std::shared_ptr<Cycle_set> Make_data(const Truth& truth, std::uint32_t seed) {
  auto cycles = std::make_shared<Cycle_set>();
  for (int c = 0; c < 5; ++c) {
    Cycle cycle;
    cycle.Concentration = truth.Kd * std::pow(3.0, c - 2);
    cycle.Injection_start = 0.0;
    cycle.Injection_end = 120.0;
    for (int t = 0; t <= 120; ++t) cycle.T.push_back(t);
    cycle.Association_points = cycle.T.size();
    for (int t = 121; t <= 420; ++t) cycle.T.push_back(t);
    cycle.Y.assign(cycle.T.size(), 0.0);
    cycles->Cycles.push_back(cycle);
  }
  const auto model = Model_named(truth.Model)->Make({}, cycles);
  std::vector<double> p;
  for (const Parameter& parameter : model->Parameters()) p.push_back(truth.Constants.at(parameter.Name));
  std::mt19937_64 random(seed);
  std::normal_distribution<double> noise(0.0, 0.5);
  for (std::size_t c = 0; c < cycles->Cycles.size(); ++c) {
    Cycle& cycle = cycles->Cycles[c];
    const std::vector<double> clean = Fitted_curve(*model, c, p);
    for (std::size_t k = 0; k < clean.size(); ++k) cycle.Y[k] = clean[k] + noise(random);
  }
  return cycles;
}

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
          const auto cycles = Make_data(truth, 1000 + static_cast<std::uint32_t>(d));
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
