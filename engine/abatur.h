// The engine's entry point: fits the job's model to its data by multi-swarm particle swarm
// optimisation and writes the best vector, its error and the best swarm's statistics back.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>

#include "engine/data_analyse.h"
#include "engine/work_pool.h"

namespace Tessel {

// How a fit ended: after its iterations (or once no swarm was left), or stopped by its caller.
enum class Run_end { Completed, Cancelled };

// Runs one fit, seeding the random source from the wall clock. The job must keep the record's
// invariants and the window's settings rules; nothing is checked.
void Abatur(std::unique_ptr<Data_analyse>& job);

// The same fit with a given seed, so that a run can be repeated exactly. A set cancel flag stops
// the fit before its next iteration: it is then Cancelled, and its Out fields, the best found so
// far, are not a result. The flag is read once per iteration, from any thread's writes. With
// threads above 1 the fit's evaluations share that many threads, started for this call; the
// result is the same for any number.
Run_end Abatur(std::unique_ptr<Data_analyse>& job, std::uint32_t seed,
               const std::atomic<bool>* cancel = nullptr, unsigned threads = 1);

// The same fit on the threads of a pool that the caller keeps from one fit to the next.
Run_end Abatur(std::unique_ptr<Data_analyse>& job, std::uint32_t seed,
               const std::atomic<bool>* cancel, Work_pool& pool);

}  // namespace Tessel
