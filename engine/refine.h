// The least-squares refinement of a fit: a bounded Levenberg-Marquardt search from the job's best
// vector over every point of its data, kept only when the engine's own error function finds it lower.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "engine/data_analyse.h"
#include "engine/least_squares.h"
#include "engine/work_pool.h"

namespace Tessel {

struct Refine_outcome {
  double Start_error = 0.0;    // error of the vector the job held, on the job's data
  double Refined_error = 0.0;  // error of the vector the search ended at
  bool Replaced = false;       // the job now holds the refined vector
  Lsq_outcome Search;
};

// True for variable v of the test type that is a rate or equilibrium constant (Kd, Kon, Koff).
bool Is_rate_constant(std::uint32_t type_test, std::size_t v);

// Error of position (nb_Var values) on the job's data, by the engine's own error function.
double Error_at(const Data_analyse& job, const std::vector<double>& position);

// Sum of squares, Jᵀ r and Jᵀ J of the job's model at position (nb_Var values) in the model's own
// variables, every variable included; the sum is the error that Error_at computes. Curves are summed
// on the pool's threads when there is enough to sum; the sums are the same with or without one.
void Model_normal_equations(const Data_analyse& job, const double* position, Normal_equations& sums,
                            Work_pool* pool = nullptr);

// Refines job.All_val_Result on every point of the job. Free variables move within their bounds, rate
// constants on a logarithmic scale when both bounds are positive; fixed ones keep their value. The job
// then holds the vector of lower error, Fit_Result is that vector's error on the job's data (wherever
// the vector came from) and Duration_Result grows by the refinement's time. Needs a Type_test of 0 to
// 3 and nb_Var of its variable count; otherwise nothing changes. Passes over the points share the
// pool's threads when given; the result is the same for any number of threads.
// What a profile refit holds: one variable at Value, or with Kd_ratio "Kon" and "Kon et Koff"'s
// KD = Koff / Kon at Value (Koff follows Kon).
struct Held_quantity {
  std::size_t Variable = 0;
  bool Kd_ratio = false;
  double Value = 0.0;
};

// Refits the job's free variables from position (nb_Var values, the refitted vector on return) with the
// held quantity held, within their bounds, on the calling thread; the error of the refitted vector by
// the engine's own error function, or none when it is not finite or the held value leaves no room.
std::optional<double> Refit_held(const Data_analyse& job, std::vector<double>& position, const Held_quantity& held,
                                 const Lsq_settings& settings = {});

Refine_outcome Refine_result(Data_analyse& job, const Lsq_settings& settings = {},
                             Work_pool* pool = nullptr);

}  // namespace Tessel
