// The results file: a column-aligned text report, one header when the file is created, then one
// line per repetition appended, the file opened and closed for every line.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "store/numbers.h"
#include "store/tot_data.h"

namespace Brenvale {

// Writes the result line of parameter set k to store.saved_path in the store's number conventions,
// with the header first when the file is new or empty (two header lines for a directive run). The
// file is locked while it is checked and written, so several writers, threads or processes, never
// lose or mix lines; a write that fails is taken back, so the file holds whole lines only. Returns
// false, leaving earlier lines in place, when k or type_test is out of range, the file cannot be
// created, opened or written or is not a regular file, or it starts with a header of another type or
// layout; *failure (when given) then says why.
bool Save_result_line(const Tot_data& store, std::int32_t k, std::uint16_t type_test, bool directive_run,
                      std::string* failure = nullptr);

// Why result lines cannot be appended to path (the system's reason, "not a regular file", or with a
// type, a header of another type or layout), or nothing when they can. Creates the file, empty, when
// it does not exist.
std::optional<std::string> Results_file_problem(const std::string& path,
                                                std::optional<std::uint16_t> type_test = std::nullopt);

// The header of a new results file for the test type, each line ending with CR LF.
std::string Result_file_header(std::uint16_t type_test, bool directive_run);

// One result line of a parameter set, in the layout of a new file's first line or of an appended
// line, ending with CR LF; empty when the type is out of range or the set's lists are too short.
std::string Result_line(const Variable& set, std::uint16_t type_test, bool first_line,
                        const Number_locale& locale);

// The message when the results file is one of the inputs (by device and inode, so that a link or
// another spelling of the path is found too), or nothing.
std::optional<std::string> Results_file_input_message(const std::string& results, const std::vector<std::string>& inputs);

// Appends rows (whole lines) to the table at path, writing header (one line) first when the file is new
// or empty, under the same lock and with the same taking back of a failed write as result lines. A file
// whose first line is not header holds another table and is left alone. False with *failure saying why.
bool Append_table_rows(const std::string& path, const std::string& header, const std::string& rows,
                       std::string* failure = nullptr);

}  // namespace Brenvale
