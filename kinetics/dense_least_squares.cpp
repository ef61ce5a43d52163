/*
 * Lowers a sum of squares within bounds by damped steps. Each round of Minimise_dense marks the
 * unknowns that may move, solves the scaled normal equations over them, clamps the step to the
 * bounds and has the problem sum its equations at the trial point. An accepted trial's sums are
 * swapped in as the current ones, so one evaluation both judges a step and prepares the next. The
 * helpers share one Work, whose Free, Scale and Diagonal must be set for the round before they
 * run.
 */
#include "kinetics/dense_least_squares.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace Tessel::Kinetics {
namespace {

// Relative rounding of a sum of many squares, generously: a promised decrease below it cannot be seen.
constexpr double kSum_noise = 1e-12;
constexpr double kMax_damping = 1e300;

struct Work {
  std::vector<double> Diagonal, Scale, Step, Trial, Moved, Factor, Rhs;
  std::vector<std::size_t> Index;
  std::vector<bool> Free;
  explicit Work(std::size_t n)
      : Diagonal(n, 0.0), Scale(n), Step(n), Trial(n), Moved(n), Factor(n * n), Rhs(n), Index(n), Free(n) {}
};

// Solves (S A S + λ I) y = -S g over the free unknowns and returns d = S y in Step; false when the
// factorisation fails.
bool Damped_step(const Dense_normal_equations& sums, std::size_t n, double lambda, Work& w) {
  std::size_t m = 0;
  for (std::size_t i = 0; i < n; ++i) {
    if (w.Free[i]) w.Index[m++] = i;
  }
  double* l = w.Factor.data();
  for (std::size_t a = 0; a < m; ++a) {
    const std::size_t ia = w.Index[a];
    for (std::size_t c = 0; c <= a; ++c) {
      const std::size_t ic = w.Index[c];
      // Packed to the m free unknowns with row stride m, lower triangle only. Scaling brings each
      // diagonal to at most 1 before damping, so one lambda suits unknowns of different units.
      l[a * m + c] = w.Scale[ia] * sums.JtJ[ia * n + ic] * w.Scale[ic] + (a == c ? lambda : 0.0);
    }
    w.Rhs[a] = -w.Scale[ia] * sums.Jtr[ia];
  }
  for (std::size_t j = 0; j < m; ++j) {
    double pivot = l[j * m + j];
    for (std::size_t k = 0; k < j; ++k) pivot -= l[j * m + k] * l[j * m + k];
    // Written as a negation so that NaN fails too. The caller answers a failure with a larger
    // lambda, which lifts the pivots.
    if (!(pivot > 0.0) || !std::isfinite(pivot)) return false;
    l[j * m + j] = std::sqrt(pivot);
    for (std::size_t i = j + 1; i < m; ++i) {
      double v = l[i * m + j];
      for (std::size_t k = 0; k < j; ++k) v -= l[i * m + k] * l[j * m + k];
      l[i * m + j] = v / l[j * m + j];
    }
  }
  for (std::size_t a = 0; a < m; ++a) {
    for (std::size_t k = 0; k < a; ++k) w.Rhs[a] -= l[a * m + k] * w.Rhs[k];
    w.Rhs[a] /= l[a * m + a];
  }
  // Back substitution with the transpose of the factor, in place over the forward result.
  for (std::size_t a = m; a-- > 0;) {
    for (std::size_t k = a + 1; k < m; ++k) w.Rhs[a] -= l[k * m + a] * w.Rhs[k];
    w.Rhs[a] /= l[a * m + a];
  }
  std::fill(w.Step.begin(), w.Step.end(), 0.0);
  for (std::size_t a = 0; a < m; ++a) w.Step[w.Index[a]] = w.Scale[w.Index[a]] * w.Rhs[a];
  return true;
}

// Each squared gradient component is divided by its unknown's diagonal, so units cancel. Two sums
// can be compared only under the same Free and Diagonal, as the level test does.
double Gradient_size(const Dense_normal_equations& sums, const Work& w, std::size_t n) {
  double size = 0.0;
  for (std::size_t i = 0; i < n; ++i) {
    if (w.Free[i]) size += sums.Jtr[i] * sums.Jtr[i] / w.Diagonal[i];
  }
  return size;
}

// The fall of the quadratic model over the move s. It is given the clamped move, so the result may
// be negative where a bound bent the step. With gradient -3, curvature 2 and s = 1 it is -(-6 + 2)
// = 4.
double Predicted_decrease(const Dense_normal_equations& sums, const std::vector<double>& s, std::size_t n) {
  double linear = 0.0;
  double quadratic = 0.0;
  for (std::size_t i = 0; i < n; ++i) {
    if (s[i] == 0.0) continue;
    linear += sums.Jtr[i] * s[i];
    double row = 0.0;
    for (std::size_t j = 0; j < n; ++j) row += sums.JtJ[i * n + j] * s[j];
    quadratic += s[i] * row;
  }
  return -(2.0 * linear + quadratic);
}

// The floor keeps an unknown near 0 from demanding a vanishing step: 0 within [0, 100] counts as
// 0.1, and with an infinite bound as 1.
double Typical_size(double value, double lower, double upper) {
  const double width = upper - lower;
  const double floor = std::isfinite(width) && width > 0.0 ? 1e-3 * width : 1.0;
  return std::max(std::abs(value), std::min(floor, 1.0));
}

}  // namespace

void Dense_normal_equations::Reset(std::size_t n) {
  N = n;
  JtJ.assign(n * n, 0.0);
  Jtr.assign(n, 0.0);
  Sum_squares = 0.0;
}

Dense_outcome Minimise_dense(const Dense_problem& problem, std::size_t n, double* u, const double* lower,
                             const double* upper, const Dense_settings& settings) {
  Dense_outcome outcome;
  for (std::size_t i = 0; i < n; ++i) u[i] = std::clamp(u[i], lower[i], upper[i]);
  Dense_normal_equations current;
  Dense_normal_equations trial_sums;
  current.Reset(n);
  problem.Accumulate(u, current);
  outcome.Evaluations = 1;
  outcome.Sum_squares = current.Sum_squares;
  if (!std::isfinite(current.Sum_squares)) return outcome;

  Work w(n);
  double lambda = settings.Initial_damping;
  double growth = 2.0;
  while (outcome.Iterations < settings.Max_iterations) {
    if (current.Sum_squares == 0.0) {
      outcome.Converged = true;
      break;
    }
    bool any_free = false;
    for (std::size_t i = 0; i < n; ++i) {
      // Marquardt's scaling by the largest diagonal seen, so that the damping keeps each unit.
      w.Diagonal[i] = std::max(w.Diagonal[i], current.JtJ[i * n + i]);
      const double g = current.Jtr[i];
      // The sum falls against the gradient, so a positive g at the lower bound pushes outwards.
      // This is decided afresh each round, which releases an unknown once its gradient turns
      // inwards.
      const bool held = (u[i] <= lower[i] && g > 0.0) || (u[i] >= upper[i] && g < 0.0);
      w.Free[i] = !held && w.Diagonal[i] > 0.0 && std::isfinite(w.Diagonal[i]);
      w.Scale[i] = w.Free[i] ? 1.0 / std::sqrt(w.Diagonal[i]) : 0.0;
      any_free = any_free || w.Free[i];
    }
    if (!any_free) {
      outcome.Converged = true;
      break;
    }
    ++outcome.Iterations;
    const bool solved = Damped_step(current, n, lambda, w);
    // Above a damping of 1 a step may be short because of lambda rather than a nearby minimum, so
    // its size proves nothing.
    if (solved && lambda <= 1.0) {
      bool small = true;
      for (std::size_t i = 0; i < n && small; ++i) {
        small = std::abs(w.Step[i]) <= settings.Step_tolerance * Typical_size(u[i], lower[i], upper[i]);
      }
      if (small) {
        outcome.Converged = true;
        break;
      }
    }
    bool moves = false;
    bool clamped = false;
    for (std::size_t i = 0; i < n; ++i) {
      w.Trial[i] = solved ? std::clamp(u[i] + w.Step[i], lower[i], upper[i]) : u[i];
      w.Moved[i] = w.Trial[i] - u[i];
      moves = moves || w.Moved[i] != 0.0;
      clamped = clamped || (solved && w.Trial[i] != u[i] + w.Step[i]);
    }
    const double predicted = moves ? Predicted_decrease(current, w.Moved, n) : 0.0;
    const double noise = kSum_noise * current.Sum_squares;
    bool accepted = false;
    double actual = 0.0;
    if (moves && predicted > 0.0) {
      trial_sums.Reset(n);
      problem.Accumulate(w.Trial.data(), trial_sums);
      ++outcome.Evaluations;
      actual = current.Sum_squares - trial_sums.Sum_squares;
      // Near a minimum the sum's rounding hides a decrease the gradient still shows: a step that shrinks
      // the gradient is taken as long as the sum stays level.
      const bool level =
          predicted <= noise && actual >= -noise && Gradient_size(trial_sums, w, n) < Gradient_size(current, w, n);
      accepted = std::isfinite(trial_sums.Sum_squares) && (actual > 0.0 || level);
    }
    if (accepted) {
      // Inside the noise the ratio would compare rounding errors, so the prediction counts as met.
      const double rho = predicted <= noise ? 1.0 : actual / predicted;
      std::copy_n(w.Trial.begin(), n, u);
      std::swap(current, trial_sums);
      const double cube = (2.0 * rho - 1.0) * (2.0 * rho - 1.0) * (2.0 * rho - 1.0);
      // A rho of 1 cuts the damping to a third, 0.5 leaves it unchanged, and 0.1 raises it by
      // 1.512 although the step was accepted.
      lambda *= std::max(1.0 / 3.0, 1.0 - cube);
      growth = 2.0;
    } else {
      const double rounding = 4.0 * std::numeric_limits<double>::epsilon() * current.Sum_squares;
      const double resolution = lambda <= 1.0 ? noise : rounding;
      // A clamped step is no evidence of a minimum, since the bound may be what cut its promise
      // short.
      const bool resolved = solved && !clamped && (!moves || (predicted >= 0.0 && predicted <= resolution));
      if (resolved || lambda > kMax_damping) {
        outcome.Converged = true;
        break;
      }
      // Refusals in a row multiply by 2, 4, 8 and so on: three take lambda from 0.001 to 0.064.
      lambda *= growth;
      growth *= 2.0;
    }
  }
  outcome.Sum_squares = current.Sum_squares;
  return outcome;
}

}  // namespace Tessel::Kinetics
