/*
 * Ties each cycle's roles to positions in the parameter vector and to columns of that cycle's
 * Jacobian, in flat tables where -1 means absent. A model first adds its parameters and assigns
 * them to roles, then calls Finish, which derives the columns; evaluation only reads them. Where a
 * cycle continues an earlier one's level, Carried_start replays the earlier cycles through the
 * model's Advance, with derivatives in the later cycle's columns.
 */
#include "kinetics/model_layout.h"

#include <algorithm>
#include <utility>

namespace Tessel::Kinetics {

Phase_layout Phase_layout_of(const Cycle_set& cycles) {
  Phase_layout layout;
  for (const Cycle& cycle : cycles.Cycles) {
    layout.Association.push_back(Has_phase(cycle, Phase::Association));
    layout.Dissociation.push_back(Has_phase(cycle, Phase::Dissociation));
  }
  return layout;
}

bool Any(const std::vector<bool>& flags) { return std::find(flags.begin(), flags.end(), true) != flags.end(); }

// The argument cycles is already moved from when scales_, roles_ and columns_ are computed, so the
// member cycles_ must be declared before them.
Laid_out_model::Laid_out_model(std::string name, const Terms& terms, std::shared_ptr<const Cycle_set> cycles,
                               Phase_layout phases, std::size_t roles)
    : terms_(terms),
      cycles_(std::move(cycles)),
      phases_(std::move(phases)),
      scales_(Scales_of(*cycles_)),
      name_(std::move(name)),
      role_count_(roles),
      roles_(cycles_->Cycles.size() * roles, -1),
      columns_(cycles_->Cycles.size() * roles, -1) {}

int Laid_out_model::Add_global(const std::string& name, const std::string& unit, Scale scale, bool linear,
                               Bound_pair bounds) {
  Parameter parameter;
  parameter.Name = name;
  parameter.Label = name;
  parameter.Unit = unit;
  parameter.Search = scale;
  parameter.Linear = linear;
  parameter.Min = bounds.Min;
  parameter.Max = bounds.Max;
  parameters_.push_back(std::move(parameter));
  return static_cast<int>(parameters_.size() - 1);
}

int Laid_out_model::Add_local(std::size_t c, const std::string& name, const std::string& unit, Scale scale,
                              bool linear, Bound_pair bounds) {
  // Names count cycles from 1, the Cycle field from 0: c = 2 gives RI_3 with Cycle 2.
  const std::string k = std::to_string(c + 1);
  const int index = Add_global(name + "_" + k, unit, scale, linear, bounds);
  Parameter& parameter = parameters_.back();
  parameter.Label = name + " (cycle " + k + ")";
  parameter.Cycle = static_cast<int>(c);
  return index;
}

void Laid_out_model::Add_scoped(int role, bool local, const std::string& name, const std::string& unit, Scale scale,
                                bool linear, Bound_pair bounds, const std::vector<bool>& wanted) {
  if (!Any(wanted)) return;
  // With wanted {true, false, true}, a local term adds two parameters, _1 and _3, and a shared one
  // a single parameter for both cycles; the middle cycle's role stays unset.
  const int shared = local ? -1 : Add_global(name, unit, scale, linear, bounds);
  for (std::size_t c = 0; c < wanted.size(); ++c) {
    if (wanted[c]) Set(c, role, local ? Add_local(c, name, unit, scale, linear, bounds) : shared);
  }
}

void Laid_out_model::Set_all(int role, int index) {
  for (std::size_t c = 0; c < cycles_->Cycles.size(); ++c) Set(c, role, index);
}

void Laid_out_model::Add_instrument_terms(int ri_role, int offset_role, int drift_role) {
  // Only the terms chosen: a point's instrument part then costs nothing where there are none.
  ri_role_ = terms_.Bulk != Bulk_term::None ? ri_role : -1;
  offset_role_ = terms_.Offset != Offset_term::None ? offset_role : -1;
  drift_role_ = terms_.Drift != Drift_term::None ? drift_role : -1;
  const std::size_t n = cycles_->Cycles.size();
  if (terms_.Bulk == Bulk_term::Local) {
    for (std::size_t c = 0; c < n; ++c) {
      // Instrument adds this term in the association only, so elsewhere it would be a parameter
      // without effect on the response.
      if (phases_.Association[c]) Set(c, ri_role, Add_local(c, "RI", "RU", Scale::Linear, true, scales_.Level));
    }
  }
  if (terms_.Offset == Offset_term::Global) {
    Set_all(offset_role, Add_global("offset", "RU", Scale::Linear, true, scales_.Level));
  } else if (terms_.Offset == Offset_term::Local) {
    for (std::size_t c = 0; c < n; ++c) Set(c, offset_role, Add_local(c, "offset", "RU", Scale::Linear, true, scales_.Level));
  }
  if (terms_.Drift == Drift_term::Local) {
    for (std::size_t c = 0; c < n; ++c) Set(c, drift_role, Add_local(c, "drift", "RU/s", Scale::Linear, true, scales_.Drift));
  }
}

void Laid_out_model::Finish(const std::vector<Parameter>* parameters) {
  const std::size_t n = cycles_->Cycles.size();
  used_.assign(n, {});
  column_of_.assign(n, {});
  const std::vector<Cycle>& cycles = cycles_->Cycles;
  for (std::size_t c = 0; c < n; ++c) {
    std::vector<int> present;
    // Collects each parameter once, though roles and cycles may share it. Earlier cycles omit
    // their instrument terms, which shift their readings but not the level they leave.
    const auto take = [&](std::size_t j, bool instrument) {
      for (std::size_t r = 0; r < role_count_; ++r) {
        const int role = static_cast<int>(r);
        if (!instrument && (role == ri_role_ || role == offset_role_ || role == drift_role_)) continue;
        const int index = roles_[j * role_count_ + r];
        if (index >= 0 && std::find(present.begin(), present.end(), index) == present.end()) present.push_back(index);
      }
    };
    take(c, true);
    if (Carried(c)) {
      for (int j = cycles[c].Previous; j >= 0; j = cycles[static_cast<std::size_t>(j)].Previous) {
        take(static_cast<std::size_t>(j), false);
      }
    }
    // The binary search below needs ascending order: with {0, 1, 3, 6} present, parameter 3 gets
    // column 2.
    std::sort(present.begin(), present.end());
    for (const int index : present) used_[c].push_back(static_cast<std::size_t>(index));
    // Advance handles earlier cycles whose parameters may have no role in c, so it needs a map
    // from parameter index to c's columns.
    if (Carried(c)) {
      column_of_[c].assign(parameters_.size(), -1);
      for (std::size_t a = 0; a < present.size(); ++a) column_of_[c][static_cast<std::size_t>(present[a])] = static_cast<int>(a);
    }
    for (std::size_t r = 0; r < role_count_; ++r) {
      const int index = roles_[c * role_count_ + r];
      if (index < 0) continue;
      columns_[c * role_count_ + r] =
          static_cast<int>(std::lower_bound(present.begin(), present.end(), index) - present.begin());
    }
  }
  // The given list must have the same layout, since the indices above stay in use; it brings the
  // default bounds of the data it came from.
  if (parameters != nullptr) parameters_ = *parameters;
}

void Laid_out_model::Carried_start(std::size_t c, const double* p, double* x, double* gradient) const {
  const std::vector<Cycle>& cycles = cycles_->Cycles;
  const std::size_t states = States();
  const std::size_t columns = used_[c].size();
  // The surface's cycles from its first to the one before c.
  thread_local std::vector<std::size_t> chain;
  chain.clear();
  for (int j = cycles[c].Previous; j >= 0; j = cycles[static_cast<std::size_t>(j)].Previous) {
    chain.push_back(static_cast<std::size_t>(j));
  }
  std::fill(x, x + states, 0.0);
  if (gradient != nullptr) std::fill(gradient, gradient + states * columns, 0.0);
  // The chain was gathered backwards but each cycle starts from the level its predecessor left:
  // links from 5 to 3 to 1 give {3, 1}, advanced as 1, then 3.
  for (auto j = chain.rbegin(); j != chain.rend(); ++j) Advance(*j, p, column_of_[c].data(), columns, x, gradient);
}

// State i becomes the parameter itself, so its derivatives from earlier cycles are wiped and one
// column is set to 1. The role must be present, as its index is used unchecked.
void Laid_out_model::Restart(std::size_t j, int role, std::size_t i, const double* p, const int* column,
                             std::size_t columns, double* x, double* gradient) const {
  const int index = Role(j, role);
  x[i] = p[index];
  if (gradient == nullptr) return;
  double* g = gradient + i * columns;
  std::fill(g, g + columns, 0.0);
  Add_column(g, column[index], 1.0);
}

double Laid_out_model::Instrument(std::size_t c, Phase phase, double since_start, const double* p, double* row) const {
  double y = 0.0;
  if (offset_role_ >= 0) {
    y += Value_at(p, Role(c, offset_role_));
    Set_column(row, Column(c, offset_role_), 1.0);
  }
  // Drift is 0 at the injection's start and changes sign before it: 0.01 RU/s gives -0.5 RU at 50
  // s before.
  if (drift_role_ >= 0) {
    y += Value_at(p, Role(c, drift_role_)) * since_start;
    Set_column(row, Column(c, drift_role_), since_start);
  }
  if (ri_role_ >= 0 && phase == Phase::Association) {
    y += Value_at(p, Role(c, ri_role_));
    Set_column(row, Column(c, ri_role_), 1.0);
  }
  return y;
}

}  // namespace Tessel::Kinetics
