/*
 * Decides which measured points a fit leaves out and takes them out of a loaded block.
 * Row_injection places the injection, Is_excluded tests one time against the windows after its
 * start and end, and Excluded_points moves a curve's times onto the association axis before asking
 * it. Apply_exclusions builds the masks of the curves first and only then lets Keep shorten them,
 * so a refusal leaves the block untouched.
 */
#include "treatment/exclusion.h"

#include <algorithm>

#include "engine/test_models.h"

namespace Brenvale {
namespace {

// The window is half-open and a missing or non-positive length matches nothing: from 100 for 1 s,
// time 100 is inside and 101 is not.
bool Within(double t, double from, const std::optional<double>& seconds) {
  return seconds && *seconds > 0.0 && t >= from && t < from + *seconds;
}

// Keeps the points of the curve that are not excluded; returns how many went.
std::size_t Keep(list_donnee& curve, const std::vector<bool>& excluded) {
  // Compacts in place: kept never passes i, so no point is overwritten before it has been read.
  std::size_t kept = 0;
  const std::size_t n = std::min<std::size_t>(curve.Nb_value, excluded.size());
  for (std::size_t i = 0; i < n; ++i) {
    if (excluded[i]) continue;
    curve.Cli_Val_X[kept] = curve.Cli_Val_X[i];
    curve.Cli_Val_Y[kept] = curve.Cli_Val_Y[i];
    ++kept;
  }
  const std::size_t removed = n - kept;
  curve.Cli_Val_X.resize(kept);
  curve.Cli_Val_Y.resize(kept);
  curve.Nb_value = static_cast<std::uint32_t>(kept);
  return removed;
}

}  // namespace

Injection_times Row_injection(const Source_row& row, std::optional<double> association_last_time) {
  Injection_times times;
  times.Start = row.Injection_start.value_or(0.0);
  if (row.Injection_end) {
    times.End = *row.Injection_end;
  } else if (row.Dissoc_t0) {
    times.End = *row.Dissoc_t0;
  } else {
    // With nothing to place the end it falls on the start, so Is_excluded has to check separately
    // that the end is known.
    times.End = association_last_time.value_or(times.Start);
  }
  return times;
}

bool Is_excluded(const Source_row& row, double time_on_association_axis, std::optional<double> association_last_time) {
  if (!Has_exclusion(row)) return false;
  const Injection_times injection = Row_injection(row, association_last_time);
  // Without anything to place the injection end, no window follows it.
  const bool end_known = row.Injection_end || row.Dissoc_t0 || association_last_time;
  return Within(time_on_association_axis, injection.Start, row.Exclude_after_start) ||
         (end_known && Within(time_on_association_axis, injection.End, row.Exclude_after_end));
}

std::vector<bool> Excluded_points(const Source_row& row, Curve_axis axis, const std::vector<double>& times,
                                  std::optional<double> association_last_time) {
  std::vector<bool> excluded(times.size(), false);
  if (!Has_exclusion(row)) return excluded;
  // Adding the origin brings a dissociation time onto the association axis: with a start time of
  // 181.04, a point at 0.5 is tested as 181.54, inside a 1 s window that opens at 181.
  const double shift = axis == Curve_axis::Dissociation ? Row_injection(row, association_last_time).End : 0.0;
  // Without its own start time the dissociation file's time 0 is the injection end.
  const double origin = axis == Curve_axis::Dissociation ? row.Dissoc_t0.value_or(shift) : 0.0;
  for (std::size_t i = 0; i < times.size(); ++i) {
    excluded[i] = Is_excluded(row, times[i] + origin, association_last_time);
  }
  return excluded;
}

bool Has_exclusion(const Source_row& row) {
  return (row.Exclude_after_start && *row.Exclude_after_start > 0.0) ||
         (row.Exclude_after_end && *row.Exclude_after_end > 0.0);
}

// Call it once per loaded block: once a dissociation is moved back to 0, its times no longer match
// the row's, and a second call would test them against the end window again.
Exclusion_result Apply_exclusions(Rep_donnee_class& block, const Source_row& row, Test_type type) {
  Exclusion_result result;
  const Tessel::Test_model* model = Tessel::Find_test_model(Type_number(type));
  if (!Has_exclusion(row) || model == nullptr) return result;
  // The time axis of each curve of the type's model; a steady state has none.
  std::vector<Curve_axis> axes;
  for (const Tessel::Curve_definition& curve : model->Data_sets()) {
    if (curve.Model == Tessel::Curve_model::Affinity) return result;
    axes.push_back(curve.Model == Tessel::Curve_model::Association ? Curve_axis::Association : Curve_axis::Dissociation);
  }
  std::optional<double> association_last = block.Temps_fin_association;
  if (!association_last && axes.front() == Curve_axis::Association && !block.Rep_donnee.empty() &&
      block.Rep_donnee[0].Nb_value > 0) {
    // Read before Keep runs, since an excluded last point would otherwise move the assumed
    // injection end.
    association_last = block.Rep_donnee[0].Cli_Val_X[block.Rep_donnee[0].Nb_value - 1];
  }
  std::vector<std::vector<bool>> excluded;
  for (std::size_t c = 0; c < axes.size() && c < block.Rep_donnee.size(); ++c) {
    const list_donnee& curve = block.Rep_donnee[c];
    const std::vector<double> times(curve.Cli_Val_X.begin(), curve.Cli_Val_X.begin() + curve.Nb_value);
    excluded.push_back(Excluded_points(row, axes[c], times, association_last));
    // The count is tested first because all_of is true for an empty range; a curve that was empty
    // from the start is no error.
    if (curve.Nb_value > 0 && std::all_of(excluded.back().begin(), excluded.back().end(), [](bool e) { return e; })) {
      result.Message = std::string("Error: The exclusion windows leave no point of the ") +
                       (axes[c] == Curve_axis::Association ? "association" : "dissociation") + " curve";
      return result;
    }
  }
  for (std::size_t c = 0; c < excluded.size(); ++c) {
    list_donnee& curve = block.Rep_donnee[c];
    const double first = curve.Nb_value > 0 ? curve.Cli_Val_X[0] : 0.0;
    const std::size_t gone = Keep(curve, excluded[c]);
    result.Removed += gone;
    // Times move only when the first point itself went: 0, 0.5, 1, 1.5 with a 1 s window from 0
    // keeps 1 and 1.5, which become 0 and 0.5.
    if (axes[c] == Curve_axis::Dissociation && gone > 0 && curve.Nb_value > 0 && curve.Cli_Val_X[0] != first) {
      // Copied because the loop's first pass sets Cli_Val_X[0] to 0.
      const double t0 = curve.Cli_Val_X[0];
      for (std::uint32_t i = 0; i < curve.Nb_value; ++i) curve.Cli_Val_X[i] -= t0;
    }
  }
  return result;
}

}  // namespace Brenvale
