// The end of a run as the window shows it: the progress percentage after each repetition and the idle
// window's texts.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "store/tot_data.h"

namespace Brenvale {

// Bar value for the progress pair (total, done): done * 100 / total, truncated; 0 when total <= 0.
std::int32_t Progress_percent(const std::array<std::int32_t, 2>& pair);

// Texts of the idle window after a run.
struct Idle_texts {
  std::string label_etat_swarm = "Done...";
  std::string label_etat_swarm_cancelled = "Cancelled...";  // instead, after a run that "Cancel" stopped
  std::string button_start = "Evolve";
};

// After every run, however it ended: lowers Est_importer so "Nb Test" counts again.
Idle_texts Complete_run(Tot_data& store);

}  // namespace Brenvale
