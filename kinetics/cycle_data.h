// The measured cycles a kinetic model is fitted to: per cycle its analyte concentration, its injection's
// start and end, and its points on one time axis (the association curve's, then the dissociation's).
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace Tessel::Kinetics {

// One cycle: an injection of analyte at one concentration, then buffer.
struct Cycle {
  double Concentration = 0.0;    // analyte, mol/L
  double Injection_start = 0.0;  // s on the cycle's time axis
  double Injection_end = 0.0;    // s, after Injection_start
  // Times (s) and responses (RU); the first Association_points came from the association curve, the
  // rest from the dissociation curve; each part in increasing time.
  std::vector<double> T;
  std::vector<double> Y;
  std::size_t Association_points = 0;
  std::string Label;  // names the cycle in messages and legends: its source
  // The cycle before it on the same surface (single-cycle kinetics), whose bound analyte its injection
  // starts from: the model's bound response at that cycle's last point. -1: a regenerated surface.
  int Previous = -1;
};

// Where a point of a cycle lies.
enum class Phase { Baseline, Association, Dissociation };

// The phase of point k of the cycle: an association-curve point before the injection is baseline and
// after its end dissociation; a dissociation-curve point is dissociation.
inline Phase Phase_of(const Cycle& cycle, std::size_t k) {
  if (k >= cycle.Association_points) return Phase::Dissociation;
  const double t = cycle.T[k];
  if (t < cycle.Injection_start) return Phase::Baseline;
  return t <= cycle.Injection_end ? Phase::Association : Phase::Dissociation;
}

// The cycles of one fit, in sheet order.
struct Cycle_set {
  std::vector<Cycle> Cycles;

  // Points of every cycle.
  std::size_t Points() const;
  // The largest absolute response of every point; 0 when there is none.
  double Largest_response() const;
};

// Whether the cycle has a point in phase.
bool Has_phase(const Cycle& cycle, Phase phase);

// The cycles with each curve (association part, dissociation part) thinned to at most max_points points
// evenly spread over it, its first and last kept; a curve of fewer points is kept whole.
Cycle_set Thinned(const Cycle_set& cycles, std::size_t max_points);

}  // namespace Tessel::Kinetics
