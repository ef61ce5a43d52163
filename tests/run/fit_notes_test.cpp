// The notes of a fit word for word, one case per kind, and their order.
#include "run/fit_notes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

namespace Brenvale {
namespace {

// A "Kon et Koff" record with every constant fitted and inside its bounds, which has nothing to say.
Fit_record Quiet_record() {
  // The baseline for the cases below: each one changes a single aspect of it, so whatever note
  // appears comes from that change.
  Fit_record record;
  record.Values = {100.0, 1e5, 1e-3, 0.0, 1.0};
  record.Statistics.Fit.Constants.resize(5);
  // A constant that is not free counts as fixed, so the flag has to be raised on each for the
  // baseline to be a full fit.
  for (auto& c : record.Statistics.Fit.Constants) c.Free = true;
  record.Statistics.Variables = {{100.0, 0.0, 1000.0, true, false},
                                 {1e5, 1e2, 1e8, true, true},
                                 {1e-3, 1e-6, 1.0, true, true},
                                 {0.0, -100.0, 100.0, true, false},
                                 {1.0, -100.0, 100.0, true, false}};
  record.Statistics.Intervals.resize(5);
  record.Statistics.Refinement_converged = true;
  return record;
}

TEST(FitNotes, EachKindWordForWord) {
  const Test_type_row& type = Test_type_of(Test_type::Kon_et_Koff);
  struct Case {
    const char* name;
    // Applied to a fresh record for each case, so no change leaks into the next.
    std::function<void(Fit_record&)> change;
    std::vector<std::string> notes;
  };
  const Case cases[] = {
      {"nothing to say", [](Fit_record&) {}, {}},
      {"not converged",
       [](Fit_record& r) { r.Statistics.Refinement_converged = false; },
       {"Refinement not converged: the fit may lie above the least-squares minimum"}},
      {"not refined", [](Fit_record& r) { r.Statistics.Refinement_converged.reset(); }, {}},
      {"widened",
       [](Fit_record& r) {
         // Each entry holds the constant's index, whether the upper bound was reached, the old
         // bound and the new one. {0, true, 990, 9900} gives the Rmax sentence, {2, false, 1e-6,
         // 1e-8} the one on Koff's lower bound.
         r.Statistics.Widened = {{0, true, 990.0, 9900.0}, {2, false, 1e-6, 1e-8}};
       },
       {"Rmax reached its built-in upper bound 990 and was fitted again with the bound at 9900",
        "Koff reached its built-in lower bound 1E-06 and was fitted again with the bound at 1E-08"}},
      {"at the lower bound",
       [](Fit_record& r) {
         // Flag and value have to agree: the flag says that a bound was reached, and the value,
         // equal to the lower bound of -100, tells which one.
         r.Statistics.Fit.Constants[4].At_bound = true;
         r.Statistics.Variables[4].Value = -100.0;
       },
       {"Rfinal is at its lower bound -100: the data do not determine it within its bounds"}},
      {"a fixed constant says nothing", [](Fit_record& r) { r.Statistics.Fit.Constants[3].Free = false; }, {}},
      {"the statistics' own",
       [](Fit_record& r) {
         // Notes that the statistics already carry are handed on word for word.
         r.Statistics.Fit.Notes = {
             "Standard errors not determined: the fitted constants are not independent in these data"};
       },
       {"Standard errors not determined: the fitted constants are not independent in these data"}},
      {"profile ends past the bounds",
       [](Fit_record& r) {
         // The end found and the flag that it ran into the bound go together; the sentence quotes
         // the number, here 100, which is also Kon's lower bound.
         r.Statistics.Intervals[1].Low_profile = 100.0;
         r.Statistics.Intervals[1].Low_beyond_bound = true;
         // KD's intervals are optional and absent from the baseline, so they must be created
         // before an end is set. KD has no entry among the variables, and the 0.01 in its sentence
         // matches the end itself.
         r.Statistics.KD_intervals = Tessel::Quantity_intervals{};
         r.Statistics.KD_intervals->High_profile = 1e-2;
         r.Statistics.KD_intervals->High_beyond_bound = true;
       },
       {"The profile interval of Kon reaches its lower bound: Kon is not determined below 100",
        "The profile interval of KD reaches its upper bound: KD is not determined above 0.01"}},
      {"structured residuals",
       [](Fit_record& r) { r.Statistics.Residuals.Structure = true; },
       {"The residuals are not independent (lag-1 autocorrelation and runs test): the standard errors and "
        "intervals that assume independent noise are too narrow; use the correlated-noise intervals"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Fit_record record = Quiet_record();
    c.change(record);
    // The whole list is compared, so an extra note or a changed order fails as well as a wrong
    // word.
    EXPECT_EQ(Fit_notes(type, record), c.notes);
  }
}

// "Kd" far above the concentrations: not determined, whether the value, its interval or its bound says so.
TEST(FitNotes, KdAboveTenTimesTheHighestConcentration) {
  const Test_type_row& type = Test_type_of(Test_type::Kd);
  struct Case {
    const char* name;
    double kd;
    double interval_high;
    bool at_bound;
    bool noted;
  };
  // The limit is 10 x 1e-7 = 1e-6. A Kd of 1e-8 with its interval up to 3e-8 stays below it; 2e-6
  // is above; 5e-8 is below, but its interval reaches 2e-6, which is enough for the note.
  const Case cases[] = {
      {"well inside", 1e-8, 3e-8, false, false},
      {"value above", 2e-6, 5e-6, false, true},
      {"interval reaches above", 5e-8, 2e-6, false, true},
      {"at its bound", 1e-3, 1e-3, true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Fit_record record;
    record.Values = {100.0, c.kd, 0.0};
    record.Statistics.Highest_concentration = 1e-7;
    record.Statistics.Fit.Constants.resize(3);
    for (auto& constant : record.Statistics.Fit.Constants) constant.Free = true;
    record.Statistics.Fit.Constants[1].At_bound = c.at_bound;
    // A constant at its bound has no interval, so in the last case the note has to come without
    // one. Its interval_high in the table is not used.
    if (!c.at_bound) record.Statistics.Fit.Constants[1].Interval_high = c.interval_high;
    record.Statistics.Variables = {
        {100.0, 0.0, 1000.0, true, false}, {c.kd, 1e-12, 1e-3, true, true}, {0.0, -100.0, 100.0, true, false}};
    const std::vector<std::string> notes = Fit_notes(type, record);
    // Searches for the one sentence instead of comparing the list, because a record at its bound
    // can bring other notes along.
    const bool noted = std::find(notes.begin(), notes.end(),
                                 "Kd above 10 x the highest concentration is not determined") != notes.end();
    EXPECT_EQ(noted, c.noted);
  }
}

TEST(FitNotes, FixedConstantsAndJoinedNotes) {
  Fit_record record = Quiet_record();
  record.Statistics.Fit.Constants[3].Free = false;
  record.Statistics.Fit.Constants[4].Free = false;
  // The names follow the order of the constants and are joined by a bare semicolon, whereas notes
  // are joined by a semicolon and a space.
  EXPECT_EQ(Fixed_constants(Test_type_of(Test_type::Kon_et_Koff), record), "Rini;Rfinal");
  EXPECT_EQ(Joined_notes({"one", "two"}), "one; two");
  // An empty list gives an empty text, without a stray separator.
  EXPECT_EQ(Joined_notes({}), "");
}

}  // namespace
}  // namespace Brenvale
