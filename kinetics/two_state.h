// "two state": the analyte binds in one step and the complex then changes its conformation,
// A + L <-> AL (Kon1, Koff1), AL <-> AL* (Kf forward, Kb back, both 1/s), R = R_AL + R_AL*. With the
// concentration constant during a phase the rate equations are a 2 x 2 linear system, solved exactly
// through the matrix exponential (eigenvalues in closed form): no integrator. Rmax enters linearly, as
// do free starts (one level for AL, one for AL*).
#pragma once

#include <memory>

#include "kinetics/kinetic_model.h"
#include "kinetics/terms.h"

namespace Tessel::Kinetics {

// The "two state" model with its terms for the cycles.
std::unique_ptr<Kinetic_model> Make_two_state(const Terms& terms, std::shared_ptr<const Cycle_set> cycles);

}  // namespace Tessel::Kinetics
