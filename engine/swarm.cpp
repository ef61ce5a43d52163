/*
 * Sizes, clears and summarises swarm slots that are kept and reused, and supplies the run's random
 * numbers. Allocation sets every vector length once; killing and resetting then only overwrite
 * values, so a slot can be filled again without resizing. The Alive flags tie the functions
 * together: they decide which particles a reset clears and which ones count in a summary's mean
 * coefficients.
 */
#include "engine/swarm.h"

#include <algorithm>
#include <chrono>

namespace Tessel {

// The 0.0 fills only elements that resize adds, so values already in a slot survive; clearing them
// is left to Reset_swarm.
void Allocate_swarm(Swarm& swarm, const Data_analyse& job) {
  const std::size_t nb_var = job.nb_Var;
  swarm.Particles.resize(job.Nb_Parti_par_Swarm_max);
  swarm.Best_position.resize(nb_var, 0.0);
  swarm.Vmax.resize(nb_var, 0.0);
  for (Particle& particle : swarm.Particles) {
    particle.Position.resize(nb_var, 0.0);
    particle.Velocity.resize(nb_var, 0.0);
    particle.New_position.resize(nb_var, 0.0);
    particle.New_velocity.resize(nb_var, 0.0);
    particle.Best_position.resize(nb_var, 0.0);
  }
}

void Kill_particle(Particle& particle) {
  std::fill(particle.Best_position.begin(), particle.Best_position.end(), 0.0);
  std::fill(particle.Position.begin(), particle.Position.end(), 0.0);
  std::fill(particle.New_position.begin(), particle.New_position.end(), 0.0);
  std::fill(particle.Velocity.begin(), particle.Velocity.end(), 0.0);
  std::fill(particle.New_velocity.begin(), particle.New_velocity.end(), 0.0);
  particle.Best_error = 0.0;
  particle.Error = 0.0;
  particle.Cognitive = 0.0F;
  particle.Social = 0.0F;
  particle.Alive = false;
  particle.Evaluated = false;
}

void Reset_swarm(Swarm& swarm) {
  swarm.Type_swarm = false;
  swarm.Has_best_G = false;
  swarm.Alive = false;
  swarm.Best_error = 0.0;
  swarm.Cognitive = 0.0F;
  swarm.Social = 0.0F;
  swarm.Constriction = 0.0F;
  swarm.Nb_Parti_Morte = 0;
  swarm.Nb_Tour_depuis_Purge = 0;
  swarm.Nb_Tour_Vivant = 0;
  swarm.Nb_Parti_Vivante = 0;
  swarm.Purge_credit = 0;
  std::fill(swarm.Best_position.begin(), swarm.Best_position.end(), 0.0);
  std::fill(swarm.Vmax.begin(), swarm.Vmax.end(), 0.0);
  for (Particle& particle : swarm.Particles) {
    // A dead slot is skipped, so a particle must be marked Alive when it is filled or its old
    // values outlast the reset.
    if (particle.Alive) {
      Kill_particle(particle);
    }
  }
}

void Copy_best_swarm(const Swarm& swarm, Swarm& copy) {
  // Assignment reuses the copy's storage once it has the right length.
  copy.Best_position = swarm.Best_position;
  copy.Best_error = swarm.Best_error;
  copy.Constriction = swarm.Constriction;
  copy.Nb_Parti_Morte = swarm.Nb_Parti_Morte;
  copy.Nb_Parti_Vivante = swarm.Nb_Parti_Vivante;
  copy.Nb_Tour_depuis_Purge = swarm.Nb_Tour_depuis_Purge;
  copy.Nb_Tour_Vivant = swarm.Nb_Tour_Vivant;
  copy.Type_swarm = swarm.Type_swarm;
  // With no living particle the means below would divide by zero.
  if (swarm.Nb_Parti_Vivante == 0) {
    copy.Social = 0.0F;
    copy.Cognitive = 0.0F;
    return;
  }
  double social = 0.0;
  double cognitive = 0.0;
  for (const Particle& particle : swarm.Particles) {
    if (particle.Alive) {
      social += particle.Social;
      cognitive += particle.Cognitive;
    }
  }
  // Nb_Parti_Vivante must equal the number of Alive flags: two living particles with Social 1.0
  // and 2.0 give 3.0 / 2 = 1.5.
  copy.Social = static_cast<float>(social / swarm.Nb_Parti_Vivante);
  copy.Cognitive = static_cast<float>(cognitive / swarm.Nb_Parti_Vivante);
}

Random_source::Random_source(std::uint32_t seed) : generator(seed) {}

// Every draw advances the one shared generator, so changing the order of draws changes a seeded
// run.
float Random_source::Draw_float(Uniform_draw& draw) { return static_cast<float>(draw(generator)); }

std::uint32_t Clock_seed() {
  using Ticks = std::chrono::duration<std::int64_t, std::ratio<1, 10000000>>;
  const auto ticks =
      std::chrono::duration_cast<Ticks>(std::chrono::system_clock::now().time_since_epoch());
  // The kept bits wrap after 2^32 ticks, about 429.5 seconds.
  return static_cast<std::uint32_t>(static_cast<std::uint64_t>(ticks.count()) & 0xFFFFFFFFU);
}

}  // namespace Tessel
