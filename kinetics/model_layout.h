// The bookkeeping the models beyond 1:1 share: their parameters added in order, the part each parameter
// plays in each cycle (its role), the Jacobian columns that follow, and the instrument's additive terms
// (bulk during the injection, offset and drift over the cycle).
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

#include "kinetics/cycle_data.h"
#include "kinetics/default_bounds.h"
#include "kinetics/kinetic_model.h"
#include "kinetics/terms.h"

namespace Tessel::Kinetics {

// Which phases each cycle has, decided once on the full data and kept for thinned copies.
struct Phase_layout {
  std::vector<bool> Association;
  std::vector<bool> Dissociation;
};

Phase_layout Phase_layout_of(const Cycle_set& cycles);

// A model whose parameters are laid out by roles: a derived model fills the roles in its constructor,
// then calls Finish. Role numbers are the derived model's own; RI, offset and drift take three of them.
class Laid_out_model : public Kinetic_model {
 public:
  const std::string& Name() const override { return name_; }
  const std::vector<Parameter>& Parameters() const override { return parameters_; }
  const std::vector<std::size_t>& Cycle_parameters(std::size_t c) const override { return used_[c]; }
  const std::vector<Derived_constant>& Derived() const override { return derived_; }
  const Cycle_set& Cycles() const override { return *cycles_; }

 protected:
  Laid_out_model(std::string name, const Terms& terms, std::shared_ptr<const Cycle_set> cycles, Phase_layout phases,
                 std::size_t roles);

  // Adds a parameter shared by every cycle; returns its index.
  int Add_global(const std::string& name, const std::string& unit, Scale scale, bool linear, Bound_pair bounds);
  // Adds name_k, labelled "name (cycle k)", for cycle c; returns its index.
  int Add_local(std::size_t c, const std::string& name, const std::string& unit, Scale scale, bool linear,
                Bound_pair bounds);
  // Rmax-like: one shared parameter, or one per cycle with the local scope, for the cycles where wanted[c].
  void Add_scoped(int role, bool local, const std::string& name, const std::string& unit, Scale scale, bool linear,
                  Bound_pair bounds, const std::vector<bool>& wanted);
  // Whether cycle c's association starts from fitted levels, by choice; a later injection on a surface
  // starts from what the earlier ones left instead.
  bool Free_association_start(std::size_t c) const {
    return phases_.Association[c] && terms_.Assoc_start == Association_start::Free && cycles_->Cycles[c].Previous < 0;
  }
  // Whether cycle c's injection starts from the bound state the earlier injections on its surface left.
  bool Carried(std::size_t c) const { return phases_.Association[c] && cycles_->Cycles[c].Previous >= 0; }
  // The bulk (cycles with an association), offset and drift terms as chosen.
  void Add_instrument_terms(int ri_role, int offset_role, int drift_role);

  void Set(std::size_t c, int role, int index) { roles_[c * role_count_ + static_cast<std::size_t>(role)] = index; }
  void Set_all(int role, int index);
  int Role(std::size_t c, int role) const { return roles_[c * role_count_ + static_cast<std::size_t>(role)]; }
  int Column(std::size_t c, int role) const { return columns_[c * role_count_ + static_cast<std::size_t>(role)]; }
  // The column of role's parameter in cycle c, from column (each parameter's column, -1 where absent, as
  // Advance takes it); -1 where the cycle has no such parameter.
  int Column_in(std::size_t c, int role, const int* column) const {
    const int index = Role(c, role);
    return index >= 0 ? column[index] : -1;
  }

  // Orders each cycle's parameters and gives each role its column; parameters, when given, replace the
  // ones laid out (a thinned copy keeps the bounds of the full data). A carried cycle's parameters take
  // in those of the earlier cycles of its surface that shape its start (all but their instrument terms).
  void Finish(const std::vector<Parameter>* parameters);

  // Moves the bound state (states values) over cycle j, from what the surface held before its injection
  // to what it holds at j's last point; with gradient set, also the state's derivatives (states rows of
  // columns values), column giving each parameter's column (-1 where absent).
  virtual void Advance(std::size_t j, const double* p, const int* column, std::size_t columns, double* x,
                       double* gradient) const = 0;
  // The number of bound states the model carries from one injection to the next.
  virtual std::size_t States() const = 0;

  // Sets state i of x to cycle j's parameter of role, and its derivatives (row i of gradient, when set)
  // to 1 in that parameter's column: a fitted level replaces what came before.
  void Restart(std::size_t j, int role, std::size_t i, const double* p, const int* column, std::size_t columns,
               double* x, double* gradient) const;

  // The bound state carried cycle c's injection starts from, into x (States() values), with its
  // derivatives by c's columns into gradient (States() rows of Cycle_parameters(c).size()) when set.
  void Carried_start(std::size_t c, const double* p, double* x, double* gradient) const;

  // The additive terms at a point of cycle c, their derivatives set in row (when not null).
  double Instrument(std::size_t c, Phase phase, double since_start, const double* p, double* row) const;
  // Whether any additive term is chosen: without, a point's loop can skip Instrument.
  bool Has_instrument() const { return ri_role_ >= 0 || offset_role_ >= 0 || drift_role_ >= 0; }

  const Terms terms_;
  const std::shared_ptr<const Cycle_set> cycles_;
  const Phase_layout phases_;
  const Data_scales scales_;
  std::vector<Derived_constant> derived_;

 private:
  std::string name_;
  std::size_t role_count_;
  int ri_role_ = -1;
  int offset_role_ = -1;
  int drift_role_ = -1;
  std::vector<Parameter> parameters_;
  std::vector<int> roles_;    // cycle-major: parameter index of each role, -1 where absent
  std::vector<int> columns_;  // cycle-major: Jacobian column of each role, -1 where absent
  std::vector<std::vector<std::size_t>> used_;
  // Column of each parameter in each carried cycle's Jacobian, -1 where unused; empty for other cycles.
  std::vector<std::vector<int>> column_of_;
};

// The role's parameter at p, 0 for an absent role.
inline double Value_at(const double* p, int index) { return index >= 0 ? p[index] : 0.0; }

// Sets row[column] when both are there.
inline void Set_column(double* row, int column, double derivative) {
  if (row != nullptr && column >= 0) row[column] = derivative;
}

// Adds to row[column] when both are there.
inline void Add_column(double* row, int column, double derivative) {
  if (row != nullptr && column >= 0) row[column] += derivative;
}

// Adds to row (columns values) weights[i] times row i of gradient (states rows of columns values): a
// carried start's derivatives, times the start's weight at a point.
inline void Add_carried(double* row, std::size_t columns, const double* gradient, std::size_t states,
                        const double* weights) {
  if (row == nullptr) return;
  for (std::size_t i = 0; i < states; ++i) {
    const double w = weights[i];
    const double* g = gradient + i * columns;
    for (std::size_t a = 0; a < columns; ++a) row[a] += w * g[a];
  }
}

// Whether any cycle has the flag.
bool Any(const std::vector<bool>& flags);

}  // namespace Tessel::Kinetics
