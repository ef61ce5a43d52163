// Which measured points a fit leaves out: those just after the injection start and just after its
// end (bulk spikes), as a sources sheet row's exclusion windows give them. One rule for every fit.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "formats/sources_sheet.h"
#include "store/test_catalogue.h"
#include "store/tot_data.h"

namespace Brenvale {

// Injection start and end on the association file's time axis.
struct Injection_times {
  double Start = 0.0;
  double End = 0.0;
};

// The row's injection: its columns when given; otherwise it starts at the association file's time 0
// and ends at dissoc_t0_in_export_s, or else at association_last_time (the association file's last time).
Injection_times Row_injection(const Source_row& row, std::optional<double> association_last_time = std::nullopt);

// True when the fit leaves out a point at time t of the association file's time axis: injection start
// <= t < start + exclude_after_start_s, or injection end <= t < end + exclude_after_end_s (no end
// window when neither the row nor association_last_time places the end).
bool Is_excluded(const Source_row& row, double time_on_association_axis,
                 std::optional<double> association_last_time = std::nullopt);

// The curve a point's time is given on: the association file's, or the dissociation file's, whose
// time 0 lies at dissoc_t0_in_export_s on the association file's axis.
enum class Curve_axis { Association, Dissociation };

// Per point of a curve whose times are on that axis: true when the fit leaves it out.
std::vector<bool> Excluded_points(const Source_row& row, Curve_axis axis, const std::vector<double>& times,
                                  std::optional<double> association_last_time = std::nullopt);

// True when the row has an exclusion window of more than 0 s.
bool Has_exclusion(const Source_row& row);

struct Exclusion_result {
  std::size_t Removed = 0;  // points left out
  std::string Message;      // a curve the windows leave without a point; the block is then as it was
};

// Leaves out of the block loaded from the row (its curves in the test type's order) the points the
// row excludes; a dissociation that lost its first points starts again at 0, as its model takes it.
Exclusion_result Apply_exclusions(Rep_donnee_class& block, const Source_row& row, Test_type type);

}  // namespace Brenvale
