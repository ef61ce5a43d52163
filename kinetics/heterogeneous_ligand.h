// "heterogeneous ligand": the analyte binds two independent kinds of site on the surface, each in one
// step with its own rate constants and capacity, R = R1 + R2; each site's response is the 1:1 closed
// form, so the derivatives are analytic. Both Rmax enter linearly, as do free starts (one level per site).
#pragma once

#include <memory>

#include "kinetics/kinetic_model.h"
#include "kinetics/terms.h"

namespace Tessel::Kinetics {

// The "heterogeneous ligand" model with its terms for the cycles.
std::unique_ptr<Kinetic_model> Make_heterogeneous_ligand(const Terms& terms, std::shared_ptr<const Cycle_set> cycles);

}  // namespace Tessel::Kinetics
