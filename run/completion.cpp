/*
 * Turns a progress pair into a bar percentage and lowers the store's import flag after a run.
 */
#include "run/completion.h"

namespace Brenvale {

std::int32_t Progress_percent(const std::array<std::int32_t, 2>& pair) {
  if (pair[0] <= 0) {
    return 0;
  }
  // Multiplied in 64 bits, since done * 100 can exceed 32; (3, 1) gives 33.
  return static_cast<std::int32_t>(static_cast<std::int64_t>(pair[1]) * 100 / pair[0]);
}

Idle_texts Complete_run(Tot_data& store) {
  store.Est_importer = false;
  return {};
}

}  // namespace Brenvale
