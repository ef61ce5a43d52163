/*
 * Counts, scans and thins the measured cycles. Thinning works on the association and the
 * dissociation part of a cycle separately and records anew where the copy's first part ends, so
 * that the phase of a point can still be told from its index. Times and responses are appended in
 * step, which keeps one index for both.
 */
#include "kinetics/cycle_data.h"

#include <algorithm>
#include <cmath>

namespace Tessel::Kinetics {
namespace {

// Appends points first to last - 1 of the cycle, at most max_points of them evenly spread.
void Append_thinned(const Cycle& from, std::size_t first, std::size_t last, std::size_t max_points, Cycle& to) {
  const std::size_t n = last - first;
  if (n <= max_points || max_points < 2) {
    to.T.insert(to.T.end(), from.T.begin() + static_cast<std::ptrdiff_t>(first),
                from.T.begin() + static_cast<std::ptrdiff_t>(last));
    to.Y.insert(to.Y.end(), from.Y.begin() + static_cast<std::ptrdiff_t>(first),
                from.Y.begin() + static_cast<std::ptrdiff_t>(last));
    return;
  }
  // With 11 points and a limit of 4 the positions 0, 3.33, 6.67 and 10 round to 0, 3, 7 and 10.
  // More points than the limit means a spacing above 1, so no point is taken twice.
  for (std::size_t j = 0; j < max_points; ++j) {
    // Rounded to the nearest point, so that the first and the last are both kept.
    const double at = static_cast<double>(j) * static_cast<double>(n - 1) / static_cast<double>(max_points - 1);
    const std::size_t k = first + static_cast<std::size_t>(std::llround(at));
    to.T.push_back(from.T[k]);
    to.Y.push_back(from.Y[k]);
  }
}

}  // namespace

std::size_t Cycle_set::Points() const {
  std::size_t n = 0;
  for (const Cycle& cycle : Cycles) n += cycle.T.size();
  return n;
}

double Cycle_set::Largest_response() const {
  double largest = 0.0;
  for (const Cycle& cycle : Cycles) {
    for (const double y : cycle.Y) largest = std::max(largest, std::abs(y));
  }
  return largest;
}

bool Has_phase(const Cycle& cycle, Phase phase) {
  for (std::size_t k = 0; k < cycle.T.size(); ++k) {
    if (Phase_of(cycle, k) == phase) return true;
  }
  return false;
}

Cycle_set Thinned(const Cycle_set& cycles, std::size_t max_points) {
  Cycle_set out;
  out.Cycles.reserve(cycles.Cycles.size());
  for (const Cycle& cycle : cycles.Cycles) {
    Cycle thin;
    thin.Concentration = cycle.Concentration;
    thin.Injection_start = cycle.Injection_start;
    thin.Injection_end = cycle.Injection_end;
    thin.Label = cycle.Label;
    thin.Previous = cycle.Previous;
    Append_thinned(cycle, 0, cycle.Association_points, max_points, thin);
    // Must be read between the two appends, while T holds the association part alone.
    thin.Association_points = thin.T.size();
    Append_thinned(cycle, cycle.Association_points, cycle.T.size(), max_points, thin);
    out.Cycles.push_back(std::move(thin));
  }
  return out;
}

}  // namespace Tessel::Kinetics
