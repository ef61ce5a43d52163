// The bounded linear least squares against a brute-force search over every assignment of the
// unknowns to free, at lower or at upper, on random problems with bounds that bind.
#include "kinetics/box_least_squares.h"

#include <cmath>
#include <limits>
#include <random>
#include <vector>

#include <gtest/gtest.h>

namespace Tessel::Kinetics {
namespace {

// Solves the equality-constrained problem of one assignment by Gaussian elimination; infinity when
// its solution leaves the bounds or a system is singular.
double Assignment_value(std::size_t m, const std::vector<double>& A, const std::vector<double>& b,
                        const std::vector<double>& lo, const std::vector<double>& hi, const std::vector<int>& where,
                        std::vector<double>& x) {
  // An entry of where is negative for an unknown held at lower, positive for upper and 0 for free.
  // Held unknowns get their values first because the right-hand sides below read them.
  x.assign(m, 0.0);
  std::vector<std::size_t> free;
  for (std::size_t i = 0; i < m; ++i) {
    if (where[i] < 0) x[i] = lo[i];
    else if (where[i] > 0) x[i] = hi[i];
    else free.push_back(i);
  }
  const std::size_t f = free.size();
  // Row-major augmented matrix: f rows of f + 1 entries, the right-hand side last. With nothing
  // free it is empty, the loops over it do nothing, and the value comes from the held unknowns
  // alone.
  std::vector<double> M(f * (f + 1));
  for (std::size_t a = 0; a < f; ++a) {
    double rhs = b[free[a]];
    for (std::size_t j = 0; j < m; ++j) {
      // The held unknowns are constants here, so their terms move to the right-hand side.
      if (where[j] != 0) rhs -= A[free[a] * m + j] * x[j];
    }
    for (std::size_t c = 0; c < f; ++c) M[a * (f + 1) + c] = A[free[a] * m + free[c]];
    M[a * (f + 1) + f] = rhs;
  }
  // Gauss-Jordan with row pivoting: each column is cleared above and below its pivot, so every
  // free unknown is a single division afterwards, without back substitution.
  for (std::size_t col = 0; col < f; ++col) {
    std::size_t pivot = col;
    for (std::size_t r = col + 1; r < f; ++r) {
      if (std::abs(M[r * (f + 1) + col]) > std::abs(M[pivot * (f + 1) + col])) pivot = r;
    }
    if (std::abs(M[pivot * (f + 1) + col]) < 1e-14) return std::numeric_limits<double>::infinity();
    for (std::size_t c = 0; c <= f; ++c) std::swap(M[col * (f + 1) + c], M[pivot * (f + 1) + c]);
    for (std::size_t r = 0; r < f; ++r) {
      if (r == col) continue;
      const double factor = M[r * (f + 1) + col] / M[col * (f + 1) + col];
      for (std::size_t c = 0; c <= f; ++c) M[r * (f + 1) + c] -= factor * M[col * (f + 1) + c];
    }
  }
  for (std::size_t a = 0; a < f; ++a) {
    x[free[a]] = M[a * (f + 1) + f] / M[a * (f + 1) + a];
    // The slack of 1e-12 keeps a solution that rounding puts just past its bound.
    if (x[free[a]] < lo[free[a]] - 1e-12 || x[free[a]] > hi[free[a]] + 1e-12) return std::numeric_limits<double>::infinity();
  }
  // x'Ax - 2b'x, the sum of squared residuals without its constant y'y; it can be negative, and
  // the solver's return value is compared with it directly.
  double value = 0.0;
  for (std::size_t i = 0; i < m; ++i) {
    double ax = 0.0;
    for (std::size_t j = 0; j < m; ++j) ax += A[i * m + j] * x[j];
    value += x[i] * (ax - 2.0 * b[i]);
  }
  return value;
}

// The minimum over a box solves the equality-constrained problem of some assignment, so the
// smallest value among those that stay within the bounds is the true minimum.
TEST(BoxLeastSquares, MatchesEveryAssignmentSearchedByBruteForce) {
  std::mt19937_64 random(3);
  std::normal_distribution<double> normal(0.0, 1.0);
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  // Shared by all trials, whose size falls from 5 back to 1, so the solver also has to cope with a
  // workspace last used for a larger problem.
  Box_workspace work;
  int bound_cases = 0;
  for (int trial = 0; trial < 400; ++trial) {
    const std::size_t m = 1 + static_cast<std::size_t>(trial % 5);
    // More rows than unknowns make A positive definite but for chance degeneracies, so the
    // minimiser is unique and x itself can be compared, not just the value.
    const std::size_t rows = m + 3;
    // A = Phi'Phi with correlated columns, b = Phi'y.
    std::vector<double> phi(rows * m);
    for (double& v : phi) v = normal(random);
    for (std::size_t r = 0; r < rows; ++r) {
      // Ascending j chains the correlation: column 2 takes 0.8 of a column 1 that already holds
      // 0.8 of column 0.
      for (std::size_t j = 1; j < m; ++j) phi[r * m + j] += 0.8 * phi[r * m + j - 1];
    }
    std::vector<double> y(rows);
    for (double& v : y) v = 3.0 * normal(random);
    std::vector<double> A(m * m, 0.0);
    std::vector<double> b(m, 0.0);
    for (std::size_t r = 0; r < rows; ++r) {
      for (std::size_t i = 0; i < m; ++i) {
        b[i] += phi[r * m + i] * y[r];
        for (std::size_t j = 0; j < m; ++j) A[i * m + j] += phi[r * m + i] * phi[r * m + j];
      }
    }
    std::vector<double> lo(m);
    std::vector<double> hi(m);
    for (std::size_t i = 0; i < m; ++i) {
      // Lower bounds are at most 0 and upper ones at least 0, so the box is never empty. About one
      // bound in five is infinite.
      lo[i] = unit(random) < 0.2 ? -std::numeric_limits<double>::infinity() : -unit(random);
      hi[i] = unit(random) < 0.2 ? std::numeric_limits<double>::infinity() : unit(random);
    }
    double best = std::numeric_limits<double>::infinity();
    std::vector<double> best_x;
    std::vector<int> where(m, -1);
    std::vector<double> x;
    // Each code is a base-3 number with one digit per unknown, lowest first. For m = 2, code 5 has
    // the digits 2 and 1, which give where = {1, 0}: the first at upper, the second free.
    for (std::size_t code = 0; code < static_cast<std::size_t>(std::pow(3, m)); ++code) {
      std::size_t rest = code;
      bool possible = true;
      for (std::size_t i = 0; i < m; ++i) {
        where[i] = static_cast<int>(rest % 3) - 1;
        rest /= 3;
        if ((where[i] < 0 && !std::isfinite(lo[i])) || (where[i] > 0 && !std::isfinite(hi[i]))) possible = false;
      }
      if (!possible) continue;
      const double value = Assignment_value(m, A, b, lo, hi, where, x);
      // Rejected assignments return infinity, which is never less than best.
      if (value < best) {
        best = value;
        best_x = x;
      }
    }
    std::vector<double> solved(m);
    const double value = Solve_box_least_squares(m, A.data(), b.data(), lo.data(), hi.data(), solved.data(), work);
    SCOPED_TRACE(trial);
    EXPECT_NEAR(value, best, 1e-9 * (std::abs(best) + 1.0));
    for (std::size_t i = 0; i < m; ++i) {
      EXPECT_GE(solved[i], lo[i]);
      EXPECT_LE(solved[i], hi[i]);
      EXPECT_NEAR(solved[i], best_x[i], 1e-7 * (std::abs(best_x[i]) + 1.0));
      // Exact equality: an unknown counts only when the solver returns the bound itself. The count
      // is over unknowns, 1200 in the 400 trials, not over trials.
      bound_cases += solved[i] == lo[i] || solved[i] == hi[i];
    }
  }
  // Enough of the cases have a bound that binds for the active set to be exercised.
  EXPECT_GT(bound_cases, 300);
}

TEST(BoxLeastSquares, AnUnknownNoPointDependsOnStaysAtTheBoundNearestZero) {
  // Unknown 1 has no weight: x0 solves alone, x1 stays at 0.5, the nearest of [0.5, 2] to 0.
  const double A[] = {4.0, 0.0, 0.0, 0.0};
  const double b[] = {2.0, 0.0};
  const double lo[] = {-10.0, 0.5};
  const double hi[] = {10.0, 2.0};
  double x[2];
  Box_workspace work;
  // At x0 = 2 / 4 = 0.5 the value is 4 * 0.25 - 2 * 2 * 0.5 = -1, and x1 adds nothing wherever it
  // lies. The value therefore can't settle x1; only the check on x[1] does.
  EXPECT_DOUBLE_EQ(Solve_box_least_squares(2, A, b, lo, hi, x, work), -1.0);
  EXPECT_DOUBLE_EQ(x[0], 0.5);
  EXPECT_DOUBLE_EQ(x[1], 0.5);
}

}  // namespace
}  // namespace Tessel::Kinetics
