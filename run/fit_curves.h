// The curves of a fit as the result chart and the report pictures draw them: every source's measured
// points, the model's curve at a result vector and the residuals, with the axis titles and scale.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "formats/data_load.h"  // Chart_point
#include "store/tot_data.h"

namespace Brenvale {

// One data source (block) of the store.
struct Source_curves {
  std::uint32_t Source = 0;           // block, from 0
  std::string Label;                  // its concentration ("2.771E-08 M"), or "Source 1" without one
  std::vector<Chart_point> Measured;  // every point of its curves; a dissociation after its association's end
  std::vector<Chart_point> Fitted;    // the model over the range of each curve, x rising
  std::vector<Chart_point> Residuals;  // measured minus model at every measured point, as Measured lies
};

struct Fit_curves {
  std::string X_title;  // "Time (s)", or "Concentration (M)" for "Kd"
  std::string Y_title = "Response (RU)";
  std::string Residual_title = "Residual (RU)";
  bool X_logarithmic = false;          // "Kd" whose concentrations are all above 0
  bool Has_fit = false;                // Fitted and Residuals are filled
  std::vector<Source_curves> Sources;  // the sources with points, in order
};

// Points of the model's curve over each measured curve: enough for a smooth line at any plot width.
inline constexpr std::size_t Fit_curve_points = 256;

// The measured curves of every source of the store for a test type (a list position, -1 for none).
Fit_curves Measured_curves(const Tot_data& store, int type_test);

// The same with the model of the store's Type_test at results (its variables in list order), as the
// fit's statistics compute it; without as many results as variables, the measured curves only.
Fit_curves Fitted_curves(const Tot_data& store, const std::vector<double>& results);

}  // namespace Brenvale
