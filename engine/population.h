// The initial population of an engine run: swarms brought to life on start positions laid out
// over the search box, and the key sort shared by the parent selections.
#pragma once

#include <cstdint>
#include <vector>

#include "engine/data_analyse.h"
#include "engine/models.h"
#include "engine/swarm.h"

namespace Tessel {

// Sorts keys[lo..hi] ascending in place, making every move in indices[lo..hi] too; not stable.
void Sort_keys_with_indices(std::vector<double>& keys, std::vector<std::int32_t>& indices,
                            std::int32_t lo, std::int32_t hi);

// Brings Nb_Swarm_Initial swarms of Nb_Parti_par_Swarm_Initial evaluated particles to life, marks
// every other slot dead and sets Best_G_error. Slots allocated, counters zero on entry. A swarm's
// particles are evaluated together, after its draws, which no error changes.
void Initial_population(std::vector<Swarm>& Swarms, const std::vector<double>& Range,
                        std::int32_t& Nb_alive_swarms, Type_counts& Nb_swarms_by_type,
                        double& Best_G_error, const Data_analyse& job, Random_source& random,
                        const Parallel_evaluation& evaluation = {});

// Writes fresh start positions into every particle of every initial swarm: grid combinations,
// then uniform random rows, handed out in shuffled order.
void Initial_positions(const Data_analyse& job, std::vector<Swarm>& Swarms, Random_source& random);

// Grid counts before they are handed to the variables: each free variable in turn gains one
// value while the product of the counts stays at most nb_rows.
std::vector<std::int32_t> Grid_allocation(const std::vector<bool>& free_variables,
                                          std::int32_t nb_rows);

// Grid count of every variable: the allocation handed out by decade span, widest span first.
std::vector<std::int32_t> Grid_counts(const Data_analyse& job, std::int32_t nb_rows);

// The count interior grid values between lo and hi: logarithmic, mirrored logarithmic for two
// negative bounds, linear across zero or where the logarithmic step is not finite; all lo for a
// fixed variable.
std::vector<double> Grid_values(double lo, double hi, std::int32_t count, bool free_variable);

// Writes every combination of one grid value per variable into consecutive rows from row on,
// variable 0 varying slowest; row is advanced past them.
void Grid_combinations(const std::vector<std::vector<double>>& grid_values,
                       const std::vector<std::int32_t>& grid_counts,
                       std::vector<std::int32_t>& cursor, std::int32_t& row, std::int32_t depth,
                       std::int32_t nb_variables, std::vector<std::vector<double>>& start_rows);

}  // namespace Tessel
