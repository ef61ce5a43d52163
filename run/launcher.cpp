#include "run/launcher.h"

#include <array>
#include <optional>
#include <string_view>

#include "params/directive_import.h"
#include "params/numbers.h"

namespace Brenvale {

namespace {

enum class Kind { Single, Unsigned };

// One window field of the settings, in the order the launcher reads them.
struct Setting_field {
  std::string Launcher_fields::*text;
  Kind kind;
  float Variable::*single_member;
  std::uint32_t Variable::*unsigned_member;
  std::uint16_t failure_code;
  std::uint16_t check_code;  // 0: no value check
};

constexpr Setting_field Single(std::string Launcher_fields::*text, float Variable::*member, std::uint16_t failure,
                               std::uint16_t check) {
  return {text, Kind::Single, member, nullptr, failure, check};
}

constexpr Setting_field Unsigned(std::string Launcher_fields::*text, std::uint32_t Variable::*member,
                                 std::uint16_t failure, std::uint16_t check) {
  return {text, Kind::Unsigned, nullptr, member, failure, check};
}

const std::array<Setting_field, 21> kSettings = {{
    Single(&Launcher_fields::textBox_Max_const_social, &Variable::Social_Max, 1, 0),
    Single(&Launcher_fields::textBox_Min_const_social, &Variable::Social_Min, 2, 2),
    Single(&Launcher_fields::textBox_Initial_const_social, &Variable::Social_Initial, 3, 3),
    Single(&Launcher_fields::textBox_Max_const_cognitive, &Variable::Cognitive_max, 4, 0),
    Single(&Launcher_fields::textBox_Min_const_cognitive, &Variable::Cognitive_Min, 5, 5),
    Single(&Launcher_fields::textBox_Initial_const_cognitive, &Variable::Cognitive_Initial, 6, 6),
    Single(&Launcher_fields::textBox_Max_const_constriction, &Variable::Contriction_max, 7, 0),
    Single(&Launcher_fields::textBox_Min_const_constriction, &Variable::Contriction_Min, 8, 8),
    Single(&Launcher_fields::textBox_Initial_const_constriction, &Variable::Contriction_Initial, 9, 9),
    Single(&Launcher_fields::textBox_max_inertia_weight, &Variable::Inertia_max, 15, 0),
    Single(&Launcher_fields::textBox_Min_inertia_weight, &Variable::Inertia_Min, 16, 16),
    Unsigned(&Launcher_fields::textBox_nb_max_parti_par_swarm, &Variable::Nb_Parti_par_Swarm_max, 10, 0),
    Unsigned(&Launcher_fields::textBox_limit_min_parti_par_swarm, &Variable::Nb_Parti_par_Swarm_Min, 11, 11),
    Unsigned(&Launcher_fields::textBox_nb_ini_particule_par_swarm, &Variable::Nb_Parti_par_Swarm_Initial, 12, 12),
    Unsigned(&Launcher_fields::textBox_nb_max_swarm, &Variable::Nb_Swarm_max, 13, 0),
    Unsigned(&Launcher_fields::textBox_nb_ini_swarm, &Variable::Nb_Swarm_Initial, 14, 14),
    Unsigned(&Launcher_fields::textBox_augment_score_best_G, &Variable::Chance_mutation, 17, 17),
    Unsigned(&Launcher_fields::textBox_nb_itera_sans_Best_G, &Variable::Nb_itera_no_new, 19, 19),
    Unsigned(&Launcher_fields::textBox_pourcent_mutation, &Variable::Pourcent_Mutation, 20, 20),
    Unsigned(&Launcher_fields::textBox_pourcent_muta_genesis, &Variable::Pourcent_Mutation_Genesis, 21, 21),
    Unsigned(&Launcher_fields::textBox_nb_iteration, &Variable::Nb_Itera_Max, 22, 22),
}};

// One grid row of a test type: failure codes of its Max and Min cells, and the message when max < min.
struct Bound_row {
  std::uint16_t max_code;
  std::uint16_t min_code;
  std::string_view message;
};

const std::array<std::vector<Bound_row>, 4> kBoundRows = {{
    {{35, 27, "Error: Rmax max =< Rmax min"},
     {36, 28, "Error: Kd max =< Kd min"},
     {37, 29, "Error: Rkd max =< Rkd min"}},
    {{35, 27, "Error: Rax max <= Rax min"},
     {38, 31, "Error: Kon max <= Kon min"},
     {39, 32, "Error: Koff max <= Koff min"},
     {40, 33, "Error: Rini max <= Rini min"}},
    {{39, 32, "Error: Koff max <= Koff min"}, {41, 34, "Error: Rfinal max <= Rfinal min"}},
    {{35, 27, "Error: Rmax max <= Rmax min"},
     {38, 31, "Error: Kon max <= Kon min"},
     {39, 32, "Error: Koff max <= Koff min"},
     {40, 33, "Error: Rini max <= Rini min"},
     {41, 34, "Error: Rfinal max <= Rfinal min"}},
}};

// Reports a text that did not parse; the caller abandons the click.
void Parse_failed(Tot_data& store, const std::string& text, std::uint16_t code) {
  store.Text_a_analyser = text;
  store.Test_erreur_TryParce_fail(code, false, 0);
}

// Applies a value check; true when it passed.
bool Check_passes(Tot_data& store, std::uint16_t code) {
  store.Test_erreur_speci(code, false, 0);
  if (store.Erreur_detecte) {
    store.Erreur_detecte = false;
    return false;
  }
  return true;
}

void Show_caller_message(Tot_data& store, std::string_view message) {
  store.String_dans_Box = std::string(message);
  store.Test_erreur_speci(0, false, 0);
  store.Erreur_detecte = false;
}

bool Read_settings(Tot_data& store, const Launcher_fields& fields) {
  for (const Setting_field& field : kSettings) {
    const std::string& text = fields.*field.text;
    Variable& set = store.Central_variable[0];
    if (field.kind == Kind::Single) {
      const auto value = Parse_single(text, store.Locale_nombre);
      if (!value) {
        Parse_failed(store, text, field.failure_code);
        return false;
      }
      set.*field.single_member = *value;
    } else {
      const auto value = Parse_unsigned(text, store.Locale_nombre);
      if (!value) {
        Parse_failed(store, text, field.failure_code);
        return false;
      }
      set.*field.unsigned_member = *value;
    }
    if (field.check_code != 0 && !Check_passes(store, field.check_code)) {
      return false;
    }
  }
  return true;
}

bool Read_bounds(Tot_data& store, const Launcher_fields& fields, std::uint16_t type_test) {
  const std::vector<Bound_row>& rows = kBoundRows[type_test];
  for (std::size_t i = 0; i < rows.size(); ++i) {
    Variable& set = store.Central_variable[0];
    const Grid_row_texts texts = i < fields.dataGridView_variable.size() ? fields.dataGridView_variable[i]
                                                                         : Grid_row_texts{};
    // Finite bounds only: a NaN one passes the order check below and makes every fit NaN.
    const auto max = Parse_measured(texts.Max, store.Locale_nombre);
    if (!max) {
      Parse_failed(store, texts.Max, rows[i].max_code);
      return false;
    }
    set.All_val_Max[i] = *max;
    const auto min = Parse_measured(texts.Min, store.Locale_nombre);
    if (!min) {
      Parse_failed(store, texts.Min, rows[i].min_code);
      return false;
    }
    set.All_val_Min[i] = *min;
    set.Is_variable(texts.Max, texts.Min, static_cast<std::int32_t>(i));
    if (*max < *min) {
      Show_caller_message(store, rows[i].message);
      return false;
    }
  }
  return true;
}

bool Window_branch(Tot_data& store, const Launcher_fields& fields) {
  store.change_size_list_Central_variable(store.Central_variable, 1);
  store.Nb_itera_a_faire = 1;
  if (!Read_settings(store, fields)) {
    return false;
  }
  if (fields.comboBox_type_test < 0 || fields.comboBox_type_test > 3) {
    Show_caller_message(store, "Error: Choose a Type of Test ");
    return false;
  }
  const auto type_test = static_cast<std::uint16_t>(fields.comboBox_type_test);
  store.Type_test = type_test;
  store.Central_variable[0].change_type_test(static_cast<std::int16_t>(type_test));
  return Read_bounds(store, fields, type_test);
}

// "Nb Test" raises the repetition count; a text that does not read counts as 0.
void Apply_nb_test(Tot_data& store, const std::string& text) {
  if (text.empty()) {
    return;
  }
  const std::int32_t n = Parse_int32(text, store.Locale_nombre).value_or(0);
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

std::string Request_cancellation(std::atomic<bool>& cancel, bool run_still_active) {
  cancel.store(true);
  return run_still_active ? "Cancel" : "Evolve";
}

}  // namespace Brenvale
