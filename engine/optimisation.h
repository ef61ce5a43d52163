// The optimisation loop behind Abatur, in steps: set-up, one iteration (particle evaluation and
// move, births, purges, genesis), and the results. Exposed so that each step can be checked.
#pragma once

#include <chrono>
#include <cstdint>
#include <vector>

#include "engine/birth.h"
#include "engine/data_analyse.h"
#include "engine/models.h"
#include "engine/swarm.h"
#include "engine/work_pool.h"

namespace Tessel {

// Everything one engine run owns; allocated once by Set_up_run.
struct Run_state {
  // A run on the calling thread alone, or with the threads of pool, which must outlive it.
  explicit Run_state(std::uint32_t seed, Work_pool* pool = nullptr);

  std::vector<Swarm> Swarms;
  std::vector<double> Range;  // bound width of a free variable, 0.0 for a fixed one
  std::int32_t Nb_alive_swarms = 0;
  Type_counts Nb_swarms_by_type = {0, 0};
  Index_pair Parent_pair = {0, 0};
  double Best_G_error = 0.0;
  Swarm Best_swarm_copy;  // summary of the swarm that set Best_G_error
  std::vector<Index_pair> Genesis_pairs;
  Random_source Random;
  Selection_scratch Scratch;
  bool Improved = false;  // a particle improved the swarm being processed
  Parallel_evaluation Evaluation;  // its pool, and the points of one evaluation from Set_up_run
  std::vector<Index_pair> Living_particles;  // the list of Evaluation, reserved with a pool
  std::chrono::steady_clock::time_point Start;
};

// Inertia weight of iteration i, from Inertia_max in the first to Inertia_Min in the last.
float Inertia_weight(const Data_analyse& job, std::uint32_t iteration);

// Moves one particle of swarm no_swarm with inertia weight w: two draws per free variable,
// velocity limited by Vmax, position limited to the bounds.
void Move_particle(Run_state& state, const Data_analyse& job, std::int32_t no_swarm,
                   std::int32_t no_particle, float w);

// Purges the stalled swarm no_swarm: removes its worst particle, or retires it at its particle
// floor, together with its whole kind once that kind is down to two swarms.
void Purge_swarm(std::vector<Swarm>& Swarms, std::int32_t& Nb_alive_swarms, std::int32_t no_swarm,
                 Type_counts& Nb_swarms_by_type, const Data_analyse& job);

// Breeds new swarms into free slots, one genesis per two free slots, rounded up.
void Genesis_step(Run_state& state, const Data_analyse& job);

// Sizes the run for the job, lays out and evaluates the initial population, and records its best
// swarm as the best so far.
void Set_up_run(Run_state& state, const Data_analyse& job);

// Runs iteration i (from 1); returns false once no swarm is left. Every particle living at its
// start is evaluated first, all at once; births, moves, purges and genesis then follow in order.
bool Run_iteration(Run_state& state, const Data_analyse& job, std::uint32_t iteration);

// Writes the Out fields of the job from the best swarm's summary and the elapsed time.
void Write_results(const Run_state& state, Data_analyse& job);

}  // namespace Tessel
