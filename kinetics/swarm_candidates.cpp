/*
 * Remembers the lowest-error positions among those evaluated, up to a fixed number, and picks well
 * separated ones from them. Error evaluates the cost and files the position under a spin lock;
 * once the store is full, a newcomer replaces the worst entry, and threshold_ lets hopeless ones
 * skip the lock. Distinct then goes through the store from best to worst. Ties in error are
 * settled by position, so the kept set does not depend on the order in which threads arrive.
 */
#include "kinetics/swarm_candidates.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numeric>

namespace Tessel::Kinetics {

Candidate_archive::Candidate_archive(const Objective& cost, std::size_t dimensions, std::size_t kept)
    : cost_(cost),
      dimensions_(dimensions),
      kept_(kept),
      errors_(kept),
      positions_(kept * dimensions),
      threshold_(std::numeric_limits<double>::infinity()) {}

bool Candidate_archive::Before(std::size_t k, double error, const double* position) const {
  if (errors_[k] != error) return errors_[k] < error;
  const double* kept = positions_.data() + k * dimensions_;
  return std::lexicographical_compare(kept, kept + dimensions_, position, position + dimensions_);
}

bool Candidate_archive::Before(std::size_t k, std::size_t other) const {
  return Before(k, errors_[other], positions_.data() + other * dimensions_);
}

void Candidate_archive::Lock() const {
  while (busy_.test_and_set(std::memory_order_acquire)) {
    // Waiting on a plain read avoids repeated writes to the flag while another thread holds it.
    while (busy_.test(std::memory_order_relaxed)) {
    }
  }
}

double Candidate_archive::Error(const double* position) const {
  const double error = cost_.Error(position);
  // An error equal to the threshold goes on, since it may still win by position.
  if (!std::isfinite(error) || kept_ == 0 || error > threshold_.load(std::memory_order_relaxed)) return error;
  Lock();
  std::size_t slot = count_;
  if (count_ == kept_) {
    // Full: it takes the place of the last kept, if it comes before it.
    if (Before(worst_, error, position)) {
      Unlock();
      return error;
    }
    slot = worst_;
  } else {
    ++count_;
  }
  errors_[slot] = error;
  std::copy(position, position + dimensions_, positions_.begin() + static_cast<std::ptrdiff_t>(slot * dimensions_));
  // With three kept errors 1, 3 and 5, a new 2 replaces the 5; the threshold becomes 3, and a
  // later 4 returns without locking.
  if (count_ == kept_) {
    worst_ = 0;
    for (std::size_t k = 1; k < count_; ++k) {
      if (Before(worst_, k)) worst_ = k;
    }
    threshold_.store(errors_[worst_], std::memory_order_relaxed);
  }
  Unlock();
  return error;
}

std::vector<std::vector<double>> Candidate_archive::Distinct(std::vector<std::vector<double>> chosen, std::size_t count,
                                                             const std::vector<double>& min,
                                                             const std::vector<double>& max, double separation,
                                                             const std::vector<std::size_t>& exchange) const {
  // Held through the sort and the selection, so concurrent Error calls that need the lock wait.
  Lock();
  std::vector<std::size_t> order(count_);
  std::iota(order.begin(), order.end(), std::size_t{0});
  std::sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) { return Before(a, b); });
  for (std::size_t k : order) {
    if (chosen.size() >= count) break;
    const double* position = positions_.data() + k * dimensions_;
    // Apart from other as it is, or as exchanged: coordinate i of the exchanged form is other[exchange[i]].
    const auto apart_from = [&](const std::vector<double>& other, bool exchanged) {
      // One coordinate far enough off is enough: with bounds 0 to 10 and separation 0.1, a
      // difference of 1. Coordinates of zero width never count.
      for (std::size_t i = 0; i < dimensions_; ++i) {
        const double width = max[i] - min[i];
        const double value = exchanged ? other[exchange[i]] : other[i];
        if (width > 0.0 && std::abs(position[i] - value) >= separation * width) return true;
      }
      return false;
    };
    const bool apart = std::all_of(chosen.begin(), chosen.end(), [&](const std::vector<double>& other) {
      // An exchange list of another length than the dimensions turns the second test off.
      return apart_from(other, false) && (exchange.size() != dimensions_ || apart_from(other, true));
    });
    if (apart) chosen.emplace_back(position, position + dimensions_);
  }
  Unlock();
  return chosen;
}

}  // namespace Tessel::Kinetics
