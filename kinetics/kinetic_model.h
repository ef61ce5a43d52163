// What a kinetic model is: its parameters on given cycles (name, unit, scale, scope, whether it enters
// linearly, default bounds from the data) and its response with analytic derivatives, cycle by cycle.
// The fit, the statistics, the reports and the front ends read nothing else of a model.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "kinetics/cycle_data.h"

namespace Tessel::Kinetics {

// How a parameter is searched and how its interval is taken.
enum class Scale {
  Linear,  // on its own scale
  Log,     // on the logarithm of its value (rate constants): bounds must be positive
};

// One parameter of a model on given data.
struct Parameter {
  std::string Name;   // as fits.csv heads its column: "Kon", "Rmax_3"
  std::string Label;  // as the window's grid and the report show it: "Rmax (cycle 3)"
  std::string Unit;   // "1/(M*s)", "1/s", "RU", "RU/s"
  Scale Search = Scale::Linear;
  // The response is a sum of the linear parameters, each times a function of the others, plus a part
  // of the others alone (where Rmax enters nonlinearly); variable projection solves them exactly for
  // given values of the others.
  bool Linear = false;
  int Cycle = -1;  // -1: shared by every cycle; otherwise the cycle (from 0) it belongs to
  double Min = 0.0;  // default bounds, from the data
  double Max = 0.0;
};

// A constant computed from the parameters, reported with its error by the delta method: KD.
struct Derived_constant {
  std::string Name;  // as fits.csv heads its column: "KD"
  std::string Unit;  // "M"
  std::vector<std::size_t> Uses;  // the parameters it is computed from
  // Its value at the parameter vector p, and in gradient its derivatives by the parameters of Uses.
  std::function<double(const double* p, double* gradient)> Value;
};

// Where the derivatives of one cycle's response go: for each point k, Jacobian[k * Columns + c] is
// d response_k / d p[Cycle_parameters[c]].
struct Cycle_jacobian {
  double* Values = nullptr;
  std::size_t Columns = 0;
  // Only the linear parameters' columns are wanted (variable projection): a model may leave the others
  // at any value, and skip the work of their derivatives.
  bool Linear_only = false;
};

// A model with its terms chosen, for one set of cycles. Immutable once made, so that threads share it.
class Kinetic_model {
 public:
  virtual ~Kinetic_model() = default;

  // The model's name as --model takes it and fits.csv's model column shows it: "1:1".
  virtual const std::string& Name() const = 0;

  // The parameters in the order of the parameter vector, default bounds from the data.
  virtual const std::vector<Parameter>& Parameters() const = 0;

  // The parameters cycle c's response depends on, ascending; its Jacobian has one column each.
  virtual const std::vector<std::size_t>& Cycle_parameters(std::size_t c) const = 0;

  // The response of cycle c at every one of its points at the parameter vector p, into response; with
  // jacobian.Values set, also the derivatives of Cycle_parameters(c), including the linear ones (which
  // do not depend on their own values). Allocates nothing.
  virtual void Evaluate(std::size_t c, const double* p, double* response, const Cycle_jacobian& jacobian) const = 0;

  // The constants computed from the parameters that the model reports: its KD (none where the data
  // determine no association rate).
  virtual const std::vector<Derived_constant>& Derived() const = 0;

  // The cycles the model was made for.
  virtual const Cycle_set& Cycles() const = 0;

  // Puts p into the one order of parameters that can be exchanged without changing the response (the
  // two sites of a heterogeneous ligand), where their bounds (min, max per parameter) are the same; most
  // models have none, and leave p as it is.
  virtual void Canonical_order(double* /*p*/, const double* /*min*/, const double* /*max*/) const {}
  // Those parameters, in pairs exchanged together (Kon1 with Kon2, ...): a default bound widened for one
  // is widened for the other, so that their bounds stay the same and the order stays possible.
  virtual std::vector<std::pair<std::size_t, std::size_t>> Exchangeable() const { return {}; }

  // The same model with the same terms on other cycles of the same layout (the same cycles thinned):
  // the same parameters, whose default bounds stay those of this model's data.
  virtual std::unique_ptr<Kinetic_model> On(std::shared_ptr<const Cycle_set> cycles) const = 0;

  // The time of one point's response against a closed form's (1:1, two sites), as the swarm's projected
  // cost measures it: how much work a fit of so many points has to share among threads.
  virtual double Point_cost() const { return 1.0; }
};

}  // namespace Tessel::Kinetics
