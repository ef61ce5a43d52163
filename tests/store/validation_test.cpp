/*
 * Drives the checks that Tot_data makes on a parameter set and on text that could not be read as a
 * number. A test fills Central_variable or Text_a_analyser, calls a check with a field code, and
 * reads the outcome from String_dans_Box, Erreur_detecte and the messages collected by
 * Message_capture. The messages are compared whole, so spacing and wording are part of what is
 * fixed here. The calls differ in what they do to the flag: a broken rule raises it, while a parse
 * failure lowers it.
 */
#include "store/tot_data.h"

#include <functional>
#include <string>

#include <gtest/gtest.h>

#include "tests/support/message_capture.h"

namespace Brenvale {
namespace {

using Brenvale::testing::Message_capture;

// A parameter set that passes every rule.
Variable valid_set() {
  // Each case changes a copy of this set, so the message comes from that change alone. A new rule
  // has to hold for these values too, or unrelated cases start to fail.
  Variable v;
  v.Social_Max = 2.5f;
  v.Social_Min = 0.5f;
  v.Social_Initial = 1.5f;
  v.Cognitive_max = 2.5f;
  v.Cognitive_Min = 0.5f;
  v.Cognitive_Initial = 1.5f;
  v.Contriction_max = 0.9f;
  v.Contriction_Min = 0.5f;
  v.Contriction_Initial = 0.729f;
  v.Inertia_max = 0.9f;
  v.Inertia_Min = 0.4f;
  // Several cases use 21, one above this maximum and the one for Nb_Swarm_max; changing either 20
  // means changing those cases.
  v.Nb_Parti_par_Swarm_max = 20;
  v.Nb_Parti_par_Swarm_Min = 4;
  v.Nb_Parti_par_Swarm_Initial = 8;
  v.Nb_Swarm_max = 20;
  v.Nb_Swarm_Initial = 10;
  v.Nb_itera_no_new = 20;
  v.Pourcent_Mutation = 1;
  v.Pourcent_Mutation_Genesis = 10;
  v.Nb_Itera_Max = 300;
  return v;
}

// One change to a valid set, together with the call that must notice it. The code selects which
// field is tested, and faults in other fields are not reported.
struct Rule_case {
  std::uint16_t code;
  std::function<void(Variable&)> change;
  // For a file the message starts with the line number, which is the set's index plus 3: set 0
  // gives "ligne:3" and set 4 gives "ligne:7". For window input there is no such prefix.
  bool from_file;
  std::uint32_t set;          // parameter set the change is made to, and the index passed
  const char* expected;       // message shown, or "" when every rule passes
};

// One message is expected even when a change breaks two rules, so the order of the rules matters:
// with Social_Min at 0 and Social_Max at -1, the comparison with the maximum is the one reported.
// A code looks at its own field only: lowering Social_Max to 0.2 also leaves Social_Initial too
// high, but code 2 speaks of the minimum alone.
TEST(Validation, RulesOfEachCodeGiveTheirExactMessage) {
  // Ordered comparisons with a NaN are false, so a rule that looks for a violation finds none and
  // the value passes.
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const Rule_case cases[] = {
      {2, [](Variable& v) { v.Social_Min = 0.5f; v.Social_Max = 0.2f; }, true, 0,
       "Erreur fichier d'importation ligne:3  Min Social constantValue must be < than Max Social constant"},
      {2, [](Variable& v) { v.Social_Min = 0.0f; }, false, 0, "Min Social constantValue must be >= 0"},
      {2, [](Variable& v) { v.Social_Min = 0.0f; v.Social_Max = -1.0f; }, false, 0,
       "Min Social constantValue must be < than Max Social constant"},
      {3, [](Variable& v) { v.Social_Initial = 3.0f; }, true, 4,
       "Erreur fichier d'importation ligne:7  Initial Social constantValue must be < than Max Social constant and > "
       "than Min Social constant "},
      {3, [](Variable& v) { v.Social_Initial = 0.5f; }, false, 0, ""},
      {5, [](Variable& v) { v.Cognitive_Min = -0.1f; }, false, 0, "Min Cognitive constantValue must be >= 0"},
      {5, [](Variable& v) { v.Cognitive_max = 0.4f; }, false, 0,
       "Min Cognitive constantValue must be < than Max Cognitive constant"},
      {6, [](Variable& v) { v.Cognitive_Initial = 0.1f; }, false, 0,
       "Initial Cognitive constantValue must be < than Max Cognitive constant and > than Min Cognitive constant "},
      {8, [](Variable& v) { v.Contriction_Min = 0.0f; }, false, 0, "Min Constriction constantValue must be >= 0"},
      {8, [](Variable& v) { v.Contriction_max = 0.4f; }, false, 0,
       "Min Constriction constantValue must be < than Max Constriction constant"},
      {9, [](Variable& v) { v.Contriction_Initial = 0.0f; v.Contriction_Min = 0.0f; }, false, 0,
       "Initial Constriction constantValue must be >= 0"},
      {9, [](Variable& v) { v.Contriction_Initial = 1.0f; }, false, 0,
       "Initial Constriction constantValue must be <= than Max Constriction constant and >= than Min Constriction "
       "constant "},
      {9, [](Variable& v) { v.Contriction_Initial = 0.5f; }, false, 0, ""},
      {10, [](Variable& v) { v.Nb_Parti_par_Swarm_max = 2147483648u; }, false, 0,
       "Max Nb Parti/SwarmValue must be Less than 2147483647"},
      {10, [](Variable& v) { v.Nb_Parti_par_Swarm_max = 2147483647u; }, false, 0, ""},
      {11, [](Variable& v) { v.Nb_Parti_par_Swarm_Min = 3; }, false, 0, ""},
      {11, [](Variable& v) { v.Nb_Parti_par_Swarm_Min = 2; }, false, 0, "Min Nb Parti/SwarmValue must be > 3"},
      {11, [](Variable& v) { v.Nb_Parti_par_Swarm_Min = 21; }, false, 0,
       "Min Nb Parti/SwarmValue must be < than Max Nb Parti/Swarm"},
      {12, [](Variable& v) { v.Nb_Parti_par_Swarm_Initial = 3; v.Nb_Parti_par_Swarm_Min = 3; }, false, 0,
       "Initial Nb Parti/SwarmValue must be > 3"},
      {12, [](Variable& v) { v.Nb_Parti_par_Swarm_Initial = 21; }, false, 0,
       "Initial Nb Parti/SwarmValue must be <= than Max Nb Parti/Swarm and >= Min Nb Parti/Swarm"},
      {12, [](Variable& v) { v.Nb_Parti_par_Swarm_Initial = 5; v.Nb_Parti_par_Swarm_Min = 6; }, false, 0,
       "Initial Nb Parti/SwarmValue must be <= than Max Nb Parti/Swarm and >= Min Nb Parti/Swarm"},
      {14, [](Variable& v) { v.Nb_Swarm_Initial = 5; v.Nb_Swarm_max = 5; }, false, 0, ""},
      {14, [](Variable& v) { v.Nb_Swarm_Initial = 4; }, false, 0, "Initial Nb SwarmValue must be > 4"},
      {14, [](Variable& v) { v.Nb_Swarm_Initial = 21; }, false, 0, "Initial Nb SwarmValue must be <= Max Nb Swarm"},
      {16, [](Variable& v) { v.Inertia_Min = 0.0f; }, false, 0, "Inertia MinValue must be > 0"},
      {16, [](Variable& v) { v.Inertia_Min = 1.0f; }, false, 0, "Inertia MinValue must be < Inertia Max"},
      {19, [](Variable& v) { v.Nb_itera_no_new = 0; }, true, 1,
       "Erreur fichier d'importation ligne:4  Nb Itera no New Value must be > 0"},
      {20, [](Variable& v) { v.Pourcent_Mutation = 101; }, false, 0, "% Mutation Value must be <= 100"},
      {20, [](Variable& v) { v.Pourcent_Mutation = 100; }, false, 0, ""},
      {21, [](Variable& v) { v.Pourcent_Mutation_Genesis = 150; v.Pourcent_Mutation = 0; }, true, 0,
       "Erreur fichier d'importation ligne:3  % Mutation Genesis Value must be <= 100"},
      {22, [](Variable& v) { v.Nb_Itera_Max = 0; }, false, 0, "Nb Max Itera Value must be > 0"},
      {2, [nan](Variable& v) { v.Social_Min = nan; }, false, 0, ""},  // not-a-number fails no rule
      {16, [nan](Variable& v) { v.Inertia_Min = nan; v.Inertia_max = nan; }, false, 0, ""},
      {1, [](Variable& v) { v.Social_Max = -5.0f; }, false, 0, ""},  // codes without rules
      {13, [](Variable& v) { v.Nb_Swarm_max = 0; }, false, 0, ""},
      {35, [](Variable&) {}, false, 0, ""},
  };
  for (const Rule_case& c : cases) {
    SCOPED_TRACE(c.expected);
    SCOPED_TRACE(c.code);
    Message_capture messages;
    Tot_data store;
    // Creates just enough sets for the index to exist. With index 4 there are five, and only the
    // last is changed, so the message also shows that the right set was read.
    store.Central_variable.assign(c.set + 1, valid_set());
    c.change(store.Central_variable[c.set]);
    store.Test_erreur_speci(c.code, c.from_file, c.set);
    // When the rules pass, the call must leave no trace: no message, the flag still down and the
    // text still at its initial "none".
    if (*c.expected == '\0') {
      EXPECT_TRUE(messages.shown.empty());
      EXPECT_FALSE(store.Erreur_detecte);
      EXPECT_EQ(store.String_dans_Box, "none");
    } else {
      EXPECT_EQ(messages.only(), c.expected);
      // The text shown also stays in the store, where it can be read after the call.
      EXPECT_EQ(store.String_dans_Box, c.expected);
      EXPECT_TRUE(store.Erreur_detecte);
    }
  }
}

TEST(Validation, WindowInputTestsTheFirstSetWhateverTheIndex) {
  Message_capture messages;
  Tot_data store;
  store.Central_variable.assign(2, valid_set());
  // Set 1 is broken and its index is passed, but nothing is reported, because window input is
  // tested against set 0. With from_file true, as in the cases above, the index does select the
  // set.
  store.Central_variable[1].Pourcent_Mutation = 500;
  store.Test_erreur_speci(20, false, 1);
  EXPECT_TRUE(messages.shown.empty());
  store.Central_variable[0].Pourcent_Mutation = 500;
  store.Test_erreur_speci(20, false, 1);
  EXPECT_EQ(messages.only(), "% Mutation Value must be <= 100");
}

TEST(Validation, CodeZeroShowsTheCallersMessageAndRaisesTheFlag) {
  Message_capture messages;
  Tot_data store;
  // Code 0 has no rule behind it: the text has to be in place before the call, which shows it
  // unchanged and raises the flag.
  store.String_dans_Box = "Error: File Path Empty ";
  store.Test_erreur_speci(0, false, 0);
  EXPECT_EQ(messages.only(), "Error: File Path Empty ");
  EXPECT_TRUE(store.Erreur_detecte);
}

// This call lowers the flag first and raises it again only if a rule fails, so an earlier error
// does not survive it. Its message is left in String_dans_Box without being shown.
TEST(Validation, ReturnObjNameLowersTheFlagAndShowsNothing) {
  Message_capture messages;
  Tot_data store;
  store.Central_variable.assign(1, valid_set());
  store.Central_variable[0].Nb_Itera_Max = 0;
  store.Erreur_detecte = true;
  // The second argument switches the rule on. Nb_Itera_Max is 0 and would fail, but with false the
  // rule is not run and the flag just goes down.
  store.Return_Obj_name_and_spe_test(22, false, 0);
  EXPECT_FALSE(store.Erreur_detecte);
  store.Return_Obj_name_and_spe_test(22, true, 0);
  EXPECT_TRUE(store.Erreur_detecte);
  EXPECT_EQ(store.String_dans_Box, "Nb Max Itera Value must be > 0");
  // The store has one set, so index 7 is outside the list; the flag raised by the previous call
  // must still be lowered.
  store.Return_Obj_name_and_spe_test(22, true, 7);  // no such set: nothing to test
  EXPECT_FALSE(store.Erreur_detecte);
  EXPECT_TRUE(messages.shown.empty());
}

struct Parse_fail_case {
  std::uint16_t code;
  const char* text;
  bool from_file;
  // Selects the locale with a decimal comma; otherwise the one with a decimal point is used.
  bool comma;
  const char* expected;
  // Where the text was read. It is added in brackets at the end of the message, and an empty place
  // adds nothing.
  const char* place = "";  // Lieu_du_texte
};

// The range named depends on how far the text can be read. For code 20, "12.5" is a number but not
// a whole one, so the unsigned range is given; "abc" is no number at all, so the range for doubles
// is given although the field is unsigned. "1,5" counts as a number under the comma locale and
// gets the unsigned range. An empty text is shown as "Empty".
TEST(Validation, ParseFailuresNameTheFieldTheRangeAndTheText) {
  const Parse_fail_case cases[] = {
      {20, "12.5", false, false,
       "Erreur:% Mutation Need to be a NUMBER between 0 and 4,294,967,295 with NO decimal. Currently:12.5"},
      {20, "abc", false, false, "Erreur:% Mutation Need to be a NUMBER between -1.7e308 and + 1.7e308. Currently:abc"},
      {20, "", false, false, "Erreur:% Mutation Need to be a NUMBER between -1.7e308 and + 1.7e308. Currently:Empty"},
      {10, "-3", true, false,
       "Erreur:Max Nb Parti/Swarm In Importation text Need to be a NUMBER between 0 and 4,294,967,295 with NO "
       "decimal. Currently:-3"},
      {1, "1e39", true, false,
       "Erreur:Max Social constant In Importation text Need to be a NUMBER between \u00b13.4e-38 to \u00b13,4e38. "
       "Currently:1e39"},
      {1, "-5e38", false, false,
       "Erreur:Max Social constant Need to be a NUMBER between \u00b13.4e-38 to \u00b13,4e38. Currently:-5e38"},
      {15, "x", true, false,
       "Erreur:Inertia Max In Importation text Need to be a NUMBER between \u00b11.7e-308 and \u00b11.7e308. "
       "Currently:x"},
      {42, "Time", true, false,
       "Erreur:Time val In Importation text Need to be a NUMBER between \u00b11.7e-308 and \u00b11.7e308. "
       "Currently:Time"},
      {43, "", true, false,
       "Erreur:Signal val In Importation text Need to be a NUMBER between \u00b11.7e-308 and \u00b11.7e308. "
       "Currently:Empty"},
      {36, "1e999", true, false,
       "Erreur:Kd Max In Importation text Need to be a NUMBER between \u00b11.7e-308 and \u00b11.7e308. "
       "Currently:1e999"},
      {17, "1,5", false, true,
       "Erreur: +Score BestG Need to be a NUMBER between 0 and 4,294,967,295 with NO decimal. Currently:1,5"},
      {18, "1.5", false, false,
       "Erreur: +Score BBestG Need to be a NUMBER between 0 and 4,294,967,295 with NO decimal. Currently:1.5"},
      // A separator of another locale is named, and so is the place the text was read at.
      {43, "6.6431", true, true,
       "Erreur:Signal val In Importation text Need to be a NUMBER between \u00b11.7e-308 and \u00b11.7e308. "
       "Currently:6.6431 (decimal separator in this locale: \",\") (line 1 of d.txt)",
       "line 1 of d.txt"},
      {9, "0,729", true, false,
       "Erreur:Initial Constriction constant In Importation text Need to be a NUMBER between \u00b11.7e-308 and "
       "\u00b11.7e308. Currently:0,729 (decimal separator in this locale: \".\") (line 3 of kd.txt)",
       "line 3 of kd.txt"},
      {35, "nan", true, false,
       "Erreur:Rmax Max In Importation text Need to be a NUMBER between \u00b11.7e-308 and \u00b11.7e308. "
       "Currently:nan (line 4)",
       "line 4"},
  };
  for (const Parse_fail_case& c : cases) {
    SCOPED_TRACE(c.expected);
    Message_capture messages;
    Tot_data store;
    // The locale has to be set before the call, since it decides both whether the text counts as a
    // number and which separator the message names.
    store.Locale_nombre = c.comma ? Comma_locale() : Point_locale();
    // The flag starts raised to show that the call lowers it. A caller therefore cannot learn of a
    // parse failure from Erreur_detecte.
    store.Erreur_detecte = true;
    store.Text_a_analyser = c.text;
    store.Lieu_du_texte = c.place;
    // The store has no parameter set here, so the call must work without reading one. The index 3
    // does not appear in the message either, even for a file.
    store.Test_erreur_TryParce_fail(c.code, c.from_file, 3);
    EXPECT_EQ(messages.only(), c.expected);
    EXPECT_EQ(store.String_dans_Box, c.expected);
    EXPECT_FALSE(store.Erreur_detecte);
  }
}

// The label is kept in the store between calls, so both calls must use the same object. Code 99
// has no label and the second message repeats the one that code 22 left behind.
TEST(Validation, UnknownCodeKeepsTheLastLabel) {
  Message_capture messages;
  Tot_data store;
  store.Text_a_analyser.assign(1, 'q');
  store.Test_erreur_TryParce_fail(22, false, 0);
  store.Test_erreur_TryParce_fail(99, false, 0);
  // Asserted first because the next line reads the second message by index.
  ASSERT_EQ(messages.shown.size(), 2u);
  EXPECT_EQ(messages.shown[1], "Erreur:Nb Max Itera Need to be a NUMBER between -1.7e308 and + 1.7e308. Currently:q");
}

}  // namespace
}  // namespace Brenvale
