/*
 * Breeds a new swarm in stages: two parent swarms are chosen, their living particles are paired,
 * and a dead slot is filled with children at the midpoints of those pairs. Parent_pair carries
 * swarm slots from the first stage to the last, with -1 for no parent, and Genesis_pairs carries
 * particle slots within those swarms. Selections and mutations draw from the one Random_source
 * passed in, so the order of the draws is part of the result. The scratch lists hold nothing
 * between calls that a later selection relies on.
 */
#include "engine/genesis.h"

#include <algorithm>

#include "engine/models.h"

namespace Tessel {
namespace {

// A genesis mutation of the swarm's coefficient: a percentage of the coefficient's range.
void Mutate_swarm_coefficient(float& value, const std::vector<float>& bounds,
                              const Data_analyse& job, Random_source& random) {
  // A skipped mutation costs one draw and a performed one costs two, so the number of draws
  // depends on the outcome.
  const float test = random.Draw_float(random.Draw_0_100);
  if (test > static_cast<float>(job.Chance_mutation)) {
    return;
  }
  const float e = random.Draw_float(random.Draw_0_200);
  // With bounds 1.0 to 3.0, a percentage of 10 and e = 150, the change is 0.5 * 0.2 = +0.1; e =
  // 100 changes nothing.
  value += ((e - 100.0F) / 100.0F) *
           (((bounds[2] - bounds[0]) * static_cast<float>(job.Pourcent_Mutation_Genesis)) / 100.0F);
  if (value > bounds[2]) {
    value = bounds[2];
  } else if (value < bounds[0]) {
    value = bounds[0];
  }
}

// A new particle's coefficient: spread by a percentage of the swarm's own coefficient.
float Spread_particle_coefficient(float swarm_value, const std::vector<float>& bounds,
                                  const Data_analyse& job, Random_source& random) {
  const float test = random.Draw_float(random.Draw_0_100);
  if (test > static_cast<float>(job.Chance_mutation)) {
    return swarm_value;
  }
  const float e = random.Draw_float(random.Draw_0_200);
  // The amplitude follows the swarm's own value, not the width of the bounds: 2.0 at 10 percent
  // with e = 50 gives -0.5 * 0.2 + 2.0 = 1.9. A swarm value of 0 gets no spread.
  float value = ((e - 100.0F) / 100.0F) *
                    ((static_cast<float>(job.Pourcent_Mutation_Genesis) * swarm_value) / 100.0F) +
                swarm_value;
  if (value > bounds[2]) {
    value = bounds[2];
  }
  if (value < bounds[0]) {
    value = bounds[0];
  }
  return value;
}

// Both counters must be non-negative: cast to unsigned, -1 would become a huge number and pass
// either test.
bool Eligible(const Swarm& swarm, std::uint32_t min_particles, std::uint32_t min_age) {
  return swarm.Alive && static_cast<std::uint32_t>(swarm.Nb_Parti_Vivante) >= min_particles &&
         static_cast<std::uint32_t>(swarm.Nb_Tour_Vivant) >= min_age;
}

// Keys each particle by its best error, not its current one. The scan ends after Nb_Parti_Vivante
// living particles, so a count that is too low would leave later slots out of the roulette.
void Living_particles(const Swarm& swarm, Candidate_list& list) {
  list.Clear();
  const auto nb_slots = static_cast<std::int32_t>(swarm.Particles.size());
  for (std::int32_t q = 0, seen = 0; q < nb_slots && seen < swarm.Nb_Parti_Vivante; ++q) {
    const Particle& particle = swarm.Particles[static_cast<std::size_t>(q)];
    if (particle.Alive) {
      list.Add(particle.Best_error, q);
      ++seen;
    }
  }
}

}  // namespace

void Select_parent_swarms(std::int32_t Nb_alive_swarms, std::uint32_t Nb_Parti_par_Swarm_Initial,
                          std::uint32_t Nb_itera_no_new, std::vector<Swarm>& Swarms,
                          Index_pair& Parent_pair, Random_source& random,
                          Selection_scratch& scratch) {
  const auto nb_slots = static_cast<std::int32_t>(Swarms.size());
  Candidate_list& list = scratch.First;

  list.Clear();
  for (std::int32_t q = 0, seen = 0; q < nb_slots && seen < Nb_alive_swarms; ++q) {
    const Swarm& swarm = Swarms[static_cast<std::size_t>(q)];
    if (!swarm.Alive) {
      continue;
    }
    ++seen;
    if (Eligible(swarm, Nb_Parti_par_Swarm_Initial, Nb_itera_no_new)) {
      list.Add(swarm.Best_error, q);
    }
  }
  const std::optional<std::int32_t> first = Rank_roulette(list, random);
  const std::int32_t a = first.value_or(0);
  const bool kind = Swarms[static_cast<std::size_t>(a)].Type_swarm;

  // The first choice is held as an index, so its list can be refilled for the partner. The partner
  // must share A's kind because Genesis_swarm decides by A's kind alone which parameters to blend.
  list.Clear();
  for (std::int32_t q = 0, seen = 0; q < nb_slots && seen < Nb_alive_swarms; ++q) {
    const Swarm& swarm = Swarms[static_cast<std::size_t>(q)];
    if (!swarm.Alive) {
      continue;
    }
    ++seen;
    if (q != a && swarm.Type_swarm == kind &&
        Eligible(swarm, Nb_Parti_par_Swarm_Initial, Nb_itera_no_new)) {
      list.Add(swarm.Best_error, q);
    }
  }
  const std::optional<std::int32_t> second = Rank_roulette(list, random);

  // Never breed from a slot left over from an earlier selection.
  if (!first) {
    Parent_pair = {-1, -1};
    return;
  }
  Parent_pair[0] = *first;
  // A swarm bred with itself can still give new positions, since the two particles of a pair are
  // drawn independently.
  Parent_pair[1] = second.value_or(*first);
}

void Select_genesis_parents(std::int32_t count, std::int32_t A, std::int32_t B,
                            const std::vector<Swarm>& Swarms,
                            std::vector<Index_pair>& Genesis_pairs, Random_source& random,
                            Selection_scratch& scratch) {
  Living_particles(Swarms[static_cast<std::size_t>(A)], scratch.First);
  Living_particles(Swarms[static_cast<std::size_t>(B)], scratch.Second);
  // Each list is sorted once here and then only read by the spins, which spares a sort per child.
  Prepare_roulette(scratch.First);
  Prepare_roulette(scratch.Second);
  for (std::int32_t k = 0; k < count; ++k) {
    Index_pair& pair = Genesis_pairs[static_cast<std::size_t>(k)];
    // An empty list leaves this half of the pair unchanged, so both parents need a living
    // particle.
    if (const auto a = Spin_roulette(scratch.First, random)) {
      pair[0] = *a;
    }
    if (const auto b = Spin_roulette(scratch.Second, random)) {
      pair[1] = *b;
    }
  }
}

void Genesis_swarm(std::vector<Swarm>& Swarms, std::int32_t& Nb_alive_swarms,
                   std::vector<Index_pair>& Genesis_pairs, const Index_pair& Parent_pair,
                   const Data_analyse& job, Type_counts& Nb_swarms_by_type,
                   const std::vector<double>& Range, Random_source& random,
                   Selection_scratch& scratch, const Parallel_evaluation& evaluation) {
  if (Parent_pair[0] < 0 || Parent_pair[1] < 0) {
    return;
  }
  // The search covers only slots that both Nb_Swarm_max and the vector allow. Finding none returns
  // before any draw or counter change.
  const std::size_t nb_slots = std::min<std::size_t>(job.Nb_Swarm_max, Swarms.size());
  std::size_t slot = 0;
  while (slot < nb_slots && Swarms[slot].Alive) {
    ++slot;
  }
  if (slot == nb_slots) {
    return;
  }
  // N is dead and the parents must be living, so N cannot be one of them. Swarms must not be
  // resized while these references are in use.
  const Swarm& A = Swarms[static_cast<std::size_t>(Parent_pair[0])];
  const Swarm& B = Swarms[static_cast<std::size_t>(Parent_pair[1])];
  Swarm& N = Swarms[slot];
  const std::size_t nb_var = job.nb_Var;

  ++Nb_swarms_by_type[A.Type_swarm ? 1 : 0];

  float cognitive_a = 0.0F;
  float social_a = 0.0F;
  float cognitive_b = 0.0F;
  float social_b = 0.0F;
  for (std::size_t q = 0; q < job.Nb_Parti_par_Swarm_max; ++q) {
    if (A.Particles[q].Alive) {
      cognitive_a += A.Particles[q].Cognitive;
      social_a += A.Particles[q].Social;
    }
    if (B.Particles[q].Alive) {
      cognitive_b += B.Particles[q].Cognitive;
      social_b += B.Particles[q].Social;
    }
  }
  const auto living_a = static_cast<float>(A.Nb_Parti_Vivante);
  const auto living_b = static_cast<float>(B.Nb_Parti_Vivante);
  // Each parent weighs the same whatever its size: a mean of 1.0 over 10 particles and one of 2.0
  // over 40 give 1.5, not 1.8. A parent without living particles would divide by zero.
  N.Cognitive = (cognitive_b / living_b + cognitive_a / living_a) * 0.5F;
  N.Social = (social_b / living_b + social_a / living_a) * 0.5F;
  Mutate_swarm_coefficient(N.Cognitive, job.Const_cognitive, job, random);
  Mutate_swarm_coefficient(N.Social, job.Const_social, job, random);

  // One kind blends Vmax and inherits Constriction from A, the other does the reverse. Both
  // branches set both parameters, so nothing of the slot's former swarm remains in them.
  if (!A.Type_swarm) {
    N.Type_swarm = false;
    for (std::size_t v = 0; v < nb_var; ++v) {
      N.Vmax[v] = (B.Vmax[v] + A.Vmax[v]) * 0.5;
      const float test = random.Draw_float(random.Draw_0_100);
      if (test > static_cast<float>(job.Chance_mutation)) {
        continue;
      }
      const double amplitude =
          (static_cast<double>(static_cast<float>(job.Pourcent_Mutation_Genesis)) * Range[v]) /
          100.0;
      const float e = random.Draw_float(random.Draw_0_200000);
      // For a Range of 50 at 10 percent the amplitude is 5, and e = 150000 adds 2.5.
      N.Vmax[v] += static_cast<double>((e - 100000.0F) / 100000.0F) * amplitude;
      if (N.Vmax[v] > Range[v]) {
        N.Vmax[v] = Range[v];
      } else if (N.Vmax[v] <= 0.0) {
        // A limit of zero would stop movement along this variable, so a result at or below zero
        // restarts from the full amplitude.
        N.Vmax[v] = amplitude;
      }
    }
    N.Constriction = A.Constriction;
  } else {
    N.Type_swarm = true;
    N.Constriction = (A.Constriction + B.Constriction) * 0.5F;
    const float test = random.Draw_float(random.Draw_0_100);
    if (test <= static_cast<float>(job.Chance_mutation)) {
      const std::vector<float>& bounds = job.Const_constriction;
      const float amplitude =
          ((bounds[2] - bounds[0]) * static_cast<float>(job.Pourcent_Mutation_Genesis)) / 100.0F;
      const float e = random.Draw_float(random.Draw_0_200);
      N.Constriction += ((e - 100.0F) * amplitude) / 100.0F;
      if (N.Constriction > bounds[2]) {
        N.Constriction = bounds[2];
      } else if (N.Constriction < bounds[0]) {
        N.Constriction = bounds[0];
      }
    }
    std::copy(A.Vmax.begin(), A.Vmax.end(), N.Vmax.begin());
  }

  N.Alive = true;
  N.Nb_Parti_Morte = 0;
  N.Nb_Tour_depuis_Purge = 0;
  // Age restarts at zero, so the new swarm cannot become a parent until it has lived
  // Nb_itera_no_new iterations.
  N.Nb_Tour_Vivant = 0;

  const auto count = static_cast<std::int32_t>(job.Nb_Parti_par_Swarm_Initial);
  Select_genesis_parents(count, Parent_pair[0], Parent_pair[1], Swarms, Genesis_pairs, random,
                         scratch);
  for (std::int32_t k = 0; k < count; ++k) {
    const Index_pair& pair = Genesis_pairs[static_cast<std::size_t>(k)];
    const Particle& a = A.Particles[static_cast<std::size_t>(pair[0])];
    const Particle& b = B.Particles[static_cast<std::size_t>(pair[1])];
    Particle& particle = N.Particles[static_cast<std::size_t>(k)];
    for (std::size_t v = 0; v < nb_var; ++v) {
      // A midpoint lies within the bounds whenever both parents do, so no clamp is needed.
      particle.Position[v] = (a.Position[v] + b.Position[v]) * 0.5;
      particle.Velocity[v] = (a.Velocity[v] + b.Velocity[v]) * 0.5;
    }
  }
  // Every child's position must be set before this call, because the loop below takes the errors
  // of the whole batch.
  Evaluate_particles(Swarms, static_cast<std::int32_t>(slot), 0, count, job, evaluation);
  for (std::int32_t k = 0; k < count; ++k) {
    Particle& particle = N.Particles[static_cast<std::size_t>(k)];
    particle.Alive = true;
    std::copy(particle.Position.begin(), particle.Position.end(), particle.Best_position.begin());
    particle.Best_error = particle.Error;
    // The first child replaces Best_error unconditionally, because the slot may still hold a lower
    // value from its former swarm. On a tie the earlier child stays the best.
    if (k == 0 || particle.Best_error < N.Best_error) {
      N.Best_error = particle.Best_error;
      std::copy(particle.Position.begin(), particle.Position.end(), N.Best_position.begin());
    }
  }
  // This must equal the number of Alive flags set above, since scans such as Living_particles stop
  // by it.
  N.Nb_Parti_Vivante = count;

  for (std::int32_t k = 0; k < count; ++k) {
    Particle& particle = N.Particles[static_cast<std::size_t>(k)];
    // Social is drawn before Cognitive here, the opposite of the swarm's own coefficients above;
    // swapping them would change which draws each one gets.
    particle.Social = Spread_particle_coefficient(N.Social, job.Const_social, job, random);
    particle.Cognitive = Spread_particle_coefficient(N.Cognitive, job.Const_cognitive, job, random);
  }
  ++Nb_alive_swarms;
}

}  // namespace Tessel
