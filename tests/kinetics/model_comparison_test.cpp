// Model comparison: the criteria's convention pinned by a worked example and the F-test's probabilities
// against printed tables of the F distribution.
#include "kinetics/model_comparison.h"

#include <cmath>
#include <vector>

#include <gtest/gtest.h>

namespace Tessel::Kinetics {
namespace {

TEST(ModelComparison, CriteriaCountTheNoiseVarianceAsAConstant) {
  // n = 20, p = 2, SSR = 5: k = 3.
  const Information_criteria c = Criteria_of(20, 2, 5.0);
  ASSERT_TRUE(c.Aicc && c.Bic);
  EXPECT_NEAR(*c.Bic, 20.0 * std::log(0.25) + 3.0 * std::log(20.0), 1e-12);
  EXPECT_NEAR(*c.Aicc, 20.0 * std::log(0.25) + 6.0 + 24.0 / 16.0, 1e-12);
  EXPECT_FALSE(Criteria_of(4, 2, 5.0).Aicc.has_value());
  EXPECT_FALSE(Criteria_of(20, 2, 0.0).Bic.has_value());
}

TEST(ModelComparison, FTestProbabilitiesAsTheTablesPrintThem) {
  struct Case {
    std::size_t d1, d2;
    double f;      // the tables' 95 % and 99 % points
    double p;
  };
  const Case cases[] = {{1, 10, 4.964603, 0.05}, {2, 20, 3.492828, 0.05}, {3, 60, 2.758078, 0.05},
                        {1, 10, 10.04429, 0.01}, {4, 100, 3.512705, 0.01}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.f);
    // SSRs that give this F: simple 1 + d1 F / d2 against complex 1.
    const std::size_t n = c.d2 + 5 + c.d1;
    const auto test = F_test_of(n, 5, 1.0 + static_cast<double>(c.d1) * c.f / static_cast<double>(c.d2), 5 + c.d1, 1.0);
    ASSERT_TRUE(test.has_value());
    EXPECT_NEAR(test->F, c.f, 1e-9);
    EXPECT_NEAR(test->P_value, c.p, 2e-6);
  }
  EXPECT_FALSE(F_test_of(10, 3, 2.0, 3, 1.0).has_value());
}

}  // namespace
}  // namespace Tessel::Kinetics
