// Zoom of the workbench chart: limits from a rectangle drawn either way, the four boxes read with
// their exact messages, the texts they show, and the steps back of "UnZoom".
#include "treatment/axis_zoom.h"

#include <gtest/gtest.h>

namespace Brenvale {
namespace {

// Compares the limits exactly, with no tolerance, so expected numbers must be the very doubles the
// code yields. EXPECT rather than ASSERT lets a failure report all four sides at once.
void Expect_limits(const Axis_limits& a, const Axis_limits& b) {
  EXPECT_EQ(a.X_min, b.X_min);
  EXPECT_EQ(a.X_max, b.X_max);
  EXPECT_EQ(a.Y_min, b.Y_min);
  EXPECT_EQ(a.Y_max, b.Y_max);
}

TEST(AxisZoom, RectangleLimitsWhicheverCornerComesFirst) {
  const Axis_limits expected{1, 4, -2, 3};
  Expect_limits(Limits_between(1, -2, 4, 3), expected);
  Expect_limits(Limits_between(4, 3, 1, -2), expected);
  // Here x already runs upwards (1, 4) while y runs downwards (3, -2). Ordering the corners as
  // whole points would miss this, so each axis has to be sorted on its own.
  Expect_limits(Limits_between(1, 3, 4, -2), expected);
}

TEST(AxisZoom, BoxesReadInTheLocaleOrRefusedWithTheirCaption) {
  struct Case {
    // In the order X min, X max, Y min, Y max, the same order as the fields of Axis_limits.
    std::array<std::string, 4> texts;
    bool comma;
    const char* message;  // empty: read
  };
  const Case cases[] = {
      {{"0", "10.5", "-1e-3", "2"}, false, ""},
      {{"0", "10,5", "-1e-3", "2"}, true, ""},
      {{"", "1", "0", "1"}, false, "Error: Min Axe X is empty"},
      {{"0", "1", "abc", "1"}, false, "Error: Min Axe Y is not a number: abc"},
      {{"0", "1", "0", "inf"}, false, "Error: Man Axe Y is not a number: inf"},
      {{"0", "10.5", "0", "1"},
       true,
       "Error: Max Axe X is not a number: 10.5 (decimal separator in this locale: \",\")"},
      {{"2", "2", "0", "1"}, false, "Error: Min Axe X must be below Max Axe X"},
      {{"0", "1", "5", "-5"}, false, "Error: Min Axe Y must be below Man Axe Y"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.texts[0] + " " + c.texts[1] + " " + c.texts[2] + " " + c.texts[3]);
    const Axis_boxes_read read = Read_axis_boxes(c.texts, c.comma ? Comma_locale() : Point_locale());
    EXPECT_EQ(read.Message, c.message);
    EXPECT_EQ(read.Limits.has_value(), std::string(c.message).empty());
    // The two readable cases spell the same numbers in two locales, so one literal serves both. A
    // readable case with other numbers would need its own expected limits.
    if (read.Limits) Expect_limits(*read.Limits, {0, 10.5, -1e-3, 2});
  }
}

TEST(AxisZoom, BoxesShowSixDigitsAndReadBackAsLimits) {
  const Axis_limits limits{-15.25, 315.123456789, 1.5e-9, 23.8};
  const auto texts = Axis_box_texts(limits, Comma_locale());
  EXPECT_EQ(texts, (std::array<std::string, 4>{"-15,25", "315,123", "1,5E-09", "23,8"}));
  // The texts lose digits: 315.123456789 is shown as 315,123 and reads back as 315.123. The
  // expected limits below therefore differ from the ones shown.
  const Axis_boxes_read read = Read_axis_boxes(texts, Comma_locale());
  ASSERT_TRUE(read.Limits.has_value());
  Expect_limits(*read.Limits, {-15.25, 315.123, 1.5e-9, 23.8});
}

TEST(AxisZoom, UnzoomStepsBackToEachEarlierAxesThenToAutomaticScaling) {
  Zoom_history history;
  EXPECT_TRUE(history.Empty());
  EXPECT_FALSE(history.Back().has_value());
  history.Zoomed(std::nullopt);  // automatic scaling before the first zoom
  history.Zoomed(Axis_limits{0, 10, 0, 5});
  const std::optional<Axis_limits> first = history.Back();
  ASSERT_TRUE(first.has_value());
  Expect_limits(*first, {0, 10, 0, 5});
  // Back gives nullopt both for an exhausted history and for a stored automatic scaling. Empty
  // tells the two apart: one step is still left here, and it is the automatic one.
  EXPECT_FALSE(history.Empty());
  EXPECT_FALSE(history.Back().has_value());
  EXPECT_TRUE(history.Empty());
}

}  // namespace
}  // namespace Brenvale
