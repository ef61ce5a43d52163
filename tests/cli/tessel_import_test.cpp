// tessel-import end to end on the small hand-made exports (tests/fixtures/exports) and the measured
// T200 export (tests/fixtures/t200): its listing, the files it cuts, its usage errors and messages,
// and tessel-fit --sources on the sheets it writes.
#include "cli_test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <charconv>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

using cli_test::Lines;
using cli_test::Outcome;
using cli_test::Read_file;
using cli_test::Split;
using cli_test::Temp_folder;
using cli_test::Trim;

// TESSEL_SOURCE_DIR must be a string literal, because it is joined to the next literal at compile
// time. The closing slash in each of these paths lets the tests append a file name directly.
const std::string kExports = TESSEL_SOURCE_DIR "/tests/fixtures/exports/";
const std::string kT200 = TESSEL_SOURCE_DIR "/tests/fixtures/t200/";
const std::string kExamples = TESSEL_SOURCE_DIR "/examples/";
// The tests compare whole sheets, so this pins the names, the order and the number of the columns.
// Counted from 0, the two file names are cells 4 and 6, which the T200 test relies on when it
// swaps them.
const std::string kSheetHeader =
    "index\tcycle\tconc_ug_per_ml\tconc_mol_per_l\tassoc_file\tn_assoc\tdissoc_file\tn_dissoc\tdissoc_t0_in_export_s\n";

// The C locale fixes the decimal point, so the expected bytes do not depend on the machine's own
// locale. The locale test calls Run_program directly because it needs another environment.
Outcome Run_import(const Temp_folder& folder, const std::vector<std::string>& arguments) {
  return cli_test::Run_program(TESSEL_IMPORT_PATH, folder, arguments, {"LC_ALL=C"});
}

// The same fixed locale for tessel-fit, so that its tables can be compared as text and parsed by
// Value, which knows only the decimal point.
Outcome Fit_in_point_locale(const Temp_folder& folder, const std::vector<std::string>& arguments) {
  return cli_test::Run_fit(folder, arguments, {"LC_ALL=C"});
}

// The names in a folder, sorted.
std::vector<std::string> Names(const std::string& folder) {
  // With the error_code form, a folder that cannot be opened gives an empty list instead of an
  // exception, and the comparison in the test then fails with a readable difference. The sort is
  // needed because directory iteration has no defined order.
  std::vector<std::string> names;
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(folder, ec)) names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

TEST(TesselImport, ListsTheCurvesOfEachLayoutInFileOrder) {
  Temp_folder folder;
  struct Case {
    const char* file;
    // One line per curve, TAB separated: its number, its legend, its count of points, and its
    // first and last time.
    std::string listing;
  };
  const Case cases[] = {
      {"windows1252_ragged.txt",
       "1\tCycle: 3  AE.A244  6.25\t4\t-0.96\t2.04\n"
       "2\tCycle: 4  AE.A244  25 \u00b5g\t4\t-1.06\t2.94\n"
       "3\tCycle: 5  AE.A244  50 \u00b5\t4\t-0.96\t2.04\n"},
      {"decimal_comma.csv", "1\tCycle=1_Fc=4-3\t3\t0\t1\n2\tCycle=2_Fc=4-3\t3\t0\t1\n"},
      {"utf16_run_layout.txt",
       "1\tRun 1; Ch 1; Cy 6; RefSub; gp120; conc=0.0585\t2\t0\t0.5\n"
       "2\tRun 1; Ch 1; Cy 7; RefSub; gp120; conc=0.117\t2\t0\t0.5\n"},
      {"fitted_curves.csv",
       "1\tFlow cell 2, 10 nM\t3\t0\t20\n2\tFlow cell 2, 10 nM fitted curve\t2\t0\t10\n3\tFlow cell 2, 20 nM\t3\t0\t20\n"},
      {"curve_rows.csv",
       "1\tCycle: 2  AE.A244  12.5\t3\t0\t2\n2\tCycle: 3  AE.A244  25\t2\t0\t1\n"
       "3\tCycle: 3  AE.A244  25 fitted curve\t2\t0\t1\n"},
      {"two_columns.txt", "1\ttwo_columns.txt\t3\t0\t1\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    const Outcome outcome = Run_import(folder, {kExports + c.file});
    EXPECT_EQ(outcome.status, 0);
    EXPECT_EQ(outcome.err, "");
    EXPECT_EQ(outcome.out, c.listing);
  }
  // A legend holding a TAB stays on its line; a curve without points has no times.
  const std::string odd = folder.Write("odd.csv", "\"a\tb_X\",\"a\tb_Y\",c_X,c_Y\n1,2,,\n");
  // The single data row gives the first curve one point at time 1, so its first and last times are
  // both 1. Curve c has empty cells only: its count is 0 and both time fields are empty, but their
  // TABs stay, so each line still has five fields.
  const Outcome outcome = Run_import(folder, {odd});
  EXPECT_EQ(outcome.status, 0);
  EXPECT_EQ(outcome.out, "1\ta b\t1\t1\t1\n2\tc\t0\t\t\n");
}

TEST(TesselImport, CutsEachCurveIntoItsPhasesAndTheSheet) {
  Temp_folder folder;
  const std::string out = folder.Path("cut");
  // Windows include their start and exclude their end: association is 0 <= t < 2, and a
  // dissociation given only a start runs on to the last point. Curve 1 has its last point at 2.04
  // s, so that one alone is dissociation, and its points before 0 s go to neither file.
  const Outcome outcome = Run_import(folder, {"--assoc", "0,2", "--dissoc", "2", "--out", out, "--conc",
                                              "1e-8,2e-8,4e-8", kExports + "windows1252_ragged.txt"});
  ASSERT_EQ(outcome.status, 0) << outcome.err;
  EXPECT_EQ(outcome.err, "");
  EXPECT_EQ(outcome.out, "");
  EXPECT_EQ(Names(out), (std::vector<std::string>{"assoc_c1.txt", "assoc_c2.txt", "assoc_c3.txt", "cycles.tsv",
                                                  "dissoc_c1.txt", "dissoc_c2.txt", "dissoc_c3.txt"}));
  // Association times as in the export; dissociation times from its first point, with the export's digits.
  EXPECT_EQ(Read_file(out + "/assoc_c1.txt"), "0.04\t0.5\n1.04\t1.25\n");
  // The time written is 2.04 - 2.04 with the two decimals of the export, hence 0.00. The time
  // taken off is not lost: it is the last cell of the curve's row in the sheet.
  EXPECT_EQ(Read_file(out + "/dissoc_c1.txt"), "0.00\t1.75\n");
  // This curve runs from -1.06 to 2.94 s, so only 1.94 s falls in the association window, where
  // the other two curves have two points.
  EXPECT_EQ(Read_file(out + "/assoc_c2.txt"), "1.94\t3.5\n");
  EXPECT_EQ(Read_file(out + "/dissoc_c2.txt"), "0.00\t4.25\n");
  EXPECT_EQ(Read_file(out + "/assoc_c3.txt"), "0.0399933\t1.5\n1.04\t2.75\n");
  EXPECT_EQ(Read_file(out + "/dissoc_c3.txt"), "0.00\t4\n");
  EXPECT_EQ(Read_file(out + "/cycles.tsv"), kSheetHeader +
                                                "1\t3\t6.25\t1e-08\tassoc_c1.txt\t2\tdissoc_c1.txt\t1\t2.04\n"
                                                "2\t4\t25\t2e-08\tassoc_c2.txt\t1\tdissoc_c2.txt\t1\t2.94\n"
                                                "3\t5\t50\t4e-08\tassoc_c3.txt\t2\tdissoc_c3.txt\t1\t2.04\n");

  // Cut again into the same folder: the files are replaced.
  const Outcome again = Run_import(folder, {"--assoc=0,2", "--dissoc=2,3", "--out", out, "--curves", "2",
                                            "--zero-baseline", "1", kExports + "windows1252_ragged.txt"});
  ASSERT_EQ(again.status, 0) << again.err;
  // Baseline: the one point of -1 <= t < 0, 7.59959e-4 RU, subtracted with three digits past the response's.
  EXPECT_EQ(Read_file(out + "/assoc_c2.txt"), "1.94\t3.4992\n");
  EXPECT_EQ(Read_file(out + "/dissoc_c2.txt"), "0.00\t4.24924\n");
  EXPECT_EQ(Read_file(out + "/cycles.tsv"), kSheetHeader + "2\t4\t25\t\tassoc_c2.txt\t1\tdissoc_c2.txt\t1\t2.94\n");

  // A baseline window of its own, here -0.5 <= t < 0.5: the one point 0.04 s, 0.5 RU.
  const Outcome own = Run_import(folder, {"--assoc=0,2", "--dissoc=2", "--out", out, "--curves", "1",
                                          "--zero-baseline", "1,0.5", kExports + "windows1252_ragged.txt"});
  ASSERT_EQ(own.status, 0) << own.err;
  // The baseline of 0.5 is taken from both phases: 0.5 becomes 0.0000 and 1.25 becomes 0.75000
  // here, and 1.75 becomes 1.25000 in the dissociation. The baseline window may overlap the
  // association, as it does here.
  EXPECT_EQ(Read_file(out + "/assoc_c1.txt"), "0.04\t0.0000\n1.04\t0.75000\n");
  EXPECT_EQ(Read_file(out + "/dissoc_c1.txt"), "0.00\t1.25000\n");
}

TEST(TesselImport, FittedCurvesAreLeftOutUnlessNamed) {
  Temp_folder folder;
  const std::string out = folder.Path("cut");
  // Without --curves, curve 2, whose legend ends in "fitted curve", is skipped. The others keep
  // their numbers in the export, so the files are c1 and c3, with no renumbering.
  const Outcome outcome = Run_import(folder, {"--assoc", "0,15", "--dissoc", "15", "--out", out, kExports + "fitted_curves.csv"});
  ASSERT_EQ(outcome.status, 0) << outcome.err;
  EXPECT_EQ(Read_file(out + "/cycles.tsv"), kSheetHeader +
                                                "1\t\t\t\tassoc_c1.txt\t2\tdissoc_c1.txt\t1\t20\n"
                                                "3\t\t\t\tassoc_c3.txt\t2\tdissoc_c3.txt\t1\t20\n");
  EXPECT_EQ(Read_file(out + "/assoc_c3.txt"), "0\t3\n10\t5.5\n");
  EXPECT_EQ(Read_file(out + "/dissoc_c3.txt"), "0\t6\n");

  const std::string named = folder.Path("named");
  // Naming a curve in --curves is enough to cut it even if it is a fitted one. Its points are at 0
  // and 10 s, so splitting at 5 s gives one point to each phase, and --conc needs one value for
  // the one curve named.
  const Outcome fitted = Run_import(folder, {"--assoc", "0,5", "--dissoc", "5", "--out", named, "--curves", "2",
                                             "--conc", "1e-8", kExports + "fitted_curves.csv"});
  ASSERT_EQ(fitted.status, 0) << fitted.err;
  EXPECT_EQ(Read_file(named + "/cycles.tsv"), kSheetHeader + "2\t\t\t1e-08\tassoc_c2.txt\t1\tdissoc_c2.txt\t1\t10\n");
  EXPECT_EQ(Read_file(named + "/dissoc_c2.txt"), "0\t2.6\n");
}

TEST(TesselImport, UsageErrorsWithTheUsageText) {
  Temp_folder folder;
  const std::string e = kExports + "two_columns.txt";
  // Only the start of the usage text is compared, so its option descriptions can change without
  // touching these tests. It goes to standard error after a usage error and to standard output
  // when help is asked for.
  const std::string usage = "usage: tessel-import EXPORT\n";
  struct Case {
    const char* name;
    std::vector<std::string> arguments;
    // The message expected before the usage text, up to and including its line break.
    std::string first_line;
  };
  // Each case breaks one rule and keeps the rest of the command valid, so the message can come
  // from that rule only. The comma separates values, so "0,5,1" is three numbers and is refused
  // instead of being read as 0.5 to 1. A dissociation may start exactly where the association
  // ends, as "0,1" with "1" does in many of these cases.
  const Case cases[] = {
      {"no export", {}, "tessel-import: no EXPORT given\n"},
      {"two exports", {e, e}, "tessel-import: one EXPORT only, also got " + e + "\n"},
      {"unknown option", {"--fast", e}, "tessel-import: unknown option --fast\n"},
      {"option without its value", {e, "--out"}, "tessel-import: --out needs a value\n"},
      {"option twice", {"--assoc", "0,1", "--assoc", "0,1", e}, "tessel-import: --assoc given twice\n"},
      {"association of one time", {"--assoc", "0", "--dissoc", "1", "--out", "d", e},
       "tessel-import: --assoc must be START,END in seconds, START below END\n"},
      {"association ending before its start", {"--assoc", "2,1", "--dissoc", "3", "--out", "d", e},
       "tessel-import: --assoc must be START,END in seconds, START below END\n"},
      {"association with a decimal comma", {"--assoc", "0,5,1", "--dissoc", "3", "--out", "d", e},
       "tessel-import: --assoc must be START,END in seconds, START below END\n"},
      {"dissociation not a number", {"--assoc", "0,1", "--dissoc", "x", "--out", "d", e},
       "tessel-import: --dissoc must be START or START,END in seconds, START below END\n"},
      {"dissociation ending at its start", {"--assoc", "0,1", "--dissoc", "3,3", "--out", "d", e},
       "tessel-import: --dissoc must be START or START,END in seconds, START below END\n"},
      {"dissociation inside the association", {"--assoc", "0,2", "--dissoc", "1", "--out", "d", e},
       "tessel-import: --dissoc must start at or after the end of --assoc\n"},
      {"cut without a folder", {"--assoc", "0,1", "--dissoc", "1", e},
       "tessel-import: cutting needs --assoc, --dissoc and --out together\n"},
      {"folder without windows", {"--out", "d", e}, "tessel-import: cutting needs --assoc, --dissoc and --out together\n"},
      {"empty folder name", {"--assoc", "0,1", "--dissoc", "1", "--out", "", e}, "tessel-import: --out needs a folder\n"},
      {"curves without a cut", {"--curves", "1", e},
       "tessel-import: --curves, --conc and --zero-baseline need --assoc, --dissoc and --out\n"},
      {"curve 0", {"--assoc", "0,1", "--dissoc", "1", "--out", "d", "--curves", "0", e},
       "tessel-import: --curves must be curve numbers from 1, separated by commas\n"},
      {"curve list with a gap", {"--assoc", "0,1", "--dissoc", "1", "--out", "d", "--curves", "1,,2", e},
       "tessel-import: --curves must be curve numbers from 1, separated by commas\n"},
      {"curve twice", {"--assoc", "0,1", "--dissoc", "1", "--out", "d", "--curves", "2,1,2", e},
       "tessel-import: --curves names curve 2 twice\n"},
      {"concentration of 0", {"--assoc", "0,1", "--dissoc", "1", "--out", "d", "--conc", "1e-8,0", e},
       "tessel-import: --conc must be concentrations in mol/L above 0, separated by commas\n"},
      {"concentrations for other curves", {"--assoc", "0,1", "--dissoc", "1", "--out", "d", "--curves", "1,2", "--conc",
                                           "1e-8", e},
       "tessel-import: --conc needs one concentration per curve of --curves: got 1 for 2 curves\n"},
      {"baseline of 0 s", {"--assoc", "0,1", "--dissoc", "1", "--out", "d", "--zero-baseline", "0", e},
       "tessel-import: --zero-baseline must be SECONDS above 0, or SECONDS,END\n"},
      {"baseline of three numbers", {"--assoc", "0,1", "--dissoc", "1", "--out", "d", "--zero-baseline", "1,2,3", e},
       "tessel-import: --zero-baseline must be SECONDS above 0, or SECONDS,END\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Outcome outcome = Run_import(folder, c.arguments);
    // Status 2 means the command line was wrong; failures of files and data, tested further down,
    // give 1.
    EXPECT_EQ(outcome.status, 2);
    EXPECT_EQ(outcome.out, "");
    EXPECT_EQ(outcome.err.substr(0, c.first_line.size()), c.first_line);
    EXPECT_EQ(outcome.err.substr(c.first_line.size(), usage.size()), usage);
  }
  // Many cases name "d" as the folder to write, so this shows that a refused command line creates
  // nothing.
  EXPECT_FALSE(fs::exists(folder.Path("d")));

  for (const char* option : {"-h", "--help"}) {
    SCOPED_TRACE(option);
    const Outcome help = Run_import(folder, {option});
    EXPECT_EQ(help.status, 0);
    EXPECT_EQ(help.err, "");
    EXPECT_TRUE(help.out.starts_with(usage));
  }
}

TEST(TesselImport, FailuresNameTheFileAndLeaveTheFolderAsItWas) {
  Temp_folder folder;
  const std::string out = folder.Path("cut");
  fs::create_directories(out);
  // The sentinel must bear the name of a file the tool itself writes. A foreign name would have
  // the whole folder refused, as notes.txt is in the next test, and the cases below would then
  // stop at that message instead of their own.
  const std::string kept = folder.Write("cut/cycles.tsv", "an earlier sheet\n");
  const std::string ragged = kExports + "windows1252_ragged.txt";
  const std::string rows = kExports + "curve_rows.csv";
  const std::string bad = folder.Write("bad.txt", "A_X\tA_Y\n0\t1\n1\tabc\n");
  const std::string words = folder.Write("words.txt", "Time\tRU\n1\t2\n");
  // Both 3 and 2.5 s lie in the dissociation window, so each phase has its points and the order of
  // the times is the only thing wrong.
  const std::string reversed = folder.Write("reversed.txt", "A_X\tA_Y\n0\t1\n1\t2\n3\t3\n2.5\t4\n");
  const std::string missing = folder.Path("missing.txt");
  const std::string blocked = folder.Write("blocked", "a file where the folder should be");
  const std::vector<std::string> cut = {"--assoc", "0,2", "--dissoc", "2", "--out", out};
  // Appends to a copy, so every case starts from the same windows and output folder, and cut
  // itself stays unchanged.
  const auto with = [&cut](std::vector<std::string> more) {
    std::vector<std::string> all = cut;
    all.insert(all.end(), more.begin(), more.end());
    return all;
  };
  struct Case {
    const char* name;
    std::vector<std::string> arguments;
    // The whole of standard error, compared exactly, so an extra warning fails the case as well.
    std::string err;
  };
  // The ragged export's curve 1 has points at 0.04, 1.04 and 2.04 s and one at -0.96 s, so the
  // windows 5 to 6, 1.5 to 1.9, -0.5 to 0 and 4.5 to 5 s are each empty for it. In the case "2,1",
  // curve 1 reaches 2 s but curve 2 ends at 1 s: one bad curve is enough to stop the whole cut.
  // The last case uses a path below a plain file, where no folder can be made; its warning comes
  // first because no --conc is given.
  const Case cases[] = {
      {"missing export", {missing}, "Error: Cannot open file: " + missing + " (No such file or directory)\n"},
      {"export folder", {folder.Path("")}, "Error: Cannot open file: " + folder.Path("") + " (Is a directory)\n"},
      {"a cell that is no number", {bad},
       "Error: " + bad + ", line 3: column 2 (\"A_Y\"): expected a number, found \"abc\"\n"},
      {"not an export", {words},
       "Error: " + words +
           ", line 1: not an instrument export: expected a header of <legend>_X and <legend>_Y column pairs, a header "
           "Label,X1,Y1,X2,Y2,..., or a time and a response on each line\n"},
      {"a cut of a bad export", with({bad}),
       "Error: " + bad + ", line 3: column 2 (\"A_Y\"): expected a number, found \"abc\"\n"},
      {"a curve the export does not hold", with({"--curves", "1,4", ragged}),
       "Error: " + ragged + ": no curve 4; it holds 3 curves\n"},
      {"concentrations for another count", with({"--conc", "1e-8,2e-8", ragged}),
       "Error: " + ragged + ": --conc needs one concentration per measured curve: got 2 for 3 curves\n"},
      {"only fitted curves", with({folder.Write("fit.txt", "a fitted curve_X\ta fitted curve_Y\n1\t2\n")}),
       "Error: " + folder.Path("fit.txt") + ": no measured curve to cut\n"},
      {"an association without points",
       {"--assoc", "5,6", "--dissoc", "6", "--out", out, ragged},
       "Error: " + ragged + ", curve 1 (\"Cycle: 3  AE.A244  6.25\"): no point in the association window, 5 <= t < 6 s\n"},
      {"a dissociation without points", with({"--curves", "2,1", rows}),
       "Error: " + rows + ", curve 2 (\"Cycle: 3  AE.A244  25\"): no point in the dissociation window, t >= 2 s\n"},
      {"a closed dissociation without points",
       {"--assoc", "0,1", "--dissoc", "1.5,1.9", "--out", out, ragged},
       "Error: " + ragged + ", curve 1 (\"Cycle: 3  AE.A244  6.25\"): no point in the dissociation window, 1.5 <= t < "
                            "1.9 s\n"},
      {"a baseline without points", with({"--zero-baseline", "0.5", ragged}),
       "Error: " + ragged + ", curve 1 (\"Cycle: 3  AE.A244  6.25\"): no point in the baseline window, -0.5 <= t < 0 s\n"},
      {"a baseline window of its own without points", with({"--zero-baseline", "0.5,5", ragged}),
       "Error: " + ragged + ", curve 1 (\"Cycle: 3  AE.A244  6.25\"): no point in the baseline window, 4.5 <= t < 5 s\n"},
      {"times that go back", with({"--conc", "1e-8", reversed}),
       "Error: " + reversed + ", curve 1 (\"A\"): the times go back from 3 to 2.5 s; sort the export by time\n"},
      {"a folder that cannot be made", {"--assoc", "0,2", "--dissoc", "2", "--out", blocked + "/sub", ragged},
       "Warning: " + ragged + ": no concentration in mol/L for curves 1, 2, 3: the legends give \u00b5g/mL; give the "
                              "molecular weight or the concentrations\n"
       "Error: Cannot create folder: " + blocked + "/sub\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Outcome outcome = Run_import(folder, c.arguments);
    EXPECT_EQ(outcome.status, 1);
    EXPECT_EQ(outcome.out, "");
    EXPECT_EQ(outcome.err, c.err);
    // Nothing was cut: the folder holds what it held.
    EXPECT_EQ(Names(out), std::vector<std::string>{"cycles.tsv"});
    EXPECT_EQ(Read_file(kept), "an earlier sheet\n");
  }
}

// The folder is updated all or nothing: a cut that cannot be written whole (a full disk) leaves it as
// it was, a new cut leaves no file of the earlier one, nothing is written through a link planted in
// it, and a folder holding the export or another file of the user's is refused.
TEST(TesselImport, TheFolderIsUpdatedWholeOrNotAtAll) {
  Temp_folder folder;
  const std::string out = folder.Path("cut");
  const std::string ragged = kExports + "windows1252_ragged.txt";
  const std::vector<std::string> cut = {"--assoc", "0,2", "--dissoc", "2", "--out", out};
  ASSERT_EQ(Run_import(folder, cli_test::Concat(cut, {ragged})).status, 0);
  const std::vector<std::string> three = Names(out);
  // Three association files, three dissociation files and the sheet. The later steps cut one curve
  // only, so files left over from this cut would be noticed.
  ASSERT_EQ(three.size(), 7U);
  // A snapshot as "name:text" entries in sorted order, so two snapshots are equal only if the
  // folder holds the same names with the same bytes. It reads the folder anew at each call.
  const auto contents = [&] {
    std::vector<std::string> texts;
    for (const std::string& name : Names(out)) texts.push_back(name + ":" + Read_file(out + "/" + name));
    return texts;
  };
  const std::vector<std::string> before = contents();
  // Looks beside the cut folder, in its parent, for names with ".partial-" or ".old-". Files
  // inside the cut folder are covered by the comparisons of its names and contents.
  const auto left_behind = [&] {
    for (const std::string& name : Names(folder.Path(""))) {
      if (name.find(".partial-") != std::string::npos || name.find(".old-") != std::string::npos) return true;
    }
    return false;
  };

  // A file size limit stands in for a full disk: the sheet, written last, would not fit.
  cli_test::Run_options full;
  // Despite its name, Run_fit_with starts the program given here, so this runs tessel-import.
  full.program = TESSEL_IMPORT_PATH;
  full.extra_env = {"LC_ALL=C"};
  // In bytes. The header of the sheet alone takes 104, while the two files of curve 2 take 9 and
  // 10, so the sheet is the first file to hit the limit. The expected message has to fit as well:
  // its fixed text takes 55 bytes, which leaves 45 for the path of the folder.
  full.file_size_limit = 100;
  // With its concentration, so that no warning comes before the message (standard error is limited too).
  const Outcome failed =
      cli_test::Run_fit_with(folder, cli_test::Concat(cut, {"--curves", "2", "--conc", "2e-8", ragged}), full);
  EXPECT_EQ(failed.status, 1);
  EXPECT_EQ(failed.err, "Error: Cannot write file: " + out + "/cycles.tsv (File too large)\n");
  // The earlier cut of three curves is still complete, although the two files of curve 2 could be
  // written before the sheet failed.
  EXPECT_EQ(contents(), before);
  EXPECT_FALSE(left_behind());

  // A link planted at a name of the folder is never written through.
  const std::string victim = folder.Write("victim.txt", "kept");
  // A program that opened this name for writing would follow the link and overwrite victim.txt.
  // The check of the names below also shows that the link is gone after the cut.
  std::filesystem::create_symlink(victim, out + "/assoc_c2.txt.partial");
  ASSERT_EQ(Run_import(folder, cli_test::Concat(cut, {"--curves", "2", ragged})).status, 0);
  EXPECT_EQ(Names(out), (std::vector<std::string>{"assoc_c2.txt", "cycles.tsv", "dissoc_c2.txt"}));
  EXPECT_EQ(Read_file(victim), "kept");
  EXPECT_FALSE(left_behind());

  struct Case {
    const char* name;
    std::string file;  // put in the folder
    std::vector<std::string> arguments;
    std::string err;
  };
  // The export lies in the output folder here, so replacing the folder would delete the tool's own
  // input. This gets a message of its own, different from the one for other foreign files.
  const std::string own_export = out + "/export.txt";
  const Case cases[] = {
      {"the export in the folder", own_export, cli_test::Concat(cut, {own_export}),
       "Error: Folder " + out + " holds the export file " + own_export + ": it would be replaced\n"},
      {"a file of the user's", out + "/notes.txt", cli_test::Concat(cut, {ragged}),
       "Error: Folder " + out + " holds notes.txt, which is not one of its own files: give a new or empty folder\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Both cases copy in a valid export, so its contents cannot be the reason for the refusal:
    // only where it lies or what it is called.
    std::filesystem::copy_file(ragged, c.file, std::filesystem::copy_options::overwrite_existing);
    // Taken after the copy, so that the foreign file too must survive the refused run unchanged.
    const std::vector<std::string> held = contents();
    const Outcome outcome = Run_import(folder, c.arguments);
    EXPECT_EQ(outcome.status, 1);
    // Only the end is compared, because without --conc the warning about missing mol/L values may
    // come first.
    EXPECT_TRUE(outcome.err.ends_with(c.err)) << outcome.err;
    // The first and the last "Error" are at the same place, so there is exactly one error message.
    EXPECT_EQ(outcome.err.find("Error"), outcome.err.rfind("Error"));
    EXPECT_EQ(contents(), held);
    // Without this, the export of the first case would still be in the folder during the second
    // and would be a foreign file there too.
    std::filesystem::remove(c.file);
  }
}

TEST(TesselImport, AListingThatCannotBeWrittenSaysSo) {
  Temp_folder folder;
  cli_test::Run_options full;
  full.program = TESSEL_IMPORT_PATH;
  // On Linux, every write to /dev/full fails with "No space left on device". Output is often
  // buffered, so the failure may appear only at the final flush, and the program has to check that
  // too before it exits.
  full.stdout_path = "/dev/full";
  const Outcome outcome = cli_test::Run_fit_with(folder, {kExports + "windows1252_ragged.txt"}, full);
  EXPECT_EQ(outcome.status, 1);
  EXPECT_EQ(outcome.err, "Error: Cannot write the listing to standard output (No space left on device)\n");
}

// Declared here because the next test uses it before its definition.
std::vector<std::string> Without_duration(const std::string& table);

TEST(TesselImport, CutFilesFollowTheLocaleAsTesselFitReadsThem) {
  Temp_folder folder;
  const std::string locales = folder.Path("locales");
  fs::create_directories(locales);
  // The locale is built in the temporary folder, so the test needs no installed German locale and
  // changes nothing on the system. The quotes keep a path with spaces in one piece for the shell.
  const std::string command = "localedef -i de_DE -f UTF-8 '" + locales + "/de_DE.UTF-8' >/dev/null 2>&1";
  if (std::system(command.c_str()) != 0) {
    // Skipped, not failed: localedef or its source files may be absent on a machine, which says
    // nothing about tessel-import.
    GTEST_SKIP() << "localedef cannot build de_DE.UTF-8 here";
  }
  // glibc's newlocale keeps the LOCPATH list it builds; that is not the program's leak.
  const std::string suppressions = folder.Write("lsan.supp", "leak:__argz_add_sep\nleak:__argz_create_sep\n");
  // LOCPATH makes glibc look for locales in the new folder, and LC_ALL overrides the other locale
  // variables. print_suppressions=0 keeps the leak checker from adding its list of matched
  // suppressions to standard error.
  const std::vector<std::string> german = {"LOCPATH=" + locales, "LC_ALL=de_DE.UTF-8",
                                           "LSAN_OPTIONS=suppressions=" + suppressions + ":print_suppressions=0"};
  const std::string raw = kT200 + "raw_T200_chip1_channel2.txt";
  // Both runs get these same arguments with decimal points, the German one included: on the
  // command line the comma separates values in either locale.
  const std::vector<std::string> cut = {"--assoc", "2.0,179.7", "--dissoc", "181.0", "--conc",
                                        "2.771e-08,5.543e-08,1.109e-07,2.217e-07,4.434e-07,8.868e-07,1.774e-06,3.547e-06"};
  const auto with = [](std::vector<std::string> a, const std::vector<std::string>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
  };
  const Outcome comma = cli_test::Run_program(TESSEL_IMPORT_PATH, folder, with(cut, {"--out", folder.Path("de"), raw}), german);
  ASSERT_EQ(comma.status, 0) << comma.err;
  const Outcome point = Run_import(folder, with(cut, {"--out", folder.Path("c"), raw}));
  ASSERT_EQ(point.status, 0) << point.err;
  // The same file with the German decimal comma; the sheet keeps its points.
  std::string expected = Read_file(folder.Path("c/dissoc_c1.txt"));
  std::replace(expected.begin(), expected.end(), '.', ',');
  EXPECT_EQ(Read_file(folder.Path("de/dissoc_c1.txt")), expected);
  EXPECT_TRUE(Read_file(folder.Path("de/assoc_c1.txt")).starts_with("2,03999\t-0,113312\n2,14\t-0,0976868\n"));
  EXPECT_EQ(Read_file(folder.Path("de/cycles.tsv")), Read_file(folder.Path("c/cycles.tsv")));

  // Each fitted in its own locale, from the same seed: the same figures, in each locale's notation.
  // The directive too is read in the locale: its German copy has decimal commas.
  std::string directive = Read_file(kT200 + "koff.txt");
  std::replace(directive.begin(), directive.end(), '.', ',');
  const std::string german_directive = folder.Write("koff_de.txt", directive);
  // A fixed seed and a single job make the two fits repeatable, so their tables can be compared as
  // text.
  const std::vector<std::string> fit = {"--step", "20", "--seed", "4", "--jobs", "1", "--quiet"};
  const Outcome fit_de = cli_test::Run_fit(
      folder, with(with({"--sources", folder.Path("de/cycles.tsv")}, fit), {german_directive}), german);
  const Outcome fit_c =
      Fit_in_point_locale(folder, with(with({"--sources", folder.Path("c/cycles.tsv")}, fit), {kT200 + "koff.txt"}));
  ASSERT_EQ(fit_de.status, 0) << fit_de.err;
  ASSERT_EQ(fit_c.status, 0) << fit_c.err;
  // Only the German table is converted, and with every comma in it, so the comparison relies on
  // the C table having none.
  std::string table = fit_de.out;
  std::replace(table.begin(), table.end(), ',', '.');
  EXPECT_EQ(Without_duration(table), Without_duration(fit_c.out));
}

// Table rows without the duration, the one column that changes between two runs of the same fit.
std::vector<std::string> Without_duration(const std::string& table) {
  // Cuts each line at its last " | ", so the duration must stay the last column of the table. The
  // header loses its last title in the same way, and a line without the separator is kept whole.
  std::vector<std::string> rows;
  for (const std::string& line : Lines(table)) rows.push_back(line.substr(0, line.rfind(" | ")));
  return rows;
}

TEST(TesselFitSources, TheSheetFitsAsTheSameDataOptionsDo) {
  Temp_folder folder;
  // The bundled examples in a sheet: association and dissociation per concentration, in nM in the names.
  std::string sheet = "assoc_file\tdissoc_file\tconc_mol_per_l\n";
  // The sheet holds both phases and the concentration, and each directive takes what it needs. The
  // --data lists spell out that choice: association with --conc for kon, dissociation alone for
  // koff, and the two files joined by a comma, with --conc, for the pair.
  std::vector<std::string> kon_data;
  std::vector<std::string> koff_data;
  std::vector<std::string> pair_data;
  for (const char* nm : {"1", "10", "100"}) {
    const std::string a = kExamples + "kinetics/assoc_" + nm + "nM.txt";
    const std::string d = kExamples + "kinetics/dissoc_" + nm + "nM.txt";
    // The number in the file name is in nM, so "10" becomes "10e-9" mol/L. The same text goes into
    // the sheet and to --conc, so both ways parse identical digits.
    const std::string molar = std::string(nm) + "e-9";
    sheet += a + "\t" + d + "\t" + molar + "\n";
    kon_data.insert(kon_data.end(), {"--data", a, "--conc", molar});
    koff_data.insert(koff_data.end(), {"--data", d});
    pair_data.insert(pair_data.end(), {"--data", a + "," + d, "--conc", molar});
  }
  const std::string sheet_path = folder.Write("sheet.tsv", sheet);
  struct Case {
    const char* directive;
    std::vector<std::string> data;
  };
  const Case cases[] = {{"kon.txt", kon_data}, {"koff.txt", koff_data}, {"kon_koff.txt", pair_data}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.directive);
    // The directive comes last, after the options, and is the same for both ways, as are the seed
    // and the single job. Only the way the data are given differs.
    const std::vector<std::string> common = {"--step", "5", "--seed", "3", "--jobs", "1", "--quiet",
                                             kExamples + "directives/" + c.directive};
    std::vector<std::string> by_sheet = {"--sources", sheet_path};
    by_sheet.insert(by_sheet.end(), common.begin(), common.end());
    std::vector<std::string> by_data = c.data;
    by_data.insert(by_data.end(), common.begin(), common.end());
    const Outcome sheet_fit = Fit_in_point_locale(folder, by_sheet);
    const Outcome data_fit = Fit_in_point_locale(folder, by_data);
    ASSERT_EQ(sheet_fit.status, 0) << sheet_fit.err;
    ASSERT_EQ(data_fit.status, 0) << data_fit.err;
    EXPECT_EQ(sheet_fit.err, "");
    // The header and one row of results, so the comparison below cannot pass on two empty tables.
    EXPECT_EQ(Lines(sheet_fit.out).size(), 2u);
    EXPECT_EQ(Without_duration(sheet_fit.out), Without_duration(data_fit.out));
  }
}

TEST(TesselFitSources, SheetsThatCannotBeFittedSayWhy) {
  Temp_folder folder;
  const std::string kd = kExamples + "directives/kd.txt";
  const std::string kon = kExamples + "directives/kon.txt";
  const std::string koff = kExamples + "directives/koff.txt";
  const std::string pair = kExamples + "directives/kon_koff.txt";
  const std::string a = kExamples + "kinetics/assoc_10nM.txt";
  // The association file is real, but x.txt is never created: the last case needs it to be
  // missing, and its message shows the name resolved against the sheet's folder.
  const std::string full = folder.Write("full.tsv", "assoc_file\tdissoc_file\tconc_mol_per_l\n" + a + "\tx.txt\t1e-8\n");
  const std::string no_dissoc = folder.Write("no_dissoc.tsv", "assoc_file\tdissoc_file\tconc_mol_per_l\n\n" + a + "\t\t1e-8\n");
  const std::string no_conc = folder.Write("no_conc.tsv", "assoc_file\tconc_mol_per_l\n" + a + "\t\n");
  const std::string header_only = folder.Write("header.tsv", "assoc_file\tconc_mol_per_l\n");
  // The sheet has no rows either, yet the expected message is about the column: the header is
  // checked first.
  const std::string bad = folder.Write("bad.tsv", "assoc_file\tconc\n");
  const std::string missing = folder.Path("missing.tsv");
  const std::string usage = "usage: tessel-fit [options] DIRECTIVE_FILE\n";
  struct Case {
    const char* name;
    std::vector<std::string> arguments;
    int status;
    std::string err;  // for usage errors, the first line before the usage text
  };
  // An empty cell is an error only if the directive needs it, so the messages name both the fit
  // type and the column. In d.tsv the assoc_file column is absent altogether, which is reported
  // just like an empty cell. A bare "--sources=" counts as given with an empty name, not as a
  // missing option.
  const Case cases[] = {
      {"with --data", {"--sources", full, "--data", a, kon}, 2, "tessel-fit: --sources and --data cannot be given together\n"},
      {"twice", {"--sources", full, "--sources", full, kon}, 2, "tessel-fit: --sources given twice\n"},
      {"no sheet name", {"--sources=", kon}, 2, "tessel-fit: --sources needs a file\n"},
      {"a \"Kd\" fit", {"--sources", full, kd}, 1,
       "Error: " + full + ": a sources sheet holds kinetic curves; \"Kd\" takes its steady-state file with --data\n"},
      {"no dissociation file", {"--sources", no_dissoc, pair}, 1,
       "Error: " + no_dissoc + ", line 3: \"Kon et Koff\" needs its dissoc_file, and the cell is empty\n"},
      {"no association file", {"--sources", folder.Write("d.tsv", "dissoc_file\tconc_mol_per_l\nd.txt\t1e-8\n"), kon}, 1,
       "Error: " + folder.Path("d.tsv") + ", line 2: \"Kon\" needs its assoc_file, and the cell is empty\n"},
      {"no concentration", {"--sources", no_conc, kon}, 1,
       "Error: " + no_conc + ", line 2: \"Kon\" needs its conc_mol_per_l, and the cell is empty\n"},
      {"no rows", {"--sources", header_only, kon}, 1, "Error: " + header_only + ": no sources under the header\n"},
      {"a column the sheet does not know", {"--sources", bad, kon}, 1,
       "Error: " + bad + ", line 1: unknown column \"conc\"; the columns are index, cycle, conc_ug_per_ml, "
                         "conc_mol_per_l, assoc_file, n_assoc, dissoc_file, n_dissoc, dissoc_t0_in_export_s, "
                         "injection_start_s, injection_end_s, spot, surface, exclude_after_start_s, "
                         "exclude_after_end_s\n"},
      {"no sheet", {"--sources", missing, kon}, 1, "Error: Cannot open file: " + missing + " (No such file or directory)\n"},
      // Files are found from the sheet's folder.
      {"a data file that is not there", {"--sources", full, koff}, 1,
       "Error: Cannot open file: " + folder.Path("x.txt") + " (No such file or directory)\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Outcome outcome = Fit_in_point_locale(folder, c.arguments);
    EXPECT_EQ(outcome.status, c.status);
    EXPECT_EQ(outcome.out, "");
    // Usage errors are followed by the usage text, so only their start is compared; for the
    // others, all of standard error must match.
    if (c.status == 2) {
      EXPECT_EQ(outcome.err.substr(0, c.err.size()), c.err);
      EXPECT_EQ(outcome.err.substr(c.err.size(), usage.size()), usage);
    } else {
      EXPECT_EQ(outcome.err, c.err);
    }
  }
}

double Value(const std::string& text) {
  // from_chars ignores the locale, as the C-locale tables need, and does not skip leading blanks,
  // hence the Trim at the caller. Text that is no number leaves the value at 0.0, which would then
  // fall below the lower bound in the T200 test.
  double v = 0.0;
  std::from_chars(text.data(), text.data() + text.size(), v);
  return v;
}

// Fit Square of each row of a table.
std::vector<double> Fit_squares(const std::string& table) {
  std::vector<double> squares;
  const auto lines = Lines(table);
  // Starts at 1 to pass over the header line.
  for (std::size_t l = 1; l < lines.size(); ++l) {
    const auto cells = Split(lines[l], " | ");
    // Fit Square is the third column from the end, counted from there so that the number of
    // parameter columns before it does not matter. A row must have at least three cells, since the
    // index is unsigned.
    squares.push_back(Value(Trim(cells[cells.size() - 3])));
  }
  return squares;
}

TEST(TesselImportRealData, MeasuredExportCutAndFittedReachesTheMinimumOfTheHandCutFiles) {
  Temp_folder folder;
  const std::string raw = kT200 + "raw_T200_chip1_channel2.txt";
  const Outcome listing = Run_import(folder, {raw});
  ASSERT_EQ(listing.status, 0) << listing.err;
  // The curves differ in length, from 8224 to 8404 points, so none can borrow the count or the
  // times of another.
  EXPECT_EQ(listing.out,
            "1\tCycle: 15  AE.A244  1.562\t8403\t-60.06\t780.14\n"
            "2\tCycle: 16  AE.A244  3.125\t8402\t-59.96\t780.14\n"
            "3\tCycle: 17  AE.A244  6.25\t8403\t-59.96\t780.24\n"
            "4\tCycle: 18  AE.A244  12.5\t8224\t-59.96\t780.24\n"
            "5\tCycle: 19  AE.A244  25 \u00b5g\t8395\t-60.06\t780.24\n"
            "6\tCycle: 20  AE.A244  50 \u00b5g\t8404\t-60.06\t780.24\n"
            "7\tCycle: 21  AE.A244  100 \u00b5\t8395\t-59.96\t780.24\n"
            "8\tCycle: 22  AE.A244  200 \u00b5\t8402\t-59.96\t780.14\n");

  // The cut of the README beside the data: association 2.0 <= t < 179.7 s, dissociation from 181.0 s.
  const std::string out = folder.Path("t200");
  const Outcome cut = Run_import(folder, {"--assoc", "2.0,179.7", "--dissoc", "181.0", "--out", out, "--conc",
                                          "2.771e-08,5.543e-08,1.109e-07,2.217e-07,4.434e-07,8.868e-07,1.774e-06,3.547e-06",
                                          raw});
  ASSERT_EQ(cut.status, 0) << cut.err;
  EXPECT_EQ(cut.err, "");

  // The sheet is the hand-made one but for the file names; the dissociation files are the same bytes.
  const auto hand_rows = Lines(Read_file(kT200 + "cycles.tsv"));
  const auto rows = Lines(Read_file(out + "/cycles.tsv"));
  // Stops the test here on a difference, since the loop indexes both tables with the same r.
  ASSERT_EQ(rows.size(), hand_rows.size());
  EXPECT_EQ(rows[0], hand_rows[0]);
  for (std::size_t r = 1; r < rows.size(); ++r) {
    SCOPED_TRACE(r);
    // The nine cells of kSheetHeader, with the association file at 4 and the dissociation file at
    // 6. All the curves are cut in order, so row r belongs to curve r.
    auto mine = Split(rows[r], "\t");
    auto hand = Split(hand_rows[r], "\t");
    ASSERT_EQ(mine.size(), 9u);
    ASSERT_EQ(hand.size(), 9u);
    EXPECT_EQ(mine[4], "assoc_c" + std::to_string(r) + ".txt");
    EXPECT_EQ(mine[6], "dissoc_c" + std::to_string(r) + ".txt");
    // Has to come before the names are swapped below, because mine[6] must still be the file just
    // written. The association files are not compared by bytes, as their times are rounded
    // differently.
    EXPECT_EQ(Read_file(out + "/" + mine[6]), Read_file(kT200 + hand[6]));
    // With the hand-made names put in, one comparison covers the other seven cells, including the
    // point counts and the start of the dissociation.
    mine[4] = hand[4];
    mine[6] = hand[6];
    EXPECT_EQ(mine, hand);
  }

  // Both fits run with the same seed; the association times of the cut keep the export's float noise
  // (up to 2e-5 s) that the hand cut rounded to 0.01 s, which moves the minimum by far less than 1e-6.
  const std::vector<std::string> common = {"--step", "20", "--seed", "11", "--jobs", "3", "--quiet",
                                           kT200 + "kon_koff.txt"};
  std::vector<std::string> by_sheet = {"--sources", out + "/cycles.tsv"};
  by_sheet.insert(by_sheet.end(), common.begin(), common.end());
  std::vector<std::string> by_hand = {"--sources", kT200 + "cycles.tsv"};
  by_hand.insert(by_hand.end(), common.begin(), common.end());
  const Outcome sheet_fit = Fit_in_point_locale(folder, by_sheet);
  const Outcome hand_fit = Fit_in_point_locale(folder, by_hand);
  ASSERT_EQ(sheet_fit.status, 0) << sheet_fit.err;
  ASSERT_EQ(hand_fit.status, 0) << hand_fit.err;
  const auto mine = Fit_squares(sheet_fit.out);
  const auto hand = Fit_squares(hand_fit.out);
  ASSERT_EQ(mine.size(), 3u);
  ASSERT_EQ(hand.size(), 3u);
  // The least-squares minimum of the hand-cut files at step 20, found by an independent search
  // (tests/fixtures/t200/README.md).
  const double minimum = 1804.519786;
  const double best_mine = *std::min_element(mine.begin(), mine.end());
  const double best_hand = *std::min_element(hand.begin(), hand.end());
  // No fit can go below the true minimum, so a smaller value would mean another sum is being
  // computed. The slack of 1e-9, about 0.0000018 here, allows for rounding only.
  EXPECT_GE(best_hand, minimum * (1.0 - 1e-9));
  // Within 1 %, that is up to about 1822.56, as a search with a fixed seed need not end exactly at
  // the minimum.
  EXPECT_LE(best_hand, minimum * 1.01);
  // Much tighter than the bound above, about 0.0018: both fits share the seed, so they should take
  // nearly the same path and differ only through the small shifts in the association times.
  EXPECT_NEAR(best_mine, best_hand, best_hand * 1e-6);
}

}  // namespace
