#include "kinetics/swarm_candidates.h"

#include <algorithm>
#include <cmath>

namespace Tessel::Kinetics {

Candidate_archive::Candidate_archive(const Objective& cost, std::size_t dimensions, std::size_t kept)
    : cost_(cost), dimensions_(dimensions), kept_(kept), errors_(kept), positions_(kept * dimensions) {}

bool Candidate_archive::Before(std::size_t k, double error, const double* position) const {
  if (errors_[k] != error) return errors_[k] < error;
  const double* kept = positions_.data() + k * dimensions_;
  return std::lexicographical_compare(kept, kept + dimensions_, position, position + dimensions_);
}

double Candidate_archive::Error(const double* position) const {
  const double error = cost_.Error(position);
  if (!std::isfinite(error) || kept_ == 0) return error;
  const std::lock_guard<std::mutex> lock(mutex_);
  if (count_ == kept_ && Before(count_ - 1, error, position)) return error;
  // The first entry that does not come before it, found by bisection; the later ones move down by one.
  std::size_t low = 0;
  std::size_t high = count_;
  while (low < high) {
    const std::size_t middle = (low + high) / 2;
    if (Before(middle, error, position)) {
      low = middle + 1;
    } else {
      high = middle;
    }
  }
  const std::size_t last = std::min(count_, kept_ - 1);
  std::copy_backward(errors_.begin() + static_cast<std::ptrdiff_t>(low),
                     errors_.begin() + static_cast<std::ptrdiff_t>(last),
                     errors_.begin() + static_cast<std::ptrdiff_t>(last + 1));
  std::copy_backward(positions_.begin() + static_cast<std::ptrdiff_t>(low * dimensions_),
                     positions_.begin() + static_cast<std::ptrdiff_t>(last * dimensions_),
                     positions_.begin() + static_cast<std::ptrdiff_t>((last + 1) * dimensions_));
  errors_[low] = error;
  std::copy(position, position + dimensions_, positions_.begin() + static_cast<std::ptrdiff_t>(low * dimensions_));
  count_ = std::min(count_ + 1, kept_);
  return error;
}

std::vector<std::vector<double>> Candidate_archive::Distinct(std::vector<std::vector<double>> chosen, std::size_t count,
                                                             const std::vector<double>& min,
                                                             const std::vector<double>& max,
                                                             double separation) const {
  const std::lock_guard<std::mutex> lock(mutex_);
  for (std::size_t k = 0; k < count_ && chosen.size() < count; ++k) {
    const double* position = positions_.data() + k * dimensions_;
    const bool apart = std::all_of(chosen.begin(), chosen.end(), [&](const std::vector<double>& other) {
      for (std::size_t i = 0; i < dimensions_; ++i) {
        const double width = max[i] - min[i];
        if (width > 0.0 && std::abs(position[i] - other[i]) >= separation * width) return true;
      }
      return false;
    });
    if (apart) chosen.emplace_back(position, position + dimensions_);
  }
  return chosen;
}

}  // namespace Tessel::Kinetics
