#include "kinetics/bivalent_analyte.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>

#include "kinetics/derived_constants.h"
#include "kinetics/model_layout.h"

namespace Tessel::Kinetics {
namespace {

enum Role { kKon1, kKoff1, kKon2, kKoff2, kRmax, kS1, kS2, kR01, kR02, kRI, kOffset, kDrift, kRoles };

// Second-arm association rate constants, 1/(RU*s).
constexpr Bound_pair kKon2_bounds{1e-7, 1e-2};

// Sensitivities carried: by Kon1, Koff1, Kon2, Koff2, Rmax and the phase's two start levels.
enum Sensitivity { kBy_kon1, kBy_koff1, kBy_kon2, kBy_koff2, kBy_rmax, kBy_start1, kBy_start2, kSensitivities };

// The rate equations are quadratic in the states, so their Taylor series at a point follow by one
// recurrence (a Cauchy product per order), as do those of the sensitivity equations S' = J S + df/dtheta.
// Each step is as long as the series of this order keeps its last terms below 1e-13 of the levels, so
// the error stays near that, and the polynomial of a step gives every point inside it: no step is
// rejected, and step lengths change smoothly with the parameters, so the computed response is a smooth
// function of them whose derivatives the sensitivities are.
class Taylor_integrator {
 public:
  static constexpr int kOrder = 16;

  struct Rates {
    double conc, ka1, kd1, ka2, kd2, rmax;
  };

  // Starts at t0 from the levels y (R1, R2) with the sensitivities s[i][j] = d y_i / d theta_j when m > 0.
  void Start(const Rates& rates, double t0, const double* y, const double (*s)[kSensitivities], int m, double scale) {
    rates_ = rates;
    m_ = m;
    t0_ = t0;
    y1_[0] = y[0];
    y2_[0] = y[1];
    for (int j = 0; j < m; ++j) {
      s1_[j][0] = s[0][j];
      s2_[j][0] = s[1][j];
    }
    epsilon_ = 1e-13 * scale;
    steps_ = 0;
    Expand();
  }

  // Moves on to the step that holds t (not before the current step's start); false when the steps ran
  // out or the series stopped being finite.
  bool Reach(double t) {
    while (t > t0_ + h_) {
      if (++steps_ > kStep_budget || !std::isfinite(h_)) return false;
      const double h = h_;
      y1_[0] = Sum(y1_, h);
      y2_[0] = Sum(y2_, h);
      for (int j = 0; j < m_; ++j) {
        s1_[j][0] = Sum(s1_[j], h);
        s2_[j][0] = Sum(s2_[j], h);
      }
      t0_ += h;
      Expand();
    }
    return std::isfinite(y1_[0]) && std::isfinite(y2_[0]);
  }

  // After Reach(t): the levels and sensitivities at t.
  double Level(int i, double t) const { return Sum(i == 0 ? y1_ : y2_, t - t0_); }
  double By(int i, int j, double t) const { return Sum(i == 0 ? s1_[j] : s2_[j], t - t0_); }
  // The response R1 + R2 at t and its sensitivities.
  double Response(double t) const { return Sum(r_, t - t0_); }
  double Response_by(int j, double t) const { return Sum(rs_[j], t - t0_); }
  double Step_start() const { return t0_; }

 private:
  static constexpr long kStep_budget = 50000;
  using Series = std::array<double, kOrder + 1>;

  static double Sum(const Series& series, double tau) {
    double value = series[kOrder];
    for (int k = kOrder - 1; k >= 0; --k) value = value * tau + series[static_cast<std::size_t>(k)];
    return value;
  }

  // The series of the states and sensitivities from their values at t0_, and the step they allow.
  void Expand() {
    const Rates& r = rates_;
    const double a = r.ka1 * r.conc;
    for (int k = 0; k < kOrder; ++k) {
      const auto K = static_cast<std::size_t>(k);
      free_[K] = (k == 0 ? r.rmax : 0.0) - y1_[K] - y2_[K];
      double product = 0.0;  // R1 L
      for (std::size_t i = 0; i <= K; ++i) product += y1_[i] * free_[K - i];
      const double f1 = 2.0 * a * free_[K] - r.kd1 * y1_[K] - r.ka2 * product + 2.0 * r.kd2 * y2_[K];
      const double f2 = r.ka2 * product - 2.0 * r.kd2 * y2_[K];
      y1_[K + 1] = f1 / (k + 1);
      y2_[K + 1] = f2 / (k + 1);
      for (int j = 0; j < m_; ++j) {
        Series& s1 = s1_[j];
        Series& s2 = s2_[j];
        Series& sf = s_free_[j];
        const double s_free = (k == 0 && j == kBy_rmax ? 1.0 : 0.0) - s1[K] - s2[K];
        sf[K] = s_free;
        double s_product = 0.0;
        for (std::size_t i = 0; i <= K; ++i) s_product += s1[i] * free_[K - i] + y1_[i] * sf[K - i];
        double d1 = 2.0 * a * s_free - r.kd1 * s1[K] - r.ka2 * s_product + 2.0 * r.kd2 * s2[K];
        double d2 = r.ka2 * s_product - 2.0 * r.kd2 * s2[K];
        switch (j) {
          case kBy_kon1: d1 += 2.0 * r.conc * free_[K]; break;
          case kBy_koff1: d1 -= y1_[K]; break;
          case kBy_kon2: d1 -= product; d2 += product; break;
          case kBy_koff2: d1 += 2.0 * y2_[K]; d2 -= 2.0 * y2_[K]; break;
          default: break;
        }
        s1[K + 1] = d1 / (k + 1);
        s2[K + 1] = d2 / (k + 1);
      }
    }
    for (std::size_t k = 0; k <= kOrder; ++k) r_[k] = y1_[k] + y2_[k];
    for (int j = 0; j < m_; ++j) {
      for (std::size_t k = 0; k <= kOrder; ++k) rs_[j][k] = s1_[j][k] + s2_[j][k];
    }
    // The last two terms of the series bound the step where they fall below epsilon.
    const double last = std::abs(y1_[kOrder]) + std::abs(y2_[kOrder]);
    const double before = std::abs(y1_[kOrder - 1]) + std::abs(y2_[kOrder - 1]);
    const double scale = epsilon_ + 1e-13 * (std::abs(y1_[0]) + std::abs(y2_[0]));
    double h = std::numeric_limits<double>::infinity();
    if (last > 0.0) h = std::min(h, std::pow(scale / last, 1.0 / kOrder));
    if (before > 0.0) h = std::min(h, std::pow(scale / before, 1.0 / (kOrder - 1)));
    // A state at rest stays there: one step to any time.
    h_ = std::isfinite(h) ? h : std::numeric_limits<double>::max();
  }

  Rates rates_{};
  int m_ = 0;
  double t0_ = 0.0;
  double h_ = 0.0;
  double epsilon_ = 0.0;
  long steps_ = 0;
  Series y1_{}, y2_{}, free_{}, r_{};
  std::array<Series, kSensitivities> s1_{}, s2_{}, s_free_{}, rs_{};
};

class Bivalent_analyte final : public Laid_out_model {
 public:
  Bivalent_analyte(const Terms& terms, std::shared_ptr<const Cycle_set> cycles, Phase_layout phases,
                   const std::vector<Parameter>* parameters)
      : Laid_out_model("bivalent analyte", terms, std::move(cycles), std::move(phases), kRoles) {
    Lay_out();
    Finish(parameters);
  }

  std::unique_ptr<Kinetic_model> On(std::shared_ptr<const Cycle_set> cycles) const override {
    return std::make_unique<Bivalent_analyte>(terms_, std::move(cycles), phases_, &Parameters());
  }

  void Evaluate(std::size_t c, const double* p, double* response, const Cycle_jacobian& jacobian) const override;
  void Advance(std::size_t j, const double* p, const int* column, std::size_t columns, double* x,
               double* gradient) const override;
  std::size_t States() const override { return 2; }
  double Point_cost() const override { return 10.0; }

 private:
  void Lay_out();
};

void Bivalent_analyte::Lay_out() {
  const std::size_t n = cycles_->Cycles.size();
  const bool any_association = Any(phases_.Association);
  const int kon1 = any_association ? Add_global("Kon1", "1/(M*s)", Scale::Log, false, kKon_bounds) : -1;
  const int koff1 = Add_global("Koff1", "1/s", Scale::Log, false, kKoff_bounds);
  const int kon2 = Add_global("Kon2", "1/(RU*s)", Scale::Log, false, kKon2_bounds);
  const int koff2 = Add_global("Koff2", "1/s", Scale::Log, false, kKoff_bounds);
  for (std::size_t c = 0; c < n; ++c) {
    if (phases_.Association[c]) Set(c, kKon1, kon1);
    Set(c, kKoff1, koff1);
    Set(c, kKon2, kon2);
    Set(c, kKoff2, koff2);
  }
  // Rmax enters nonlinearly, through the free ligand, and in the dissociation too (rebinding of the second arm).
  Add_scoped(kRmax, terms_.Rmax == Rmax_scope::Local, "Rmax", "RU", Scale::Linear, false, scales_.Rmax,
             std::vector<bool>(n, true));
  for (std::size_t c = 0; c < n; ++c) {
    if (!phases_.Dissociation[c] || (terms_.Start != Dissociation_start::Free && phases_.Association[c])) continue;
    Set(c, kR01, Add_local(c, "R01", "RU", Scale::Linear, false, scales_.Rmax));
    Set(c, kR02, Add_local(c, "R02", "RU", Scale::Linear, false, scales_.Rmax));
  }
  for (std::size_t c = 0; c < n; ++c) {
    if (!Free_association_start(c)) continue;
    Set(c, kS1, Add_local(c, "S1", "RU", Scale::Linear, false, scales_.Rmax));
    Set(c, kS2, Add_local(c, "S2", "RU", Scale::Linear, false, scales_.Rmax));
  }
  Add_instrument_terms(kRI, kOffset, kDrift);
  if (kon1 >= 0) {
    derived_.push_back(Dissociation_constant_of(static_cast<std::size_t>(kon1), static_cast<std::size_t>(koff1)));
  }
}

void Bivalent_analyte::Advance(std::size_t j, const double* p, const int* column, std::size_t columns, double* x,
                               double* gradient) const {
  const Cycle& cycle = cycles_->Cycles[j];
  const bool derivatives = gradient != nullptr;
  const int m = derivatives ? kSensitivities : 0;
  const auto at = [&](int role) { return Column_in(j, role, column); };
  const auto restart = [&](int role1, int role2) {
    Restart(j, role1, 0, p, column, columns, x, gradient);
    Restart(j, role2, 1, p, column, columns, x, gradient);
  };
  if (Role(j, kS1) >= 0) restart(kS1, kS2);
  const Taylor_integrator::Rates association{cycle.Concentration,
                                             phases_.Association[j] ? Value_at(p, Role(j, kKon1)) : 0.0,
                                             Value_at(p, Role(j, kKoff1)),
                                             Value_at(p, Role(j, kKon2)),
                                             Value_at(p, Role(j, kKoff2)),
                                             Value_at(p, Role(j, kRmax))};
  Taylor_integrator::Rates dissociation = association;
  dissociation.conc = 0.0;
  // Columns of the sensitivities by the rates and Rmax.
  const int columns_of[kBy_start1] = {at(kKon1), at(kKoff1), at(kKon2), at(kKoff2), at(kRmax)};
  double identity[2][kSensitivities] = {};
  identity[0][kBy_start1] = 1.0;
  identity[1][kBy_start2] = 1.0;
  thread_local Taylor_integrator integrator;
  // Moves x and its derivatives over one phase; false where the integration failed.
  const auto phase = [&](const Taylor_integrator::Rates& rates, double from, double to) {
    const double scale = std::max({std::abs(rates.rmax), std::abs(x[0]) + std::abs(x[1]), 1e-6});
    integrator.Start(rates, from, x, identity, m, scale);
    if (!integrator.Reach(to)) {
      constexpr double nan = std::numeric_limits<double>::quiet_NaN();
      x[0] = x[1] = nan;
      if (derivatives) std::fill(gradient, gradient + 2 * columns, nan);
      return false;
    }
    x[0] = integrator.Level(0, to);
    x[1] = integrator.Level(1, to);
    if (!derivatives) return true;
    // The start's derivatives through the phase, then the phase's own.
    const double b11 = integrator.By(0, kBy_start1, to);
    const double b12 = integrator.By(0, kBy_start2, to);
    const double b21 = integrator.By(1, kBy_start1, to);
    const double b22 = integrator.By(1, kBy_start2, to);
    for (std::size_t a = 0; a < columns; ++a) {
      const double g1 = gradient[a];
      const double g2 = gradient[columns + a];
      gradient[a] = b11 * g1 + b12 * g2;
      gradient[columns + a] = b21 * g1 + b22 * g2;
    }
    for (int k = 0; k < kBy_start1; ++k) {
      Add_column(gradient, columns_of[k], integrator.By(0, k, to));
      Add_column(gradient + columns, columns_of[k], integrator.By(1, k, to));
    }
    return true;
  };
  const bool has_dissociation = phases_.Dissociation[j];
  if (phases_.Association[j]) {
    if (!phase(association, cycle.Injection_start, has_dissociation ? cycle.Injection_end : cycle.T.back())) return;
  }
  if (has_dissociation) {
    if (Role(j, kR01) >= 0) restart(kR01, kR02);
    phase(dissociation, cycle.Injection_end, cycle.T.back());
  }
}

void Bivalent_analyte::Evaluate(std::size_t c, const double* p, double* response, const Cycle_jacobian& jacobian) const {
  const Cycle& cycle = cycles_->Cycles[c];
  const bool derivatives = jacobian.Values != nullptr;
  const Taylor_integrator::Rates association{cycle.Concentration,
                                             phases_.Association[c] ? Value_at(p, Role(c, kKon1)) : 0.0,
                                             Value_at(p, Role(c, kKoff1)),
                                             Value_at(p, Role(c, kKon2)),
                                             Value_at(p, Role(c, kKoff2)),
                                             Value_at(p, Role(c, kRmax))};
  Taylor_integrator::Rates dissociation = association;
  dissociation.conc = 0.0;
  const std::size_t columns = jacobian.Columns;
  // Only the instrument's terms enter linearly: their columns need no sensitivities.
  const bool sensitivities = derivatives && !jacobian.Linear_only;
  // A later injection on its surface starts from the state the earlier ones left.
  const bool carried = Carried(c);
  double s[2] = {Value_at(p, Role(c, kS1)), Value_at(p, Role(c, kS2))};
  thread_local std::vector<double> carried_gradient;
  if (carried) {
    if (sensitivities) carried_gradient.resize(2 * columns);
    Carried_start(c, p, s, sensitivities ? carried_gradient.data() : nullptr);
  }
  const bool continuity = Role(c, kR01) < 0;
  const double r0[2] = {Value_at(p, Role(c, kR01)), Value_at(p, Role(c, kR02))};
  // The last two sensitivities only where the phase starts from fitted or carried levels.
  const bool starts = Role(c, kS1) >= 0 || !continuity || carried;
  const int m = sensitivities ? (starts ? kSensitivities : kBy_start1) : 0;
  const double scale = std::max({std::abs(association.rmax), std::abs(s[0]) + std::abs(s[1]),
                                 std::abs(r0[0]) + std::abs(r0[1]), 1e-6});
  const double start = cycle.Injection_start;
  const double end = cycle.Injection_end;
  // Jacobian columns of the sensitivities in each phase.
  const int association_columns[kSensitivities] = {Column(c, kKon1), Column(c, kKoff1), Column(c, kKon2),
                                                   Column(c, kKoff2), Column(c, kRmax), Column(c, kS1),
                                                   Column(c, kS2)};
  int dissociation_columns[kSensitivities];
  std::copy(association_columns, association_columns + kSensitivities, dissociation_columns);
  if (!continuity) {
    dissociation_columns[kBy_start1] = Column(c, kR01);
    dissociation_columns[kBy_start2] = Column(c, kR02);
  }
  // The start levels' sensitivities: the identity on the last two.
  double identity[2][kSensitivities] = {};
  identity[0][kBy_start1] = 1.0;
  identity[1][kBy_start2] = 1.0;

  // Per thread: the integrators hold their series (a few kB), which the stack of a pool's thread need not.
  thread_local Taylor_integrator rising;
  thread_local Taylor_integrator falling;
  bool rising_started = false;
  bool falling_started = false;
  bool failed = false;
  const auto start_rising = [&] {
    rising.Start(association, start, s, identity, m, scale);
    rising_started = true;
  };
  const auto start_falling = [&] {
    if (continuity) {
      if (!rising_started || rising.Step_start() > end) start_rising();
      if (!rising.Reach(end)) {
        failed = true;
        return;
      }
      const double y[2] = {rising.Level(0, end), rising.Level(1, end)};
      double by[2][kSensitivities] = {};
      for (int j = 0; j < m; ++j) {
        by[0][j] = rising.By(0, j, end);
        by[1][j] = rising.By(1, j, end);
      }
      falling.Start(dissociation, end, y, by, m, scale);
    } else {
      falling.Start(dissociation, end, r0, identity, m, scale);
    }
    falling_started = true;
  };

  constexpr double nan = std::numeric_limits<double>::quiet_NaN();
  for (std::size_t i = 0; i < cycle.T.size(); ++i) {
    const double t = cycle.T[i];
    const double since_start = t - start;
    double* row = derivatives ? jacobian.Values + i * columns : nullptr;
    if (row != nullptr) std::fill(row, row + columns, 0.0);
    const Phase phase = Phase_of(cycle, i);
    double y = Instrument(c, phase, since_start, p, row);
    const Taylor_integrator* at = nullptr;
    const int* phase_columns = association_columns;
    double when = t;
    // Whether the carried start shapes the response here.
    bool from_start = true;
    switch (phase) {
      case Phase::Baseline:
        y += s[0] + s[1];
        if (row == nullptr || !sensitivities) break;
        Set_column(row, Column(c, kS1), 1.0);
        Set_column(row, Column(c, kS2), 1.0);
        if (carried) {
          const double ones[2] = {1.0, 1.0};
          Add_carried(row, columns, carried_gradient.data(), 2, ones);
        }
        break;
      case Phase::Association:
        if (!rising_started || t < rising.Step_start()) start_rising();
        if (rising.Reach(t)) at = &rising;
        break;
      case Phase::Dissociation:
        // A point before the injection's end (out of order data) takes the response at the end.
        when = std::max(t, end);
        if (!falling_started || when < falling.Step_start()) start_falling();
        if (!failed && falling.Reach(when)) at = &falling;
        phase_columns = dissociation_columns;
        from_start = continuity;
        break;
    }
    if (at != nullptr) {
      y += at->Response(when);
      for (int j = 0; j < m; ++j) Add_column(row, phase_columns[j], at->Response_by(j, when));
      if (carried && from_start && m == kSensitivities) {
        const double weights[2] = {at->Response_by(kBy_start1, when), at->Response_by(kBy_start2, when)};
        Add_carried(row, columns, carried_gradient.data(), 2, weights);
      }
    } else if (phase != Phase::Baseline) {
      y = nan;
      if (row != nullptr) std::fill(row, row + columns, nan);
    }
    response[i] = y;
  }
}

}  // namespace

std::unique_ptr<Kinetic_model> Make_bivalent_analyte(const Terms& terms, std::shared_ptr<const Cycle_set> cycles) {
  Phase_layout phases = Phase_layout_of(*cycles);
  return std::make_unique<Bivalent_analyte>(terms, std::move(cycles), phases, nullptr);
}

}  // namespace Tessel::Kinetics
