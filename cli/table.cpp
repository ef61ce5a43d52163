#include "cli/table.h"

#include <algorithm>

#include "params/test_catalogue.h"

namespace Brenvale::Cli {

namespace {

// Positions of Kon and Koff among the type's variables, or -1.
struct Rate_positions {
  int Kon = -1;
  int Koff = -1;
};

Rate_positions Rates_of(std::uint16_t type_test) {
  const Test_type_row* type = Find_test_type(type_test);
  if (type == nullptr) {
    return {};
  }
  return {Variable_position(*type, Model_variable_id::Kon), Variable_position(*type, Model_variable_id::Koff)};
}

std::size_t Width(const std::string& text) {
  std::size_t points = 0;
  for (const unsigned char c : text) {
    points += (c & 0xC0) != 0x80 ? 1 : 0;
  }
  return points;
}

}  // namespace

bool Has_KD_column(std::uint16_t type_test) {
  const Rate_positions rates = Rates_of(type_test);
  return rates.Kon >= 0 && rates.Koff >= 0;
}

Table_row Make_row(std::int32_t r, const Variable& set, const std::vector<double>& results, std::uint16_t type_test) {
  Table_row row;
  row.Repetition = r + 1;
  row.Commentaire = set.Commentaire;
  row.Results = results;
  row.Fit_Result = set.Fit_Result;
  row.Duration_Result = set.Duration_Result;
  const Rate_positions rates = Rates_of(type_test);
  if (rates.Kon >= 0 && rates.Koff >= 0) {
    const auto kon = static_cast<std::size_t>(rates.Kon);
    const auto koff = static_cast<std::size_t>(rates.Koff);
    const std::size_t needed = std::max(kon, koff) + 1;
    const bool fitted = set.Val_variable.size() >= needed && set.Val_variable[kon] && set.Val_variable[koff];
    if (fitted && results.size() >= needed) {
      row.KD = results[koff] / results[kon];
    }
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
