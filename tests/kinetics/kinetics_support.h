// Synthetic cycles for the kinetic model tests: a titration made from known constants by the closed
// form written out here, independently of the models' own code, with optional noise.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "kinetics/cycle_data.h"

namespace Tessel::Kinetics::Testing {

// The constants of a synthetic 1:1 titration and its layout.
struct Titration {
  double Kon = 1e5;
  double Koff = 1e-3;
  std::vector<double> Rmax = {50.0};  // one, or one per cycle
  std::vector<double> Concentrations = {1e-9, 3e-9, 1e-8, 3e-8, 1e-7};
  double Start = 0.0;      // injection start
  double End = 120.0;      // injection end
  double Last = 400.0;     // last dissociation time
  double Step = 1.0;       // time step
  double Baseline = 0.0;   // seconds of baseline before the injection
  std::vector<double> S;   // bound level at the injection start, per cycle (empty: 0)
  std::vector<double> RI;  // bulk during the injection, per cycle
  double Offset = 0.0;
  std::vector<double> Drift;  // per cycle, RU/s from the injection start
  // Single-cycle kinetics: every cycle after the first starts from the bound response the one before
  // left at its last point (its S is that, not the given one).
  bool Single_cycle = false;
  double Noise = 0.0;      // standard deviation of Gaussian noise
  double Noise_lag1 = 0.0;  // AR(1) coefficient of the noise along each curve (its spread stays Noise)
  std::uint32_t Seed = 1;
};

// The response of the titration's cycle c at time t (dissociation when after_end or t > End).
double Titration_response(const Titration& titration, std::size_t c, double t, bool dissociation_curve);

// The bound response of cycle c where its injection ends.
double Association_end_level(const Titration& titration, std::size_t c);

// The cycles of the titration, association curve from Start - Baseline to End, dissociation curve
// after End to Last.
std::shared_ptr<const Cycle_set> Make_titration(const Titration& titration);

}  // namespace Tessel::Kinetics::Testing
