// The end of a run as the window shows it: the progress percentage after each repetition, and the
// fitted curve of the first parameter set with the axis limits of the "Graph" chart.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "treatment/axis_zoom.h"
#include "formats/data_load.h"
#include "store/tot_data.h"

namespace Brenvale {

// Bar value for the progress pair (total, done): done * 100 / total, truncated; 0 when total <= 0.
std::int32_t Progress_percent(const std::array<std::int32_t, 2>& pair);

// The result series: "Series1 result kd" for "Kd", "Series1 result" otherwise. It replaces a series
// of the same name already on the chart.
struct Result_series {
  std::string Name;
  std::vector<Chart_point> Points;
};

struct Completion_drawing {
  Result_series Series;
  std::optional<Axis_limits> Axes;  // none when no point is drawn: the chart keeps its scaling
};

// The model of the store's test type with the first parameter set's results, at every measured x of
// every block; for "Kon et Koff" each block's dissociation follows, shifted by its association's last time.
Completion_drawing Draw_completion(const Tot_data& store);

// Texts of the idle window after a run.
struct Idle_texts {
  std::string label_etat_swarm = "Done...";
  std::string label_etat_swarm_cancelled = "Cancelled...";  // instead, after a run that "Cancel" stopped
  std::string button_start = "Evolve";
};

// After every run, however it ended: lowers Est_importer so "Nb Test" counts again.
Idle_texts Complete_run(Tot_data& store);

}  // namespace Brenvale
