// The swarm's candidates: the distinct lowest positions, against a brute-force choice over every
// evaluation, the same in any order of evaluation, and the errors passed on unchanged.
#include "kinetics/swarm_candidates.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <random>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

namespace Tessel::Kinetics {
namespace {

// Two basins of unequal depth on [0, 10] x [0, 10]; NaN on a strip the model cannot take.
class Two_basins final : public Objective {
 public:
  double Error(const double* x) const override {
    if (x[0] > 9.5) return std::numeric_limits<double>::quiet_NaN();
    const double a = (x[0] - 2.0) * (x[0] - 2.0) + (x[1] - 3.0) * (x[1] - 3.0);
    const double b = (x[0] - 7.0) * (x[0] - 7.0) + (x[1] - 8.0) * (x[1] - 8.0) - 0.5;
    return std::min(a, b);
  }
  std::int64_t Points() const override { return 1; }
};

std::vector<std::vector<double>> Positions(std::size_t count, unsigned seed) {
  std::mt19937 random(seed);
  std::uniform_real_distribution<double> uniform(0.0, 10.0);
  std::vector<std::vector<double>> positions(count);
  for (auto& x : positions) x = {uniform(random), uniform(random)};
  return positions;
}

// Every finite evaluation sorted by error, then the greedy choice of those apart.
std::vector<std::vector<double>> Brute_force(const std::vector<std::vector<double>>& positions, std::size_t count,
                                             double separation) {
  const Two_basins cost;
  std::vector<std::pair<double, std::vector<double>>> all;
  for (const auto& x : positions) {
    const double e = cost.Error(x.data());
    if (std::isfinite(e)) all.emplace_back(e, x);
  }
  std::sort(all.begin(), all.end());
  std::vector<std::vector<double>> chosen;
  for (const auto& [e, x] : all) {
    bool apart = true;
    for (const auto& c : chosen) {
      if (std::abs(x[0] - c[0]) < separation * 10.0 && std::abs(x[1] - c[1]) < separation * 10.0) apart = false;
    }
    if (apart && chosen.size() < count) chosen.push_back(x);
  }
  return chosen;
}

TEST(SwarmCandidates, TheLowestPositionsApartAsABruteForceChoosesThem) {
  const Two_basins cost;
  const std::vector<double> min = {0.0, 0.0};
  const std::vector<double> max = {10.0, 10.0};
  const auto positions = Positions(500, 7);
  const Candidate_archive archive(cost, 2, 1000);
  for (const auto& x : positions) {
    EXPECT_EQ(std::isnan(archive.Error(x.data())), std::isnan(cost.Error(x.data())));
  }
  for (const double separation : {0.05, 0.1, 0.3}) {
    for (const std::size_t count : {1u, 3u, 6u}) {
      SCOPED_TRACE(separation);
      SCOPED_TRACE(count);
      EXPECT_EQ(archive.Distinct({}, count, min, max, separation), Brute_force(positions, count, separation));
    }
  }
  // Both basins are among the first two: the deeper one, then the other.
  const auto two = archive.Distinct({}, 2, min, max, 0.1);
  ASSERT_EQ(two.size(), 2u);
  EXPECT_NEAR(two[0][0], 7.0, 1.0);
  EXPECT_NEAR(two[1][0], 2.0, 1.0);
  // A position given first is kept and the others are chosen apart from it.
  const std::vector<double> given = {7.0, 8.0};
  const auto after = archive.Distinct({given}, 2, min, max, 0.1);
  ASSERT_EQ(after.size(), 2u);
  EXPECT_EQ(after[0], given);
  EXPECT_NEAR(after[1][0], 2.0, 1.0);
}

// Two sites swapped are one start: with the exchange, the swapped form of the best is not chosen again.
TEST(SwarmCandidates, ASwappedFormOfAChosenPositionIsNotChosenAgain) {
  class Symmetric final : public Objective {
   public:
    double Error(const double* x) const override {
      const double a = (x[0] - 2.0) * (x[0] - 2.0) + (x[1] - 8.0) * (x[1] - 8.0);
      const double b = (x[0] - 8.0) * (x[0] - 8.0) + (x[1] - 2.0) * (x[1] - 2.0);
      const double c = (x[0] - 5.0) * (x[0] - 5.0) + (x[1] - 5.0) * (x[1] - 5.0) + 0.5;
      return std::min({a, b, c});
    }
    std::int64_t Points() const override { return 1; }
  } cost;
  const Candidate_archive archive(cost, 2, 1000);
  for (const auto& x : Positions(3000, 5)) archive.Error(x.data());
  const std::vector<double> min = {0.0, 0.0};
  const std::vector<double> max = {10.0, 10.0};
  // Without the exchange the second start is the first's mirror; with it, the third basin.
  const auto plain = archive.Distinct({}, 2, min, max, 0.3);
  ASSERT_EQ(plain.size(), 2u);
  EXPECT_NEAR(plain[1][0], plain[0][1], 1.0);
  const auto exchanged = archive.Distinct({}, 2, min, max, 0.3, {1, 0});
  ASSERT_EQ(exchanged.size(), 2u);
  EXPECT_NEAR(exchanged[1][0], 5.0, 1.0);
  EXPECT_NEAR(exchanged[1][1], 5.0, 1.0);
}

TEST(SwarmCandidates, WhatIsKeptDoesNotDependOnTheOrderOfTheThreads) {
  const Two_basins cost;
  const std::vector<double> min = {0.0, 0.0};
  const std::vector<double> max = {10.0, 10.0};
  auto positions = Positions(2000, 11);
  // Few kept of many: which are kept is decided at every insertion.
  const Candidate_archive in_order(cost, 2, 16);
  for (const auto& x : positions) in_order.Error(x.data());
  std::reverse(positions.begin(), positions.end());
  const Candidate_archive threaded(cost, 2, 16);
  std::vector<std::thread> threads;
  for (std::size_t t = 0; t < 4; ++t) {
    threads.emplace_back([&, t] {
      for (std::size_t k = t; k < positions.size(); k += 4) threaded.Error(positions[k].data());
    });
  }
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(threaded.Distinct({}, 16, min, max, 0.0), in_order.Distinct({}, 16, min, max, 0.0));
  EXPECT_EQ(in_order.Distinct({}, 16, min, max, 0.0).size(), 16u);
}

}  // namespace
}  // namespace Tessel::Kinetics
