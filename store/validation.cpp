/*
 * Turns a field code and a stored or refused value into the error text the user sees. Both
 * reporting methods first call Return_Obj_name_and_spe_test, which leaves label, kind, failure
 * text and error flag in members for them to finish and show. A value must therefore be stored in
 * its parameter set before Test_erreur_speci is called, and the flag read before the next call
 * lowers it.
 */
#include "store/messages.h"
#include "store/test_catalogue.h"
#include "store/tot_data.h"

#include <string>

namespace Brenvale {
namespace {

// Real values compare as doubles, so a not-a-number value fails no rule.
double As_double(float v) { return static_cast<double>(v); }

}  // namespace

void Tot_data::Return_Obj_name_and_spe_test(std::uint16_t No_de_objet_tester, bool Is_test_specific,
                                            std::uint32_t Itera_a_test) {
  // Lowered before the lookup, so an unknown code ends without an error; label and kind then
  // remain those of the previous call.
  Erreur_detecte = false;
  const Field_code_row* row = Find_field_code(No_de_objet_tester);
  if (row == nullptr) return;
  Obj_name = std::string(row->Label);
  Type_de_Objet = static_cast<std::uint16_t>(row->Kind);
  // A set outside the list has no values to test.
  if (!Is_test_specific || Itera_a_test >= Central_variable.size()) return;

  const Variable& v = Central_variable[Itera_a_test];
  // Rules of one code run in order; each failure replaces the text, so the last one is shown.
  const auto rule = [&](bool fails, const char* text) {
    // A passing rule leaves an earlier failure standing. With Social_Min = -1 and Social_Max = -2
    // both rules of Social_Min fail and the second text is kept.
    if (!fails) return;
    Erreur_detecte = true;
    String_dans_Box = Obj_name + text;
  };
  using enum Field_code;
  // Codes without a case, such as Social_Max and the model variable bounds, pass unchecked here.
  // The order of a pair is tested under its Min code, so a changed maximum is compared only when
  // that code is tested.
  switch (row->Code) {
    case Social_Min:
      rule(As_double(v.Social_Min) <= 0, "Value must be >= 0");
      // Equal bounds pass: 2 and 2 is accepted, a maximum of 1 with a minimum of 2 is not.
      rule(As_double(v.Social_Max) < As_double(v.Social_Min), "Value must be < than Max Social constant");
      break;
    case Social_Initial:
      // Both limits are inclusive, so an initial value equal to either bound passes. The two rules
      // share one text because either failure means the value left the range.
      rule(As_double(v.Social_Initial) < As_double(v.Social_Min),
           "Value must be < than Max Social constant and > than Min Social constant ");
      rule(As_double(v.Social_Initial) > As_double(v.Social_Max),
           "Value must be < than Max Social constant and > than Min Social constant ");
      break;
    case Cognitive_Min:
      rule(As_double(v.Cognitive_Min) <= 0, "Value must be >= 0");
      rule(As_double(v.Cognitive_max) < As_double(v.Cognitive_Min), "Value must be < than Max Cognitive constant");
      break;
    case Cognitive_Initial:
      rule(As_double(v.Cognitive_Initial) < As_double(v.Cognitive_Min),
           "Value must be < than Max Cognitive constant and > than Min Cognitive constant ");
      rule(As_double(v.Cognitive_Initial) > As_double(v.Cognitive_max),
           "Value must be < than Max Cognitive constant and > than Min Cognitive constant ");
      break;
    case Contriction_Min:
      rule(As_double(v.Contriction_Min) <= 0, "Value must be >= 0");
      rule(As_double(v.Contriction_max) < As_double(v.Contriction_Min),
           "Value must be < than Max Constriction constant");
      break;
    case Contriction_Initial:
      rule(As_double(v.Contriction_Initial) <= 0, "Value must be >= 0");
      // With a minimum of 0.5 and an initial value of 0, the rule above fails as well, and this
      // range text replaces its message.
      rule(As_double(v.Contriction_Initial) < As_double(v.Contriction_Min),
           "Value must be <= than Max Constriction constant and >= than Min Constriction constant ");
      rule(As_double(v.Contriction_Initial) > As_double(v.Contriction_max),
           "Value must be <= than Max Constriction constant and >= than Min Constriction constant ");
      break;
    case Nb_Parti_par_Swarm_max:
      // The member is unsigned and can hold 2147483648, one more than the largest signed 32-bit
      // number; that value fails here.
      rule(v.Nb_Parti_par_Swarm_max > 2147483647u, "Value must be Less than 2147483647");
      break;
    case Nb_Parti_par_Swarm_Min:
      rule(v.Nb_Parti_par_Swarm_max < v.Nb_Parti_par_Swarm_Min, "Value must be < than Max Nb Parti/Swarm");
      rule(v.Nb_Parti_par_Swarm_Min < 3, "Value must be > 3");
      break;
    case Nb_Parti_par_Swarm_Initial:
      // 3 fails and 4 is the smallest count that passes, provided it also lies within the bounds
      // tested next.
      rule(v.Nb_Parti_par_Swarm_Initial <= 3, "Value must be > 3");
      rule(v.Nb_Parti_par_Swarm_Initial < v.Nb_Parti_par_Swarm_Min,
           "Value must be <= than Max Nb Parti/Swarm and >= Min Nb Parti/Swarm");
      rule(v.Nb_Parti_par_Swarm_Initial > v.Nb_Parti_par_Swarm_max,
           "Value must be <= than Max Nb Parti/Swarm and >= Min Nb Parti/Swarm");
      break;
    case Nb_Swarm_Initial:
      // 5 is the smallest accepted count; with a maximum of 4 it passes this rule and fails the
      // next.
      rule(v.Nb_Swarm_Initial <= 4, "Value must be > 4");
      rule(v.Nb_Swarm_max < v.Nb_Swarm_Initial, "Value must be <= Max Nb Swarm");
      break;
    case Inertia_Min:
      rule(As_double(v.Inertia_Min) <= 0, "Value must be > 0");
      rule(As_double(v.Inertia_max) < As_double(v.Inertia_Min), "Value must be < Inertia Max");
      break;
    case Nb_itera_no_new:
      // The member is unsigned, so zero is the single value to refuse.
      rule(v.Nb_itera_no_new == 0, " Value must be > 0");
      break;
    case Pourcent_Mutation:
      // 100 passes and 101 fails; an unsigned value needs no lower limit.
      rule(v.Pourcent_Mutation > 100, " Value must be <= 100");
      break;
    case Pourcent_Mutation_Genesis:
      rule(v.Pourcent_Mutation_Genesis > 100, " Value must be <= 100");
      break;
    case Nb_Itera_Max:
      rule(v.Nb_Itera_Max == 0, " Value must be > 0");
      break;
    default:
      break;
  }
}

void Tot_data::Test_erreur_TryParce_fail(std::uint16_t No_de_objet_tester, bool Provien_du_fichier_Import,
                                         std::uint32_t Itera_a_test) {
  // False skips the rules: the text was refused, so the set holds no new value to judge, and just
  // label and kind are needed.
  Return_Obj_name_and_spe_test(No_de_objet_tester, false, Itera_a_test);
  // Reading the text again as a double separates the two causes: "-5" in an unsigned field gives a
  // value and gets the unsigned range wording, "abc" gives none and gets the double wording.
  const auto value = Parse_double(Text_a_analyser, Locale_nombre);
  if (value) valeur_double_en_test = *value;
  // A number was refused for its kind's range; any other text for not being a number at all.
  const Field_kind_row* kind = value ? Find_field_kind(Type_de_Objet) : nullptr;
  if (kind == nullptr) kind = &Field_kind_of(Field_kind::Double);
  // This overwrites the member itself, so callers find "Empty" in it afterwards.
  if (!value && Text_a_analyser.empty()) Text_a_analyser = "Empty";
  const std::string_view wording = Provien_du_fichier_Import ? kind->Range_from_file : kind->Range_in_window;
  // A field of binary bytes or of megabytes would make an unreadable box.
  String_dans_Box = "Erreur:" + Obj_name + std::string(wording) + Printable_text(Text_a_analyser);
  if (!value) String_dans_Box += Number_separator_note(Text_a_analyser, Locale_nombre);
  // Nothing here clears the place, so it must be emptied before a window field is reported.
  if (!Lieu_du_texte.empty()) String_dans_Box += " (" + Lieu_du_texte + ")";
  Show_message(String_dans_Box);
  // The flag does not signal a refused text; the caller has to act on its own failed reading.
  Erreur_detecte = false;
}

void Tot_data::Test_erreur_speci(std::uint16_t No_de_objet_tester, bool Provien_du_fichier_Import,
                                 std::uint32_t Itera_a_test) {
  // Handled before the lookup because code 0 has no catalogue row: it would return with the flag
  // lowered and the caller's message unshown.
  if (No_de_objet_tester == Code_number(Field_code::Caller_message)) {
    Show_message(String_dans_Box);
    Erreur_detecte = true;
    return;
  }
  // Window input ignores Itera_a_test. When the store holds no set, even set 0 is out of range, so
  // no rule runs and nothing is shown.
  Return_Obj_name_and_spe_test(No_de_objet_tester, true, Provien_du_fichier_Import ? Itera_a_test : 0);
  // After a pass String_dans_Box still holds an older text, which must be neither prefixed nor
  // shown.
  if (!Erreur_detecte) return;
  if (Provien_du_fichier_Import) {
    // Lines are counted from 1, as an editor shows them: set k stands on the file's line k + 3.
    String_dans_Box = "Erreur fichier d'importation ligne:" + std::to_string(static_cast<std::uint64_t>(Itera_a_test) + 3) +
                      "  " + String_dans_Box;
  }
  Show_message(String_dans_Box);
}

}  // namespace Brenvale
