#include "kinetics/box_least_squares.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace Tessel::Kinetics {
namespace {

// Pivot of the unit-diagonal matrix below which its columns are taken as dependent: a small ridge
// then picks one solution among the equivalent ones, as the minimum itself is unchanged.
constexpr double kDependent_pivot = 1e-13;
constexpr double kRidge = 1e-12;

// Solves A_FF z_F = rhs_F over the free unknowns by Cholesky on the unit-diagonal scaled matrix.
void Solve_free(std::size_t m, const double* A, Box_workspace& w, std::size_t nf) {
  const std::size_t* f = w.Free.data();
  double* l = w.Factor.data();
  for (std::size_t a = 0; a < nf; ++a) {
    const double d = A[f[a] * m + f[a]];
    w.Scale[a] = d > 0.0 ? 1.0 / std::sqrt(d) : 0.0;
  }
  for (std::size_t a = 0; a < nf; ++a) {
    for (std::size_t c = 0; c <= a; ++c) {
      l[a * nf + c] = A[f[a] * m + f[c]] * w.Scale[a] * w.Scale[c];
    }
  }
  for (std::size_t j = 0; j < nf; ++j) {
    double pivot = l[j * nf + j];
    for (std::size_t k = 0; k < j; ++k) pivot -= l[j * nf + k] * l[j * nf + k];
    if (!(pivot > kDependent_pivot)) pivot += kRidge + std::max(0.0, -pivot);
    l[j * nf + j] = std::sqrt(pivot);
    for (std::size_t i = j + 1; i < nf; ++i) {
      double v = l[i * nf + j];
      for (std::size_t k = 0; k < j; ++k) v -= l[i * nf + k] * l[j * nf + k];
      l[i * nf + j] = v / l[j * nf + j];
    }
  }
  double* z = w.Z.data();
  for (std::size_t a = 0; a < nf; ++a) {
    double v = w.Rhs[a] * w.Scale[a];
    for (std::size_t k = 0; k < a; ++k) v -= l[a * nf + k] * z[k];
    z[a] = v / l[a * nf + a];
  }
  for (std::size_t a = nf; a-- > 0;) {
    double v = z[a];
    for (std::size_t k = a + 1; k < nf; ++k) v -= l[k * nf + a] * z[k];
    z[a] = v / l[a * nf + a];
  }
  for (std::size_t a = 0; a < nf; ++a) z[a] *= w.Scale[a];
}

// Lists the unknowns not held and the right-hand side b_F - A_FH x_H; returns how many are free.
std::size_t Gather_free(std::size_t m, const double* A, const double* b, const double* x, Box_workspace& w) {
  std::size_t nf = 0;
  for (std::size_t i = 0; i < m; ++i) {
    if (w.Held[i] == 0) w.Free[nf++] = i;
  }
  for (std::size_t a = 0; a < nf; ++a) {
    const std::size_t i = w.Free[a];
    double v = b[i];
    for (std::size_t j = 0; j < m; ++j) {
      if (w.Held[j] != 0) v -= A[i * m + j] * x[j];
    }
    w.Rhs[a] = v;
  }
  return nf;
}

}  // namespace

void Box_workspace::Reserve(std::size_t m) {
  if (Factor.size() < m * m) Factor.resize(m * m);
  if (Scale.size() < m) {
    Scale.resize(m);
    Rhs.resize(m);
    Z.resize(m);
    Gradient.resize(m);
    Free.resize(m);
    Held.resize(m);
  }
}

double Solve_box_least_squares(std::size_t m, const double* A, const double* b, const double* lower,
                               const double* upper, double* x, Box_workspace& w) {
  w.Reserve(m);
  if (m == 0) return 0.0;
  // Unknowns no point depends on stay at the bound nearest 0; the others start free.
  for (std::size_t i = 0; i < m; ++i) {
    w.Held[i] = 0;
    if (!(A[i * m + i] > 0.0)) {
      x[i] = std::clamp(0.0, lower[i], upper[i]);
      w.Held[i] = 2;  // never released
    }
  }
  std::size_t nf = Gather_free(m, A, b, x, w);
  Solve_free(m, A, w, nf);
  bool inside = true;
  for (std::size_t a = 0; a < nf; ++a) {
    const std::size_t i = w.Free[a];
    x[i] = w.Z[a];
    if (x[i] < lower[i]) {
      x[i] = lower[i];
      w.Held[i] = -1;
      inside = false;
    } else if (x[i] > upper[i]) {
      x[i] = upper[i];
      w.Held[i] = 1;
      inside = false;
    }
  }
  // From the clamped solution, a primal active-set search: solve over the free unknowns, move towards
  // that solution as far as the bounds allow, hold those met, release a held one whose gradient points
  // inwards.
  const std::size_t limit = 8 * m + 16;
  for (std::size_t iteration = 0; !inside && iteration < limit; ++iteration) {
    nf = Gather_free(m, A, b, x, w);
    Solve_free(m, A, w, nf);
    double step = 1.0;
    for (std::size_t a = 0; a < nf; ++a) {
      const std::size_t i = w.Free[a];
      const double z = w.Z[a];
      if (z < lower[i]) step = std::min(step, (lower[i] - x[i]) / (z - x[i]));
      if (z > upper[i]) step = std::min(step, (upper[i] - x[i]) / (z - x[i]));
    }
    step = std::max(step, 0.0);
    if (step < 1.0) {
      for (std::size_t a = 0; a < nf; ++a) {
        const std::size_t i = w.Free[a];
        const double z = w.Z[a];
        const double moved = x[i] + step * (z - x[i]);
        const bool low = z < lower[i] && (z - x[i]) * step <= lower[i] - x[i];
        const bool high = z > upper[i] && (z - x[i]) * step >= upper[i] - x[i];
        if (low) {
          x[i] = lower[i];
          w.Held[i] = -1;
        } else if (high) {
          x[i] = upper[i];
          w.Held[i] = 1;
        } else {
          x[i] = std::clamp(moved, lower[i], upper[i]);
        }
      }
      continue;
    }
    for (std::size_t a = 0; a < nf; ++a) x[w.Free[a]] = w.Z[a];
    // Gradient of x'Ax - 2b'x, halved.
    std::size_t release = m;
    double worst = 0.0;
    for (std::size_t i = 0; i < m; ++i) {
      if (w.Held[i] != -1 && w.Held[i] != 1) continue;
      double g = -b[i];
      double size = std::abs(b[i]);
      for (std::size_t j = 0; j < m; ++j) {
        g += A[i * m + j] * x[j];
        size += std::abs(A[i * m + j] * x[j]);
      }
      const double violation = w.Held[i] == -1 ? -g : g;
      if (violation > 1e-12 * size && violation > worst) {
        worst = violation;
        release = i;
      }
    }
    if (release == m) break;
    w.Held[release] = 0;
  }
  double value = 0.0;
  for (std::size_t i = 0; i < m; ++i) {
    double ax = 0.0;
    for (std::size_t j = 0; j < m; ++j) ax += A[i * m + j] * x[j];
    value += x[i] * (ax - 2.0 * b[i]);
  }
  return value;
}

}  // namespace Tessel::Kinetics
