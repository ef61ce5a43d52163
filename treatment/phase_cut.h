// Cutting one curve of an export into the association and dissociation phases a kinetic fit takes,
// each as the text of the program's own two-column curve file.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "formats/instrument_export.h"

namespace Brenvale {

// Times in the export's seconds; a window holds the points with Start <= t < End.
struct Cut_windows {
  double Assoc_start = 0.0;
  double Assoc_end = 0.0;
  double Dissoc_start = 0.0;
  std::optional<double> Dissoc_end;  // none: to the end of the curve
  // Subtract from every point the mean response of End - Baseline_seconds <= t < End, where End is
  // Baseline_end, or Assoc_start when none is given.
  std::optional<double> Baseline_seconds;
  std::optional<double> Baseline_end;
};

// One phase as written: its points and the file's text (time TAB response, LF).
struct Phase {
  std::vector<double> X;
  std::vector<double> Y;
  std::string Text;
};

enum class Cut_problem { None, No_association, No_dissociation, No_baseline };

struct Curve_cut {
  Cut_problem Problem = Cut_problem::None;
  // Association times as in the export; dissociation times less Dissoc_t0, so that its first point is at 0.
  Phase Association;
  Phase Dissociation;
  double Dissoc_t0 = 0.0;           // export time of the earliest dissociation point
  std::optional<double> Baseline;  // the mean subtracted, when asked for
};

// Cuts the curve, writing numbers with the locale's decimal separator and minus sign, as the program's
// curve reader reads them; the phases are empty when Problem is not None.
Curve_cut Cut_curve(const Export_curve& curve, const Cut_windows& windows, const Number_locale& locale);

}  // namespace Brenvale
