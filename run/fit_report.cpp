/*
 * Builds the run's tables as CSV text in memory and holds the helpers that write numbers and texts
 * for CSV and HTML. A cell belongs to its column by position alone, so Fits_csv_header and
 * Fits_csv_row must change together and walk the type's variables in the same order. Which columns
 * exist depends on the test type, never on the record; a figure the record lacks becomes an empty
 * cell, which keeps the rows aligned.
 */
#include "run/fit_report.h"

#include <charconv>
#include <cmath>
#include <initializer_list>
#include <string_view>

#include "run/fit_notes.h"
#include "store/numbers.h"

namespace Brenvale {
namespace {

// Appends each piece after a comma (g++ 12 warns falsely on long chains of string +).
void Add_cells(std::string& line, std::initializer_list<std::string_view> cells) {
  // The comma comes before the cell, so the line must already hold its first cell, and an empty
  // cell still takes its place. Nothing is escaped here: free text goes through Csv_text first.
  for (std::string_view cell : cells) {
    line += ',';
    line += cell;
  }
}

// KD is Koff / Kon, so its columns need both constants in the type.
bool Has_KD(const Test_type_row& type) {
  return Variable_position(type, Model_variable_id::Kon) >= 0 && Variable_position(type, Model_variable_id::Koff) >= 0;
}

}  // namespace

std::string Csv_number(std::optional<double> value) {
  if (!value) {
    return {};
  }
  if (std::isnan(*value)) {
    return "nan";
  }
  if (std::isinf(*value)) {
    return *value > 0 ? "inf" : "-inf";
  }
  // The shortest form of a double takes at most 24 characters, as in -2.2250738585072014e-308, so
  // 32 are enough. to_chars ignores the locale and writes no terminating zero, hence the string
  // built from the two pointers.
  char buffer[32];
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, *value);
  return std::string(buffer, result.ptr);
}

std::string Csv_text(const std::string& text) {
  // A cell that starts as a formula would be evaluated by a spreadsheet: a quote makes it text.
  const bool formula = !text.empty() && std::string_view("=+-@\t\r").find(text.front()) != std::string_view::npos;
  // The apostrophe goes in before the test for quoting, so it ends up inside the quotes: =1,5 "x"
  // becomes "'=1,5 ""x""". A negative number would get one too, so numbers go through Csv_number
  // instead.
  std::string cell = formula ? std::string("'") : std::string();
  cell += text;
  if (cell.find_first_of(",\"\r\n") == std::string::npos) {
    return cell;
  }
  std::string quoted = "\"";
  for (char c : cell) {
    if (c == '"') {
      quoted += '"';
    }
    quoted += c;
  }
  quoted += '"';
  return quoted;
}

// Each character of the input is looked at once, so the & of an entity just written is not escaped
// again. Calling this twice on a text would do that.
std::string Html_text(const std::string& text) {
  std::string out;
  for (const char c : text) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      default: out += c;
    }
  }
  return out;
}

std::string Report_number(std::optional<double> value) {
  return value ? Format_general(*value, 6, Point_locale()) : std::string("n/a");
}

// For three variables with KD the line has 3 + 15 + 2 + 6 + 18 + 7 + 6 = 57 columns, and
// Fits_csv_row must give as many cells.
std::string Fits_csv_header(const Test_type_row& type) {
  std::string line = "repetition,seed,comment";
  for (const Type_variable& variable : type.Variables) {
    const std::string name(variable.Variable->Name);
    Add_cells(line, {name, name + "_se", name + "_ci_low", name + "_ci_high", name + "_at_bound"});
  }
  if (Has_KD(type)) {
    line += ",KD,KD_se";
  }
  line += ",SSR,chi_square,R_square,n,p,duration_s";
  // Columns added later come after the first ones, so that scripts that count columns keep working.
  for (const Type_variable& variable : type.Variables) {
    const std::string name(variable.Variable->Name);
    Add_cells(line, {name + "_t", name + "_ci_low_profile", name + "_ci_high_profile", name + "_se_robust",
                     name + "_ci_low_robust", name + "_ci_high_robust"});
  }
  if (Has_KD(type)) {
    line += ",KD_ci_low,KD_ci_high,KD_ci_low_profile,KD_ci_high_profile,KD_se_robust,KD_ci_low_robust,KD_ci_high_robust";
  }
  line += ",residual_sd,lag1_autocorrelation,runs_test_p,converged,fixed,notes\n";
  return line;
}

std::string Fits_csv_row(const Test_type_row& type, const Fit_record& record) {
  const Tessel::Fit_statistics& s = record.Statistics.Fit;
  const std::optional<Tessel::Dissociation_constant>& kd = record.Statistics.KD;
  std::string line = std::to_string(record.Repetition);
  Add_cells(line, {std::to_string(record.Seed), Csv_text(record.Commentaire)});
  for (std::size_t j = 0; j < type.Variables.size(); ++j) {
    // A record with fewer values or constants than the type still fills the five cells of this
    // variable.
    const std::optional<double> value =
        j < record.Values.size() ? std::optional<double>(record.Values[j]) : std::nullopt;
    Tessel::Constant_statistics c;
    if (j < s.Constants.size()) {
      c = s.Constants[j];
    }
    Add_cells(line, {Csv_number(value), Csv_number(c.Standard_error), Csv_number(c.Interval_low),
                     Csv_number(c.Interval_high), c.At_bound ? "1" : "0"});
  }
  // Asks the type, as the header does, not whether the record has a KD; without one both cells
  // stay empty.
  if (Has_KD(type)) {
    Add_cells(line, {Csv_number(kd ? std::optional<double>(kd->Value) : std::nullopt),
                     Csv_number(kd ? kd->Standard_error : std::nullopt)});
  }
  Add_cells(line, {Csv_number(s.Ssr), Csv_number(s.Chi_square), Csv_number(s.R_square), std::to_string(s.Points),
                   std::to_string(s.Free_variables), Csv_number(record.Duration_Result)});
  const Tessel::Job_statistics& job = record.Statistics;
  // Five cells in the order of the header's profile and robust columns, shared by the constants
  // and KD so that both keep the same order.
  const auto intervals = [&line](const Tessel::Quantity_intervals& q) {
    Add_cells(line, {Csv_number(q.Low_profile), Csv_number(q.High_profile), Csv_number(q.Robust_error),
                     Csv_number(q.Low_robust), Csv_number(q.High_robust)});
  };
  for (std::size_t j = 0; j < type.Variables.size(); ++j) {
    Add_cells(line, {Csv_number(j < s.Constants.size() ? s.Constants[j].T_value : std::nullopt)});
    intervals(j < job.Intervals.size() ? job.Intervals[j] : Tessel::Quantity_intervals{});
  }
  if (Has_KD(type)) {
    Add_cells(line, {Csv_number(kd ? kd->Interval_low : std::nullopt), Csv_number(kd ? kd->Interval_high : std::nullopt)});
    intervals(job.KD_intervals ? *job.KD_intervals : Tessel::Quantity_intervals{});
  }
  // Three states: 1 for converged, 0 for not converged, empty when the record says nothing about a
  // refinement.
  const std::string converged =
      job.Refinement_converged ? (*job.Refinement_converged ? "1" : "0") : std::string();
  Add_cells(line, {Csv_number(s.Residual_sd), Csv_number(job.Residuals.Lag1_autocorrelation),
                   Csv_number(job.Residuals.Runs_p_value), converged, Csv_text(Fixed_constants(type, record)),
                   Csv_text(Joined_notes(Fit_notes(type, record)))});
  line += '\n';
  return line;
}

std::string Correlations_csv_header() { return "repetition,constant_1,constant_2,correlation\n"; }

std::string Correlations_csv_rows(const Test_type_row& type, const Fit_record& record) {
  const Tessel::Fit_statistics& s = record.Statistics.Fit;
  const std::size_t nb = type.Variables.size();
  std::string rows;
  for (std::size_t i = 0; i < nb; ++i) {
    // Each pair is written once, without the diagonal: three constants give the pairs (0,1), (0,2)
    // and (1,2).
    for (std::size_t j = i + 1; j < nb; ++j) {
      // The matrix is stored flat, row by row, so with three constants those pairs sit at 1, 2 and
      // 5. These positions hold only if its side is the type's count; with another number of
      // constants the cell stays empty instead of showing the figure of another pair.
      const std::optional<double> r = i * nb + j < s.Correlation.size() && s.Constants.size() == nb
                                          ? s.Correlation[i * nb + j]
                                          : std::nullopt;
      rows += std::to_string(record.Repetition);
      Add_cells(rows, {type.Variables[i].Variable->Name, type.Variables[j].Variable->Name, Csv_number(r)});
      rows += '\n';
    }
  }
  return rows;
}

std::string Residuals_csv(const Test_type_row& type, const std::vector<Residual_point>& points) {
  std::string text = type.Type == Test_type::Kd ? "source,curve,concentration_M,measured_RU,fitted_RU,residual_RU"
                                                : "source,curve,time_s,measured_RU,fitted_RU,residual_RU";
  // Last, so that the columns before keep their places.
  text += type.Concentration ? ",source_concentration_M\n" : "\n";
  for (const Residual_point& point : points) {
    text += std::to_string(point.Source);
    // The residual is measured minus fitted: 10 against a fit of 12 gives -2.
    Add_cells(text, {point.Curve, Csv_number(point.X), Csv_number(point.Measured), Csv_number(point.Fitted),
                     Csv_number(point.Measured - point.Fitted)});
    // Follows the same condition as the header, so a point without a concentration still gets its
    // empty cell.
    if (type.Concentration) Add_cells(text, {Csv_number(point.Concentration)});
    text += '\n';
  }
  return text;
}

}  // namespace Brenvale
