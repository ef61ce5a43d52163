// The four binding models and their error functions: the sum over every block of the squared
// residuals between the measured responses and the model at a particle's position.
#pragma once

#include <cstdint>
#include <vector>

#include "engine/data_analyse.h"
#include "engine/swarm.h"

namespace Tessel {

// Each function evaluates particle no_particle of swarm no_swarm at its Position and stores the
// error in its Error, +infinity in place of a value that is not a number.

// The models are those of engine/binding_models.h.
// "Kd": the affinity model on data set 0 of every block.
void Error_Kd(std::vector<Swarm>& Swarms, std::int32_t no_swarm, std::int32_t no_particle,
              const Data_analyse& job);
// "Kon": the association model on data set 0 of every block, at its concentration Z[0].
void Error_Kon(std::vector<Swarm>& Swarms, std::int32_t no_swarm, std::int32_t no_particle,
               const Data_analyse& job);
// "Koff": the dissociation model on data set 0 of every block, anchored on its first response.
void Error_Koff(std::vector<Swarm>& Swarms, std::int32_t no_swarm, std::int32_t no_particle,
                const Data_analyse& job);
// "Kon et Koff": association on data set 0 and dissociation on data set 1 of every block.
void Error_Kon_Koff(std::vector<Swarm>& Swarms, std::int32_t no_swarm, std::int32_t no_particle,
                    const Data_analyse& job);

// Calls the error function of job.Type_test; a type outside 0 to 3 leaves Error as it was.
void Evaluate_particle(std::vector<Swarm>& Swarms, std::int32_t no_swarm, std::int32_t no_particle,
                       const Data_analyse& job);

// Error evaluations made so far on the calling thread, for benchmarks and diagnostics.
std::uint64_t Evaluations_on_this_thread();

}  // namespace Tessel
