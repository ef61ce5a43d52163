/*
 * Tests the bounded least-squares minimiser on problems whose answers are known in advance.
 * Residual_problem turns a function for one residual and its gradient into the summed normal
 * equations that Minimise_bounded asks for at each trial point. The minimiser changes the start
 * point in place and reports the sum of squares, convergence and effort. Straight line, curved
 * valley and exponential check accuracy with and without active bounds; the last two tests cover a
 * start that cannot be evaluated and a variable that has no influence.
 */
#include "engine/least_squares.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <vector>

namespace Tessel {
namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();

// A problem given as a residual count and a function writing residual k and its gradient row.
class Residual_problem : public Least_squares_problem {
 public:
  using Residual = std::function<double(std::size_t k, const double* u, double* row)>;
  // n must not exceed kLsq_max_variables, the length of the gradient row in Accumulate.
  Residual_problem(std::size_t n, std::size_t count, Residual residual)
      : n_(n), count_(count), residual_(std::move(residual)) {}

  void Accumulate(const double* u, Normal_equations& sums) const override {
    sums.Clear();
    // The row is reused without being cleared, so the residual function has to write its first n
    // entries on every call, zeros included.
    double row[kLsq_max_variables] = {};
    for (std::size_t k = 0; k < count_; ++k) {
      const double r = residual_(k, u, row);
      sums.Sum_squares += r * r;
      for (std::size_t i = 0; i < n_; ++i) {
        sums.Jtr[i] += row[i] * r;
        for (std::size_t j = 0; j < n_; ++j) {
          // Rows of JtJ are kLsq_max_variables apart whatever n is. With n = 2 the second row
          // starts at that offset, not at 2. Both halves of the symmetric matrix are filled.
          sums.JtJ[i * kLsq_max_variables + j] += row[i] * row[j];
        }
      }
    }
  }

 private:
  std::size_t n_;
  std::size_t count_;
  Residual residual_;
};

// A straight line through noisy points, with its closed-form least-squares solution.
struct Line_data {
  std::vector<double> x;
  std::vector<double> y;
};

Line_data Noisy_line() {
  Line_data data;
  for (int k = 0; k < 40; ++k) {
    const double x = 0.25 * k;
    data.x.push_back(x);
    // A fixed pseudo-noise, so that the minimum is not zero.
    data.y.push_back(3.0 - 0.7 * x + 0.3 * std::sin(1.7 * k));
  }
  return data;
}

Residual_problem Line_problem(const Line_data& data) {
  // The data are captured by reference, so the Line_data must outlive the returned problem.
  return Residual_problem(2, data.x.size(), [&data](std::size_t k, const double* u, double* row) {
    row[0] = 1.0;
    row[1] = data.x[k];
    // The residual is model minus measurement, and the row holds the derivatives of that same
    // difference. Turning the sign of only one would send the steps uphill.
    return u[0] + u[1] * data.x[k] - data.y[k];
  });
}

TEST(BoundedLeastSquares, LineReachesTheClosedFormSolution) {
  const Line_data data = Noisy_line();
  const auto n = static_cast<double>(data.x.size());
  double sx = 0.0, sy = 0.0, sxx = 0.0, sxy = 0.0;
  for (std::size_t k = 0; k < data.x.size(); ++k) {
    sx += data.x[k];
    sy += data.y[k];
    sxx += data.x[k] * data.x[k];
    sxy += data.x[k] * data.y[k];
  }
  // This solves the two normal equations, with the intercept following from the slope.
  const double slope = (n * sxy - sx * sy) / (n * sxx - sx * sx);
  const double intercept = (sy - slope * sx) / n;
  const double min_intercept_bound = intercept + 0.5;
  // With the intercept held at a bound above its optimum, the slope solves the one-variable problem.
  const double held_slope = (sxy - min_intercept_bound * sx) / sxx;
  struct Case {
    const char* name;
    double lower[2];
    double upper[2];
    double start[2];
    double intercept;
    double slope;
  };
  // A start outside the bounds is accepted and must still lead to the optimum. In the last case
  // the intercept has to stop on its bound while the slope goes on adapting.
  const Case cases[] = {
      {"no bounds", {-kInf, -kInf}, {kInf, kInf}, {0.0, 0.0}, intercept, slope},
      {"wide bounds, start at a corner", {-10.0, -10.0}, {10.0, 10.0}, {10.0, -10.0}, intercept, slope},
      {"start outside the bounds", {-10.0, -10.0}, {10.0, 10.0}, {50.0, 50.0}, intercept, slope},
      {"intercept optimum below its lower bound", {min_intercept_bound, -10.0}, {10.0, 10.0}, {5.0, 1.0},
       min_intercept_bound, held_slope},
  };
  const Residual_problem problem = Line_problem(data);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Minimise_bounded overwrites the point, so it works on a copy of the table's start.
    double u[2] = {c.start[0], c.start[1]};
    const Lsq_outcome outcome = Minimise_bounded(problem, 2, u, c.lower, c.upper);
    EXPECT_TRUE(outcome.Converged);
    // With residuals left the sum is level near the minimum: the last digits come from the gradient.
    EXPECT_NEAR(u[0], c.intercept, 1e-12 * std::abs(c.intercept));
    EXPECT_NEAR(u[1], c.slope, 1e-12 * std::abs(c.slope));
    // The sum reported is the one at the returned point.
    double direct = 0.0;
    for (std::size_t k = 0; k < data.x.size(); ++k) {
      const double r = u[0] + u[1] * data.x[k] - data.y[k];
      direct += r * r;
    }
    EXPECT_NEAR(outcome.Sum_squares, direct, 1e-12 * direct);
  }
}

// Rosenbrock's function as two residuals, 10 (u1 - u0²) and 1 - u0: a curved valley to the minimum (1, 1).
Residual_problem Rosenbrock() {
  // At the classic start (-1.2, 1) the residuals are 10 (1 - 1.44) = -4.4 and 2.2, a sum of
  // squares of 24.2.
  return Residual_problem(2, 2, [](std::size_t k, const double* u, double* row) {
    if (k == 0) {
      row[0] = -20.0 * u[0];
      row[1] = 10.0;
      return 10.0 * (u[1] - u[0] * u[0]);
    }
    row[0] = -1.0;
    row[1] = 0.0;
    return 1.0 - u[0];
  });
}

TEST(BoundedLeastSquares, RosenbrockValley) {
  struct Case {
    const char* name;
    double start[2];
    double upper0;
    double expected[2];
    double sum;
  };
  const Case cases[] = {
      {"classic start", {-1.2, 1.0}, kInf, {1.0, 1.0}, 0.0},
      {"far start", {-30.0, 400.0}, kInf, {1.0, 1.0}, 0.0},
      // u0 ≤ 0.5: (1 - u0)² ≥ 0.25 below it, so the minimum is at the bound with u1 = u0².
      {"u0 held at 0.5", {-1.2, 1.0}, 0.5, {0.5, 0.25}, 0.25},
  };
  const Residual_problem problem = Rosenbrock();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    double u[2] = {c.start[0], c.start[1]};
    const double lower[2] = {-kInf, -kInf};
    const double upper[2] = {c.upper0, kInf};
    const Lsq_outcome outcome = Minimise_bounded(problem, 2, u, lower, upper);
    EXPECT_TRUE(outcome.Converged);
    EXPECT_NEAR(u[0], c.expected[0], 1e-12);
    EXPECT_NEAR(u[1], c.expected[1], 1e-12);
    // The absolute term is for the cases whose sum is zero, where a relative tolerance would allow
    // no error whatever.
    EXPECT_NEAR(outcome.Sum_squares, c.sum, 1e-20 + 1e-12 * c.sum);
    // The tolerance on u[0] above would let it pass the bound slightly; the bound itself must hold
    // exactly.
    EXPECT_LE(u[0], c.upper0);
  }
}

// y = A exp(-k t) + c on 0 to 10, noiseless.
TEST(BoundedLeastSquares, ExponentialDecayToItsConstants) {
  const double truth[3] = {5.0, 0.8, 1.5};
  std::vector<double> t;
  std::vector<double> y;
  // 101 points up to t = 10, where the decaying part has shrunk to 5 exp(-8), about 0.0017, so the
  // data show the offset almost directly.
  for (int i = 0; i <= 100; ++i) {
    t.push_back(0.1 * i);
    y.push_back(truth[0] * std::exp(-truth[1] * t.back()) + truth[2]);
  }
  const Residual_problem problem(3, t.size(), [&](std::size_t k, const double* u, double* row) {
    const double e = std::exp(-u[1] * t[k]);
    row[0] = e;
    // The derivative by the rate contains u[0], so an amplitude near zero leaves the rate almost
    // without influence.
    row[1] = -u[0] * t[k] * e;
    row[2] = 1.0;
    return u[0] * e + u[2] - y[k];
  });
  struct Case {
    const char* name;
    double start[3];
  };
  const Case cases[] = {{"near", {4.0, 1.0, 1.0}}, {"rate ten times too slow", {1.0, 0.08, 0.0}},
                        {"rate ten times too fast", {20.0, 8.0, -3.0}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    double u[3] = {c.start[0], c.start[1], c.start[2]};
    // The rate is kept above zero because at zero the exponential is constant and amplitude and
    // offset could no longer be told apart.
    const double lower[3] = {0.0, 1e-3, -10.0};
    const double upper[3] = {100.0, 100.0, 10.0};
    const Lsq_outcome outcome = Minimise_bounded(problem, 3, u, lower, upper);
    EXPECT_TRUE(outcome.Converged);
    for (int i = 0; i < 3; ++i) {
      EXPECT_NEAR(u[i], truth[i], 1e-10 * truth[i]) << i;
    }
    EXPECT_LT(outcome.Iterations, 200u);
  }
}

TEST(BoundedLeastSquares, NonFiniteStartIsLeftAsItIs) {
  // At the start the residual is 1 / 0, which is infinite. Zero lies within the bounds, so
  // limiting the start does not move it away. The minimiser must give up after that one evaluation
  // and leave u unchanged.
  const Residual_problem problem(1, 1, [](std::size_t, const double* u, double* row) {
    row[0] = 1.0;
    return 1.0 / u[0];
  });
  double u[1] = {0.0};
  const double lower[1] = {0.0};
  const double upper[1] = {1.0};
  const Lsq_outcome outcome = Minimise_bounded(problem, 1, u, lower, upper);
  EXPECT_FALSE(outcome.Converged);
  EXPECT_EQ(outcome.Evaluations, 1u);
  EXPECT_EQ(u[0], 0.0);
}

TEST(BoundedLeastSquares, VariableWithoutEffectStaysPut) {
  // u1 enters no residual: the normal equations are singular in it.
  const Residual_problem problem(2, 3, [](std::size_t k, const double* u, double* row) {
    row[0] = 1.0;
    row[1] = 0.0;
    // The residuals are u0, u0 - 1 and u0 - 2, so the minimum is at their mean, 1. JtJ has 3 as
    // its only nonzero entry.
    return u[0] - static_cast<double>(k);
  });
  double u[2] = {7.0, 0.3};
  const double lower[2] = {-kInf, -1.0};
  const double upper[2] = {kInf, 1.0};
  const Lsq_outcome outcome = Minimise_bounded(problem, 2, u, lower, upper);
  EXPECT_TRUE(outcome.Converged);
  EXPECT_NEAR(u[0], 1.0, 1e-14);
  // Compared exactly: a variable with a zero gradient must not move even by rounding.
  EXPECT_EQ(u[1], 0.3);
}

}  // namespace
}  // namespace Tessel
