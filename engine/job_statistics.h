// The statistics of a job's fit at its best vector over every point of its data: goodness of fit,
// each constant's uncertainty, KD with its error, and the residuals of each curve.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "engine/data_analyse.h"
#include "engine/intervals.h"
#include "engine/statistics.h"
#include "engine/work_pool.h"

namespace Tessel {

// Residuals of one data set of one block.
struct Curve_residuals {
  std::uint32_t Block = 0;
  std::uint32_t Set = 0;
  std::size_t Points = 0;
  double Rms = 0.0;  // root mean square residual
};

// The intervals of one quantity besides the asymptotic one.
struct Quantity_intervals {
  std::optional<double> Low_profile;   // 95 % profile-likelihood interval
  std::optional<double> High_profile;
  bool Low_beyond_bound = false;       // the SSR stays below its rise down to the bound
  bool High_beyond_bound = false;
  std::optional<double> Robust_error;  // standard error for serially correlated noise
  std::optional<double> Low_robust;    // its 95 % interval
  std::optional<double> High_robust;
};

// Sets the correlated-noise error and its 95 % interval (value ± t se; on the log scale, value ×/÷
// exp(t se / value), for a positive constant searched on it).
void Set_robust_interval(Quantity_intervals& q, double value, double se, double t, bool log_scale);

// A built-in bound the fit reached and that was widened before fitting again.
struct Bound_widening {
  std::size_t Variable = 0;
  bool Upper = false;
  double From = 0.0;
  double To = 0.0;
};

struct Job_statistics {
  Fit_statistics Fit;
  std::vector<Curve_residuals> Curves;           // data sets with points, in block order
  std::optional<Dissociation_constant> KD;       // "Kon" and "Kon et Koff": Koff / Kon
  Residual_diagnostics Residuals;                // of every point but the dissociations' anchors
  std::vector<Quantity_intervals> Intervals;     // one per variable; empty ones for fixed or at bound
  std::optional<Quantity_intervals> KD_intervals;
  double Noise_lag1 = 0.0;                       // the correlated-noise covariance's prewhitening
  std::optional<bool> Refinement_converged;      // none: not refined
  std::vector<Bound_widening> Widened;           // in the order they were widened
  std::vector<Variable_fit> Variables;           // value, bounds and scale of each variable
  double Highest_concentration = 0.0;            // of the steady state or the associations, in M
};

// What Statistics_of computes beyond the asymptotic errors.
struct Statistics_options {
  bool Profiles = true;         // profile-likelihood intervals (a few refits per constant)
  Work_pool* Pool = nullptr;    // shares the profile refits among its threads
};

// What the statistics take of each variable of the job at position: value, bounds, whether it was
// fitted (flagged, with a lower bound below the upper), and whether it is a rate constant searched on a log
// scale (both bounds positive).
std::vector<Variable_fit> Variable_fits(const Data_analyse& job, const std::vector<double>& position);

// Statistics of the job's model at position (nb_Var values) over every point of its data sets; the first
// point of a dissociation, which its model passes through, counts as no degree of freedom. Needs a
// Type_test of 0 to 3 and nb_Var of its variable count.
Job_statistics Statistics_of(const Data_analyse& job, const std::vector<double>& position,
                             const Statistics_options& options = {});

// The name of the correlated-noise method, as the report gives it.
inline constexpr const char* kCorrelated_noise_method =
    "AR(1)-prewhitened HAC covariance (Bartlett kernel, Andrews bandwidth)";

// The model's response at every point of data set s of block b at position, in out (resized).
void Fitted_responses(const Data_analyse& job, const std::vector<double>& position, std::size_t b, std::size_t s,
                      std::vector<double>& out);

}  // namespace Tessel
