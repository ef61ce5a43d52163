/*
 * Picks the parameter set and the seed a repetition runs with. Without a base, seeds come from the
 * clock, and one process-wide counter of the last ticks handed out keeps them moving forward
 * across calls and threads.
 */
#include "run/seeds.h"

#include <algorithm>
#include <atomic>
#include <chrono>

namespace Brenvale {
namespace {

std::atomic<std::uint64_t> last_clock_ticks{0};

}  // namespace

std::int32_t Parameter_set_for_repetition(std::int32_t r, std::int32_t total, bool directive_run,
                                          std::int32_t nb_ligne_in_import) {
  return (directive_run && nb_ligne_in_import == total) ? r : 0;
}

std::uint32_t Repetition_seed(const std::optional<std::uint32_t>& base, std::int32_t r) {
  if (base) {
    // Unsigned, so the sum wraps: base 4294967295 gives repetition 1 the seed 0.
    return *base + static_cast<std::uint32_t>(r);
  }
  using Ticks = std::chrono::duration<std::int64_t, std::ratio<1, 10000000>>;
  const auto now = static_cast<std::uint64_t>(
      std::chrono::duration_cast<Ticks>(std::chrono::system_clock::now().time_since_epoch()).count());
  // Two repetitions within one clock tick, or on two threads, must not share a seed.
  std::uint64_t last = last_clock_ticks.load();
  std::uint64_t next = 0;
  do {
    // A failed exchange reloads last, so the next pass counts on from what another thread stored.
    // With now and last both 500, 501 is handed out.
    next = std::max(now, last + 1);
  } while (!last_clock_ticks.compare_exchange_weak(last, next));
  return static_cast<std::uint32_t>(next);
}

}  // namespace Brenvale
