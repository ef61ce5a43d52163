#include "engine/least_squares.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace Tessel {
namespace {

constexpr std::size_t N = kLsq_max_variables;
using Vector = std::array<double, N>;
using Flags = std::array<bool, N>;

// Relative rounding of a sum of many squares, generously: a promised decrease below it cannot be seen.
constexpr double kSum_noise = 1e-12;

// Past this damping no step can change the sum: the point is a minimum within rounding.
constexpr double kMax_damping = 1e300;

double Entry(const Normal_equations& sums, std::size_t i, std::size_t j) { return sums.JtJ[i * N + j]; }

// Solves (S A S + λ I) y = -S g over the free variables by Cholesky and returns d = S y in step,
// zero for the others; S is 1 / sqrt of the damping diagonal. False when not positive definite.
bool Damped_step(const Normal_equations& sums, const Vector& scale, const Flags& free, std::size_t n,
                 double lambda, Vector& step) {
  std::array<std::size_t, N> index{};
  std::size_t m = 0;
  for (std::size_t i = 0; i < n; ++i) {
    if (free[i]) {
      index[m++] = i;
    }
  }
  std::array<std::array<double, N>, N> l{};
  Vector b{};
  for (std::size_t a = 0; a < m; ++a) {
    const std::size_t ia = index[a];
    for (std::size_t c = 0; c <= a; ++c) {
      const std::size_t ic = index[c];
      l[a][c] = scale[ia] * Entry(sums, ia, ic) * scale[ic] + (a == c ? lambda : 0.0);
    }
    b[a] = -scale[ia] * sums.Jtr[ia];
  }
  for (std::size_t j = 0; j < m; ++j) {
    double pivot = l[j][j];
    for (std::size_t k = 0; k < j; ++k) {
      pivot -= l[j][k] * l[j][k];
    }
    if (!(pivot > 0.0) || !std::isfinite(pivot)) {
      return false;
    }
    l[j][j] = std::sqrt(pivot);
    for (std::size_t i = j + 1; i < m; ++i) {
      double value = l[i][j];
      for (std::size_t k = 0; k < j; ++k) {
        value -= l[i][k] * l[j][k];
      }
      l[i][j] = value / l[j][j];
    }
  }
  for (std::size_t a = 0; a < m; ++a) {
    for (std::size_t k = 0; k < a; ++k) {
      b[a] -= l[a][k] * b[k];
    }
    b[a] /= l[a][a];
  }
  for (std::size_t a = m; a-- > 0;) {
    for (std::size_t k = a + 1; k < m; ++k) {
      b[a] -= l[k][a] * b[k];
    }
    b[a] /= l[a][a];
  }
  step.fill(0.0);
  for (std::size_t a = 0; a < m; ++a) {
    step[index[a]] = scale[index[a]] * b[a];
  }
  return true;
}

// Scaled size of the gradient over the free variables.
double Gradient_size(const Normal_equations& sums, const Vector& diagonal, const Flags& free, std::size_t n) {
  double size = 0.0;
  for (std::size_t i = 0; i < n; ++i) {
    if (free[i]) {
      size += sums.Jtr[i] * sums.Jtr[i] / diagonal[i];
    }
  }
  return size;
}

// Sum of squares predicted by the Gauss-Newton model for the step s: decrease from the current one.
double Predicted_decrease(const Normal_equations& sums, const Vector& s, std::size_t n) {
  double linear = 0.0;
  double quadratic = 0.0;
  for (std::size_t i = 0; i < n; ++i) {
    linear += sums.Jtr[i] * s[i];
    double row = 0.0;
    for (std::size_t j = 0; j < n; ++j) {
      row += Entry(sums, i, j) * s[j];
    }
    quadratic += s[i] * row;
  }
  return -(2.0 * linear + quadratic);
}

// Size against which a change of variable i counts as relative: its value, or a thousandth of a finite
// bound width around zero.
double Typical_size(double value, double lower, double upper) {
  const double width = upper - lower;
  const double floor = std::isfinite(width) && width > 0.0 ? 1e-3 * width : 1.0;
  return std::max(std::abs(value), floor);
}

}  // namespace

void Normal_equations::Clear() {
  JtJ.fill(0.0);
  Jtr.fill(0.0);
  Sum_squares = 0.0;
}

Lsq_outcome Minimise_bounded(const Least_squares_problem& problem, std::size_t n, double* u,
                             const double* lower, const double* upper, const Lsq_settings& settings) {
  Lsq_outcome outcome;
  for (std::size_t i = 0; i < n; ++i) {
    u[i] = std::clamp(u[i], lower[i], upper[i]);
  }
  Normal_equations current;
  Normal_equations trial_sums;
  problem.Accumulate(u, current);
  outcome.Evaluations = 1;
  outcome.Sum_squares = current.Sum_squares;
  if (!std::isfinite(current.Sum_squares)) {
    return outcome;
  }

  // Marquardt's scaling: the largest diagonal of Jᵀ J seen so far, so that the damping keeps
  // the variables' own units.
  Vector diagonal{};
  double lambda = settings.Initial_damping;
  double growth = 2.0;
  Vector trial{};
  Vector step{};
  Vector moved{};
  while (outcome.Iterations < settings.Max_iterations) {
    if (current.Sum_squares == 0.0) {
      outcome.Converged = true;
      break;
    }
    Flags free{};
    Vector scale{};
    bool any_free = false;
    for (std::size_t i = 0; i < n; ++i) {
      diagonal[i] = std::max(diagonal[i], Entry(current, i, i));
      const double g = current.Jtr[i];
      const bool held = (u[i] <= lower[i] && g > 0.0) || (u[i] >= upper[i] && g < 0.0);
      // A variable that no residual depends on has no step.
      free[i] = !held && diagonal[i] > 0.0 && std::isfinite(diagonal[i]);
      scale[i] = free[i] ? 1.0 / std::sqrt(diagonal[i]) : 0.0;
      any_free = any_free || free[i];
    }
    if (!any_free) {
      outcome.Converged = true;
      break;
    }
    ++outcome.Iterations;
    const bool solved = Damped_step(current, scale, free, n, lambda, step);
    if (solved && lambda <= 1.0) {
      bool small = true;
      for (std::size_t i = 0; i < n; ++i) {
        small = small && std::abs(step[i]) <= settings.Step_tolerance * Typical_size(u[i], lower[i], upper[i]);
      }
      if (small) {
        outcome.Converged = true;
        break;
      }
    }
    bool moves = false;
    bool clamped = false;
    for (std::size_t i = 0; i < n; ++i) {
      trial[i] = solved ? std::clamp(u[i] + step[i], lower[i], upper[i]) : u[i];
      moved[i] = trial[i] - u[i];
      moves = moves || moved[i] != 0.0;
      clamped = clamped || (solved && trial[i] != u[i] + step[i]);
    }
    const double predicted = moves ? Predicted_decrease(current, moved, n) : 0.0;
    const double noise = kSum_noise * current.Sum_squares;
    bool accepted = false;
    double actual = 0.0;
    if (moves && predicted > 0.0) {
      problem.Accumulate(trial.data(), trial_sums);
      ++outcome.Evaluations;
      actual = current.Sum_squares - trial_sums.Sum_squares;
      // Near a minimum the sum's own rounding hides a decrease that the gradient still shows: there a
      // step that shrinks the gradient of the free variables is taken as long as the sum stays level.
      const bool level = predicted <= noise && actual >= -noise &&
                         Gradient_size(trial_sums, diagonal, free, n) < Gradient_size(current, diagonal, free, n);
      accepted = std::isfinite(trial_sums.Sum_squares) && (actual > 0.0 || level);
    }
    if (accepted) {
      // Where the sum cannot show the promised decrease the gain ratio is noise: trust the model there.
      const double rho = predicted <= noise ? 1.0 : actual / predicted;
      std::copy_n(trial.begin(), n, u);
      std::swap(current, trial_sums);
      const double cube = (2.0 * rho - 1.0) * (2.0 * rho - 1.0) * (2.0 * rho - 1.0);
      lambda *= std::max(1.0 / 3.0, 1.0 - cube);
      growth = 2.0;
    } else {
      // A step that no longer changes u, or an undamped one whose promise the sum cannot show: the point
      // is a minimum within rounding. A clamped step may promise nothing; more damping turns it towards
      // the gradient.
      const double rounding = 4.0 * std::numeric_limits<double>::epsilon() * current.Sum_squares;
      const double resolution = lambda <= 1.0 ? noise : rounding;
      const bool resolved = solved && !clamped && (!moves || (predicted >= 0.0 && predicted <= resolution));
      if (resolved || lambda > kMax_damping) {
        outcome.Converged = true;
        break;
      }
      lambda *= growth;
      growth *= 2.0;
    }
  }
  outcome.Sum_squares = current.Sum_squares;
  return outcome;
}

}  // namespace Tessel
