// The end of a run: the progress bar's value, and the fitted curve with its axes for each test type.
#include "run/completion.h"

#include <gtest/gtest.h>

#include <cmath>

#include "engine/binding_models.h"
#include "run_fixtures.h"

namespace Brenvale {
namespace {

using testing_support::Curve;

// A case lists total before done, the order in which the braces fill the argument. Two of three is
// 66.67 and gives 66, so the share is cut, not rounded. A total of zero must give 0 rather than
// divide by zero, and 2147483647 of 2147483647 overflows 32 bits if it is multiplied by 100
// without widening.
TEST(Progress_percent, TruncatedShareOfTheRepetitionsDone) {
  struct Case {
    std::int32_t total;
    std::int32_t done;
    std::int32_t expected;
  };
  const Case cases[] = {{3, 1, 33}, {3, 2, 66}, {3, 3, 100}, {4, 1, 25}, {4, 3, 75},
                        {1, 1, 100}, {0, 0, 0},  {2147483647, 2147483647, 100}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.done << " of " << c.total);
    EXPECT_EQ(Progress_percent({c.total, c.done}), c.expected);
  }
}

// The outer vector of blocks holds one entry per block and the inner one the curves of that block.
// The results go into set 0, so Store must already have made one. The 1e6 values of the extra set
// would show up at once in the points or the axes if drawing read past set 0.
Tot_data Fitted_store(std::uint16_t type_test, std::vector<double> results,
                      const std::vector<std::vector<list_donnee>>& blocks) {
  Tot_data store = testing_support::Store(type_test, blocks);
  store.Central_variable[0].All_val_Result = std::move(results);
  Variable other = testing_support::Small_set(type_test);
  other.All_val_Result.assign(5, 1e6);  // a later set's results are not drawn
  store.Central_variable.push_back(other);
  return store;
}

// The size check comes first because the loop indexes both vectors. A failed ASSERT leaves this
// helper only, and the calling test goes on to its next line.
void Expect_points(const std::vector<Chart_point>& points, const std::vector<Chart_point>& expected) {
  ASSERT_EQ(points.size(), expected.size());
  for (std::size_t i = 0; i < points.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_DOUBLE_EQ(points[i].X, expected[i].X);
    EXPECT_DOUBLE_EQ(points[i].Y, expected[i].Y);
  }
}

// The ASSERT guards the dereferences below it, since an empty optional has no limits to read.
void Expect_axes(const std::optional<Axis_limits>& axes, const Axis_limits& expected) {
  ASSERT_TRUE(axes.has_value());
  EXPECT_DOUBLE_EQ(axes->X_min, expected.X_min);
  EXPECT_DOUBLE_EQ(axes->X_max, expected.X_max);
  EXPECT_DOUBLE_EQ(axes->Y_min, expected.Y_min);
  EXPECT_DOUBLE_EQ(axes->Y_max, expected.Y_max);
}

TEST(Draw_completion, KdModelAtEveryMeasuredConcentration) {
  // R0 100, R1 2, R2 5: 5 + 100 x / (x + 2). Measured ends 20 and 90 lie inside the model's range.
  const Tot_data store = Fitted_store(0, {100.0, 2.0, 5.0}, {{Curve({0.0, 2.0, 6.0}, {20.0, 50.0, 90.0})}});
  const Completion_drawing drawing = Draw_completion(store);
  EXPECT_EQ(drawing.Series.Name, "Series1 result kd");
  // At 2 the model gives 5 + 200 / 4 = 55, and at 6 it gives 5 + 600 / 8 = 80. X is the measured
  // concentration, unchanged.
  Expect_points(drawing.Series.Points, {{0.0, 5.0}, {2.0, 55.0}, {6.0, 80.0}});
  // The lower Y limit is the model's 5 at zero, and the upper one is the measured 90, which is
  // above the model's 80. For this test type the measured ends therefore count in the range.
  Expect_axes(drawing.Axes, {0.0, 6.0, 5.0, 90.0});
}

// The third argument of Curve is the concentration. Req is 10 C / (C + 1) and kobs is C + 1 with
// these constants, so each block needs its own pair. Both blocks go into one series, and X starts
// again at 0 for the second.
TEST(Draw_completion, KonModelPerBlockConcentration) {
  // R0 Rmax 10, R1 Kon 1, R2 Koff 1, R3 Rini 0.5; C = 1: Req 5, kobs 2.  C = 3: Req 7.5, kobs 4.
  const Tot_data store = Fitted_store(1, {10.0, 1.0, 1.0, 0.5},
                                      {{Curve({0.0, 1.0}, {0.0, 0.0}, 1.0)}, {Curve({0.0, 2.0}, {0.0, 0.0}, 3.0)}});
  const Completion_drawing drawing = Draw_completion(store);
  EXPECT_EQ(drawing.Series.Name, "Series1 result");
  const double at1 = 0.5 + 5.0 * (1.0 - std::exp(-2.0));
  const double at2 = 0.5 + 7.5 * (1.0 - std::exp(-8.0));
  Expect_points(drawing.Series.Points, {{0.0, 0.5}, {1.0, at1}, {0.0, 0.5}, {2.0, at2}});
  // Y starts at the model's 0.5 although the measured responses are 0, so here the measured values
  // do not widen the range.
  Expect_axes(drawing.Axes, {0.0, 2.0, 0.5, at2});
}

// The model is Rfinal + (first response - Rfinal) exp(-Koff t), with 40 as the amplitude in block
// 0 and 20 in block 1. Time is used as stored, not counted from the block's first point. Block 1
// therefore starts at t = 5 with about 22.1, not with its measured 30.
TEST(Draw_completion, KoffAnchoredOnEachBlocksFirstResponse) {
  // R0 Koff 0.1, R1 Rfinal 10.
  const Tot_data store = Fitted_store(2, {0.1, 10.0},
                                      {{Curve({0.0, 10.0}, {50.0, 30.0})}, {Curve({5.0, 20.0}, {30.0, 20.0})}});
  const Completion_drawing drawing = Draw_completion(store);
  EXPECT_EQ(drawing.Series.Name, "Series1 result");
  const double b0_end = 10.0 + 40.0 * std::exp(-1.0);
  const double b1_start = 10.0 + 20.0 * std::exp(-0.5);
  const double b1_end = 10.0 + 20.0 * std::exp(-2.0);
  Expect_points(drawing.Series.Points, {{0.0, 50.0}, {10.0, b0_end}, {5.0, b1_start}, {20.0, b1_end}});
  // Block 0's first and last x and model values, widened to the second block's points.
  Expect_axes(drawing.Axes, {0.0, 20.0, b1_end, 50.0});
}

// The dissociation times 0, 2 and 6 are moved by the association's end, 4, and drawn at 4, 6 and
// 10, while the exponent keeps the unmoved time. The curve starts from the measured 7, not from
// the association model's end of about 6.65, so two points share X = 4.
TEST(Draw_completion, KonEtKoffDrawsTheFittedDissociationAfterTheAssociation) {
  // Rmax 10, Kon 1, Koff 0.5, Rini 0, Rfinal 2; C = 1: Req = 10 / 1.5, kobs 1.5.
  const Tot_data store = Fitted_store(
      3, {10.0, 1.0, 0.5, 0.0, 2.0},
      {{Curve({0.0, 4.0}, {0.0, 6.0}, 1.0), Curve({0.0, 2.0, 6.0}, {7.0, 5.0, 3.0})}});
  const Completion_drawing drawing = Draw_completion(store);
  EXPECT_EQ(drawing.Series.Name, "Series1 result");
  const double req = 10.0 / 1.5;
  const double end_assoc = req * (1.0 - std::exp(-6.0));
  Expect_points(drawing.Series.Points, {{0.0, 0.0},
                                        {4.0, end_assoc},
                                        {4.0, 7.0},
                                        {6.0, 2.0 + 5.0 * std::exp(-1.0)},
                                        {10.0, 2.0 + 5.0 * std::exp(-3.0)}});
  Expect_axes(drawing.Axes, {0.0, 10.0, 0.0, 7.0});
}

TEST(Draw_completion, KonEtKoffDissociationStartsWhereTheLoadDrewTheMeasuredOne) {
  // The association file's last line (time 5) was skipped by the read step: the last stored time is 4.
  Tot_data store = Fitted_store(
      3, {10.0, 1.0, 0.5, 0.0, 2.0},
      {{Curve({0.0, 4.0}, {0.0, 6.0}, 1.0), Curve({0.0, 2.0}, {7.0, 5.0})}});
  // This time takes precedence over the last stored one: the dissociation is drawn at 5 and 5 + 2
  // = 7, where the stored time would give 4 and 6.
  store.Rep_Bloc_donnee[0].Temps_fin_association = 5.0;
  const Completion_drawing drawing = Draw_completion(store);
  ASSERT_EQ(drawing.Series.Points.size(), 4U);
  EXPECT_DOUBLE_EQ(drawing.Series.Points[2].X, 5.0);
  EXPECT_DOUBLE_EQ(drawing.Series.Points[3].X, 7.0);
}

// Req becomes 0 / 0, which is not a number, and such points are left out. With no point left there
// is no range either, so the axes stay empty instead of holding meaningless limits.
TEST(Draw_completion, ValuesThatDoNotExistAreNotDrawn) {
  // Zero results, as after a run stopped before its first fit: the Kon model divides by zero.
  const Tot_data zeros = Fitted_store(1, {}, {{Curve({0.0, 1.0}, {1.0, 2.0}, 1.0)}});
  const Completion_drawing drawing = Draw_completion(zeros);
  EXPECT_TRUE(drawing.Series.Points.empty());
  EXPECT_FALSE(drawing.Axes.has_value());

  // A store without blocks or sets must not be indexed. The series name still comes out, because
  // it depends on the test type alone.
  Tot_data no_data;
  no_data.Type_test = 0;
  EXPECT_TRUE(Draw_completion(no_data).Series.Points.empty());
  EXPECT_EQ(Draw_completion(no_data).Series.Name, "Series1 result kd");
}

TEST(Draw_completion, AFlatCurveStillGetsAnAxisRange) {
  // Rfinal equal to the first response: every model value is 20.
  const Tot_data store = Fitted_store(2, {0.1, 20.0}, {{Curve({0.0, 10.0}, {20.0, 30.0})}});
  // Equal limits would leave the axis without height, so the range opens by 1 on either side of
  // 20. The measured 30 stays outside it.
  Expect_axes(Draw_completion(store).Axes, {0.0, 10.0, 19.0, 21.0});
}

// The comparison below is exact, without the tolerance used in Expect_points. Drawing must
// therefore do the same arithmetic in the same order as the engine's models; a formula rewritten
// in an equivalent form could differ in the last bit.
TEST(Draw_completion, EveryDrawnValueIsTheEnginesModel) {
  const std::vector<double> t = {0.0, 1.0, 7.5, 60.0, 299.0};
  const std::vector<double> y = {3.0, 9.0, 20.0, 41.0, 44.0};
  const std::vector<double> c = {1e-9, 5e-9, 2e-8, 1e-7, 1e-6};
  struct Case {
    const char* name;
    std::uint16_t type_test;
    std::vector<double> results;
  };
  const Case cases[] = {{"Kd", 0, {100.0, 1e-8, 2.0}},
                        {"Kon", 1, {80.0, 2e5, 3e-3, 0.5}},
                        {"Koff", 2, {3e-3, -1.5}},
                        {"Kon et Koff", 3, {80.0, 2e5, 3e-3, 0.5, -1.5}}};
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    const double concentration = 3e-8;
    const list_donnee first = k.type_test == 0 ? Curve(c, y) : Curve(t, y, concentration);
    const list_donnee second = Curve(t, {50.0, 48.0, 45.0, 30.0, 10.0});
    const std::vector<list_donnee> block =
        k.type_test == 3 ? std::vector{first, second} : std::vector{first};
    const Tot_data store = Fitted_store(k.type_test, k.results, {block});
    const std::vector<double>& r = k.results;
    std::vector<Chart_point> expected;
    for (std::size_t i = 0; i < t.size(); ++i) {
      switch (k.type_test) {
        case 0:
          expected.push_back({c[i], Tessel::Affinity_model{r[0], r[1], r[2]}.Response(c[i])});
          break;
        case 2:
          expected.push_back({t[i], Tessel::Dissociation_model(r[0], r[1], y[0]).Response(t[i])});
          break;
        // Types 1 and 3 share this branch because their first four results have the same meaning.
        // The fifth result of type 3 is used only in the dissociation below.
        default: {
          const Tessel::Association_model association(r[0], r[1], r[2], r[3], concentration);
          expected.push_back({t[i], association.Response(t[i])});
          break;
        }
      }
    }
    if (k.type_test == 3) {
      // The anchor 50 is the first response of the second curve. X is moved by 299, the last
      // association time, but the model gets the unmoved time.
      const Tessel::Dissociation_model dissociation(r[2], r[4], 50.0);
      for (std::size_t i = 0; i < t.size(); ++i) {
        expected.push_back({t.back() + t[i], dissociation.Response(t[i])});
      }
    }
    // The reference is bound directly to a member of the returned drawing, which keeps the whole
    // drawing alive until the end of this pass of the loop.
    const std::vector<Chart_point>& points = Draw_completion(store).Series.Points;
    ASSERT_EQ(points.size(), expected.size());
    for (std::size_t i = 0; i < points.size(); ++i) {
      SCOPED_TRACE(i);
      EXPECT_EQ(points[i].X, expected[i].X);
      EXPECT_EQ(points[i].Y, expected[i].Y);
    }
  }
}

// The texts come back by value while the flag is changed in the store passed in. The store holds
// no data or sets, so finishing a run must not depend on them.
TEST(Complete_run, IdleTextsAndImportFlagLowered) {
  Tot_data store;
  store.Est_importer = true;
  const Idle_texts texts = Complete_run(store);
  EXPECT_EQ(texts.label_etat_swarm, "Done...");
  EXPECT_EQ(texts.button_start, "Evolve");
  EXPECT_FALSE(store.Est_importer);
}

}  // namespace
}  // namespace Brenvale
