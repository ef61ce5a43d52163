// Model comparison: the criteria's convention pinned by a worked example, the F-test's probabilities
// against printed tables of the F distribution, and the runs test's size on independent signs and its
// power on correlated ones.
#include "kinetics/model_comparison.h"

#include <cmath>
#include <random>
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

TEST(ModelComparison, RunsTestOnIndependentAndOnCorrelatedResiduals) {
  const auto test = Runs_test_of({1, 2, -1, -3, 0, 4, -2, 5, 6, 7});
  ASSERT_TRUE(test.has_value());
  EXPECT_EQ(test->Runs, 5u);  // ++ -- + - +++ with the zero left out
  EXPECT_FALSE(Runs_test_of({1, 2, 0, 3}).has_value());

  std::mt19937_64 random(17);
  std::normal_distribution<double> noise(0.0, 1.0);
  int rejected_white = 0;
  int rejected_correlated = 0;
  const int draws = 2000;
  for (int d = 0; d < draws; ++d) {
    std::vector<double> white(400);
    std::vector<double> correlated(400);
    double state = 0.0;
    for (std::size_t k = 0; k < white.size(); ++k) {
      white[k] = noise(random);
      state = 0.9 * state + noise(random);
      correlated[k] = state;
    }
    rejected_white += Runs_test_of(white)->P_value < 0.05;
    rejected_correlated += Runs_test_of(correlated)->P_value < 0.05;
  }
  // 5 % of 2000 draws: 100 expected, binomial spread about 10.
  EXPECT_NEAR(rejected_white, 100, 35);
  EXPECT_GT(rejected_correlated, draws * 99 / 100);
}

}  // namespace
}  // namespace Tessel::Kinetics
