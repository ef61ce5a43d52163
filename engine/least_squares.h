// A bounded Levenberg-Marquardt solver for small dense least-squares problems over many residuals:
// the problem sums the normal equations in one pass over its residuals, so no Jacobian is stored.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace Tessel {

// Most variables one problem may have.
inline constexpr std::size_t kLsq_max_variables = 5;

// Sums of one pass over the residuals r_k with gradient rows j_k = dr_k/du: Jᵀ J (row-major,
// first n rows and columns), Jᵀ r and the sum of r_k².
struct Normal_equations {
  std::array<double, kLsq_max_variables * kLsq_max_variables> JtJ{};
  std::array<double, kLsq_max_variables> Jtr{};
  double Sum_squares = 0.0;

  // Zeroes every sum.
  void Clear();
};

// A least-squares problem in n variables; u always lies inside the bounds given to the solver.
class Least_squares_problem {
 public:
  virtual ~Least_squares_problem() = default;
  // Fills sums at u (n values) in one pass; a residual that is not finite may make Sum_squares so.
  virtual void Accumulate(const double* u, Normal_equations& sums) const = 0;
};

struct Lsq_settings {
  // Steps tried, accepted or not. A safeguard only: a search ends by its convergence tests (a relative
  // Gauss-Newton step below Step_tolerance, or a promised decrease below the sum's rounding); long flat
  // valleys take a few hundred steps.
  std::uint32_t Max_iterations = 20000;
  double Initial_damping = 1e-3;       // λ of the first step, relative to the diagonal of Jᵀ J
  // Relative Gauss-Newton step below which the search has converged. A test on the sum would stop
  // early: near a minimum with residuals the sum changes with the square of the step.
  double Step_tolerance = 1e-13;
};

struct Lsq_outcome {
  double Sum_squares = 0.0;       // at the returned u
  std::uint32_t Iterations = 0;   // steps tried
  std::uint32_t Evaluations = 0;  // calls of Accumulate
  bool Converged = false;         // false: out of iterations, or the start was not finite
};

// Minimises the sum of squares from u, first moved into [lower, upper] (infinite bounds allowed,
// lower ≤ upper), and leaves in u the lowest point found, to the rounding of the sum; n at most
// kLsq_max_variables. A variable at a bound whose gradient points outwards is held there for the
// step. Allocates nothing.
Lsq_outcome Minimise_bounded(const Least_squares_problem& problem, std::size_t n, double* u,
                             const double* lower, const double* upper,
                             const Lsq_settings& settings = {});

}  // namespace Tessel
