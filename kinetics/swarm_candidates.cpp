#include "kinetics/swarm_candidates.h"

#include <algorithm>
#include <cmath>

namespace Tessel::Kinetics {

Candidate_archive::Candidate_archive(const Objective& cost, std::size_t dimensions, std::size_t kept)
    : cost_(cost), dimensions_(dimensions), kept_(kept) {
  best_.reserve(kept + 1);
}

double Candidate_archive::Error(const double* position) const {
  const double error = cost_.Error(position);
  if (!std::isfinite(error)) return error;
  std::pair<double, std::vector<double>> entry{error, std::vector<double>(position, position + dimensions_)};
  const std::lock_guard<std::mutex> lock(mutex_);
  if (best_.size() == kept_ && !(entry < best_.back())) return error;
  best_.insert(std::upper_bound(best_.begin(), best_.end(), entry), std::move(entry));
  if (best_.size() > kept_) best_.pop_back();
  return error;
}

std::vector<std::vector<double>> Candidate_archive::Distinct(std::vector<std::vector<double>> chosen, std::size_t count,
                                                             const std::vector<double>& min,
                                                             const std::vector<double>& max,
                                                             double separation) const {
  const std::lock_guard<std::mutex> lock(mutex_);
  for (const auto& [error, position] : best_) {
    if (chosen.size() >= count) break;
    const bool apart = std::all_of(chosen.begin(), chosen.end(), [&](const std::vector<double>& other) {
      for (std::size_t i = 0; i < dimensions_; ++i) {
        const double width = max[i] - min[i];
        if (width > 0.0 && std::abs(position[i] - other[i]) >= separation * width) return true;
      }
      return false;
    });
    if (apart) chosen.push_back(position);
  }
  return chosen;
}

}  // namespace Tessel::Kinetics
