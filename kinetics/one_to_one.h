// "1:1": analyte A binds ligand L in one step, A + L <-> AL, every cycle with its own concentration and
// the rate constants shared. With k = Kon C + Koff, the association is
// R = Rmax Kon C / k (1 - exp(-k (t - t_on))) + S exp(-k (t - t_on)) and the dissociation
// R = R0 exp(-Koff (t - t_off)), plus the chosen terms; the derivatives are analytic.
#pragma once

#include <memory>

#include "kinetics/kinetic_model.h"
#include "kinetics/terms.h"

namespace Tessel::Kinetics {

// The "1:1" model with its terms for the cycles.
std::unique_ptr<Kinetic_model> Make_one_to_one(const Terms& terms, std::shared_ptr<const Cycle_set> cycles);

}  // namespace Tessel::Kinetics
