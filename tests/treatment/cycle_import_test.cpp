// From an export's curves to cycles: the injection-edge finder on the measured T200 export and on
// synthetic curves, referencing against differences worked by hand, the exclusion rule, concentration
// units, and the warnings as a table of cases.
#include "treatment/cycle_import.h"

#include <cmath>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "treatment/exclusion.h"
#include "treatment/injection_edges.h"
#include "treatment/referencing.h"

namespace Brenvale {
namespace {

// Joined to the path as adjacent string literals, so the build must define TESSEL_SOURCE_DIR as a
// quoted string, without a trailing slash.
const std::string kT200 = TESSEL_SOURCE_DIR "/tests/fixtures/t200/raw_T200_chip1_channel2.txt";

// Builds a curve as if it came from an export. Parse_legend runs on the finished curve because it
// derives fields such as the concentration unit from Legend, which the unit and warning tests
// below rely on.
Export_curve Curve(std::string legend, std::vector<double> x, std::vector<double> y) {
  Export_curve c;
  c.Legend = std::move(legend);
  c.X = std::move(x);
  c.Y = std::move(y);
  Parse_legend(c);
  return c;
}

// A sensorgram sampled every dt: baseline, injection from start to end (a bulk step of bulk RU on top
// of a 1:1 association), then the dissociation; seeded noise of noise RU.
Export_curve Sensorgram(double start, double end, double bulk, double noise, unsigned seed, double dt = 0.1) {
  // A seed fixes the output of mt19937, but the algorithm of normal_distribution is left to the
  // standard library. The noise can thus differ between platforms, and the tests' tolerances must
  // not lean on one exact sequence.
  std::mt19937 random(seed);
  std::normal_distribution<double> spread(0.0, noise);
  Export_curve c;
  c.Legend = "synthetic";
  const double req = 40.0, kobs = 0.05, koff = 0.01;
  // The association's level at the end, without the bulk step: for 60 s it is 40 * (1 - exp(-3)),
  // about 38.0. The dissociation decays from here, so the bulk vanishes in one sample at the end
  // as it appeared in one at the start.
  const double top = req * (1.0 - std::exp(-kobs * (end - start)));
  for (int i = 0;; ++i) {
    // Computed from the index rather than by adding dt each time, which would let rounding errors
    // pile up over some two thousand samples.
    const double t = -30.0 + i * dt;
    if (t > end + 120.0) break;
    double y = 0.0;
    // The window is half-open. At t = start the association term is 0 and y is the bulk alone,
    // while the sample at t = end already belongs to the dissociation.
    if (t >= start && t < end) y = req * (1.0 - std::exp(-kobs * (t - start))) + bulk;
    if (t >= end) y = top * std::exp(-koff * (t - end));
    c.X.push_back(t);
    c.Y.push_back(y + spread(random));
  }
  return c;
}

TEST(InjectionEdges, MeasuredT200EdgesWithinOneSampleOfTheInjectionTimes) {
  const Export_read read = Read_instrument_export_file(kT200, Point_locale());
  ASSERT_EQ(read.Message, "");
  std::vector<Injection_edges> found;
  for (const Export_curve& c : read.Curves) {
    SCOPED_TRACE(c.Legend);
    found.push_back(Find_injection_edges(c.X, c.Y));
    // ASSERT leaves the test here, because the lines below dereference both optionals.
    ASSERT_TRUE(found.back().Start && found.back().End);
    // Each cycle alone: within two samples of the information sheet's 0 and 180 s.
    EXPECT_NEAR(*found.back().Start, 0.0, 0.21);
    EXPECT_NEAR(*found.back().End, 180.0, 0.21);
  }
  // The run's schedule, found on the mean of the cycles and shared by them: within one sample (0.1 s).
  std::vector<const Export_curve*> curves;
  // The pointers refer into read.Curves, which must not grow or be reassigned while the mean is
  // computed.
  for (const Export_curve& c : read.Curves) curves.push_back(&c);
  const Export_curve mean = Mean_curve(curves);
  // Takes the edges found cycle by cycle together with those of the mean curve, and returns one
  // entry per cycle.
  const std::vector<Injection_edges> run = Run_injection_edges(found, Find_injection_edges(mean.X, mean.Y));
  ASSERT_EQ(run.size(), 8u);
  for (const Injection_edges& e : run) {
    EXPECT_NEAR(*e.Start, 0.0, 0.1);
    EXPECT_NEAR(*e.End, 180.0, 0.1);
  }
}

TEST(InjectionEdges, SyntheticCurvesWithAndWithoutBulkSteps) {
  struct Case {
    // Used in the trace only, to name the case and seed that failed.
    const char* name;
    double bulk;
    double noise;
  };
  const Case cases[] = {
      {"bulk step above the noise", 5.0, 0.1},
      {"negative bulk step", -3.0, 0.1},
      {"bulk step in stronger noise", 5.0, 0.3},
  };
  for (const Case& c : cases) {
    // Five noise draws per case, so that a pass does not hang on one lucky sequence.
    for (unsigned seed = 1; seed <= 5; ++seed) {
      SCOPED_TRACE(std::string(c.name) + ", seed " + std::to_string(seed));
      const Export_curve curve = Sensorgram(10.0, 70.0, c.bulk, c.noise, seed);
      const Injection_edges e = Find_injection_edges(curve.X, curve.Y);
      ASSERT_TRUE(e.Start && e.End);
      // The steps lie between the samples at 9.9 and 10.0 s, and at 69.9 and 70.0 s: within one sample.
      EXPECT_NEAR(*e.Start, 9.95, 0.1 + 1e-9);
      // The middle between the two samples, give or take one sample of 0.1 s. The extra 1e-9
      // absorbs the rounding of times such as -30 + 999 * 0.1.
      EXPECT_NEAR(*e.End, 69.95, 0.1 + 1e-9);
    }
  }
  // Noise alone, or a straight drift: no step stands out, and none is made up.
  std::mt19937 random(7);
  std::normal_distribution<double> spread(0.0, 0.1);
  std::vector<double> x, flat, drift;
  for (int i = 0; i < 3000; ++i) {
    x.push_back(i * 0.1);
    flat.push_back(spread(random));
    // The drift climbs about 30 over the 300 s, far more than any bulk step above, yet only 0.01
    // per sample against noise of 0.1. A finder that compared distant levels instead of a local
    // jump would wrongly report an edge.
    drift.push_back(0.01 * i + spread(random));
  }
  for (const auto* y : {&flat, &drift}) {
    const Injection_edges e = Find_injection_edges(x, *y);
    EXPECT_FALSE(e.Start.has_value());
    EXPECT_FALSE(e.End.has_value());
  }
  // Too short to tell.
  EXPECT_FALSE(Find_injection_edges({0, 1, 2}, {0, 5, 0}).Start.has_value());
}

TEST(InjectionEdges, TheRunScheduleOnlyWhenTheCyclesAgree) {
  const Injection_edges run{0.05, 180.0};
  // Each cycle lies within 0.15 s of the run's edges, so all of them take the run's values in
  // place of their own.
  const std::vector<Injection_edges> agree = {{0.0, 180.0}, {0.1, 180.1}, {-0.1, 179.9}};
  for (const Injection_edges& e : Run_injection_edges(agree, run)) {
    // Comparing an optional with a plain number is false when the optional is empty, so this also
    // checks that the edge exists.
    EXPECT_EQ(e.Start, 0.05);
    EXPECT_EQ(e.End, 180.0);
  }
  // The second cycle starts 5 s later than the run. It must keep its own edges, since the shared
  // schedule would cut it in the wrong place.
  const std::vector<Injection_edges> apart = {{0.0, 180.0}, {5.0, 185.0}, {0.0, 180.0}};
  const auto kept = Run_injection_edges(apart, run);
  EXPECT_EQ(kept[1].Start, 5.0);
  EXPECT_EQ(kept[1].End, 185.0);
  const std::vector<Injection_edges> one_missing = {{0.0, 180.0}, {0.0, std::nullopt}};
  // A missing edge stays missing: the run's 180 s is not filled in when a cycle found none, so the
  // gap remains visible to the caller.
  EXPECT_FALSE(Run_injection_edges(one_missing, run)[1].End.has_value());
}

TEST(Referencing, DifferencesWorkedByHand) {
  const Export_curve sample = Curve("s", {0, 1, 2, 3}, {10, 11, 12.5, 13});
  // Sampled half a step away from the sample curve, so no time matches and each reference value
  // has to be interpolated. At 3, halfway between (2.5, 3) and (3.5, 5), it is 4.
  const Export_curve reference = Curve("r", {0.5, 1.5, 2.5, 3.5}, {1, 2, 3, 5});
  std::size_t dropped = 0;
  const Export_curve out = Subtract_curve(sample, reference, dropped);
  // At 1: 11 - 1.5; at 2: 12.5 - 2.5; at 3: 13 - 4; 0 lies before the reference and is dropped.
  EXPECT_EQ(out.X, (std::vector<double>{1, 2, 3}));
  EXPECT_EQ(out.Y, (std::vector<double>{9.5, 10.0, 9.0}));
  EXPECT_EQ(dropped, 1u);
  // The shift is subtracted: the given time becomes the new zero, and 0 turns into -1.5.
  const Export_curve moved = Shift_times(sample, 1.5);
  EXPECT_EQ(moved.X, (std::vector<double>{-1.5, -0.5, 0.5, 1.5}));
  // The steps are 0.2, 0.2 and 0.6. The gap must not stretch the result, as a mean would by giving
  // 0.33.
  EXPECT_EQ(Time_step(Curve("c", {0, 0.2, 0.4, 1.0}, {0, 0, 0, 0})), 0.2);
}

// Double referencing in one step: (sample - reference) - (blank - reference), point by point.
TEST(Referencing, ReferenceAndBlankSubtractedBeforeTheCut) {
  Export_read read;
  read.Curves = {Curve("Cycle=1_Conc=10 nM", {0, 1, 2, 3, 4}, {1, 5, 9, 8, 7}),
                 Curve("reference", {0, 1, 2, 3, 4}, {0.5, 1, 1, 1, 0.5}),
                 Curve("blank", {0, 1, 2, 3, 4}, {0.5, 1.5, 2, 1.5, 1})};
  Cycle_settings settings;
  // Reference and Blank count the curves from 1, so 2 and 3 name the second and third entries
  // above. Neither comes back as a cycle, which leaves a single one in the result.
  settings.Reference = 2;
  settings.Blank = 3;
  settings.Assoc_start = 0;
  settings.Assoc_end = 3;
  // Equal to the association's end. The association takes 0 <= t < 3 and the dissociation starts
  // with t = 3, so the sample at 3 lands in one part and not in both.
  settings.Dissoc_start = 3;
  const Prepared_cycles cycles = Prepare_cycles(read, settings, Point_locale(), "e.txt");
  ASSERT_EQ(cycles.Message, "");
  ASSERT_EQ(cycles.Cycles.size(), 1u);
  const Prepared_cycle& c = cycles.Cycles[0];
  EXPECT_EQ(c.Number, 1u);
  // Sample - blank (the reference cancels): 0.5, 3.5, 7 | 6.5, 6.
  EXPECT_EQ(c.Cut.Association.Y, (std::vector<double>{0.5, 3.5, 7}));
  EXPECT_EQ(c.Cut.Dissociation.Y, (std::vector<double>{6.5, 6}));
  // The legend's 10 nM in mol/L. The value comes from a multiplication, hence the comparison that
  // allows a few units in the last place.
  EXPECT_DOUBLE_EQ(*c.Row.Concentration, 10e-9);
}

TEST(Exclusion, WhichPointsTheFitLeavesOut) {
  Source_row with;  // the injection columns given
  with.Injection_start = 1.0;
  with.Injection_end = 11.0;
  with.Dissoc_t0 = 11.5;
  with.Exclude_after_start = 0.5;
  with.Exclude_after_end = 1.0;
  // Copies of the row above it, so the two window lengths stay the same and just the columns that
  // place the windows disappear, one fallback after another.
  Source_row bare = with;  // without them: 0, and dissoc_t0_in_export_s
  bare.Injection_start.reset();
  bare.Injection_end.reset();
  Source_row last = bare;  // without dissoc_t0_in_export_s either: the association's last time
  last.Dissoc_t0.reset();
  struct Case {
    const char* name;
    // Points at one of the three rows above, which must outlive the table and stay unchanged while
    // it is used.
    const Source_row* row;
    double t;
    bool excluded;
  };
  const Case cases[] = {
      {"before the start", &with, 0.99, false},
      {"at the start", &with, 1.0, true},
      {"inside the start window", &with, 1.49, true},
      {"at its end", &with, 1.5, false},
      {"at the injection end", &with, 11.0, true},
      {"before the end window's end", &with, 11.99, true},
      {"after it", &with, 12.0, false},
      {"default start at 0", &bare, 0.0, true},
      {"default start window's end", &bare, 0.5, false},
      {"default end at dissoc_t0", &bare, 11.5, true},
      {"default end window", &bare, 12.49, true},
      {"past it", &bare, 12.5, false},
      {"end at the association's last time", &last, 9.0, true},
      {"past that", &last, 10.0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Windows hold their first instant and not their last: 1.0 <= t < 1.5 and 11.0 <= t < 12.0 for
    // the full row. The 9.0 is the association's last time. It is passed for each case but matters
    // just for the row that has nothing else to place the end, where the window runs from 9.0 to
    // 10.0.
    EXPECT_EQ(Is_excluded(*c.row, c.t, 9.0), c.excluded);
  }
  // Nothing places the end: only the start's window.
  EXPECT_TRUE(Is_excluded(last, 0.4));
  EXPECT_FALSE(Is_excluded(last, 0.6));
  // The dissociation file's 0 lies at dissoc_t0_in_export_s: 11.5 on the association's axis.
  EXPECT_EQ(Excluded_points(with, Curve_axis::Dissociation, {0.0, 0.49, 0.5, 1.0}),
            (std::vector<bool>{true, true, false, false}));
  // An absent window and a window of length 0 both mean no exclusion. Even the injection start
  // itself, which the full row excludes, stays in the fit.
  Source_row none = with;
  none.Exclude_after_start.reset();
  none.Exclude_after_end = 0.0;
  EXPECT_FALSE(Is_excluded(none, 1.0));
  EXPECT_FALSE(Has_exclusion(none));
}

TEST(Exclusion, AppliedToALoadedBlock) {
  // Entry 0 is the association and entry 1 the dissociation. Nb_value is stored beside the vectors
  // and must match their length, so a hand-built block has to set it too.
  Rep_donnee_class block;
  block.Rep_donnee.resize(2);
  block.Rep_donnee[0].Cli_Val_X = {0.0, 0.25, 0.5, 1.0, 2.0};
  block.Rep_donnee[0].Cli_Val_Y = {1, 2, 3, 4, 5};
  block.Rep_donnee[0].Nb_value = 5;
  block.Rep_donnee[1].Cli_Val_X = {0.0, 0.5, 1.0, 1.5};
  block.Rep_donnee[1].Cli_Val_Y = {9, 8, 7, 6};
  block.Rep_donnee[1].Nb_value = 4;
  Source_row row;
  row.Injection_start = 0.0;
  row.Injection_end = 2.0;
  // The dissociation's times are relative to this value, so its points 0 and 0.5 lie at 2.0 and
  // 2.5, inside the end window 2.0 <= t < 2.75. Its points 1.0 and 1.5 lie past it.
  row.Dissoc_t0 = 2.0;
  row.Exclude_after_start = 0.5;
  row.Exclude_after_end = 0.75;
  const Exclusion_result result = Apply_exclusions(block, row, Test_type::Kon_et_Koff);
  EXPECT_EQ(result.Message, "");
  // Three points of the association and two of the dissociation.
  EXPECT_EQ(result.Removed, 5u);
  // 0 and 0.25 after the start, 2 at the injection end.
  EXPECT_EQ(block.Rep_donnee[0].Cli_Val_X, (std::vector<double>{0.5, 1.0}));
  EXPECT_EQ(block.Rep_donnee[0].Nb_value, 2u);
  // The dissociation kept from 1.0 starts again at 0, its first point the model's.
  EXPECT_EQ(block.Rep_donnee[1].Cli_Val_X, (std::vector<double>{0.0, 0.5}));
  EXPECT_EQ(block.Rep_donnee[1].Cli_Val_Y, (std::vector<double>{7, 6}));
  // Runs on the block already trimmed above. Its dissociation times 0 and 0.5 now lie at 2.0 and
  // 2.5, both inside the widened window up to 7.0, so nothing would remain to fit.
  row.Exclude_after_end = 5.0;
  const Exclusion_result everything = Apply_exclusions(block, row, Test_type::Kon_et_Koff);
  EXPECT_EQ(everything.Message, "Error: The exclusion windows leave no point of the dissociation curve");
  // The refused exclusion leaves the dissociation with the two points it had before the call.
  EXPECT_EQ(block.Rep_donnee[1].Nb_value, 2u);
}

TEST(ConcentrationUnits, FromTheLegends) {
  struct Case {
    const char* text;
    std::optional<std::string> name;
    bool mass;
    // Turns the number into mol/L, or into g/L when the unit is a mass: 1 µg/mL is 1e-3 g/L, and 1
    // mg/mL is 1 g/L.
    double factor;
  };
  // Case matters in the prefix, since "mM" is read and "MM" is not, while "ml" and "mL" are taken
  // alike. A plain "u" is normalised to the micro sign, and a bare "µg" is taken as a mass per
  // millilitre.
  const Case cases[] = {
      {"nM", "nM", false, 1e-9},
      {"M", "M", false, 1.0},
      {"mM", "mM", false, 1e-3},
      {"\u00b5M", "\u00b5M", false, 1e-6},
      {"uM", "\u00b5M", false, 1e-6},
      {"pM", "pM", false, 1e-12},
      {"\u00b5g/ml", "\u00b5g/mL", true, 1e-3},
      {"ug/mL", "\u00b5g/mL", true, 1e-3},
      {"\u00b5g", "\u00b5g/mL", true, 1e-3},
      {"mg/mL", "mg/mL", true, 1.0},
      {"ng/ml", "ng/mL", true, 1e-6},
      {"MM", std::nullopt, false, 0},
      {"RU", std::nullopt, false, 0},
      {"", std::nullopt, false, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const auto unit = Concentration_unit_of(c.text);
    // Both sides must agree before either is dereferenced. The refused texts then leave the loop,
    // as there is nothing more to compare.
    ASSERT_EQ(unit.has_value(), c.name.has_value());
    if (!unit) continue;
    EXPECT_EQ(unit->Name, *c.name);
    EXPECT_EQ(unit->Mass, c.mass);
    EXPECT_EQ(unit->Factor, c.factor);
  }
  // The T200 legends: four without a unit, "µg" twice, "µ" (cut short) twice.
  const Export_read read = Read_instrument_export_file(kT200, Point_locale());
  // One unit is settled for the whole run, so the curves whose legend lacks it or has it cut short
  // can still be converted.
  const auto run = Run_concentration_unit(read.Curves);
  ASSERT_TRUE(run.has_value());
  EXPECT_EQ(run->Name, "\u00b5g/mL");
  // 1.562 µg/mL of a 56388 g/mol analyte.
  EXPECT_DOUBLE_EQ(*Molar_concentration(read.Curves[0], run, 56388.0), 1.562e-3 / 56388.0);
  // A mass concentration without a molecular weight gives no value rather than a wrong one. A
  // molar unit needs no weight, as the last line of this test shows.
  EXPECT_FALSE(Molar_concentration(read.Curves[0], run, std::nullopt).has_value());
  // The samples can stay empty, because the unit and the concentration come from the legend alone.
  Export_curve nano = Curve("Cycle=2_Conc=25 nM", {}, {});
  EXPECT_EQ(nano.Concentration_unit, "nM");
  EXPECT_DOUBLE_EQ(*Molar_concentration(nano, Concentration_unit_of("nM"), std::nullopt), 25e-9);
}

TEST(CycleWarnings, WhatAFitWouldOtherwiseGetWrongSilently) {
  const std::vector<double> x = {-2, -1, 0, 1, 2, 3, 4, 5};
  const std::vector<double> y = {0, 0, 1, 2, 3, 3, 2, 1};
  std::vector<double> x_half;  // sampled every 0.5 s
  std::vector<double> y_half;
  // Fifteen samples from -2 to 5, the same span as x, so the time step is what sets the two curves
  // apart.
  for (int i = 0; i < 15; ++i) {
    x_half.push_back(-2 + 0.5 * i);
    y_half.push_back(1);
  }
  struct Case {
    const char* name;
    std::vector<Export_curve> curves;
    double assoc_start;
    std::vector<std::string> warnings;
    std::string message;
    // Has a default, so the rows above that stop at the message get no exclusion window. One case
    // gives 3.5, which covers the association's times 0, 1 and 2.
    double exclude_after_start = 0.0;
  };
  const Case cases[] = {
      {"none", {Curve("Cycle=1_Conc=1e-9 M", x, y), Curve("Cycle=2_Conc=2e-9 M", x, y)}, 0, {}, ""},
      {"association before the injection start",
       {Curve("Cycle=1_Conc=1e-9 M", x, y)},
       -2,
       {"Warning: e.txt, curve 1 (\"Cycle=1_Conc=1e-9 M\"): the association holds 2 points before the injection start at "
        "0 s"},
       ""},
      {"replicates of one concentration",
       {Curve("Cycle=1_Conc=1e-9 M", x, y), Curve("Cycle=2_Conc=1e-9 M", x, y)},
       0,
       {},
       ""},
      {"concentrations falling along the cycles",
       {Curve("Cycle=1_Conc=2e-9 M", x, y), Curve("Cycle=2_Conc=1e-9 M", x, y)},
       0,
       {"Warning: e.txt: the concentrations do not increase with the cycle order: cycle 2 (1E-09) after cycle 1 (2E-09)"},
       ""},
      {"a concentration missing",
       {Curve("Cycle=1_Conc=1e-9 M", x, y), Curve("Cycle=2", x, y)},
       0,
       {"Warning: e.txt: no concentration in mol/L for curve 2; give the concentrations"},
       ""},
      {"a mass concentration without a molecular weight",
       {Curve("Cycle: 1  AE  1.5 \u00b5g", x, y), Curve("Cycle: 2  AE  3 \u00b5g", x, y)},
       0,
       {"Warning: e.txt: no concentration in mol/L for curves 1, 2: the legends give \u00b5g/mL; give the molecular "
        "weight or the concentrations"},
       ""},
      {"different time steps",
       {Curve("Cycle=1_Conc=1e-9 M", x, y), Curve("Cycle=2_Conc=2e-9 M", x_half, y_half)},
       0,
       {"Warning: e.txt: the curves are sampled at different time steps: curve 2 every 0.5 s, curve 1 every 1 s"},
       ""},
      {"exclusion windows that leave no point",
       {Curve("Cycle=1_Conc=1e-9 M", x, y)},
       0,
       {"Warning: e.txt, curve 1 (\"Cycle=1_Conc=1e-9 M\"): the exclusion windows leave no point of the association"},
       "",
       3.5},
      {"a cut that selects nothing",
       {Curve("Cycle=1_Conc=1e-9 M", x, y)},
       10,
       {},
       "Error: e.txt, curve 1 (\"Cycle=1_Conc=1e-9 M\"): the association window 10 <= t < 3 s holds no time"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Export_read read;
    read.Curves = c.curves;
    Cycle_settings settings;
    settings.Injection_start = 0.0;
    settings.Injection_end = 3.0;
    // Assoc_end is left unset and follows from the injection end, which is why the empty cut is
    // reported as 10 <= t < 3. With a start of -2, the samples at -2 and -1 are the two points
    // before the injection.
    settings.Assoc_start = c.assoc_start;
    settings.Exclude_after_start = c.exclude_after_start;
    const Prepared_cycles cycles = Prepare_cycles(read, settings, Point_locale(), "e.txt");
    // Compares the whole list, so an extra warning or another order fails as much as a missing
    // one. Cases with warnings still expect an empty Message: a warning does not stop the
    // preparation.
    EXPECT_EQ(cycles.Warnings, c.warnings);
    EXPECT_EQ(cycles.Message, c.message);
  }
}

}  // namespace
}  // namespace Brenvale
