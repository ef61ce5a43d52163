/*
 * Formats a finished fit as text tables: constants with errors and intervals, goodness of fit,
 * correlations and notes. Two entry points, one for a model fit and one for a test type's fit,
 * each translate their record into the same list of Shown_constant rows. Figures_of turns that
 * list into cells. Fitted parameters must come first in the list and derived constants after them,
 * because the correlation table is cut off at the parameter count.
 */
#include "run/fit_figures.h"

#include <algorithm>
#include <optional>
#include <string>
#include <utility>

#include "engine/intervals.h"
#include "run/fit_notes.h"
#include "run/result_display.h"

namespace Brenvale {
namespace {

// Significant digits, as the grid shows values and errors; the tests' figures need no more than these.
constexpr int value_digits = 6;
constexpr int error_digits = 2;
constexpr int t_digits = 3;
constexpr int fit_square_digits = 7;
constexpr int chi_square_digits = 5;
constexpr int r_square_digits = 8;
constexpr int sd_digits = 4;
constexpr int correlation_digits = 4;  // 0.9995 and 0.9999 are not separately determined alike, but read apart
constexpr int probability_digits = 3;

// One constant as the figures table takes it.
struct Shown_constant {
  std::string Name;
  std::string Unit;
  // Empty when the result has no value at this position; the cell is then left blank.
  std::optional<double> Value;
  bool Fixed = false;
  bool At_bound = false;
  std::optional<double> Standard_error;
  std::optional<double> T_value;
  std::optional<double> Low;
  std::optional<double> High;
  // Not filled by Shown_parameter; the callers set it when the fit has intervals for this
  // position.
  Tessel::Quantity_intervals Intervals;
};

// A fitted parameter's row: its name, unit and value, and its figures from the statistics.
Shown_constant Shown_parameter(std::string name, std::string unit, std::optional<double> value,
                               const Tessel::Constant_statistics& c) {
  Shown_constant shown;
  shown.Name = std::move(name);
  shown.Unit = std::move(unit);
  shown.Value = value;
  // Default statistics stand in where a fit has none for a constant, so Fixed then follows the
  // default of Free.
  shown.Fixed = !c.Free;
  shown.At_bound = c.At_bound;
  shown.Standard_error = c.Standard_error;
  shown.T_value = c.T_value;
  shown.Low = c.Interval_low;
  shown.High = c.Interval_high;
  return shown;
}

std::string Text(const std::optional<double>& value, int digits, const Number_locale& locale) {
  return value ? Format_general(*value, digits, locale) : std::string("n/a");
}

std::string Range(const std::optional<double>& low, const std::optional<double>& high, const Number_locale& locale) {
  // Half an interval is not shown: both ends must be known.
  if (!low || !high) return "n/a";
  return Format_general(*low, value_digits, locale) + " to " + Format_general(*high, value_digits, locale);
}

Fit_figures Figures_of(const std::vector<Shown_constant>& constants, std::size_t parameters,
                       const Tessel::Fit_statistics& s, const Tessel::Residual_diagnostics& d,
                       const std::vector<std::string>& notes, const Number_locale& locale) {
  Fit_figures figures;
  // The profile column appears as soon as one constant has either end of a profile interval. Rows
  // without one then read "n/a" there.
  const bool profiles = std::any_of(constants.begin(), constants.end(), [](const Shown_constant& c) {
    return c.Intervals.Low_profile.has_value() || c.Intervals.High_profile.has_value();
  });
  figures.Header = {
      "Constant", "Value", "Unit", "Std error", "t-value", "95 % interval", "Correlated-noise 95 % interval"};
  if (profiles) figures.Header.emplace_back("Profile 95 % interval");
  figures.Header.emplace_back("At bound");
  // Each row must have as many cells as the header: 8, or 9 with the profile column. A column
  // added to one has to be added to the other and to both branches below.
  for (const Shown_constant& c : constants) {
    std::vector<std::string> row = {c.Name, c.Value ? Format_general(*c.Value, value_digits, locale) : std::string(),
                                    c.Unit};
    if (c.Fixed) {
      // Four cells, for the error, the t-value and the two intervals, so the columns after them
      // stay aligned for a fixed constant.
      row.insert(row.end(), {"fixed", "", "", ""});
      if (profiles) row.emplace_back();
      row.emplace_back();
    } else {
      row.push_back(Text(c.Standard_error, error_digits, locale));
      // Blank instead of "n/a", as derived constants are given no t-value.
      row.push_back(c.T_value ? Format_general(*c.T_value, t_digits, locale) : std::string());
      row.push_back(Range(c.Low, c.High, locale));
      row.push_back(Range(c.Intervals.Low_robust, c.Intervals.High_robust, locale));
      if (profiles) row.push_back(Range(c.Intervals.Low_profile, c.Intervals.High_profile, locale));
      row.emplace_back(c.At_bound ? "yes" : "");
    }
    figures.Constants.push_back(std::move(row));
  }

  figures.Goodness = {
      {"Fit Square (SSR, RU²)", Format_general(s.Ssr, fit_square_digits, locale)},
      {"Chi-square per degree of freedom (RU²)", Text(s.Chi_square, chi_square_digits, locale)},
      {"Residual standard deviation (RU)", Text(s.Residual_sd, sd_digits, locale)},
      {"R²", Text(s.R_square, r_square_digits, locale)},
      {"Points n, fitted constants p", std::to_string(s.Points) + ", " + std::to_string(s.Free_variables)},
      {"Residuals' lag-1 autocorrelation", Text(d.Lag1_autocorrelation, sd_digits, locale)},
      {"Runs of the residuals' signs (expected)",
       std::to_string(d.Runs) + " (" + Text(d.Expected_runs, value_digits, locale) + ")"},
      {"Runs test p", Text(d.Runs_p_value, probability_digits, locale)},
  };

  // Leaves out the derived constants at the end of the list, which have no row in the correlation
  // matrix.
  const std::size_t nb = std::min(parameters, constants.size());
  for (std::size_t i = 0; i < nb; ++i) {
    figures.Correlation_names.push_back(constants[i].Name);
    std::vector<std::string> row;
    for (std::size_t j = 0; j < nb; ++j) {
      // The matrix is stored row by row over all parameters, fixed ones included: with 3
      // parameters, row 1 and column 2 are at index 5. A matrix of another size is not indexed,
      // and its cells stay blank.
      const std::optional<double> r = s.Correlation.size() == parameters * parameters
                                          ? s.Correlation[i * parameters + j]
                                          : std::nullopt;
      row.push_back(r ? Format_general(*r, correlation_digits, locale) : std::string());
    }
    figures.Correlations.push_back(std::move(row));
  }

  // The caution has its own field, so the loop below drops a note with the same text to avoid
  // showing it twice.
  figures.Caution = Tessel::Residual_caution(d);
  for (const std::string& note : notes) {
    if (note != figures.Caution) figures.Notes.push_back(note);
  }
  return figures;
}

}  // namespace

Fit_figures Model_fit_figures(const Model_fit_record& record, const Number_locale& locale) {
  const Tessel::Kinetics::Global_fit_result& fit = record.Fit;
  const Tessel::Fit_statistics& s = fit.Statistics;
  std::vector<Shown_constant> constants;
  for (std::size_t j = 0; j < record.Parameters.size(); ++j) {
    // A fit with fewer statistics than parameters still gets a row for each parameter, with
    // default figures.
    const Tessel::Constant_statistics c = j < s.Constants.size() ? s.Constants[j] : Tessel::Constant_statistics{};
    Shown_constant shown = Shown_parameter(record.Parameters[j].Label, record.Parameters[j].Unit,
                                           j < fit.Values.size() ? std::optional<double>(fit.Values[j]) : std::nullopt, c);
    // Equal bounds leave nothing to fit. When bounds exist, this test replaces the verdict taken
    // from Free.
    if (j < fit.Bounds.size()) shown.Fixed = fit.Bounds[j].Min == fit.Bounds[j].Max;
    if (j < fit.Intervals.size()) shown.Intervals = fit.Intervals[j];
    constants.push_back(std::move(shown));
  }
  // Taken before the derived constants are appended; it is both the width of the correlation
  // matrix and the limit of its table.
  const std::size_t parameters = constants.size();
  // Stops at the shorter of the two lists, since a derived value cannot be shown without its name.
  // A missing unit just leaves its cell blank.
  for (std::size_t d = 0; d < fit.Derived.size() && d < record.Derived_names.size(); ++d) {
    const auto& derived = fit.Derived[d];
    Shown_constant shown;
    shown.Name = record.Derived_names[d];
    shown.Unit = d < record.Derived_units.size() ? record.Derived_units[d] : std::string();
    // Fixed and At_bound keep their false defaults, so a derived constant shows its error and
    // intervals.
    shown.Value = derived.Value;
    shown.Standard_error = derived.Standard_error;
    shown.Low = derived.Interval_low;
    shown.High = derived.Interval_high;
    if (d < fit.Derived_intervals.size()) shown.Intervals = fit.Derived_intervals[d];
    constants.push_back(std::move(shown));
  }
  return Figures_of(constants, parameters, s, fit.Residuals, fit.Notes, locale);
}

Fit_figures Type_fit_figures(const Test_type_row& type, const Fit_record& record, const Number_locale& locale) {
  const Tessel::Job_statistics& job = record.Statistics;
  const Tessel::Fit_statistics& s = job.Fit;
  std::vector<Shown_constant> constants;
  for (std::size_t j = 0; j < type.Variables.size(); ++j) {
    // Type variables, statistics and values are matched by position, so all three must follow the
    // type's list order. Where a list is shorter, the row keeps default statistics or a blank
    // value.
    const Tessel::Constant_statistics c = j < s.Constants.size() ? s.Constants[j] : Tessel::Constant_statistics{};
    Shown_constant shown =
        Shown_parameter(std::string(type.Variables[j].Variable->Name), std::string(Unit_of(type.Variables[j].Variable->Id)),
                        j < record.Values.size() ? std::optional<double>(record.Values[j]) : std::nullopt, c);
    if (j < job.Intervals.size()) shown.Intervals = job.Intervals[j];
    constants.push_back(std::move(shown));
  }
  // Counted before KD is added, so KD gets a row among the constants but none among the
  // correlations.
  const std::size_t parameters = constants.size();
  if (job.KD) {
    Shown_constant shown;
    shown.Name = std::string("KD");
    shown.Unit = std::string("M");
    shown.Value = job.KD->Value;
    shown.Standard_error = job.KD->Standard_error;
    shown.Low = job.KD->Interval_low;
    shown.High = job.KD->Interval_high;
    // KD's robust and profile intervals are stored apart from KD itself and may be absent; both
    // ranges then read "n/a".
    if (job.KD_intervals) shown.Intervals = *job.KD_intervals;
    constants.push_back(std::move(shown));
  }
  // The notes are worked out here from the type and the record, whereas a model fit brings its own
  // list.
  return Figures_of(constants, parameters, s, job.Residuals, Fit_notes(type, record), locale);
}

}  // namespace Brenvale
