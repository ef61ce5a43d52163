// The table tessel-fit prints without a results file: a row per repetition with its comment, the
// fitted constants by name, KD = Koff / Kon where both were fitted, Fit Square and the duration.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "params/numbers.h"
#include "params/tot_data.h"

namespace Brenvale::Cli {

struct Table_row {
  std::int32_t Repetition = 0;  // from 1
  std::string Commentaire;
  std::vector<double> Results;  // the test type's variables in list order
  std::optional<double> KD;
  double Fit_Result = 0.0;
  double Duration_Result = 0.0;
};

// The row of repetition r (from 0) from its parameter set after its results were read back.
Table_row Make_row(std::int32_t r, const Variable& set, const std::vector<double>& results, std::uint16_t type_test);

// Whether the test type has a KD column: "Kon" and "Kon et Koff".
bool Has_KD_column(std::uint16_t type_test);

// Column-aligned with " | " between columns; "-" where KD does not apply; numbers in the locale's
// general format. Every line ends with a line break.
std::string Format_table(std::uint16_t type_test, const std::vector<Table_row>& rows, const Number_locale& locale);

}  // namespace Brenvale::Cli
