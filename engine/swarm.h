// Swarm and particle slots of one engine run, the operations that size, clear and copy them,
// and the run's random source.
#pragma once

#include <array>
#include <cstdint>
#include <random>
#include <vector>

#include "engine/data_analyse.h"

namespace Tessel {

// One particle slot; every vector holds nb_Var values.
struct Particle {
  std::vector<double> Position;
  std::vector<double> Velocity;
  std::vector<double> New_position;  // scratch of the move
  std::vector<double> New_velocity;  // scratch of the move
  std::vector<double> Best_position;  // personal best
  double Best_error = 0.0;
  double Error = 0.0;  // error at Position
  float Social = 0.0F;
  float Cognitive = 0.0F;
  bool Alive = false;
  bool Evaluated = false;  // Error is already that of Position: evaluated ahead of its turn
};

// One swarm slot, holding Nb_Parti_par_Swarm_max particle slots.
struct Swarm {
  std::vector<Particle> Particles;
  std::vector<double> Vmax;           // per-variable limit of the velocity magnitude
  std::vector<double> Best_position;  // swarm best
  double Best_error = 0.0;
  float Constriction = 0.0F;  // 1.0 for an unconstricted swarm
  float Social = 0.0F;
  float Cognitive = 0.0F;
  std::int32_t Nb_Parti_Morte = 0;        // particles lost to purges
  std::int32_t Nb_Parti_Vivante = 0;      // living particle slots
  std::int32_t Nb_Tour_depuis_Purge = 0;  // stall counter
  std::int32_t Nb_Tour_Vivant = 0;        // iterations lived
  std::int32_t Purge_credit = 0;
  bool Alive = false;
  bool Type_swarm = false;  // true for a constricted swarm
  bool Has_best_G = false;  // held the best error of the initial population
};

// Two slot indices: parents of a birth or a genesis, or one pair of genesis parent particles.
using Index_pair = std::array<std::int32_t, 2>;

// Living swarms by kind: element 0 unconstricted, element 1 constricted.
using Type_counts = std::array<std::int32_t, 2>;

// Sizes a slot for the job: Nb_Parti_par_Swarm_max particle slots, every vector nb_Var values.
void Allocate_swarm(Swarm& swarm, const Data_analyse& job);

// Clears a particle slot to zeros and marks it dead; vector lengths stay.
void Kill_particle(Particle& particle);

// Clears a swarm slot and kills its living particles; the caller adjusts the run's counters.
void Reset_swarm(Swarm& swarm);

// Writes the summary of swarm into copy: its best, counters, kind and mean coefficients.
void Copy_best_swarm(const Swarm& swarm, Swarm& copy);

// Uniform integer draw on a closed range, unbiased over the generator's 32-bit outputs.
using Uniform_draw = std::uniform_int_distribution<std::uint32_t>;

// The generator and the four draws of one engine run; it travels whole to every routine that draws.
struct Random_source {
  explicit Random_source(std::uint32_t seed);

  // One draw from draw, one of the four below, as a float (exact for the four ranges).
  float Draw_float(Uniform_draw& draw);

  std::mt19937 generator;
  Uniform_draw Draw_0_100{0U, 100U};
  Uniform_draw Draw_0_200{0U, 200U};
  Uniform_draw Draw_0_100000{0U, 100000U};
  Uniform_draw Draw_0_200000{0U, 200000U};
};

// Low 32 bits of the wall clock in 100-nanosecond ticks since 1 January 1970.
std::uint32_t Clock_seed();

}  // namespace Tessel
