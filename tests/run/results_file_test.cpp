// The results file: exact header and line layouts, number texts in both locales, and the file's
// create-then-append life.
#include "run/results_file.h"

#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "run/placeholders.h"
#include "run_fixtures.h"

namespace Brenvale {
namespace {

// A placeholder is {index} or {index,width}: a positive width pads on the left, a negative one on
// the right. What cannot be read as a placeholder, or names a value that was not given, is copied
// unchanged rather than reported.
TEST(Format_text, PlaceholdersAndWidths) {
  struct Case {
    const char* format;
    const char* expected;
  };
  // For {0,5} the text "ab" gets three spaces in front. For {2,3} the "é" is one character but two
  // bytes in UTF-8, and it gets two spaces; counting bytes would give it one.
  const Case cases[] = {
      {"{0}|{1}", "ab|cd"},
      {"[{0,5}]", "[   ab]"},
      {"[{0,-5}]", "[ab   ]"},
      {"[{1,1}]", "[cd]"},             // a longer text is never cut
      {"[{2,3}] {x} {0", "[  é] {x} {0"},  // width in characters; malformed pieces copied
      {"{3}", "{3}"},                   // missing value
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.format);
    EXPECT_EQ(Format_text(c.format, {"ab", "cd", "é"}), c.expected);
  }
}

// A directive run puts a "Type  test" line and the columns of the settings and bounds before the
// result columns; a run without a directive has the result columns alone. Both end in CRLF, and
// the flag changes the header only, since Result_line takes no such argument.
TEST(Result_file_header, EveryTestTypeWithAndWithoutDirective) {
  struct Case {
    std::uint16_t type_test;
    bool directive_run;
    const char* expected;
  };
  // The spacing is part of the format and is not the same for each type: Kd has "||Variable" and
  // "|Nb D'iteration" where the other types have a space after the bar. Making them uniform would
  // change the header by which an existing file is recognised.
  const Case cases[] = {
    {0, false, "Nb D'iteration  | Duration   | Meilleur type swarm  | Constant Social  | Constant Cognitive  | Constante Constriction  | nb partie vivante  | nb parti morte  | nb_tour_depuis_purge  | nb_tour_vivant  ||Variable   Rmax        | Kd               | Rkd         | Fit Square       | Commentaire\r\n"},
    {0, true, "Type  test Kd\r\nConstante| Social: Max | Min   | Initial | Cognitive: Max | Min   | Initial | Constriction: Max | Min   | Initial | Inertia: Max | Min   | Nb Parti/Swarm: Max | Min   | Initial | Nb Swarm : Max | Initial | Pourcent mutation | +Score BBest G | Nb itera no New | % Mutation | % Mutation Genesis |Variable| Rmax: Max         | Min         | Kd: Max         | Min         | Rkd: Max         | Min         |Nb D'iteration  | Duration   | Meilleur type swarm  | Constant Social  | Constant Cognitive  | Constante Constriction  | nb partie vivante  | nb parti morte  | nb_tour_depuis_purge  | nb_tour_vivant  ||Variable   Rmax        | Kd               | Rkd         | Fit Square       | Commentaire\r\n"},
    {1, false, "Nb D'iteration  | Duration   | Meilleur type swarm  | Constant Social  | Constant Cognitive  | Constante Constriction  | nb partie vivante  | nb parti morte  | nb_tour_depuis_purge  | nb_tour_vivant  || Variable   Rmax        | Kon             | Koff                | Rini              | Fit Square       | Commentaire\r\n"},
    {1, true, "Type  test Kon\r\nConstante| Social: Max | Min   | Initial | Cognitive: Max | Min   | Initial | Constriction: Max | Min   | Initial | Inertia: Max | Min   | Nb Parti/Swarm: Max | Min   | Initial | Nb Swarm : Max | Initial | Pourcent mutation | +Score BBest G | Nb itera no New | % Mutation | % Mutation Genesis |Variable| Rmax: Max         | Min         | Kon: Max         | Min         | Koff: Max         | Min         | Rini: Max         | Min         | Nb D'iteration  | Duration   | Meilleur type swarm  | Constant Social  | Constant Cognitive  | Constante Constriction  | nb partie vivante  | nb parti morte  | nb_tour_depuis_purge  | nb_tour_vivant  || Variable   Rmax        | Kon             | Koff                | Rini              | Fit Square       | Commentaire\r\n"},
    {2, false, "Nb D'iteration  | Duration   | Meilleur type swarm  | Constant Social  | Constant Cognitive  | Constante Constriction  | nb partie vivante  | nb parti morte  | nb_tour_depuis_purge  | nb_tour_vivant  || Variable   Koff        | Rfinal           | Fit Square       | Commentaire\r\n"},
    {2, true, "Type  test Koff\r\nConstante| Social: Max | Min   | Initial | Cognitive: Max | Min   | Initial | Constriction: Max | Min   | Initial | Inertia: Max | Min   | Nb Parti/Swarm: Max | Min   | Initial | Nb Swarm : Max | Initial | Pourcent mutation | +Score BBest G | Nb itera no New | % Mutation | % Mutation Genesis |Variable| Koff: Max         | Min         | Rfinal: Max         | Min         | Nb D'iteration  | Duration   | Meilleur type swarm  | Constant Social  | Constant Cognitive  | Constante Constriction  | nb partie vivante  | nb parti morte  | nb_tour_depuis_purge  | nb_tour_vivant  || Variable   Koff        | Rfinal           | Fit Square       | Commentaire\r\n"},
    {3, false, "Nb D'iteration  | Duration   | Meilleur type swarm  | Constant Social  | Constant Cognitive  | Constante Constriction  | nb partie vivante  | nb parti morte  | nb_tour_depuis_purge  | nb_tour_vivant  || Variable   Rmax        | Kon             | Koff                | Rini             | Rfinal      | Fit Square       | Commentaire\r\n"},
    {3, true, "Type  test Kon et Koff\r\nConstante| Social: Max | Min   | Initial | Cognitive: Max | Min   | Initial | Constriction: Max | Min   | Initial | Inertia: Max | Min   | Nb Parti/Swarm: Max | Min   | Initial | Nb Swarm : Max | Initial | Pourcent mutation | +Score BBest G | Nb itera no New | % Mutation | % Mutation Genesis |Variable| Rmax: Max         | Min         | Kon: Max         | Min         | Koff: Max         | Min         | Rini: Max         | Min         | Rfinal: Max         | Min         | Nb D'iteration  | Duration   | Meilleur type swarm  | Constant Social  | Constant Cognitive  | Constante Constriction  | nb partie vivante  | nb parti morte  | nb_tour_depuis_purge  | nb_tour_vivant  || Variable   Rmax        | Kon             | Koff                | Rini             | Rfinal      | Fit Square       | Commentaire\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "type " << c.type_test << " directive " << c.directive_run);
    EXPECT_EQ(Result_file_header(c.type_test, c.directive_run), c.expected);
  }
  // The known types are 0 to 3; another number gives an empty header instead of a guess.
  EXPECT_EQ(Result_file_header(4, true), "");
}

// The parameter set behind the expected lines. Most values differ from their neighbours so that
// swapped columns show, and a changed value here must be changed in both Kd lines and in the
// settings pieces of the kinetic test as well.
Variable Kd_set() {
  Variable set;
  set.Social_Max = 2.5F;
  set.Social_Min = 0.5F;
  set.Social_Initial = 1.5F;
  set.Cognitive_max = 2.0F;
  set.Cognitive_Min = 0.5F;
  set.Cognitive_Initial = 1.0F;
  // As a double, 0.9F is 0.89999998 to eight digits, yet the line must read "0.9": the float
  // fields have to be written with a float's precision.
  set.Contriction_max = 0.9F;
  set.Contriction_Min = 0.1F;
  set.Contriction_Initial = 0.7F;
  set.Inertia_max = 0.9F;
  set.Inertia_Min = 0.4F;
  set.Nb_Parti_par_Swarm_max = 40;
  set.Nb_Parti_par_Swarm_Min = 5;
  set.Nb_Parti_par_Swarm_Initial = 20;
  set.Nb_Swarm_max = 30;
  set.Nb_Swarm_Initial = 10;
  // The five counts from here on, without the inertia one, stand in the line as 5 | 0 | 50 | 10 |
  // 20, under "Pourcent mutation" to "% Mutation Genesis".
  set.Chance_mutation = 5;
  set.Ratio_initial_explo = 0;
  set.nb_itera_explo_inertia = 77;  // not part of the line
  set.Nb_itera_no_new = 50;
  set.Pourcent_Mutation = 10;
  set.Pourcent_Mutation_Genesis = 20;
  // The type comes first, then the vectors, which need one entry for each variable of that type:
  // for Kd these are Rmax, Kd and Rkd.
  set.change_type_test(0);
  // The line takes the bounds in pairs, the maximum before the minimum of each variable: 200 | 0 |
  // 1E-06 | 1E-10 | 10 | -10.
  set.All_val_Max = {200.0, 1e-6, 10.0};
  set.All_val_Min = {0.0, 1e-10, -10.0};
  set.All_val_Result = {95.5, 0.00052, 1.25};
  // Although it is a maximum, this is the number written under "Nb D'iteration", the first of the
  // result columns.
  set.Nb_Itera_Max = 1000;
  set.Duration_Result = 0.5;
  // Written as a word: true gives "Const Constriction" and false gives "Limit Vmax".
  set.Meilleur_type_de_warm_Result = true;
  set.Social_Result = 1.25F;
  set.Cognitive_Result = 0.75F;
  set.Contriction_Result = 0.5F;
  set.Nb_Parti_Vivante_Result = 18;
  set.Nb_Parti_Morte_Result = 7;
  set.Nb_Tour_depuis_Purge_Result = 3;
  set.Nb_Tour_Vivant_Result = 900;
  set.Fit_Result = 3.75;
  set.Commentaire = "run A";
  return set;
}

// The line right after the header. It has nine spaces in front, wider fields, and "||" before the
// fitted values.
const std::string kKdFirstLine =
    "         | 2.5         | 0.5   | 1.5     | 2              | 0.5   | 1       | 0.9               | 0.1   | 0.7     | 0.9          | 0.4   | 40                  | 5     | 20      | 30             | 10      | 5                 | 0              | 50              | 10         | 20                 |        | 200               | 0           | 1E-06            | 1E-10       | 10                | -10         |  1000          | 0.5        | Const Constriction   | 1.25             | 0.75                | 0.5                     | 18                 | 7               | 3                     | 900             || 95.5              | 0.00052    | 1.25       | 3.75       | run A\r\n";
// The layout of each later line: ten spaces in front, narrower fields, and an empty column where
// the first line has "||". The same values are in both, so only the spacing tells them apart.
const std::string kKdAppendedLine =
    "          | 2.5       | 0.5   | 1.5     | 2              | 0.5   | 1       | 0.9               | 0.1   | 0.7     | 0.9          | 0.4   | 40                  | 5     | 20      | 30             | 10      | 5                 | 0              | 50              | 10         | 20                 |        | 200        | 0          | 1E-06      | 1E-10      | 10         | -10        |   1000       | 0.5        | Const Constriction | 1.25       | 0.75       | 0.5        | 18         | 7          | 3          | 900        |           | 95.5       | 0.00052    | 1.25       | 3.75       | run A\r\n";

// The whole lines are compared first. The shorter checks after them pin the start of the line and
// the join before the fitted values, so that an edit of the expected strings themselves cannot
// lose those.
TEST(Result_line, KdFirstAndAppendedLayouts) {
  const Variable set = Kd_set();
  EXPECT_EQ(Result_line(set, 0, true, Point_locale()), kKdFirstLine);
  EXPECT_EQ(Result_line(set, 0, false, Point_locale()), kKdAppendedLine);
  // The pieces the layouts are known by.
  EXPECT_EQ(kKdFirstLine.rfind("         | 2.5", 0), 0U);
  EXPECT_NE(kKdFirstLine.find("|| 95.5              | 0.00052    | 1.25       | 3.75       | run A\r\n"),
            std::string::npos);
  EXPECT_NE(kKdAppendedLine.find("|           | 95.5       | 0.00052    | 1.25       | 3.75       | run A\r\n"),
            std::string::npos);
}

// The kinetic types' bound, result and best-swarm pieces, after the settings piece every type shares.
TEST(Result_line, KineticLayoutsFirstAndAppended) {
  // The two settings pieces differ only at their start, in the leading spaces and the width of the
  // first value. They end at the bar, so the pieces in the cases begin with the padding that
  // follows it.
  const std::string first_settings =
      "         | 2.5         | 0.5   | 1.5     | 2              | 0.5   | 1       | 0.9               | 0.1   | 0.7     | 0.9          | 0.4   | 40                  | 5     | 20      | 30             | 10      | 5                 | 0              | 50              | 10         | 20                 |";
  const std::string appended_settings =
      "          | 2.5       | 0.5   | 1.5     | 2              | 0.5   | 1       | 0.9               | 0.1   | 0.7     | 0.9          | 0.4   | 40                  | 5     | 20      | 30             | 10      | 5                 | 0              | 50              | 10         | 20                 |";
  // The three vectors hold one entry per variable of the type: four for Kon, two for Koff and five
  // for both together. The flag picks the word for the best swarm, and the cases use both words.
  struct Case {
    std::uint16_t type_test;
    std::vector<double> max;
    std::vector<double> min;
    std::vector<double> results;
    bool constricted;
    const char* first;
    const char* appended;
  };
  // Large and small numbers are treated differently: 1e7 is written out as 10000000, while 1e-5
  // becomes 1E-05.
  const Case cases[] = {
      {1, {200, 1e7, 0.1, 5}, {1, 1000, 1e-5, -5}, {99.5, 100000, 0.001, 0.25}, false,
       "        | 200               | 1           | 10000000         | 1000        | 0.1               | 1E-05       | 5                 | -5          |   1000          | 0.5        | Limit Vmax           | 1.25             | 0.75                | 0.5                     | 18                 | 7               | 3                     | 900             || 99.5              | 100000     | 0.001      | 0.25       | 3.75       | run A\r\n",
       "        | 200        | 1          | 10000000   | 1000       | 0.1        | 1E-05      | 5          | -5         |   1000       | 0.5        | Limit Vmax         | 1.25       | 0.75       | 0.5        | 18         | 7          | 3          | 900        |           | 99.5       | 100000     | 0.001      | 0.25       | 3.75       | run A\r\n"},
      {2, {0.1, 50}, {1e-5, -50}, {0.001, -0.5}, true,
       "        | 0.1               | 1E-05       | 50               | -50         |   1000          | 0.5        | Const Constriction   | 1.25             | 0.75                | 0.5                     | 18                 | 7               | 3                     | 900             || 0.001             | -0.5       | 3.75       | run A\r\n",
       "        | 0.1        | 1E-05      | 50         | -50        |   1000       | 0.5        | Const Constriction | 1.25       | 0.75       | 0.5        | 18         | 7          | 3          | 900        |           | 0.001      | -0.5       | 3.75       | run A\r\n"},
      {3, {200, 1e7, 0.1, 5, 50}, {1, 1000, 1e-5, -5, -50}, {99.5, 100000, 0.001, 0.25, -0.5}, false,
       "        | 200               | 1           | 10000000         | 1000        | 0.1               | 1E-05       | 5                 | -5          | 50          | -50         |   1000          | 0.5        | Limit Vmax           | 1.25             | 0.75                | 0.5                     | 18                 | 7               | 3                     | 900             || 99.5              | 100000     | 0.001      | 0.25       | -0.5       | 3.75       | run A\r\n",
       "        | 200        | 1          | 10000000   | 1000       | 0.1        | 1E-05      | 5          | -5         | 50         | -50        |   1000       | 0.5        | Limit Vmax         | 1.25       | 0.75       | 0.5        | 18         | 7          | 3          | 900        |           | 99.5       | 100000     | 0.001      | 0.25       | -0.5       | 3.75       | run A\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "type " << c.type_test);
    // A fresh set for each case, so that nothing of the previous type is carried over. The
    // settings and the swarm results stay those of Kd_set, which is why one settings piece fits
    // the three types.
    Variable set = Kd_set();
    set.change_type_test(static_cast<std::int16_t>(c.type_test));
    set.All_val_Max = c.max;
    set.All_val_Min = c.min;
    set.All_val_Result = c.results;
    set.Meilleur_type_de_warm_Result = c.constricted;
    // The third argument chooses the layout: true for the line that follows a new header, false
    // for a line added later.
    EXPECT_EQ(Result_line(set, c.type_test, true, Point_locale()), first_settings + c.first);
    EXPECT_EQ(Result_line(set, c.type_test, false, Point_locale()), appended_settings + c.appended);
  }
}

// The comma replaces the point in floats, doubles and the mantissa of scientific numbers
// (1,5E+20), and 1000 gets no thousands separator.
TEST(Result_line, CommaLocaleScientificAndEmptyComment) {
  Variable set = Kd_set();
  set.change_type_test(2);
  set.All_val_Max = {0.5, 50.0};
  set.All_val_Min = {0.0, -5.0};
  set.All_val_Result = {1e-9, 0.5};
  set.Meilleur_type_de_warm_Result = false;
  set.Fit_Result = 1.5e20;
  // An empty comment still leaves its bar and one space before the line end, so the number of
  // columns stays the same.
  set.Commentaire.clear();
  EXPECT_EQ(Result_line(set, 2, false, Comma_locale()),
            "          | 2,5       | 0,5   | 1,5     | 2              | 0,5   | 1       | 0,9               | 0,1   | 0,7     | 0,9          | 0,4   | 40                  | 5     | 20      | 30             | 10      | 5                 | 0              | 50              | 10         | 20                 |        | 0,5        | 0          | 50         | -5         |   1000       | 0,5        | Limit Vmax         | 1,25       | 0,75       | 0,5        | 18         | 7          | 3          | 900        |           | 1E-09      | 0,5        | 1,5E+20    | \r\n");
}

// A refusal is an empty text, never a part of a line, so a caller has to test for it before
// writing.
TEST(Result_line, RefusesWhatItCannotLayOut) {
  Variable set = Kd_set();
  // Type 4 has no layout, just as it has no header.
  EXPECT_EQ(Result_line(set, 4, true, Point_locale()), "");
  EXPECT_EQ(Result_line(set, 3, true, Point_locale()), "");  // three entries for five variables
}

// Adds to the shared results folder a store with one Kd set and a path in that folder. A test can
// then save with index 0 and compare the file with the expected lines above.
class Results_file : public testing_support::Results_folder {
 protected:
  Results_file() : Results_folder("run_results_") {}

  void SetUp() override {
    Results_folder::SetUp();
    // The expected lines are written with points, so the locale is set here and not left to a
    // default.
    store_.Locale_nombre = Point_locale();
    // A single set: index 0 is the only valid one, which the tests of failures rely on.
    store_.Central_variable = {Kd_set()};
    store_.saved_path = Results_path();
  }
};

// The state of the file chooses the layout, not the caller: the same call made three times gives
// the header with a first line, then two appended lines.
TEST_F(Results_file, CreatesWithHeaderThenAppends) {
  ASSERT_TRUE(Save_result_line(store_, 0, 0, false));
  ASSERT_TRUE(Save_result_line(store_, 0, 0, false));
  ASSERT_TRUE(Save_result_line(store_, 0, 0, false));
  EXPECT_EQ(Contents(), Result_file_header(0, false) + kKdFirstLine + kKdAppendedLine + kKdAppendedLine);
  // A search by rfind from position 0 can match only at the very start, so this is a test of the
  // prefix.
  EXPECT_EQ(Contents().rfind("Nb D'iteration ", 0), 0U);  // no byte-order mark
}

// Lines of one type under another's header, or another program's, would stand under the wrong column
// names: such a file is refused, and a file of the same type is appended to whichever run made it.
TEST_F(Results_file, AFileOfAnotherTypeOrLayoutIsRefusedAndKeptAsItWas) {
  struct Case {
    const char* name;
    std::string contents;
    std::uint16_t type_test;
    const char* reason;  // "" when the line is appended
  };
  // A directive file has two header lines, the "Type  test" line and the columns, while a file
  // from the boxes has only the columns. Both have to be recognised as Kd.
  const std::string kd_directive = Result_file_header(0, true) + kKdFirstLine;
  const std::string kd_boxes = Result_file_header(0, false) + kKdFirstLine;
  // The header must be there in full: its first 40 characters alone are refused, though they agree
  // with the right header as far as they go. The last two cases cross the kinds of run, a run from
  // the boxes on a directive file and the reverse.
  const Case cases[] = {
      {"Koff after a Kd directive run", kd_directive, 2, "its header is not that of a \"Koff\" results file: give another file"},
      {"Kon after a Kd run from the boxes", kd_boxes, 1, "its header is not that of a \"Kon\" results file: give another file"},
      {"another program's table", "a,b,c\r\n1,2,3\r\n", 0,
       "its header is not that of a \"Kd\" results file: give another file"},
      {"a header cut short", Result_file_header(0, false).substr(0, 40), 0,
       "its header is not that of a \"Kd\" results file: give another file"},
      {"Kd after a Kd directive run, from the boxes", kd_directive, 0, ""},
      {"Kd after a Kd run from the boxes, by a directive", kd_boxes, 0, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The temporary stream is closed at the end of this statement, so the contents are on file
    // before the save opens it. Truncating removes what the previous case left.
    std::ofstream(Results_path(), std::ios::binary | std::ios::trunc) << c.contents;
    store_.Central_variable = {Kd_set()};
    store_.Central_variable[0].change_type_test(c.type_test);
    std::string failure;
    // The directive flag is true in the last case only, the one where a directive run adds to a
    // file made from the boxes.
    const bool saved = Save_result_line(store_, 0, c.type_test, c.type_test == 0 && c.contents == kd_boxes, &failure);
    // Asked after the save, the check must still agree with it: the same reason for a refused
    // file, and no problem for one that has just grown by a line.
    const std::optional<std::string> problem = Results_file_problem(Results_path(), c.type_test);
    if (std::string(c.reason).empty()) {
      EXPECT_TRUE(saved) << failure;
      EXPECT_EQ(problem, std::nullopt);
      // The old header stays as it is, whichever kind of run made it, and the new line takes the
      // appended layout because the file already has lines.
      EXPECT_EQ(Contents(), c.contents + Result_line(store_.Central_variable[0], 0, false, Point_locale()));
    } else {
      EXPECT_FALSE(saved);
      EXPECT_EQ(failure, c.reason);
      EXPECT_EQ(problem, std::optional<std::string>(c.reason));
      // A refusal must leave the file as it was, byte for byte, and so it has to come before
      // anything is written.
      EXPECT_EQ(Contents(), c.contents);
    }
  }
}

// Bad arguments and bad paths are reported by the return value. The failure text is optional, and
// these calls leave it out.
TEST_F(Results_file, FailuresReturnFalseAndKeepEarlierLines) {
  ASSERT_TRUE(Save_result_line(store_, 0, 0, false));
  const std::string before = Contents();
  EXPECT_FALSE(Save_result_line(store_, 1, 0, false));   // no such parameter set
  EXPECT_FALSE(Save_result_line(store_, -1, 0, false));
  EXPECT_FALSE(Save_result_line(store_, 0, 7, false));   // no such test type
  EXPECT_EQ(Contents(), before);

  // A copy, so that the bad paths below do not touch the fixture's own store.
  Tot_data other = store_;
  // A missing folder is not created; the save fails instead.
  other.saved_path = (dir_ / "missing" / "results.txt").string();
  EXPECT_FALSE(Save_result_line(other, 0, 0, false));
  other.saved_path = dir_.string();  // a folder cannot be appended to
  EXPECT_FALSE(Save_result_line(other, 0, 0, false));
  other.saved_path.clear();
  EXPECT_FALSE(Save_result_line(other, 0, 0, false));
}

// The first two reasons are the system's own error texts and the last is the program's, used for
// whatever is neither a folder nor a regular file. /dev/null would accept the line and lose it, so
// a save there would look like a success.
TEST_F(Results_file, FailuresSayWhyAndAFifoOrADeviceIsRefusedWithoutWaiting) {
  const std::string fifo = (dir_ / "fifo").string();
  // The FIFO must exist before the cases run: a path that does not exist would be taken for a new
  // results file.
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  struct Case {
    std::string path;
    std::string reason;
  };
  const Case cases[] = {
      {(dir_ / "missing" / "results.txt").string(), "No such file or directory"},
      {dir_.string(), "Is a directory"},
      {fifo, "not a regular file"},  // opening it for writing would wait for a reader
      {"/dev/null", "not a regular file"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    Tot_data other = store_;
    other.saved_path = c.path;
    std::string failure;
    EXPECT_FALSE(Save_result_line(other, 0, 0, false, &failure));
    EXPECT_EQ(failure, c.reason);
    // Without a test type the check looks at the path alone, and it must give the same reason as
    // the save, so that a run can be warned before it starts.
    EXPECT_EQ(Results_file_problem(c.path), std::optional<std::string>(c.reason));
  }
  // Nothing has been saved in this test, so this also shows that a file that does not exist yet,
  // in a folder that does, is no problem.
  EXPECT_EQ(Results_file_problem(Results_path()), std::nullopt);
}

TEST_F(Results_file, AnEmptyFileGetsTheHeaderAndACutLineStaysApart) {
  // Opening and closing the stream leaves a file of zero bytes, which must count as new: without a
  // header its lines could not be matched to a type later.
  std::ofstream(Results_path(), std::ios::binary).close();  // left empty by a create that failed
  ASSERT_TRUE(Save_result_line(store_, 0, 0, false));
  EXPECT_EQ(Contents(), Result_file_header(0, false) + kKdFirstLine);

  // A file that ends inside a line (another program's, or a crash's) keeps it apart from the next one.
  std::ofstream(Results_path(), std::ios::binary | std::ios::app) << "cut";
  ASSERT_TRUE(Save_result_line(store_, 0, 0, false));
  // The line end is added before the new line, and the "cut" text is kept. The new line takes the
  // appended layout, because the file was not empty.
  EXPECT_EQ(Contents(), Result_file_header(0, false) + kKdFirstLine + "cut\r\n" + kKdAppendedLine);
}

// A write that the system takes only in part (a full disk, here a file size limit) is taken back:
// the file ends with its last whole line, and the next line is whole too.
TEST_F(Results_file, AFailedWriteLeavesWholeLinesOnly) {
  // A whole first line gives the state to which the failed write must return.
  ASSERT_TRUE(Save_result_line(store_, 0, 0, false));
  const std::string before = Contents();
  // Going over the file size limit raises SIGXFSZ, which by default ends the process. Once it is
  // ignored, the write returns an error instead, and the save can handle it.
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  struct sigaction previous {};
  sigaction(SIGXFSZ, &ignore, &previous);
  struct rlimit limit {};
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &limit), 0);
  // Only the soft limit is lowered. A process may raise it again up to the hard limit without
  // special rights, so the old value can be put back.
  const rlim_t soft = limit.rlim_cur;
  // The limit falls in the middle of the next line, so the system takes the first half and refuses
  // the rest. A limit at the present size would refuse the whole line and leave nothing to take
  // back.
  limit.rlim_cur = before.size() + kKdAppendedLine.size() / 2;
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limit), 0);
  std::string failure;
  // The result is kept and checked only after the limit and the signal handling are restored. Both
  // hold for the whole process, so they would otherwise affect the test's own output and the tests
  // that follow.
  const bool saved = Save_result_line(store_, 0, 0, false, &failure);
  limit.rlim_cur = soft;
  setrlimit(RLIMIT_FSIZE, &limit);
  sigaction(SIGXFSZ, &previous, nullptr);
  EXPECT_FALSE(saved);
  EXPECT_EQ(failure, "File too large");
  // The half line must be gone, not merely closed with a line end as the text "cut" was in the
  // test before.
  EXPECT_EQ(Contents(), before);
  // With the limit restored, the next line follows the earlier contents directly, with no extra
  // line end between them.
  ASSERT_TRUE(Save_result_line(store_, 0, 0, false));
  EXPECT_EQ(Contents(), before + kKdAppendedLine);
}

// Writers that meet on a new file, as two programs started together: one header, every line whole.
TEST_F(Results_file, WritersAtTheSameTimeWriteOneHeaderAndEveryLine) {
  // Whether the writers really meet depends on timing, so the race is run 20 times with eight
  // threads.
  constexpr int kWriters = 8;
  constexpr int kRounds = 20;
  for (int round = 0; round < kRounds; ++round) {
    SCOPED_TRACE(round);
    // Each round must start without a file, since the race is about who writes the header.
    // Removing a file that is not there is no error, so the first round needs no special case.
    std::filesystem::remove(Results_path());
    std::atomic<int> ready{0};
    std::atomic<int> failures{0};
    std::vector<std::thread> writers;
    for (int w = 0; w < kWriters; ++w) {
      writers.emplace_back([&] {
        // The threads count themselves in and spin until the last has arrived, so that the saves
        // start close together. Without this the first could finish before the last was even
        // created.
        ready.fetch_add(1);
        while (ready.load() < kWriters) {
        }
        // The threads share one store without a lock, so Save_result_line must only read it.
        // Failures are counted here and checked after the join.
        if (!Save_result_line(store_, 0, 0, true)) failures.fetch_add(1);
      });
    }
    for (std::thread& writer : writers) writer.join();
    EXPECT_EQ(failures.load(), 0);
    // The writers save the same set, so the contents do not depend on who comes first: the header,
    // one first line and seven appended ones. A second header, a second first line or a mixed line
    // would break the comparison.
    std::string expected = Result_file_header(0, true) + kKdFirstLine;
    for (int w = 1; w < kWriters; ++w) expected += kKdAppendedLine;
    ASSERT_EQ(Contents(), expected);
  }
}

}  // namespace
}  // namespace Brenvale
