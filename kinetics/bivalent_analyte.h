// "bivalent analyte": an analyte with two equal binding arms binds the ligand with one arm, then with
// the second, R1 singly and R2 doubly bound, L = Rmax - R1 - R2 free ligand, all in RU:
// dR1/dt = 2 Kon1 C L - Koff1 R1 - (Kon2 R1 L - 2 Koff2 R2), dR2/dt = Kon2 R1 L - 2 Koff2 R2, R = R1 + R2.
// The factors 2 count the arms: either arm of a free analyte binds, either arm of a doubly bound one
// lets go. Kon2 is in 1/(RU*s). Integrated with forward sensitivities; Rmax enters nonlinearly.
#pragma once

#include <memory>

#include "kinetics/kinetic_model.h"
#include "kinetics/terms.h"

namespace Tessel::Kinetics {

// The "bivalent analyte" model with its terms for the cycles.
std::unique_ptr<Kinetic_model> Make_bivalent_analyte(const Terms& terms, std::shared_ptr<const Cycle_set> cycles);

}  // namespace Tessel::Kinetics
