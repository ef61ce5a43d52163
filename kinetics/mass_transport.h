// "mass transport": 1:1 binding fed through a diffusion layer (two compartments),
// dR/dt = (Kon C (Rmax - R) - Koff R) / (1 + Kon (Rmax - R) / ktr), ktr in RU/(M*s). The rate equation
// separates: with w = Req - R, A ln(w / w0) + beta (w - w0) = -k t (k = Kon C + Koff, beta = Kon / ktr,
// A = 1 + beta (Rmax - Req)), solved for w at each point by a Newton iteration that converges
// monotonically, and differentiated implicitly: exact to rounding, no integrator, no step sizes.
#pragma once

#include <memory>

#include "kinetics/kinetic_model.h"
#include "kinetics/terms.h"

namespace Tessel::Kinetics {

// The "mass transport" model with its terms for the cycles.
std::unique_ptr<Kinetic_model> Make_mass_transport(const Terms& terms, std::shared_ptr<const Cycle_set> cycles);

// The response of one phase with constant concentration from the level r0 at its start: into
// derivatives (5 values) dR/dKon, dR/dKoff, dR/dktr, dR/dRmax and dR/dr0. Not finite when r0 lies at or
// above Rmax + ktr / Kon, where the rate equation has no solution.
double Mass_transport_phase(double kon, double koff, double ktr, double rmax, double conc, double r0, double since,
                            double* derivatives);

}  // namespace Tessel::Kinetics
