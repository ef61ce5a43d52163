// What the engine benchmarks share: the swarm settings of the "Kon et Koff" runs they time and the
// counters of whole engine runs.
#pragma once

#include <benchmark/benchmark.h>

#include <cstdint>

#include "engine/data_analyse.h"

namespace Tessel::Bench {

// The swarm settings of the reference job and of the T200 directive alike; each sets its own bounds and
// Nb_Itera_Max.
void Reference_swarm_settings(Data_analyse& job);

// Evaluations per run and per second, and the time per evaluated point, of engine runs on points points.
void Evaluation_counters(benchmark::State& state, std::uint64_t evaluations, std::int64_t points);

}  // namespace Tessel::Bench
