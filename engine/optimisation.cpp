/*
 * Runs a particle swarm search in which a swarm gains a particle when it improves, loses one or is
 * retired when it stalls, and new swarms are bred once enough slots are free. Set_up_run must come
 * first, then Run_iteration with iterations counted from 1, then Write_results, which reads the
 * stored summary of the best swarm. The steps share one Run_state with a single random source, so
 * the order in which swarms, particles and variables are visited is part of what a seed
 * reproduces.
 */
#include "engine/optimisation.h"

#include <algorithm>

#include "engine/birth.h"
#include "engine/genesis.h"
#include "engine/models.h"
#include "engine/population.h"

namespace Tessel {
namespace {

// Reads a millisecond clock, as the run's duration is reported in whole milliseconds.
std::int64_t Milliseconds(std::chrono::steady_clock::time_point t) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(t.time_since_epoch()).count();
}

// Takes one particle's turn: its error is tested against its own best, then the swarm's, then the
// run's, each test being reached only if the one before succeeded. The comparisons are strict, so
// an equal or NaN error records nothing, but the particle still moves.
void Process_particle(Run_state& state, const Data_analyse& job, std::int32_t s, std::int32_t p,
                      float w) {
  Swarm& swarm = state.Swarms[static_cast<std::size_t>(s)];
  Particle& particle = swarm.Particles[static_cast<std::size_t>(p)];
  // Nothing moves a particle between its evaluation ahead and its turn, but its own move.
  if (particle.Evaluated) {
    // The flag is good for one turn, as the move at the end makes this error out of date.
    particle.Evaluated = false;
  } else {
    Evaluate_particle(state.Swarms, s, p, job);
  }
  if (particle.Error < particle.Best_error) {
    particle.Best_error = particle.Error;
    std::copy(particle.Position.begin(), particle.Position.end(), particle.Best_position.begin());
    if (particle.Error < swarm.Best_error) {
      swarm.Best_error = particle.Error;
      std::copy(particle.Position.begin(), particle.Position.end(), swarm.Best_position.begin());
      state.Improved = true;
      if (particle.Error < state.Best_G_error) {
        state.Best_G_error = particle.Error;
        // Taken before the birth and the counter reset below, so that the summary describes the
        // swarm as it was when it set the record, and outlives a later purge of that swarm.
        Copy_best_swarm(swarm, state.Best_swarm_copy);
      }
      if (static_cast<std::uint32_t>(swarm.Nb_Parti_Vivante) < job.Nb_Parti_par_Swarm_max) {
        Select_parent_particles(state.Swarms, state.Parent_pair, s, state.Random, state.Scratch);
        Birth_particle(state.Swarms, s, state.Parent_pair, job, state.Random);
      }
      swarm.Nb_Tour_depuis_Purge = 0;
    }
  }
  // Moving comes last, so a best recorded in this turn already pulls on this move, and on those of
  // the particles that follow in the swarm.
  Move_particle(state, job, s, p, w);
}

void Process_swarm(Run_state& state, const Data_analyse& job, std::int32_t s, float w) {
  Swarm& swarm = state.Swarms[static_cast<std::size_t>(s)];
  ++swarm.Nb_Tour_Vivant;
  // A child bred into a later slot is met in this same visit.
  for (std::size_t p = 0; p < swarm.Particles.size(); ++p) {
    if (swarm.Particles[p].Alive) {
      Process_particle(state, job, s, static_cast<std::int32_t>(p), w);
    }
  }
  if (state.Improved) {
    // The flag is shared by all swarms and must be down before the next one starts. An improved
    // swarm ends its visit with a stall count of 0; one at 7 that did not improve goes to 8.
    state.Improved = false;
  } else {
    ++swarm.Nb_Tour_depuis_Purge;
  }
}

}  // namespace

Run_state::Run_state(std::uint32_t seed, Work_pool* pool) : Random(seed) { Evaluation.Pool = pool; }

float Inertia_weight(const Data_analyse& job, std::uint32_t iteration) {
  // With a single iteration the divisor last - 1 below would be zero.
  if (job.Nb_Itera_Max <= 1U) {
    return job.Inertia_max;
  }
  const auto last = static_cast<float>(job.Nb_Itera_Max);
  const auto i = static_cast<float>(iteration);
  // From 0.9 to 0.4 over 101 iterations, iteration 1 gives 0.5 * 100 / 100 + 0.4 = 0.9, iteration
  // 51 gives 0.65 and iteration 101 gives 0.4.
  return (job.Inertia_max - job.Inertia_Min) * (last - i) / (last - 1.0F) + job.Inertia_Min;
}

void Move_particle(Run_state& state, const Data_analyse& job, std::int32_t no_swarm,
                   std::int32_t no_particle, float w) {
  Swarm& swarm = state.Swarms[static_cast<std::size_t>(no_swarm)];
  Particle& particle = swarm.Particles[static_cast<std::size_t>(no_particle)];
  Random_source& random = state.Random;
  const auto inertia = static_cast<double>(w);
  const auto constriction = static_cast<double>(swarm.Constriction);
  for (std::size_t j = 0; j < job.nb_Var; ++j) {
    // A fixed variable takes no draws, so freeing or fixing one shifts all later draws of the run.
    if (!job.Val_variable[j]) {
      continue;
    }
    const double position = particle.Position[j];
    // With position 2, velocity 1 and w 0.5, v starts at 0.5. A swarm best of 6 with f1 * Social =
    // 1 adds 4, and an own best of 4 with f2 * Cognitive = 0.5 adds 1. At constriction 1 and Vmax
    // 10, v is 5.5 and the particle lands on 7.5.
    double v = particle.Velocity[j] * inertia;
    const float f1 = random.Draw_float(random.Draw_0_100000) / 100000.0F;
    v = v + static_cast<double>(f1 * particle.Social) * (swarm.Best_position[j] - position);
    const float f2 = random.Draw_float(random.Draw_0_100000) / 100000.0F;
    v = v + static_cast<double>(f2 * particle.Cognitive) * (particle.Best_position[j] - position);
    v = constriction * v;
    if (v > swarm.Vmax[j]) {
      v = swarm.Vmax[j];
    } else if (v < -swarm.Vmax[j]) {
      v = -swarm.Vmax[j];
    }
    double x = v + position;
    // Only the position stops at the bound: the velocity stored below stays v, and the next move
    // starts from it.
    if (x > job.All_val_Max[j]) {
      x = job.All_val_Max[j];
    } else if (x < job.All_val_Min[j]) {
      x = job.All_val_Min[j];
    }
    particle.New_position[j] = x;
    particle.New_velocity[j] = v;
    particle.Position[j] = x;
    particle.Velocity[j] = v;
  }
}

void Purge_swarm(std::vector<Swarm>& Swarms, std::int32_t& Nb_alive_swarms, std::int32_t no_swarm,
                 Type_counts& Nb_swarms_by_type, const Data_analyse& job) {
  Swarm& swarm = Swarms[static_cast<std::size_t>(no_swarm)];
  const std::int32_t n = swarm.Nb_Parti_Vivante;
  // True when losing one more particle would leave fewer than the minimum: with a minimum of 5, a
  // swarm of 5 is at its floor and one of 6 is not. For n = 0 the unsigned subtraction wraps to a
  // huge value, so the swarm is not at its floor, and the search below finds no particle.
  const bool at_floor = static_cast<std::uint32_t>(n) - 1U < job.Nb_Parti_par_Swarm_Min;
  // When neither kind has two swarms, a swarm at its floor is not retired but loses a particle
  // like any other.
  if (at_floor && (Nb_swarms_by_type[0] >= 2 || Nb_swarms_by_type[1] >= 2)) {
    const std::size_t kind = swarm.Type_swarm ? 1 : 0;
    --Nb_swarms_by_type[kind];
    // The count already excludes this swarm. A kind of 4 drops to 3 and only this swarm goes; a
    // kind of 3 drops to 2, and all three go in the loop below, this one included.
    if (Nb_swarms_by_type[kind] > 2) {
      Reset_swarm(swarm);
      --Nb_alive_swarms;
      return;
    }
    // Too few of this kind are left to breed: the whole kind goes.
    for (Swarm& other : Swarms) {
      if (other.Alive && (other.Type_swarm ? 1U : 0U) == kind) {
        Reset_swarm(other);
        --Nb_alive_swarms;
      }
    }
    Nb_swarms_by_type[kind] = 0;
    return;
  }

  Particle* worst = nullptr;
  for (std::size_t q = 0, seen = 0; q < swarm.Particles.size() && seen < static_cast<std::size_t>(std::max(n, 0)); ++q) {
    Particle& particle = swarm.Particles[q];
    if (!particle.Alive) {
      continue;
    }
    ++seen;
    // Particles are ranked by their own best, not their current error; on a tie the lower slot
    // goes.
    if (worst == nullptr || particle.Best_error > worst->Best_error) {
      worst = &particle;
    }
  }
  if (worst == nullptr) {
    return;
  }
  // Uses the deaths before this one: the first death resets the stall count to 0, the second
  // halves it, and the fourth keeps three quarters, turning 10 into 7. The more particles a swarm
  // has lost, the sooner its next purge comes.
  const float keep = 1.0F - 1.0F / static_cast<float>(swarm.Nb_Parti_Morte + 1);
  swarm.Nb_Tour_depuis_Purge =
      static_cast<std::int32_t>(keep * static_cast<float>(swarm.Nb_Tour_depuis_Purge));
  ++swarm.Nb_Parti_Morte;
  --swarm.Nb_Parti_Vivante;
  Kill_particle(*worst);
}

void Genesis_step(Run_state& state, const Data_analyse& job) {
  const auto nb_slots = static_cast<std::int32_t>(job.Nb_Swarm_max);
  // The bound falls as each genesis fills a slot: with 5 free slots k is tested against 5, 4, 3
  // and 2, so three swarms are bred.
  for (std::int32_t k = 0; k < nb_slots - state.Nb_alive_swarms; ++k) {
    Select_parent_swarms(state.Nb_alive_swarms, job.Nb_Parti_par_Swarm_Initial,
                         job.Nb_itera_no_new, state.Swarms, state.Parent_pair, state.Random,
                         state.Scratch);
    Genesis_swarm(state.Swarms, state.Nb_alive_swarms, state.Genesis_pairs, state.Parent_pair, job,
                  state.Nb_swarms_by_type, state.Range, state.Random, state.Scratch,
                  state.Evaluation);
  }
}

void Set_up_run(Run_state& state, const Data_analyse& job) {
  const std::size_t nb_var = job.nb_Var;
  state.Range.assign(nb_var, 0.0);
  for (std::size_t j = 0; j < nb_var; ++j) {
    if (job.Val_variable[j]) {
      state.Range[j] = job.All_val_Max[j] - job.All_val_Min[j];
    }
  }
  state.Start = std::chrono::steady_clock::now();
  state.Evaluation.Points = Points_per_evaluation(job);
  if (state.Evaluation.Pool != nullptr && state.Evaluation.Pool->Threads() > 1) {
    // The product is formed in size_t, as two 32-bit limits could overflow. Evaluation then points
    // into this very state, which must therefore stay at the same address for the rest of the run.
    state.Living_particles.reserve(static_cast<std::size_t>(job.Nb_Swarm_max) * job.Nb_Parti_par_Swarm_max);
    state.Evaluation.Living = &state.Living_particles;
  }
  state.Genesis_pairs.assign(job.Nb_Parti_par_Swarm_Initial, Index_pair{0, 0});
  // One scratch serves the selection of parent particles and of parent swarms, hence the larger of
  // the two limits.
  state.Scratch.Reserve(std::max(job.Nb_Parti_par_Swarm_max, job.Nb_Swarm_max));
  state.Swarms.assign(job.Nb_Swarm_max, Swarm{});
  for (Swarm& swarm : state.Swarms) {
    Allocate_swarm(swarm, job);
  }
  state.Best_G_error = 0.0;
  Initial_population(state.Swarms, state.Range, state.Nb_alive_swarms, state.Nb_swarms_by_type,
                     state.Best_G_error, job, state.Random, state.Evaluation);
  // Until a particle beats it, the best of the initial population is the run's result.
  for (const Swarm& swarm : state.Swarms) {
    if (swarm.Alive && swarm.Has_best_G) {
      Copy_best_swarm(swarm, state.Best_swarm_copy);
      break;
    }
  }
  state.Best_swarm_copy.Best_position.reserve(nb_var);
  state.Improved = false;
}

bool Run_iteration(Run_state& state, const Data_analyse& job, std::uint32_t iteration) {
  const float w = Inertia_weight(job, iteration);
  // Each particle is evaluated where its last move left it: its error depends on nothing that the
  // bookkeeping below changes before its turn.
  Evaluate_living_particles(state.Swarms, job, state.Evaluation);
  for (std::size_t s = 0; s < state.Swarms.size(); ++s) {
    if (state.Swarms[s].Alive) {
      Process_swarm(state, job, static_cast<std::int32_t>(s), w);
    }
  }
  for (std::size_t s = 0; s < state.Swarms.size(); ++s) {
    const Swarm& swarm = state.Swarms[s];
    // Alive is tested at each turn, because an earlier purge in this loop may have retired a whole
    // kind, swarms further on included.
    if (swarm.Alive && static_cast<std::uint32_t>(swarm.Nb_Tour_depuis_Purge) >= job.Nb_itera_no_new) {
      Purge_swarm(state.Swarms, state.Nb_alive_swarms, static_cast<std::int32_t>(s),
                  state.Nb_swarms_by_type, job);
    }
  }
  // Genesis needs living parents, so an empty population ends the run here.
  if (state.Nb_alive_swarms == 0) {
    return false;
  }
  // The signed 64-bit difference cannot wrap. With 20 slots, breeding waits until at most 15
  // swarms are alive.
  if (iteration > job.Nb_itera_no_new &&
      static_cast<std::int64_t>(job.Nb_Swarm_max) - state.Nb_alive_swarms >= 5) {
    Genesis_step(state, job);
  }
  return true;
}

void Write_results(const Run_state& state, Data_analyse& job) {
  const Swarm& best = state.Best_swarm_copy;
  job.Nb_Parti_Morte_Result = best.Nb_Parti_Morte;
  job.Nb_Parti_Vivante_Result = best.Nb_Parti_Vivante;
  job.Cognitive_Result = best.Cognitive;
  job.Contriction_Result = best.Constriction;
  job.Social_Result = best.Social;
  job.Nb_Tour_depuis_Purge_Result = best.Nb_Tour_depuis_Purge;
  job.Nb_Tour_Vivant_Result = best.Nb_Tour_Vivant;
  job.Meilleur_type_de_warm_Result = best.Type_swarm ? 1U : 0U;
  job.All_val_Result = best.Best_position;
  job.Fit_Result = best.Best_error;
  const auto now = std::chrono::steady_clock::now();
  // Each reading is cut to whole milliseconds before the subtraction: 10.9 ms and 12.1 ms give 12
  // - 10 = 2 ms, or 0.002 s.
  job.Duration_Result = static_cast<double>(Milliseconds(now) - Milliseconds(state.Start)) / 1000.0;
}

}  // namespace Tessel
