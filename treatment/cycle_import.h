// From the curves of an instrument export to the cycles a kinetic fit takes: injection edges stated,
// typed or found from the data, reference and blank subtraction, time alignment, the cut of each
// curve, its concentration from the legend's unit, its sheet row and the warnings a user must see.
// tessel-import and the window's import step share it.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "formats/instrument_export.h"
#include "treatment/phase_cut.h"
#include "formats/sources_sheet.h"

namespace Brenvale {

// A concentration unit a legend may give: molar (Factor mol/L per unit) or mass (Factor g/L per unit).
struct Concentration_unit {
  std::string Name;  // as shown: "nM", "µg/mL"
  bool Mass = false;
  double Factor = 1.0;
};

// The unit a legend's text names ("nM", "µg/ml", "µg", "ug/mL", "M"), or nothing.
std::optional<Concentration_unit> Concentration_unit_of(const std::string& text);

// The unit of the run: the one the legends give, a unit cut short ("µ" for "µg") read as the full
// unit another legend gives; nothing when the legends give none or disagree.
std::optional<Concentration_unit> Run_concentration_unit(const std::vector<Export_curve>& curves);

// The curve's molar concentration: stated by the file, or its legend's value in the run's unit
// (a mass concentration divided by the molecular weight in g/mol); nothing when neither gives one.
std::optional<double> Molar_concentration(const Export_curve& curve, const std::optional<Concentration_unit>& unit,
                                          std::optional<double> molecular_weight);

// Defaults of the exclusion windows, in seconds after the injection start and end: the T200 export's
// spike after the injection end takes a second to settle, and left in, it moves Koff by a third.
inline constexpr double kDefault_exclude_after_start = 0.5;
inline constexpr double kDefault_exclude_after_end = 1.0;

struct Cycle_settings {
  std::vector<std::size_t> Curves;  // numbers from 1 in file order; empty: every measured curve but the
                                    // reference and the blank
  // The cut windows; none: the association from the injection start to its end, the dissociation
  // from the injection end.
  std::optional<double> Assoc_start;
  std::optional<double> Assoc_end;
  std::optional<double> Dissoc_start;
  std::optional<double> Dissoc_end;
  // Typed injection times; none: those the file states, or else those found from the data.
  std::optional<double> Injection_start;
  std::optional<double> Injection_end;
  bool Find_injection = false;                    // find (or take from the file) the injection times even
                                                  // when every window is given, to write them in the sheet
  std::optional<std::size_t> Reference;           // curve number subtracted from every chosen curve
  const Export_read* Reference_export = nullptr;  // another sensor's file: its curve N from curve N
  std::optional<std::size_t> Blank;               // curve number of the blank cycle, subtracted after the reference
  std::optional<double> Baseline_seconds;         // as Cut_windows
  std::optional<double> Baseline_end;
  bool Align_start = false;                   // every time less its curve's injection start, so that it starts at 0
  std::optional<double> Exclude_after_start;  // written into the sheet rows
  std::optional<double> Exclude_after_end;
  std::vector<double> Concentrations;                       // mol/L, one per chosen curve; empty: from the legends
  std::vector<std::optional<double>> Typed_concentrations;  // mol/L by curve number - 1, before the legends
  std::optional<double> Molecular_weight;                   // g/mol, for legends giving a mass concentration
};

// One cycle as cut: the curve after referencing and alignment, its phases and its sheet row (file
// names assoc_cN.txt and dissoc_cN.txt, N its number).
struct Prepared_cycle {
  std::size_t Number = 0;
  Export_curve Curve;
  Curve_cut Cut;
  Source_row Row;
};

struct Prepared_cycles {
  std::vector<Prepared_cycle> Cycles;
  std::vector<std::string> Warnings;  // one line each, "Warning: ..."
  std::string Message;                // why nothing was cut; Cycles is then empty
};

// Cuts the chosen curves of the export (named name in messages), numbers written in the locale.
Prepared_cycles Prepare_cycles(const Export_read& read, const Cycle_settings& settings, const Number_locale& locale,
                               const std::string& name);

// Writes each cycle's association and dissociation files and their sheet cycles.tsv into folder (made
// if missing), replacing files of those names. The message of the first failure, or empty.
std::string Write_cycle_files(const std::string& folder, const Prepared_cycles& cycles);

}  // namespace Brenvale
