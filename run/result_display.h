// What the window shows of a run's fits, as texts: the best repetition, its read-outs and the
// statistics columns of the variable grid, and the table of every repetition.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "store/numbers.h"
#include "store/test_catalogue.h"
#include "run/fit_report.h"

namespace Brenvale {

// The captions of the "Graph" tab's table: the repetitions of one fit, or the fits of models compared.
inline constexpr const char* Repetitions_caption = "Repetitions, best first (choose one to draw its fit)";
inline constexpr const char* Comparison_caption = "Models compared, best first (choose one to draw its fit)";

// The unit of a model variable's value: "RU", "M", "1/(M·s)" or "1/s".
std::string_view Unit_of(Model_variable_id id);

// A fitted value as the grid shows it: six significant digits, as its interval, beside an error of two
// (127.686 beside 0.19, not 127.686434007443); the exact value is in the results file and the report.
std::string Shown_value(double value, const Number_locale& locale);

// The record with the lowest finite Fit Square (the first of equal ones); none when no record has one.
std::optional<std::size_t> Best_record(const std::vector<Fit_record>& records);

// Positions of the records, lowest Fit Square first (equal ones in run order), those without a
// finite one last.
std::vector<std::size_t> Records_best_first(const std::vector<Fit_record>& records);

// The read-outs of the settings tab for one record.
struct Fit_readouts {
  std::string Fit_Square;        // its sum of squared residuals
  std::string Correlation_Coef;  // its R², "NaN" when there is none
  std::string KD;                // "1.0218E-07 ± 3.1E-09 M"; empty for a type without Kon and Koff
};
Fit_readouts Readouts_of(const Fit_record& record, const Number_locale& locale);

// The statistics columns of one variable's grid row.
struct Grid_statistics {
  std::string Standard_error;  // "fixed" for a variable held fixed, "n/a" where it could not be determined
  std::string Interval;        // 95 % confidence interval, "low to high"
  std::string At_bound;        // "yes" for a value at one of its bounds
};
std::vector<Grid_statistics> Grid_statistics_of(const Fit_record& record, std::size_t variables,
                                                const Number_locale& locale);

// The repetitions table: a header and a row per record, best first; Record[i] is row i's record. A last
// column "Notes" holds each record's Fit_notes when any record has one.
struct Repetition_rows {
  std::vector<std::string> Header;
  std::vector<std::vector<std::string>> Cells;
  std::vector<std::size_t> Record;
};
Repetition_rows Repetition_table(const Test_type_row& type, const std::vector<Fit_record>& records,
                                 const Number_locale& locale);

}  // namespace Brenvale
