/*
 * Runs the data-file loader on files written to a temporary folder and checks what each load
 * returns, which messages it shows, and what it leaves in the store and the reader state. The
 * fixture's helper fills the inputs for a single source in slot 0; tests that need another slot or
 * several sources fill them by hand. Store and state persist between loads of one test, so a good
 * load followed by a refused one shows what the refusal leaves in place. Tests whose cases must
 * not influence each other replace the store, and then have to set its locale again, because a new
 * store does not carry the fixture's choice.
 */
#include "formats/data_load.h"

#include <sys/stat.h>

#include <string>
#include <vector>

#include <filesystem>

#include <gtest/gtest.h>

#include "tests/support/message_capture.h"
#include "tests/support/temp_files.h"

namespace Brenvale {
namespace {

using Brenvale::testing::Message_capture;
using Brenvale::testing::Temp_folder;

// Middle of the parse error. The tests put "Erreur:" and the field's label in front, and the
// offending text with its line and path behind, so the leading space separates label and wording.
const std::string parse_wording =
    " In Importation text Need to be a NUMBER between \u00b11.7e-308 and \u00b11.7e308. Currently:";

// Lines "i<TAB>10*i" for i = 0 .. n-1, LF-terminated.
std::string numbered_lines(int n) {
  // X is the zero-based line index, so a stored X tells which line it was read from: the third
  // line is "2", tab, "20".
  std::string s;
  for (int i = 0; i < n; ++i) s += std::to_string(i) + "\t" + std::to_string(10 * i) + "\n";
  return s;
}

// GoogleTest builds a new fixture for each TEST_F, so nothing passes from one test to the next;
// within a test, loads and messages accumulate until the body resets them.
class DataLoad : public ::testing::Test {
 protected:
  DataLoad() { store.Locale_nombre = Point_locale(); }

  // A single-source load of the file into slot 0.
  Data_load_result load(const std::string& path, std::uint32_t step = 1, int type_selection = 0,
                        const std::string& concentration = "") {
    // Inputs not set here, such as Slot and Multi_source, keep their defaults; the tests' checks
    // on index 0 depend on that.
    Data_load_inputs in;
    in.Path_text = path;
    in.Step = step;
    in.Type_test_selection = type_selection;
    in.Concentration_text = concentration;
    return Load_data_file(store, state, in);
  }

  // The curve index comes first and the block second: curve(1, 0) is the second curve of the first
  // block. Because at() checks the index, a block or curve that the load did not create ends the
  // test with an exception instead of an invalid read.
  const list_donnee& curve(std::size_t c = 0, std::size_t block = 0) const {
    return store.Rep_Bloc_donnee.at(block).Rep_donnee.at(c);
  }

  Temp_folder folder;
  Message_capture messages;
  Tot_data store;
  Reader_state state;
};

TEST_F(DataLoad, StepKeepsEveryNthLineAndCountsEveryStoredPoint) {
  struct Case {
    int lines;
    std::uint32_t step;
    std::size_t list_size;
    std::uint32_t points;
  };
  // Lists hold floor(L / s) + 1 entries; every used line is a point.
  const Case cases[] = {{10, 3, 4, 4}, {9, 3, 4, 3}, {7, 1, 8, 7}, {1, 5, 1, 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.lines) + " lines, step " + std::to_string(c.step));
    // The reader state is not replaced here: every case loads slot 0 again and overwrites the
    // entries checked below.
    store = Tot_data();
    store.Locale_nombre = Point_locale();
    store.change_size_Bloc_donnee(store.Rep_Bloc_donnee, 1);
    store.Rep_Bloc_donnee[0].change_size_list_Rep_donnee_in_Bloc_donnee(1);
    // Eight entries are the most any case needs (7 lines at step 1), so the load never has to grow
    // the lists, and an entry it does not write still reads 7.0.
    store.Rep_Bloc_donnee[0].Rep_donnee[0].Cli_Val_X.assign(8, 7.0);  // earlier content
    store.Rep_Bloc_donnee[0].Rep_donnee[0].Cli_Val_Y.assign(8, 7.0);
    const auto result = load(folder.write("d.txt", numbered_lines(c.lines)), c.step);
    EXPECT_TRUE(result.Success);
    EXPECT_TRUE(messages.shown.empty());
    // Asserted, because the loop below indexes the list and must not run past a shorter one.
    ASSERT_EQ(curve().Cli_Val_X.size(), c.list_size);
    EXPECT_EQ(curve().Cli_Val_Y.size(), c.list_size);
    EXPECT_EQ(curve().Nb_value, c.points);
    ASSERT_EQ(result.Points.size(), c.points);
    for (std::uint32_t k = 0; k < c.points; ++k) {
      // Point k comes from line k * step: at step 3, k = 2 gives X = 6 and Y = 60.
      EXPECT_EQ(curve().Cli_Val_X[k], static_cast<double>(k * c.step));
      EXPECT_EQ(result.Points[k].Y, 10.0 * k * c.step);
    }
    // Holds for 9 lines at step 3 and for 7 lines at step 1, the cases with a spare entry.
    if (c.points < c.list_size) {
      EXPECT_EQ(curve().Cli_Val_X[c.points], 7.0);  // untouched
    }
    // Counts the lines of the file, not the points kept: 10 in the first case, although four
    // points are stored.
    EXPECT_EQ(state.nb_ligne_data[0], static_cast<std::uint32_t>(c.lines));
    EXPECT_EQ(state.saut_data[0], c.step);
    EXPECT_EQ(state.path_map[0], folder.path("d.txt"));
    EXPECT_EQ(result.Series_name, "Series1");
    EXPECT_TRUE(result.Replace_chart);
    EXPECT_EQ(store.Nb_set_value, 1);
    EXPECT_EQ(store.Nb_bloc_donnee, 1u);
  }
}

// The state records the step that was used rather than the one asked for, so 0 is stored as 1.
TEST_F(DataLoad, StepZeroReadsEveryLineAndIsStoredAsOne) {
  load(folder.write("d.txt", numbered_lines(4)), 0);
  EXPECT_EQ(curve().Nb_value, 4u);
  EXPECT_EQ(state.saut_data[0], 1u);
}

TEST_F(DataLoad, EncodingsSeparatorsAndLineEndsGiveTheSamePoints) {
  // Every row holds the points (1, 2) and (3, 4). The UTF-16 rows, one per byte order, contain
  // zero bytes, so their lengths of 18 and 16 are passed explicitly; without them the string would
  // end at the first zero. The literals are split after an escape because a digit that follows
  // directly would be taken as part of it.
  const std::string cases[] = {
      "1\t2\n3\t4\n",
      "1 2\r\n3 4",
      "1\t2\r3\t4\r",
      "\xEF\xBB\xBF" "1\t2\n3\t4",
      std::string("\xFF\xFE" "1\0\t\0" "2\0\r\0\n\0" "3\0 \0" "4\0", 18),
      std::string("\xFE\xFF\0" "1\0 \0" "2\0\r\0" "3\0\t\0" "4", 16),
      "1\t2\t99\n3\t4\tfurther fields ignored\n",
  };
  for (const std::string& bytes : cases) {
    SCOPED_TRACE(bytes);
    const auto result = load(folder.write("d.txt", bytes));
    EXPECT_TRUE(messages.shown.empty());
    ASSERT_EQ(curve().Nb_value, 2u);
    EXPECT_EQ(curve().Cli_Val_X[0], 1.0);
    EXPECT_EQ(curve().Cli_Val_Y[0], 2.0);
    EXPECT_EQ(curve().Cli_Val_X[1], 3.0);
    EXPECT_EQ(curve().Cli_Val_Y[1], 4.0);
    // A terminator after the last line does not begin a third one, so rows with and without it
    // both count two lines.
    EXPECT_EQ(state.nb_ligne_data[0], 2u);
  }
}

// The comma is part of the number here and does not separate fields, so "1,25" stays whole and the
// tab alone splits the line. The exponent still applies: "-2,5e-1" is -0.25.
TEST_F(DataLoad, CommaLocaleReadsCommaDecimals) {
  store.Locale_nombre = Comma_locale();
  load(folder.write("d.txt", "0,5\t1,25\n1,5\t-2,5e-1\n"));
  EXPECT_TRUE(messages.shown.empty());
  ASSERT_EQ(curve().Nb_value, 2u);
  EXPECT_EQ(curve().Cli_Val_Y[0], 1.25);
  EXPECT_EQ(curve().Cli_Val_Y[1], -0.25);
}

TEST_F(DataLoad, BlankLinesAreNotPointsAndSkippedLinesAreNotExamined) {
  // The empty line and the one made of blanks count towards the file's 4 lines but leave no gap in
  // the lists: (3, 4) is stored directly after (1, 2).
  load(folder.write("d.txt", "1\t2\n\n \t \r\n3\t4\n"));
  EXPECT_TRUE(messages.shown.empty());
  EXPECT_EQ(curve().Nb_value, 2u);
  EXPECT_EQ(curve().Cli_Val_X[1], 3.0);
  EXPECT_EQ(state.nb_ligne_data[0], 4u);

  // Step 2 uses the first and third lines. The text line between them would stop the load at step
  // 1, but here it is never parsed.
  load(folder.write("d.txt", "1\t2\nTime\tRU\n3\t4\n"), 2);
  EXPECT_TRUE(messages.shown.empty());
  EXPECT_EQ(curve().Nb_value, 2u);
}

TEST_F(DataLoad, FileWithoutAnyPointIsRefusedWithItsName) {
  load(folder.write("good.txt", "1\t2\n"));
  // In turn: no bytes at all, line ends only, blanks only, and a lone UTF-8 byte order mark, which
  // must not count as content.
  for (const std::string bytes : {"", "\n\n", " \t \r\n\n", "\xEF\xBB\xBF"}) {
    SCOPED_TRACE(bytes);
    messages.shown.clear();
    const std::string path = folder.write("empty.txt", bytes);
    const auto result = load(path);
    EXPECT_FALSE(result.Success);
    EXPECT_EQ(messages.only(), "Error: No data point in file: " + path);
    // State and store must go on describing the same earlier file, so neither may change when the
    // new one is refused.
    EXPECT_EQ(state.path_map[0], folder.path("good.txt"));
    EXPECT_EQ(curve().Nb_value, 1u);
  }
}

// A file of points takes up to 16 times its size in memory: one beyond 256 MiB is refused before it is
// read (a sparse file, so that the test writes nothing of it).
TEST_F(DataLoad, AFileTooLargeToHoldIsRefusedWithItsName) {
  load(folder.write("good.txt", "1\t2\n"));
  const std::string path = folder.write("huge.txt", "1\t2\n");
  // One byte past the limit, 268,435,457 bytes, is the smallest size that has to be refused.
  std::filesystem::resize_file(path, (std::uintmax_t{256} << 20) + 1);
  EXPECT_FALSE(load(path).Success);
  EXPECT_EQ(messages.only(), "Error: File larger than 256 MiB, more than a curve this program reads holds (it takes up "
                             "to 16 times its size in memory): " + path);
  EXPECT_EQ(state.path_map[0], folder.path("good.txt"));
  EXPECT_EQ(curve().Nb_value, 1u);
}

TEST_F(DataLoad, BlanksBeforeTheFirstFieldAreNoField) {
  struct Case {
    const char* second_line;
    double x, y;               // the point of the second line when it reads
    const char* failing_text;  // otherwise the field shown, for code 42 (first field) or 43
    int code;
  };
  // Spaces and tabs before the first field are dropped in any mixture. After that, each separator
  // ends a field: in "  1e-9  2" the first space after 1e-9 ends X and the second ends an empty Y,
  // hence code 43 with "Empty".
  const Case cases[] = {
      {" 100\t6.5", 100.0, 6.5, nullptr, 0},
      {"\t100\t6.5", 100.0, 6.5, nullptr, 0},
      {" \t 100 6.5", 100.0, 6.5, nullptr, 0},
      {"\t5.2", 0, 0, "Empty", 43},  // a lone value is X without its Y, not Y with an old X
      {" hello", 0, 0, "hello", 42},  // not the point (0, 0)
      {"  1e-9  2", 0, 0, "Empty", 43},  // separators between fields are still not merged
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.second_line);
    // A refused load keeps earlier content, so without a reset the points of the previous case
    // could be mistaken for those of this one.
    store = Tot_data();
    store.Locale_nombre = Point_locale();
    state = Reader_state();
    messages.shown.clear();
    const std::string path = folder.write("d.txt", std::string("1\t2\n") + c.second_line + "\n3\t4\n");
    const auto result = load(path);
    if (c.failing_text == nullptr) {
      EXPECT_TRUE(result.Success);
      EXPECT_TRUE(messages.shown.empty());
      ASSERT_EQ(curve().Nb_value, 3u);
      EXPECT_EQ(curve().Cli_Val_X[1], c.x);
      EXPECT_EQ(curve().Cli_Val_Y[1], c.y);
    } else {
      EXPECT_FALSE(result.Success);
      EXPECT_EQ(messages.only(), std::string("Erreur:") + (c.code == 42 ? "Time val" : "Signal val") + parse_wording +
                                     c.failing_text + " (line 2 of " + path + ")");
    }
  }
}

TEST_F(DataLoad, LineThatDoesNotReadStopsWithItsFieldAndLeavesTheStoreAsItWas) {
  struct Case {
    const char* bad_line;
    const char* expected;
  };
  const Case cases[] = {
      {"Time\tRU", "Time val"},
      {"1.5\t", "Signal val"},
      {"1.5  2.0", "Signal val"},
      {"1.5", "Signal val"},
      {"1.5\tabc", "Signal val"},
  };
  // The text quoted for each case, in the order of the table above. A trailing tab, a doubled
  // space and a missing separator all leave the second field empty. For the header line the first
  // field fails, so "RU" is not reported.
  const std::string expected_text[] = {"Time", "Empty", "Empty", "Empty", "abc"};
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(cases[i].bad_line);
    store = Tot_data();
    store.Locale_nombre = Point_locale();
    state = Reader_state();
    messages.shown.clear();
    const std::string good = load(folder.write("good.txt", "1\t2\n3\t4\n5\t6\n")).Success ? "" : "first load failed";
    ASSERT_EQ(good, "");
    const Reader_state before = state;
    // The first line of the bad file reads well. A loader that stored points while parsing would
    // leave 7 in the curve, where the checks below still expect 1.
    const auto result = load(folder.write("bad.txt", std::string("7\t8\n") + cases[i].bad_line + "\n9\t10\n"), 1);
    EXPECT_FALSE(result.Success);
    EXPECT_FALSE(result.Replace_chart);
    EXPECT_EQ(messages.only(), std::string("Erreur:") + cases[i].expected + parse_wording + expected_text[i] +
                                   " (line 2 of " + folder.path("bad.txt") + ")");
    // The failure is reported through the message and the result; the store's error flag must not
    // stay raised after the load.
    EXPECT_FALSE(store.Erreur_detecte);
    EXPECT_EQ(curve().Nb_value, 3u);
    EXPECT_EQ(curve().Cli_Val_X[0], 1.0);
    // Comparing the whole containers also catches a change to the other slot.
    EXPECT_EQ(state.path_map, before.path_map);
    EXPECT_EQ(state.nb_ligne_data, before.nb_ligne_data);
  }
}

TEST_F(DataLoad, FileThatCannotBeOpenedIsNamedAndChangesNothing) {
  load(folder.write("good.txt", "1\t2\n"));
  messages.shown.clear();
  const std::string fifo = folder.path("fifo");
  // Mode 0600 lets the owner open the FIFO, so the refusal has to come from the file's kind and
  // not from its permissions. The call is POSIX, and the temporary folder must be on a file system
  // that supports FIFOs.
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  // The first two reasons are the system's own error texts; the others are the loader's wording
  // for something that opens but is not a plain file. An empty name makes path() give the folder
  // itself.
  struct Case {
    std::string path;
    std::string reason;
  };
  // A FIFO or a device is refused at once: opening it must not wait for a writer, nor read for ever.
  const Case cases[] = {{folder.path("missing.txt"), "No such file or directory"},
                        {folder.path(""), "Is a directory"},
                        {fifo, "not a regular file"},
                        {"/dev/zero", "not a regular file"},
                        {"/dev/null", "not a regular file"}};
  for (const Case& c : cases) {
    const std::string& path = c.path;
    SCOPED_TRACE(path);
    messages.shown.clear();
    // Step 3 differs from the 1 stored by the good load, so an unchanged saut_data shows that the
    // refusal came before the step was recorded.
    const auto result = load(path, 3);
    EXPECT_FALSE(result.Success);
    EXPECT_EQ(messages.only(), "Error: Cannot open file: " + path + " (" + c.reason + ")");
    EXPECT_EQ(state.path_map[0], folder.path("good.txt"));
    EXPECT_EQ(state.saut_data[0], 1u);
    EXPECT_EQ(curve().Nb_value, 1u);
  }
}

TEST_F(DataLoad, EmptyPathOrNoSlotChangesNothing) {
  const auto result = load("");
  EXPECT_FALSE(result.Success);
  EXPECT_EQ(messages.only(), "Error: File Path Empty ");
  EXPECT_FALSE(store.Erreur_detecte);
  // An empty path is refused before any block is created, unlike a refused concentration, which
  // leaves a shaped block behind.
  EXPECT_TRUE(store.Rep_Bloc_donnee.empty());

  messages.shown.clear();
  Data_load_inputs in;
  in.Path_text = folder.write("d.txt", "1\t2\n");
  // The path is valid this time, so the missing slot alone must cause the refusal.
  in.Slot = -1;
  EXPECT_FALSE(Load_data_file(store, state, in).Success);
  EXPECT_EQ(messages.only(), "Error: No Path attribution chosen ");
  EXPECT_TRUE(state.path_map[0].empty());
}

TEST_F(DataLoad, ConcentrationIsCheckedForKonTestsOnly) {
  const std::string path = folder.write("d.txt", "1\t2\n");
  struct Case {
    int type_selection;
    std::uint16_t stored_type;
    const char* text;
    const char* message;  // "" when the load goes through
    double concentration;
  };
  // A selection of -1 falls back on the type held in the store, here 1, so "3e-8" is still read.
  // Zero, negative numbers and NaN share one message; text that is no number and infinity share
  // the other. A blank box is accepted and leaves the concentration at 0.
  const Case cases[] = {
      {1, 0, "1e-9", "", 1e-9},
      {-1, 1, "3e-8", "", 3e-8},
      {1, 0, "0", "Error: Concentration must be > 0 M ", 0.0},
      {3, 0, "-1e-9", "Error: Concentration must be > 0 M ", 0.0},
      {1, 0, "NaN", "Error: Concentration must be > 0 M ", 0.0},
      {1, 0, "abc", "Error: Concentration must be > 0M and under  1.7e308M ", 0.0},
      {1, 0, "Infinity", "Error: Concentration must be > 0M and under  1.7e308M ", 0.0},
      {0, 0, "abc", "", 0.0},  // Kd: the box is not read
      {2, 0, "0", "", 0.0},    // Koff: the box is not read
      {1, 0, "", "", 0.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.text) + " type " + std::to_string(c.type_selection));
    store = Tot_data();
    store.Locale_nombre = Point_locale();
    store.Type_test = c.stored_type;
    state = Reader_state();
    messages.shown.clear();
    // Step 4 differs from the 0 of a new state, so saut_data shows whether the load got as far as
    // recording it.
    const auto result = load(path, 4, c.type_selection, c.text);
    if (*c.message == '\0') {
      EXPECT_TRUE(result.Success);
      EXPECT_TRUE(messages.shown.empty());
      EXPECT_EQ(state.saut_data[0], 4u);
    } else {
      // These checks fix the order of work: the path is stored and the block shaped before the
      // concentration is judged, while the step and the line count follow only when it passes.
      EXPECT_FALSE(result.Success);
      EXPECT_EQ(messages.only(), c.message);
      EXPECT_EQ(state.saut_data[0], 0u);           // step unchanged
      EXPECT_EQ(state.path_map[0], path);          // path stored
      EXPECT_EQ(state.nb_ligne_data[0], 0u);       // file not read
    }
    ASSERT_EQ(curve().Cli_Val_Z.size(), 1u);  // block shaped in both cases
    EXPECT_EQ(curve().Cli_Val_Z[0], c.concentration);
  }
}

TEST_F(DataLoad, KonEtKoffReadsBothFilesAndShiftsTheSecondCurve) {
  // The two files are loaded in turn, slot 0 and then slot 1. After the first, the set count is 1;
  // it reaches 2 only when the second is in.
  load(folder.write("assoc.txt", numbered_lines(100)), 1, 3, "1e-8");
  EXPECT_EQ(store.Nb_set_value, 1);
  Data_load_inputs in;
  in.Slot = 1;
  in.Path_text = folder.write("dissoc.txt", numbered_lines(300));
  in.Type_test_selection = 3;
  const auto result = Load_data_file(store, state, in);
  EXPECT_TRUE(messages.shown.empty());
  EXPECT_TRUE(result.Success);
  EXPECT_EQ(result.Series_name, "Kon");
  EXPECT_EQ(store.Nb_set_value, 2);
  ASSERT_EQ(store.Rep_Bloc_donnee[0].Rep_donnee.size(), 2u);
  EXPECT_EQ(curve(1).Cli_Val_X.size(), 301u);
  EXPECT_EQ(curve(1).Nb_value, 300u);
  EXPECT_EQ(curve(0).Nb_value, 100u);
  // The second load was given no concentration text, and the value from the first load must
  // survive it.
  EXPECT_EQ(curve(0).Cli_Val_Z[0], 1e-8);
  EXPECT_EQ(state.nb_ligne_data[1], 300u);
  // The result holds both curves end to end: indexes 0 to 99 come from the first file and 100 to
  // 399 from the second.
  ASSERT_EQ(result.Points.size(), 400u);
  EXPECT_EQ(result.Points[99].X, 99.0);
  EXPECT_EQ(result.Points[100].X, 0.0 + 99.0);  // shifted by the last X of the first file
  EXPECT_EQ(result.Points[399].X, 299.0 + 99.0);
  EXPECT_EQ(curve(1).Cli_Val_X[299], 299.0);  // the store keeps the unshifted times
}

TEST_F(DataLoad, KonEtKoffShiftComesFromTheFirstFilesLastLineEvenWhenTheStepSkipsIt) {
  // 100 lines at step 2: the last stored time is 98, the file's last line says 99; blank lines after
  // it, as an editor leaves them, hold no time.
  for (const std::string end : {"", "\n", "\n \t\n\n"}) {
    SCOPED_TRACE(end.size());
    store = Tot_data();
    store.Locale_nombre = Point_locale();
    state = Reader_state();
    // The numbered lines already end in a newline, so the three endings add zero, one and three
    // blank lines.
    load(folder.write("assoc.txt", numbered_lines(100) + end), 2, 3, "1e-8");
    EXPECT_EQ(store.Rep_Bloc_donnee[0].Temps_fin_association, std::nullopt);  // one curve: no shift yet
    Data_load_inputs in;
    in.Slot = 1;
    in.Path_text = folder.write("dissoc.txt", numbered_lines(3));
    in.Type_test_selection = 3;
    const auto result = Load_data_file(store, state, in);
    ASSERT_TRUE(result.Success);
    EXPECT_TRUE(messages.shown.empty());
    EXPECT_EQ(curve(0).Cli_Val_X[curve(0).Nb_value - 1], 98.0);
    EXPECT_EQ(store.Rep_Bloc_donnee[0].Temps_fin_association, std::optional<double>(99.0));
    // The last X of the second file is 2, so the sum is 101. Shifting by the last stored time, 98,
    // would give 100.
    EXPECT_EQ(result.Points.back().X, 2.0 + 99.0);
  }
}

TEST_F(DataLoad, KonEtKoffWithoutTimeOnTheFirstFilesLastLineDrawsNothing) {
  struct Case {
    std::string last;
    std::uint32_t step;  // of the first file
  };
  // A last line that the step skips but whose first field gives the time, or no time.
  for (const Case& c : {Case{"Time\tRU", 2}, Case{"x", 2}}) {
    SCOPED_TRACE(c.last);
    store = Tot_data();
    store.Locale_nombre = Point_locale();
    state = Reader_state();
    messages.shown.clear();
    // Path and step go straight into the state and the store stays empty, so the second load has
    // to read the first file itself. Of its four lines, step 2 uses indexes 0 and 2; the last,
    // index 3, is no point but is still searched for the time.
    state.path_map[0] = folder.write("assoc.txt", "0\t1\n1\t2\n2\t3\n" + c.last + "\n");
    state.saut_data[0] = c.step;
    Data_load_inputs in;
    in.Slot = 1;
    in.Path_text = folder.write("dissoc.txt", numbered_lines(3));
    in.Type_test_selection = 3;
    const auto result = Load_data_file(store, state, in);
    EXPECT_FALSE(result.Success);
    EXPECT_FALSE(result.Replace_chart);
    EXPECT_EQ(messages.only(),
              "Error: No time value in field 1 of the last line of the Kon file: " + folder.path("assoc.txt"));
    // The second file's path is not kept either, and no curve is counted as loaded.
    EXPECT_TRUE(state.path_map[1].empty());
    EXPECT_EQ(store.Nb_set_value, 0);
  }
}

TEST_F(DataLoad, MultiSourceFillsTheChosenBlockThenClearsAndSteps) {
  Set_number_of_sources(store, 3);
  // Source 3 comes before source 1 to show that the block follows No_source and not the order of
  // loading. Sources count from 1 and blocks from 0, hence source - 1 below; the files have 4 and
  // 2 lines, so mixed-up blocks would show.
  for (std::uint32_t source : {3u, 1u}) {
    SCOPED_TRACE(source);
    Data_load_inputs in;
    in.Multi_source = true;
    in.No_source = source;
    in.Path_text = folder.write("d.txt", numbered_lines(source + 1));
    in.Type_test_selection = 0;
    const auto result = Load_data_file(store, state, in);
    EXPECT_TRUE(result.Success);
    EXPECT_TRUE(result.Clear_path_and_concentration);
    EXPECT_TRUE(result.Step_source_selector);
    EXPECT_TRUE(state.path_map[0].empty());
    EXPECT_EQ(curve(0, source - 1).Nb_value, source + 1);
  }
  EXPECT_EQ(store.Nb_bloc_donnee, 3u);
  // Source 2 was never loaded, and its neighbours must not have given it a curve.
  EXPECT_TRUE(store.Rep_Bloc_donnee[1].Rep_donnee.empty());

  // A source beyond the blocks present grows the list rather than writing past it.
  Data_load_inputs in;
  in.Multi_source = true;
  in.No_source = 5;
  in.Path_text = folder.write("d.txt", numbered_lines(2));
  EXPECT_TRUE(Load_data_file(store, state, in).Success);
  EXPECT_EQ(store.Rep_Bloc_donnee.size(), 5u);
  EXPECT_EQ(store.Nb_bloc_donnee, 5u);

  // A failed load neither clears nor steps.
  in.No_source = 2;
  in.Path_text = folder.write("bad.txt", "x\t1\n");
  const auto failed = Load_data_file(store, state, in);
  EXPECT_FALSE(failed.Clear_path_and_concentration || failed.Step_source_selector);
  // A line that does not read leaves the block without curves, so a failed load cannot pass for an
  // empty measurement.
  EXPECT_TRUE(store.Rep_Bloc_donnee[1].Rep_donnee.empty());
}

TEST_F(DataLoad, MultiSourceKonEtKoffMovesOnOnlyOnceBothCurvesAreIn) {
  Set_number_of_sources(store, 2);
  Data_load_inputs in;
  in.Multi_source = true;
  in.No_source = 1;
  in.Type_test_selection = 3;
  in.Concentration_text = "1e-9";
  in.Path_text = folder.write("assoc.txt", numbered_lines(3));
  auto result = Load_data_file(store, state, in);
  EXPECT_TRUE(result.Success);
  // The pair is still incomplete, so the selector stays on this source and the first path is kept
  // for the second load.
  EXPECT_FALSE(result.Step_source_selector);
  EXPECT_EQ(state.path_map[0], folder.path("assoc.txt"));

  in.Slot = 1;
  in.Concentration_text.clear();
  in.Path_text = folder.write("dissoc.txt", numbered_lines(4));
  result = Load_data_file(store, state, in);
  EXPECT_TRUE(result.Success);
  EXPECT_TRUE(result.Step_source_selector);
  EXPECT_TRUE(result.Clear_path_and_concentration);
  // Both slots are emptied together, so the next source starts without a path from this one.
  EXPECT_TRUE(state.path_map[0].empty() && state.path_map[1].empty());
  EXPECT_EQ(curve(1, 0).Nb_value, 4u);
  EXPECT_EQ(curve(0, 0).Cli_Val_Z[0], 1e-9);
}

TEST(DataLoadHandlers, SourcesAndPathLabel) {
  Tot_data store;
  Set_number_of_sources(store, 4);
  EXPECT_EQ(store.Rep_Bloc_donnee.size(), 4u);
  EXPECT_EQ(store.Nb_bloc_donnee, 4u);
  // Switching over reduces the list to one block, however many there were: 4 become 1 here.
  Multi_source_switched_on(store);
  EXPECT_EQ(store.Rep_Bloc_donnee.size(), 1u);
  EXPECT_EQ(store.Nb_bloc_donnee, 1u);
  EXPECT_EQ(Path_label_for_slot(3, 0), "Kon file path");
  EXPECT_EQ(Path_label_for_slot(3, 1), "Koff file path");
  // Type 1 has no label of its own, and neither has type 3 without a slot; both give nullopt
  // rather than an empty text.
  EXPECT_EQ(Path_label_for_slot(1, 0), std::nullopt);
  EXPECT_EQ(Path_label_for_slot(3, -1), std::nullopt);
}

}  // namespace
}  // namespace Brenvale
