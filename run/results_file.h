// The results file: a column-aligned text report, one header when the file is created, then one
// line per repetition appended, the file opened and closed for every line.
#pragma once

#include <cstdint>
#include <string>

#include "params/numbers.h"
#include "params/tot_data.h"

namespace Brenvale {

// Writes the result line of parameter set k to store.saved_path in the store's number conventions,
// creating the file with its header first when none exists there (two header lines for a directive
// run). Returns false, leaving earlier lines in place, when k or type_test is out of range or the
// file cannot be created, opened or written. Calls for one path must not overlap.
bool Save_result_line(const Tot_data& store, std::int32_t k, std::uint16_t type_test, bool directive_run);

// The header of a new results file for the test type, each line ending with CR LF.
std::string Result_file_header(std::uint16_t type_test, bool directive_run);

// One result line of a parameter set, in the layout of a new file's first line or of an appended
// line, ending with CR LF; empty when the type is out of range or the set's lists are too short.
std::string Result_line(const Variable& set, std::uint16_t type_test, bool first_line,
                        const Number_locale& locale);

}  // namespace Brenvale
