// The start button's logic: the order of the checks and their messages, what reaches the store, the
// repetition count, and the directive branch.
#include "run/launcher.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>

#include "store/defaults.h"
#include "formats/directive_import.h"
#include "store/messages.h"
#include "run/background_run.h"
#include "run_fixtures.h"

namespace Brenvale {
namespace {

// The label's successive texts during one click. Tests compare the whole list, so a refused click
// must show "Running" first and then the waiting text, and a skipped or additional change fails.
const std::vector<std::string> kRefused = {"Running", "En attente"};
const std::vector<std::string> kStarted = {"Running", "Load Done...", "Running..."};
// Follows the field's label directly, hence the leading space. The rejected text is appended right
// after the colon, or "Empty" when the box holds nothing.
const char* const kBadNumber = " Need to be a NUMBER between -1.7e308 and + 1.7e308. Currently:";

// Fields that pass every check for the given test type, so that a test can break one of them and
// know which rule answers. The argument indexes the table of row counts below and must lie between
// 0 and 3; the "no type" value -1 has to be set afterwards.
Launcher_fields Valid_fields(int type_test) {
  Launcher_fields f;
  f.textBox_Max_const_social = "2";
  f.textBox_Min_const_social = "0.5";
  f.textBox_Initial_const_social = "1";
  f.textBox_Max_const_cognitive = "2.5";
  f.textBox_Min_const_cognitive = "0.25";
  f.textBox_Initial_const_cognitive = "1.5";
  f.textBox_Max_const_constriction = "0.9";
  f.textBox_Min_const_constriction = "0.1";
  f.textBox_Initial_const_constriction = "0.7";
  f.textBox_max_inertia_weight = "0.9";
  f.textBox_Min_inertia_weight = "0.4";
  f.textBox_nb_max_parti_par_swarm = "10";
  f.textBox_limit_min_parti_par_swarm = "4";
  f.textBox_nb_ini_particule_par_swarm = "6";
  f.textBox_nb_max_swarm = "8";
  f.textBox_nb_ini_swarm = "5";
  f.textBox_augment_score_best_G = "11";
  f.textBox_nb_itera_sans_Best_G = "12";
  f.textBox_pourcent_mutation = "13";
  f.textBox_pourcent_muta_genesis = "14";
  f.textBox_nb_iteration = "30";
  f.comboBox_type_test = type_test;
  // Variables per test type, by type number: Kd has 3, Kon 4, Koff 2, and Kon with Koff 5.
  const std::size_t rows[] = {3, 4, 2, 5};
  for (std::size_t i = 0; i < rows[type_test]; ++i) {
    // Min is the row's index and max is ten times its position: row 0 gets 0 to 10, row 4 gets 4
    // to 50. Each row differs, so bounds stored under the wrong variable are noticed.
    f.dataGridView_variable.push_back({std::to_string(i), std::to_string(10 * (i + 1))});
  }
  return f;
}

// Gives each test an empty store that reads numbers with a decimal point, and collects the
// messages that would be shown to the user, in order, in messages_.
class Launcher : public testing::Test {
 protected:
  void SetUp() override {
    store_.Locale_nombre = Point_locale();
    Set_message_handler([this](const std::string& text) { messages_.push_back(text); });
  }
  // The handler holds a pointer to this fixture, so it must be removed before the fixture is
  // destroyed; a later message would otherwise write into a dead object.
  void TearDown() override { Set_message_handler({}); }

  Tot_data store_;
  std::vector<std::string> messages_;
};

TEST_F(Launcher, ChecksInOrderAndStopsAtTheFirstFailure) {
  struct Case {
    const char* name;
    int type_test;
    std::function<void(Launcher_fields&)> change;
    std::string expected;
  };
  // Each case changes valid fields and gives the full message expected. Labels and rules are
  // joined as the code joins them, for example "Inertia MinValue must be > 0", so the missing
  // space belongs to the compared text.
  const Case cases[] = {
      {"max social not a number", 0, [](Launcher_fields& f) { f.textBox_Max_const_social = "abc"; },
       std::string("Erreur:Max Social constant") + kBadNumber + "abc"},
      {"max social empty", 0, [](Launcher_fields& f) { f.textBox_Max_const_social.clear(); },
       std::string("Erreur:Max Social constant") + kBadNumber + "Empty"},
      {"min social 0", 0, [](Launcher_fields& f) { f.textBox_Min_const_social = "0"; },
       "Min Social constantValue must be >= 0"},
      {"initial social above max", 0, [](Launcher_fields& f) { f.textBox_Initial_const_social = "3"; },
       "Initial Social constantValue must be < than Max Social constant and > than Min Social constant "},
      {"min cognitive above max", 0, [](Launcher_fields& f) { f.textBox_Min_const_cognitive = "3"; },
       "Min Cognitive constantValue must be < than Max Cognitive constant"},
      {"inertia min 0", 0, [](Launcher_fields& f) { f.textBox_Min_inertia_weight = "0"; },
       "Inertia MinValue must be > 0"},
      {"min particles 2", 0, [](Launcher_fields& f) { f.textBox_limit_min_parti_par_swarm = "2"; },
       "Min Nb Parti/SwarmValue must be > 3"},
      {"initial particles 3", 0,
       [](Launcher_fields& f) {
         // The lower limit comes down as well, because an initial count of 3 would otherwise also
         // lie below the valid limit of 4 and the case would mix two rules.
         f.textBox_limit_min_parti_par_swarm = "3";
         f.textBox_nb_ini_particule_par_swarm = "3";
       },
       "Initial Nb Parti/SwarmValue must be > 3"},
      {"initial swarms 4", 0, [](Launcher_fields& f) { f.textBox_nb_ini_swarm = "4"; },
       "Initial Nb SwarmValue must be > 4"},
      {"stall threshold 0", 0, [](Launcher_fields& f) { f.textBox_nb_itera_sans_Best_G = "0"; },
       "Nb Itera no New Value must be > 0"},
      {"mutation with decimals", 0, [](Launcher_fields& f) { f.textBox_pourcent_mutation = "12.5"; },
       "Erreur:% Mutation Need to be a NUMBER between 0 and 4,294,967,295 with NO decimal. Currently:12.5"},
      {"genesis mutation 150", 0, [](Launcher_fields& f) { f.textBox_pourcent_muta_genesis = "150"; },
       "% Mutation Genesis Value must be <= 100"},
      {"iterations 0", 0, [](Launcher_fields& f) { f.textBox_nb_iteration = "0"; }, "Nb Max Itera Value must be > 0"},
      {"two faults: the first field's is shown", 0,
       [](Launcher_fields& f) {
         // The iteration count is checked after the cognitive constants, so its fault must stay
         // unreported although it is present too.
         f.textBox_nb_iteration = "0";
         f.textBox_Max_const_cognitive = "x";
       },
       std::string("Erreur:Max Cognitive constant") + kBadNumber + "x"},
      {"a settings fault comes before a missing test type", -1,
       [](Launcher_fields& f) { f.textBox_nb_iteration = "0"; }, "Nb Max Itera Value must be > 0"},
      {"no test type", -1, [](Launcher_fields&) {}, "Error: Choose a Type of Test "},
      {"Kd: Kd max below min", 0, [](Launcher_fields& f) { f.dataGridView_variable[1] = {"2", "1"}; },
       "Error: Kd max =< Kd min"},
      {"Kd: Rkd min not a number", 0, [](Launcher_fields& f) { f.dataGridView_variable[2].Min = "x"; },
       std::string("Erreur:Rkd Min") + kBadNumber + "x"},
      {"Kd: max read before min", 0, [](Launcher_fields& f) { f.dataGridView_variable[0] = {"x", "y"}; },
       std::string("Erreur:Rmax Max") + kBadNumber + "y"},
      {"Kd: not-a-number bound", 0, [](Launcher_fields& f) { f.dataGridView_variable[0].Max = "NaN"; },
       std::string("Erreur:Rmax Max") + kBadNumber + "NaN"},
      {"Kd: infinite bound", 0, [](Launcher_fields& f) { f.dataGridView_variable[1].Min = "-Infinity"; },
       std::string("Erreur:Kd Min") + kBadNumber + "-Infinity"},
      {"Kd: missing grid row", 0, [](Launcher_fields& f) { f.dataGridView_variable.pop_back(); },
       std::string("Erreur:Rkd Max") + kBadNumber + "Empty"},
      {"Kon: Rmax max below min", 1, [](Launcher_fields& f) { f.dataGridView_variable[0] = {"2", "1"}; },
       "Error: Rax max <= Rax min"},
      {"Kon: Rini max below min", 1, [](Launcher_fields& f) { f.dataGridView_variable[3] = {"2", "1"}; },
       "Error: Rini max <= Rini min"},
      {"Koff: Koff max not a number", 2, [](Launcher_fields& f) { f.dataGridView_variable[0].Max = "abc"; },
       std::string("Erreur:Koff Max") + kBadNumber + "abc"},
      {"Koff: Rfinal min not a number", 2, [](Launcher_fields& f) { f.dataGridView_variable[1].Min = "abc"; },
       std::string("Erreur:Rfinal Min") + kBadNumber + "abc"},
      {"Kon et Koff: Rmax max below min", 3, [](Launcher_fields& f) { f.dataGridView_variable[0] = {"2", "1"}; },
       "Error: Rmax max <= Rmax min"},
      {"Kon et Koff: Rfinal max below min", 3,
       [](Launcher_fields& f) { f.dataGridView_variable[4] = {"2", "1"}; }, "Error: Rfinal max <= Rfinal min"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    messages_.clear();
    // A new store for each case, separate from the fixture's store_, because a refused click
    // leaves the values it has already read behind. messages_ is shared by the cases and has to be
    // cleared for the same reason.
    Tot_data store;
    store.Locale_nombre = Point_locale();
    // -1 cannot index the row counts, so those cases borrow the Kd fields and get their real type
    // on the next line. The case's own change comes last and so has the final word.
    Launcher_fields fields = Valid_fields(c.type_test < 0 ? 0 : c.type_test);
    fields.comboBox_type_test = c.type_test;
    c.change(fields);
    const Launch_outcome outcome = Prepare_run(store, fields);
    EXPECT_FALSE(outcome.Start_run);
    EXPECT_EQ(outcome.Label_texts, kRefused);
    EXPECT_EQ(outcome.button_start, "Evolve");
    // Comparing with a list of exactly one entry checks the wording and also that checking stopped
    // at the first failure.
    EXPECT_EQ(messages_, std::vector<std::string>{c.expected});
    EXPECT_FALSE(store.Erreur_detecte);
  }
}

// Each grid row names its own variable when a cell does not read, and has its own message when its
// max is below its min ("Kd" writes "=<", the others "<=", and "Kon" calls Rmax "Rax").
TEST_F(Launcher, EveryGridRowReportsItsOwnVariable) {
  struct Row {
    const char* variable;
    const char* reversed;
  };
  // Indexed by type number, then by grid row; the lengths 3, 4, 2 and 5 have to match the rows
  // that Valid_fields creates.
  const std::vector<Row> rows_of_type[] = {
      {{"Rmax", "Error: Rmax max =< Rmax min"}, {"Kd", "Error: Kd max =< Kd min"}, {"Rkd", "Error: Rkd max =< Rkd min"}},
      {{"Rmax", "Error: Rax max <= Rax min"},
       {"Kon", "Error: Kon max <= Kon min"},
       {"Koff", "Error: Koff max <= Koff min"},
       {"Rini", "Error: Rini max <= Rini min"}},
      {{"Koff", "Error: Koff max <= Koff min"}, {"Rfinal", "Error: Rfinal max <= Rfinal min"}},
      {{"Rmax", "Error: Rmax max <= Rmax min"},
       {"Kon", "Error: Kon max <= Kon min"},
       {"Koff", "Error: Koff max <= Koff min"},
       {"Rini", "Error: Rini max <= Rini min"},
       {"Rfinal", "Error: Rfinal max <= Rfinal min"}},
  };
  for (int type_test = 0; type_test < 4; ++type_test) {
    const std::vector<Row>& rows = rows_of_type[type_test];
    for (std::size_t i = 0; i < rows.size(); ++i) {
      struct Probe {
        const char* what;
        Grid_row_texts texts;
        std::string expected;
      };
      // The texts are given as min, then max, so {"2", "1"} is the reversed pair. Three probes on
      // each of the 14 rows make 42 clicks.
      const Probe probes[] = {
          {"max not a number", {"1", "x"}, std::string("Erreur:") + rows[i].variable + " Max" + kBadNumber + "x"},
          {"min not a number", {"x", "1"}, std::string("Erreur:") + rows[i].variable + " Min" + kBadNumber + "x"},
          {"max below min", {"2", "1"}, rows[i].reversed},
      };
      for (const Probe& p : probes) {
        SCOPED_TRACE(testing::Message() << "type " << type_test << " row " << i << ": " << p.what);
        messages_.clear();
        Tot_data store;
        store.Locale_nombre = Point_locale();
        Launcher_fields fields = Valid_fields(type_test);
        // Only this row is spoiled. The rows before it stay valid, so the check must get past them
        // and name this row's variable.
        fields.dataGridView_variable[i] = p.texts;
        EXPECT_FALSE(Prepare_run(store, fields).Start_run);
        EXPECT_EQ(messages_, std::vector<std::string>{p.expected});
      }
    }
  }
}

TEST_F(Launcher, ValidWindowFieldsFillTheFirstSetAndStart) {
  // The start must cut the list back to one set but keep that first set's object: the comment and
  // the initial exploration ratio, which the window fields do not supply, are expected to survive.
  store_.Central_variable.resize(3);  // left by an earlier directive run
  store_.Central_variable[0].Commentaire = "kept";
  store_.Central_variable[0].Ratio_initial_explo = 9;
  Launcher_fields fields = Valid_fields(3);
  // A path in this box is what turns saving on; the repetition test below leaves it empty and
  // expects Sauvegarde to be false.
  fields.textBox_saved_path = "/tmp/results.txt";
  const Launch_outcome outcome = Prepare_run(store_, fields);
  ASSERT_TRUE(outcome.Start_run);
  EXPECT_EQ(outcome.Label_texts, kStarted);
  EXPECT_EQ(outcome.button_start, "Cancel");
  EXPECT_TRUE(messages_.empty());
  ASSERT_EQ(store_.Central_variable.size(), 1U);
  const Variable& set = store_.Central_variable[0];
  EXPECT_EQ(store_.Type_test, 3);
  EXPECT_EQ(store_.Nb_itera_a_faire, 1);
  EXPECT_TRUE(store_.Sauvegarde);
  EXPECT_EQ(store_.saved_path, "/tmp/results.txt");
  EXPECT_EQ(set.Commentaire, "kept");
  EXPECT_EQ(set.Ratio_initial_explo, 9U);
  EXPECT_EQ(set.nb_Var, 5);
  // Gathered in the order of the window's fields, max, min and initial, so that one comparison
  // covers them all. Equality is exact: the text "0.1" must become the same float as 0.1F.
  const std::vector<float> singles = {set.Social_Max,      set.Social_Min,          set.Social_Initial,
                                      set.Cognitive_max,   set.Cognitive_Min,       set.Cognitive_Initial,
                                      set.Contriction_max, set.Contriction_Min,     set.Contriction_Initial,
                                      set.Inertia_max,     set.Inertia_Min};
  EXPECT_EQ(singles, (std::vector<float>{2.0F, 0.5F, 1.0F, 2.5F, 0.25F, 1.5F, 0.9F, 0.1F, 0.7F, 0.9F, 0.4F}));
  // All ten numbers differ, so two boxes stored in each other's member would fail the comparison.
  const std::vector<std::uint32_t> whole = {
      set.Nb_Parti_par_Swarm_max, set.Nb_Parti_par_Swarm_Min, set.Nb_Parti_par_Swarm_Initial,
      set.Nb_Swarm_max,           set.Nb_Swarm_Initial,       set.Chance_mutation,
      set.Nb_itera_no_new,        set.Pourcent_Mutation,      set.Pourcent_Mutation_Genesis,
      set.Nb_Itera_Max};
  EXPECT_EQ(whole, (std::vector<std::uint32_t>{10, 4, 6, 8, 5, 11, 12, 13, 14, 30}));
  // Each of the five grid rows gives its own variable's bounds.
  EXPECT_EQ(set.All_val_Min, (std::vector<double>{0, 1, 2, 3, 4}));
  EXPECT_EQ(set.All_val_Max, (std::vector<double>{10, 20, 30, 40, 50}));
}

// Values go into the store as they are read and are not rolled back on a refusal. The first set
// may therefore be half filled after a failed click, and nothing may treat it as checked until a
// start succeeds.
TEST_F(Launcher, ValuesReadBeforeAFailureStay) {
  Launcher_fields fields = Valid_fields(0);
  fields.textBox_Min_const_cognitive = "bad";
  EXPECT_FALSE(Prepare_run(store_, fields).Start_run);
  EXPECT_EQ(store_.Central_variable[0].Social_Initial, 1.0F);
  EXPECT_EQ(store_.Central_variable[0].Cognitive_max, 2.5F);
  // The unreadable field itself is not written: it still holds its initial 0, while the maximum
  // read just before it is already 2.5.
  EXPECT_EQ(store_.Central_variable[0].Cognitive_Min, 0.0F);
}

TEST_F(Launcher, BoundTextsDecideFixedOrFitted) {
  Launcher_fields fields = Valid_fields(0);
  fields.dataGridView_variable[0] = {"1.0", "1"};  // different texts, equal values: fitted
  fields.dataGridView_variable[1] = {"1", "1"};    // identical texts: fixed
  ASSERT_TRUE(Prepare_run(store_, fields).Start_run);
  // True means fitted. The decision compares the two texts, not the numbers: "1.0" and "1" are
  // equal in value yet fitted. The third row keeps its different bounds and is fitted too. Equal
  // bounds also have to pass the max-below-min check, as the first two rows show.
  EXPECT_EQ(store_.Central_variable[0].Val_variable, (std::vector<bool>{true, false, true}));
}

TEST_F(Launcher, NbTestRaisesTheRepetitionCount) {
  struct Case {
    const char* nb_test;
    bool imported;
    std::int32_t expected;
  };
  // An empty, unreadable or negative count does not refuse the click; it falls back to one
  // repetition. Spaces around the number are ignored. While an imported directive is marked in the
  // store, the box has no effect and the count stays 1.
  const Case cases[] = {
      {"", false, 1}, {"4", false, 4}, {"abc", false, 1}, {"-3", false, 1}, {" 7 ", false, 7},
      {"4", true, 1},  // a directive was selected since the last completed run
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.nb_test);
    Tot_data store;
    store.Locale_nombre = Point_locale();
    store.Est_importer = c.imported;
    Launcher_fields fields = Valid_fields(1);
    fields.textBox_Nb_test = c.nb_test;
    ASSERT_TRUE(Prepare_run(store, fields).Start_run);
    EXPECT_EQ(store.Nb_itera_a_faire, c.expected);
    EXPECT_FALSE(store.Sauvegarde);
  }
}

// The returned text is the button's next caption. While a run is going it stays "Cancel", since
// raising the flag only asks the run to stop; with no run it goes back to "Evolve".
TEST(Request_cancellation, RaisesTheFlagAndKeepsCancelWhileRunning) {
  std::atomic<bool> flag{false};
  EXPECT_EQ(Request_cancellation(flag, true), "Cancel");
  EXPECT_TRUE(flag);
  EXPECT_EQ(Request_cancellation(flag, false), "Evolve");
}

// A "Kd" directive line: 23 settings, three bound pairs, the comment.
std::string Directive_line(const std::string& kd_bounds, const std::string& comment) {
  // Bound pairs are written max first, the opposite of the grid rows: "5|0.5" is a Kd between 0.5
  // and 5. The fixed pairs around it are 150 to 0 for Rmax and 10 to 0 for Rkd. With 23 settings,
  // six bounds and the comment, a line has 30 cells.
  return "2|0.5|1|2|0.5|1|0.9|0.1|0.7|0.9|0.4|10|4|6|8|5|10|0|0|5|10|20|30|150|0|" + kd_bounds + "|10|0|" + comment;
}

// Extends the launcher fixture with a directive file on disk. A test writes the file, selects it,
// then starts; the selection fills store_, so selection and start must use the same store.
class Directive_launch : public Launcher {
 protected:
  void SetUp() override {
    Launcher::SetUp();
    // The test's name is part of the file name, so tests running at the same time in separate
    // processes do not overwrite each other's file.
    path_ = std::filesystem::temp_directory_path() /
            ("run_directive_" + std::string(testing::UnitTest::GetInstance()->current_test_info()->name()) + ".txt");
  }
  void TearDown() override {
    // Does not fail when the file is already gone, which happens in the test that deletes it
    // itself.
    std::filesystem::remove(path_);
    Launcher::TearDown();
  }
  void Write(const std::vector<std::string>& lines) {
    // Binary mode keeps the explicit "\r\n" as written; in text mode Windows would turn it into
    // "\r\r\n".
    std::ofstream file(path_, std::ios::binary);
    for (const std::string& line : lines) {
      file << line << "\r\n";
    }
  }
  // Selects the file as the window does, then clicks "Evolve" with the given "Nb Test".
  Launch_outcome Select_and_start(const std::string& nb_test) {
    // EXPECT is needed here because the ASSERT macros return without a value and cannot be used in
    // a function that returns one.
    EXPECT_TRUE(Select_directive_file(store_, path_.string(), nb_test).Accepted);
    Launcher_fields fields;  // the window's own settings fields are not read
    fields.textBox_import_path = path_.string();
    fields.textBox_Nb_test = nb_test;
    return Prepare_run(store_, fields);
  }

  std::filesystem::path path_;
};

TEST_F(Directive_launch, RepetitionsRunTheLinesInOrderOrTheFirstOne) {
  struct Case {
    const char* nb_test;
    std::vector<std::string> comments_used;
  };
  // The file has two data lines. A count of 2, or an empty box, runs each line once in order; a
  // count that differs from the number of lines, here 3, repeats the first line's settings that
  // many times.
  const Case cases[] = {
      {"2", {"first", "second"}},
      {"", {"first", "second"}},
      {"3", {"first", "first", "first"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.nb_test);
    // Selection and start work on the fixture's store, so it has to be emptied for each case, and
    // the reset also discards the number format that SetUp chose.
    store_ = Tot_data();
    store_.Locale_nombre = Point_locale();
    // Two heading lines come first, and the first of them carries the type number, 0 for Kd. The
    // Kd maxima 5 and 6 act as markers that show later which line's settings a repetition
    // received.
    Write({"type test | 0", "header", Directive_line("5|0.5", "first"), Directive_line("6|0.5", "second")});
    const Launch_outcome outcome = Select_and_start(c.nb_test);
    ASSERT_TRUE(outcome.Start_run);
    EXPECT_EQ(outcome.Label_texts, kStarted);
    ASSERT_TRUE(messages_.empty()) << messages_.front();

    // The run of those settings, with an engine that notes which set's bounds it was given.
    store_.Nb_bloc_donnee = 1;
    store_.Rep_Bloc_donnee = {Rep_donnee_class{{testing_support::Kd_curve(4)}, {}}};
    Run_inputs inputs;
    inputs.store = &store_;
    inputs.reader.saut_data = {1, 1};
    inputs.data_path_present = true;
    inputs.directive_run = true;
    std::vector<double> kd_max_used;
    // Stands in for the real optimiser. It notes the Kd maximum of each job, at index 1 after
    // Rmax, and fills in one zero result per variable so that the rest of the run has a full
    // result to work on.
    inputs.engine = [&kd_max_used](std::unique_ptr<Tessel::Data_analyse>& job, std::uint32_t) {
      kd_max_used.push_back(job->All_val_Max[1]);
      job->All_val_Result.assign(job->nb_Var, 0.0);
    };
    Run_sink sink;
    Run_analysis(inputs, sink);
    std::vector<std::string> used;
    for (const double kd_max : kd_max_used) {
      used.push_back(kd_max == 5.0 ? "first" : "second");
    }
    EXPECT_EQ(used, c.comments_used);
  }
}

TEST_F(Directive_launch, ABoundPairOfALineStopsTheClick) {
  Write({"type test | 0", "header", Directive_line("0.5|5", "reversed")});
  const Launch_outcome outcome = Select_and_start("");
  EXPECT_FALSE(outcome.Start_run);
  EXPECT_EQ(outcome.Label_texts, kRefused);
  EXPECT_EQ(messages_, std::vector<std::string>{"Error: Kd max =< Kd min (line 3 of " + path_.string() + ")"});
  EXPECT_FALSE(store_.Erreur_detecte);
}

// One code labels the field in both branches, but only a directive line applies its rule.
TEST_F(Directive_launch, MaxParticlesAboveTheSignedLimitPassTheWindowButNotADirectiveLine) {
  Launcher_fields window = Valid_fields(0);
  // Above the signed limit of 2147483647 but below 4294967295, so it fits the unsigned member and
  // the window accepts it unchanged.
  window.textBox_nb_max_parti_par_swarm = "3000000000";
  EXPECT_TRUE(Prepare_run(store_, window).Start_run);
  EXPECT_TRUE(messages_.empty());
  EXPECT_EQ(store_.Central_variable[0].Nb_Parti_par_Swarm_max, 3000000000u);

  store_ = Tot_data();
  store_.Locale_nombre = Point_locale();
  std::string line = Directive_line("5|0.5", "first");
  // The pattern takes in the neighbouring cells and bars because "10" occurs several times in the
  // line; its 8 characters are the length passed to replace.
  line.replace(line.find("|10|4|6|"), 8, "|3000000000|4|6|");
  Write({"type test | 0", "header", line});
  const Launch_outcome outcome = Select_and_start("");
  EXPECT_FALSE(outcome.Start_run);
  EXPECT_EQ(outcome.Label_texts, kRefused);
  EXPECT_EQ(messages_,
            std::vector<std::string>{
                "Erreur fichier d'importation ligne:3  Max Nb Parti/SwarmValue must be Less than 2147483647"});
}

TEST_F(Directive_launch, APathTypedWithoutASelectionStartsNothing) {
  // A refused window click leaves an unchecked value in the first set...
  Launcher_fields window = Valid_fields(0);
  // Below the lowest accepted swarm count. The click is refused, but the 2 has already been
  // stored, as values read before a failure stay.
  window.textBox_nb_ini_swarm = "2";
  ASSERT_FALSE(Prepare_run(store_, window).Start_run);
  // ...which a directive run of a file never selected would hand to the engine.
  Write({"type test | 0", "header", Directive_line("5|0.5", "first")});
  // The refused window click has already reported its own message, which would otherwise appear in
  // the comparison below.
  messages_.clear();
  Launcher_fields fields;
  // The path is filled in without calling Select_directive_file. The file exists and its content
  // is valid, so the refusal can only come from the missing selection.
  fields.textBox_import_path = path_.string();
  fields.textBox_Nb_test = "2";
  const Launch_outcome outcome = Prepare_run(store_, fields);
  EXPECT_FALSE(outcome.Start_run);
  EXPECT_EQ(outcome.Label_texts, kRefused);
  EXPECT_EQ(messages_,
            std::vector<std::string>{"Error: Choose the directive file with a click in Import Directives path "});
  EXPECT_FALSE(store_.Erreur_detecte);
}

TEST_F(Directive_launch, AFileGoneSinceTheSelectionStartsNothing) {
  Write({"type test | 0", "header", Directive_line("5|0.5", "first")});
  // The selection succeeds while the file is there, and the file is removed before the click. An
  // accepted selection is therefore not enough: the start depends on the file still being
  // readable.
  ASSERT_TRUE(Select_directive_file(store_, path_.string(), "").Accepted);
  std::filesystem::remove(path_);
  Launcher_fields fields;
  fields.textBox_import_path = path_.string();
  const Launch_outcome outcome = Prepare_run(store_, fields);
  EXPECT_FALSE(outcome.Start_run);
  EXPECT_EQ(outcome.Label_texts, kRefused);
  ASSERT_EQ(messages_.size(), 1U);
  // Only the path is looked for, which leaves the rest of the wording free to change.
  EXPECT_NE(messages_[0].find(path_.string()), std::string::npos);
}

// The window's fields with the built-in settings pass every check of a start and give the built-in set.
TEST_F(Launcher, DefaultFieldsStartARunWithTheBuiltInSet) {
  // The default fields are written as text and read back with the same locale, so each test type
  // is tried with both decimal separators; a number formatted for one and read for the other would
  // be refused or changed.
  for (const Number_locale& locale : {Point_locale(), Comma_locale()}) {
    for (const Test_type_row& type : Test_types()) {
      SCOPED_TRACE(std::string(type.Name) + " decimal " + locale.Decimal_separator);
      Tot_data store;
      store.Locale_nombre = locale;
      messages_.clear();
      const Launch_outcome outcome = Prepare_run(store, Default_fields(type.Type, 87.8112, locale));
      EXPECT_TRUE(outcome.Start_run);
      EXPECT_EQ(outcome.Label_texts, kStarted);
      EXPECT_TRUE(messages_.empty());
      EXPECT_EQ(store.Type_test, Type_number(type.Type));
      EXPECT_EQ(store.Nb_itera_a_faire, 1);
      ASSERT_EQ(store.Central_variable.size(), 1u);
      const Variable& read = store.Central_variable[0];
      const Variable built_in = Default_parameter_set(type.Type, 87.8112);
      // Walking the column table instead of naming the members means that a setting added to the
      // table is compared here without a change to this test.
      for (const Setting_column& column : Setting_columns()) {
        // The window has no box for the two settings of code 18.
        if (column.Code == Field_code::Ratio_initial_explo) continue;
        // A column points to either a float member or an unsigned one. The pointer must be tested
        // first, because reading through a null member pointer is undefined.
        if (column.Single_member != nullptr) {
          EXPECT_EQ(read.*column.Single_member, built_in.*column.Single_member) << Field_code_of(column.Code).Label;
        } else {
          EXPECT_EQ(read.*column.Unsigned_member, built_in.*column.Unsigned_member) << Field_code_of(column.Code).Label;
        }
      }
      EXPECT_EQ(read.All_val_Min, built_in.All_val_Min);
      EXPECT_EQ(read.All_val_Max, built_in.All_val_Max);
      // Whether a variable is fitted follows from its bound texts, so the default fields must
      // write different texts for the bounds of fitted variables and identical ones for fixed
      // variables.
      EXPECT_EQ(read.Val_variable, built_in.Val_variable);
    }
  }
}

}  // namespace
}  // namespace Brenvale
