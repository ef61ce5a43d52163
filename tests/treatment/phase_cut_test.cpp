// Cutting a curve into its association and dissociation files: the windows' bounds, the shift of the
// dissociation times without rounding noise, the baseline subtracted, the refusals, and the measured
// T200 export cut to the files its README describes (tests/fixtures/t200).
#include "treatment/phase_cut.h"

#include <charconv>
#include <cmath>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace Brenvale {
namespace {

const std::string kT200 = TESSEL_SOURCE_DIR "/tests/fixtures/t200/";

// X and Y are parallel, one response for each time, so callers pass lists of the same length.
Export_curve Curve(std::vector<double> x, std::vector<double> y) {
  Export_curve curve;
  curve.Legend.assign(1, 'c');
  curve.X = std::move(x);
  curve.Y = std::move(y);
  return curve;
}

// Without a dissociation end the window runs to the curve's last point, and without baseline
// seconds nothing is subtracted. Baseline_end has no parameter here; a test that needs it sets it
// on the returned value.
Cut_windows Windows(double assoc_start, double assoc_end, double dissoc_start, std::optional<double> dissoc_end = {},
                    std::optional<double> baseline = {}) {
  Cut_windows w;
  w.Assoc_start = assoc_start;
  w.Assoc_end = assoc_end;
  w.Dissoc_start = dissoc_start;
  w.Dissoc_end = dissoc_end;
  w.Baseline_seconds = baseline;
  return w;
}

// Ten points half a second apart, rising to 5 at t = 2 and then falling. The times and responses
// are exact in binary, so the tests can compare results with plain equality.
const Export_curve kCurve = Curve({-1.0, -0.5, 0.0, 0.5, 1.0, 1.5, 2.0, 2.5, 3.0, 3.5},
                                  {0.25, 0.75, 1, 2, 3, 4, 5, 4.5, 4, 3.5});

TEST(PhaseCut, WindowsHoldStartAndLeaveOutEnd) {
  struct Case {
    const char* name;
    Cut_windows windows;
    std::string association;
    std::string dissociation;
    double t0;
  };
  // Time zero is the first point inside the dissociation window, not the window's start: from 2.7
  // to 3.2 only the point at 3 is held, so t0 is 3. Shifted times keep the decimals of the times
  // they come from, so 3.5 - 2.5 is written 1.0, while 2 - 2 is written 0.
  const Case cases[] = {
      {"dissociation to the end", Windows(0, 2, 2.5), "0\t1\n0.5\t2\n1\t3\n1.5\t4\n", "0.0\t4.5\n0.5\t4\n1.0\t3.5\n", 2.5},
      {"dissociation with its end", Windows(0, 2, 2, 3), "0\t1\n0.5\t2\n1\t3\n1.5\t4\n", "0\t5\n0.5\t4.5\n", 2},
      {"windows between the points", Windows(-0.2, 0.7, 2.7, 3.2), "0\t1\n0.5\t2\n", "0\t4\n", 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Curve_cut cut = Cut_curve(kCurve, c.windows, Point_locale());
    ASSERT_EQ(cut.Problem, Cut_problem::None);
    EXPECT_EQ(cut.Association.Text, c.association);
    EXPECT_EQ(cut.Dissociation.Text, c.dissociation);
    EXPECT_EQ(cut.Dissoc_t0, c.t0);
    // No baseline was asked for, which is reported as no value and not as a mean of 0.
    EXPECT_FALSE(cut.Baseline.has_value());
  }
}

TEST(PhaseCut, DissociationTimesShiftedWithoutRoundingNoise) {
  // 181.14 - 181.04 is 0.09999999999999432 in doubles; the file says 0.10, as the export's digits do.
  const Export_curve curve = Curve({180.94, 181.04, 181.14, 181.24, 250.03999, 780.24}, {1, 2, 3, 4, 5, 6});
  // The association window holds only 180.94. The dissociation is asked for from 181.0, but its
  // first point is at 181.04, and that is the time subtracted.
  const Curve_cut cut = Cut_curve(curve, Windows(180, 181, 181.0), Point_locale());
  ASSERT_EQ(cut.Problem, Cut_problem::None);
  EXPECT_EQ(cut.Dissoc_t0, 181.04);
  EXPECT_EQ(cut.Dissociation.Text, "0.00\t2\n0.10\t3\n0.20\t4\n68.99999\t5\n599.20\t6\n");
  // The numbers kept beside the text are those the text reads back as: 0.1 here, not the raw
  // difference 0.09999999999999432.
  EXPECT_EQ(cut.Dissociation.X, (std::vector<double>{0, 0.1, 0.2, 68.99999, 599.2}));
  EXPECT_EQ(cut.Dissociation.Y, (std::vector<double>{2, 3, 4, 5, 6}));
}

// The points stay in the curve's order and only their times are shifted. The window from 10 holds
// 13, 11 and 12; the smallest, 11, is subtracted, which gives 2, 0 and 1. The point at -1 is there
// so that the association is not empty, which would refuse the cut.
TEST(PhaseCut, EarliestDissociationPointIsTimeZeroWhateverTheOrder) {
  const Curve_cut cut = Cut_curve(Curve({-1, 13, 11, 12}, {0, 3, 1, 2}), Windows(-2, 0, 10), Point_locale());
  ASSERT_EQ(cut.Problem, Cut_problem::None);
  EXPECT_EQ(cut.Dissoc_t0, 11);
  EXPECT_EQ(cut.Dissociation.Text, "2\t3\n0\t1\n1\t2\n");
}

TEST(PhaseCut, BaselineMeanSubtractedFromEveryPoint) {
  // Over -1 <= t < 0 the responses are 0.25 and 0.75: a mean of 0.5, written three digits past each response's own.
  const Curve_cut cut = Cut_curve(kCurve, Windows(0, 2, 2.5, {}, 1.0), Point_locale());
  ASSERT_EQ(cut.Problem, Cut_problem::None);
  ASSERT_TRUE(cut.Baseline.has_value());
  EXPECT_EQ(*cut.Baseline, 0.5);
  EXPECT_EQ(cut.Association.Text, "0\t0.500\n0.5\t1.500\n1\t2.500\n1.5\t3.500\n");
  // The digits follow each response separately: 4.5 has one decimal and becomes 4.0000, while 4
  // has none and becomes 3.500.
  EXPECT_EQ(cut.Dissociation.Text, "0.0\t4.0000\n0.5\t3.500\n1.0\t3.0000\n");
  EXPECT_EQ(cut.Association.Y, (std::vector<double>{0.5, 1.5, 2.5, 3.5}));

  // A window reaching before the curve's first point averages the points there are: -1 and -0.5.
  const Curve_cut wide = Cut_curve(kCurve, Windows(0, 2, 2.5, {}, 100.0), Point_locale());
  EXPECT_EQ(*wide.Baseline, 0.5);

  // A window of its own: -0.4 <= t < 0.6 holds 0 and 0.5 s, responses 1 and 2.
  Cut_windows own = Windows(0, 2, 2.5, {}, 1.0);
  // Without this the baseline window ends at the association's start, as in the cuts above.
  // Setting it moves the whole window, whose length stays 1.0 s: 0.6 - 1.0 = -0.4.
  own.Baseline_end = 0.6;
  const Curve_cut own_cut = Cut_curve(kCurve, own, Point_locale());
  ASSERT_EQ(own_cut.Problem, Cut_problem::None);
  EXPECT_EQ(*own_cut.Baseline, 1.5);
  EXPECT_EQ(own_cut.Association.Text, "0\t-0.500\n0.5\t0.500\n1\t1.500\n1.5\t2.500\n");

  // A mean that is no short decimal: (0.1 + 0.2 + 0.4) / 3.
  const Curve_cut third =
      Cut_curve(Curve({-3, -2, -1, 0, 5}, {0.1, 0.2, 0.4, 1.2, 0.9}), Windows(0, 5, 5, {}, 3.0), Point_locale());
  ASSERT_EQ(third.Problem, Cut_problem::None);
  const double mean = (0.1 + 0.2 + 0.4) / 3.0;
  // The sum of 0.1, 0.2 and 0.4 carries binary rounding, so the mean is compared within a
  // tolerance.
  EXPECT_NEAR(*third.Baseline, 0.7 / 3.0, 1e-15);
  EXPECT_EQ(third.Association.Text, "0\t0.9667\n");
  // The stored response is the rounded one from the text: 0.9667 against 0.96667 unrounded, a
  // difference of about 3.3e-5. Rounding to four decimals can move a value by at most half of the
  // last one, 0.5e-4.
  EXPECT_NEAR(third.Association.Y[0], 1.2 - mean, 0.5e-4);
  EXPECT_EQ(third.Dissociation.Text, "0\t0.6667\n");
}

TEST(PhaseCut, NumbersWrittenAsTheCurveReaderOfTheLocaleReadsThem) {
  Number_locale minus = Comma_locale();
  // U+2212 is the typographic minus, three bytes in UTF-8, so the sign cannot be handled as a
  // single char.
  minus.Negative_sign = "\u2212";
  struct Case {
    const char* name;
    Number_locale locale;
    std::string association;
  };
  const Case cases[] = {
      {"comma", Comma_locale(), "0\t-0,500\n0,5\t0,500\n1\t1,500\n1,5\t2,500\n"},
      {"comma and another minus sign", minus, "0\t\u22120,500\n0,5\t0,500\n1\t1,500\n1,5\t2,500\n"},
  };
  Cut_windows windows = Windows(0, 2, 2.5, {}, 1.0);
  // This window gives a mean of 1.5, which is above the first response of 1. That makes one result
  // negative; without it the locale's minus sign would never be written.
  windows.Baseline_end = 0.6;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Curve_cut cut = Cut_curve(kCurve, windows, c.locale);
    ASSERT_EQ(cut.Problem, Cut_problem::None);
    EXPECT_EQ(cut.Association.Text, c.association);
    EXPECT_EQ(cut.Association.Y, (std::vector<double>{-0.5, 0.5, 1.5, 2.5}));
    // Read back as the program's own curve file in that locale: the same points.
    for (const Phase* phase : {&cut.Association, &cut.Dissociation}) {
      std::istringstream in(phase->Text);
      const Export_read back = Read_instrument_export(in, "phase.txt", c.locale);
      ASSERT_EQ(back.Message, "");
      ASSERT_EQ(back.Curves.size(), 1u);
      // Exact equality holds because the phase keeps the numbers its text stands for. If it kept
      // unrounded differences, reading the text back could give slightly different values.
      EXPECT_EQ(back.Curves[0].X, phase->X);
      EXPECT_EQ(back.Curves[0].Y, phase->Y);
    }
  }
}

TEST(PhaseCut, AWindowWithoutPointsIsRefusedAndNothingIsCut) {
  struct Case {
    const char* name;
    Cut_windows windows;
    Cut_problem problem;
  };
  // A window between two points, such as 0.1 to 0.2, holds nothing, since no point is
  // interpolated. An end is left out even where a point lies on it: 2.2 <= t < 2.5 misses the
  // point at 2.5, and the baseline window -1.25 <= t < -1 misses the first point at -1.
  const Case cases[] = {
      {"association before the curve", Windows(-10, -5, 2), Cut_problem::No_association},
      {"association between two points", Windows(0.1, 0.2, 2), Cut_problem::No_association},
      {"dissociation after the curve", Windows(0, 2, 10), Cut_problem::No_dissociation},
      {"dissociation ending at its first point", Windows(0, 2, 2.2, 2.5), Cut_problem::No_dissociation},
      {"baseline before the curve", Windows(-1, 2, 2.5, {}, 0.25), Cut_problem::No_baseline},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Curve_cut cut = Cut_curve(kCurve, c.windows, Point_locale());
    EXPECT_EQ(cut.Problem, c.problem);
    // Both phases must be empty even when only one window failed. In the dissociation and baseline
    // cases the association window does hold points, yet none are handed back.
    EXPECT_EQ(cut.Association.Text, "");
    EXPECT_EQ(cut.Dissociation.Text, "");
    EXPECT_TRUE(cut.Association.X.empty());
    EXPECT_TRUE(cut.Dissociation.X.empty());
  }
}

// The bytes are taken unchanged, line ends included, because the test compares whole files. A file
// that cannot be opened gives an empty string, which then fails the comparison.
std::string Read_bytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

// Splits each line at its first tab into time and response, kept as text so that responses can be
// compared digit for digit. The newline at the end of the text adds no extra row.
std::vector<std::pair<std::string, std::string>> Cells(const std::string& text) {
  std::vector<std::pair<std::string, std::string>> cells;
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) {
    const std::size_t tab = line.find('\t');
    cells.emplace_back(line.substr(0, tab), line.substr(tab + 1));
  }
  return cells;
}

// std::from_chars reads a decimal point whatever the process locale is. Text that is no number
// leaves the result at 0.
double Value(const std::string& text) {
  double v = 0.0;
  std::from_chars(text.data(), text.data() + text.size(), v);
  return v;
}

TEST(PhaseCut, MeasuredExportCutAsItsHandCutFiles) {
  // The README beside the export: association 2.0 <= t < 179.7 s, dissociation from 181.0 s.
  const Export_read read = Read_instrument_export_file(kT200 + "raw_T200_chip1_channel2.txt", Point_locale());
  ASSERT_EQ(read.Message, "");
  // The loop below indexes eight curves, so a different count has to stop the test here.
  ASSERT_EQ(read.Curves.size(), 8u);
  // The labels are in the order of the export's curves and complete the file names: k = 0 gives
  // assoc_c1_1.562ugml.txt.
  const char* const labels[] = {"1.562", "3.125", "6.25", "12.5", "25", "50", "100", "200"};
  for (std::size_t k = 0; k < 8; ++k) {
    SCOPED_TRACE(k + 1);
    const Curve_cut cut = Cut_curve(read.Curves[k], Windows(2.0, 179.7, 181.0), Point_locale());
    ASSERT_EQ(cut.Problem, Cut_problem::None);
    EXPECT_EQ(cut.Dissoc_t0, 181.04);
    const std::string suffix = std::to_string(k + 1) + "_" + labels[k] + "ugml.txt";
    // The dissociation times are the export's less 181.04 s, as in the hand-cut file, digit for digit.
    EXPECT_EQ(cut.Dissociation.Text, Read_bytes(kT200 + "dissoc_c" + suffix));
    // The association keeps the export's times, whose float noise the hand-cut file rounded to 0.01 s.
    const auto mine = Cells(cut.Association.Text);
    const auto hand = Cells(Read_bytes(kT200 + "assoc_c" + suffix));
    // The rows are compared by index, so the counts must agree before the loop may read both
    // lists.
    ASSERT_EQ(mine.size(), hand.size());
    for (std::size_t i = 0; i < mine.size(); ++i) {
      // Nothing is subtracted from the responses here, so they must match as text; only the times
      // get a tolerance.
      ASSERT_EQ(mine[i].second, hand[i].second) << i;
      ASSERT_NEAR(Value(mine[i].first), Value(hand[i].first), 2.5e-5) << i;
    }
  }
}

}  // namespace
}  // namespace Brenvale
