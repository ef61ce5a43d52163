// The error the swarm minimises, particle by particle, on the calling thread or a pool: the sum over
// every block of the squared residuals between the measured responses and the model at a position.
#pragma once

#include <cstdint>
#include <vector>

#include "engine/data_analyse.h"
#include "engine/swarm.h"
#include "engine/work_pool.h"

namespace Tessel {

// Evaluates particle no_particle of swarm no_swarm at its Position and stores the error in its Error,
// +infinity in place of a value that is not a number: job.Cost when set, otherwise the sum of the squared
// residuals of job.Type_test's model (engine/test_models.h) over every block; a number that is no type
// gets an infinite Error.
void Evaluate_particle(std::vector<Swarm>& Swarms, std::int32_t no_swarm, std::int32_t no_particle,
                       const Data_analyse& job);

// Work, in points, below which a loop of evaluations stays on the calling thread: waking the
// helpers would cost more than they save.
inline constexpr std::int64_t kParallel_min_points = 16384;

// How a run evaluates many particles at once: on its pool, or on the calling thread without one.
struct Parallel_evaluation {
  Work_pool* Pool = nullptr;
  std::int64_t Points = 0;  // points one evaluation reads (Points_per_evaluation)
  std::int64_t Min_points = kParallel_min_points;  // less work per loop stays on the caller
  // Room for every particle slot, reserved once, so that a loop hands out living particles only.
  std::vector<Index_pair>* Living = nullptr;
};

// Points the error function of job.Type_test reads in one evaluation.
std::int64_t Points_per_evaluation(const Data_analyse& job);

// Evaluates particles first to first + count - 1 of swarm no_swarm, each as Evaluate_particle
// would; on the pool when the loop is large enough. Errors do not depend on the order.
void Evaluate_particles(std::vector<Swarm>& Swarms, std::int32_t no_swarm, std::int32_t first,
                        std::int32_t count, const Data_analyse& job,
                        const Parallel_evaluation& evaluation);

// Evaluates every living particle of every living swarm and marks it Evaluated; on the pool when
// the loop is large enough.
void Evaluate_living_particles(std::vector<Swarm>& Swarms, const Data_analyse& job,
                               const Parallel_evaluation& evaluation);

// Error evaluations made so far by the engine calls of the calling thread, those its pool made for
// it included; for benchmarks and diagnostics.
std::uint64_t Evaluations_on_this_thread();

}  // namespace Tessel
