/*
 * Turns the statistics of one repetition into sentences and joins them into one text. Fit_notes
 * passes each sentence through its add helper, so the order of its blocks is the order of the
 * notes. Constants, fitted variables and intervals are parallel lists, matched by index to the
 * type's variables, and their sizes are checked because a record may hold fewer entries than the
 * type.
 */
#include "run/fit_notes.h"

#include <algorithm>

#include "store/numbers.h"

namespace Brenvale {
namespace {

std::string Figure(double value) { return Format_general(value, 6, Point_locale()); }

}  // namespace

std::vector<std::string> Fit_notes(const Test_type_row& type, const Fit_record& record) {
  std::vector<std::string> notes;
  // Drops empty texts and keeps the first of equal ones, so callers can pass a text that may be
  // empty without testing it.
  const auto add = [&notes](const std::string& note) {
    if (!note.empty() && std::find(notes.begin(), notes.end(), note) == notes.end()) notes.push_back(note);
  };
  const Tessel::Job_statistics& s = record.Statistics;
  const auto name = [&type](std::size_t j) {
    return j < type.Variables.size() ? std::string(type.Variables[j].Variable->Name) : std::string();
  };
  // An unset value gives no note; only a stored false does.
  if (s.Refinement_converged && !*s.Refinement_converged) {
    add("Refinement not converged: the fit may lie above the least-squares minimum");
  }
  for (const Tessel::Bound_widening& w : s.Widened) {
    add(name(w.Variable) + " reached its built-in " + (w.Upper ? "upper" : "lower") + " bound " + Figure(w.From) +
        " and was fitted again with the bound at " + Figure(w.To));
  }
  for (std::size_t j = 0; j < s.Fit.Constants.size() && j < s.Variables.size(); ++j) {
    const Tessel::Constant_statistics& c = s.Fit.Constants[j];
    // A constant held fixed has no bound to run into, so only free ones are reported.
    if (!c.Free || !c.At_bound) continue;
    const Tessel::Variable_fit& v = s.Variables[j];
    // The sign picks the side: negative means the lower bound, anything else is worded as the
    // upper one.
    const bool lower = Tessel::Bound_reached(v) < 0;
    add(name(j) + " is at its " + (lower ? "lower" : "upper") + " bound " + Figure(lower ? v.Min : v.Max) +
        ": the data do not determine it within its bounds");
  }
  // A steady-state titration far below Kd shows a straight line: only Rmax / Kd is determined.
  const int kd = Variable_position(type, Model_variable_id::Kd);
  // Without a positive highest concentration the limit below would be 0 and every positive Kd
  // would be called undetermined.
  if (kd >= 0 && s.Highest_concentration > 0.0 && static_cast<std::size_t>(kd) < s.Fit.Constants.size() &&
      static_cast<std::size_t>(kd) < s.Variables.size() && s.Fit.Constants[kd].Free) {
    const auto j = static_cast<std::size_t>(kd);
    const double limit = 10.0 * s.Highest_concentration;
    const Tessel::Constant_statistics& c = s.Fit.Constants[j];
    const bool open = j < s.Intervals.size() && s.Intervals[j].High_beyond_bound;
    // Takes the best upper end there is: the profile one, else the asymptotic one, else the value
    // itself. With a highest concentration of 1e-7 the limit is 1e-6, so a Kd of 4e-7 whose upper
    // end is 1.5e-6 still gets the note.
    const double high = j < s.Intervals.size() && s.Intervals[j].High_profile ? *s.Intervals[j].High_profile
                        : c.Interval_high                                     ? *c.Interval_high
                                                                              : s.Variables[j].Value;
    if (c.At_bound || open || high > limit || s.Variables[j].Value > limit) {
      add("Kd above 10 x the highest concentration is not determined");
    }
  }
  for (const std::string& note : s.Fit.Notes) add(note);
  const auto profile_notes = [&](const std::string& quantity, const Tessel::Quantity_intervals& q) {
    // The flag alone is not enough: the sentence quotes the end of the interval, so that must be
    // present too.
    if (q.Low_beyond_bound && q.Low_profile) {
      add("The profile interval of " + quantity + " reaches its lower bound: " + quantity +
          " is not determined below " + Figure(*q.Low_profile));
    }
    if (q.High_beyond_bound && q.High_profile) {
      add("The profile interval of " + quantity + " reaches its upper bound: " + quantity +
          " is not determined above " + Figure(*q.High_profile));
    }
  };
  for (std::size_t j = 0; j < s.Intervals.size(); ++j) profile_notes(name(j), s.Intervals[j]);
  if (s.KD_intervals) profile_notes("KD", *s.KD_intervals);
  add(Tessel::Residual_caution(s.Residuals));
  return notes;
}

std::string Fixed_constants(const Test_type_row& type, const Fit_record& record) {
  std::string fixed;
  const std::vector<Tessel::Constant_statistics>& constants = record.Statistics.Fit.Constants;
  // Stops at the shorter list, so each constant looked at has a name.
  for (std::size_t j = 0; j < constants.size() && j < type.Variables.size(); ++j) {
    if (constants[j].Free) continue;
    if (!fixed.empty()) fixed += ';';
    fixed += type.Variables[j].Variable->Name;
  }
  return fixed;
}

std::string Joined_notes(const std::vector<std::string>& notes) {
  std::string text;
  for (const std::string& note : notes) {
    if (!text.empty()) text += "; ";
    text += note;
  }
  return text;
}

}  // namespace Brenvale
