// The derived constants the models share, and the statistics of any derived constant: its error by
// the delta method from the parameters' covariance.
#pragma once

#include <cstddef>
#include <optional>
#include <vector>

#include "engine/statistics.h"
#include "kinetics/kinetic_model.h"

namespace Tessel::Kinetics {

// KD = p[koff] / p[kon], in M.
Derived_constant Dissociation_constant_of(std::size_t kon, std::size_t koff);

struct Derived_statistics {
  double Value = 0.0;
  std::optional<double> Standard_error;  // none when a free parameter it uses has none
  std::optional<double> Interval_low;    // 95 %, on the log scale for a positive constant
  std::optional<double> Interval_high;
};

// The statistics of the constant at p from the fit's covariance; fixed parameters and those at a bound
// count as known exactly.
Derived_statistics Derived_statistics_of(const Derived_constant& constant, const std::vector<double>& p,
                                         const Fit_statistics& statistics);

}  // namespace Tessel::Kinetics
