// A bounded Levenberg-Marquardt solver for least-squares problems of any number of unknowns, as a
// global fit of many cycles has (tens of per-cycle levels beside the rate constants): the problem sums
// its normal equations in one pass over the points, so no Jacobian is stored.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace Tessel::Kinetics {

// Sums of one pass over the residuals r_k with gradient rows j_k = dr_k/du: J'J (n x n row-major),
// J'r and the sum of r_k².
struct Dense_normal_equations {
  std::size_t N = 0;
  std::vector<double> JtJ;
  std::vector<double> Jtr;
  double Sum_squares = 0.0;

  // Sizes the sums for n unknowns and zeroes them.
  void Reset(std::size_t n);
};

class Dense_problem {
 public:
  virtual ~Dense_problem() = default;
  // Fills sums (already Reset to the problem's size) at u in one pass; a residual that is not finite
  // may make Sum_squares so.
  virtual void Accumulate(const double* u, Dense_normal_equations& sums) const = 0;
};

struct Dense_settings {
  std::uint32_t Max_iterations = 1000;  // steps tried, accepted or not
  double Initial_damping = 1e-3;        // of the diagonal of J'J
  // Converged when the undamped step is below this, relative to each unknown's size, or when the sum
  // cannot show the decrease a step promises.
  double Step_tolerance = 1e-12;
};

struct Dense_outcome {
  double Sum_squares = 0.0;
  std::uint32_t Iterations = 0;
  std::uint32_t Evaluations = 0;
  bool Converged = false;  // false: out of iterations, or the start was not finite
};

// Minimises the problem's sum of squares from u (n values), first moved into [lower, upper]; leaves in u
// the lowest point found. An unknown at a bound whose gradient points outwards is held there for a step.
Dense_outcome Minimise_dense(const Dense_problem& problem, std::size_t n, double* u, const double* lower,
                             const double* upper, const Dense_settings& settings = {});

}  // namespace Tessel::Kinetics
