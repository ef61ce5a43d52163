// The best distinct positions a swarm evaluated: the starts of the refinement, so that a swarm whose
// best lies in the basin of a poorer minimum (one site switched off, a bound) still hands over the
// better basin it came across.
#pragma once

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <vector>

#include "engine/data_analyse.h"

namespace Tessel::Kinetics {

// An objective that passes every evaluation on to its cost and keeps the lowest ones it saw, in room
// taken once (an evaluation allocates nothing). The swarm evaluates on several threads, so it holds a
// lock for each evaluation it keeps; what it keeps depends only on the positions evaluated, not on the
// order of the threads.
class Candidate_archive final : public Objective {
 public:
  Candidate_archive(const Objective& cost, std::size_t dimensions, std::size_t kept = 256);

  double Error(const double* position) const override;
  std::int64_t Points() const override { return cost_.Points(); }

  // The positions given, then the kept ones, lowest error first, that lie at least separation of the
  // searched range (their largest coordinate difference over the range's width) from every one before
  // them, until there are count.
  std::vector<std::vector<double>> Distinct(std::vector<std::vector<double>> chosen, std::size_t count,
                                            const std::vector<double>& min, const std::vector<double>& max,
                                            double separation) const;

 private:
  const Objective& cost_;
  std::size_t dimensions_;
  std::size_t kept_;
  // Whether the kept entry k comes before the error and position given.
  bool Before(std::size_t k, double error, const double* position) const;

  mutable std::mutex mutex_;
  // Sorted by error, then by position, so that the kept set is the same in any evaluation order: the
  // errors, and the positions one after the other.
  mutable std::vector<double> errors_;
  mutable std::vector<double> positions_;
  mutable std::size_t count_ = 0;
};

}  // namespace Tessel::Kinetics
