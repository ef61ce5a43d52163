// The engine's entry point: fits the job's model to its data by multi-swarm particle swarm
// optimisation and writes the best vector, its error and the best swarm's statistics back.
#pragma once

#include <cstdint>
#include <memory>

#include "engine/data_analyse.h"

namespace Tessel {

// Runs one fit, seeding the random source from the wall clock. The job must keep the record's
// invariants and the window's settings rules; nothing is checked.
void Abatur(std::unique_ptr<Data_analyse>& job);

// The same fit with a given seed, so that a run can be repeated exactly.
void Abatur(std::unique_ptr<Data_analyse>& job, std::uint32_t seed);

}  // namespace Tessel
