#include "cli/table.h"

#include <algorithm>

#include "params/directive_import.h"

namespace Brenvale::Cli {

namespace {

// Positions of Kon and Koff in the variable lists of "Kon" and "Kon et Koff".
constexpr std::size_t kKon = 1;
constexpr std::size_t kKoff = 2;

std::size_t Width(const std::string& text) {
  std::size_t points = 0;
  for (const unsigned char c : text) {
    points += (c & 0xC0) != 0x80 ? 1 : 0;
  }
  return points;
}

}  // namespace

bool Has_KD_column(std::uint16_t type_test) { return type_test == 1 || type_test == 3; }

Table_row Make_row(std::int32_t r, const Variable& set, const std::vector<double>& results, std::uint16_t type_test) {
  Table_row row;
  row.Repetition = r + 1;
  row.Commentaire = set.Commentaire;
  row.Results = results;
  row.Fit_Result = set.Fit_Result;
  row.Duration_Result = set.Duration_Result;
  const bool fitted = set.Val_variable.size() > kKoff && set.Val_variable[kKon] && set.Val_variable[kKoff];
  if (Has_KD_column(type_test) && fitted && results.size() > kKoff) {
    row.KD = results[kKoff] / results[kKon];
  }
  return row;
}

std::string Format_table(std::uint16_t type_test, const std::vector<Table_row>& rows, const Number_locale& locale) {
  std::vector<std::vector<std::string>> cells;
  const std::vector<std::string> names = Variable_names(type_test);
  std::vector<std::string> header = {"Repetition", "Commentaire"};
  for (const std::string& name : names) {
    header.push_back(name);
  }
  if (Has_KD_column(type_test)) {
    header.emplace_back("KD");
  }
  header.emplace_back("Fit Square");
  header.emplace_back("Duration");
  cells.push_back(header);
  for (const Table_row& row : rows) {
    std::vector<std::string> line = {std::to_string(row.Repetition), row.Commentaire};
    for (std::size_t i = 0; i < names.size(); ++i) {
      line.push_back(i < row.Results.size() ? Format_double(row.Results[i], locale) : std::string());
    }
    if (Has_KD_column(type_test)) {
      line.push_back(row.KD ? Format_double(*row.KD, locale) : std::string("-"));
    }
    line.push_back(Format_double(row.Fit_Result, locale));
    line.push_back(Format_double(row.Duration_Result, locale));
    cells.push_back(std::move(line));
  }

  std::vector<std::size_t> widths(header.size(), 0);
  for (const auto& line : cells) {
    for (std::size_t c = 0; c < line.size(); ++c) {
      widths[c] = std::max(widths[c], Width(line[c]));
    }
  }
  std::string text;
  for (const auto& line : cells) {
    std::string out;
    for (std::size_t c = 0; c < line.size(); ++c) {
      if (c > 0) {
        out += " | ";
      }
      out += line[c];
      if (c + 1 < line.size()) {
        out.append(widths[c] - Width(line[c]), ' ');
      }
    }
    text += out;
    text += '\n';
  }
  return text;
}

}  // namespace Brenvale::Cli
