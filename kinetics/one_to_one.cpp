/*
 * Computes the response curve of a one-step binding model for each cycle, with its analytic
 * derivatives. Construction fixes the bookkeeping: Lay_out appends the parameters, notes in roles_
 * which of them each cycle uses, then turns those notes into the Jacobian columns held in used_,
 * columns_ and column_of_. Evaluate reads parameter values through roles_ and writes derivatives
 * through columns_. When a cycle follows an earlier injection on the same surface, Evaluate first
 * calls Carried, which replays the earlier cycles in closed form to find the starting level. On
 * builds a model for other cycles with the phases and parameters of the present one.
 */
#include "kinetics/one_to_one.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>

#include "kinetics/default_bounds.h"
#include "kinetics/derived_constants.h"

namespace Tessel::Kinetics {
namespace {

// Where each role of one cycle lies, -1 where the cycle has none: its parameter's index (roles_), or its
// column in the cycle's Jacobian (columns_).
struct Cycle_slots {
  int Kon = -1;
  int Koff = -1;
  int Rmax = -1;
  // -1 where the dissociation continues from the end of the association; Evaluate and Carried both
  // choose the dissociation's start by this.
  int R0 = -1;
  // Stays -1 in a carried cycle, whose starting level comes from Carried instead.
  int S = -1;
  int RI = -1;
  int Offset = -1;
  int Drift = -1;
};

// Which phases each cycle has, decided once on the full data and kept for thinned copies.
struct Layout {
  // Indexed like Cycle_set::Cycles, so cycles handed to On must keep the number and order of the
  // ones the layout was taken from.
  std::vector<bool> Association;
  std::vector<bool> Dissociation;
};

// After construction no method changes a member: Evaluate and Carried keep their scratch vectors
// thread_local, so threads evaluating the same model do not share them.
class One_to_one final : public Kinetic_model {
 public:
  One_to_one(const Terms& terms, std::shared_ptr<const Cycle_set> cycles, const Layout& layout,
             const std::vector<Parameter>* parameters)
      : terms_(terms), cycles_(std::move(cycles)), layout_(layout) {
    // Lay_out must run even when parameters are given, since it also builds the roles and columns.
    // The given parameters then replace only the records, bounds included, and must have the same
    // order and count as those laid out.
    Lay_out();
    if (parameters != nullptr) parameters_ = *parameters;
  }

  const std::string& Name() const override {
    static const std::string name = "1:1";
    return name;
  }
  const std::vector<Parameter>& Parameters() const override { return parameters_; }
  const std::vector<std::size_t>& Cycle_parameters(std::size_t c) const override { return used_[c]; }
  const std::vector<Derived_constant>& Derived() const override { return derived_; }
  const Cycle_set& Cycles() const override { return *cycles_; }

  // Passing layout_ on keeps the parameter vector the same length even if the new cycles have lost
  // all points of some phase; otherwise a fit's indexes would shift.
  std::unique_ptr<Kinetic_model> On(std::shared_ptr<const Cycle_set> cycles) const override {
    return std::make_unique<One_to_one>(terms_, std::move(cycles), layout_, &parameters_);
  }

  void Evaluate(std::size_t c, const double* p, double* response, const Cycle_jacobian& jacobian) const override;

 private:
  void Lay_out();
  int Add(std::string name, std::string label, std::string unit, Scale scale, bool linear, int cycle,
          Bound_pair bounds);

  Terms terms_;
  std::shared_ptr<const Cycle_set> cycles_;
  Layout layout_;
  std::vector<Parameter> parameters_;
  std::vector<Cycle_slots> roles_;
  std::vector<Cycle_slots> columns_;
  // Parameter indexes of each cycle, ascending and without repeats; the position in the list is
  // the Jacobian column.
  std::vector<std::vector<std::size_t>> used_;
  // Column of each parameter in each carried cycle's Jacobian, -1 where unused (single-cycle kinetics).
  std::vector<std::vector<int>> column_of_;
  std::vector<Derived_constant> derived_;

  // The bound response a carried cycle's injection starts from, and its derivatives by the cycle's
  // columns into gradient (columns values).
  double Carried(std::size_t c, const double* p, double* gradient) const;
};

// The order of the calls fixes the order of the parameter vector, as each returned index is simply
// the position appended to. A cycle of -1 marks a shared parameter.
int One_to_one::Add(std::string name, std::string label, std::string unit, Scale scale, bool linear, int cycle,
                    Bound_pair bounds) {
  Parameter parameter;
  parameter.Name = std::move(name);
  parameter.Label = std::move(label);
  parameter.Unit = std::move(unit);
  parameter.Search = scale;
  parameter.Linear = linear;
  parameter.Cycle = cycle;
  parameter.Min = bounds.Min;
  parameter.Max = bounds.Max;
  parameters_.push_back(std::move(parameter));
  return static_cast<int>(parameters_.size() - 1);
}

void One_to_one::Lay_out() {
  const std::vector<Cycle>& cycles = cycles_->Cycles;
  const std::size_t n = cycles.size();
  const bool any_association = std::find(layout_.Association.begin(), layout_.Association.end(), true) !=
                               layout_.Association.end();
  const Data_scales scales = Scales_of(*cycles_);
  roles_.assign(n, Cycle_slots{});
  // Hands f the cycle as an index, as an int for Parameter::Cycle, and as text counted from 1, so
  // cycle 0 gets names such as "Rmax_1".
  const auto each = [n](auto&& f) {
    for (std::size_t c = 0; c < n; ++c) f(c, static_cast<int>(c), std::to_string(c + 1));
  };
  // Without any association nothing in the data depends on Kon, so it is left out, and with it the
  // dissociation constant and Rmax.
  const int kon = any_association ? Add("Kon", "Kon", "1/(M*s)", Scale::Log, false, -1, kKon_bounds) : -1;
  const int koff = Add("Koff", "Koff", "1/s", Scale::Log, false, -1, kKoff_bounds);
  if (kon >= 0) derived_.push_back(Dissociation_constant_of(kon, koff));
  for (Cycle_slots& roles : roles_) {
    roles.Kon = kon;
    roles.Koff = koff;
  }
  if (terms_.Rmax == Rmax_scope::Global && any_association) {
    const int rmax = Add("Rmax", "Rmax", "RU", Scale::Linear, true, -1, scales.Rmax);
    each([&](std::size_t c, int, const std::string&) {
      if (layout_.Association[c]) roles_[c].Rmax = rmax;
    });
  } else if (terms_.Rmax == Rmax_scope::Local) {
    each([&](std::size_t c, int ci, const std::string& k) {
      if (layout_.Association[c]) roles_[c].Rmax = Add("Rmax_" + k, "Rmax (cycle " + k + ")", "RU", Scale::Linear, true, ci, scales.Rmax);
    });
  }
  // A cycle without an association has no end level to continue from, so it gets an R0 whatever
  // the chosen start.
  each([&](std::size_t c, int ci, const std::string& k) {
    if (layout_.Dissociation[c] && (terms_.Start == Dissociation_start::Free || !layout_.Association[c])) {
      roles_[c].R0 = Add("R0_" + k, "R0 (cycle " + k + ")", "RU", Scale::Linear, true, ci, scales.Level);
    }
  });
  if (terms_.Assoc_start == Association_start::Free) {
    each([&](std::size_t c, int ci, const std::string& k) {
      // A later injection on the same surface starts from what the earlier ones left.
      if (layout_.Association[c] && cycles[c].Previous < 0) {
        roles_[c].S = Add("S_" + k, "S (cycle " + k + ")", "RU", Scale::Linear, true, ci, scales.Level);
      }
    });
  }
  if (terms_.Bulk == Bulk_term::Local) {
    each([&](std::size_t c, int ci, const std::string& k) {
      if (layout_.Association[c]) roles_[c].RI = Add("RI_" + k, "RI (cycle " + k + ")", "RU", Scale::Linear, true, ci, scales.Level);
    });
  }
  if (terms_.Offset == Offset_term::Global) {
    const int offset = Add("offset", "offset", "RU", Scale::Linear, true, -1, scales.Level);
    for (Cycle_slots& roles : roles_) roles.Offset = offset;
  } else if (terms_.Offset == Offset_term::Local) {
    each([&](std::size_t c, int ci, const std::string& k) {
      roles_[c].Offset = Add("offset_" + k, "offset (cycle " + k + ")", "RU", Scale::Linear, true, ci, scales.Level);
    });
  }
  if (terms_.Drift == Drift_term::Local) {
    each([&](std::size_t c, int ci, const std::string& k) {
      roles_[c].Drift = Add("drift_" + k, "drift (cycle " + k + ")", "RU/s", Scale::Linear, true, ci, scales.Drift);
    });
  }

  used_.assign(n, {});
  columns_.assign(n, Cycle_slots{});
  column_of_.assign(n, {});
  for (std::size_t c = 0; c < n; ++c) {
    const Cycle_slots& r = roles_[c];
    // Kon and Rmax enter only where the cycle has an association, Koff everywhere.
    const bool association = layout_.Association[c];
    // The two arrays run in parallel: entry j of column is the slot to receive the column of the
    // parameter in entry j of role. A new role has to be added to both at the same position.
    std::array<int*, 8> column = {&columns_[c].Kon, &columns_[c].Koff, &columns_[c].Rmax, &columns_[c].R0,
                                  &columns_[c].S,   &columns_[c].RI,   &columns_[c].Offset, &columns_[c].Drift};
    const std::array<int, 8> role = {association ? r.Kon : -1, r.Koff, r.Rmax, r.R0, r.S, r.RI, r.Offset, r.Drift};
    std::vector<std::pair<int, int*>> present;
    for (std::size_t j = 0; j < role.size(); ++j) {
      if (role[j] >= 0) present.emplace_back(role[j], column[j]);
    }
    // A carried start depends on the earlier cycles of the surface: their Rmax, R0 and first S.
    std::vector<int> earlier;
    if (association) {
      // The walk follows Previous back to the surface's first cycle and ends at a negative index.
      // RI, offset and drift are not collected, since they add to the signal without changing the
      // bound level handed on.
      for (int j = cycles[c].Previous; j >= 0; j = cycles[static_cast<std::size_t>(j)].Previous) {
        const Cycle_slots& e = roles_[static_cast<std::size_t>(j)];
        for (const int role_of_earlier : {r.Kon, r.Koff, e.Rmax, e.R0, e.S}) {
          if (role_of_earlier >= 0) earlier.push_back(role_of_earlier);
        }
      }
    }
    // Merges both lists into one sorted list, where a parameter's position is its column. Say Kon
    // is 0, Koff 1 and Rmax_1 to Rmax_3 are 2 to 4, with no other parameters, and the third cycle
    // follows the first: it has 0, 1, 4 of its own and 0, 1, 2 from earlier, which gives 0, 1, 2,
    // 4. Rmax_3 gets column 3, and column_of_ reads 0, 1, 2, -1, 3.
    std::vector<int> all;
    for (const auto& [index, slot] : present) all.push_back(index);
    all.insert(all.end(), earlier.begin(), earlier.end());
    std::sort(all.begin(), all.end());
    all.erase(std::unique(all.begin(), all.end()), all.end());
    for (const int index : all) used_[c].push_back(static_cast<std::size_t>(index));
    for (const auto& [index, slot] : present) {
      *slot = static_cast<int>(std::lower_bound(all.begin(), all.end(), index) - all.begin());
    }
    // Left empty for the other cycles; Evaluate takes a non-empty entry as the sign of a carried
    // cycle.
    if (!earlier.empty()) {
      column_of_[c].assign(parameters_.size(), -1);
      for (std::size_t a = 0; a < all.size(); ++a) column_of_[c][static_cast<std::size_t>(all[a])] = static_cast<int>(a);
    }
  }
}

// Starts from an empty surface, or from the first cycle's S, and moves the level to each earlier
// cycle's last point in turn, that point being the next cycle's start. g follows along as the
// derivatives of level. Only valid for a cycle whose column_of_ is filled; gradient must hold
// used_[c].size() values.
double One_to_one::Carried(std::size_t c, const double* p, double* gradient) const {
  const std::vector<Cycle>& cycles = cycles_->Cycles;
  const std::vector<int>& column = column_of_[c];
  const std::size_t columns = used_[c].size();
  std::fill(gradient, gradient + columns, 0.0);
  // The surface's cycles from its first to the one before c.
  thread_local std::vector<std::size_t> chain;
  chain.clear();
  // The links lead backwards, so the chain is gathered last cycle first and replayed in reverse
  // below.
  for (int j = cycles[c].Previous; j >= 0; j = cycles[static_cast<std::size_t>(j)].Previous) {
    chain.push_back(static_cast<std::size_t>(j));
  }
  thread_local std::vector<double> g;
  thread_local std::vector<double> work;
  g.assign(columns, 0.0);
  work.assign(columns, 0.0);
  const auto at = [&column](int index) { return index >= 0 ? column[static_cast<std::size_t>(index)] : -1; };
  const int kon_column = at(roles_[c].Kon);
  // Koff is laid out for every cycle, so its column is always there and is used below without the
  // test that Kon needs.
  const int koff_column = at(roles_[c].Koff);
  const double ka = roles_[c].Kon >= 0 ? p[roles_[c].Kon] : 0.0;
  const double kd = p[roles_[c].Koff];
  double level = 0.0;
  for (auto j = chain.rbegin(); j != chain.rend(); ++j) {
    const Cycle& cycle = cycles[*j];
    const Cycle_slots& r = roles_[*j];
    // A fitted level replaces whatever was there, so the derivatives gathered so far are dropped,
    // not added to.
    if (r.S >= 0) {
      level = p[r.S];
      g.assign(columns, 0.0);
      g[static_cast<std::size_t>(at(r.S))] = 1.0;
    }
    const double conc = cycle.Concentration;
    const double rmax = r.Rmax >= 0 ? p[r.Rmax] : 0.0;
    const double k = ka * conc + kd;
    // The tests on k avoid 0/0 when both ka * conc and kd are zero; the level then stays where it
    // was.
    const double fraction = k > 0.0 ? ka * conc / k : 0.0;
    const double fraction_ka = k > 0.0 ? conc * kd / (k * k) : 0.0;
    const double fraction_kd = k > 0.0 ? -ka * conc / (k * k) : 0.0;
    const double last = cycle.T.back();
    // The bound response a time tau into the association, from level, and its derivatives into work.
    const auto association = [&](double tau) {
      const double e = std::exp(-k * tau);
      // expm1 keeps the digits that 1 - exp would lose when k * tau is small.
      const double rise = -std::expm1(-k * tau);
      // The derivatives of the incoming level fade with the same factor as the level. This cycle's
      // own terms are then added, because shared parameters such as Koff already carry a part from
      // earlier cycles.
      for (std::size_t a = 0; a < columns; ++a) work[a] = e * g[a];
      if (kon_column >= 0) {
        work[static_cast<std::size_t>(kon_column)] += rmax * (fraction_ka * rise + fraction * tau * conc * e) - level * tau * conc * e;
      }
      work[static_cast<std::size_t>(koff_column)] += rmax * (fraction_kd * rise + fraction * tau * e) - level * tau * e;
      if (r.Rmax >= 0) work[static_cast<std::size_t>(at(r.Rmax))] += fraction * rise;
      return rmax * fraction * rise + level * e;
    };
    const bool dissociation = Has_phase(cycle, Phase::Dissociation);
    // With no dissociation points the cycle ends within its injection, so the level at its last
    // point is what passes on.
    if (!dissociation) {
      level = association(last - cycle.Injection_start);
      g = work;
      continue;
    }
    double r0 = 0.0;
    // A fitted R0 cuts the link to everything before it: only its own derivative is left, equal to
    // 1.
    if (r.R0 >= 0) {
      r0 = p[r.R0];
      std::fill(work.begin(), work.end(), 0.0);
      work[static_cast<std::size_t>(at(r.R0))] = 1.0;
    } else {
      r0 = association(cycle.Injection_end - cycle.Injection_start);
    }
    const double since_end = last - cycle.Injection_end;
    const double decay = std::exp(-kd * since_end);
    // Product rule on r0 * exp(-kd * since_end): the start's derivatives decay, and Koff gains a
    // term from the exponent. With r0 = 100, kd = 0.01 and since_end = 100, the level falls to
    // about 36.8 and that term is about -3680.
    for (std::size_t a = 0; a < columns; ++a) g[a] = decay * work[a];
    g[static_cast<std::size_t>(koff_column)] -= since_end * r0 * decay;
    level = r0 * decay;
  }
  std::copy(g.begin(), g.end(), gradient);
  return level;
}

// Works out what is constant over the cycle first, then makes one pass over the points. A null
// jacobian.Values skips the derivatives; otherwise Columns must equal used_[c].size(), as the
// columns written and the carried gradient are sized by that list.
void One_to_one::Evaluate(std::size_t c, const double* p, double* response, const Cycle_jacobian& jacobian) const {
  const Cycle& cycle = cycles_->Cycles[c];
  const Cycle_slots& r = roles_[c];
  const Cycle_slots& col = columns_[c];
  const auto value = [p](int index) { return index >= 0 ? p[index] : 0.0; };
  const double conc = cycle.Concentration;
  // Kon's index is shared by every cycle, so it is masked here just as Lay_out masks its column.
  const double ka = layout_.Association[c] ? value(r.Kon) : 0.0;
  const double kd = value(r.Koff);
  const double rmax = value(r.Rmax);
  const std::size_t columns = jacobian.Columns;
  // A later injection on its surface starts from the bound response the earlier ones left.
  const bool carried = !column_of_[c].empty();
  thread_local std::vector<double> carried_gradient;
  double s = value(r.S);
  if (carried) {
    // Carried writes its gradient without a null test, so the buffer is sized even when no
    // Jacobian is wanted.
    carried_gradient.resize(used_[c].size());
    s = Carried(c, p, carried_gradient.data());
  }
  const double ri = value(r.RI);
  const double offset = value(r.Offset);
  const double drift = value(r.Drift);
  const double start = cycle.Injection_start;
  const double end = cycle.Injection_end;

  const double k = ka * conc + kd;
  const double fraction = k > 0.0 ? ka * conc / k : 0.0;  // Req per unit of Rmax
  // d fraction / d ka = C kd / k², d fraction / d kd = -ka C / k².
  const double fraction_ka = k > 0.0 ? conc * kd / (k * k) : 0.0;
  const double fraction_kd = k > 0.0 ? -ka * conc / (k * k) : 0.0;

  // The bound response where the association ends, which a continuous dissociation starts from.
  const double te = end - start;
  const double e_end = std::exp(-k * te);
  const double rise_end = -std::expm1(-k * te);
  // With ka = 1e5, conc = 1e-7 and kd = 0.01, k is 0.02 and fraction 0.5; after te = 100 the rise
  // is about 0.865, so a_end is about 0.432 of Rmax.
  const double a_end = fraction * rise_end;
  const double a_end_ka = fraction_ka * rise_end + fraction * te * conc * e_end;
  const double a_end_kd = fraction_kd * rise_end + fraction * te * e_end;
  const bool continuity = r.R0 < 0;
  // Bulk is left out of the start, so RI drops away as soon as the injection ends. A fitted R0
  // does not depend on the rate constants, hence the zero derivatives below.
  const double r0 = continuity ? rmax * a_end + s * e_end : value(r.R0);
  const double r0_ka = continuity ? rmax * a_end_ka - s * te * conc * e_end : 0.0;
  const double r0_kd = continuity ? rmax * a_end_kd - s * te * e_end : 0.0;

  const std::size_t n = cycle.T.size();
  for (std::size_t i = 0; i < n; ++i) {
    const double t = cycle.T[i];
    const double since_start = t - start;
    double* row = jacobian.Values != nullptr ? jacobian.Values + i * columns : nullptr;
    // Each phase sets only some of the columns, so the rest must already be zero.
    if (row != nullptr) std::fill(row, row + columns, 0.0);
    const auto set = [row](int column, double derivative) {
      if (row != nullptr && column >= 0) row[column] = derivative;
    };
    // The carried start's derivatives, times the start's weight at this point.
    const auto add_carried = [&](double weight) {
      if (row == nullptr || !carried) return;
      for (std::size_t a = 0; a < columns; ++a) row[a] += weight * carried_gradient[a];
    };
    // Drift is counted from the injection start, so it contributes nothing there and has the
    // opposite sign before it.
    double y = offset + drift * since_start;
    set(col.Offset, 1.0);
    set(col.Drift, since_start);
    switch (Phase_of(cycle, i)) {
      case Phase::Baseline:
        y += s;
        set(col.S, 1.0);
        add_carried(1.0);
        break;
      case Phase::Association: {
        // One exponential a point: 1 + expm1 gives exp to within a rounding of 1, far below the noise.
        const double rise = -std::expm1(-k * since_start);
        const double e = 1.0 - rise;
        const double a = fraction * rise;
        y += rmax * a + s * e + ri;
        set(col.Kon, rmax * (fraction_ka * rise + fraction * since_start * conc * e) - s * since_start * conc * e);
        set(col.Koff, rmax * (fraction_kd * rise + fraction * since_start * e) - s * since_start * e);
        set(col.Rmax, a);
        set(col.S, e);
        set(col.RI, 1.0);
        // Has to follow the set calls: they overwrite, and Kon, Koff or a shared Rmax may get a
        // part from this cycle and a part from the carried start.
        add_carried(e);
        break;
      }
      case Phase::Dissociation: {
        const double since_end = t - end;
        const double e = std::exp(-kd * since_end);
        // Koff acts twice here, through the starting level r0 and through the decay, so its
        // derivative has two terms.
        y += r0 * e;
        set(col.Kon, r0_ka * e);
        set(col.Koff, r0_kd * e - since_end * r0 * e);
        // Rmax, S and the carried level reach the dissociation only through a continuous start;
        // with a fitted R0 their columns stay zero.
        if (continuity) {
          set(col.Rmax, a_end * e);
          set(col.S, e_end * e);
          add_carried(e_end * e);
        }
        set(col.R0, e);
        break;
      }
    }
    response[i] = y;
  }
}

Layout Layout_of(const Cycle_set& cycles) {
  Layout layout;
  for (const Cycle& cycle : cycles.Cycles) {
    layout.Association.push_back(Has_phase(cycle, Phase::Association));
    layout.Dissociation.push_back(Has_phase(cycle, Phase::Dissociation));
  }
  return layout;
}

}  // namespace

// The layout is read before cycles is moved from, and cycles must not be null. Passing no
// parameters keeps the bounds Lay_out derives from these data.
std::unique_ptr<Kinetic_model> Make_one_to_one(const Terms& terms, std::shared_ptr<const Cycle_set> cycles) {
  const Layout layout = Layout_of(*cycles);
  return std::make_unique<One_to_one>(terms, std::move(cycles), layout, nullptr);
}

}  // namespace Tessel::Kinetics
