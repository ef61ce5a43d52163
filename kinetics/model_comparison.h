// Comparing models fitted to the same points: information criteria and the F-test of a model against
// a simpler one it contains (the residuals' own tests are engine/intervals.h's).
#pragma once

#include <cstddef>
#include <optional>

namespace Tessel::Kinetics {

// AICc and BIC of a least-squares fit of p constants to n points with sum of squares ssr, the noise
// variance counted as one more constant: AICc = n ln(SSR/n) + 2k + 2k(k+1)/(n-k-1), BIC = n ln(SSR/n) +
// k ln n, k = p + 1. AICc is none when n <= k + 1; both are none when ssr is not above 0.
struct Information_criteria {
  std::optional<double> Aicc;
  std::optional<double> Bic;
};
Information_criteria Criteria_of(std::size_t n, std::size_t p, double ssr);

// The F-test of a model of p_complex constants against a simpler one of p_simple it contains, on the
// same n points: F = ((SSR_simple - SSR_complex) / (p_complex - p_simple)) / (SSR_complex / (n - p_complex))
// and the probability of an F at least as large were the simpler model true. None when the counts do
// not allow it.
struct F_test {
  double F = 0.0;
  double P_value = 1.0;
};
std::optional<F_test> F_test_of(std::size_t n, std::size_t p_simple, double ssr_simple, std::size_t p_complex,
                                double ssr_complex);

}  // namespace Tessel::Kinetics
