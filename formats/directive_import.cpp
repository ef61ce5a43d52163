#include "formats/directive_import.h"

#include "formats/data_load.h"
#include "store/messages.h"
#include "formats/text_file.h"

#include <algorithm>
#include <limits>
#include <optional>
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

// Where the fields of parameter set k come from, for their messages: lines are counted from 1.
std::string Set_place(std::uint32_t k, const std::string& path) {
  return "line " + std::to_string(static_cast<std::uint64_t>(k) + 3) + (path.empty() ? "" : " of " + path);
}

// A field that does not read: its message names the line and the file.
void Report_unread_field(Tot_data& store, std::uint16_t code, std::uint32_t k, std::string_view text,
                         const std::string& path) {
  store.Text_a_analyser = std::string(text);
  store.Lieu_du_texte = Set_place(k, path);
  store.Test_erreur_TryParce_fail(code, true, k);
  store.Lieu_du_texte.clear();
}

bool Is_blank(std::string_view line) { return line.find_first_not_of(" \t\v\f\r") == std::string_view::npos; }

// Reads setting column f (0 to 22) into set k; false after a message.
bool Read_setting_field(Tot_data& store, std::uint32_t k, std::size_t f, std::string_view text,
                        const std::string& path) {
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
    Report_unread_field(store, code, k, text, path);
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

// The comment of a data line: the rest of the line after the bar that ends the last bound, its own bars
// kept (bars that end the line close it), blanks around it trimmed.
std::string_view Comment_text(std::string_view line, std::size_t comment_field) {
  std::size_t start = 0;
  for (std::size_t f = 0; f < comment_field; ++f) {
    start = line.find('|', start);
    if (start == std::string_view::npos) return {};
    ++start;
  }
  const auto trim = [](std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r')) text.remove_suffix(1);
    return text;
  };
  std::string_view comment = trim(line.substr(start));
  while (comment.ends_with('|')) comment = trim(comment.substr(0, comment.size() - 1));
  return comment;
}

// Reads data line k into parameter set k; false after a message. Every line holds the 23 settings and
// both bounds of every variable of the type; the comment may be left out.
bool Read_data_line(Tot_data& store, std::uint32_t k, std::string_view line, const std::string& path) {
  const Test_type_row* row = Find_test_type(store.Type_test);
  const std::span<const Type_variable> variables = row != nullptr ? row->Variables : std::span<const Type_variable>();
  const std::size_t comment_field = Upper_bound_column(variables.size());
  // Fields after the comment are never read: a line of a million bars is not split into a million.
  const auto fields = Split_directive_fields(line, comment_field + 1);
  Variable& v = store.Central_variable[k];
  v.Commentaire = "Nan";
  if (fields.size() < comment_field) {
    // A short line would leave the settings or bounds it lacks at whatever the set held before.
    std::string names;
    for (const Type_variable& variable : variables) {
      names += (names.empty() ? "" : ", ") + std::string(variable.Variable->Name);
    }
    store.String_dans_Box = "Erreur fichier d'importation ligne:" + std::to_string(static_cast<std::uint64_t>(k) + 3) +
                            "  " + std::to_string(comment_field) +
                            " fields separated by | needed (23 settings, then Max and Min of " + names +
                            "; a comment may follow), found " + std::to_string(fields.size());
    store.Test_erreur_speci(Code_number(Field_code::Caller_message), true, k);
    store.Erreur_detecte = false;
    return false;
  }
  std::string_view upper_text;
  for (std::size_t f = 0; f < fields.size(); ++f) {
    const std::string_view text = fields[f];
    if (f < Setting_column_count) {
      if (!Read_setting_field(store, k, f, text, path)) return false;
      continue;
    }
    if (f == comment_field) {
      // The results file is UTF-8: bytes that are not are replaced, as the decoder does for UTF-16;
      // control characters (terminal escapes) would reach every output raw.
      v.Commentaire = Text_without_controls(Comment_text(line, comment_field));
      continue;
    }
    const std::size_t j = (f - Setting_column_count) / 2;
    const Model_variable& variable = *variables[j].Variable;
    const bool upper = f == Upper_bound_column(j);
    const auto value = Parse_measured(text, store.Locale_nombre);
    if (!value) {
      Report_unread_field(store, Code_number(upper ? variable.Max_code : variable.Min_code), k, text, path);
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
      Report(store, std::string(variable.Directive_bound_message) + " (" + Set_place(k, path) + ")");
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
    Report(store, "Error: Import file changed since its selection, line " + std::to_string(line_count + 1) +
                      " is missing");
    store.Central_variable = std::move(before);
    return false;
  }
  for (Variable& v : store.Central_variable) v.change_type_test(static_cast<std::int16_t>(store.Type_test));
  std::string line;
  // Lines 0 and 1, the type and the header, are not read again.
  bool present = next(line) && next(line);
  for (std::uint32_t k = 0; k < set_count && present; ++k) {
    present = next(line);
    if (!present) break;
    if (!Read_data_line(store, k, line, path)) {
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

// Line count without the blank lines at the end, which an editor leaves behind and no one means as
// a parameter set.
std::uint64_t Count_without_trailing_blanks(const std::vector<std::string>& lines) {
  std::uint64_t count = lines.size();
  while (count > 0 && Is_blank(lines[count - 1])) --count;
  return count;
}

// The same for lines given one at a time by next, read_so_far of them already taken.
template <typename Next>
std::uint64_t Count_without_trailing_blanks(Next next, std::uint64_t read_so_far) {
  std::uint64_t count = read_so_far;
  std::uint64_t kept = read_so_far;
  std::string line;
  while (next(line)) {
    ++count;
    if (!Is_blank(line)) kept = count;
  }
  return kept;
}

// Line count of the file as the selection and the reading take it; nothing after a message.
std::optional<std::uint64_t> Count_file_lines(Tot_data& store, const std::string& path) {
  Input_text_file in;
  if (!Open_text_file(path, in)) {
    Report(store, Cannot_open_message(path, in.Failure()));
    return std::nullopt;
  }
  Text_line_reader reader(in);
  const std::uint64_t count =
      Count_without_trailing_blanks([&](std::string& line) { return reader.Next_line(line); }, 0);
  if (reader.Failed() || reader.Too_long()) {
    Report(store, Unreadable_file_message(path, reader));
    return std::nullopt;
  }
  return count;
}

}  // namespace

Directive_selection Select_directive_lines(Tot_data& store, const std::vector<std::string>& lines,
                                           const std::string& Nb_test_text, int Type_test_selection) {
  const Test_type_row* row = First_line_type(store, lines.empty() ? std::string_view() : std::string_view(lines[0]));
  if (row == nullptr) return {};
  return Apply_selection(store, *row, Count_without_trailing_blanks(lines), Nb_test_text, Type_test_selection);
}

Directive_selection Select_directive_file(Tot_data& store, const std::string& path, const std::string& Nb_test_text,
                                          int Type_test_selection) {
  Input_text_file in;
  if (!Open_text_file(path, in)) {
    Report(store, Cannot_open_message(path, in.Failure()));
    return {};
  }
  Text_line_reader reader(in);
  std::string first;
  const bool has_first = reader.Next_line(first);
  if (reader.Failed() || reader.Too_long()) {
    Report(store, Unreadable_file_message(path, reader));
    return {};
  }
  const Test_type_row* row = First_line_type(store, first);
  if (row == nullptr) return {};
  const std::uint64_t line_count =
      Count_without_trailing_blanks([&](std::string& line) { return reader.Next_line(line); }, has_first ? 1 : 0);
  if (reader.Failed() || reader.Too_long()) {
    Report(store, Unreadable_file_message(path, reader));
    return {};
  }
  return Apply_selection(store, *row, line_count, Nb_test_text, Type_test_selection);
}

std::string Directive_file_text(std::uint16_t type_test, const std::vector<Variable>& sets,
                                const Number_locale& locale) {
  const Test_type_row* row = Find_test_type(type_test);
  if (row == nullptr) return {};
  std::string text = "type test | " + std::to_string(type_test) + "\n";
  text +=
      "Social Max|Min|Ini|Cognitive Max|Min|Ini|Constriction Max|Min|Ini|Inertia Max|Min|Parti/Swarm Max|Min|Ini|"
      "Swarm Max|Ini|Chance mutation|+Score BBestG|explo inertia|Nb itera no New|% Mutation|% Mutation Genesis|"
      "Nb Max Itera";
  for (const Type_variable& variable : row->Variables) {
    const std::string name(variable.Variable->Name);
    text += "|" + name + " Max|" + name + " Min";
  }
  text += "|Comment\n";
  const std::size_t n = row->Variables.size();
  for (const Variable& set : sets) {
    std::string line;
    for (const Setting_column& column : Setting_columns()) {
      line += column.Single_member != nullptr ? Format_single(set.*column.Single_member, locale)
                                              : std::to_string(set.*column.Unsigned_member);
      line += "|";
    }
    for (std::size_t j = 0; j < n; ++j) {
      line += Format_double(j < set.All_val_Max.size() ? set.All_val_Max[j] : 0.0, locale) + "|";
      line += Format_double(j < set.All_val_Min.size() ? set.All_val_Min[j] : 0.0, locale) + "|";
    }
    std::string comment = set.Commentaire;
    std::replace_if(
        comment.begin(), comment.end(), [](char c) { return c == '|' || c == '\n' || c == '\r'; }, ' ');
    text += line + comment + "\n";
  }
  return text;
}

bool Read_directive_lines(Tot_data& store, const std::vector<std::string>& lines) {
  std::size_t i = 0;
  return Read_directive(store, Count_without_trailing_blanks(lines), [&](std::string& line) {
    if (i >= lines.size()) return false;
    line = lines[i++];
    return true;
  }, std::string());
}

bool Read_directive_file(Tot_data& store, const std::string& path) {
  // Counted first, so a file that lost lines since its selection is refused before any set is read.
  const auto line_count = Count_file_lines(store, path);
  if (!line_count) return false;
  Input_text_file in;
  if (!Open_text_file(path, in)) {
    Report(store, Cannot_open_message(path, in.Failure()));
    return false;
  }
  Text_line_reader reader(in);
  return Read_directive(store, *line_count, [&](std::string& line) { return reader.Next_line(line); }, path);
}

}  // namespace Brenvale
