// Particle birth: the rank-weighted roulette that picks parents by error, and the breeding of a
// child particle at the midpoint of two parents of a swarm that has just improved its best.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "engine/data_analyse.h"
#include "engine/swarm.h"

namespace Tessel {

// Candidates of one roulette, keyed by error. Storage is reserved once per run and reused, so
// building a list allocates nothing.
struct Candidate_list {
  std::vector<double> Keys;
  std::vector<std::int32_t> Indices;
  std::vector<double> Shares;  // cumulative choice shares, worst candidate first

  void Reserve(std::size_t capacity);
  void Clear();
  void Add(double key, std::int32_t index);
  std::int32_t Size() const { return static_cast<std::int32_t>(Indices.size()); }
};

// The two candidate lists a selection may hold at once.
struct Selection_scratch {
  Candidate_list First;
  Candidate_list Second;

  void Reserve(std::size_t capacity);
};

// Sorts the list, puts the worst candidate first and computes the shares of the rank weights
// w_i = (1 + i (i + 1) / 2) / n.
void Prepare_roulette(Candidate_list& list);

// One draw from Draw_0_100000 on a prepared list; no choice when the list is empty.
std::optional<std::int32_t> Spin_roulette(const Candidate_list& list, Random_source& random);

// Prepares the list and spins once: the best of n candidates wins most often.
std::optional<std::int32_t> Rank_roulette(Candidate_list& list, Random_source& random);

// Picks two different living particles of the swarm into Parent_pair. A swarm with a single
// living particle gets it twice; one without any gets (-1, -1).
void Select_parent_particles(std::vector<Swarm>& Swarms, Index_pair& Parent_pair,
                             std::int32_t no_swarm, Random_source& random,
                             Selection_scratch& scratch);

// Breeds one evaluated child into the swarm's first dead slot from the parents of Parent_pair.
// Precondition: a dead slot exists. Does nothing when Parent_pair[0] is negative.
void Birth_particle(std::vector<Swarm>& Swarms, std::int32_t no_swarm,
                    const Index_pair& Parent_pair, const Data_analyse& job, Random_source& random);

}  // namespace Tessel
