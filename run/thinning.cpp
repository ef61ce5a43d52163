/*
 * Cuts long curves down to a point limit by picking existing points, without interpolating, and
 * keeps the block and curve indices of the input. Swarm_curves looks for a curve over the limit
 * before it pays for the copies Thinned_blocks makes.
 */
#include "run/thinning.h"

#include <algorithm>

namespace Brenvale {

Block_list Thinned_blocks(const Block_list& blocks, std::size_t max_points) {
  Block_list thinned(blocks.size());
  for (std::size_t b = 0; b < blocks.size(); ++b) {
    thinned[b].resize(blocks[b].size());
    for (std::size_t s = 0; s < blocks[b].size(); ++s) {
      const Tessel::Data_analyse::Ensemble_X_et_Y& set = blocks[b][s];
      Tessel::Data_analyse::Ensemble_X_et_Y& copy = thinned[b][s];
      const auto n = static_cast<std::size_t>(std::max<std::int32_t>(set.Taille_x_y, 0));
      // A limit of 0 or 1 copies the curve whole too: the index below divides by max_points - 1.
      if (n <= max_points || max_points < 2) {
        copy = set;
        continue;
      }
      copy.resize_X_Y_Z(static_cast<std::int32_t>(max_points));
      copy.Z = set.Z;
      // With n = 6 and max_points = 4, i = (5k + 1) / 3 picks points 0, 2, 3 and 5.
      for (std::size_t k = 0; k < max_points; ++k) {
        // Rounded to the nearest point, so the spacing stays even and the last point is the curve's last.
        const std::size_t i = (k * (n - 1) + (max_points - 1) / 2) / (max_points - 1);
        copy.X[k] = set.X[i];
        copy.Y[k] = set.Y[i];
      }
    }
  }
  return thinned;
}

std::shared_ptr<const Block_list> Swarm_curves(const Block_list& blocks, std::size_t swarm_points) {
  bool longer = false;
  for (const auto& block : blocks) {
    for (const auto& set : block) {
      longer = longer || set.Taille_x_y > static_cast<std::int64_t>(swarm_points);
    }
  }
  if (swarm_points == 0 || !longer) {
    return nullptr;
  }
  return std::make_shared<const Block_list>(Thinned_blocks(blocks, swarm_points));
}

}  // namespace Brenvale
