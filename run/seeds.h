// The seeds and parameter sets of a run's repetitions.
#pragma once

#include <cstdint>
#include <optional>

namespace Brenvale {

// Parameter set of repetition r: r itself in a directive run whose line count equals the repetition
// count, the first set otherwise.
std::int32_t Parameter_set_for_repetition(std::int32_t r, std::int32_t total, bool directive_run,
                                          std::int32_t nb_ligne_in_import);

// Seed of repetition r: base + r when a base is given, otherwise the low 32 bits of the wall clock in
// 100-nanosecond ticks, moved on past every seed handed out before in this process.
std::uint32_t Repetition_seed(const std::optional<std::uint32_t>& base, std::int32_t r);

}  // namespace Brenvale
