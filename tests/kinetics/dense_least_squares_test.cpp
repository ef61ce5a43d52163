// The solver for any number of unknowns against the engine's small solver, a second implementation,
// on the same bounded exponential problems, and its own exact recovery of noise-free data.
#include "kinetics/dense_least_squares.h"

#include <cmath>
#include <random>
#include <vector>

#include <gtest/gtest.h>

#include "engine/least_squares.h"

namespace Tessel::Kinetics {
namespace {

// y = a exp(-b t) + c at unknowns (a, b, c), with noise.
struct Decay {
  // Sample times and measured values, matched by index, so both must have the same length.
  std::vector<double> T, Y;

  // Returns model minus data at point k and writes its three derivatives to gradient, in the order
  // a, b, c. Since Y is constant, these are the model's own derivatives: at T = 0, e is 1 and they
  // are (1, 0, 1), so that point says nothing about b.
  double Residual(const double* u, std::size_t k, double* gradient) const {
    const double e = std::exp(-u[1] * T[k]);
    gradient[0] = e;
    gradient[1] = -u[0] * T[k] * e;
    gradient[2] = 1.0;
    return u[0] * e + u[2] - Y[k];
  }
};

class Dense_decay final : public Dense_problem {
 public:
  explicit Dense_decay(const Decay& decay) : decay_(decay) {}
  // Only adds to the sums, so they must arrive zeroed; Small_decay clears its own.
  void Accumulate(const double* u, Dense_normal_equations& sums) const override {
    double g[3];
    for (std::size_t k = 0; k < decay_.T.size(); ++k) {
      const double r = decay_.Residual(u, k, g);
      sums.Sum_squares += r * r;
      for (std::size_t i = 0; i < 3; ++i) {
        sums.Jtr[i] += g[i] * r;
        // Rows are packed at the number of unknowns, here 3, and both triangles are filled.
        for (std::size_t j = 0; j < 3; ++j) sums.JtJ[i * 3 + j] += g[i] * g[j];
      }
    }
  }

 private:
  // Held by reference: the Decay must outlive the problem.
  const Decay& decay_;
};

class Small_decay final : public Least_squares_problem {
 public:
  explicit Small_decay(const Decay& decay) : decay_(decay) {}
  void Accumulate(const double* u, Normal_equations& sums) const override {
    sums.Clear();
    double g[3];
    for (std::size_t k = 0; k < decay_.T.size(); ++k) {
      const double r = decay_.Residual(u, k, g);
      sums.Sum_squares += r * r;
      for (std::size_t i = 0; i < 3; ++i) {
        sums.Jtr[i] += g[i] * r;
        // The row stride is the fixed capacity kLsq_max_variables, not 3, even though only three
        // columns are used.
        for (std::size_t j = 0; j < 3; ++j) sums.JtJ[i * kLsq_max_variables + j] += g[i] * g[j];
      }
    }
  }

 private:
  const Decay& decay_;
};

TEST(DenseLeastSquares, SameMinimumAsTheEngineSolverWithAndWithoutBinding) {
  std::mt19937_64 random(5);
  std::normal_distribution<double> noise(0.0, 0.05);
  Decay decay;
  for (double t = 0.0; t < 20.0; t += 0.1) {
    decay.T.push_back(t);
    decay.Y.push_back(3.0 * std::exp(-0.4 * t) + 0.5 + noise(random));
  }
  struct Case {
    const char* name;
    double lower[3];
    double upper[3];
  };
  // The data are drawn around (3, 0.4, 0.5), so an offset of at least 0.6 or a rate of at most 0.3
  // shuts out the free minimum.
  const Case cases[] = {
      {"free", {-100, 0, -100}, {100, 10, 100}},
      {"offset bound below its minimum", {-100, 0, 0.6}, {100, 10, 100}},
      {"rate bound above its minimum", {-100, 0.0, -100}, {100, 0.3, 100}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // This start breaks the bounds in two cases: offset 0 is under 0.6, and rate 1 is over 0.3.
    double dense[3] = {1.0, 1.0, 0.0};
    double small[3] = {1.0, 1.0, 0.0};
    const Dense_outcome a = Minimise_dense(Dense_decay(decay), 3, dense, c.lower, c.upper);
    const Lsq_outcome b = Minimise_bounded(Small_decay(decay), 3, small, c.lower, c.upper);
    EXPECT_TRUE(a.Converged);
    EXPECT_TRUE(b.Converged);
    EXPECT_NEAR(a.Sum_squares, b.Sum_squares, 1e-10 * b.Sum_squares);
    // The added 1e-3 keeps the tolerance above zero for a value near 0.
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(dense[i], small[i], 1e-6 * (std::abs(small[i]) + 1e-3)) << i;
  }
}

TEST(DenseLeastSquares, RecoversNoiseFreeDataExactly) {
  Decay decay;
  for (double t = 0.0; t < 20.0; t += 0.5) {
    decay.T.push_back(t);
    decay.Y.push_back(2.0 * std::exp(-0.25 * t) - 1.0);
  }
  // The start is far from the truth (2, 0.25, -1), which lies inside the bounds.
  double u[3] = {0.5, 2.0, 0.0};
  const double lower[3] = {-10, 0, -10};
  const double upper[3] = {10, 10, 10};
  const Dense_outcome outcome = Minimise_dense(Dense_decay(decay), 3, u, lower, upper);
  EXPECT_TRUE(outcome.Converged);
  // Without noise, only rounding is left at the minimum.
  EXPECT_LT(outcome.Sum_squares, 1e-20);
  EXPECT_NEAR(u[0], 2.0, 1e-9);
  EXPECT_NEAR(u[1], 0.25, 1e-9);
  EXPECT_NEAR(u[2], -1.0, 1e-9);
}

}  // namespace
}  // namespace Tessel::Kinetics
