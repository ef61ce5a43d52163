// The constants the model benchmarks make their titrations with, per model, and the titrations: five
// concentrations three-fold apart around the model's KD, 120 s of association and 300 s of dissociation,
// made by the model's own definition (which the tests check against independent solutions), with
// Gaussian noise of 0.5 RU that may follow an AR(1) process along each curve.
#pragma once

#include <cmath>
#include <cstdint>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "kinetics/global_fit.h"
#include "kinetics/model_list.h"

namespace Tessel::Kinetics::Bench {

struct Truth {
  std::string Model;
  std::map<std::string, double> Constants;
  double Kd = 0.0;  // the concentrations are spread around it
};

inline const std::vector<Truth>& Truths() {
  static const std::vector<Truth> truths = {
      {"1:1", {{"Kon", 1e5}, {"Koff", 1e-3}, {"Rmax", 50.0}}, 1e-8},
      // Two sites 40-fold apart in KD, the concentrations spanning both: with the second site's KD far
      // above the highest concentration its constants are not determined, and no interval covers them.
      {"heterogeneous ligand",
       {{"Kon1", 2e5}, {"Koff1", 1e-3}, {"Kon2", 5e4}, {"Koff2", 1e-2}, {"Rmax1", 30.0}, {"Rmax2", 25.0}},
       3e-8},
      {"two state", {{"Kon1", 1e5}, {"Koff1", 1e-2}, {"Kf", 5e-3}, {"Kb", 1e-3}, {"Rmax", 50.0}}, 1e-7},
      {"bivalent analyte", {{"Kon1", 1e5}, {"Koff1", 1e-2}, {"Kon2", 2e-4}, {"Koff2", 1e-2}, {"Rmax", 50.0}}, 1e-7},
      // Transport limiting but not dominating (Kon Rmax / ktr = 1.5). Data limited far more strongly look
      // like 1:1 with smaller constants: with Kon Rmax / ktr = 3 BIC picked mass transport in 7 of 40 draws.
      {"mass transport", {{"Kon", 1e6}, {"Koff", 1e-3}, {"ktr", 1e8}, {"Rmax", 150.0}}, 1e-9},
  };
  return truths;
}

// The truth's constants in the model's parameter order.
inline std::vector<double> Truth_vector(const Truth& truth, const Kinetic_model& model) {
  std::vector<double> p;
  for (const Parameter& parameter : model.Parameters()) p.push_back(truth.Constants.at(parameter.Name));
  return p;
}

// A titration of the truth's model, points every step seconds, noise of lag-1 correlation lag1; with
// single_cycle its five injections on one surface, each from what the one before left.
inline std::shared_ptr<Cycle_set> Make_titration(const Truth& truth, std::uint32_t seed, double step = 1.0,
                                                 double lag1 = 0.0, bool single_cycle = false) {
  auto cycles = std::make_shared<Cycle_set>();
  for (int c = 0; c < 5; ++c) {
    Cycle cycle;
    cycle.Concentration = truth.Kd * std::pow(3.0, c - 2);
    cycle.Injection_end = 120.0;
    for (double t = 0.0; t <= 120.0 + 1e-9; t += step) cycle.T.push_back(t);
    cycle.Association_points = cycle.T.size();
    for (double t = 120.0 + step; t <= 420.0 + 1e-9; t += step) cycle.T.push_back(t);
    cycle.Y.assign(cycle.T.size(), 0.0);
    cycle.Previous = single_cycle ? c - 1 : -1;
    cycles->Cycles.push_back(cycle);
  }
  const auto model = Model_named(truth.Model)->Make({}, cycles);
  const std::vector<double> p = Truth_vector(truth, *model);
  std::mt19937_64 random(seed);
  std::normal_distribution<double> normal(0.0, 1.0);
  const double innovation = std::sqrt(1.0 - lag1 * lag1);
  for (std::size_t c = 0; c < cycles->Cycles.size(); ++c) {
    Cycle& cycle = cycles->Cycles[c];
    const std::vector<double> clean = Fitted_curve(*model, c, p);
    double e = 0.5 * normal(random);
    for (std::size_t k = 0; k < clean.size(); ++k) {
      e = lag1 == 0.0 ? 0.5 * normal(random) : lag1 * e + innovation * 0.5 * normal(random);
      cycle.Y[k] = clean[k] + e;
    }
  }
  return cycles;
}

}  // namespace Tessel::Kinetics::Bench
