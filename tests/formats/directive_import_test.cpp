/*
 * Exercises the two-step import of a directive: selection checks the type line and counts the
 * parameter sets, then reading parses the fields of those sets into the store. The fixture holds
 * one store that both steps share and a capture of the messages they show. Selection has to come
 * first, because it sizes Central_variable and fixes the number of sets that reading will fill.
 * Most cases build their lines from one valid settings string and change a single part of it.
 * Refusals are tested for their exact text and for the store keeping what it held before.
 */
#include "formats/directive_import.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/message_capture.h"
#include "tests/support/temp_files.h"

namespace Brenvale {
namespace {

using Brenvale::testing::Message_capture;
using Brenvale::testing::Temp_folder;
using Lines = std::vector<std::string>;

// Fields 0 to 22 of a data line that passes every rule.
const std::string settings = "2.5|0.5|1.5|2.5|0.5|1.5|0.9|0.5|0.729|0.9|0.4|20|4|8|20|10|10|7|9|20|1|10|300";
const std::string header = "Social Max|Min|...";

Lines directive(const std::string& type, const Lines& data) {
  Lines lines{"type test | " + type, header};
  lines.insert(lines.end(), data.begin(), data.end());
  return lines;
}

class Directive : public ::testing::Test {
 protected:
  // Reading parses numbers by the store's locale. A test that replaces the store with a new
  // Tot_data must set the locale again before it reads, while tests that only select leave it out.
  Directive() { store.Locale_nombre = Point_locale(); }

  // Selection then reading, as a start does it.
  bool import(const std::string& type, const Lines& data) {
    const Lines lines = directive(type, data);
    // A refused selection ends the import here, since reading relies on the count and the sets
    // that selection put into the store.
    if (!Select_directive_lines(store, lines, "").Accepted) return false;
    return Read_directive_lines(store, lines);
  }

  // Shown messages pile up over the cases of a test, so loops that expect exactly one message
  // clear messages.shown first.
  Message_capture messages;
  Tot_data store;
};

// Selection alone is under test, so no locale is set. The grid rows, button and attribution follow
// the type. The window selection shows in the label of type 3: 0 gives "File path" and 3 gives
// "Kon file path". The padded " 2 " must be taken as type 2.
TEST_F(Directive, SelectionSetsUpTheWindowForEachType) {
  struct Case {
    const char* type;
    int window_selection;
    Lines rows;
    const char* button;
    bool concentration;
    Lines attribution;
    const char* label;
  };
  const Case cases[] = {
      {"0", -1, {"Rmax", "Kd", "Rkd"}, "Load Path", false, {"Kd"}, "Kd file path"},
      {"1", 0, {"Rmax", "Kon", "Koff", "Rini"}, "Load Path + (M)", true, {"Kon"}, "Kon file path"},
      {"2", 1, {"Koff", "Rfinal"}, "Load Path", false, {"Koff"}, "Koff file path"},
      {"3", 0, {"Rmax", "Kon", "Koff", "Rini", "Rfinal"}, "Load Path + (M)", true, {"Kon", "Koff"}, "File path"},
      {"3", 3, {"Rmax", "Kon", "Koff", "Rini", "Rfinal"}, "Load Path + (M)", true, {"Kon", "Koff"}, "Kon file path"},
      {" 2 ", 2, {"Koff", "Rfinal"}, "Load Path", false, {"Koff"}, "Koff file path"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.type) + " / " + std::to_string(c.window_selection));
    store = Tot_data();
    const auto s = Select_directive_lines(store, directive(c.type, {settings, settings, settings}), "", c.window_selection);
    EXPECT_TRUE(messages.shown.empty());
    ASSERT_TRUE(s.Accepted);
    EXPECT_EQ(s.Grid_rows, c.rows);
    EXPECT_EQ(s.Load_button_text, c.button);
    EXPECT_EQ(s.Concentration_visible, c.concentration);
    EXPECT_EQ(s.Path_attribution, c.attribution);
    EXPECT_EQ(s.Path_label, c.label);
    EXPECT_EQ(store.Type_test, s.Type_test);
    // Three data lines give three sets, and with an empty run count the number of runs falls back
    // to the same 3.
    EXPECT_EQ(store.Central_variable.size(), 3u);
    EXPECT_EQ(store.nb_ligne_in_import, 3);
    EXPECT_EQ(store.Nb_itera_a_faire, 3);
    EXPECT_TRUE(store.Est_importer);
  }
}

// The run count is the larger of the typed number and the number of sets. With three sets, "10"
// gives 10 and " 4 " gives 4, while "2", "-5", "abc" and an empty text give 3. The number of lines
// to import stays 3 throughout.
TEST_F(Directive, NbTestRaisesTheRunCountOnly) {
  struct Case {
    const char* nb_test;
    std::int32_t expected;
  };
  const Case cases[] = {{"", 3}, {"10", 10}, {"2", 3}, {"abc", 3}, {" 4 ", 4}, {"-5", 3}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.nb_test);
    store = Tot_data();
    Select_directive_lines(store, directive("1", {settings, settings, settings}), c.nb_test);
    EXPECT_EQ(store.Nb_itera_a_faire, c.expected);
    EXPECT_EQ(store.nb_ligne_in_import, 3);
  }
}

// The three messages follow the order of the checks: the shape of the first line, then the type
// value, then the number of lines. "type test | 2" on its own passes the first two and is refused
// as too short. "1.0" is refused although it equals 1, because the type must be written as one of
// the four digits.
TEST_F(Directive, RefusedSelectionsLeaveTheStoreUnchanged) {
  struct Case {
    Lines lines;
    const char* expected;
  };
  const char* first_line =
      "Error: Import file first line need to be like: type test | 0(Kd) or 1(Kon) or 2(Koff) or 3(Kon et Koff)";
  const char* type = "Error: Import file, type test need to be 0(Kd) 1(Kon) 2(Koff) 3(Kon et Koff)";
  const char* too_short =
      "Error: Import file need at least 3 lines: type test line, header line, one line per parameter set";
  const Case cases[] = {
      {{"type test | 3 | more", header, settings}, first_line},
      {{"type test 3", header, settings}, first_line},
      {{}, first_line},
      {{"type test | 7", header, settings}, type},
      {{"type test | x", header, settings}, type},
      {{"type test | 1.0", header, settings}, type},
      {{"type test | -1", header, settings}, type},
      {{"type test | 2", header}, too_short},
      {{"type test | 2"}, too_short},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.lines.empty() ? "(empty)" : c.lines[0]);
    messages.shown.clear();
    store = Tot_data();
    // The store is filled with values that a selection would overwrite: four sets, a marker of 77,
    // type 1 and four runs. The run count "10" passed below would show up as 10 if anything were
    // written before the refusal.
    store.Central_variable.resize(4);
    store.Central_variable[3].Nb_Itera_Max = 77;
    store.Type_test = 1;
    store.Nb_itera_a_faire = 4;
    const auto s = Select_directive_lines(store, c.lines, "10");
    EXPECT_FALSE(s.Accepted);
    EXPECT_EQ(messages.only(), c.expected);
    EXPECT_FALSE(store.Erreur_detecte);
    EXPECT_EQ(store.Central_variable.size(), 4u);
    EXPECT_EQ(store.Central_variable[3].Nb_Itera_Max, 77u);
    EXPECT_EQ(store.Type_test, 1);
    EXPECT_EQ(store.Nb_itera_a_faire, 4);
    EXPECT_FALSE(store.Est_importer);
  }
}

// Bounds follow the 23 settings as a Max and Min pair per variable, so the comment's column moves
// with the type. Type 2 has two variables: its bounds are fields 23 to 26 and its comment is field
// 27. Type 0 has three, which puts the comment in field 29.
TEST_F(Directive, EachTypeReadsItsBoundsAndCommentColumns) {
  struct Case {
    const char* type;
    const char* bounds;
    std::vector<double> max;
    std::vector<double> min;
  };
  const Case cases[] = {
      {"0", "500|1|1e-5|1e-11|10|-10", {500, 1e-5, 10}, {1, 1e-11, -10}},
      {"1", "500|1|1e8|1e2|1|1e-6|5|-5", {500, 1e8, 1, 5}, {1, 1e2, 1e-6, -5}},
      {"2", "1|1e-6|50|-50", {1, 50}, {1e-6, -50}},
      {"3", "500|1|1e8|1e2|1|1e-6|5|-5|50|-50", {500, 1e8, 1, 5, 50}, {1, 1e2, 1e-6, -5, -50}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.type);
    store = Tot_data();
    // The new store has lost the locale that the fixture set.
    store.Locale_nombre = Point_locale();
    ASSERT_TRUE(import(c.type, {settings + "|" + c.bounds + "| first set ", settings + "|" + c.bounds + "|second"}));
    EXPECT_TRUE(messages.shown.empty());
    ASSERT_EQ(store.Central_variable.size(), 2u);
    const Variable& v = store.Central_variable[0];
    EXPECT_EQ(v.nb_Var, c.max.size());
    EXPECT_EQ(v.All_val_Max, c.max);
    EXPECT_EQ(v.All_val_Min, c.min);
    EXPECT_EQ(v.All_val_Result.size(), c.max.size());
    EXPECT_EQ(v.Val_variable, std::vector<bool>(c.max.size(), true));
    // The first comment was written with a blank on both sides, which must be trimmed.
    EXPECT_EQ(v.Commentaire, "first set");
    EXPECT_EQ(store.Central_variable[1].Commentaire, "second");
    EXPECT_EQ(v.Social_Max, 2.5f);
    // 0.729 and 0.4 have no exact binary form, so the expected values need the f suffix to equal
    // what is stored. They also occur once in the settings, as do 8, 7, 9 and 300, so a shifted
    // column cannot pass unnoticed.
    EXPECT_EQ(v.Contriction_Initial, 0.729f);
    EXPECT_EQ(v.Inertia_Min, 0.4f);
    EXPECT_EQ(v.Nb_Parti_par_Swarm_Initial, 8u);
    EXPECT_EQ(v.Chance_mutation, 10u);
    EXPECT_EQ(v.Ratio_initial_explo, 7u);
    EXPECT_EQ(v.nb_itera_explo_inertia, 9u);
    EXPECT_EQ(v.Pourcent_Mutation_Genesis, 10u);
    EXPECT_EQ(v.Nb_Itera_Max, 300u);
  }
}

// Whether a variable is held fixed depends on the trimmed texts of its bounds, not on their
// values. "1e-5" and "0.00001" are the same number but differ as text, so that variable stays
// free, while " 7 " and "7" match after trimming and fix theirs.
TEST_F(Directive, IdenticalBoundTextsHoldTheVariableFixed) {
  ASSERT_TRUE(import("2", {settings + "|1e-5|1e-5|50|-50|c", settings + "|1e-5|0.00001| 7 |7|c"}));
  EXPECT_EQ(store.Central_variable[0].Val_variable, (std::vector<bool>{false, true}));
  EXPECT_EQ(store.Central_variable[1].Val_variable, (std::vector<bool>{true, false}));
}

TEST_F(Directive, CommentIsNanWithoutItEndsAtItsBarAndIsUtf8) {
  ASSERT_TRUE(import("2", {settings + "|1|0|1|0", settings + "|1|0|1|0|done|", settings + "|1|0|1|0|ok|x|y",
                           settings + "|1|0|1|0|caf\xE9 \xFF\xFE", settings + "|1|0|1|0|caf\u00e9",
                           settings + "|1|0|1|0|\x1B]0;owned\x07red\x1B[31m\tcell\r"}));
  // "Nan" is the text stored when a line stops after its bounds.
  EXPECT_EQ(store.Central_variable[0].Commentaire, "Nan");
  // A single bar at the very end closes the comment and is not part of it.
  EXPECT_EQ(store.Central_variable[1].Commentaire, "done");
  // Its bars are the comment's own: it is never cut at one.
  EXPECT_EQ(store.Central_variable[2].Commentaire, "ok|x|y");
  // A terminal's escape sequences would reach the table, the results file and the report raw.
  EXPECT_EQ(store.Central_variable[5].Commentaire, "\uFFFD]0;owned\uFFFDred\uFFFD[31m cell");
  // Bytes that are not UTF-8 would go raw into the UTF-8 results file: each becomes U+FFFD.
  EXPECT_EQ(store.Central_variable[3].Commentaire, "caf\uFFFD \uFFFD\uFFFD");
  // Valid UTF-8 passes unchanged, unlike the lone \xE9 byte of the set before it.
  EXPECT_EQ(store.Central_variable[4].Commentaire, "caf\u00e9");
}

// Of the five data lines the last three are blank, so two sets remain. A blank line between two
// sets is different: it counts as a set, and reading refuses it for having one field.
TEST_F(Directive, BlankLinesAtTheEndAreNoParameterSets) {
  const Lines lines = directive("2", {settings + "|1|0|1|0|a", settings + "|1|0|1|0|b", "", "  \t", ""});
  ASSERT_TRUE(Select_directive_lines(store, lines, "").Accepted);
  EXPECT_EQ(store.nb_ligne_in_import, 2);
  EXPECT_EQ(store.Nb_itera_a_faire, 2);
  ASSERT_TRUE(Read_directive_lines(store, lines));
  EXPECT_TRUE(messages.shown.empty());
  EXPECT_EQ(store.Central_variable[1].Commentaire, "b");

  Temp_folder folder;
  // The same rule through a file, with CR LF line ends and a last line that holds one blank.
  const std::string path = folder.write("d.txt", "type test | 2\r\n" + header + "\r\n" + settings + "|1|0|1|0|f\r\n\r\n \r\n");
  store = Tot_data();
  store.Locale_nombre = Point_locale();
  ASSERT_TRUE(Select_directive_file(store, path, "").Accepted);
  EXPECT_EQ(store.nb_ligne_in_import, 1);
  ASSERT_TRUE(Read_directive_file(store, path));
  EXPECT_TRUE(messages.shown.empty());
  EXPECT_EQ(store.Central_variable[0].Commentaire, "f");
}

// Field faults surface in the reading step, after selection has accepted the lines. The two arrays
// below are matched by index, so a case added to one needs its message at the same place in the
// other.
TEST_F(Directive, FailuresNameTheFieldOrTheLineAndLeaveTheSetsAsTheyWere) {
  const std::string kd = "|500|1|1e-5|1e-11|10|-10|c";
  const std::string in_file = " In Importation text Need to be a NUMBER between ";
  struct Case {
    Lines data;
    const char* expected;
  };
  // Field 21 is 150 here instead of 10, above the limit of 100.
  const std::string genesis = "2.5|0.5|1.5|2.5|0.5|1.5|0.9|0.5|0.729|0.9|0.4|20|4|8|20|10|10|7|9|20|1|150|300";
  // Field 0, the social maximum, is 0.2 and so falls below the minimum of 0.5 in field 1.
  const std::string social = "0.2|0.5|1.5|2.5|0.5|1.5|0.9|0.5|0.729|0.9|0.4|20|4|8|20|10|10|7|9|20|1|10|300";
  const std::string decimal_count = "2.5|0.5|1.5|2.5|0.5|1.5|0.9|0.5|0.729|0.9|0.4|20.5|4|8|20|10|10|7|9|20|1|10|300";
  const std::string text_single = "abc|0.5|1.5|2.5|0.5|1.5|0.9|0.5|0.729|0.9|0.4|20|4|8|20|10|10|7|9|20|1|10|300";
  const std::string short_line = "  29 fields separated by | needed (23 settings, then Max and Min of Rmax, Kd, Rkd; "
                                 "a comment may follow), found ";
  // Lines are counted from 1: the first parameter set stands on line 3.
  const std::string cases_expected[] = {
      "Erreur fichier d'importation ligne:3  % Mutation Genesis Value must be <= 100",
      "Erreur fichier d'importation ligne:4  Min Social constantValue must be < than Max Social constant",
      "Erreur:Max Nb Parti/Swarm" + in_file + "0 and 4,294,967,295 with NO decimal. Currently:20.5 (line 4)",
      "Erreur:Max Social constant" + in_file + "\u00b11.7e-308 and \u00b11.7e308. Currently:abc (line 3)",
      "Error: Kd max =< Kd min (line 3)",
      "Erreur fichier d'importation ligne:4" + short_line + "28",
      "Erreur fichier d'importation ligne:4" + short_line + "22",
      "Erreur:Kd Max" + in_file + "\u00b11.7e-308 and \u00b11.7e308. Currently:1..5 (line 3)",
      // A short first line is refused too, instead of running with zeros.
      "Erreur fichier d'importation ligne:3" + short_line + "1",
      "Erreur fichier d'importation ligne:4" + short_line + "1",
      // Not-a-number and infinite values are refused as bounds and as settings.
      "Erreur:Rmax Max" + in_file + "\u00b11.7e-308 and \u00b11.7e308. Currently:nan (line 3)",
      "Erreur:Kd Min" + in_file + "\u00b11.7e-308 and \u00b11.7e308. Currently:-Infinity (line 3)",
      "Erreur:Max Social constant" + in_file + "\u00b13.4e-38 to \u00b13,4e38. Currently:NaN (line 3)",
  };
  // Type 0 needs 23 settings and 6 bounds, 29 fields in all. Leaving out the last Min gives 28,
  // cutting the settings at their last bar gives 22, and both "2.5" and an empty line count as 1.
  // In field 0, "abc" is answered with the range of a double and "NaN" with that of a float.
  const Lines cases_data[] = {
      {genesis + kd},
      {settings + kd, social + kd},
      {settings + kd, decimal_count + kd},
      {text_single + kd},
      {settings + "|500|1|1e-11|1e-5|10|-10|c"},
      {settings + kd, settings + "|500|1|1e-5|1e-11|10"},
      {settings + kd, settings.substr(0, settings.rfind('|'))},
      {settings + "|500|1|1..5|1e-11|10|-10|c"},
      {"2.5"},
      {settings + kd, "", settings + kd},
      {settings + "|nan|1|1e-5|1e-11|10|-10|c"},
      {settings + "|500|1|1e-5|-Infinity|10|-10|c"},
      {"NaN" + settings.substr(settings.find('|')) + kd},
  };
  for (std::size_t i = 0; i < std::size(cases_data); ++i) {
    SCOPED_TRACE(cases_expected[i]);
    messages.shown.clear();
    store = Tot_data();
    store.Locale_nombre = Point_locale();
    const Lines lines = directive("0", cases_data[i]);
    ASSERT_TRUE(Select_directive_lines(store, lines, "").Accepted);
    store.Central_variable[0].Commentaire = "before";
    EXPECT_FALSE(Read_directive_lines(store, lines));
    EXPECT_EQ(messages.only(), cases_expected[i]);
    EXPECT_FALSE(store.Erreur_detecte);
    EXPECT_EQ(store.Central_variable[0].Commentaire, "before");
    EXPECT_EQ(store.Central_variable[0].Social_Max, 0.0f);
  }
  // The same text passes as a double where the comma is the decimal separator.
  messages.shown.clear();
  store = Tot_data();
  store.Locale_nombre = Comma_locale();
  const std::string comma_settings = "2,5|0,5|1,5|2,5|0,5|1,5|0,9|0,5|0,729|0,9|0,4|20|4|8|20|10|10|7|9|20|1|10|300";
  ASSERT_TRUE(import("0", {comma_settings + "|500|1|1,5|1e-11|10|-10|c"}));
  // Index 1 is Kd, whose maximum was written as "1,5".
  EXPECT_EQ(store.Central_variable[0].All_val_Max[1], 1.5);
  EXPECT_EQ(store.Central_variable[0].Contriction_Initial, 0.729f);
}

// Reading takes the current text but the number of sets found at selection. The third edited set
// is therefore ignored, and the new values 9, "a2" and "b2" replace the old ones.
TEST_F(Directive, ReadingAgainUsesEditedLinesWithTheCountOfTheSelection) {
  const Lines first = directive("2", {settings + "|1|0|1|0|a", settings + "|1|0|1|0|b"});
  ASSERT_TRUE(Select_directive_lines(store, first, "").Accepted);
  Lines edited = directive("2", {settings + "|9|0|1|0|a2", settings + "|1|0|1|0|b2", settings + "|1|0|1|0|c"});
  ASSERT_TRUE(Read_directive_lines(store, edited));
  EXPECT_EQ(store.Central_variable.size(), 2u);
  EXPECT_EQ(store.Central_variable[0].All_val_Max[0], 9.0);
  EXPECT_EQ(store.Central_variable[1].Commentaire, "b2");

  edited.pop_back();
  edited.pop_back();
  EXPECT_FALSE(Read_directive_lines(store, edited));
  EXPECT_EQ(messages.only(), "Error: Import file changed since its selection, line 4 is missing");
  EXPECT_EQ(store.Central_variable[1].Commentaire, "b2");
}

TEST_F(Directive, FilesAreReadWithTheirEncodingAndMissingFilesAreNamed) {
  Temp_folder folder;
  // The file opens with a UTF-8 byte order mark and ends its lines with a lone CR; neither may
  // disturb the type line or the comment.
  const std::string path =
      folder.write("d.txt", "\xEF\xBB\xBFtype test | 2\r" + header + "\r" + settings + "|1|0|1|0|utf8\r");
  ASSERT_TRUE(Select_directive_file(store, path, "").Accepted);
  ASSERT_TRUE(Read_directive_file(store, path));
  EXPECT_EQ(store.Central_variable[0].Commentaire, "utf8");
  EXPECT_TRUE(messages.shown.empty());

  const std::string missing = folder.path("gone.txt");
  EXPECT_FALSE(Select_directive_file(store, missing, "").Accepted);
  EXPECT_FALSE(Read_directive_file(store, missing));
  const std::string gone = "Error: Cannot open file: " + missing + " (No such file or directory)";
  // Selection and reading each report the missing file once, and the set imported earlier is kept.
  EXPECT_EQ(messages.shown, (Lines{gone, gone}));
  EXPECT_EQ(store.Central_variable[0].Commentaire, "utf8");
}

TEST_F(Directive, BundledExamplesImport) {
  for (const char* name : {"kd", "kon", "koff", "kon_koff"}) {
    SCOPED_TRACE(name);
    const std::string path = std::string(TESSEL_SOURCE_DIR) + "/examples/directives/" + name + ".txt";
    store = Tot_data();
    store.Locale_nombre = Point_locale();
    ASSERT_TRUE(Select_directive_file(store, path, "").Accepted);
    ASSERT_TRUE(Read_directive_file(store, path));
    EXPECT_EQ(store.Central_variable.size(), 1u);
    // "Nan" stands for a missing comment, so this requires every bundled example to carry one.
    EXPECT_NE(store.Central_variable[0].Commentaire, "Nan");
  }
  // Checked once after the loop, because nothing clears the messages between the four examples.
  EXPECT_TRUE(messages.shown.empty());
}

}  // namespace
}  // namespace Brenvale
