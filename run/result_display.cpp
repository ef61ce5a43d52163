/*
 * Turns the fit records of a run into the texts the window shows; the statistics themselves arrive
 * ready in each record. One ranking by sum of squares, made in Records_best_first, gives both the
 * record marked best and the row order of the repetition table, so the two agree. Figures are
 * formatted with the locale and the digit counts set below, which gives a figure the same
 * precision in the read-outs and in the table. Statistics that could not be determined come as
 * empty optionals, and each function picks its own text for them.
 */
#include "run/result_display.h"

#include <algorithm>
#include <cmath>
#include <numeric>

#include "run/fit_notes.h"

namespace Brenvale {

namespace {

// Significant digits of each kind of figure: enough to compare repetitions, not so many that the
// noise of the fit is shown.
constexpr int value_digits = 6;
constexpr int error_digits = 2;
constexpr int fit_square_digits = 7;
constexpr int chi_square_digits = 5;
// R² of good fits differ only in the places after a row of nines.
constexpr int r_square_digits = 8;

// A sum that is NaN or infinite counts as none. The ranking relies on this: NaN compares false
// with everything, which would break the strict ordering std::stable_sort requires.
std::optional<double> Fit_square(const Fit_record& record) {
  const double ssr = record.Statistics.Fit.Ssr;
  return std::isfinite(ssr) ? std::optional<double>(ssr) : std::nullopt;
}

// An absent value gives an empty text, so a table row keeps its number of cells.
std::string Text(const std::optional<double>& value, int digits, const Number_locale& locale) {
  return value ? Format_general(*value, digits, locale) : std::string();
}

// A negative position means that the type lacks the variable. Both rates are needed: a type with
// Kon alone gets no KD column.
bool Has_KD(const Test_type_row& type) {
  return Variable_position(type, Model_variable_id::Kon) >= 0 && Variable_position(type, Model_variable_id::Koff) >= 0;
}

}  // namespace

std::string Shown_value(double value, const Number_locale& locale) {
  return Format_general(value, value_digits, locale);
}

std::string_view Unit_of(Model_variable_id id) {
  // There is no default label, so a compiler that warns of unhandled enumerators points here when
  // one is added. The variables in response units break out to the return below.
  switch (id) {
    case Model_variable_id::Kd:
      return "M";
    case Model_variable_id::Kon:
      return "1/(M·s)";
    case Model_variable_id::Koff:
      return "1/s";
    case Model_variable_id::Rmax:
    case Model_variable_id::Rkd:
    case Model_variable_id::Rini:
    case Model_variable_id::Rfinal:
      break;
  }
  return "RU";
}

std::optional<std::size_t> Best_record(const std::vector<Fit_record>& records) {
  const std::vector<std::size_t> order = Records_best_first(records);
  // Records without a finite sum sort last, so when the front one has none, no record has.
  if (order.empty() || !Fit_square(records[order.front()])) return std::nullopt;
  return order.front();
}

std::vector<std::size_t> Records_best_first(const std::vector<Fit_record>& records) {
  std::vector<std::size_t> order(records.size());
  std::iota(order.begin(), order.end(), std::size_t{0});
  // Sums of 5, NaN, 2 and 5 give the order 2, 0, 3, 1. The stable sort keeps the two fives in run
  // order, and two records without a sum compare as equal.
  std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
    const std::optional<double> fa = Fit_square(records[a]);
    const std::optional<double> fb = Fit_square(records[b]);
    if (fa && fb) return *fa < *fb;
    return fa.has_value() && !fb.has_value();
  });
  return order;
}

Fit_readouts Readouts_of(const Fit_record& record, const Number_locale& locale) {
  Fit_readouts readouts;
  const Tessel::Fit_statistics& fit = record.Statistics.Fit;
  readouts.Fit_Square = Format_general(fit.Ssr, fit_square_digits, locale);
  readouts.Correlation_Coef = fit.R_square ? Format_general(*fit.R_square, r_square_digits, locale) : locale.NaN_symbol;
  if (const std::optional<Tessel::Dissociation_constant>& kd = record.Statistics.KD) {
    readouts.KD = Format_general(kd->Value, value_digits, locale);
    // The error goes in before the unit, so that "M" applies to both numbers; without an error the
    // text is just the value and "M".
    if (kd->Standard_error) readouts.KD += " ± " + Format_general(*kd->Standard_error, error_digits, locale);
    readouts.KD += " M";
  }
  return readouts;
}

std::vector<Grid_statistics> Grid_statistics_of(const Fit_record& record, std::size_t variables,
                                                const Number_locale& locale) {
  // The caller's count sets the number of rows: with 4 variables and 3 constants the fourth row
  // stays blank. Constants are matched by position, so they must stand in the order of the grid's
  // variables.
  std::vector<Grid_statistics> rows(variables);
  const std::vector<Tessel::Constant_statistics>& constants = record.Statistics.Fit.Constants;
  for (std::size_t j = 0; j < variables && j < constants.size(); ++j) {
    const Tessel::Constant_statistics& c = constants[j];
    Grid_statistics& row = rows[j];
    // A fixed variable skips the rest, which leaves its interval and bound mark empty.
    if (!c.Free) {
      row.Standard_error = "fixed";
      continue;
    }
    row.Standard_error = c.Standard_error ? Format_general(*c.Standard_error, error_digits, locale) : "n/a";
    if (c.Interval_low && c.Interval_high) {
      row.Interval = Format_general(*c.Interval_low, value_digits, locale) + " to " +
                     Format_general(*c.Interval_high, value_digits, locale);
    }
    if (c.At_bound) row.At_bound = "yes";
  }
  return rows;
}

Repetition_rows Repetition_table(const Test_type_row& type, const std::vector<Fit_record>& records,
                                 const Number_locale& locale) {
  Repetition_rows table;
  const bool kd = Has_KD(type);
  // The optional columns are decided over all records before any row is built. The header and the
  // rows test the same flags in the same order; a column added to one must be added to the other
  // at the same place.
  const bool comments = std::any_of(records.begin(), records.end(),
                                    [](const Fit_record& r) { return !r.Commentaire.empty(); });
  table.Header = {"Repetition", "Best"};
  for (const Type_variable& variable : type.Variables) {
    table.Header.push_back(std::string(variable.Variable->Name) + " (" + std::string(Unit_of(variable.Variable->Id)) +
                           ")");
  }
  if (kd) table.Header.push_back("KD (M)");
  for (const char* name : {"Fit Square", "Chi-square", "R²"}) table.Header.push_back(name);
  if (comments) table.Header.push_back("Comment");
  // What the figures do not say themselves, where any repetition has something to say.
  std::vector<std::string> notes;
  // Filled in run order, so the rows below read it by the record's index and not by their own
  // position.
  for (const Fit_record& record : records) notes.push_back(Joined_notes(Fit_notes(type, record)));
  const bool any_notes = std::any_of(notes.begin(), notes.end(), [](const std::string& n) { return !n.empty(); });
  if (any_notes) table.Header.push_back("Notes");

  const std::optional<std::size_t> best = Best_record(records);
  table.Record = Records_best_first(records);
  for (std::size_t index : table.Record) {
    const Fit_record& record = records[index];
    const Tessel::Fit_statistics& fit = record.Statistics.Fit;
    // When no record is best, the empty optional equals no index and no row is marked.
    std::vector<std::string> row{std::to_string(record.Repetition), best == index ? "best" : ""};
    for (std::size_t j = 0; j < type.Variables.size(); ++j) {
      // A record with fewer values than the type has variables gets blank cells, which keeps the
      // later columns under their headings.
      row.push_back(j < record.Values.size() ? Format_general(record.Values[j], value_digits, locale) : "");
    }
    if (kd) {
      row.push_back(record.Statistics.KD ? Format_general(record.Statistics.KD->Value, value_digits, locale) : "");
    }
    row.push_back(Text(Fit_square(record), fit_square_digits, locale));
    row.push_back(Text(fit.Chi_square, chi_square_digits, locale));
    row.push_back(Text(fit.R_square, r_square_digits, locale));
    if (comments) row.push_back(record.Commentaire);
    if (any_notes) row.push_back(notes[index]);
    table.Cells.push_back(std::move(row));
  }
  return table;
}

}  // namespace Brenvale
