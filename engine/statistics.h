// Uncertainty of a least-squares fit: goodness of fit, standard errors and confidence intervals
// of the fitted constants from the covariance s²(JᵀJ)⁻¹, and their correlations.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

namespace Tessel {

// Quantile of Student's t distribution with dof degrees of freedom (dof > 0), 0 < p < 1.
double Student_t_quantile(double p, double dof);

// Regularised incomplete beta function I_x(a, b), a, b > 0, 0 <= x <= 1.
double Incomplete_beta(double a, double b, double x);

// What the statistics need of one fitted variable.
struct Variable_fit {
  double Value = 0.0;
  double Min = 0.0;
  double Max = 0.0;
  bool Free = false;      // fitted, not held fixed
  bool Log_scale = false; // a rate constant searched in log space: its interval is computed there
};

// Sums over the points of a fit at its best vector; Jtj is the full nb_var x nb_var matrix of the
// residuals' Jacobian with respect to every variable (rows of fixed variables are ignored).
struct Normal_sums {
  std::size_t Points = 0;
  double Ssr = 0.0;   // sum of squared residuals
  double Sst = 0.0;   // sum of squared deviations of the responses from their mean
  std::vector<double> Jtj;  // row-major, nb_var x nb_var
  // When the fitted responses depend on measured ones (a curve pinned to its first point), the sum of
  // b_k b_kᵀ over every measured response k, b_k being the derivative of the normal equations' right
  // side with respect to that response (the residual's Jacobian row, plus the pinned curve's spread onto
  // its anchor), nb_var x nb_var; empty: Jtj, as for residuals that depend on their own point alone.
  std::vector<double> Meat{};
  // With Meat: the sum over the points of the squared derivatives of each residual with respect to
  // every measured response, so that SSR / (Noise_trace - tr(Jtj⁻¹ Meat)) is the noise variance.
  std::optional<double> Noise_trace{};
  double Syy = 0.0;  // sum of the squared responses; 0: unknown (no test of rounding noise)
};

struct Constant_statistics {
  bool Free = false;
  bool At_bound = false;
  std::optional<double> Standard_error;     // none: fixed, at a bound or not determined
  std::optional<double> Relative_error;     // percent of |value|
  std::optional<double> Interval_low;       // 95 % confidence interval
  std::optional<double> Interval_high{};
  std::optional<double> T_value{};          // value / standard error
  std::string Note{};                       // why the error is missing, or what the data leave open
};

struct Fit_statistics {
  std::size_t Points = 0;
  std::size_t Free_variables = 0;
  double Ssr = 0.0;
  std::optional<double> Chi_square;        // SSR / (n - p), in squared response units
  std::optional<double> Residual_sd;       // its square root
  std::optional<double> R_square;          // 1 - SSR / SST
  std::vector<Constant_statistics> Constants;  // one per variable, in the model's order
  // Correlations between variables, nb_var x nb_var row-major; none where a standard error is none.
  std::vector<std::optional<double>> Correlation;
  std::vector<std::optional<double>> Covariance;
  std::string Note;  // why standard errors are missing, if they are
  // Degrees of freedom the chi-square divides by: n - p, less the variance that pinned curves take from
  // their anchors' noise (with Normal_sums::Meat).
  std::optional<double> Residual_dof{};
  std::vector<std::string> Notes{};  // Note, R²'s and every constant's, in that order, once each
};

// Relative tolerance, of the bound range (of its logarithms for a log-scale variable), within which
// a constant counts as at its bound.
inline constexpr double At_bound_tolerance = 1e-6;

// Reciprocal condition number of the scaled JᵀJ below which it is treated as singular.
inline constexpr double Singular_condition = 1e-12;

// Residual standard deviation, relative to the RMS response, below which the errors are the rounding of
// the responses rather than a measure of anything.
inline constexpr double Rounding_noise = 1e-10;

// -1 for a constant at its lower bound, +1 at its upper (within At_bound_tolerance), 0 otherwise; equal
// bounds count as the lower.
int Bound_reached(const Variable_fit& variable);

// Statistics of a fit from its sums; variables and sums.Jtj share the model's variable order.
Fit_statistics Statistics_from_sums(const std::vector<Variable_fit>& variables, const Normal_sums& sums);

// The inverse of the active block of jtj (nb x nb row-major) over the indices active, by eigenvalues of
// its unit-diagonal scaling; false when singular or too ill-conditioned (Singular_condition), with why.
bool Invert_normal_matrix(const std::vector<double>& jtj, std::size_t nb, const std::vector<std::size_t>& active,
                          std::vector<double>& inverse, std::string& why);

// Cov = A⁻¹ M A⁻¹, m x m row-major, for a bread inverse A⁻¹ and a meat M of the same size.
std::vector<double> Sandwich(const std::vector<double>& bread_inverse, const std::vector<double>& meat, std::size_t m);

// KD = Koff / Kon and its standard error with the covariance term, from the statistics of the
// variables at indices kon and koff; the error is none when either one's is.
struct Dissociation_constant {
  double Value = 0.0;
  std::optional<double> Standard_error;
  std::optional<double> Interval_low{};  // 95 %, on the log scale: Koff and Kon are searched there
  std::optional<double> Interval_high{};
};
Dissociation_constant Kd_from_rates(const std::vector<Variable_fit>& variables, const Fit_statistics& statistics,
                                    std::size_t kon, std::size_t koff);

}  // namespace Tessel
