// Files no reader may trip on: each gets a clear message or a clean load, and the store is either fully
// updated or left as it was. Also the memory a long file costs: its kept points and a small constant.
#include <filesystem>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/message_capture.h"
#include "formats/data_load.h"
#include "formats/directive_import.h"
#include "store/messages.h"
#include "treatment/series_store.h"
#include "formats/text_file.h"
#include "tests/support/temp_files.h"
#include "tests/support/heap_use.h"

namespace Brenvale {
namespace {

using Brenvale::testing::Message_capture;
using Brenvale::testing::Temp_folder;

// U+FFFD in UTF-8, what a message shows in place of a byte or character it cannot print.
const std::string replacement = "\xEF\xBF\xBD";
const std::string wording = " In Importation text Need to be a NUMBER between \u00b11.7e-308 and \u00b11.7e308. Currently:";
// Messages of the data load; {path} stands for the file's path.
std::string time_message(const std::string& shown, int line) {
  // The path is left as a marker because the cases are built before the file has been written to
  // its folder.
  return "Erreur:Time val" + wording + shown + " (line " + std::to_string(line) + " of {path})";
}
std::string signal_message(const std::string& shown, int line) {
  return "Erreur:Signal val" + wording + shown + " (line " + std::to_string(line) + " of {path})";
}
const std::string no_point = "Error: No data point in file: {path}";

std::string numbered_lines(int n) {
  std::string s;
  // Sixteen bytes per line is enough for a million lines: the longest take 6 digits, a tab, 3
  // digits, ".5" and the line end, 13 in all. The string is thus built without regrowing.
  s.reserve(static_cast<std::size_t>(n) * 16);
  for (int i = 0; i < n; ++i) s += std::to_string(i) + "\t" + std::to_string(i % 977) + ".5\n";
  return s;
}

// Bytes of a picture picked by mistake: a PNG signature, then bytes of every value but the line ends.
std::string binary_bytes() {
  // The signature holds a CR LF and an LF, so it closes two lines by itself.
  std::string s = "\x89PNG\r\n\x1a\n";
  for (int i = 0; i < 4000; ++i) {
    // 37 shares no factor with 256, so 256 consecutive steps run through each byte value once
    // before repeating.
    const char c = static_cast<char>((i * 37 + 11) % 256);
    // Line ends are swapped for a letter to keep the count fixed: two lines from the signature and
    // one from the rest, the 3 series points expected below.
    s += (c == '\n' || c == '\r') ? 'x' : c;
  }
  return s;
}

// One file with its two expected outcomes, since the data load and the series import treat the
// same bytes differently. The data load stops at the first bad number, while the series import
// gives a point for each line whatever it holds.
struct Hostile_case {
  const char* name;
  std::string bytes;
  std::string data_message;  // "" for a clean load
  // Checked for a clean load; a case with a message leaves it at 0.
  std::uint32_t data_points;
  std::size_t series_points;  // the series import never shows a message for a readable file
};

// Series points of a file that no reader takes: a line too long.
constexpr std::size_t refused = static_cast<std::size_t>(-1);

// Texts holding a NUL pass their length, or the string would end at the first one. Literals are
// split where a digit follows a NUL, because "\02" would be read as one octal escape. The line of
// exactly Max_line_bytes passes the length check and fails on its number instead, which the
// message cuts to 100 characters.
std::vector<Hostile_case> hostile_cases() {
  return {
      {"empty file", "", no_point, 0, 0},
      {"a single line", "1.5\t2.5", "", 1, 1},
      {"binary bytes", binary_bytes(), time_message(replacement + "PNG", 1), 0, 3},
      {"a NUL in a line", std::string("1\t2\n3\0\t4\n", 9), time_message("3" + replacement, 2), 0, 2},
      {"a line just under the limit", "1\t" + std::string(Max_line_bytes - 2, '5') + "\n",
       signal_message(std::string(100, '5') + "...", 1), 0, 1},
      // No line break for 10 MB: refused at its length, never held whole.
      {"a 10 MB line", "1\t" + std::string(10'000'000, '5') + "\n",
       "Error: Line 1 of {path} is longer than 1048576 bytes", 0, refused},
      {"one million lines", numbered_lines(1'000'000), "", 1'000'000, 1'000'000},
      {"lines of only separators", "\t \t\n   \n\t\t\t\n", no_point, 0, 3},
      {"UTF-16 without a mark", std::string("1\0\t\0" "2\0\n\0", 8), time_message("1" + replacement, 1), 0, 2},
      {"UTF-8 mark then nothing", "\xEF\xBB\xBF", no_point, 0, 0},
      {"UTF-16 mark then nothing", "\xFF\xFE", no_point, 0, 0},
      {"above the double range", "1\t2\n1e400\t3\n", time_message("1e400", 2), 0, 2},
      {"below the double range", "1\t-1e400\n", signal_message("-1e400", 1), 0, 1},
      {"NaN field", "NaN\t1\n", time_message("NaN", 1), 0, 1},
      {"Infinity field", "1\tInfinity\n", signal_message("Infinity", 1), 0, 1},
      {"CR-only line ends", "1\t2\r3\t4\r5\t6", "", 3, 3},
  };
}

class Hostile : public ::testing::Test {
 protected:
  // Fixes the decimal point, so that the numbers in the files read alike whatever the machine's
  // locale.
  Hostile() { store.Locale_nombre = Point_locale(); }

  // Presses the load button for the first curve. Step thins the file: a step of 1000 keeps 1000
  // points of a million lines.
  Data_load_result load(const std::string& path, std::uint32_t step = 1) {
    Data_load_inputs in;
    in.Path_text = path;
    in.Step = step;
    in.Type_test_selection = 0;
    return Load_data_file(store, state, in);
  }

  // Uses at(), so a store without a loaded curve throws and fails the test instead of reading past
  // the end. The reference follows later loads; take a copy to compare before and after.
  const list_donnee& curve() const { return store.Rep_Bloc_donnee.at(0).Rep_donnee.at(0); }

  Temp_folder folder;
  // Declared before the store, so messages are recorded from before its construction until after
  // its destruction, as members are destroyed in reverse order.
  Message_capture messages;
  Tot_data store;
  Reader_state state;
};

TEST_F(Hostile, DataFileGetsAClearMessageOrACleanLoadAndAFailureChangesNothing) {
  for (const Hostile_case& c : hostile_cases()) {
    SCOPED_TRACE(c.name);
    store = Tot_data();
    store.Locale_nombre = Point_locale();
    state = Reader_state();
    // A good file goes in first, so that a failed load has something it could damage. The ASSERT
    // matters, because the comparisons below mean nothing without that curve.
    ASSERT_TRUE(load(folder.write("earlier.txt", "7\t8\n9\t10\n")).Success);
    // A copy on purpose: the next load may overwrite the curve that the reference points to.
    const list_donnee earlier = curve();
    const Reader_state earlier_state = state;
    // Leaves just the messages of the hostile load, which only() expects to be exactly one.
    messages.shown.clear();

    const auto result = load(folder.write("hostile.txt", c.bytes));
    EXPECT_FALSE(store.Erreur_detecte);
    if (c.data_message.empty()) {
      EXPECT_TRUE(messages.shown.empty());
      EXPECT_TRUE(result.Success);
      EXPECT_EQ(curve().Nb_value, c.data_points);
      EXPECT_EQ(result.Points.size(), c.data_points);
      EXPECT_EQ(state.path_map[0], folder.path("hostile.txt"));
    } else {
      std::string expected = c.data_message;
      // Each message in the table must contain the marker. Without it find returns npos, and
      // replace throws out_of_range.
      expected.replace(expected.find("{path}"), 6, folder.path("hostile.txt"));
      EXPECT_EQ(messages.only(), expected);
      EXPECT_FALSE(result.Success);
      EXPECT_EQ(curve().Cli_Val_X, earlier.Cli_Val_X);
      EXPECT_EQ(curve().Cli_Val_Y, earlier.Cli_Val_Y);
      EXPECT_EQ(curve().Nb_value, earlier.Nb_value);
      // A failed load must not advance the reader's state either, or the window would name a file
      // whose points are not in the store.
      EXPECT_EQ(state.path_map, earlier_state.path_map);
      EXPECT_EQ(state.nb_ligne_data, earlier_state.nb_ligne_data);
    }
  }
}

TEST_F(Hostile, SeriesImportGetsOnePointPerLineAndNoMessage) {
  for (const Hostile_case& c : hostile_cases()) {
    SCOPED_TRACE(c.name);
    // Fresh for each case, so that entry 0 is the series just imported.
    Class_All_series_in_treatement series;
    messages.shown.clear();
    const auto name = Import_series_file(series, folder.write("hostile.txt", c.bytes), Point_locale());
    if (c.series_points == refused) {
      EXPECT_EQ(messages.only(), "Error: Line 1 of " + folder.path("hostile.txt") + " is longer than 1048576 bytes");
      // A refusal gives no name and adds no series, not even an empty one. A success gives the
      // file name without its folder.
      EXPECT_EQ(name, std::nullopt);
      EXPECT_TRUE(series.Serie.empty());
      continue;
    }
    EXPECT_TRUE(messages.shown.empty());
    ASSERT_EQ(name, "hostile.txt");
    ASSERT_EQ(series.Serie.size(), 1u);
    EXPECT_EQ(series.Nb_Series, 1);
    EXPECT_EQ(series.Serie[0].Coordinate.size(), c.series_points);
    EXPECT_EQ(series.Serie[0].Nb_Point, static_cast<std::int32_t>(c.series_points));
  }
}

TEST_F(Hostile, NonFiniteSeriesFieldsLeaveZero) {
  Class_All_series_in_treatement series;
  // A field that is not finite becomes 0 while the other field of its line is kept: the first line
  // gives (0, 1), the second (2, 0) and the third (0, 0).
  Import_series_file(series, folder.write("s.txt", "NaN\t1\n2\tInfinity\n1e400\t-Infinity\n"), Point_locale());
  ASSERT_EQ(series.Serie.size(), 1u);
  const auto& points = series.Serie[0].Coordinate;
  ASSERT_EQ(points.size(), 3u);
  EXPECT_EQ(points[0].X, 0.0);
  EXPECT_EQ(points[0].Y, 1.0);
  EXPECT_EQ(points[1].X, 2.0);
  EXPECT_EQ(points[1].Y, 0.0);
  EXPECT_EQ(points[2].X, 0.0);
  EXPECT_EQ(points[2].Y, 0.0);
}

TEST_F(Hostile, FileThatGoesOrChangesBetweenTheCountAndTheReadChangesNothing) {
  const std::string path = folder.write("d.txt", "1\t2\n3\t4\n5\t6\n");
  // Taken once, before the cases alter the file. Each read below receives this count of 3, just as
  // if the file had changed between the two steps.
  const auto count = Count_text_file_lines(path);
  ASSERT_EQ(count, 3u);
  enum class Then { Removed, Folder, Rewritten };
  struct Case {
    const char* name;
    Then then;
    const char* bytes;  // the new content when rewritten
    std::string message;
  };
  const Case cases[] = {
      {"removed", Then::Removed, "", "Error: Cannot open file: " + path + " (No such file or directory)"},
      {"replaced by a folder", Then::Folder, "", "Error: Cannot open file: " + path + " (Is a directory)"},
      {"a line less", Then::Rewritten, "1\t2\n3\t4\n", "Error: File changed while it was read: " + path},
      {"a line more", Then::Rewritten, "1\t2\n3\t4\n5\t6\n7\t8\n", "Error: File changed while it was read: " + path},
      {"unchanged", Then::Rewritten, "1\t2\n3\t4\n5\t6\n", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // remove_all, as the path is a file in most cases and a folder after the second one. It also
    // accepts a path that is already gone.
    std::filesystem::remove_all(path);
    if (c.then == Then::Folder) std::filesystem::create_directory(path);
    if (c.then == Then::Rewritten) folder.write("d.txt", c.bytes);
    // The 7.0 and 8.0 are the X and Y of an earlier curve. They must not show up in the points of
    // a successful read.
    const Curve_read read = Read_curve_file(path, static_cast<std::uint32_t>(*count), 1, {7.0}, {8.0}, Point_locale());
    EXPECT_EQ(read.Message, c.message);
    if (c.message.empty()) {
      EXPECT_EQ(read.Nb_value, 3u);
      // Four entries for three points: the last 0 is not data, so count the points with Nb_value
      // and not with the vector's size.
      EXPECT_EQ(read.X, (std::vector<double>{1, 3, 5, 0}));
    }
  }
}

// The same through the load button: the file of the last load is gone at the next press.
TEST_F(Hostile, FileRemovedAfterItsChoiceIsNamedAndChangesNothing) {
  ASSERT_TRUE(load(folder.write("earlier.txt", "7\t8\n")).Success);
  std::filesystem::remove(folder.path("earlier.txt"));
  // The step changes from 1 to 2 along with the failure, so that the check of saut_data below can
  // tell whether the refused load left its step behind.
  const auto again = load(folder.path("earlier.txt"), 2);
  EXPECT_FALSE(again.Success);
  EXPECT_EQ(messages.only(), "Error: Cannot open file: " + folder.path("earlier.txt") + " (No such file or directory)");
  EXPECT_EQ(curve().Nb_value, 1u);
  EXPECT_EQ(state.saut_data[0], 1u);
}

// The fields shared by the parameter sets below. It must stay above kd_line, because globals of
// one file are initialised in the order they are written.
const std::string settings = "2.5|0.5|1.5|2.5|0.5|1.5|0.9|0.5|0.729|0.9|0.4|20|4|8|20|10|10|7|9|20|1|10|300";
// The 500 right after the shared fields is the upper bound of Rmax, later found in All_val_Max[0].
// The comment is the last field.
const std::string kd_line = settings + "|500|1|1e-6|1e-9|10|-10|comment";
const std::string kd_head = "type test | 0\nheader\n";
const std::string first_line_message =
    "Error: Import file first line need to be like: type test | 0(Kd) or 1(Kon) or 2(Koff) or 3(Kon et Koff)";

std::string repeated_lines(const std::string& line, int n) {
  std::string s;
  // One byte more than the line, for its line end.
  s.reserve((line.size() + 1) * static_cast<std::size_t>(n));
  for (int i = 0; i < n; ++i) s += line + "\n";
  return s;
}

TEST_F(Hostile, DirectiveFileGetsAClearMessageOrACleanReading) {
  struct Case {
    const char* name;
    std::string bytes;
    // Comes from the selection or from the reading, whichever refuses the file first.
    std::string message;  // "" for a clean selection and reading
    std::size_t sets;
    std::string comment;  // of the last set
  };
  const Case cases[] = {
      {"empty file", "", first_line_message, 0, ""},
      {"a single line", "type test | 0", "Error: Import file need at least 3 lines: type test line, header line, "
                                         "one line per parameter set", 0, ""},
      {"binary bytes", binary_bytes(), first_line_message, 0, ""},
      // Lines past the length limit are refused at the selection, before anything is set up.
      {"a first line of 10 MB of bars", std::string(10'000'000, '|') + "\nheader\n" + kd_line,
       "Error: Line 1 of " + folder.path("directive.txt") + " is longer than 1048576 bytes", 0, ""},
      {"a data line of 10 MB", kd_head + settings + "|500|1|1e-6|1e-9|10|-10|" + std::string(10'000'000, 'c'),
       "Error: Line 3 of " + folder.path("directive.txt") + " is longer than 1048576 bytes", 0, ""},
      {"a data line of 1 MB", kd_head + settings + "|500|1|1e-6|1e-9|10|-10|" + std::string(1'000'000, 'c'), "", 1,
       std::string(1'000'000, 'c')},
      {"a million bars after the comment", kd_head + kd_line + std::string(1'000'000, '|'), "", 1, "comment"},
      {"a hundred thousand sets", kd_head + repeated_lines(kd_line, 100'000), "", 100'000, "comment"},
      {"lines of only separators", "|\n|||\n|\n", "Error: Import file, type test need to be 0(Kd) 1(Kon) 2(Koff) "
                                                   "3(Kon et Koff)", 0, ""},
      {"UTF-16 without a mark", std::string("t\0 \0|\0 \0" "0\0\n\0", 12),
       "Error: Import file, type test need to be 0(Kd) 1(Kon) 2(Koff) 3(Kon et Koff)", 0, ""},
      {"UTF-16 with its mark", std::string("\xFF\xFE" "t\0|\0" "0\0\n\0" "h\0\r\0", 14) +
                                   [] {
                                     // Widens each ASCII character to a little-endian UTF-16 unit
                                     // by adding a zero byte. The braces matter: with parentheses,
                                     // std::string(ch, '\0') would mean ch copies of NUL.
                                     std::string s;
                                     for (char ch : kd_line) s += std::string{ch, '\0'};
                                     return s;
                                   }(),
       "", 1, "comment"},
      {"UTF-8 mark then nothing", "\xEF\xBB\xBF", first_line_message, 0, ""},
      {"a bound above the double range", kd_head + settings + "|1e400|1|1e-6|1e-9|10|-10|c",
       "Erreur:Rmax Max" + wording + "1e400 (line 3 of " + folder.path("directive.txt") + ")", 0, ""},
      {"CR-only line ends", "type test | 0\rheader\r" + kd_line + "\r" + kd_line, "", 2, "comment"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    store = Tot_data();
    store.Locale_nombre = Point_locale();
    messages.shown.clear();
    const std::string path = folder.write("directive.txt", c.bytes);
    const Directive_selection selection = Select_directive_file(store, path, "");
    // The reading runs after an accepted selection and not otherwise, so a refused file still
    // shows a single message.
    const bool read = selection.Accepted && Read_directive_file(store, path);
    EXPECT_FALSE(store.Erreur_detecte);
    if (c.message.empty()) {
      EXPECT_TRUE(read);
      EXPECT_TRUE(messages.shown.empty());
      ASSERT_EQ(store.Central_variable.size(), c.sets);
      EXPECT_EQ(store.Central_variable.back().Commentaire, c.comment);
      // The bound of 500 from the file, proof that the numbers were read and not just the sets
      // counted.
      EXPECT_EQ(store.Central_variable.back().All_val_Max[0], 500.0);
      continue;
    }
    EXPECT_FALSE(read);
    EXPECT_EQ(messages.only(), c.message);
    if (!selection.Accepted) {
      // A file refused at its selection leaves no set and no mark of an import.
      EXPECT_TRUE(store.Central_variable.empty());
      EXPECT_FALSE(store.Est_importer);
    } else {
      // Once the selection is accepted, the sets already exist when the reading fails. The bound
      // above the double range is such a case: its one set is there, and its comment is still
      // empty because nothing was stored.
      ASSERT_EQ(store.Central_variable.size(), c.sets == 0 ? 1u : c.sets);
      EXPECT_EQ(store.Central_variable[0].Commentaire, "");
    }
  }
}

TEST_F(Hostile, DirectiveFileThatGoesOrShrinksAfterItsSelectionChangesNoSet) {
  struct Case {
    const char* name;
    // Hides the file's constant of the same name inside this test.
    std::optional<std::string> replacement;  // nothing: removed
    std::string message;
  };
  Temp_folder here;
  const std::string path = here.path("d.txt");
  const Case cases[] = {
      {"removed", std::nullopt, "Error: Cannot open file: " + path + " (No such file or directory)"},
      {"a set less", kd_head + kd_line + "\n", "Error: Import file changed since its selection, line 4 is missing"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    store = Tot_data();
    store.Locale_nombre = Point_locale();
    // Written again for each case, since the one before has removed or shortened it.
    here.write("d.txt", kd_head + kd_line + "\n" + kd_line + "\n");
    ASSERT_TRUE(Select_directive_file(store, path, "").Accepted);
    // A first complete reading fills both sets, which the failed second one must then leave alone.
    ASSERT_TRUE(Read_directive_file(store, path));
    messages.shown.clear();
    if (c.replacement) {
      here.write("d.txt", *c.replacement);
    } else {
      std::filesystem::remove(path);
    }
    EXPECT_FALSE(Read_directive_file(store, path));
    EXPECT_EQ(messages.only(), c.message);
    ASSERT_EQ(store.Central_variable.size(), 2u);
    EXPECT_EQ(store.Central_variable[1].Commentaire, "comment");
  }
}

// Chunk boundaries fall inside a CR LF, a UTF-16 unit, a surrogate pair and a byte-order mark.
TEST(TextLineReader, LinesReadTheSameWhateverTheChunkSize) {
  struct Case {
    const char* name;
    std::string bytes;
    std::vector<std::string> lines;
  };
  // A closing line end does not add an empty line, but two in a row give one. In the UTF-16 LE
  // case the last byte is half a unit and yields no line.
  const Case cases[] = {
      {"CR LF", "ab\r\ncd\r\n\r\nef\r", {"ab", "cd", "", "ef"}},
      {"UTF-16 LE", std::string("\xFF\xFE" "a\0\r\0\n\0" "\x3D\xD8\x00\xDE" "\r\0" "b", 15),
       {"a", "\xF0\x9F\x98\x80"}},
      {"UTF-16 BE lone high surrogate at the end", std::string("\xFE\xFF\0" "a\xD8\x3D", 6), {"a" + replacement}},
      {"UTF-8 mark", "\xEF\xBB\xBF" "1\n2", {"1", "2"}},
  };
  for (const Case& c : cases) {
    // The sizes 4 to 9 move the boundaries across each sequence. In the UTF-16 LE case, chunks of
    // 5 end after byte 5, inside the CR, and after byte 10, between the two surrogates.
    for (std::size_t chunk = 4; chunk < 10; ++chunk) {
      SCOPED_TRACE(std::string(c.name) + ", chunk " + std::to_string(chunk));
      // A new stream and reader each time, as the previous pass has read its stream to the end.
      std::istringstream in(c.bytes);
      Text_line_reader reader(in, chunk);
      std::vector<std::string> lines;
      std::string line;
      while (reader.Next_line(line)) lines.push_back(line);
      EXPECT_EQ(lines, c.lines);
    }
  }
}

TEST(PrintableText, ControlsAndBrokenUtf8BecomeReplacementsAndLongTextsAreCut) {
  struct Case {
    std::string text;
    std::string shown;
  };
  // The limit counts characters and not bytes: 99 letters and two "é" make 101, so the first "é"
  // is kept whole and the second gives way to the dots. A control character gives one replacement
  // even when it takes two bytes, while a malformed sequence gives one for each of its bytes. Tabs
  // pass unchanged.
  const Case cases[] = {
      {"abc", "abc"},
      {"\xC3\xA9t\xC3\xA9\t1", "\xC3\xA9t\xC3\xA9\t1"},
      {std::string("a\0b", 3), "a" + replacement + "b"},
      {"\x01\x7F\xC2\x85", replacement + replacement + replacement},
      {"\xC3", replacement},
      {"\xC0\xAF", replacement + replacement},
      {"\xED\xA0\x80", replacement + replacement + replacement},
      {"\xF0\x9F\x98\x80", "\xF0\x9F\x98\x80"},
      {std::string(100, 'x'), std::string(100, 'x')},
      {std::string(101, 'x'), std::string(100, 'x') + "..."},
      {std::string(99, 'x') + "\xC3\xA9\xC3\xA9", std::string(99, 'x') + "\xC3\xA9..."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.shown);
    EXPECT_EQ(Printable_text(c.text), c.shown);
  }
}

// Peak heap bytes and allocations of one call, above what was in use before it.
template <typename F>
std::pair<std::size_t, std::size_t> heap_cost(F call) {
  // Built right before the call, since its construction sets the baseline. Calls must not be
  // nested, because an inner measure would restart the peak of the outer one.
  const Tessel::Testing::Heap_use heap;
  call();
  return {heap.Peak_bytes(), heap.Allocations()};
}

TEST_F(Hostile, MillionLineFileCostsItsKeptPointsAndASmallConstant) {
  // Written before any measuring, so that the text built in memory does not count.
  const std::string path = folder.write("million.txt", numbered_lines(1'000'000));
  constexpr std::size_t small_constant = 1 << 20;
  struct Case {
    std::uint32_t step;
    std::size_t points;
  };
  for (const Case& c : {Case{1, 1'000'000}, Case{1000, 1000}}) {
    SCOPED_TRACE(c.step);
    store = Tot_data();
    store.Locale_nombre = Point_locale();
    Data_load_result result;
    // The store is emptied before the measure starts, so points of the previous case neither raise
    // the baseline nor get freed during the call. With step 1 the bound is 32 MB plus 1 MiB. With
    // step 1000 it is 32 kB plus 1 MiB, which a reader holding the whole file of more than 10 MB
    // would break.
    const auto [peak, allocations] = heap_cost([&] { result = load(path, c.step); });
    ASSERT_TRUE(result.Success);
    ASSERT_EQ(curve().Nb_value, c.points);
    // X and Y in the store, and X and Y again in the points handed to the chart.
    EXPECT_LE(peak, 4 * sizeof(double) * c.points + small_constant);
    // Lines are read into one buffer, not one allocation each.
    EXPECT_LT(allocations, 100u);
  }
  Class_All_series_in_treatement series;
  const auto [peak, allocations] = heap_cost([&] { Import_series_file(series, path, Point_locale()); });
  // One copy of the points this time. The bound leaves no room for a vector that grows by
  // doubling, which would hold its old and new buffers together for a moment, so the space has to
  // be sized from the line count beforehand.
  EXPECT_LE(peak, sizeof(Point_value) * 1'000'000 + small_constant);
  EXPECT_LT(allocations, 100u);
}

}  // namespace
}  // namespace Brenvale
