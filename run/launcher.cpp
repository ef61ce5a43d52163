/*
 * Turns the window's texts, or a selected directive file, into a filled parameter store and tells
 * the caller whether a run may start. Prepare_run takes one of two branches: the window branch
 * keeps a single parameter set and reads settings, test type and bounds in that order, while the
 * directive branch makes room for the file's lines and leaves the reading to Read_directive_file.
 * The helpers share the store: a failed step shows its message through the store's validation and
 * returns false, which ends the click. Values are stored as they are read, so those before the
 * failure stay in the set.
 */
#include "run/launcher.h"

#include <array>
#include <optional>
#include <string_view>

#include "store/defaults.h"
#include "formats/directive_import.h"
#include "store/numbers.h"
#include "store/test_catalogue.h"

namespace Brenvale {

namespace {

// One window field of the settings, in the order the launcher reads them: the code labels it and
// names the setting it fills; checked fields then pass their code's value rules.
struct Setting_field {
  // A pointer to member, so that one loop can read or fill the text boxes of whichever
  // Launcher_fields object it is given.
  std::string Launcher_fields::*text;
  Field_code code;
  // When false, the text must still parse and its value is stored, but Read_settings runs no value
  // check on it.
  bool checked;
};

// The order decides which message appears when several fields are bad, because reading stops at
// the first failure. The array size must follow the rows: with fewer rows than 21 the remaining
// ones would hold a null member pointer, which the loops would dereference.
const std::array<Setting_field, 21> kSettings = {{
    {&Launcher_fields::textBox_Max_const_social, Field_code::Social_Max, false},
    {&Launcher_fields::textBox_Min_const_social, Field_code::Social_Min, true},
    {&Launcher_fields::textBox_Initial_const_social, Field_code::Social_Initial, true},
    {&Launcher_fields::textBox_Max_const_cognitive, Field_code::Cognitive_max, false},
    {&Launcher_fields::textBox_Min_const_cognitive, Field_code::Cognitive_Min, true},
    {&Launcher_fields::textBox_Initial_const_cognitive, Field_code::Cognitive_Initial, true},
    {&Launcher_fields::textBox_Max_const_constriction, Field_code::Contriction_max, false},
    {&Launcher_fields::textBox_Min_const_constriction, Field_code::Contriction_Min, true},
    {&Launcher_fields::textBox_Initial_const_constriction, Field_code::Contriction_Initial, true},
    {&Launcher_fields::textBox_max_inertia_weight, Field_code::Inertia_max, false},
    {&Launcher_fields::textBox_Min_inertia_weight, Field_code::Inertia_Min, true},
    // The window does not apply the rule of this code; a directive line does.
    {&Launcher_fields::textBox_nb_max_parti_par_swarm, Field_code::Nb_Parti_par_Swarm_max, false},
    {&Launcher_fields::textBox_limit_min_parti_par_swarm, Field_code::Nb_Parti_par_Swarm_Min, true},
    {&Launcher_fields::textBox_nb_ini_particule_par_swarm, Field_code::Nb_Parti_par_Swarm_Initial, true},
    {&Launcher_fields::textBox_nb_max_swarm, Field_code::Nb_Swarm_max, false},
    {&Launcher_fields::textBox_nb_ini_swarm, Field_code::Nb_Swarm_Initial, true},
    {&Launcher_fields::textBox_augment_score_best_G, Field_code::Chance_mutation, true},
    {&Launcher_fields::textBox_nb_itera_sans_Best_G, Field_code::Nb_itera_no_new, true},
    {&Launcher_fields::textBox_pourcent_mutation, Field_code::Pourcent_Mutation, true},
    {&Launcher_fields::textBox_pourcent_muta_genesis, Field_code::Pourcent_Mutation_Genesis, true},
    {&Launcher_fields::textBox_nb_iteration, Field_code::Nb_Itera_Max, true},
}};

// Reports a text that did not parse; the caller abandons the click.
void Parse_failed(Tot_data& store, const std::string& text, Field_code code) {
  // The text goes into the store first, because the reporting call receives only the code and two
  // fixed arguments.
  store.Text_a_analyser = text;
  store.Test_erreur_TryParce_fail(Code_number(code), false, 0);
}

// Applies a value check; true when it passed.
bool Check_passes(Tot_data& store, Field_code code) {
  // The check returns nothing; it answers by raising Erreur_detecte, which is lowered again here
  // so that the failure does not linger in the store.
  store.Test_erreur_speci(Code_number(code), false, 0);
  if (store.Erreur_detecte) {
    store.Erreur_detecte = false;
    return false;
  }
  return true;
}

// Shows a text of the launcher's own through the validation call, by way of String_dans_Box. The
// flag is lowered whatever happened, so the caller has to return false itself to stop the click.
void Show_caller_message(Tot_data& store, std::string_view message) {
  store.String_dans_Box = std::string(message);
  store.Test_erreur_speci(Code_number(Field_code::Caller_message), false, 0);
  store.Erreur_detecte = false;
}

bool Read_settings(Tot_data& store, const Launcher_fields& fields) {
  for (const Setting_field& field : kSettings) {
    const std::string& text = fields.*field.text;
    // Dereferenced without a test: each code listed in kSettings needs a row in the setting
    // catalogue.
    const Setting_column& setting = *Setting_of_code(field.code);
    Variable& set = store.Central_variable[0];
    // The catalogue row decides the type: a setting with no Single_member is parsed and stored as
    // unsigned.
    if (setting.Single_member != nullptr) {
      const auto value = Parse_single(text, store.Locale_nombre);
      if (!value) {
        Parse_failed(store, text, field.code);
        return false;
      }
      set.*setting.Single_member = *value;
    } else {
      const auto value = Parse_unsigned(text, store.Locale_nombre);
      if (!value) {
        Parse_failed(store, text, field.code);
        return false;
      }
      set.*setting.Unsigned_member = *value;
    }
    // The value is already in the set at this point, because the check is given the code and not
    // the value.
    if (field.checked && !Check_passes(store, field.code)) {
      return false;
    }
  }
  return true;
}

bool Read_bounds(Tot_data& store, const Launcher_fields& fields, const Test_type_row& type) {
  const std::span<const Type_variable> rows = type.Variables;
  for (std::size_t i = 0; i < rows.size(); ++i) {
    Variable& set = store.Central_variable[0];
    // A grid shorter than the variable list yields empty texts instead of a read past its end;
    // surplus grid rows are ignored.
    const Grid_row_texts texts = i < fields.dataGridView_variable.size() ? fields.dataGridView_variable[i]
                                                                         : Grid_row_texts{};
    // Finite bounds only: a NaN one passes the order check below and makes every fit NaN.
    const auto max = Parse_measured(texts.Max, store.Locale_nombre);
    // Max is parsed before Min, so a row with two unreadable texts reports its Max.
    if (!max) {
      Parse_failed(store, texts.Max, rows[i].Variable->Max_code);
      return false;
    }
    set.All_val_Max[i] = *max;
    const auto min = Parse_measured(texts.Min, store.Locale_nombre);
    if (!min) {
      Parse_failed(store, texts.Min, rows[i].Variable->Min_code);
      return false;
    }
    set.All_val_Min[i] = *min;
    set.Is_variable(texts.Max, texts.Min, static_cast<std::int32_t>(i));
    // Equal bounds pass: Max 5 with Min 5 goes on, while Max 4 with Min 5 stops with the message
    // of that row.
    if (*max < *min) {
      Show_caller_message(store, rows[i].Grid_bound_message);
      return false;
    }
  }
  return true;
}

bool Window_branch(Tot_data& store, const Launcher_fields& fields) {
  // Both are reset on each window click. Apply_nb_test can only raise the count, so without the 1
  // a larger count from an earlier click would survive.
  store.change_size_list_Central_variable(store.Central_variable, 1);
  store.Nb_itera_a_faire = 1;
  if (!Read_settings(store, fields)) {
    return false;
  }
  // The list holds the test types in the order of their numbers.
  const Test_type_row* type = Find_test_type(fields.comboBox_type_test);
  // Tested after the settings, so a bad setting is reported before a missing test type.
  if (type == nullptr) {
    Show_caller_message(store, "Error: Choose a Type of Test ");
    return false;
  }
  store.Type_test = Type_number(type->Type);
  // The set is switched to the chosen type before Read_bounds fills its bounds.
  store.Central_variable[0].change_type_test(static_cast<std::int16_t>(store.Type_test));
  return Read_bounds(store, fields, *type);
}

// "Nb Test" raises the repetition count; a text that does not read counts as 0.
void Apply_nb_test(Tot_data& store, const std::string& text) {
  if (text.empty()) {
    return;
  }
  const std::int32_t n = Parse_int32(text, store.Locale_nombre).value_or(0);
  // From a count of 1, "5" gives 5, while "0", "-3" or an unreadable text leaves 1.
  if (n > store.Nb_itera_a_faire) {
    store.Nb_itera_a_faire = n;
  }
}

bool Directive_branch(Tot_data& store, const Launcher_fields& fields) {
  // A path typed into the box was never selected: the reading would fill no set, and the run would
  // hand the engine whatever a refused window click left in the first one.
  if (store.nb_ligne_in_import <= 0) {
    Show_caller_message(store, "Error: Choose the directive file with a click in Import Directives path ");
    return false;
  }
  Apply_nb_test(store, fields.textBox_Nb_test);
  // The list only grows here: 5 sets for 3 directive lines stay 5. The check above guarantees a
  // positive count, so the casts cannot wrap.
  if (store.Central_variable.size() < static_cast<std::size_t>(store.nb_ligne_in_import)) {
    store.change_size_list_Central_variable(store.Central_variable,
                                            static_cast<std::uint32_t>(store.nb_ligne_in_import));
  }
  return Read_directive_file(store, fields.textBox_import_path);
}

}  // namespace

Launch_outcome Prepare_run(Tot_data& store, const Launcher_fields& fields) {
  Launch_outcome outcome;
  outcome.Label_texts.emplace_back("Running");
  const bool accepted = fields.textBox_import_path.empty() ? Window_branch(store, fields)
                                                           : Directive_branch(store, fields);
  if (!accepted) {
    store.Erreur_detecte = false;
    outcome.Label_texts.emplace_back("En attente");
    return outcome;
  }
  // Set only once the click is accepted. With an empty box saved_path keeps its former text, so
  // Sauvegarde is what tells whether to save.
  store.Sauvegarde = !fields.textBox_saved_path.empty();
  if (store.Sauvegarde) {
    store.saved_path = fields.textBox_saved_path;
  }
  if (!store.Est_importer) {
    Apply_nb_test(store, fields.textBox_Nb_test);
  }
  outcome.Label_texts.emplace_back("Load Done...");
  outcome.Label_texts.emplace_back("Running...");
  outcome.button_start = "Cancel";
  outcome.Start_run = true;
  return outcome;
}

Launcher_fields Default_fields(Test_type type, std::optional<double> largest_response, const Number_locale& locale) {
  Launcher_fields fields;
  // Walks the same table as Read_settings, so a new row gets both its default and its parsing. The
  // locale has to match the store's, or the texts may not read back.
  for (const Setting_field& field : kSettings) fields.*field.text = Default_setting_text(type, field.code, locale);
  fields.comboBox_type_test = Type_number(type);
  // The pair comes as min, then max, the order in which Grid_row_texts declares its members;
  // swapping either would exchange the bounds silently.
  for (auto& [min, max] : Default_bound_texts(type, largest_response, locale)) {
    fields.dataGridView_variable.push_back({std::move(min), std::move(max)});
  }
  return fields;
}

std::string Request_cancellation(std::atomic<bool>& cancel, bool run_still_active) {
  // The flag is raised even if the run has just ended; only the button text depends on
  // run_still_active.
  cancel.store(true);
  return run_still_active ? "Cancel" : "Evolve";
}

}  // namespace Brenvale
