#include "kinetics/mass_transport.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "kinetics/derived_constants.h"
#include "kinetics/model_layout.h"

namespace Tessel::Kinetics {

double Mass_transport_phase(double kon, double koff, double ktr, double rmax, double conc, double r0, double since,
                            double* derivatives) {
  enum { kKa, kKd, kKtr, kRm, kR0, kN };
  const double a = kon * conc;
  const double k = a + koff;
  const double req = k > 0.0 ? a * rmax / k : 0.0;
  const double beta = kon / ktr;
  const double A = 1.0 + beta * (rmax - req);
  const double w0 = req - r0;
  const double start_slope = A + beta * w0;  // 1 + beta (Rmax - r0): the transport factor at the start
  if (!(start_slope > 0.0) || !(A > 0.0)) {
    if (derivatives != nullptr) std::fill(derivatives, derivatives + kN, std::numeric_limits<double>::quiet_NaN());
    return std::numeric_limits<double>::quiet_NaN();
  }
  // F(z) = A z + beta w0 (e^z - 1) + k t = 0 with w = w0 e^z: F is increasing, convex for beta w0 >= 0 and
  // concave otherwise, and the start -k t / (A + beta w0) lies on the side from which Newton's steps
  // approach the root monotonically.
  const double bw0 = beta * w0;
  double z = -k * since / start_slope;
  for (int iteration = 0; iteration < 100; ++iteration) {
    const double f = A * z + bw0 * std::expm1(z) + k * since;
    const double slope = A + bw0 * std::exp(z);
    const double step = f / slope;
    z -= step;
    if (!(std::abs(step) > 4.0 * std::numeric_limits<double>::epsilon() * std::max(1.0, std::abs(z)))) break;
  }
  const double ez = std::exp(z);
  const double w = w0 * ez;
  if (derivatives != nullptr) {
    const double g_z = A + beta * w;
    // Derivatives of the inputs by Kon, Koff, ktr, Rmax, r0.
    const double k_by[kN] = {conc, 1.0, 0.0, 0.0, 0.0};
    const double req_by[kN] = {k > 0.0 ? conc * rmax * koff / (k * k) : 0.0, k > 0.0 ? -a * rmax / (k * k) : 0.0, 0.0,
                               k > 0.0 ? a / k : 0.0, 0.0};
    const double beta_by[kN] = {1.0 / ktr, 0.0, -beta / ktr, 0.0, 0.0};
    const double rm_by[kN] = {0.0, 0.0, 0.0, 1.0, 0.0};
    const double r0_by[kN] = {0.0, 0.0, 0.0, 0.0, 1.0};
    const double em1 = std::expm1(z);
    for (int j = 0; j < kN; ++j) {
      const double a_by = beta_by[j] * (rmax - req) + beta * (rm_by[j] - req_by[j]);
      const double w0_by = req_by[j] - r0_by[j];
      const double g_by = a_by * z + (beta_by[j] * w0 + beta * w0_by) * em1 + k_by[j] * since;
      const double z_by = -g_by / g_z;
      derivatives[j] = req_by[j] - w0_by * ez - w * z_by;
    }
  }
  return req - w;
}

namespace {

enum Role { kKon, kKoff, kKtr, kRmax, kS, kR0, kRI, kOffset, kDrift, kRoles };

// Transport coefficients of SPR flow cells, RU/(M*s).
constexpr Bound_pair kKtr_bounds{1e6, 1e12};

// Free start levels are fractions of Rmax: above Rmax + ktr / Kon the transport factor changes sign and
// the rate equation has no solution, and no surface binds more than its Rmax.
constexpr Bound_pair kFraction_bounds{0.0, 1.0};

class Mass_transport final : public Laid_out_model {
 public:
  Mass_transport(const Terms& terms, std::shared_ptr<const Cycle_set> cycles, Phase_layout phases,
                 const std::vector<Parameter>* parameters)
      : Laid_out_model("mass transport", terms, std::move(cycles), std::move(phases), kRoles) {
    Lay_out();
    Finish(parameters);
  }

  std::unique_ptr<Kinetic_model> On(std::shared_ptr<const Cycle_set> cycles) const override {
    return std::make_unique<Mass_transport>(terms_, std::move(cycles), phases_, &Parameters());
  }

  void Evaluate(std::size_t c, const double* p, double* response, const Cycle_jacobian& jacobian) const override;
  void Advance(std::size_t j, const double* p, const int* column, std::size_t columns, double* x,
               double* gradient) const override;
  std::size_t States() const override { return 1; }
  double Point_cost() const override { return 2.0; }

 private:
  void Lay_out();
};

void Mass_transport::Lay_out() {
  const std::size_t n = cycles_->Cycles.size();
  // Kon and Rmax act in the dissociation too (rebinding through the transport factor): every cycle has them.
  const int kon = Add_global("Kon", "1/(M*s)", Scale::Log, false, kKon_bounds);
  const int koff = Add_global("Koff", "1/s", Scale::Log, false, kKoff_bounds);
  const int ktr = Add_global("ktr", "RU/(M*s)", Scale::Log, false, kKtr_bounds);
  Set_all(kKon, kon);
  Set_all(kKoff, koff);
  Set_all(kKtr, ktr);
  // Rmax enters nonlinearly: through the transport factor.
  Add_scoped(kRmax, terms_.Rmax == Rmax_scope::Local, "Rmax", "RU", Scale::Linear, false, scales_.Rmax,
             std::vector<bool>(n, true));
  for (std::size_t c = 0; c < n; ++c) {
    if (phases_.Dissociation[c] && (terms_.Start == Dissociation_start::Free || !phases_.Association[c])) {
      Set(c, kR0, Add_local(c, "R0_fraction", "1", Scale::Linear, false, kFraction_bounds));
    }
  }
  for (std::size_t c = 0; c < n; ++c) {
    if (Free_association_start(c)) Set(c, kS, Add_local(c, "S_fraction", "1", Scale::Linear, false, kFraction_bounds));
  }
  Add_instrument_terms(kRI, kOffset, kDrift);
  if (Any(phases_.Association)) {
    derived_.push_back(Dissociation_constant_of(static_cast<std::size_t>(kon), static_cast<std::size_t>(koff)));
  }
}

void Mass_transport::Advance(std::size_t j, const double* p, const int* column, std::size_t columns, double* x,
                             double* gradient) const {
  const Cycle& cycle = cycles_->Cycles[j];
  const auto at = [&](int role) { return Column_in(j, role, column); };
  const double ka = Value_at(p, Role(j, kKon));
  const double kd = Value_at(p, Role(j, kKoff));
  const double ktr = Value_at(p, Role(j, kKtr));
  const double rmax = Value_at(p, Role(j, kRmax));
  const int columns_of[4] = {at(kKon), at(kKoff), at(kKtr), at(kRmax)};
  // A fitted level, a fraction of Rmax, replaces what came before.
  const auto restart = [&](int role) {
    const double fraction = p[Role(j, role)];
    x[0] = fraction * rmax;
    if (gradient == nullptr) return;
    std::fill(gradient, gradient + columns, 0.0);
    Add_column(gradient, at(role), rmax);
    Add_column(gradient, columns_of[3], fraction);
  };
  // Moves the level over one phase at the concentration.
  const auto phase = [&](double conc, double since) {
    double by[5];
    x[0] = Mass_transport_phase(ka, kd, ktr, rmax, conc, x[0], since, gradient != nullptr ? by : nullptr);
    if (gradient == nullptr) return;
    for (std::size_t a = 0; a < columns; ++a) gradient[a] *= by[4];
    for (int k = 0; k < 4; ++k) Add_column(gradient, columns_of[k], by[k]);
  };
  if (Role(j, kS) >= 0) restart(kS);
  const bool dissociation = phases_.Dissociation[j];
  if (phases_.Association[j]) {
    phase(cycle.Concentration, (dissociation ? cycle.Injection_end : cycle.T.back()) - cycle.Injection_start);
  }
  if (dissociation) {
    if (Role(j, kR0) >= 0) restart(kR0);
    phase(0.0, cycle.T.back() - cycle.Injection_end);
  }
}

void Mass_transport::Evaluate(std::size_t c, const double* p, double* response, const Cycle_jacobian& jacobian) const {
  const Cycle& cycle = cycles_->Cycles[c];
  const double ka = Value_at(p, Role(c, kKon));
  const double kd = Value_at(p, Role(c, kKoff));
  const double ktr = Value_at(p, Role(c, kKtr));
  const double rmax = Value_at(p, Role(c, kRmax));
  const std::size_t columns = jacobian.Columns;
  // Only the instrument's terms enter linearly: their columns need none of the phase's derivatives.
  const bool derivatives = jacobian.Values != nullptr && !jacobian.Linear_only;
  // A later injection on its surface starts from the level the earlier ones left.
  const bool carried = Carried(c);
  thread_local std::vector<double> carried_gradient;
  double s_fraction = Value_at(p, Role(c, kS));
  double s = s_fraction * rmax;
  if (carried) {
    if (derivatives) carried_gradient.resize(columns);
    Carried_start(c, p, &s, derivatives ? carried_gradient.data() : nullptr);
    s_fraction = 0.0;
  }
  const double start = cycle.Injection_start;
  const double end = cycle.Injection_end;
  // Columns of Kon, Koff, ktr and Rmax.
  const int columns_of[4] = {Column(c, kKon), Column(c, kKoff), Column(c, kKtr), Column(c, kRmax)};
  const bool continuity = Role(c, kR0) < 0;
  // The dissociation's start and its derivatives by Kon, Koff, ktr, Rmax and S (in RU).
  double off_by[5] = {0.0, 0.0, 0.0, 0.0, 0.0};
  const double r0_fraction = Value_at(p, Role(c, kR0));
  const double r0 = continuity ? Mass_transport_phase(ka, kd, ktr, rmax, cycle.Concentration, s, end - start,
                                                      derivatives ? off_by : nullptr)
                               : r0_fraction * rmax;
  if (!continuity) off_by[3] = r0_fraction;
  double by[5];
  for (std::size_t i = 0; i < cycle.T.size(); ++i) {
    const double t = cycle.T[i];
    const double since_start = t - start;
    double* row = jacobian.Values != nullptr ? jacobian.Values + i * columns : nullptr;
    if (row != nullptr) std::fill(row, row + columns, 0.0);
    const Phase phase = Phase_of(cycle, i);
    double y = Instrument(c, phase, since_start, p, row);
    if (!derivatives) row = nullptr;
    // The start level's weight at this point.
    double weight = 0.0;
    switch (phase) {
      case Phase::Baseline:
        y += s;
        weight = 1.0;
        Set_column(row, Column(c, kS), rmax);
        Add_column(row, Column(c, kRmax), s_fraction);
        break;
      case Phase::Association:
        y += Mass_transport_phase(ka, kd, ktr, rmax, cycle.Concentration, s, since_start, row != nullptr ? by : nullptr);
        if (row == nullptr) break;
        weight = by[4];
        by[3] += by[4] * s_fraction;
        for (int j = 0; j < 4; ++j) Add_column(row, columns_of[j], by[j]);
        Set_column(row, Column(c, kS), by[4] * rmax);
        break;
      case Phase::Dissociation:
        y += Mass_transport_phase(ka, kd, ktr, rmax, 0.0, r0, t - end, row != nullptr ? by : nullptr);
        if (row == nullptr) break;
        if (continuity) {
          // Through S = S_fraction Rmax as well.
          const double by_s = by[4] * off_by[4];
          weight = by_s;
          for (int j = 0; j < 4; ++j) Add_column(row, columns_of[j], by[j] + by[4] * off_by[j]);
          Add_column(row, columns_of[3], by_s * s_fraction);
          Set_column(row, Column(c, kS), by_s * rmax);
        } else {
          for (int j = 0; j < 4; ++j) Add_column(row, columns_of[j], by[j] + by[4] * off_by[j]);
          Set_column(row, Column(c, kR0), by[4] * rmax);
        }
        break;
    }
    if (carried && row != nullptr) Add_carried(row, columns, carried_gradient.data(), 1, &weight);
    response[i] = y;
  }
}

}  // namespace

std::unique_ptr<Kinetic_model> Make_mass_transport(const Terms& terms, std::shared_ptr<const Cycle_set> cycles) {
  Phase_layout phases = Phase_layout_of(*cycles);
  return std::make_unique<Mass_transport>(terms, std::move(cycles), phases, nullptr);
}

}  // namespace Tessel::Kinetics
