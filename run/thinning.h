// The thinned curves a swarm sees before a refinement on every point.
#pragma once

#include <cstddef>
#include <memory>

#include "run/job_building.h"

namespace Brenvale {

// Most points per curve the swarm sees when the refinement follows it.
inline constexpr std::size_t kSwarm_points_per_curve = 200;

// Copies of the curves, each with at most max_points points evenly spread from its first point to its
// last (both kept, so a dissociation keeps its anchor), concentrations included.
Block_list Thinned_blocks(const Block_list& blocks, std::size_t max_points);

// The curves a swarm sees before a refinement: Thinned_blocks to swarm_points each, or none when
// no curve is longer (or swarm_points is 0): the swarm then works on the data themselves.
std::shared_ptr<const Block_list> Swarm_curves(const Block_list& blocks, std::size_t swarm_points);

}  // namespace Brenvale
