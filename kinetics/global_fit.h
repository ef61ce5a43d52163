// One global fit of a kinetic model to its cycles: the swarm searches the parameters that enter the
// response nonlinearly (rate constants on a log scale), the linear ones are solved exactly for each of
// its candidates (variable projection), then every parameter is refined together by least squares
// and the errors come from the full Jacobian.
#pragma once

#include <atomic>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "engine/data_analyse.h"
#include "engine/intervals.h"
#include "engine/job_statistics.h"
#include "engine/statistics.h"
#include "engine/work_pool.h"
#include "kinetics/dense_least_squares.h"
#include "kinetics/derived_constants.h"
#include "kinetics/kinetic_model.h"

namespace Tessel::Kinetics {

// Bounds of one parameter in a fit; equal bounds hold it fixed at that value.
struct Parameter_bounds {
  double Min = 0.0;
  double Max = 0.0;
  bool Typed = false;  // given by the user: never widened
};

// Above this correlation two constants are named in the notes as not separately determined.
inline constexpr double kIndistinct_correlation = 0.99;

// Bounds typed for one parameter, by its name.
struct Named_bound {
  std::string Name;
  double Min = 0.0;
  double Max = 0.0;
};

// The model's default bounds, none typed.
std::vector<Parameter_bounds> Default_bounds_of(const Kinetic_model& model);

struct Global_fit_options {
  // The swarm's settings: the social, cognitive and constriction ranges, inertia, swarm and particle
  // counts, iterations and mutation settings; its data, bounds and variables are not read.
  Data_analyse Swarm;
  std::uint32_t Seed = 1;
  bool Refine = true;             // least squares on every point after the swarm
  std::size_t Swarm_points = 100;  // points per curve the swarm sees (thinned), 0 for every point
  Work_pool* Pool = nullptr;       // threads for the swarm's evaluations
  const std::atomic<bool>* Cancel = nullptr;
  // The refinement starts from this many of the swarm's best positions that lie apart (a tenth of the
  // searched range in some parameter), first on the thinned curves, and goes on from the lowest.
  std::size_t Refinement_starts = 3;
  // A default bound that a fitted value ends on is widened and the fit run again, at most this often.
  std::uint32_t Widenings = 3;
  // The refinement's damping and convergence criterion: converged when the undamped step is below 1e-10
  // of every unknown (the log of a rate constant, a level's own size).
  Dense_settings Refinement = {1000, 1e-3, 1e-10};
  // Profile-likelihood intervals of the rate constants, and the correlated-noise intervals of the shared
  // parameters from the profile too: a refit per step of each end, so several times the fit's own time.
  bool Profile = false;
};

struct Global_fit_result {
  bool Cancelled = false;
  std::vector<double> Values;                 // every parameter, in the model's order
  std::vector<Parameter_bounds> Bounds;       // as the fit ended with them (widened ones included)
  Fit_statistics Statistics;                  // per parameter, in the model's order
  std::vector<Derived_statistics> Derived;    // the model's derived constants (KD), in its order
  bool Converged = true;                      // the refinement met its criterion
  std::uint32_t Refine_iterations = 0;
  std::vector<std::string> Notes;             // bounds met or widened, what the data do not determine
  Residual_diagnostics Residuals;             // lag-1 autocorrelation and runs test, each curve apart
  // Per parameter and per derived constant: the interval for serially correlated noise (with Profile, a
  // shared parameter's from its profile, the SSR's rise scaled for the noise), and with Profile the
  // profile-likelihood interval of each rate constant.
  std::vector<Quantity_intervals> Intervals;
  std::vector<Quantity_intervals> Derived_intervals;
  double Duration = 0.0;                      // seconds
};

// Fits the model within the bounds (one per parameter).
Global_fit_result Fit_global(const Kinetic_model& model, std::vector<Parameter_bounds> bounds,
                             const Global_fit_options& options);

// The sum of squared residuals of the model at p over every point of its cycles.
double Sum_of_squares(const Kinetic_model& model, const std::vector<double>& p);

// The model's response at every point of cycle c at p.
std::vector<double> Fitted_curve(const Kinetic_model& model, std::size_t c, const std::vector<double>& p);

// The model's response at the times of cycle c's own points replaced by times (for drawing smooth curves).
std::vector<double> Curve_at(const Kinetic_model& model, std::size_t c, const std::vector<double>& p,
                             const std::vector<double>& times, std::size_t association_points);

// Refines every free parameter of p together from where it is, within the bounds, and returns the
// sum of squares it ends at; for checking the fit against a local search from a known start.
double Refine_from(const Kinetic_model& model, const std::vector<Parameter_bounds>& bounds, std::vector<double>& p);

// The linear parameters solved exactly for the other parameters' values in p (fixed ones as they are),
// within the bounds; returns the sum of squares. For a start or a check of the refinement.
double Project_linear(const Kinetic_model& model, const std::vector<Parameter_bounds>& bounds, std::vector<double>& p);

}  // namespace Tessel::Kinetics
