// Swarm genesis: a new swarm bred from two parent swarms of one kind, chosen among the mature,
// well-populated swarms by rank roulette; it refills slots freed by retired swarms.
#pragma once

#include <cstdint>
#include <vector>

#include "engine/birth.h"
#include "engine/data_analyse.h"
#include "engine/models.h"
#include "engine/swarm.h"

namespace Tessel {

// Picks parent swarms A and B of one kind into Parent_pair among the living swarms with at
// least Nb_Parti_par_Swarm_Initial particles and an age of at least Nb_itera_no_new. A without
// a partner gets itself as B; no eligible swarm gives (-1, -1).
void Select_parent_swarms(std::int32_t Nb_alive_swarms, std::uint32_t Nb_Parti_par_Swarm_Initial,
                          std::uint32_t Nb_itera_no_new, std::vector<Swarm>& Swarms,
                          Index_pair& Parent_pair, Random_source& random,
                          Selection_scratch& scratch);

// Fills pairs 0 to count - 1 of Genesis_pairs with a particle of swarm A and one of swarm B,
// each chosen by rank roulette within its swarm.
void Select_genesis_parents(std::int32_t count, std::int32_t A, std::int32_t B,
                            const std::vector<Swarm>& Swarms,
                            std::vector<Index_pair>& Genesis_pairs, Random_source& random,
                            Selection_scratch& scratch);

// Brings the lowest dead swarm slot to life from the parents of Parent_pair, with
// Nb_Parti_par_Swarm_Initial evaluated particles; changes nothing when Parent_pair holds no parent.
// The genesis step makes its attempts whether or not the earlier ones bred. Precondition: a dead
// swarm slot exists. The new particles are evaluated together: no draw waits for their errors.
void Genesis_swarm(std::vector<Swarm>& Swarms, std::int32_t& Nb_alive_swarms,
                   std::vector<Index_pair>& Genesis_pairs, const Index_pair& Parent_pair,
                   const Data_analyse& job, Type_counts& Nb_swarms_by_type,
                   const std::vector<double>& Range, Random_source& random,
                   Selection_scratch& scratch, const Parallel_evaluation& evaluation = {});

}  // namespace Tessel
