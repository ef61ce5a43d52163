/*
 * Checks the CSV text made from fit results: the header and row of the fits table, single number
 * and text cells, and the residual table. Headers and residual tables are compared as whole text,
 * while a fits row is read back: Cells splits header and row by the same quoting rules, a lookup
 * pairs them by position, and Read turns a cell into a double for an exact comparison. Header and
 * row must therefore keep the same columns in the same order.
 */
#include "run/fit_report.h"

#include <gtest/gtest.h>

#include <charconv>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

namespace Brenvale {
namespace {

// Splits one CSV line (no line break) into its cells, undoing the quoting.
std::vector<std::string> Cells(const std::string& line) {
  // Starting with one empty cell keeps cells.back() valid from the first character on. An empty
  // line gives one empty cell, and "a,,b" gives three with the middle one empty.
  std::vector<std::string> cells(1);
  bool quoted = false;
  for (std::size_t i = 0; i < line.size(); ++i) {
    const char c = line[i];
    if (quoted) {
      // Inside quotes a doubled quote stands for one character. This look-ahead has to come before
      // the closing-quote test, or the text would end at the first of the two; the extra ++i skips
      // the second.
      if (c == '"' && i + 1 < line.size() && line[i + 1] == '"') {
        cells.back() += '"';
        ++i;
      } else if (c == '"') {
        quoted = false;
      } else {
        cells.back() += c;
      }
    } else if (c == '"') {
      quoted = true;
    } else if (c == ',') {
      cells.emplace_back();
    } else {
      cells.back() += c;
    }
  }
  return cells;
}

// Parses without any locale and requires the number to fill the whole cell, so "1.5x" fails. An
// empty cell passes that check and gives 0.0, which is why the expected values compared through
// Read are non-zero and absent values are tested as text.
double Read(const std::string& cell) {
  double value = 0.0;
  const auto result = std::from_chars(cell.data(), cell.data() + cell.size(), value);
  EXPECT_EQ(result.ptr, cell.data() + cell.size()) << cell;
  return value;
}

TEST(FitReport, HeadersNameEveryColumn) {
  EXPECT_EQ(Fits_csv_header(Test_type_of(Test_type::Kd)),
            "repetition,seed,comment,Rmax,Rmax_se,Rmax_ci_low,Rmax_ci_high,Rmax_at_bound,Kd,Kd_se,Kd_ci_low,"
            "Kd_ci_high,Kd_at_bound,Rkd,Rkd_se,Rkd_ci_low,Rkd_ci_high,Rkd_at_bound,SSR,chi_square,R_square,n,p,"
            "duration_s,Rmax_t,Rmax_ci_low_profile,Rmax_ci_high_profile,Rmax_se_robust,Rmax_ci_low_robust,"
            "Rmax_ci_high_robust,Kd_t,Kd_ci_low_profile,Kd_ci_high_profile,Kd_se_robust,Kd_ci_low_robust,"
            "Kd_ci_high_robust,Rkd_t,Rkd_ci_low_profile,Rkd_ci_high_profile,Rkd_se_robust,Rkd_ci_low_robust,"
            "Rkd_ci_high_robust,residual_sd,lag1_autocorrelation,runs_test_p,converged,fixed,notes\n");
  EXPECT_EQ(Fits_csv_header(Test_type_of(Test_type::Koff)),
            "repetition,seed,comment,Koff,Koff_se,Koff_ci_low,Koff_ci_high,Koff_at_bound,Rfinal,Rfinal_se,"
            "Rfinal_ci_low,Rfinal_ci_high,Rfinal_at_bound,SSR,chi_square,R_square,n,p,duration_s,Koff_t,"
            "Koff_ci_low_profile,Koff_ci_high_profile,Koff_se_robust,Koff_ci_low_robust,Koff_ci_high_robust,Rfinal_t,"
            "Rfinal_ci_low_profile,Rfinal_ci_high_profile,Rfinal_se_robust,Rfinal_ci_low_robust,Rfinal_ci_high_robust,"
            "residual_sd,lag1_autocorrelation,runs_test_p,converged,fixed,notes\n");
  // This type adds a KD derived from the fit. Its value and error stand between the last constant
  // and SSR, its intervals after the last constant's robust columns, so only these two joins are
  // searched for.
  const std::string kinetic = Fits_csv_header(Test_type_of(Test_type::Kon_et_Koff));
  EXPECT_NE(kinetic.find(",Rfinal_at_bound,KD,KD_se,SSR,"), std::string::npos) << kinetic;
  EXPECT_NE(kinetic.find(",Rfinal_ci_high_robust,KD_ci_low,KD_ci_high,KD_ci_low_profile,KD_ci_high_profile,"
                         "KD_se_robust,KD_ci_low_robust,KD_ci_high_robust,residual_sd,"),
            std::string::npos)
      << kinetic;
  // 79 columns: three leading ones, five for each of five constants, KD and KD_se, six from SSR to
  // duration_s, six more per constant, seven KD intervals, and six from residual_sd to notes. The
  // substr drops the line break, which Cells does not expect.
  EXPECT_EQ(Cells(kinetic.substr(0, kinetic.size() - 1)).size(), 3U + 5U * 5U + 2U + 6U + 5U * 6U + 7U + 6U);
}

TEST(FitReport, RowReadsBackExactly) {
  const Test_type_row& type = Test_type_of(Test_type::Kon);
  Fit_record record;
  record.Repetition = 3;
  // Above 2147483647, so a seed written as a signed 32-bit number would show up here.
  record.Seed = 4000000000U;
  record.Commentaire = "run \"A\", 25 °C";
  // In the order Rmax, Kon, Koff, Rini. Values such as 1e-3 / 3.0 have no short decimal form, so
  // they come back equal only if enough digits are written.
  record.Values = {101.25, 1.2345678901234567e5, 1e-3 / 3.0, -0.5};
  record.Statistics.Fit.Points = 4500;
  record.Statistics.Fit.Free_variables = 3;
  record.Statistics.Fit.Ssr = 1234.5;
  record.Statistics.Fit.Chi_square = 1234.5 / 4497.0;
  record.Statistics.Fit.R_square = 0.999;
  record.Statistics.Fit.Constants.resize(4);
  record.Statistics.Fit.Constants[0] = {true, false, 0.25, 0.25 / 101.25 * 100.0, 100.76, 101.74};
  record.Statistics.Fit.Constants[1] = {true, false, 1500.0, 1.2, 1.2e5, 1.27e5};
  record.Statistics.Fit.Constants[2] = {true, true, std::nullopt, std::nullopt, std::nullopt, std::nullopt};
  record.Statistics.KD = Tessel::Dissociation_constant{2.7e-9, std::nullopt, 2.1e-9, 3.3e-9};
  record.Duration_Result = 0.125;
  record.Statistics.Fit.Constants[0].T_value = 405.0;
  record.Statistics.Fit.Residual_sd = 0.5;
  record.Statistics.Intervals.resize(4);
  record.Statistics.Intervals[1].Low_profile = 1.19e5;
  record.Statistics.Intervals[1].High_profile = 1.28e5;
  record.Statistics.Intervals[1].Robust_error = 4500.0;
  record.Statistics.Intervals[1].Low_robust = 1.1e5;
  record.Statistics.Intervals[1].High_robust = 1.35e5;
  // All members start empty and only High_profile is set, so the row must leave the low cell blank
  // while filling its neighbour.
  record.Statistics.KD_intervals = Tessel::Quantity_intervals{};
  record.Statistics.KD_intervals->High_profile = 4e-9;
  record.Statistics.Residuals.Lag1_autocorrelation = 0.25;
  record.Statistics.Residuals.Runs_p_value = 0.5;
  record.Statistics.Refinement_converged = false;
  // Koff at its upper bound; Rini fixed.
  record.Statistics.Variables = {{101.25, 0.0, 1000.0, true, false}, {1.2345678901234567e5, 1e2, 1e8, true, true},
                                 {1e-3 / 3.0, 1e-6, 1e-3 / 3.0, true, true}, {-0.5, -0.5, -0.5, false, false}};

  const std::string header = Fits_csv_header(type);
  const std::string row = Fits_csv_row(type, record);
  ASSERT_EQ(row.back(), '\n');
  const std::vector<std::string> names = Cells(header.substr(0, header.size() - 1));
  const std::vector<std::string> cells = Cells(row.substr(0, row.size() - 1));
  // Has to stop the test, because the lookup below indexes cells with positions found in names; a
  // shorter row would be read past its end.
  ASSERT_EQ(cells.size(), names.size());
  // Finds a cell by its header name, so the checks do not depend on positions. An unknown name is
  // reported as a failure, since the empty text returned would otherwise satisfy the checks that
  // expect a blank cell.
  auto cell = [&](const std::string& name) {
    for (std::size_t i = 0; i < names.size(); ++i) {
      if (names[i] == name) return cells[i];
    }
    ADD_FAILURE() << name;
    return std::string();
  };
  EXPECT_EQ(cell("repetition"), "3");
  EXPECT_EQ(cell("seed"), "4000000000");
  EXPECT_EQ(cell("comment"), record.Commentaire);
  EXPECT_EQ(Read(cell("Kon")), record.Values[1]);
  EXPECT_EQ(Read(cell("Koff")), record.Values[2]);
  EXPECT_EQ(Read(cell("Rmax_se")), 0.25);
  EXPECT_EQ(Read(cell("Kon_ci_high")), 1.27e5);
  EXPECT_EQ(cell("Koff_se"), "");
  EXPECT_EQ(cell("Koff_at_bound"), "1");
  EXPECT_EQ(cell("Rini_at_bound"), "0");
  EXPECT_EQ(Read(cell("KD")), 2.7e-9);
  EXPECT_EQ(cell("KD_se"), "");
  EXPECT_EQ(Read(cell("chi_square")), 1234.5 / 4497.0);
  EXPECT_EQ(cell("n"), "4500");
  // Counts the free variables, not the four constants: Rini is fixed.
  EXPECT_EQ(cell("p"), "3");
  EXPECT_EQ(Read(cell("duration_s")), 0.125);
  EXPECT_EQ(Read(cell("Rmax_t")), 405.0);
  EXPECT_EQ(cell("Kon_t"), "");
  EXPECT_EQ(Read(cell("Kon_ci_low_profile")), 1.19e5);
  EXPECT_EQ(Read(cell("Kon_ci_high_profile")), 1.28e5);
  EXPECT_EQ(Read(cell("Kon_se_robust")), 4500.0);
  EXPECT_EQ(Read(cell("Kon_ci_low_robust")), 1.1e5);
  EXPECT_EQ(Read(cell("Kon_ci_high_robust")), 1.35e5);
  EXPECT_EQ(cell("Rmax_ci_low_profile"), "");
  EXPECT_EQ(Read(cell("KD_ci_low")), 2.1e-9);
  EXPECT_EQ(Read(cell("KD_ci_high")), 3.3e-9);
  EXPECT_EQ(cell("KD_ci_low_profile"), "");
  EXPECT_EQ(Read(cell("KD_ci_high_profile")), 4e-9);
  EXPECT_EQ(Read(cell("residual_sd")), 0.5);
  EXPECT_EQ(Read(cell("lag1_autocorrelation")), 0.25);
  EXPECT_EQ(Read(cell("runs_test_p")), 0.5);
  EXPECT_EQ(cell("converged"), "0");
  EXPECT_EQ(cell("fixed"), "Rini");
  // Notes are joined with "; ". The bound is shown with six significant digits, whereas the Koff
  // cell keeps full precision.
  EXPECT_EQ(cell("notes"),
            "Refinement not converged: the fit may lie above the least-squares minimum; Koff is at its upper bound "
            "0.000333333: the data do not determine it within its bounds");
}

TEST(FitReport, NumbersAreLocaleFreeAndExact) {
  // The shortest digits that read back to the same double are expected, not a fixed number of
  // decimals. A missing value gives an empty cell and so stays distinct from "nan".
  EXPECT_EQ(Csv_number(0.1), "0.1");
  EXPECT_EQ(Csv_number(1e-9), "1e-09");
  EXPECT_EQ(Csv_number(std::nullopt), "");
  EXPECT_EQ(Csv_number(std::numeric_limits<double>::infinity()), "inf");
  EXPECT_EQ(Csv_number(std::nan("")), "nan");
  EXPECT_EQ(Csv_text("plain"), "plain");
  EXPECT_EQ(Csv_text("a,b"), "\"a,b\"");
  EXPECT_EQ(Csv_text("say \"x\""), "\"say \"\"x\"\"\"");
  // Text a spreadsheet would evaluate as a formula.
  struct Case {
    const char* text;
    const char* cell;
  };
  // The apostrophe goes in before the quoting: "=1,2" becomes '=1,2 and is then quoted for its
  // comma. Only the first character counts, so "a=b" is unchanged.
  const Case cases[] = {
      {"=HYPERLINK(\"http://x\")", "\"'=HYPERLINK(\"\"http://x\"\")\""},
      {"+1", "'+1"},
      {"-2+3", "'-2+3"},
      {"@SUM(A1)", "'@SUM(A1)"},
      {"=1,2", "\"'=1,2\""},
      {"a=b", "a=b"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(Csv_text(c.text), c.cell);
  }
}

TEST(FitReport, ResidualsHoldEveryPoint) {
  // The residual is measured minus fitted: 10 - 9.75 = 0.25 and 3 - 3.5 = -0.5. The negative
  // number carries no apostrophe, unlike text that starts with a minus.
  const std::vector<Residual_point> points = {{1, "association", 0.5, 10.0, 9.75, 2.5e-8},
                                              {2, "dissociation", 0.0, 3.0, 3.5, 1e-7}};
  // Each point with its source's concentration, which tells the curves of a titration apart.
  EXPECT_EQ(Residuals_csv(Test_type_of(Test_type::Kon_et_Koff), points),
            "source,curve,time_s,measured_RU,fitted_RU,residual_RU,source_concentration_M\n"
            "1,association,0.5,10,9.75,0.25,2.5e-08\n"
            "2,dissociation,0,3,3.5,-0.5,1e-07\n");
  // Without a source concentration the last column is missing from header and row alike, not left
  // blank.
  EXPECT_EQ(Residuals_csv(Test_type_of(Test_type::Koff), {{1, "dissociation", 0.0, 3.0, 3.5, std::nullopt}}),
            "source,curve,time_s,measured_RU,fitted_RU,residual_RU\n"
            "1,dissociation,0,3,3.5,-0.5\n");
  // Kd curves run over concentration, so the third column changes its name. With no points the
  // header line is still written.
  EXPECT_EQ(Residuals_csv(Test_type_of(Test_type::Kd), {}),
            "source,curve,concentration_M,measured_RU,fitted_RU,residual_RU\n");
}

}  // namespace
}  // namespace Brenvale
