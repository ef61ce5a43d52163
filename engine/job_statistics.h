// The statistics of a job's fit at its best vector over every point of its data: goodness of fit,
// each constant's uncertainty, KD with its error, and the residuals of each curve.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "engine/data_analyse.h"
#include "engine/statistics.h"

namespace Tessel {

// Residuals of one data set of one block.
struct Curve_residuals {
  std::uint32_t Block = 0;
  std::uint32_t Set = 0;
  std::size_t Points = 0;
  double Rms = 0.0;  // root mean square residual
};

struct Job_statistics {
  Fit_statistics Fit;
  std::vector<Curve_residuals> Curves;           // data sets with points, in block order
  std::optional<Dissociation_constant> KD;       // "Kon" and "Kon et Koff": Koff / Kon
};

// What the statistics take of each variable of the job at position: value, bounds, whether it was
// fitted, and whether it is a rate constant searched on a log scale (both bounds positive).
std::vector<Variable_fit> Variable_fits(const Data_analyse& job, const std::vector<double>& position);

// Statistics of the job's model at position (nb_Var values) over every point of its data sets; the first
// point of a dissociation, which its model passes through, counts as no degree of freedom. Needs a
// Type_test of 0 to 3 and nb_Var of its variable count.
Job_statistics Statistics_of(const Data_analyse& job, const std::vector<double>& position);

// The model's response at every point of data set s of block b at position, in out (resized).
void Fitted_responses(const Data_analyse& job, const std::vector<double>& position, std::size_t b, std::size_t s,
                      std::vector<double>& out);

}  // namespace Tessel
