#include "kinetics/two_state.h"

#include <algorithm>
#include <array>
#include <cmath>

#include "kinetics/model_layout.h"

namespace Tessel::Kinetics {
namespace {

enum Role { kKon, kKoff, kKf, kKb, kRmax, kS1, kS2, kR01, kR02, kRI, kOffset, kDrift, kRoles };

// The rates the phase's matrix depends on: a = Kon1 C, Koff1, Kf, Kb.
constexpr int kRates = 4;

struct Mat2 {
  double a11 = 0.0, a12 = 0.0, a21 = 0.0, a22 = 0.0;
};

struct Vec2 {
  double x1 = 0.0, x2 = 0.0;
};

Vec2 Times(const Mat2& m, const Vec2& v) { return {m.a11 * v.x1 + m.a12 * v.x2, m.a21 * v.x1 + m.a22 * v.x2}; }
double Sum(const Vec2& v) { return v.x1 + v.x2; }

// The phase's matrix M of x' = M x + b, x = (AL, AL*): with a = 0 in the dissociation.
Mat2 Matrix_of(double a, double kd, double kf, double kb) { return {-(a + kd + kf), kb - a, kf, -kb}; }

// dM/d rate, for a, Koff1, Kf, Kb.
constexpr std::array<Mat2, kRates> kMatrix_by_rate = {
    Mat2{-1.0, -1.0, 0.0, 0.0}, Mat2{-1.0, 0.0, 0.0, 0.0}, Mat2{-1.0, 0.0, 1.0, 0.0}, Mat2{0.0, 1.0, 0.0, -1.0}};

// exp(M t) and its derivatives by the rates, written as exp(mu t) [cosh(d t) I + sinh(d t) / d (M - mu I)]
// with mu = trace / 2 and d² = q = mu² - det >= 0: real eigenvalues mu ± d, and no division by their
// difference, so a double eigenvalue needs no special case. The derivatives go through q, where cosh(d t)
// and sinh(d t) / d are smooth.
struct Exponential {
  Mat2 E;
  std::array<Mat2, kRates> By_rate;
};

void Exponential_of(const Mat2& m, double t, bool rate_derivatives, Exponential& out) {
  const double mu = 0.5 * (m.a11 + m.a22);
  const double det = m.a11 * m.a22 - m.a12 * m.a21;
  const double q = std::max(mu * mu - det, 0.0);
  const double d = std::sqrt(q);
  double c0;  // exp(mu t) cosh(d t)
  double c1;  // exp(mu t) sinh(d t) / d
  double c2;  // d c1 / dq without the exp(mu t) t dmu part: exp(mu t) (t cosh(d t) - sinh(d t) / d) / (2 q)
  if (d * t > 1.0) {
    // Far apart eigenvalues: each exponential alone, which cannot overflow (both are <= 0).
    const double e1 = std::exp((mu + d) * t);
    const double e2 = std::exp((mu - d) * t);
    c0 = 0.5 * (e1 + e2);
    c1 = 0.5 * (e1 - e2) / d;
    c2 = (t * c0 - c1) / (2.0 * q);
  } else {
    const double em = std::exp(mu * t);
    c0 = em * std::cosh(d * t);
    c1 = em * (d > 0.0 ? std::sinh(d * t) / d : t);
    if (q * t * t < 0.1) {
      // The series of (t cosh - sinh / d) / (2 q) = sum over n >= 1 of n q^(n-1) t^(2n+1) / (2n+1)!.
      double term = t * t * t / 6.0;
      double sum = term;
      for (int n = 1; n < 12; ++n) {
        term *= q * t * t / static_cast<double>((2 * n + 2) * (2 * n + 3));
        sum += static_cast<double>(n + 1) * term;
        if (term < 1e-18 * sum) break;
      }
      c2 = em * sum;
    } else {
      c2 = (t * c0 - c1) / (2.0 * q);
    }
  }
  const Mat2 n{m.a11 - mu, m.a12, m.a21, m.a22 - mu};
  out.E = {c0 + c1 * n.a11, c1 * n.a12, c1 * n.a21, c0 + c1 * n.a22};
  if (!rate_derivatives) return;
  for (int r = 0; r < kRates; ++r) {
    const Mat2& dm = kMatrix_by_rate[static_cast<std::size_t>(r)];
    const double dmu = 0.5 * (dm.a11 + dm.a22);
    const double ddet = dm.a11 * m.a22 + m.a11 * dm.a22 - dm.a12 * m.a21 - m.a12 * dm.a21;
    const double dq = 2.0 * mu * dmu - ddet;
    const double dc0 = t * dmu * c0 + 0.5 * t * c1 * dq;
    const double dc1 = t * dmu * c1 + c2 * dq;
    const Mat2 dn{dm.a11 - dmu, dm.a12, dm.a21, dm.a22 - dmu};
    out.By_rate[static_cast<std::size_t>(r)] = {dc0 + dc1 * n.a11 + c1 * dn.a11, dc1 * n.a12 + c1 * dn.a12,
                                                dc1 * n.a21 + c1 * dn.a21, dc0 + dc1 * n.a22 + c1 * dn.a22};
  }
}

class Two_state final : public Laid_out_model {
 public:
  Two_state(const Terms& terms, std::shared_ptr<const Cycle_set> cycles, Phase_layout phases,
            const std::vector<Parameter>* parameters)
      : Laid_out_model("two state", terms, std::move(cycles), std::move(phases), kRoles) {
    Lay_out();
    Finish(parameters);
  }

  std::unique_ptr<Kinetic_model> On(std::shared_ptr<const Cycle_set> cycles) const override {
    return std::make_unique<Two_state>(terms_, std::move(cycles), phases_, &Parameters());
  }

  void Evaluate(std::size_t c, const double* p, double* response, const Cycle_jacobian& jacobian) const override;
  void Advance(std::size_t j, const double* p, const int* column, std::size_t columns, double* x,
               double* gradient) const override;
  std::size_t States() const override { return 2; }
  double Point_cost() const override { return 2.0; }

 private:
  void Lay_out();
};

// The apparent KD of the two steps: Koff1 / Kon1 x Kb / (Kf + Kb).
Derived_constant Apparent_dissociation_constant(std::size_t kon, std::size_t koff, std::size_t kf, std::size_t kb) {
  return Derived_constant{
      std::string("KD"), std::string("M"), {kon, koff, kf, kb}, [=](const double* p, double* gradient) {
        const double share = p[kb] / (p[kf] + p[kb]);
        const double value = p[koff] / p[kon] * share;
        gradient[0] = -value / p[kon];
        gradient[1] = value / p[koff];
        gradient[2] = -value / (p[kf] + p[kb]);
        gradient[3] = value * p[kf] / (p[kb] * (p[kf] + p[kb]));
        return value;
      }};
}

void Two_state::Lay_out() {
  const std::size_t n = cycles_->Cycles.size();
  const bool any_association = Any(phases_.Association);
  const int kon = any_association ? Add_global("Kon1", "1/(M*s)", Scale::Log, false, kKon_bounds) : -1;
  const int koff = Add_global("Koff1", "1/s", Scale::Log, false, kKoff_bounds);
  const int kf = Add_global("Kf", "1/s", Scale::Log, false, kKoff_bounds);
  const int kb = Add_global("Kb", "1/s", Scale::Log, false, kKoff_bounds);
  for (std::size_t c = 0; c < n; ++c) {
    if (phases_.Association[c]) Set(c, kKon, kon);
    Set(c, kKoff, koff);
    Set(c, kKf, kf);
    Set(c, kKb, kb);
  }
  Add_scoped(kRmax, terms_.Rmax == Rmax_scope::Local, "Rmax", "RU", Scale::Linear, true, scales_.Rmax,
             phases_.Association);
  for (std::size_t c = 0; c < n; ++c) {
    if (!phases_.Dissociation[c] || (terms_.Start != Dissociation_start::Free && phases_.Association[c])) continue;
    Set(c, kR01, Add_local(c, "R01", "RU", Scale::Linear, true, scales_.Level));
    Set(c, kR02, Add_local(c, "R02", "RU", Scale::Linear, true, scales_.Level));
  }
  for (std::size_t c = 0; c < n; ++c) {
    if (!Free_association_start(c)) continue;
    Set(c, kS1, Add_local(c, "S1", "RU", Scale::Linear, true, scales_.Level));
    Set(c, kS2, Add_local(c, "S2", "RU", Scale::Linear, true, scales_.Level));
  }
  Add_instrument_terms(kRI, kOffset, kDrift);
  if (kon >= 0) {
    derived_.push_back(Apparent_dissociation_constant(static_cast<std::size_t>(kon), static_cast<std::size_t>(koff),
                                                      static_cast<std::size_t>(kf), static_cast<std::size_t>(kb)));
  }
}

// The association's steady state per unit of Rmax at a = Kon1 C, and its derivatives by the rates.
struct Steady_state {
  Vec2 X;
  std::array<Vec2, kRates> By_rate{};
};

Steady_state Steady_state_of(double a, double kd, double kf, double kb) {
  Steady_state out;
  const double det = a * kb + kd * kb + a * kf;
  if (!(det > 0.0)) return out;
  out.X = {a * kb / det, a * kf / det};
  const std::array<double, kRates> ddet = {kb + kf, kb, a, a + kd};
  const std::array<Vec2, kRates> dnum = {Vec2{kb, kf}, Vec2{0.0, 0.0}, Vec2{0.0, a}, Vec2{a, 0.0}};
  for (std::size_t r = 0; r < kRates; ++r) {
    out.By_rate[r] = {(dnum[r].x1 - out.X.x1 * ddet[r]) / det, (dnum[r].x2 - out.X.x2 * ddet[r]) / det};
  }
  return out;
}

// Multiplies each column of the two rows of gradient (columns values each) by m.
void Propagate(const Mat2& m, double* gradient, std::size_t columns) {
  for (std::size_t a = 0; a < columns; ++a) {
    const double g1 = gradient[a];
    const double g2 = gradient[columns + a];
    gradient[a] = m.a11 * g1 + m.a12 * g2;
    gradient[columns + a] = m.a21 * g1 + m.a22 * g2;
  }
}

void Two_state::Advance(std::size_t j, const double* p, const int* column, std::size_t columns, double* x,
                        double* gradient) const {
  const Cycle& cycle = cycles_->Cycles[j];
  const bool derivatives = gradient != nullptr;
  const auto at = [&](int role) { return Column_in(j, role, column); };
  const auto restart = [&](int role1, int role2) {
    Restart(j, role1, 0, p, column, columns, x, gradient);
    Restart(j, role2, 1, p, column, columns, x, gradient);
  };
  // Adds d x / d rate (scaled by the rate's chain factor) to the rate's column.
  const auto add_rate = [&](int role, const Vec2& d) {
    Add_column(gradient, at(role), d.x1);
    Add_column(gradient + columns, at(role), d.x2);
  };
  const std::array<int, kRates> rate_roles = {kKon, kKoff, kKf, kKb};
  if (Role(j, kS1) >= 0) restart(kS1, kS2);
  const double conc = cycle.Concentration;
  const double kd = Value_at(p, Role(j, kKoff));
  const double kf = Value_at(p, Role(j, kKf));
  const double kb = Value_at(p, Role(j, kKb));
  const bool dissociation = phases_.Dissociation[j];
  Exponential ex;
  if (phases_.Association[j]) {
    const double a = Value_at(p, Role(j, kKon)) * conc;
    const double rmax = Value_at(p, Role(j, kRmax));
    const Steady_state steady = Steady_state_of(a, kd, kf, kb);
    Exponential_of(Matrix_of(a, kd, kf, kb), (dissociation ? cycle.Injection_end : cycle.T.back()) - cycle.Injection_start,
                   derivatives, ex);
    const Vec2 x0{x[0], x[1]};
    const Vec2 es = Times(ex.E, steady.X);
    const Vec2 e_x0 = Times(ex.E, x0);
    const Vec2 by_rmax{steady.X.x1 - es.x1, steady.X.x2 - es.x2};
    x[0] = rmax * by_rmax.x1 + e_x0.x1;
    x[1] = rmax * by_rmax.x2 + e_x0.x2;
    if (derivatives) {
      Propagate(ex.E, gradient, columns);
      const std::array<double, kRates> chain = {conc, 1.0, 1.0, 1.0};
      for (std::size_t r = 0; r < kRates; ++r) {
        const Vec2 de_steady = Times(ex.By_rate[r], steady.X);
        const Vec2 e_dsteady = Times(ex.E, steady.By_rate[r]);
        const Vec2 de_x0 = Times(ex.By_rate[r], x0);
        add_rate(rate_roles[r], {chain[r] * (rmax * (steady.By_rate[r].x1 - de_steady.x1 - e_dsteady.x1) + de_x0.x1),
                                 chain[r] * (rmax * (steady.By_rate[r].x2 - de_steady.x2 - e_dsteady.x2) + de_x0.x2)});
      }
      add_rate(kRmax, by_rmax);
    }
  }
  if (dissociation) {
    if (Role(j, kR01) >= 0) restart(kR01, kR02);
    Exponential_of(Matrix_of(0.0, kd, kf, kb), cycle.T.back() - cycle.Injection_end, derivatives, ex);
    const Vec2 x0{x[0], x[1]};
    const Vec2 next = Times(ex.E, x0);
    x[0] = next.x1;
    x[1] = next.x2;
    if (derivatives) {
      Propagate(ex.E, gradient, columns);
      // The dissociation's matrix does not depend on the association rate a.
      for (std::size_t r = 1; r < kRates; ++r) add_rate(rate_roles[r], Times(ex.By_rate[r], x0));
    }
  }
}

void Two_state::Evaluate(std::size_t c, const double* p, double* response, const Cycle_jacobian& jacobian) const {
  const Cycle& cycle = cycles_->Cycles[c];
  const bool derivatives = jacobian.Values != nullptr;
  // The rate constants' columns, unless only the linear ones are wanted.
  const bool rate_derivatives = derivatives && !jacobian.Linear_only;
  const std::size_t columns = jacobian.Columns;
  // A later injection on its surface starts from the state the earlier ones left.
  const bool carried = Carried(c);
  double carried_start[2] = {0.0, 0.0};
  thread_local std::vector<double> carried_gradient;
  if (carried) {
    if (derivatives) carried_gradient.resize(2 * columns);
    Carried_start(c, p, carried_start, derivatives ? carried_gradient.data() : nullptr);
  }
  const double conc = cycle.Concentration;
  const double ka = phases_.Association[c] ? Value_at(p, Role(c, kKon)) : 0.0;
  const double kd = Value_at(p, Role(c, kKoff));
  const double kf = Value_at(p, Role(c, kKf));
  const double kb = Value_at(p, Role(c, kKb));
  const double rmax = Value_at(p, Role(c, kRmax));
  const Vec2 s = carried ? Vec2{carried_start[0], carried_start[1]} : Vec2{Value_at(p, Role(c, kS1)), Value_at(p, Role(c, kS2))};
  const double start = cycle.Injection_start;
  const double end = cycle.Injection_end;
  const double a = ka * conc;
  // d/dKon1 = C d/da; the rates' columns in the order of kMatrix_by_rate.
  const std::array<double, kRates> chain = {conc, 1.0, 1.0, 1.0};
  const std::array<int, kRates> rate_columns = {Column(c, kKon), Column(c, kKoff), Column(c, kKf), Column(c, kKb)};

  // The association's steady state per unit of Rmax, and its derivatives by the rates.
  const Mat2 association = Matrix_of(a, kd, kf, kb);
  const Steady_state steady_state = Steady_state_of(a, kd, kf, kb);
  const Vec2& steady = steady_state.X;
  const std::array<Vec2, kRates>& steady_by_rate = steady_state.By_rate;

  // The state where the association ends, x_off, and its derivatives: by the rates, by Rmax, by S1, S2.
  Vec2 off{Value_at(p, Role(c, kR01)), Value_at(p, Role(c, kR02))};
  std::array<Vec2, kRates> off_by_rate{};
  Vec2 off_by_rmax{};
  Vec2 off_by_s1{};
  Vec2 off_by_s2{};
  const bool continuity = Role(c, kR01) < 0;
  Exponential ex;
  if (continuity) {
    Exponential_of(association, end - start, rate_derivatives, ex);
    const Vec2 es = Times(ex.E, steady);
    const Vec2 e_s = Times(ex.E, s);
    off_by_rmax = {steady.x1 - es.x1, steady.x2 - es.x2};
    off = {rmax * off_by_rmax.x1 + e_s.x1, rmax * off_by_rmax.x2 + e_s.x2};
    off_by_s1 = {ex.E.a11, ex.E.a21};
    off_by_s2 = {ex.E.a12, ex.E.a22};
    if (rate_derivatives) {
      for (std::size_t r = 0; r < kRates; ++r) {
        const Vec2 de_steady = Times(ex.By_rate[r], steady);
        const Vec2 e_dsteady = Times(ex.E, steady_by_rate[r]);
        const Vec2 de_s = Times(ex.By_rate[r], s);
        off_by_rate[r] = {rmax * (steady_by_rate[r].x1 - de_steady.x1 - e_dsteady.x1) + de_s.x1,
                          rmax * (steady_by_rate[r].x2 - de_steady.x2 - e_dsteady.x2) + de_s.x2};
      }
    }
  }
  const Mat2 dissociation = Matrix_of(0.0, kd, kf, kb);

  for (std::size_t i = 0; i < cycle.T.size(); ++i) {
    const double t = cycle.T[i];
    const double since_start = t - start;
    double* row = derivatives ? jacobian.Values + i * columns : nullptr;
    if (row != nullptr) std::fill(row, row + columns, 0.0);
    const Phase phase = Phase_of(cycle, i);
    double y = Instrument(c, phase, since_start, p, row);
    // The start levels' weights at this point.
    double weights[2] = {0.0, 0.0};
    switch (phase) {
      case Phase::Baseline:
        y += s.x1 + s.x2;
        weights[0] = 1.0;
        weights[1] = 1.0;
        break;
      case Phase::Association: {
        // x = Rmax (steady - E steady) + E S.
        Exponential_of(association, since_start, rate_derivatives, ex);
        const double e_steady = Sum(Times(ex.E, steady));
        y += rmax * (Sum(steady) - e_steady) + Sum(Times(ex.E, s));
        weights[0] = ex.E.a11 + ex.E.a21;
        weights[1] = ex.E.a12 + ex.E.a22;
        if (row == nullptr) break;
        if (rate_derivatives) {
          for (std::size_t r = 0; r < kRates; ++r) {
            const double d = rmax * (Sum(steady_by_rate[r]) - Sum(Times(ex.By_rate[r], steady)) -
                                     Sum(Times(ex.E, steady_by_rate[r]))) +
                             Sum(Times(ex.By_rate[r], s));
            Add_column(row, rate_columns[r], chain[r] * d);
          }
        }
        Set_column(row, Column(c, kRmax), Sum(steady) - e_steady);
        break;
      }
      case Phase::Dissociation: {
        // x = E_d x_off, where E_d does not depend on the association rate a.
        Exponential_of(dissociation, t - end, rate_derivatives, ex);
        y += Sum(Times(ex.E, off));
        const double sum1 = ex.E.a11 + ex.E.a21;
        const double sum2 = ex.E.a12 + ex.E.a22;
        if (continuity) {
          weights[0] = sum1 * off_by_s1.x1 + sum2 * off_by_s1.x2;
          weights[1] = sum1 * off_by_s2.x1 + sum2 * off_by_s2.x2;
        }
        if (row == nullptr) break;
        if (rate_derivatives) {
          for (std::size_t r = 0; r < kRates; ++r) {
            double d = Sum(Times(ex.E, off_by_rate[r]));
            if (r > 0) d += Sum(Times(ex.By_rate[r], off));
            Add_column(row, rate_columns[r], chain[r] * d);
          }
        }
        if (continuity) {
          Set_column(row, Column(c, kRmax), sum1 * off_by_rmax.x1 + sum2 * off_by_rmax.x2);
        } else {
          Set_column(row, Column(c, kR01), sum1);
          Set_column(row, Column(c, kR02), sum2);
        }
        break;
      }
    }
    Set_column(row, Column(c, kS1), weights[0]);
    Set_column(row, Column(c, kS2), weights[1]);
    if (carried) Add_carried(row, columns, carried_gradient.data(), 2, weights);
    response[i] = y;
  }
}

}  // namespace

std::unique_ptr<Kinetic_model> Make_two_state(const Terms& terms, std::shared_ptr<const Cycle_set> cycles) {
  Phase_layout phases = Phase_layout_of(*cycles);
  return std::make_unique<Two_state>(terms, std::move(cycles), std::move(phases), nullptr);
}

}  // namespace Tessel::Kinetics
