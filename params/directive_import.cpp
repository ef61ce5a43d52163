#include "params/directive_import.h"

#include "params/data_load.h"
#include "params/text_file.h"

#include <fstream>
#include <limits>
#include <string>
#include <string_view>
#include <utility>

namespace Brenvale {
namespace {

constexpr const char* kFirstLineMessage =
    "Error: Import file first line need to be like: type test | 0(Kd) or 1(Kon) or 2(Koff) or 3(Kon et Koff)";
constexpr const char* kTypeMessage = "Error: Import file, type test need to be 0(Kd) 1(Kon) 2(Koff) 3(Kon et Koff)";

void Report(Tot_data& store, const std::string& text) {
  store.String_dans_Box = text;
  store.Test_erreur_speci(Code_number(Field_code::Caller_message), false, 0);
  store.Erreur_detecte = false;
}

// Reads setting column f (0 to 22) into set k; false after a message.
bool Read_setting_field(Tot_data& store, std::uint32_t k, std::size_t f, std::string_view text) {
  const Setting_column& column = Setting_columns()[f];
  const std::uint16_t code = Code_number(column.Code);
  Variable& v = store.Central_variable[k];
  bool read = false;
  if (column.Single_member != nullptr) {
    if (const auto value = Parse_single(text, store.Locale_nombre)) {
      v.*column.Single_member = *value;
      read = true;
    }
  } else if (const auto value = Parse_unsigned(text, store.Locale_nombre)) {
    v.*column.Unsigned_member = *value;
    read = true;
  }
  if (!read) {
    store.Text_a_analyser = std::string(text);
    store.Test_erreur_TryParce_fail(code, true, k);
    return false;
  }
  if (Field_code_of(column.Code).Has_rules) {
    store.Test_erreur_speci(code, true, k);
    if (store.Erreur_detecte) {
      store.Erreur_detecte = false;
      return false;
    }
  }
  return true;
}

// Reads data line k into parameter set k; false after a message.
bool Read_data_line(Tot_data& store, std::uint32_t k, std::string_view line, std::size_t field_count) {
  const Test_type_row* row = Find_test_type(store.Type_test);
  const std::span<const Type_variable> variables = row != nullptr ? row->Variables : std::span<const Type_variable>();
  const std::size_t comment_field = Upper_bound_column(variables.size());
  // Fields after the comment are never read: a line of a million bars is not split into a million.
  const auto fields = Split_directive_fields(line, comment_field + 1);
  Variable& v = store.Central_variable[k];
  std::string_view upper_text;
  for (std::size_t f = 0; f < field_count; ++f) {
    v.Commentaire = "Nan";
    if (f > comment_field) continue;
    // A line shorter than the first data line: its first missing value reads as an empty text.
    const bool missing = f >= fields.size();
    if (missing && f == comment_field) break;
    const std::string_view text = missing ? std::string_view() : fields[f];
    if (f < Setting_column_count) {
      if (!Read_setting_field(store, k, f, text)) return false;
      continue;
    }
    if (f == comment_field) {
      v.Commentaire = std::string(text);
      continue;
    }
    const std::size_t j = (f - Setting_column_count) / 2;
    const Model_variable& variable = *variables[j].Variable;
    const bool upper = f == Upper_bound_column(j);
    const auto value = Parse_double(text, store.Locale_nombre);
    if (!value) {
      store.Text_a_analyser = std::string(text);
      store.Test_erreur_TryParce_fail(Code_number(upper ? variable.Max_code : variable.Min_code), true, k);
      return false;
    }
    if (upper) {
      v.All_val_Max[j] = *value;
      upper_text = text;
      continue;
    }
    v.All_val_Min[j] = *value;
    v.Is_variable(std::string(upper_text), std::string(text), static_cast<std::int32_t>(j));
    if (v.All_val_Max[j] < v.All_val_Min[j]) {
      Report(store, std::string(variable.Directive_bound_message));
      return false;
    }
  }
  return true;
}

// The test type of a first line, or nullptr after its message.
const Test_type_row* First_line_type(Tot_data& store, std::string_view line) {
  if (Count_directive_fields(line) != 2) {
    Report(store, kFirstLineMessage);
    return nullptr;
  }
  const auto type = Parse_int32(Split_directive_fields(line)[1], store.Locale_nombre);
  const Test_type_row* row = type ? Find_test_type(*type) : nullptr;
  if (row == nullptr) {
    Report(store, kTypeMessage);
    return nullptr;
  }
  return row;
}

// The selection once the first line has given the type and the lines are counted.
Directive_selection Apply_selection(Tot_data& store, const Test_type_row& row, std::uint64_t line_count,
                                    const std::string& Nb_test_text, int Type_test_selection) {
  const std::uint16_t type_test = Type_number(row.Type);
  Directive_selection selection;
  // Without a data line there is no parameter set to run.
  if (line_count < 3) {
    Report(store, "Error: Import file need at least 3 lines: type test line, header line, one line per parameter set");
    return selection;
  }
  // The set count is a signed 32-bit number.
  if (line_count - 2 > static_cast<std::uint64_t>(std::numeric_limits<std::int32_t>::max())) {
    Report(store, "Error: Import file too long: " + std::to_string(line_count) + " lines");
    return selection;
  }
  store.change_size_list_Central_variable(store.Central_variable, 1);
  store.Type_test = type_test;
  const auto set_count = static_cast<std::int32_t>(line_count - 2);
  store.change_size_list_Central_variable(store.Central_variable, static_cast<std::uint32_t>(set_count));
  store.Nb_itera_a_faire = set_count;
  store.nb_ligne_in_import = set_count;
  store.Est_importer = true;
  if (!Nb_test_text.empty()) {
    const std::int32_t nb_test = Parse_int32(Nb_test_text, store.Locale_nombre).value_or(0);
    if (nb_test > store.Nb_itera_a_faire) store.Nb_itera_a_faire = nb_test;
  }

  selection.Accepted = true;
  selection.Type_test = type_test;
  selection.Grid_rows = Variable_names(type_test);
  selection.Load_button_text = std::string(row.Load_button_text);
  selection.Concentration_visible = row.Concentration;
  selection.Path_attribution = Path_attribution(row);
  selection.Path_label = std::string(row.Path_label);
  if (const auto label = Path_label_for_slot(Type_test_selection, 0)) selection.Path_label = *label;
  return selection;
}

// The reading once the lines are counted: next(line) gives lines 0, 1, 2 ... and false at the end.
// path names the file in the message for lines that went missing while it was read.
template <typename Next>
bool Read_directive(Tot_data& store, std::uint64_t line_count, Next next, const std::string& path) {
  const std::uint32_t set_count = store.nb_ligne_in_import > 0 ? static_cast<std::uint32_t>(store.nb_ligne_in_import) : 0;
  // Any failure puts the parameter sets back as they were: a start never runs half-read sets.
  std::vector<Variable> before = store.Central_variable;
  if (store.Central_variable.size() < set_count) {
    store.change_size_list_Central_variable(store.Central_variable, set_count);
  }
  if (line_count < static_cast<std::uint64_t>(set_count) + 2) {
    Report(store, "Error: Import file changed since its selection, line " + std::to_string(line_count) +
                      " is missing");
    store.Central_variable = std::move(before);
    return false;
  }
  for (Variable& v : store.Central_variable) v.change_type_test(static_cast<std::int16_t>(store.Type_test));
  std::string line;
  // Lines 0 and 1, the type and the header, are not read again.
  bool present = next(line) && next(line);
  std::size_t field_count = 0;
  for (std::uint32_t k = 0; k < set_count && present; ++k) {
    present = next(line);
    if (!present) break;
    if (k == 0) field_count = Count_directive_fields(line);
    if (!Read_data_line(store, k, line, field_count)) {
      store.Central_variable = std::move(before);
      return false;
    }
  }
  if (!present) {
    Report(store, File_changed_message(path));
    store.Central_variable = std::move(before);
    return false;
  }
  return true;
}

}  // namespace

Directive_selection Select_directive_lines(Tot_data& store, const std::vector<std::string>& lines,
                                           const std::string& Nb_test_text, int Type_test_selection) {
  const Test_type_row* row = First_line_type(store, lines.empty() ? std::string_view() : std::string_view(lines[0]));
  if (row == nullptr) return {};
  return Apply_selection(store, *row, lines.size(), Nb_test_text, Type_test_selection);
}

Directive_selection Select_directive_file(Tot_data& store, const std::string& path, const std::string& Nb_test_text,
                                          int Type_test_selection) {
  std::ifstream in;
  if (!Open_text_file(path, in)) {
    Report(store, Cannot_open_message(path));
    return {};
  }
  Text_line_reader reader(in);
  std::string first;
  std::uint64_t line_count = reader.Next_line(first) ? 1 : 0;
  const Test_type_row* row = First_line_type(store, first);
  if (row == nullptr) return {};
  while (reader.Skip_line()) ++line_count;
  if (reader.Failed()) {
    Report(store, Cannot_open_message(path));
    return {};
  }
  return Apply_selection(store, *row, line_count, Nb_test_text, Type_test_selection);
}

bool Read_directive_lines(Tot_data& store, const std::vector<std::string>& lines) {
  std::size_t i = 0;
  return Read_directive(store, lines.size(), [&](std::string& line) {
    if (i >= lines.size()) return false;
    line = lines[i++];
    return true;
  }, std::string());
}

bool Read_directive_file(Tot_data& store, const std::string& path) {
  // Counted first, so a file that lost lines since its selection is refused before any set is read.
  const auto line_count = Count_text_file_lines(path);
  std::ifstream in;
  if (!line_count || !Open_text_file(path, in)) {
    Report(store, Cannot_open_message(path));
    return false;
  }
  Text_line_reader reader(in);
  return Read_directive(store, *line_count, [&](std::string& line) { return reader.Next_line(line); }, path);
}

}  // namespace Brenvale
