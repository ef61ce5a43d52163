/*
 * Checks parameter values by numeric code and tells the user what is wrong with them.
 * Return_Obj_name_and_spe_test looks the code up in field_rows, stores its label and kind in the
 * object, and on request runs the rules for that code. Test_erreur_speci shows the outcome of
 * those rules, while Test_erreur_TryParce_fail words a message about text rather than a stored
 * value. They communicate through members such as Obj_name, Type_de_Objet, Erreur_detecte and
 * String_dans_Box, so each call overwrites what the previous one left there.
 */
#include "params/messages.h"
#include "params/tot_data.h"

#include <string>

namespace Brenvale {
namespace {

// One testable field. The label opens the message text, and the kind selects the wording in
// Test_erreur_TryParce_fail.
struct Field_row {
  std::uint16_t code;
  const char* label;
  std::uint16_t kind;  // 1 unsigned 32-bit, 2 single, 3 double
};

// The codes have gaps, such as 23 to 26 and 30. The order of the rows does not matter because
// find_row scans them all, but a code must appear once, as the first match wins.
constexpr Field_row field_rows[] = {
    {1, "Max Social constant", 2},
    {2, "Min Social constant", 2},
    {3, "Initial Social constant", 2},
    {4, "Max Cognitive constant", 2},
    {5, "Min Cognitive constant", 2},
    {6, "Initial Cognitive constant", 2},
    {7, "Max Constriction constant", 2},
    {8, "Min Constriction constant", 2},
    {9, "Initial Constriction constant", 2},
    {10, "Max Nb Parti/Swarm", 1},
    {11, "Min Nb Parti/Swarm", 1},
    {12, "Initial Nb Parti/Swarm", 1},
    {13, "Max Nb Swarm", 1},
    {14, "Initial Nb Swarm", 1},
    {15, "Inertia Max", 2},
    {16, "Inertia Min", 2},
    {17, " +Score BestG", 1},
    {18, " +Score BBestG", 1},
    {19, "Nb Itera no New", 1},
    {20, "% Mutation", 1},
    {21, "% Mutation Genesis", 1},
    {22, "Nb Max Itera", 1},
    {27, "Rmax Min", 3},
    {28, "Kd Min", 3},
    {29, "Rkd Min", 3},
    {31, "Kon Min", 3},
    {32, "Koff Min", 3},
    {33, "Rini Min", 3},
    {34, "Rfinal Min", 3},
    {35, "Rmax Max", 3},
    {36, "Kd Max", 3},
    {37, "Rkd Max", 3},
    {38, "Kon Max", 3},
    {39, "Koff Max", 3},
    {40, "Rini Max", 3},
    {41, "Rfinal Max", 3},
    {42, "Time val", 3},
    {43, "Signal val", 3},
};

// The pointer leads into the constant table, so it stays valid for the whole run. A code without a
// row gives nullptr.
const Field_row* find_row(std::uint16_t code) {
  for (const Field_row& row : field_rows) {
    if (row.code == code) return &row;
  }
  return nullptr;
}

// Real values compare as doubles, so a not-a-number value fails no rule.
double d(float v) { return static_cast<double>(v); }

}  // namespace

void Tot_data::Return_Obj_name_and_spe_test(std::uint16_t No_de_objet_tester, bool Is_test_specific,
                                            std::uint32_t Itera_a_test) {
  // Cleared before the lookup, so an unknown code counts as no error. In that case the label and
  // kind of the previous call remain.
  Erreur_detecte = false;
  const Field_row* row = find_row(No_de_objet_tester);
  if (row == nullptr) return;
  Obj_name = row->label;
  Type_de_Objet = row->kind;
  // A set outside the list has no values to test.
  if (!Is_test_specific || Itera_a_test >= Central_variable.size()) return;

  const Variable& v = Central_variable[Itera_a_test];
  // Rules of one code run in order; each failure replaces the text, so the last one is shown.
  const auto rule = [&](bool fails, const char* text) {
    if (!fails) return;
    Erreur_detecte = true;
    String_dans_Box = Obj_name + text;
  };
  switch (No_de_objet_tester) {
    case 2:
      rule(d(v.Social_Min) <= 0, "Value must be >= 0");
      // The Max field, code 1, has no case of its own, so the pair is compared here under the Min.
      // Equal limits pass.
      rule(d(v.Social_Max) < d(v.Social_Min), "Value must be < than Max Social constant");
      break;
    case 3:
      // Both limits are allowed values: with Min 1 and Max 3, an Initial of 1 or 3 passes.
      rule(d(v.Social_Initial) < d(v.Social_Min),
           "Value must be < than Max Social constant and > than Min Social constant ");
      rule(d(v.Social_Initial) > d(v.Social_Max),
           "Value must be < than Max Social constant and > than Min Social constant ");
      break;
    case 5:
      rule(d(v.Cognitive_Min) <= 0, "Value must be >= 0");
      rule(d(v.Cognitive_max) < d(v.Cognitive_Min), "Value must be < than Max Cognitive constant");
      break;
    case 6:
      rule(d(v.Cognitive_Initial) < d(v.Cognitive_Min),
           "Value must be < than Max Cognitive constant and > than Min Cognitive constant ");
      rule(d(v.Cognitive_Initial) > d(v.Cognitive_max),
           "Value must be < than Max Cognitive constant and > than Min Cognitive constant ");
      break;
    case 8:
      rule(d(v.Contriction_Min) <= 0, "Value must be >= 0");
      rule(d(v.Contriction_max) < d(v.Contriction_Min), "Value must be < than Max Constriction constant");
      break;
    case 9:
      rule(d(v.Contriction_Initial) <= 0, "Value must be >= 0");
      rule(d(v.Contriction_Initial) < d(v.Contriction_Min),
           "Value must be <= than Max Constriction constant and >= than Min Constriction constant ");
      rule(d(v.Contriction_Initial) > d(v.Contriction_max),
           "Value must be <= than Max Constriction constant and >= than Min Constriction constant ");
      break;
    case 10:
      // The limit is the largest signed 32-bit value, and it passes itself.
      rule(v.Nb_Parti_par_Swarm_max > 2147483647u, "Value must be Less than 2147483647");
      break;
    case 11:
      rule(v.Nb_Parti_par_Swarm_max < v.Nb_Parti_par_Swarm_Min, "Value must be < than Max Nb Parti/Swarm");
      rule(v.Nb_Parti_par_Swarm_Min < 3, "Value must be > 3");
      break;
    case 12:
      rule(v.Nb_Parti_par_Swarm_Initial <= 3, "Value must be > 3");
      // With Initial 3, Min 5 and Max 10 the rule above fails as well, and this text replaces its
      // message.
      rule(v.Nb_Parti_par_Swarm_Initial < v.Nb_Parti_par_Swarm_Min,
           "Value must be <= than Max Nb Parti/Swarm and >= Min Nb Parti/Swarm");
      rule(v.Nb_Parti_par_Swarm_Initial > v.Nb_Parti_par_Swarm_max,
           "Value must be <= than Max Nb Parti/Swarm and >= Min Nb Parti/Swarm");
      break;
    case 14:
      // 4 fails and 5 is the smallest accepted value, provided Max Nb Swarm is no lower.
      rule(v.Nb_Swarm_Initial <= 4, "Value must be > 4");
      rule(v.Nb_Swarm_max < v.Nb_Swarm_Initial, "Value must be <= Max Nb Swarm");
      break;
    case 16:
      rule(d(v.Inertia_Min) <= 0, "Value must be > 0");
      rule(d(v.Inertia_max) < d(v.Inertia_Min), "Value must be < Inertia Max");
      break;
    case 19:
      rule(v.Nb_itera_no_new == 0, " Value must be > 0");
      break;
    case 20:
      rule(v.Pourcent_Mutation > 100, " Value must be <= 100");
      break;
    case 21:
      rule(v.Pourcent_Mutation_Genesis > 100, " Value must be <= 100");
      break;
    case 22:
      rule(v.Nb_Itera_Max == 0, " Value must be > 0");
      break;
    // Codes that have a row but no rule, such as 1, 17 or 27 to 43, end here with Erreur_detecte
    // still false.
    default:
      break;
  }
}

void Tot_data::Test_erreur_TryParce_fail(std::uint16_t No_de_objet_tester, bool Provien_du_fichier_Import,
                                         std::uint32_t Itera_a_test) {
  // Passing false skips the value rules; the call serves to load Obj_name and Type_de_Objet for
  // the message.
  Return_Obj_name_and_spe_test(No_de_objet_tester, false, Itera_a_test);
  const auto value = Parse_double(Text_a_analyser, Locale_nombre);
  // Without a parsed value, valeur_double_en_test keeps what it held before.
  if (value) valeur_double_en_test = *value;
  std::string wording;
  // The kind matters only when Parse_double yields a value. Otherwise the last branch supplies the
  // wording, whatever the kind.
  if (value && Type_de_Objet == 1) {
    wording = Provien_du_fichier_Import
                  ? " In Importation text Need to be a NUMBER between 0 and 4,294,967,295 with NO decimal. Currently:"
                  : " Need to be a NUMBER between 0 and 4,294,967,295 with NO decimal. Currently:";
  } else if (value && Type_de_Objet == 2) {
    wording = Provien_du_fichier_Import
                  ? " In Importation text Need to be a NUMBER between \u00b13.4e-38 to \u00b13,4e38. Currently:"
                  : " Need to be a NUMBER between \u00b13.4e-38 to \u00b13,4e38. Currently:";
  } else {
    // This changes the member itself, so Text_a_analyser still reads "Empty" after the call.
    if (!value && Text_a_analyser.empty()) Text_a_analyser = "Empty";
    wording = Provien_du_fichier_Import
                  ? " In Importation text Need to be a NUMBER between \u00b11.7e-308 and \u00b11.7e308. Currently:"
                  : " Need to be a NUMBER between -1.7e308 and + 1.7e308. Currently:";
  }
  // A field of binary bytes or of megabytes would make an unreadable box.
  String_dans_Box = "Erreur:" + Obj_name + wording + Printable_text(Text_a_analyser);
  if (!value) String_dans_Box += Number_separator_note(Text_a_analyser, Locale_nombre);
  if (!Lieu_du_texte.empty()) String_dans_Box += " (" + Lieu_du_texte + ")";
  Show_message(String_dans_Box);
  // The flag is false on return although a message was shown, unlike in Test_erreur_speci, where a
  // failed rule leaves it true.
  Erreur_detecte = false;
}

void Tot_data::Test_erreur_speci(std::uint16_t No_de_objet_tester, bool Provien_du_fichier_Import,
                                 std::uint32_t Itera_a_test) {
  // Code 0 bypasses the table: the caller has already put its text in String_dans_Box, and this
  // call shows it and raises the flag.
  if (No_de_objet_tester == 0) {
    Show_message(String_dans_Box);
    Erreur_detecte = true;
    return;
  }
  // Outside an import the first set is tested, whatever Itera_a_test says.
  Return_Obj_name_and_spe_test(No_de_objet_tester, true, Provien_du_fichier_Import ? Itera_a_test : 0);
  if (!Erreur_detecte) return;
  if (Provien_du_fichier_Import) {
    // Lines are counted from 1, as an editor shows them: set k stands on the file's line k + 3.
    String_dans_Box = "Erreur fichier d'importation ligne:" + std::to_string(static_cast<std::uint64_t>(Itera_a_test) + 3) +
                      "  " + String_dans_Box;
  }
  Show_message(String_dans_Box);
}

}  // namespace Brenvale
