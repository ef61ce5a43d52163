/*
 * Turns finished repetitions into lines of aligned text, keeping no state between calls.
 * Make_table_layout comes first, and its layout then goes to Format_table_header and to
 * Format_table_row for each row that Make_row built. The layout carries the test type, from which
 * header and rows both derive their columns. Cells and widths are matched by index alone, so a
 * column added, removed or moved in Header_cells needs the same change in Format_table_row.
 */
#include "cli/table.h"

#include <algorithm>

#include "engine/test_models.h"
#include "store/test_catalogue.h"

namespace Brenvale::Cli {

namespace {

// Positions of Kon and Koff among the type's variables, or -1.
struct Rate_positions {
  int Kon = -1;
  int Koff = -1;
};

// An unknown type gives -1 for both, which the callers treat as a type without KD.
Rate_positions Rates_of(std::uint16_t type_test) {
  const Tessel::Test_model* model = Tessel::Find_test_model(type_test);
  if (model == nullptr) {
    return {};
  }
  return {model->Kon, model->Koff};
}

// Counts UTF-8 code points by skipping continuation bytes (10xxxxxx): "é" is C3 A9, where C3
// counts and A9 does not, so its width is 1 and not 2.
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

Table_row Make_row(const Variable& set, const Fit_record& record, std::uint16_t type_test) {
  Table_row row;
  row.Repetition = record.Repetition;
  row.Commentaire = set.Commentaire;
  row.Results = record.Values;
  // Errors ends up as long as Results even when the record has fewer constants; the rest get no
  // error.
  for (std::size_t i = 0; i < row.Results.size(); ++i) {
    const auto& constants = record.Statistics.Fit.Constants;
    row.Errors.push_back(i < constants.size() ? constants[i].Standard_error : std::nullopt);
  }
  row.Fit_Result = set.Fit_Result;
  row.Chi_square = record.Statistics.Fit.Chi_square;
  row.Duration_Result = set.Duration_Result;
  const Rate_positions rates = Rates_of(type_test);
  if (rates.Kon >= 0 && rates.Koff >= 0) {
    const auto kon = static_cast<std::size_t>(rates.Kon);
    const auto koff = static_cast<std::size_t>(rates.Koff);
    // The size that makes both indexes valid: positions 0 and 2 need 3 elements. It is tested
    // before either vector is indexed.
    const std::size_t needed = std::max(kon, koff) + 1;
    // KD stays empty when either constant was held fixed, even though both values are present in
    // Results.
    const bool fitted = set.Val_variable.size() >= needed && set.Val_variable[kon] && set.Val_variable[koff];
    if (fitted && row.Results.size() >= needed) {
      // For example, Koff 0.001 over Kon 100000 gives a KD of 1e-8.
      row.KD = row.Results[koff] / row.Results[kon];
      if (record.Statistics.KD) {
        row.KD_error = record.Statistics.KD->Standard_error;
      }
    }
  }
  return row;
}

namespace {

// Two text cells, two per variable, two for KD if the type has it, then three: 11 cells for two
// variables with KD.
std::vector<std::string> Header_cells(std::uint16_t type_test) {
  std::vector<std::string> header = {"Repetition", "Commentaire"};
  for (const std::string& name : Variable_names(type_test)) {
    header.push_back(name);
    header.push_back(name + " SE");
  }
  if (Has_KD_column(type_test)) {
    header.emplace_back("KD");
    header.emplace_back("KD SE");
  }
  header.emplace_back("Fit Square");
  header.emplace_back("Chi-square");
  header.emplace_back("Duration");
  return header;
}

std::string Join(const Table_layout& layout, const std::vector<std::string>& cells) {
  std::string out;
  for (std::size_t c = 0; c < cells.size(); ++c) {
    if (c > 0) {
      out += " | ";
    }
    out += cells[c];
    const std::size_t width = Width(cells[c]);
    // The last cell gets no trailing spaces. The width test also keeps the unsigned subtraction
    // below from wrapping when a cell is wider than its column.
    if (c + 1 < cells.size() && c < layout.Widths.size() && width < layout.Widths[c]) {
      out.append(layout.Widths[c] - width, ' ');
    }
  }
  out += '\n';
  return out;
}

}  // namespace

Table_layout Make_table_layout(std::uint16_t type_test, std::int32_t repetitions,
                               const std::vector<std::string>& comments, const Number_locale& locale) {
  Table_layout layout;
  layout.Type_test = type_test;
  const std::vector<std::string> header = Header_cells(type_test);
  for (const std::string& name : header) {
    layout.Widths.push_back(Width(name));
  }
  // "Repetition" already gives 10, as many characters as the digits of 2147483647, the largest
  // count.
  layout.Widths[0] = std::max(layout.Widths[0], std::to_string(repetitions).size());
  for (const std::string& comment : comments) {
    layout.Widths[1] = std::max(layout.Widths[1], Width(comment));
  }
  // The longest texts of the general format with 15 digits: a negative mantissa of 15 digits with a
  // three-digit exponent, and the longest fixed-point forms.
  std::size_t number = 0;
  for (const double value : {-1.23456789012345e-100, -0.000123456789012345, -12345678901234.5}) {
    // Measured on the formatted text, so the locale's own notation counts. With 15 digits and a
    // one-character decimal sign the three take 22, 21 and 17 characters.
    number = std::max(number, Width(Format_double(value, locale)));
  }
  // Starts at 2 because the repetition and comment columns were sized above; the others hold
  // numbers or short marks.
  for (std::size_t c = 2; c < layout.Widths.size(); ++c) {
    layout.Widths[c] = std::max(layout.Widths[c], number);
  }
  return layout;
}

std::string Format_table_header(const Table_layout& layout) { return Join(layout, Header_cells(layout.Type_test)); }

std::string Format_table_row(const Table_layout& layout, const Table_row& row, const Number_locale& locale) {
  // The type, not the row, sets the number of cells, so a row with too few results still lines up:
  // a missing value is left blank and its error reads "n/a".
  const std::size_t n = Variable_names(layout.Type_test).size();
  std::vector<std::string> line = {std::to_string(row.Repetition), row.Commentaire};
  const auto error = [&](const std::optional<double>& value) {
    return value ? Format_double(*value, locale) : std::string("n/a");
  };
  for (std::size_t i = 0; i < n; ++i) {
    line.push_back(i < row.Results.size() ? Format_double(row.Results[i], locale) : std::string());
    line.push_back(error(i < row.Errors.size() ? row.Errors[i] : std::nullopt));
  }
  if (Has_KD_column(layout.Type_test)) {
    line.push_back(row.KD ? Format_double(*row.KD, locale) : std::string("-"));
    // Without a KD its error is "-" as well; "n/a" here means that KD was computed but has no
    // error.
    line.push_back(row.KD ? error(row.KD_error) : std::string("-"));
  }
  line.push_back(Format_double(row.Fit_Result, locale));
  line.push_back(error(row.Chi_square));
  line.push_back(Format_double(row.Duration_Result, locale));
  return Join(layout, line);
}

}  // namespace Brenvale::Cli
