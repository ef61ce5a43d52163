/*
 * Checks the step from a finished least-squares fit to its error figures: the Student t quantile,
 * the statistics made from the normal sums, and the error of a Kd derived from two rates. Fit_line
 * solves a straight line by hand and packs its sums; the tests pass these, or sums written out
 * directly, to Statistics_from_sums with a list of Variable_fit and compare with closed forms. The
 * matrices are two by two and stored row by row, so index 1 is the cross term and index 3 the
 * second variable's diagonal. Figures that cannot be given come back as empty optionals.
 */
#include "engine/statistics.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <string>
#include <vector>

namespace Tessel {
namespace {

TEST(StudentT, MatchesClosedFormsForOneAndTwoDegrees) {
  for (double p : {0.6, 0.75, 0.9, 0.95, 0.975, 0.995, 0.9995}) {
    SCOPED_TRACE(p);
    EXPECT_NEAR(Student_t_quantile(p, 1.0), std::tan(std::numbers::pi * (p - 0.5)), 1e-9 * std::tan(std::numbers::pi * (p - 0.5)));
    // The closed form for two degrees: p = 0.75 gives 0.5 / sqrt(0.375), about 0.816, where one
    // degree gives tan(π/4) = 1. The probabilities all lie above one half, which keeps the
    // relative tolerances positive.
    const double two = (2.0 * p - 1.0) / std::sqrt(2.0 * p * (1.0 - p));
    EXPECT_NEAR(Student_t_quantile(p, 2.0), two, 1e-10 * two);
    EXPECT_NEAR(Student_t_quantile(1.0 - p, 2.0), -two, 1e-10 * two);
  }
}

TEST(StudentT, MatchesPublishedTableAndTheNormalLimit) {
  struct Case {
    double p, dof, t;
  } cases[] = {
      {0.975, 10.0, 2.228138851986}, {0.975, 30.0, 2.042272456301}, {0.95, 5.0, 2.015048372669},
      {0.995, 3.0, 5.840909309733}, {0.975, 1e12, 1.959963984540},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.dof);
    EXPECT_NEAR(Student_t_quantile(c.p, c.dof), c.t, 1e-9 * c.t);
  }
  // Large samples: the first term of the expansion about the normal quantile, on both sides of the
  // switch between the two ways of computing it.
  const double z = 1.959963984540054;
  for (double dof : {9e4, 9.9e4, 1.01e5, 1e6, 3e7}) {
    SCOPED_TRACE(dof);
    // The omitted next term falls as 1/dof² and is about 3.5e-10 at 9e4, so it still fits in the
    // tolerance; a much smaller dof would not.
    EXPECT_NEAR(Student_t_quantile(0.975, dof), z + z * (z * z + 1.0) / (4.0 * dof), 1e-9);
  }
  // The median is zero by symmetry. At p = 1 the quantile is infinite and zero degrees define no
  // distribution; both are reported as NaN.
  EXPECT_EQ(Student_t_quantile(0.5, 7.0), 0.0);
  EXPECT_TRUE(std::isnan(Student_t_quantile(1.0, 7.0)));
  EXPECT_TRUE(std::isnan(Student_t_quantile(0.9, 0.0)));
}

// A straight line y = a + b x: every figure has a textbook closed form.
struct Line_fit {
  std::vector<double> x, y;
  double a = 0, b = 0, ssr = 0, sst = 0, sxx = 0, mean_x = 0;
  Normal_sums sums;
};

// The line is solved with sums about the means, but Jtj needs the raw sums, because its columns
// are 1 and x. For these points sxx is 42, Σx is 28 and Σx² is 140, and both routes agree: 8 · 140
// - 28² = 336 = 8 · 42.
Line_fit Fit_line() {
  Line_fit f;
  f.x = {0.0, 1.0, 2.0, 3.0, 4.0, 5.0, 6.0, 7.0};
  f.y = {1.1, 2.9, 5.2, 7.1, 8.8, 11.2, 12.9, 15.1};
  const double n = static_cast<double>(f.x.size());
  double sy = 0, sxy = 0;
  for (std::size_t i = 0; i < f.x.size(); ++i) {
    f.mean_x += f.x[i] / n;
    sy += f.y[i];
  }
  const double mean_y = sy / n;
  for (std::size_t i = 0; i < f.x.size(); ++i) {
    f.sxx += (f.x[i] - f.mean_x) * (f.x[i] - f.mean_x);
    sxy += (f.x[i] - f.mean_x) * (f.y[i] - mean_y);
    f.sst += (f.y[i] - mean_y) * (f.y[i] - mean_y);
  }
  f.b = sxy / f.sxx;
  f.a = mean_y - f.b * f.mean_x;
  double sx = 0, sxx_raw = 0;
  for (std::size_t i = 0; i < f.x.size(); ++i) {
    const double r = f.y[i] - f.a - f.b * f.x[i];
    f.ssr += r * r;
    sx += f.x[i];
    sxx_raw += f.x[i] * f.x[i];
  }
  f.sums.Points = f.x.size();
  f.sums.Ssr = f.ssr;
  f.sums.Sst = f.sst;
  f.sums.Jtj = {n, sx, sx, sxx_raw};
  return f;
}

TEST(FitStatistics, StraightLineMatchesTheClosedForm) {
  const Line_fit f = Fit_line();
  // The fields are value, lower bound, upper bound, free and log scale. With a = 1.05 and b near
  // 2, bounds of ±100 are far enough away that neither constant counts as being at a bound.
  const std::vector<Variable_fit> vars = {{f.a, -100.0, 100.0, true, false}, {f.b, -100.0, 100.0, true, false}};
  const Fit_statistics s = Statistics_from_sums(vars, f.sums);
  const double n = static_cast<double>(f.x.size());
  const double s2 = f.ssr / (n - 2.0);
  ASSERT_TRUE(s.Chi_square && s.Residual_sd && s.R_square);
  EXPECT_DOUBLE_EQ(*s.Chi_square, s2);
  EXPECT_DOUBLE_EQ(*s.Residual_sd, std::sqrt(s2));
  EXPECT_DOUBLE_EQ(*s.R_square, 1.0 - f.ssr / f.sst);
  EXPECT_EQ(s.Free_variables, 2U);
  EXPECT_TRUE(s.Note.empty());

  const double se_b = std::sqrt(s2 / f.sxx);
  const double se_a = std::sqrt(s2 * (1.0 / n + f.mean_x * f.mean_x / f.sxx));
  ASSERT_TRUE(s.Constants[0].Standard_error && s.Constants[1].Standard_error);
  EXPECT_NEAR(*s.Constants[0].Standard_error, se_a, 1e-12 * se_a);
  EXPECT_NEAR(*s.Constants[1].Standard_error, se_b, 1e-12 * se_b);
  EXPECT_NEAR(*s.Constants[1].Relative_error, 100.0 * se_b / f.b, 1e-10);
  // Negative because the fitted line passes through the centroid: with a positive mean x, a
  // steeper slope means a lower intercept.
  const double cov_ab = -f.mean_x * s2 / f.sxx;
  EXPECT_NEAR(*s.Covariance[1], cov_ab, 1e-12 * std::abs(cov_ab));
  EXPECT_NEAR(*s.Correlation[1], cov_ab / (se_a * se_b), 1e-12);
  EXPECT_DOUBLE_EQ(*s.Correlation[0], 1.0);
  // A two-sided 95 % interval leaves 2.5 % in each tail, hence 0.975, here with 8 - 2 = 6 degrees
  // of freedom.
  const double t = Student_t_quantile(0.975, n - 2.0);
  EXPECT_NEAR(*s.Constants[1].Interval_low, f.b - t * se_b, 1e-12);
  EXPECT_NEAR(*s.Constants[1].Interval_high, f.b + t * se_b, 1e-12);
}

TEST(FitStatistics, LogScaleIntervalIsSymmetricInTheLogarithm) {
  const Line_fit f = Fit_line();
  const std::vector<Variable_fit> vars = {{f.a, 1e-3, 100.0, true, true}, {f.b, -100.0, 100.0, true, false}};
  const Fit_statistics s = Statistics_from_sums(vars, f.sums);
  const Constant_statistics& c = s.Constants[0];
  ASSERT_TRUE(c.Interval_low && c.Interval_high && c.Standard_error);
  EXPECT_NEAR(*c.Interval_low * *c.Interval_high, f.a * f.a, 1e-12 * f.a * f.a);
  const double t = Student_t_quantile(0.975, static_cast<double>(f.x.size()) - 2.0);
  // The standard error stays on the linear scale; divided by the value it becomes the error of the
  // logarithm, so the ends are a · exp(±t · se / a). With a = 1 and t · se = 0.5 they are 0.607
  // and 1.649: their product is a², and the upper arm is the longer one.
  EXPECT_NEAR(std::log(*c.Interval_high / f.a), t * *c.Standard_error / f.a, 1e-12);
  EXPECT_GT(*c.Interval_high - f.a, f.a - *c.Interval_low);
}

TEST(FitStatistics, FixedAndAtBoundConstantsHaveNoErrorAndLeaveTheCovariance) {
  const Line_fit f = Fit_line();
  struct Case {
    const char* name;
    Variable_fit a;
  } cases[] = {
      {"fixed", {f.a, f.a, f.a, false, false}},
      {"at lower bound", {f.a, f.a, 100.0, true, false}},
      {"at upper bound within tolerance", {f.a, -100.0, f.a + 1e-5, true, false}},
      {"log scale at bound", {f.a, f.a * (1.0 + 1e-9), 10.0, true, true}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<Variable_fit> vars = {c.a, {f.b, -100.0, 100.0, true, false}};
    const Fit_statistics s = Statistics_from_sums(vars, f.sums);
    EXPECT_FALSE(s.Constants[0].Standard_error);
    EXPECT_FALSE(s.Constants[0].Interval_low);
    // A fixed constant is not reported as being at a bound, even though its value equals both of
    // its limits here.
    EXPECT_EQ(s.Constants[0].At_bound, c.a.Free);
    // With a held still, b's error is that of a one-constant fit: s² / Σx².
    ASSERT_TRUE(s.Constants[1].Standard_error);
    const double n = static_cast<double>(f.x.size());
    // A constant stopped at its bound still counts as fitted, a fixed one does not, so the 8
    // points leave 6 or 7 degrees of freedom.
    const double p = c.a.Free ? 2.0 : 1.0;
    EXPECT_NEAR(*s.Constants[1].Standard_error, std::sqrt(f.ssr / (n - p) / f.sums.Jtj[3]), 1e-12);
    EXPECT_FALSE(s.Correlation[1]);
  }
}

// The determinant is zero, about 2e-14, zero again and not finite in turn. The chi-square needs no
// inverse, so it is still given: 2 / (10 - 2) = 0.25.
TEST(FitStatistics, SingularOrIllConditionedGivesNoNumbers) {
  struct Case {
    const char* name;
    std::vector<double> jtj;
  } cases[] = {
      {"identical columns", {4.0, 4.0, 4.0, 4.0}},
      {"nearly identical", {1.0, 1.0 - 1e-14, 1.0 - 1e-14, 1.0}},
      {"a constant the data ignore", {4.0, 0.0, 0.0, 0.0}},
      {"not finite", {4.0, 1.0, 1.0, INFINITY}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Normal_sums sums;
    sums.Points = 10;
    sums.Ssr = 2.0;
    sums.Sst = 20.0;
    sums.Jtj = c.jtj;
    const std::vector<Variable_fit> vars = {{1.0, 0.0, 2.0, true, false}, {1.0, 0.0, 2.0, true, false}};
    const Fit_statistics s = Statistics_from_sums(vars, sums);
    EXPECT_FALSE(s.Constants[0].Standard_error);
    EXPECT_FALSE(s.Constants[1].Standard_error);
    EXPECT_FALSE(s.Note.empty());
    ASSERT_TRUE(s.Chi_square);
    EXPECT_DOUBLE_EQ(*s.Chi_square, 0.25);
  }
}

TEST(FitStatistics, KdErrorMatchesTheDeltaMethod) {
  // Covariance of (Kon, Koff) chosen directly; the delta method with gradient (-Koff/Kon², 1/Kon).
  const double kon = 2.0e5, koff = 3.0e-3;
  const double var_on = 4.0e8, var_off = 1.0e-7, cov = 0.6 * std::sqrt(4.0e8 * 1.0e-7);
  Normal_sums sums;
  // 101 points less two constants leave 99 degrees of freedom, which matches Ssr.
  sums.Points = 101;
  sums.Ssr = 99.0;  // s² = 1
  sums.Sst = 1e4;
  // JᵀJ is the inverse of the covariance when s² = 1.
  const double det = var_on * var_off - cov * cov;
  sums.Jtj = {var_off / det, -cov / det, -cov / det, var_on / det};
  const std::vector<Variable_fit> vars = {{kon, 1e2, 1e8, true, true}, {koff, 1e-6, 1.0, true, true}};
  const Fit_statistics s = Statistics_from_sums(vars, sums);
  ASSERT_TRUE(s.Constants[0].Standard_error);
  EXPECT_NEAR(*s.Constants[0].Standard_error, std::sqrt(var_on), 1e-9 * std::sqrt(var_on));
  const Dissociation_constant kd = Kd_from_rates(vars, s, 0, 1);
  const double g_on = -koff / (kon * kon), g_off = 1.0 / kon;
  // The relative errors are 10 % for Kon and about 10.5 % for Koff. Their correlation of 0.6
  // enters with a minus sign in a quotient, so Kd comes out at about 9.2 %, where independent
  // rates would give 14.5 %.
  const double expected = std::sqrt(g_on * g_on * var_on + g_off * g_off * var_off + 2.0 * g_on * g_off * cov);
  EXPECT_DOUBLE_EQ(kd.Value, koff / kon);
  ASSERT_TRUE(kd.Standard_error);
  EXPECT_NEAR(*kd.Standard_error, expected, 1e-9 * expected);

  // A rate at its bound leaves KD without an error; a fixed one contributes none.
  std::vector<Variable_fit> bound = vars;
  bound[1].Value = bound[1].Min;
  EXPECT_FALSE(Kd_from_rates(bound, Statistics_from_sums(bound, sums), 0, 1).Standard_error);
  std::vector<Variable_fit> fixed = vars;
  fixed[1].Free = false;
  // The statistics are worked out anew because Kon's own error changes once Koff is held still; Kd
  // then has the same relative error as Kon.
  const Fit_statistics sf = Statistics_from_sums(fixed, sums);
  const Dissociation_constant kf = Kd_from_rates(fixed, sf, 0, 1);
  ASSERT_TRUE(kf.Standard_error);
  EXPECT_NEAR(*kf.Standard_error, kf.Value * *sf.Constants[0].Standard_error / kon, 1e-20);
}

// Figures that would be rounding or say nothing are n/a, with the note that says why.
TEST(FitStatistics, RoundingNoiseAndTooFewPointsGiveNotApplicableWithANote) {
  const Line_fit f = Fit_line();
  struct Case {
    const char* name;
    std::size_t points;
    double ssr;
    // The scale against which ssr is judged. An ssr of 1e-28 beside 1000 is rounding and gives no
    // errors, while the same 1e-28 with a scale of zero cannot be judged and the errors stay.
    double syy;
    bool errors;
    bool r_square;
    std::vector<std::string> notes;
  };
  const double syy = 1000.0;
  const Case cases[] = {
      {"noise", 8, f.ssr, syy, true, true, {}},
      {"exact fit", 8, 0.0, syy, false, true,
       {"Standard errors not determined: the residuals are at the rounding of the responses"}},
      {"rounding of the responses", 8, 1e-28, syy, false, true,
       {"Standard errors not determined: the residuals are at the rounding of the responses"}},
      {"no more points than constants", 2, f.ssr, syy, false, false,
       {"Standard errors need more points than fitted constants", "R² needs more points than fitted constants"}},
      {"unknown scale keeps the test off", 8, 1e-28, 0.0, true, true, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Normal_sums sums = f.sums;
    sums.Points = c.points;
    sums.Ssr = c.ssr;
    sums.Syy = c.syy;
    const std::vector<Variable_fit> vars = {{f.a, -100.0, 100.0, true, false}, {f.b, -100.0, 100.0, true, false}};
    const Fit_statistics s = Statistics_from_sums(vars, sums);
    EXPECT_EQ(s.Constants[0].Standard_error.has_value(), c.errors);
    EXPECT_EQ(s.Constants[1].Interval_low.has_value(), c.errors);
    EXPECT_EQ(s.Constants[1].T_value.has_value(), c.errors);
    EXPECT_EQ(s.R_square.has_value(), c.r_square);
    // The whole list is compared, so the order of the notes counts, and a case with an empty list
    // must produce none.
    EXPECT_EQ(s.Notes, c.notes);
    if (c.errors) {
      EXPECT_DOUBLE_EQ(*s.Constants[1].T_value, f.b / *s.Constants[1].Standard_error);
    }
  }
}

// A curve pinned to a measured point: the covariance is the sandwich Jtj⁻¹ Meat Jtj⁻¹ and the chi-square
// divides by the residuals' share of the noise, Noise_trace - tr(Jtj⁻¹ Meat).
TEST(FitStatistics, MeatOfPinnedCurvesMakesASandwich) {
  const Line_fit f = Fit_line();
  Normal_sums sums = f.sums;
  const double n = static_cast<double>(f.x.size());
  // An extra spread of 0.5 (1, x̄) on top of Jtj, as one pinned point would add.
  const double w[2] = {0.5, 0.5 * f.mean_x};
  sums.Meat = {sums.Jtj[0] + w[0] * w[0], sums.Jtj[1] + w[0] * w[1], sums.Jtj[2] + w[1] * w[0],
               sums.Jtj[3] + w[1] * w[1]};
  // The extra spread adds more to the noise total than to the trace below, so the degrees of
  // freedom end up above the plain n - 2.
  sums.Noise_trace = n + 0.75;
  const std::vector<Variable_fit> vars = {{f.a, -100.0, 100.0, true, false}, {f.b, -100.0, 100.0, true, false}};
  const Fit_statistics s = Statistics_from_sums(vars, sums);
  // Jtj⁻¹ by its closed form, the sandwich and the trace written out.
  const double det = sums.Jtj[0] * sums.Jtj[3] - sums.Jtj[1] * sums.Jtj[2];
  const double inv[4] = {sums.Jtj[3] / det, -sums.Jtj[1] / det, -sums.Jtj[2] / det, sums.Jtj[0] / det};
  const double u[2] = {inv[0] * w[0] + inv[1] * w[1], inv[2] * w[0] + inv[3] * w[1]};
  // As Meat is Jtj + w wᵀ, the trace is 2 + wᵀ Jtj⁻¹ w, and the sandwich is Jtj⁻¹ + u uᵀ. Here w
  // is a sixteenth of Jtj's first row, so u is (0.0625, 0), the trace 2.03125 and the divisor 8.75
  // - 2.03125 = 6.71875; only the intercept's error gains the extra term.
  const double trace = 2.0 + u[0] * w[0] + u[1] * w[1];
  const double s2 = f.ssr / (n + 0.75 - trace);
  ASSERT_TRUE(s.Chi_square && s.Residual_dof);
  EXPECT_NEAR(*s.Residual_dof, n + 0.75 - trace, 1e-12);
  EXPECT_NEAR(*s.Chi_square, s2, 1e-12 * s2);
  ASSERT_TRUE(s.Constants[0].Standard_error && s.Constants[1].Standard_error);
  EXPECT_NEAR(*s.Constants[0].Standard_error, std::sqrt(s2 * (inv[0] + u[0] * u[0])), 1e-12);
  EXPECT_NEAR(*s.Constants[1].Standard_error, std::sqrt(s2 * (inv[3] + u[1] * u[1])), 1e-12);
  EXPECT_NEAR(*s.Covariance[1], s2 * (inv[1] + u[0] * u[1]), 1e-12);
}

}  // namespace
}  // namespace Tessel
