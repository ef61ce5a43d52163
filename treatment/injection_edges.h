// Finding a sensorgram's injection start and end from its data: the bulk steps of the response at the
// injection edges, where the running buffer and the sample change places.
#pragma once

#include <optional>
#include <vector>

namespace Brenvale {

struct Injection_edges {
  std::optional<double> Start;  // seconds on the curve's time axis; none: no step found
  std::optional<double> End;
};

// The two largest steps of the curve (times sorted ascending): at each sample gap, the median of the
// next five responses less that of the five before; a step counts when it stands well out of the
// spread of these differences. Its time is the middle of the gap, to a hundredth of the time step. The earlier step is
// the start; a single step is the start in the first half of the curve and the end in the second.
Injection_edges Find_injection_edges(const std::vector<double>& x, const std::vector<double>& y);

// The edges of a run whose cycles share one injection schedule: run (the edges found on the mean of
// the cycles, whose noise and artefacts average out) given to every cycle when the edges found on each
// lie within tolerance seconds of them; otherwise the edges of each cycle as found.
std::vector<Injection_edges> Run_injection_edges(const std::vector<Injection_edges>& cycles, const Injection_edges& run,
                                                 double tolerance = 1.0);

}  // namespace Brenvale
