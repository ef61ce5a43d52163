/*
 * Breeds a new particle from living ones of the same swarm. Select_parent_particles gathers the
 * living particles, draws two by a rank-weighted roulette and leaves their slot numbers in
 * Parent_pair; Birth_particle then fills a free slot of that swarm with their averages, mutates
 * the coefficients and evaluates the result. The candidate list is scratch storage, cleared and
 * refilled for each parent. The random draws come from the caller's Random_source, so their number
 * and order must stay as they are for a seeded run to repeat.
 */
#include "engine/birth.h"

#include <algorithm>

#include "engine/models.h"
#include "engine/population.h"

namespace Tessel {
namespace {

// A birth's mutation: the percentage scales the coefficient's range directly.
void Mutate_coefficient(float& value, const std::vector<float>& bounds, std::uint32_t chance,
                        std::uint32_t percent, Random_source& random) {
  // A draw equal to chance still mutates. A skipped mutation uses one draw, a mutation two.
  const float test = random.Draw_float(random.Draw_0_100);
  if (test > static_cast<float>(chance)) {
    return;
  }
  // Entry 0 of bounds is the lowest value and entry 2 the highest, so three entries are needed.
  // With bounds 0 and 2 and percent 1, a draw of 150 adds 0.5 * 2 = 1 and a draw of 50 takes 1
  // away, before the clamp below.
  const float e = random.Draw_float(random.Draw_0_200);
  value += ((e - 100.0F) / 100.0F) * ((bounds[2] - bounds[0]) * static_cast<float>(percent));
  if (value > bounds[2]) {
    value = bounds[2];
  } else if (value < bounds[0]) {
    value = bounds[0];
  }
}

}  // namespace

void Candidate_list::Reserve(std::size_t capacity) {
  Keys.reserve(capacity);
  Indices.reserve(capacity);
  Shares.reserve(capacity);
}

void Candidate_list::Clear() {
  Keys.clear();
  Indices.clear();
  Shares.clear();
}

// Keys and Indices grow in step; Shares is filled only by Prepare_roulette, which must run before
// a spin.
void Candidate_list::Add(double key, std::int32_t index) {
  Keys.push_back(key);
  Indices.push_back(index);
}

void Selection_scratch::Reserve(std::size_t capacity) {
  First.Reserve(capacity);
  Second.Reserve(capacity);
}

void Prepare_roulette(Candidate_list& list) {
  const std::int32_t n = list.Size();
  list.Shares.clear();
  if (n == 0) {
    return;
  }
  Sort_keys_with_indices(list.Keys, list.Indices, 0, n - 1);
  // Only Indices is reversed, so from here on Keys no longer matches it entry by entry. Clear and
  // refill the list before preparing it again.
  std::reverse(list.Indices.begin(), list.Indices.end());

  const double count = n;
  double weight = 1.0 / count;
  double sum = weight;
  list.Shares.push_back(weight);
  // The weights depend on rank alone. Four candidates get 0.25, 0.5, 1 and 1.75 with sum 3.5, so
  // the running shares become about 0.07, 0.21, 0.5 and 1, and the last candidate takes half of
  // the range.
  for (std::int32_t i = 1; i < n; ++i) {
    weight += i / count;
    sum += weight;
    list.Shares.push_back(weight);
  }
  double share = 0.0;
  for (double& entry : list.Shares) {
    share += entry / sum;
    entry = share;
  }
  // Rounding must not leave the top draw without a candidate.
  list.Shares.back() = 1.0;
}

std::optional<std::int32_t> Spin_roulette(const Candidate_list& list, Random_source& random) {
  // Drawn before the empty check, so a spin uses one draw even on an empty list; moving it below
  // the check would shift the later draws of a seeded run.
  const float r = random.Draw_float(random.Draw_0_100000) / 100000.0F;
  const std::size_t n = list.Shares.size();
  if (n == 0) {
    return std::nullopt;
  }
  for (std::size_t i = 0; i < n; ++i) {
    if (list.Shares[i] >= static_cast<double>(r)) {
      return list.Indices[i];
    }
  }
  return list.Indices[n - 1];
}

std::optional<std::int32_t> Rank_roulette(Candidate_list& list, Random_source& random) {
  Prepare_roulette(list);
  return Spin_roulette(list, random);
}

void Select_parent_particles(std::vector<Swarm>& Swarms, Index_pair& Parent_pair,
                             std::int32_t no_swarm, Random_source& random,
                             Selection_scratch& scratch) {
  const Swarm& swarm = Swarms[static_cast<std::size_t>(no_swarm)];
  const std::int32_t living = swarm.Nb_Parti_Vivante;
  const auto nb_slots = static_cast<std::int32_t>(swarm.Particles.size());

  Candidate_list& list = scratch.First;
  list.Clear();
  // The scan ends once Nb_Parti_Vivante living particles are found, so that count must agree with
  // the Alive flags.
  for (std::int32_t q = 0, seen = 0; q < nb_slots && seen < living; ++q) {
    const Particle& particle = swarm.Particles[static_cast<std::size_t>(q)];
    if (particle.Alive) {
      list.Add(particle.Best_error, q);
      ++seen;
    }
  }
  const std::optional<std::int32_t> first = Rank_roulette(list, random);
  // With no living particle both parents end up as -1, and Birth_particle then does nothing.
  const std::int32_t a = first.value_or(-1);

  list.Clear();
  for (std::int32_t q = 0; q < nb_slots && list.Size() < living - 1; ++q) {
    const Particle& particle = swarm.Particles[static_cast<std::size_t>(q)];
    if (particle.Alive && q != a) {
      list.Add(particle.Best_error, q);
    }
  }
  const std::optional<std::int32_t> second = Rank_roulette(list, random);
  // A lone particle breeds with itself rather than with an index left from another selection.
  Parent_pair[0] = a;
  Parent_pair[1] = second.value_or(a);
}

void Birth_particle(std::vector<Swarm>& Swarms, std::int32_t no_swarm,
                    const Index_pair& Parent_pair, const Data_analyse& job, Random_source& random) {
  if (Parent_pair[0] < 0 || Parent_pair[1] < 0) {
    return;
  }
  Swarm& swarm = Swarms[static_cast<std::size_t>(no_swarm)];
  // The search stays within both the setting and the slots that exist. If all of them are taken,
  // no child is born and no draw is used.
  const std::size_t nb_slots = std::min<std::size_t>(job.Nb_Parti_par_Swarm_max, swarm.Particles.size());
  std::size_t slot = 0;
  while (slot < nb_slots && swarm.Particles[slot].Alive) {
    ++slot;
  }
  if (slot == nb_slots) {
    return;
  }
  const Particle& a = swarm.Particles[static_cast<std::size_t>(Parent_pair[0])];
  const Particle& b = swarm.Particles[static_cast<std::size_t>(Parent_pair[1])];
  Particle& child = swarm.Particles[slot];

  child.Cognitive = (b.Cognitive + a.Cognitive) * 0.5F;
  child.Social = (b.Social + a.Social) * 0.5F;
  Mutate_coefficient(child.Cognitive, job.Const_cognitive, job.Chance_mutation,
                     job.Pourcent_Mutation, random);
  Mutate_coefficient(child.Social, job.Const_social, job.Chance_mutation, job.Pourcent_Mutation,
                     random);

  for (std::size_t v = 0; v < job.nb_Var; ++v) {
    child.Position[v] = (a.Position[v] + b.Position[v]) * 0.5;
    child.Velocity[v] = (a.Velocity[v] + b.Velocity[v]) * 0.5;
  }
  // The position must be complete before this call, and the lines below take the resulting Error
  // as the child's first best.
  Evaluate_particle(Swarms, no_swarm, static_cast<std::int32_t>(slot), job);
  std::copy(child.Position.begin(), child.Position.end(), child.Best_position.begin());
  child.Best_error = child.Error;
  // Met later in the same visit, the child needs no second evaluation at the same position.
  child.Evaluated = true;
  // The count and the flag change together, because Select_parent_particles ends its scan by the
  // count.
  ++swarm.Nb_Parti_Vivante;
  child.Alive = true;
}

}  // namespace Tessel
