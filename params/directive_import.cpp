#include "params/directive_import.h"

#include "params/data_load.h"
#include "params/messages.h"
#include "params/text_file.h"

#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace Brenvale {
namespace {

constexpr const char* first_line_message =
    "Error: Import file first line need to be like: type test | 0(Kd) or 1(Kon) or 2(Koff) or 3(Kon et Koff)";
constexpr const char* type_message = "Error: Import file, type test need to be 0(Kd) 1(Kon) 2(Koff) 3(Kon et Koff)";

// The 23 fields common to every test type.
constexpr std::uint16_t fixed_field_count = 23;

struct Bound_codes {
  const char* name;
  std::uint16_t max_code;
  std::uint16_t min_code;
};

Bound_codes bound_codes(const std::string& name) {
  static constexpr Bound_codes table[] = {{"Rmax", 35, 27}, {"Kd", 36, 28},   {"Rkd", 37, 29},   {"Kon", 38, 31},
                                          {"Koff", 39, 32}, {"Rini", 40, 33}, {"Rfinal", 41, 34}};
  for (const Bound_codes& b : table) {
    if (name == b.name) return b;
  }
  return {"", 0, 0};
}

void report(Tot_data& store, const std::string& text) {
  store.String_dans_Box = text;
  store.Test_erreur_speci(0, false, 0);
  store.Erreur_detecte = false;
}

// Where the fields of parameter set k come from, for their messages: lines are counted from 1.
std::string set_place(std::uint32_t k, const std::string& path) {
  return "line " + std::to_string(static_cast<std::uint64_t>(k) + 3) + (path.empty() ? "" : " of " + path);
}

// A field that does not read: its message names the line and the file.
void report_unread_field(Tot_data& store, std::uint16_t code, std::uint32_t k, std::string_view text,
                         const std::string& path) {
  store.Text_a_analyser = std::string(text);
  store.Lieu_du_texte = set_place(k, path);
  store.Test_erreur_TryParce_fail(code, true, k);
  store.Lieu_du_texte.clear();
}

bool is_blank(std::string_view line) {
  return line.find_first_not_of(" \t\v\f\r") == std::string_view::npos;
}

// Reads one of fields 0 to 22 into set k; false after a message.
bool read_fixed_field(Tot_data& store, std::uint32_t k, std::uint16_t field, std::string_view text,
                      const std::string& path) {
  struct Field {
    std::uint16_t parse_code;
    std::uint16_t rule_code;  // 0: no rule
    float Variable::*single_member;
    std::uint32_t Variable::*unsigned_member;
  };
  static constexpr Field fields[fixed_field_count] = {
      {1, 0, &Variable::Social_Max, nullptr},
      {2, 2, &Variable::Social_Min, nullptr},
      {3, 3, &Variable::Social_Initial, nullptr},
      {4, 0, &Variable::Cognitive_max, nullptr},
      {5, 5, &Variable::Cognitive_Min, nullptr},
      {6, 6, &Variable::Cognitive_Initial, nullptr},
      {7, 0, &Variable::Contriction_max, nullptr},
      {8, 8, &Variable::Contriction_Min, nullptr},
      {9, 9, &Variable::Contriction_Initial, nullptr},
      {15, 0, &Variable::Inertia_max, nullptr},
      {16, 16, &Variable::Inertia_Min, nullptr},
      {10, 10, nullptr, &Variable::Nb_Parti_par_Swarm_max},
      {11, 11, nullptr, &Variable::Nb_Parti_par_Swarm_Min},
      {12, 12, nullptr, &Variable::Nb_Parti_par_Swarm_Initial},
      {13, 0, nullptr, &Variable::Nb_Swarm_max},
      {14, 14, nullptr, &Variable::Nb_Swarm_Initial},
      {17, 17, nullptr, &Variable::Chance_mutation},
      {18, 18, nullptr, &Variable::Ratio_initial_explo},
      {18, 18, nullptr, &Variable::nb_itera_explo_inertia},
      {19, 19, nullptr, &Variable::Nb_itera_no_new},
      {20, 20, nullptr, &Variable::Pourcent_Mutation},
      {21, 21, nullptr, &Variable::Pourcent_Mutation_Genesis},
      {22, 22, nullptr, &Variable::Nb_Itera_Max},
  };
  const Field& f = fields[field];
  Variable& v = store.Central_variable[k];
  bool read = false;
  if (f.single_member != nullptr) {
    if (const auto value = Parse_single(text, store.Locale_nombre)) {
      v.*f.single_member = *value;
      read = true;
    }
  } else if (const auto value = Parse_unsigned(text, store.Locale_nombre)) {
    v.*f.unsigned_member = *value;
    read = true;
  }
  if (!read) {
    report_unread_field(store, f.parse_code, k, text, path);
    return false;
  }
  if (f.rule_code != 0) {
    store.Test_erreur_speci(f.rule_code, true, k);
    if (store.Erreur_detecte) {
      store.Erreur_detecte = false;
      return false;
    }
  }
  return true;
}

// Reads data line k into parameter set k; false after a message. Every line holds the 23 settings and
// both bounds of every variable of the type; the comment may be left out.
bool read_data_line(Tot_data& store, std::uint32_t k, std::string_view line, const std::string& path) {
  const std::vector<std::string> names = Variable_names(store.Type_test);
  const std::size_t comment_field = fixed_field_count + 2 * names.size();
  // Fields after the comment are never read: a line of a million bars is not split into a million.
  const auto fields = Split_directive_fields(line, comment_field + 1);
  Variable& v = store.Central_variable[k];
  v.Commentaire = "Nan";
  if (fields.size() < comment_field) {
    // A short line would leave the settings or bounds it lacks at whatever the set held before.
    std::string variables;
    for (const std::string& name : names) variables += (variables.empty() ? "" : ", ") + name;
    store.String_dans_Box = "Erreur fichier d'importation ligne:" + std::to_string(static_cast<std::uint64_t>(k) + 3) +
                            "  " + std::to_string(comment_field) + " fields separated by | needed (23 settings, then Max and Min of " +
                            variables + "; a comment may follow), found " + std::to_string(fields.size());
    store.Test_erreur_speci(0, true, k);
    store.Erreur_detecte = false;
    return false;
  }
  std::string_view upper_text;
  for (std::size_t f = 0; f < fields.size(); ++f) {
    const std::string_view text = fields[f];
    if (f < fixed_field_count) {
      if (!read_fixed_field(store, k, static_cast<std::uint16_t>(f), text, path)) return false;
      continue;
    }
    if (f == comment_field) {
      // The results file is UTF-8: bytes that are not are replaced, as the decoder does for UTF-16.
      v.Commentaire = Valid_utf8(text);
      continue;
    }
    const std::size_t j = (f - fixed_field_count) / 2;
    const Bound_codes codes = bound_codes(names[j]);
    const bool upper = (f - fixed_field_count) % 2 == 0;
    const auto value = Parse_measured(text, store.Locale_nombre);
    if (!value) {
      report_unread_field(store, upper ? codes.max_code : codes.min_code, k, text, path);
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
      report(store, "Error: " + names[j] + " max =< " + names[j] + " min (" + set_place(k, path) + ")");
      return false;
    }
  }
  return true;
}

}  // namespace

std::vector<std::string> Variable_names(std::uint16_t type_test) {
  switch (type_test) {
    case 0: return {"Rmax", "Kd", "Rkd"};
    case 1: return {"Rmax", "Kon", "Koff", "Rini"};
    case 2: return {"Koff", "Rfinal"};
    case 3: return {"Rmax", "Kon", "Koff", "Rini", "Rfinal"};
    default: return {};
  }
}

namespace {

// The test type of a first line, or nothing after its message.
std::optional<std::uint16_t> first_line_type(Tot_data& store, std::string_view line) {
  if (Count_directive_fields(line) != 2) {
    report(store, first_line_message);
    return std::nullopt;
  }
  const auto type = Parse_int32(Split_directive_fields(line)[1], store.Locale_nombre);
  if (!type || *type < 0 || *type > 3) {
    report(store, type_message);
    return std::nullopt;
  }
  return static_cast<std::uint16_t>(*type);
}

// The selection once the first line has given the type and the lines are counted.
Directive_selection apply_selection(Tot_data& store, std::uint16_t type_test, std::uint64_t line_count,
                           const std::string& Nb_test_text, int Type_test_selection) {
  Directive_selection selection;
  // Without a data line there is no parameter set to run.
  if (line_count < 3) {
    report(store, "Error: Import file need at least 3 lines: type test line, header line, one line per parameter set");
    return selection;
  }
  // The set count is a signed 32-bit number.
  if (line_count - 2 > static_cast<std::uint64_t>(std::numeric_limits<std::int32_t>::max())) {
    report(store, "Error: Import file too long: " + std::to_string(line_count) + " lines");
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
  const bool with_concentration = type_test == 1 || type_test == 3;
  selection.Load_button_text = with_concentration ? "Load Path + (M)" : "Load Path";
  selection.Concentration_visible = with_concentration;
  switch (type_test) {
    case 0: selection.Path_attribution = {"Kd"}; selection.Path_label = "Kd file path"; break;
    case 1: selection.Path_attribution = {"Kon"}; selection.Path_label = "Kon file path"; break;
    case 2: selection.Path_attribution = {"Koff"}; selection.Path_label = "Koff file path"; break;
    default: selection.Path_attribution = {"Kon", "Koff"}; selection.Path_label = "File path"; break;
  }
  if (const auto label = Path_label_for_slot(Type_test_selection, 0)) selection.Path_label = *label;
  return selection;
}

// The reading once the lines are counted: next(line) gives lines 0, 1, 2 ... and false at the end.
// path names the file in the message for lines that went missing while it was read.
template <typename Next>
bool read_directive(Tot_data& store, std::uint64_t line_count, Next next, const std::string& path) {
  const std::uint32_t set_count = store.nb_ligne_in_import > 0 ? static_cast<std::uint32_t>(store.nb_ligne_in_import) : 0;
  // Any failure puts the parameter sets back as they were: a start never runs half-read sets.
  std::vector<Variable> before = store.Central_variable;
  if (store.Central_variable.size() < set_count) {
    store.change_size_list_Central_variable(store.Central_variable, set_count);
  }
  if (line_count < static_cast<std::uint64_t>(set_count) + 2) {
    report(store, "Error: Import file changed since its selection, line " + std::to_string(line_count + 1) +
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
    if (!read_data_line(store, k, line, path)) {
      store.Central_variable = std::move(before);
      return false;
    }
  }
  if (!present) {
    report(store, File_changed_message(path));
    store.Central_variable = std::move(before);
    return false;
  }
  return true;
}

// Line count without the blank lines at the end, which an editor leaves behind and no one means as
// a parameter set.
std::uint64_t count_without_trailing_blanks(const std::vector<std::string>& lines) {
  std::uint64_t count = lines.size();
  while (count > 0 && is_blank(lines[count - 1])) --count;
  return count;
}

// The same for lines given one at a time by next, read_so_far of them already taken.
template <typename Next>
std::uint64_t count_without_trailing_blanks(Next next, std::uint64_t read_so_far) {
  std::uint64_t count = read_so_far;
  std::uint64_t kept = read_so_far;
  std::string line;
  while (next(line)) {
    ++count;
    if (!is_blank(line)) kept = count;
  }
  return kept;
}

// Line count of the file as the selection and the reading take it; nothing after a message.
std::optional<std::uint64_t> count_file_lines(Tot_data& store, const std::string& path) {
  Input_text_file in;
  if (!Open_text_file(path, in)) {
    report(store, Cannot_open_message(path, in.Failure()));
    return std::nullopt;
  }
  Text_line_reader reader(in);
  const std::uint64_t count = count_without_trailing_blanks([&](std::string& line) { return reader.Next_line(line); }, 0);
  if (reader.Failed() || reader.Too_long()) {
    report(store, Unreadable_file_message(path, reader));
    return std::nullopt;
  }
  return count;
}

}  // namespace

Directive_selection Select_directive_lines(Tot_data& store, const std::vector<std::string>& lines,
                                           const std::string& Nb_test_text, int Type_test_selection) {
  const auto type = first_line_type(store, lines.empty() ? std::string_view() : std::string_view(lines[0]));
  if (!type) return {};
  return apply_selection(store, *type, count_without_trailing_blanks(lines), Nb_test_text, Type_test_selection);
}

Directive_selection Select_directive_file(Tot_data& store, const std::string& path, const std::string& Nb_test_text,
                                          int Type_test_selection) {
  Input_text_file in;
  if (!Open_text_file(path, in)) {
    report(store, Cannot_open_message(path, in.Failure()));
    return {};
  }
  Text_line_reader reader(in);
  std::string first;
  const bool has_first = reader.Next_line(first);
  if (reader.Failed() || reader.Too_long()) {
    report(store, Unreadable_file_message(path, reader));
    return {};
  }
  const auto type = first_line_type(store, first);
  if (!type) return {};
  const std::uint64_t line_count =
      count_without_trailing_blanks([&](std::string& line) { return reader.Next_line(line); }, has_first ? 1 : 0);
  if (reader.Failed() || reader.Too_long()) {
    report(store, Unreadable_file_message(path, reader));
    return {};
  }
  return apply_selection(store, *type, line_count, Nb_test_text, Type_test_selection);
}

bool Read_directive_lines(Tot_data& store, const std::vector<std::string>& lines) {
  std::size_t i = 0;
  return read_directive(store, count_without_trailing_blanks(lines), [&](std::string& line) {
    if (i >= lines.size()) return false;
    line = lines[i++];
    return true;
  }, std::string());
}

bool Read_directive_file(Tot_data& store, const std::string& path) {
  // Counted first, so a file that lost lines since its selection is refused before any set is read.
  const auto line_count = count_file_lines(store, path);
  if (!line_count) return false;
  Input_text_file in;
  if (!Open_text_file(path, in)) {
    report(store, Cannot_open_message(path, in.Failure()));
    return false;
  }
  Text_line_reader reader(in);
  return read_directive(store, *line_count, [&](std::string& line) { return reader.Next_line(line); }, path);
}

}  // namespace Brenvale
