// The tables of a run's report: fits.csv (a row per repetition with every constant, its uncertainty and
// the goodness of fit) and residuals.csv (every point of the best repetition), in comma-separated text
// with point decimals whatever the locale, so that spreadsheets and data-frame readers take them as they are.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "engine/job_statistics.h"
#include "store/test_catalogue.h"

namespace Brenvale {

// One repetition as the report shows it.
struct Fit_record {
  std::int32_t Repetition = 0;     // from 1
  std::int32_t Parameter_set = 0;  // from 0
  std::uint32_t Seed = 0;
  std::string Commentaire;
  std::vector<double> Values;  // the type's variables in list order
  Tessel::Job_statistics Statistics;  // KD for "Kon" and "Kon et Koff"
  double Duration_Result = 0.0;
};

// One measured point of the best repetition with its fitted response.
struct Residual_point {
  std::uint32_t Source = 0;  // block, from 1
  std::string Curve;         // "association", "dissociation" or "steady state"
  double X = 0.0;            // time in s, or concentration in M for "Kd"
  double Measured = 0.0;
  double Fitted = 0.0;
  std::optional<double> Concentration;  // the source's analyte concentration in M ("Kon", "Kon et Koff")
};

// The shortest text that reads back as exactly this value; empty for none, "nan"/"inf"/"-inf" otherwise.
std::string Csv_number(std::optional<double> value);

// A cell quoted as CSV needs it: in double quotes, inner quotes doubled, when it holds a comma, a quote
// or a line break; a text that starts with =, +, -, @, TAB or CR gets a ' before it, so that a
// spreadsheet takes it as text, not as a formula.
std::string Csv_text(const std::string& text);

// A text as an HTML page shows it: &, <, > and " written as their entities.
std::string Html_text(const std::string& text);

// A figure as the report pages show it: six significant digits with a point, "n/a" for none.
std::string Report_number(std::optional<double> value);

// Header line of fits.csv for a test type, ending with a line break.
std::string Fits_csv_header(const Test_type_row& type);

// One row of fits.csv, ending with a line break.
std::string Fits_csv_row(const Test_type_row& type, const Fit_record& record);

// Header line of correlations.csv, ending with a line break.
std::string Correlations_csv_header();

// The rows of correlations.csv of one repetition: one per pair of constants, in the type's order, with
// their correlation (empty where a constant has no standard error), each ending with a line break.
std::string Correlations_csv_rows(const Test_type_row& type, const Fit_record& record);

// The whole residuals.csv of one repetition: header and one row per point; for a type with a
// concentration per source, the source's concentration in a last column.
std::string Residuals_csv(const Test_type_row& type, const std::vector<Residual_point>& points);

}  // namespace Brenvale
