// The figures of a fit beside its values, word for word: the constants' table with its t-values and
// intervals (a profile column only when one was computed), the goodness of fit and the residuals'
// tests, the correlation matrix, and the caution apart from the other notes.
#include "run/fit_figures.h"

#include <gtest/gtest.h>

namespace Brenvale {
namespace {

using Row = std::vector<std::string>;

const std::string caution =
    "The residuals are not independent (lag-1 autocorrelation and runs test): the standard errors and intervals "
    "that assume independent noise are too narrow; use the correlated-noise intervals";

// A "Kon et Koff" repetition: Rini held fixed, Rfinal at its upper bound, correlated residuals.
Fit_record Kon_et_koff_record() {
  // One index names the same constant throughout the record: 0 Rmax, 1 Kon, 2 Koff, 3 Rini, 4
  // Rfinal. Values, Constants, Intervals, Variables and both sides of the correlation matrix must
  // keep that order.
  Fit_record record;
  record.Values = {127.55, 1943.5, 1.9835e-4, -0.318, 100.0};
  Tessel::Job_statistics& job = record.Statistics;
  Tessel::Fit_statistics& s = job.Fit;
  s.Points = 1804;
  s.Free_variables = 3;
  s.Ssr = 1804.5218;
  s.Chi_square = 1.00305;
  s.Residual_sd = 1.0015232;
  s.R_square = 0.9998765432;
  s.Constants.resize(5);
  // After the free and at-bound flags come the standard error, that error in percent of the value
  // (0.19234 / 127.55 is 0.15 %), the interval's two ends and the t-value. The expected table has
  // no column for the percentage.
  s.Constants[0] = {true, false, 0.19234, 0.15, 127.1726, 127.9274, 663.1434};
  s.Constants[1] = {true, false, 12.345, 0.63, 1919.27, 1967.9, 157.43};
  s.Constants[2] = {true, false, 1.1e-6, 0.55, 1.9619e-4, 2.0053e-4, 180.3};
  // Rini is not free, so its row reads "fixed" and leaves the other statistics blank. Rfinal below
  // is free but at its bound: its missing numbers read "n/a" instead, and its last column says
  // "yes".
  s.Constants[3] = {false, false, std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt};
  s.Constants[4] = {true, true, std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt};
  s.Correlation.assign(25, std::nullopt);
  // The matrix is stored row by row, five cells to a row, and must be symmetric. set(0, 1, r)
  // therefore fills cells 1 and 5 together.
  const auto set = [&s](std::size_t i, std::size_t j, double r) {
    s.Correlation[i * 5 + j] = s.Correlation[j * 5 + i] = r;
  };
  // The diagonal is set for the three constants with standard errors. Rows and columns 3 and 4
  // stay empty, even on the diagonal, and must come out as blank cells.
  for (std::size_t i = 0; i < 3; ++i) set(i, i, 1.0);
  set(0, 1, -0.912345);
  set(0, 2, 0.12);
  set(1, 2, 0.99987);
  job.Intervals.resize(5);
  // Kon, index 1, gets no robust ends, so its correlated-noise cell must read "n/a" between two
  // rows that have numbers.
  job.Intervals[0].Low_robust = 126.1;
  job.Intervals[0].High_robust = 129.0;
  job.Intervals[2].Low_robust = 1.9e-4;
  job.Intervals[2].High_robust = 2.07e-4;
  // Koff / Kon = 1.9835e-4 / 1943.5 = 1.0206e-7, followed by its standard error and the interval's
  // ends. KD is no fitted constant: it sits outside the indexed vectors and is expected as an
  // extra last row without a t-value.
  job.KD = Tessel::Dissociation_constant{1.0206e-7, 1.2e-9, 9.98e-8, 1.0435e-7};
  job.KD_intervals = Tessel::Quantity_intervals{};
  job.KD_intervals->Low_robust = 9.1e-8;
  job.KD_intervals->High_robust = 1.14e-7;
  job.Residuals.Lag1_autocorrelation = 0.998123;
  job.Residuals.Runs = 12;
  job.Residuals.Expected_runs = 902.5;
  job.Residuals.Runs_p_value = 1e-200;
  job.Residuals.Structure = true;
  // Each entry starts with the value, the lower and the upper bound. Rfinal's value equals its
  // upper bound of 100, which is where the note gets both the word "upper" and the number. The
  // fixed Rini has its value as both bounds.
  job.Variables = {{127.55, 0.0, 1000.0, true, false},
                   {1943.5, 1e2, 1e8, true, true},
                   {1.9835e-4, 1e-6, 1.0, true, true},
                   {-0.318, -0.318, -0.318, false, false},
                   {100.0, -100.0, 100.0, true, false}};
  // Set so that no convergence note joins the list, which must hold the Rfinal note alone.
  job.Refinement_converged = true;
  return record;
}

TEST(Fit_figures, TestTypeWordForWord) {
  const Test_type_row& type = Test_type_of(Test_type::Kon_et_Koff);
  const Fit_figures figures = Type_fit_figures(type, Kon_et_koff_record(), Point_locale());
  EXPECT_EQ(figures.Header, (Row{"Constant", "Value", "Unit", "Std error", "t-value", "95 % interval",
                                 "Correlated-noise 95 % interval", "At bound"}));
  // Precision differs by column: standard errors keep two significant digits (12.345 gives 12),
  // t-values three (663.1434 gives 663), interval ends up to six (127.1726 gives 127.173).
  // Trailing zeros are dropped, so 129.0 reads 129.
  const std::vector<Row> constants = {
      {"Rmax", "127.55", "RU", "0.19", "663", "127.173 to 127.927", "126.1 to 129", ""},
      {"Kon", "1943.5", "1/(M·s)", "12", "157", "1919.27 to 1967.9", "n/a", ""},
      {"Koff", "0.00019835", "1/s", "1.1E-06", "180", "0.00019619 to 0.00020053", "0.00019 to 0.000207", ""},
      {"Rini", "-0.318", "RU", "fixed", "", "", "", ""},
      {"Rfinal", "100", "RU", "n/a", "", "n/a", "n/a", "yes"},
      {"KD", "1.0206E-07", "M", "1.2E-09", "", "9.98E-08 to 1.0435E-07", "9.1E-08 to 1.14E-07", ""},
  };
  ASSERT_EQ(figures.Constants.size(), constants.size());
  for (std::size_t r = 0; r < constants.size(); ++r) {
    SCOPED_TRACE(constants[r][0]);
    EXPECT_EQ(figures.Constants[r], constants[r]);
  }
  // The rows' order matters too, since other checks pick them by index. The p-value of 1e-200 must
  // be written as such and not collapse to 0.
  const std::vector<std::array<std::string, 2>> goodness = {
      {"Fit Square (SSR, RU²)", "1804.522"},
      {"Chi-square per degree of freedom (RU²)", "1.003"},
      {"Residual standard deviation (RU)", "1.002"},
      {"R²", "0.99987654"},
      {"Points n, fitted constants p", "1804, 3"},
      {"Residuals' lag-1 autocorrelation", "0.9981"},
      {"Runs of the residuals' signs (expected)", "12 (902.5)"},
      {"Runs test p", "1E-200"},
  };
  EXPECT_EQ(figures.Goodness, goodness);
  // The constants alone, without KD; a fixed one and one at its bound have no correlation.
  EXPECT_EQ(figures.Correlation_names, (Row{"Rmax", "Kon", "Koff", "Rini", "Rfinal"}));
  // Four significant digits: 0.99987 becomes 0.9999, so a strong correlation is still told from
  // the exact 1 of the diagonal.
  const std::vector<Row> correlations = {{"1", "-0.9123", "0.12", "", ""},
                                         {"-0.9123", "1", "0.9999", "", ""},
                                         {"0.12", "0.9999", "1", "", ""},
                                         {"", "", "", "", ""},
                                         {"", "", "", "", ""}};
  EXPECT_EQ(figures.Correlations, correlations);
  // The caution has its own field and must not be repeated among the notes; the exact comparison
  // of Notes below would catch that.
  EXPECT_EQ(figures.Caution, caution);
  EXPECT_EQ(figures.Notes, (Row{"Rfinal is at its upper bound 100: the data do not determine it within its bounds"}));

  // A comma locale writes its decimals; independent residuals have no caution.
  Fit_record quiet = Kon_et_koff_record();
  // Clearing this flag is enough to drop the caution, although the autocorrelation and the runs
  // still hold the values of dependent residuals.
  quiet.Statistics.Residuals.Structure = false;
  const Fit_figures comma = Type_fit_figures(type, quiet, Comma_locale());
  EXPECT_EQ(comma.Constants[0], (Row{"Rmax", "127,55", "RU", "0,19", "663", "127,173 to 127,927", "126,1 to 129", ""}));
  // The expected number of runs is embedded in a longer text, and its decimal has to follow the
  // locale as well.
  EXPECT_EQ(comma.Goodness[6][1], "12 (902,5)");
  EXPECT_EQ(comma.Caution, "");
  EXPECT_EQ(comma.Notes, figures.Notes);
}

TEST(Fit_figures, ProfileColumnOnlyWhenComputed) {
  const Test_type_row& type = Test_type_of(Test_type::Kon_et_Koff);
  Fit_record record = Kon_et_koff_record();
  // Kon alone gets both profile ends. That makes the column appear for the whole table, so the
  // other rows need a cell too: "n/a" for Rmax, blank for the fixed Rini.
  record.Statistics.Intervals[1].Low_profile = 1915.0;
  record.Statistics.Intervals[1].High_profile = 1972.25;
  // The builder has already created KD_intervals, so it can be dereferenced here. With its low end
  // absent, the cell must read "n/a" rather than show half an interval.
  record.Statistics.KD_intervals->High_profile = 1.1e-7;  // one end alone
  const Fit_figures figures = Type_fit_figures(type, record, Point_locale());
  EXPECT_EQ(figures.Header, (Row{"Constant", "Value", "Unit", "Std error", "t-value", "95 % interval",
                                 "Correlated-noise 95 % interval", "Profile 95 % interval", "At bound"}));
  EXPECT_EQ(figures.Constants[0][7], "n/a");
  EXPECT_EQ(figures.Constants[1],
            (Row{"Kon", "1943.5", "1/(M·s)", "12", "157", "1919.27 to 1967.9", "n/a", "1915 to 1972.25", ""}));
  EXPECT_EQ(figures.Constants[3], (Row{"Rini", "-0.318", "RU", "fixed", "", "", "", "", ""}));
  // The profile column is inserted at index 7, before "At bound", which moves to index 8. Taking
  // the last cell keeps this check independent of that shift.
  EXPECT_EQ(figures.Constants[4].back(), "yes");
  EXPECT_EQ(figures.Constants[5][7], "n/a");
}

TEST(Fit_figures, ModelFitByItsParametersLabelsAndDerivedConstants) {
  Model_fit_record record;
  // Name, label and unit. The third parameter's label differs from its name, which shows that the
  // tables print the label.
  record.Parameters = {{"Kon", "Kon", "1/(M*s)"}, {"Koff", "Koff", "1/s"}, {"Rmax_2", "Rmax (cycle 2)", "RU"}};
  record.Derived_names = {"KD"};
  record.Derived_units = {"M"};
  Tessel::Kinetics::Global_fit_result& fit = record.Fit;
  fit.Values = {1e5, 1e-3, 80.0};
  fit.Bounds = {{1e2, 1e8}, {1e-6, 1.0}, {80.0, 80.0}};  // Rmax_2 held at 80
  fit.Statistics.Ssr = 2.0;
  // Rmax_2 keeps the default statistics of the resized entry and has equal bounds; its row must
  // read "fixed".
  fit.Statistics.Constants.resize(3);
  fit.Statistics.Constants[0] = {true, false, 2e3, 2.0, 0.96e5, 1.04e5, 50.0};
  fit.Statistics.Constants[1] = {true, false, 2e-5, 2.0, 0.96e-3, 1.04e-3, 50.0};
  // Nine cells, three to a row: the 0.5 at cells 1 and 3 is the pair Kon and Koff, and the third
  // row and column are empty.
  fit.Statistics.Correlation = {1.0,          0.5,          std::nullopt, 0.5,         1.0,
                                std::nullopt, std::nullopt, std::nullopt, std::nullopt};
  // KD = Koff / Kon = 1e-3 / 1e5 = 1e-8, with its error and interval ends. Derived entries line up
  // by index with Derived_names, Derived_units and Derived_intervals.
  fit.Derived = {{1e-8, 2e-10, 0.96e-8, 1.04e-8}};
  fit.Intervals.resize(3);
  fit.Derived_intervals.resize(1);
  fit.Derived_intervals[0].Low_robust = 0.9e-8;
  fit.Derived_intervals[0].High_robust = 1.1e-8;
  fit.Notes = {"Kon and Koff are not separately determined by these data"};
  const Fit_figures figures = Model_fit_figures(record, Point_locale());
  const std::vector<Row> constants = {
      {"Kon", "100000", "1/(M*s)", "2E+03", "50", "96000 to 104000", "n/a", ""},
      {"Koff", "0.001", "1/s", "2E-05", "50", "0.00096 to 0.00104", "n/a", ""},
      {"Rmax (cycle 2)", "80", "RU", "fixed", "", "", "", ""},
      {"KD", "1E-08", "M", "2E-10", "", "9.6E-09 to 1.04E-08", "9E-09 to 1.1E-08", ""},
  };
  EXPECT_EQ(figures.Constants, constants);
  EXPECT_EQ(figures.Correlation_names, (Row{"Kon", "Koff", "Rmax (cycle 2)"}));
  EXPECT_EQ(figures.Correlations, (std::vector<Row>{{"1", "0.5", ""}, {"0.5", "1", ""}, {"", "", ""}}));
  // Only the sum of squares was filled in, so the missing standard deviation keeps its row and
  // reads "n/a".
  EXPECT_EQ(figures.Goodness[2], (std::array<std::string, 2>{"Residual standard deviation (RU)", "n/a"}));
  EXPECT_EQ(figures.Caution, "");
  // The notes of a model fit pass through unchanged.
  EXPECT_EQ(figures.Notes, fit.Notes);
}

}  // namespace
}  // namespace Brenvale
