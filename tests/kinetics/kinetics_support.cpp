#include "tests/kinetics/kinetics_support.h"

#include <cmath>
#include <random>

namespace Tessel::Kinetics::Testing {
namespace {

double At(const std::vector<double>& values, std::size_t c) {
  if (values.empty()) return 0.0;
  return values.size() == 1 ? values[0] : values[c];
}

double Bound(const Titration& x, std::size_t c, double since_start);

// The bound response cycle c starts its injection with: its S, or in single-cycle kinetics what the
// cycle before left at its last point.
double Start_level(const Titration& x, std::size_t c) {
  if (!x.Single_cycle || c == 0) return At(x.S, c);
  return Bound(x, c - 1, x.End - x.Start) * std::exp(-x.Koff * (x.Last - x.End));
}

// The bound response during the association, written from the rate equation's solution
// dR/dt = ka C (Rmax - R) - kd R with R(t_on) = S.
double Bound(const Titration& x, std::size_t c, double since_start) {
  const double conc = x.Concentrations[c];
  const double kobs = x.Kon * conc + x.Koff;
  const double req = At(x.Rmax, c) * x.Kon * conc / kobs;
  return req + (Start_level(x, c) - req) * std::exp(-kobs * since_start);
}

}  // namespace

double Association_end_level(const Titration& x, std::size_t c) { return Bound(x, c, x.End - x.Start); }

double Titration_response(const Titration& x, std::size_t c, double t, bool dissociation_curve) {
  double y = x.Offset + At(x.Drift, c) * (t - x.Start);
  if (t < x.Start && !dissociation_curve) return y + Start_level(x, c);
  if (t <= x.End && !dissociation_curve) return y + Bound(x, c, t - x.Start) + At(x.RI, c);
  return y + Bound(x, c, x.End - x.Start) * std::exp(-x.Koff * (t - x.End));
}

std::shared_ptr<const Cycle_set> Make_titration(const Titration& x) {
  auto cycles = std::make_shared<Cycle_set>();
  std::mt19937_64 random(x.Seed);
  std::normal_distribution<double> noise(0.0, 1.0);
  for (std::size_t c = 0; c < x.Concentrations.size(); ++c) {
    Cycle cycle;
    cycle.Concentration = x.Concentrations[c];
    cycle.Injection_start = x.Start;
    cycle.Injection_end = x.End;
    cycle.Label = "cycle " + std::to_string(c + 1);
    if (x.Single_cycle && c > 0) cycle.Previous = static_cast<int>(c) - 1;
    // AR(1) noise of stationary spread Noise: e_k = phi e_(k-1) + sqrt(1 - phi²) Noise z_k.
    double previous = x.Noise * noise(random);
    const double innovation = std::sqrt(1.0 - x.Noise_lag1 * x.Noise_lag1);
    const auto add = [&](double t, bool dissociation) {
      cycle.T.push_back(t);
      double e = 0.0;
      if (x.Noise > 0.0) {
        e = x.Noise_lag1 == 0.0 ? x.Noise * noise(random) : x.Noise_lag1 * previous + innovation * x.Noise * noise(random);
        previous = e;
      }
      cycle.Y.push_back(Titration_response(x, c, t, dissociation) + e);
    };
    for (double t = x.Start - x.Baseline; t <= x.End + 1e-9; t += x.Step) add(t, false);
    cycle.Association_points = cycle.T.size();
    for (double t = x.End + x.Step; t <= x.Last + 1e-9; t += x.Step) add(t, true);
    cycles->Cycles.push_back(std::move(cycle));
  }
  return cycles;
}

}  // namespace Tessel::Kinetics::Testing
