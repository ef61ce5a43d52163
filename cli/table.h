// The table tessel-fit prints without a results file: a row per repetition with its comment, the
// fitted constants by name each with its standard error, KD = Koff / Kon with its error where both were
// fitted, Fit Square, the chi-square per degree of freedom and the duration.
// Its column widths are fixed before the first row, so each row is printed as soon as it is known.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "store/numbers.h"
#include "store/tot_data.h"
#include "run/fit_report.h"

namespace Brenvale::Cli {

struct Table_row {
  std::int32_t Repetition = 0;  // from 1
  std::string Commentaire;
  std::vector<double> Results;                      // the test type's variables in list order
  std::vector<std::optional<double>> Errors;        // their standard errors; none: fixed, at a bound or n/a
  std::optional<double> KD;
  std::optional<double> KD_error;
  double Fit_Result = 0.0;
  std::optional<double> Chi_square;
  double Duration_Result = 0.0;
};

// The row of a finished repetition from its parameter set and its fit record.
Table_row Make_row(const Variable& set, const Fit_record& record, std::uint16_t type_test);

// Whether the test type has a KD column: "Kon" and "Kon et Koff".
bool Has_KD_column(std::uint16_t type_test);

// Column widths of a table, in characters.
struct Table_layout {
  std::uint16_t Type_test = 0;
  std::vector<std::size_t> Widths;
};

// Widths that hold the header, every repetition number up to repetitions, every comment given and
// any number in the locale's general format.
Table_layout Make_table_layout(std::uint16_t type_test, std::int32_t repetitions,
                               const std::vector<std::string>& comments, const Number_locale& locale);

// The header line; columns separated by " | ", ending with a line break.
std::string Format_table_header(const Table_layout& layout);

// One row in the layout: "-" where KD does not apply, "n/a" for a missing error; numbers in the locale's
// general format; ends with a line break. A cell wider than its column (a comment not given to the layout) pushes the rest.
std::string Format_table_row(const Table_layout& layout, const Table_row& row, const Number_locale& locale);

}  // namespace Brenvale::Cli
