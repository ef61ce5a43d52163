// Linear least squares with bounds on the unknowns, from the normal equations: the exact inner solve of
// variable projection, where the parameters that enter the response linearly are found for given
// values of the others.
#pragma once

#include <cstddef>
#include <vector>

namespace Tessel::Kinetics {

// Room for problems of up to a given size, kept from one solve to the next so that a solve allocates
// nothing.
struct Box_workspace {
  std::vector<double> Factor;  // m x m
  std::vector<double> Scale;
  std::vector<double> Rhs;
  std::vector<double> Z;
  std::vector<double> Gradient;
  std::vector<std::size_t> Free;
  std::vector<signed char> Held;  // -1 at lower, +1 at upper, 0 free

  void Reserve(std::size_t m);
};

// Minimises x'Ax - 2b'x (the sum of squares |y - Phi x|² less y'y, with A = Phi'Phi and b = Phi'y) over
// lower <= x <= upper (infinite bounds allowed) by an active-set method; A is m x m row-major and
// positive semidefinite. Writes the minimiser into x and returns the minimum. A column with no weight
// (a zero diagonal) keeps its unknown at the bound nearest 0.
double Solve_box_least_squares(std::size_t m, const double* A, const double* b, const double* lower,
                               const double* upper, double* x, Box_workspace& work);

}  // namespace Tessel::Kinetics
