// The best distinct positions a swarm evaluated: the starts of the refinement, so that a swarm whose
// best lies in the basin of a poorer minimum (one site switched off, a bound) still hands over the
// better basin it came across.
#pragma once

#include <cstddef>
#include <cstdint>
#include <atomic>
#include <vector>

#include "engine/data_analyse.h"

namespace Tessel::Kinetics {

// An objective that passes every evaluation on to its cost and keeps the lowest ones it saw, in room
// taken once (an evaluation allocates nothing). The swarm evaluates on several threads, each evaluation
// a few microseconds: one that beats the worst kept takes a spin lock for a moment, the others none.
// What it keeps depends only on the positions evaluated, not on the order of the threads.
class Candidate_archive final : public Objective {
 public:
  Candidate_archive(const Objective& cost, std::size_t dimensions, std::size_t kept = 256);

  double Error(const double* position) const override;
  std::int64_t Points() const override { return cost_.Points(); }

  // The positions given, then the kept ones, lowest error first, that lie at least separation of the
  // searched range (their largest coordinate difference over the range's width) from every one before
  // them, until there are count. With exchange, a permutation of the coordinates under which a position
  // means the same (two sites swapped), they must lie so far from that form of each one before too.
  std::vector<std::vector<double>> Distinct(std::vector<std::vector<double>> chosen, std::size_t count,
                                            const std::vector<double>& min, const std::vector<double>& max,
                                            double separation, const std::vector<std::size_t>& exchange = {}) const;

 private:
  const Objective& cost_;
  std::size_t dimensions_;
  std::size_t kept_;
  // Whether the kept entry k comes before the error and position given, by error, then by position:
  // one order of all evaluations, so that the kept set is the same in any evaluation order.
  bool Before(std::size_t k, double error, const double* position) const;
  bool Before(std::size_t k, std::size_t other) const;
  void Lock() const;
  void Unlock() const { busy_.clear(std::memory_order_release); }

  mutable std::atomic_flag busy_;
  // The errors and the positions (one after the other) kept, in no order; the last in the order of
  // them, and its error, which an evaluation must not exceed to be kept (infinite until the room is full).
  mutable std::vector<double> errors_;
  mutable std::vector<double> positions_;
  mutable std::size_t count_ = 0;
  mutable std::size_t worst_ = 0;
  mutable std::atomic<double> threshold_;
};

}  // namespace Tessel::Kinetics
