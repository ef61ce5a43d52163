// The window's texts of a run's fits: which repetition is best, the read-outs, the grid's statistics
// columns and the repetitions table, compared exactly.
#include "run/result_display.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace Brenvale {
namespace {

// Sets the repetition number and the sum of squares alone; the other fields keep their defaults,
// so a test adds only the statistics it checks.
Fit_record Record(std::int32_t repetition, double ssr) {
  Fit_record record;
  record.Repetition = repetition;
  record.Statistics.Fit.Ssr = ssr;
  return record;
}

// The units are compared byte for byte, the middle dot of the Kon unit included, so the encoding
// of this source matters.
TEST(Unit_of, EveryModelVariable) {
  struct Case {
    Model_variable_id id;
    const char* unit;
  };
  const Case cases[] = {{Model_variable_id::Rmax, "RU"},    {Model_variable_id::Kd, "M"},
                        {Model_variable_id::Rkd, "RU"},     {Model_variable_id::Kon, "1/(M·s)"},
                        {Model_variable_id::Koff, "1/s"},   {Model_variable_id::Rini, "RU"},
                        {Model_variable_id::Rfinal, "RU"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.unit);
    EXPECT_EQ(Unit_of(c.id), c.unit);
  }
}

// Records_best_first gives the indices of the records by rising fit square, with the NaN and
// infinite ones after the finite ones. Best_record gives the first of those indices, or nothing
// when no fit square is finite.
TEST(Best_record, LowestFiniteFitSquareFirstOfEqualOnes) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  struct Case {
    const char* name;
    std::vector<double> ssr;
    std::vector<std::size_t> order;
    std::optional<std::size_t> best;
  };
  // In "mixed" the two 2.0 at indices 1 and 3 keep their order, then come 5.0 (0) and 1e300 (4).
  // NaN (2) and infinity (5) go last, so even a huge finite value stands before them.
  const Case cases[] = {
      {"mixed", {5.0, 2.0, nan, 2.0, 1e300, inf}, {1, 3, 0, 4, 2, 5}, 1},
      {"one", {7.0}, {0}, 0},
      {"none finite", {nan, inf}, {0, 1}, std::nullopt},
      {"empty", {}, {}, std::nullopt},
      {"last is best", {3.0, 2.0, 1.0}, {2, 1, 0}, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<Fit_record> records;
    // Repetitions count from 1 while the expected orders hold indices from 0, so a result that
    // gave repetition numbers instead would fail.
    for (std::size_t i = 0; i < c.ssr.size(); ++i) records.push_back(Record(static_cast<std::int32_t>(i + 1), c.ssr[i]));
    EXPECT_EQ(Records_best_first(records), c.order);
    EXPECT_EQ(Best_record(records), c.best);
  }
}

// The fit square is cut to seven significant digits (36154.827 gives 36154.83), R² to eight, and
// the error of KD to two (3.14e-9 gives 3.1E-09). The locale changes the decimal separator and
// nothing else.
TEST(Readouts_of, FitSquareRSquareAndKD) {
  Fit_record record = Record(1, 36154.827);
  record.Statistics.Fit.R_square = 0.99712345678;
  record.Statistics.KD = Tessel::Dissociation_constant{1.0218e-7, 3.14e-9};
  struct Case {
    const char* name;
    Number_locale locale;
    Fit_readouts expected;
  };
  const Case cases[] = {
      {"point", Point_locale(), {"36154.83", "0.99712346", "1.0218E-07 ± 3.1E-09 M"}},
      {"comma", Comma_locale(), {"36154,83", "0,99712346", "1,0218E-07 ± 3,1E-09 M"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Fit_readouts readouts = Readouts_of(record, c.locale);
    EXPECT_EQ(readouts.Fit_Square, c.expected.Fit_Square);
    EXPECT_EQ(readouts.Correlation_Coef, c.expected.Correlation_Coef);
    EXPECT_EQ(readouts.KD, c.expected.KD);
  }
  // No R², a KD without its error, and a type without KD.
  record.Statistics.Fit.R_square.reset();
  // A KD without an error drops the "±" part but keeps its unit. A missing KD gives an empty text,
  // while a missing R² reads "NaN".
  record.Statistics.KD = Tessel::Dissociation_constant{2e-9, std::nullopt};
  EXPECT_EQ(Readouts_of(record, Point_locale()).Correlation_Coef, "NaN");
  EXPECT_EQ(Readouts_of(record, Point_locale()).KD, "2E-09 M");
  record.Statistics.KD.reset();
  EXPECT_EQ(Readouts_of(record, Point_locale()).KD, "");
}

// One row per variable, chosen by the first two flags of its statistics: a variable that is not
// free reads "fixed", a free one without an error reads "n/a", and "yes" marks one at its bound.
TEST(Grid_statistics_of, ErrorIntervalAndBoundPerVariable) {
  Fit_record record = Record(1, 1.0);
  std::vector<Tessel::Constant_statistics>& c = record.Statistics.Fit.Constants;
  c.resize(4);
  // The error shown is the 2.4567, rounded to two digits as "2.5"; the 2.4 beside it would read
  // "2.4". The interval's ends are rounded to six digits.
  c[0] = {true, false, 2.4567, 2.4, 95.123456, 104.87654};
  c[1] = {false, false, std::nullopt, std::nullopt, std::nullopt, std::nullopt};
  c[2] = {true, true, std::nullopt, std::nullopt, std::nullopt, std::nullopt};
  c[3] = {true, false, std::nullopt, std::nullopt, std::nullopt, std::nullopt};
  // Five rows are asked for with four constants filled in: the number of rows follows the
  // argument, and the fifth stays blank.
  const std::vector<Grid_statistics> rows = Grid_statistics_of(record, 5, Point_locale());
  ASSERT_EQ(rows.size(), 5U);
  struct Expected {
    const char* error;
    const char* interval;
    const char* bound;
  };
  const Expected expected[] = {{"2.5", "95.1235 to 104.877", ""},
                               {"fixed", "", ""},
                               {"n/a", "", "yes"},
                               {"n/a", "", ""},
                               {"", "", ""}};  // no statistics for it
  for (std::size_t j = 0; j < rows.size(); ++j) {
    SCOPED_TRACE(j);
    EXPECT_EQ(rows[j].Standard_error, expected[j].error);
    EXPECT_EQ(rows[j].Interval, expected[j].interval);
    EXPECT_EQ(rows[j].At_bound, expected[j].bound);
  }
}

// The rows stand best first, and Record leads from a row back to the index of its record, which a
// caller needs because the two orders differ.
TEST(Repetition_table, HeaderAndRowsBestFirst) {
  const Test_type_row& type = Test_type_of(Test_type::Kon_et_Koff);
  // The fit squares 1804.52, 1800 and NaN put the records in the order 1, 0, 2.
  std::vector<Fit_record> records = {Record(1, 1804.52), Record(2, 1800.0), Record(3, std::nan(""))};
  for (Fit_record& r : records) {
    // One value per variable in the order of the header: Rmax, Kon, Koff, Rini, Rfinal.
    r.Values = {127.55, 1943.5, 1.9835e-4, -0.318, -1.036};
    r.Statistics.KD = Tessel::Dissociation_constant{1.0206e-7, 1e-9};
    r.Statistics.Fit.Chi_square = 0.0290567;
    r.Statistics.Fit.R_square = 0.999876543;
  }
  // Gives the best record an Rmax of its own, so that a row filled from the wrong record shows.
  records[1].Values[0] = 128.0;
  const Repetition_rows table = Repetition_table(type, records, Point_locale());
  EXPECT_EQ(table.Header, (std::vector<std::string>{"Repetition", "Best", "Rmax (RU)", "Kon (1/(M·s))", "Koff (1/s)",
                                                    "Rini (RU)", "Rfinal (RU)", "KD (M)", "Fit Square", "Chi-square",
                                                    "R²"}));
  EXPECT_EQ(table.Record, (std::vector<std::size_t>{1, 0, 2}));
  ASSERT_EQ(table.Cells.size(), 3U);
  // 1.9835e-4 is written out in full, but 1.0206e-7 takes an exponent. The KD column leaves out
  // the error of 1e-9 that the read-out would show.
  EXPECT_EQ(table.Cells[0], (std::vector<std::string>{"2", "best", "128", "1943.5", "0.00019835", "-0.318", "-1.036",
                                                      "1.0206E-07", "1800", "0.029057", "0.99987654"}));
  EXPECT_EQ(table.Cells[1][0], "1");
  EXPECT_EQ(table.Cells[1][1], "");
  EXPECT_EQ(table.Cells[1][8], "1804.52");
  EXPECT_EQ(table.Cells[2][8], "");  // no Fit Square to show

  // "Kd" has no KD column; a comment of a directive line adds one.
  records = {Record(1, 6.3789949)};
  // Kd takes three values: Rmax, Kd and Rkd. The Chi-square and R² are not set, so their cells
  // stay empty, unlike the read-out's "NaN".
  records[0].Values = {212.27, 4.6749e-6, -0.936};
  records[0].Commentaire = "T200 steady state";
  const Repetition_rows kd = Repetition_table(Test_type_of(Test_type::Kd), records, Point_locale());
  EXPECT_EQ(kd.Header, (std::vector<std::string>{"Repetition", "Best", "Rmax (RU)", "Kd (M)", "Rkd (RU)", "Fit Square",
                                                 "Chi-square", "R²", "Comment"}));
  EXPECT_EQ(kd.Cells.at(0), (std::vector<std::string>{"1", "best", "212.27", "4.6749E-06", "-0.936", "6.378995", "",
                                                      "", "T200 steady state"}));

  // A record with something to say adds the "Notes" column, each record's notes in it.
  records.push_back(Record(2, 7.0));
  records[1].Values = {990.0, 1e-3, -0.5};
  records[1].Statistics.Fit.Constants.resize(3);
  // The note on the bound follows this flag. Kd's value 1e-3 also equals its upper bound below,
  // yet it gets no note, because its constant is not flagged.
  records[1].Statistics.Fit.Constants[0].Free = true;
  records[1].Statistics.Fit.Constants[0].At_bound = true;
  // The first three numbers are the value, its lower bound and its upper bound; Rmax at 990 with
  // bounds 0 and 990 gives the "upper bound 990" of the note.
  records[1].Statistics.Variables = {{990.0, 0.0, 990.0, true, false}, {1e-3, 1e-12, 1e-3, true, true},
                                     {-0.5, -99.0, 99.0, true, false}};
  records[1].Statistics.Refinement_converged = false;
  const Repetition_rows noted = Repetition_table(Test_type_of(Test_type::Kd), records, Point_locale());
  EXPECT_EQ(noted.Header.back(), "Notes");
  ASSERT_EQ(noted.Cells.size(), 2U);
  // The first record is still the best (6.38 against 7.0) and has nothing to say, but the column
  // is there for the whole table, so its row has an empty cell.
  EXPECT_EQ(noted.Cells[0].back(), "");
  EXPECT_EQ(noted.Cells[1].back(),
            "Refinement not converged: the fit may lie above the least-squares minimum; Rmax is at its upper bound "
            "990: the data do not determine it within its bounds");
}

}  // namespace
}  // namespace Brenvale
