// The cells of one line of a CSV file the program wrote, read independently of its writer: a quoted
// cell may hold commas, and "" in it is a quote.
#pragma once

#include <string>
#include <vector>

namespace Brenvale::testing {

inline std::vector<std::string> Csv_cells(const std::string& line) {
  std::vector<std::string> cells(1);
  bool quoted = false;
  for (std::size_t i = 0; i < line.size(); ++i) {
    const char c = line[i];
    if (quoted && c == '"' && i + 1 < line.size() && line[i + 1] == '"') {
      cells.back() += '"';
      ++i;
    } else if (c == '"') {
      quoted = !quoted;
    } else if (c == ',' && !quoted) {
      cells.emplace_back();
    } else {
      cells.back() += c;
    }
  }
  return cells;
}

}  // namespace Brenvale::testing
