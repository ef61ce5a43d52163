// tessel-fit end to end: the built program run on small directive and data files, its results file,
// its table, its exit statuses with their messages, its seeds with several jobs, locale and terminal.
#include <fcntl.h>
#include <pty.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>

#include "cli/options.h"
#include "cli_test_support.h"

#include "engine/abatur.h"
#include "engine/data_analyse.h"

#include <gtest/gtest.h>

#include <algorithm>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace fs = std::filesystem;

using cli_test::Lines;
using cli_test::Outcome;
using cli_test::Read_file;
using cli_test::Run_fit;
using cli_test::Run_fit_with;
using cli_test::Split;
using cli_test::Temp_folder;
using cli_test::Concat;
using cli_test::Table_cells;
using cli_test::Trim;

// Text that reads back as the same double in the point locale.
std::string Number(double value) {
  // Seventeen significant digits are enough to bring back the same double. The longest such text,
  // as in -1.2345678901234567e-308, has 24 characters, so 32 bytes hold it with its closing null.
  char text[32];
  std::snprintf(text, sizeof text, "%.17g", value);
  return text;
}

// The program's small settings: 23 fields, ending with Nb_Itera_Max 25.
const std::string kSettings = "2.5|0.5|1.5|2.5|0.5|1.5|0.9|0.5|0.729|0.9|0.4|8|4|6|6|5|10|0|0|10|1|10|25";
const std::string kHeaderLine1 = "Social Max|Min|Ini|Cognitive Max|Min|Ini|Constriction Max|Min|Ini|Inertia Max|Min|"
                                 "Parti Max|Min|Ini|Swarm Max|Ini|Chance|BBestG|explo|no New|Mut|Genesis|Itera|"
                                 "bounds|comment\n";

// Builds a directive in its fixed order: the test type, the header, then one parameter line per
// comment. The settings and bounds are the same on each line, so the lines differ by their comment
// alone. An empty list of comments gives a directive with no parameter line.
std::string Directive(int type_test, const std::string& bounds, const std::vector<std::string>& comments) {
  std::string text = "type test | " + std::to_string(type_test) + "\n" + kHeaderLine1;
  // The bounds go between the 23 settings and the comment, each variable as Max then Min. Tests
  // that need a bad or a large field search this text for a run of settings and replace it, so a
  // change of kSettings must be followed there.
  for (const std::string& comment : comments) text += kSettings + "|" + bounds + "|" + comment + "\n";
  return text;
}

// One-to-one binding: Kon 1e5 /M/s, Koff 1e-3 /s, Rmax 100, KD 1e-8 M.
std::string Steady_state_file() {
  // Eight noiseless points with the concentration doubling from 1e-9 to 1.28e-7. The first is 100
  // * 1e-9 / 1.1e-8 + 2, about 11.09, and the fourth, at 8e-9, is 100 * 8 / 18 + 2, about 46.44.
  // The constant 2 lies inside the -10 to 10 bounds that kTypes gives Rkd.
  std::string text;
  for (int i = 0; i < 8; ++i) {
    const double c = 1e-9 * std::pow(2.0, i);
    text += Number(c) + "\t" + Number(100.0 * c / (c + 1e-8) + 2.0) + "\n";
  }
  return text;
}

// The plateau 100 * c / (c + KD) is approached at the rate Kon * c + Koff. At c = 1e-8 the plateau
// is 50 and the rate 1e-5 * 100 + 1e-3 = 2e-3 per second, so after 300 s the curve is at 50 * (1 -
// exp(-0.6)), about 22.56.
double Association(double c, double t) { return 100.0 * c / (c + 1e-8) * (1.0 - std::exp(-(1e5 * c + 1e-3) * t)); }

// One point per 10 s from time 0, where the value is 0. The default of 31 points ends at 300 s,
// the time at which Dissociation_file takes over; 5000 points run to 49990 s, far into the
// plateau.
std::string Association_file(double c, int points = 31) {
  std::string text;
  for (int i = 0; i < points; ++i) text += std::to_string(10 * i) + "\t" + Number(Association(c, 10.0 * i)) + "\n";
  return text;
}

// The decay starts from the height the association has reached at 300 s and its own time restarts
// at 0. For c = 1e-8 it goes from about 22.56 down to 22.56 * exp(-0.3), about 16.71, at 300 s.
// The start must stay equal to the last time of a default Association_file for the two curves to
// join.
std::string Dissociation_file(double c) {
  std::string text;
  for (int i = 0; i < 31; ++i) {
    text += std::to_string(10 * i) + "\t" + Number(Association(c, 300.0) * std::exp(-1e-3 * 10.0 * i)) + "\n";
  }
  return text;
}

// Header of a directive run's results file, second line, as the window writes it.
const std::string kHeaderSettings =
    "Constante| Social: Max | Min   | Initial | Cognitive: Max | Min   | Initial | Constriction: Max | Min   | "
    "Initial | Inertia: Max | Min   | Nb Parti/Swarm: Max | Min   | Initial | Nb Swarm : Max | Initial | Pourcent "
    "mutation | +Score BBest G | Nb itera no New | % Mutation | % Mutation Genesis |";
// The fixed middle of the header: it follows the bound names of a test type and precedes its
// result names, as the test of every type puts them together.
const std::string kHeaderRun =
    "Nb D'iteration  | Duration   | Meilleur type swarm  | Constant Social  | Constant Cognitive  | Constante "
    "Constriction  | nb partie vivante  | nb parti morte  | nb_tour_depuis_purge  | nb_tour_vivant  ||";
// Lead and settings of the first result line, the one written along with the header. They are 21
// of the 23 settings: the explo field has no column here, and Nb_Itera_Max comes after the bounds.
// The texts are compared with their padding, so a space more or less is a failure.
const std::string kFirstSettings =
    "         | 2.5         | 0.5   | 1.5     | 2.5            | 0.5   | 1.5     | 0.9               | 0.5   | 0.729 "
    "  | 0.9          | 0.4   | 8                   | 4     | 6       | 6              | 5       | 10                | 0 "
    "             | 10              | 1          | 10                 |";
// The same values as kFirstSettings in other column widths: this is the layout of result lines
// added after the first, whether by the same run or by a later one.
const std::string kAppendedSettings =
    "          | 2.5       | 0.5   | 1.5     | 2.5            | 0.5   | 1.5     | 0.9               | 0.5   | 0.729 "
    "  | 0.9          | 0.4   | 8                   | 4     | 6       | 6              | 5       | 10                | 0 "
    "             | 10              | 1          | 10                 |";

// What one test type takes in its directive and what its results file must then contain. The
// header texts and the line texts keep their padding because they are matched character by
// character.
struct Type_case {
  int type_test;
  const char* name;
  std::string bounds;  // directive fields 23 on, without the comment
  // In the order of the result columns. Their number gives the positions of the estimates, counted
  // from the front in the table and from the end in a results line.
  std::vector<std::string> variables;
  std::string header_bounds;   // results header: bound names
  std::string header_results;  // results header: result names
  std::string first_bounds;    // first result line: bounds and Nb_Itera_Max, up to the duration
  // The bounds of first_bounds in the widths of an appended line. It goes with kAppendedSettings
  // as first_bounds goes with kFirstSettings.
  std::string appended_bounds;
};

// The entry at index i must have type_test i, since tests take kTypes[3] or kTypes[type_test]
// directly. Results files write the bounds in their own number style: the directive's 1e7 comes
// back as 10000000 and its 1e-5 as 1E-05.
const Type_case kTypes[] = {
    {0, "Kd", "200|1|1e-6|1e-11|10|-10", {"Rmax", "Kd", "Rkd"},
     "Variable| Rmax: Max         | Min         | Kd: Max         | Min         | Rkd: Max         | Min         |",
     "Variable   Rmax        | Kd               | Rkd        ",
     "        | 200               | 1           | 1E-06            | 1E-11       | 10                | -10         |  25"
     "            | ",
     "        | 200        | 1          | 1E-06      | 1E-11      | 10         | -10        |   25         | "},
    {1, "Kon", "200|1|1e7|1e3|0.1|1e-5|5|-5", {"Rmax", "Kon", "Koff", "Rini"},
     "Variable| Rmax: Max         | Min         | Kon: Max         | Min         | Koff: Max         | Min         | "
     "Rini: Max         | Min         | ",
     " Variable   Rmax        | Kon             | Koff                | Rini             ",
     "        | 200               | 1           | 10000000         | 1000        | 0.1               | 1E-05       | 5"
     "                 | -5          |   25            | ",
     "        | 200        | 1          | 10000000   | 1000       | 0.1        | 1E-05      | 5          | -5         "
     "|   25         | "},
    {2, "Koff", "0.1|1e-5|10|-10", {"Koff", "Rfinal"},
     "Variable| Koff: Max         | Min         | Rfinal: Max         | Min         | ",
     " Variable   Koff        | Rfinal          ",
     "        | 0.1               | 1E-05       | 10               | -10         |   25            | ",
     "        | 0.1        | 1E-05      | 10         | -10        |   25         | "},
    {3, "Kon et Koff", "200|1|1e7|1e3|0.1|1e-5|5|-5|10|-10", {"Rmax", "Kon", "Koff", "Rini", "Rfinal"},
     "Variable| Rmax: Max         | Min         | Kon: Max         | Min         | Koff: Max         | Min         | "
     "Rini: Max         | Min         | Rfinal: Max         | Min         | ",
     " Variable   Rmax        | Kon             | Koff                | Rini             | Rfinal     ",
     "        | 200               | 1           | 10000000         | 1000        | 0.1               | 1E-05       | 5"
     "                 | -5          | 10          | -10         |   25            | ",
     "        | 200        | 1          | 10000000   | 1000       | 0.1        | 1E-05      | 5          | -5         "
     "| 10         | -10        |   25         | "},
};

// The --data options of a test type: one source for the single-curve types, two for "Kon et Koff".
std::vector<std::string> Data_options(const Temp_folder& folder, int type_test) {
  // A \"Kd\" file carries its concentrations in its first column and a \"Koff\" curve takes none,
  // so these two get no --conc; a test below adds one on purpose and expects a warning.
  switch (type_test) {
    case 0: return {"--data", folder.Write("kd.txt", Steady_state_file())};
    // The concentration given must be the one the curve was computed with, as the rate depends on
    // Kon * c: another value would move the fitted Kon away from 1e5.
    case 1: return {"--data", folder.Write("assoc.txt", Association_file(1e-8)), "--conc", "1e-8"};
    case 2: return {"--data", folder.Write("dissoc.txt", Dissociation_file(1e-8))};
    default:
      // A source of this type is an association file and a dissociation file joined by a comma.
      // Each --conc stands right after its own --data, since it belongs to the source before it.
      return {"--data", folder.Write("a1.txt", Association_file(1e-8)) + "," + folder.Write("d1.txt", Dissociation_file(1e-8)),
              "--conc", "1e-8",
              "--data", folder.Write("a2.txt", Association_file(5e-8)) + "," + folder.Write("d2.txt", Dissociation_file(5e-8)),
              "--conc", "5e-8"};
  }
}

// Runs each test type three ways with the same data: to the table, to a new results file, and onto
// that file again. The first two share their seeds, so the table supplies the figures expected in
// the file and no constant has to be written here.
TEST(TesselFit, EachTestTypeFromDirectiveToResultsFileAndTable) {
  for (const Type_case& c : kTypes) {
    SCOPED_TRACE(c.name);
    Temp_folder folder;
    const std::string directive = folder.Write("directive.txt", Directive(c.type_test, c.bounds, {"first fit"}));
    // Three repetitions of a single parameter line, so the comment is the same on each. Seed 3
    // serves both the table run and the results file run, which must give equal figures.
    const std::vector<std::string> common =
        Concat(Data_options(folder, c.type_test), {"--seed", "3", "--repeat", "3", "--jobs", "1", directive});

    const Outcome table = Run_fit(folder, common);
    ASSERT_EQ(table.status, 0) << table.err;
    EXPECT_EQ(table.err, "");
    const auto rows = Table_cells(table.out);
    // The header and three repetitions.
    ASSERT_EQ(rows.size(), 4u) << table.out;
    // Each constant is followed by its standard error.
    std::vector<std::string> header = {"Repetition", "Commentaire"};
    // A name and its error take two columns, so estimate i stands at column 2 + 2 * i, after the
    // repetition number and the comment. The comparisons below rely on this.
    for (const std::string& name : c.variables) header.insert(header.end(), {name, name + " SE"});
    // These are the two types that fit both Kon and Koff, from which KD is taken. The column comes
    // after the last variable and its error, at 2 + 2 * n.
    const bool kd_column = c.type_test == 1 || c.type_test == 3;
    if (kd_column) header.insert(header.end(), {"KD", "KD SE"});
    // Counted from the end, the duration is the last column and Fit Square the third from last.
    // Tests use these positions because they hold for every test type, with or without KD.
    header.insert(header.end(), {"Fit Square", "Chi-square", "Duration"});
    EXPECT_EQ(rows[0], header);

    const std::string results = folder.Path("results.txt");
    const Outcome saved = Run_fit(folder, Concat({"--results", results}, common));
    ASSERT_EQ(saved.status, 0) << saved.err;
    EXPECT_EQ(saved.err, "");
    // With a results file the table is not printed, and standard output stays empty.
    EXPECT_EQ(saved.out, "");
    const std::string file = Read_file(results);
    ASSERT_TRUE(file.ends_with("\r\n"));
    const auto lines = Lines(file, "\r\n");
    // Two header lines and three result lines.
    ASSERT_EQ(lines.size(), 5u) << file;
    EXPECT_EQ(lines[0], std::string("Type  test ") + c.name);
    EXPECT_EQ(lines[1], kHeaderSettings + c.header_bounds + kHeaderRun + c.header_results +
                            " | Fit Square       | Commentaire");
    EXPECT_TRUE(lines[2].starts_with(kFirstSettings + c.first_bounds)) << lines[2];
    for (std::size_t l = 3; l < 5; ++l) {
      EXPECT_TRUE(lines[l].starts_with(kAppendedSettings + c.appended_bounds)) << lines[l];
    }

    // Same seeds: every line holds the figures of the table's row, and the comment last.
    const std::size_t n = c.variables.size();
    for (std::size_t r = 0; r < 3; ++r) {
      SCOPED_TRACE(r);
      // The table has one header row and the file two header lines, so repetition r, from 0, is
      // row r + 1 of one and line r + 2 of the other.
      const auto& row = rows[r + 1];
      ASSERT_EQ(row.size(), header.size());
      EXPECT_EQ(row[0], std::to_string(r + 1));
      EXPECT_EQ(row[1], "first fit");
      std::vector<std::string> fields;
      // Trimmed, because the file pads its columns and the padding of the first line is not that
      // of the next ones.
      for (const std::string& f : Split(lines[r + 2], "|")) fields.push_back(Trim(f));
      // The positions below are counted back from the end in unsigned arithmetic: with too few
      // fields they would wrap to a huge index instead of failing the test.
      ASSERT_GT(fields.size(), n + 2);
      EXPECT_EQ(fields.back(), "first fit");
      EXPECT_EQ(fields[fields.size() - 2], row[row.size() - 3]);  // Fit Square
      for (std::size_t i = 0; i < n; ++i) {
        // From the end come the comment, Fit Square, then the n estimates. With n = 3 the
        // estimates are fields size - 5 to size - 3, matched with table columns 2, 4 and 6; the
        // standard errors between these columns have no place in the file.
        EXPECT_EQ(fields[fields.size() - 2 - n + i], row[2 + 2 * i]) << c.variables[i];
      }
      if (kd_column) {
        // Both types with a KD column list Rmax, Kon, Koff first, so Kon is at column 4 and Koff
        // at column 6.
        const double kon = std::stod(row[4]);
        const double koff = std::stod(row[6]);
        // The tolerance is relative because KD is near 1e-8. It is not exact equality because Kon
        // and Koff are read back from rounded text while the program divides the unrounded values.
        EXPECT_NEAR(std::stod(row[2 + 2 * n]), koff / kon, 1e-12 * koff / kon);
      }
    }

    // A later run appends its lines under the header it finds.
    const Outcome again = Run_fit(folder, Concat({"--results", results}, Concat(Data_options(folder, c.type_test),
                                                                                  {"--quiet", directive})));
    // This run names no seed and no number of repetitions, so its figures are not compared: what
    // matters is one more line and its layout.
    ASSERT_EQ(again.status, 0) << again.err;
    const auto longer = Lines(Read_file(results), "\r\n");
    // Five lines before and one more now, which shows that no second header was written.
    ASSERT_EQ(longer.size(), 6u);
    EXPECT_TRUE(longer[5].starts_with(kAppendedSettings + c.appended_bounds));
  }
}

// A repetition takes its seed from its number, not from the job that happens to run it, so one job
// and four must give the same rows in the same order. Both the table and the results file are
// compared, in full except for the duration.
TEST(TesselFit, SameSeedSameFiguresWhateverTheJobs) {
  Temp_folder folder;
  // The type with the most variables and two files per source, so the comparison covers the widest
  // rows.
  const Type_case& c = kTypes[3];
  struct Case {
    const char* name;
    std::vector<std::string> comments;
    std::vector<std::string> repeat;
    // In the order of the output. Its length is also the number of repetitions expected.
    std::vector<std::string> expected_comments;
  };
  const Case cases[] = {
      // As many lines as repetitions: each line once, in file order.
      {"one repetition per line", {"L1", "L2", "L3", "L4", "L5"}, {}, {"L1", "L2", "L3", "L4", "L5"}},
      // More repetitions than lines: every repetition uses the first line.
      {"first line repeated", {"L1", "L2"}, {"--repeat", "6"}, {"L1", "L1", "L1", "L1", "L1", "L1"}},
      {"the swarm alone", {"L1", "L2"}, {"--repeat", "3", "--no-refine"}, {"L1", "L1", "L1"}},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    const std::string directive = folder.Write("directive.txt", Directive(3, c.bounds, k.comments));
    std::vector<std::vector<std::vector<std::string>>> tables;
    std::vector<std::vector<std::string>> files;
    for (const char* jobs : {"1", "4"}) {
      SCOPED_TRACE(jobs);
      const std::string results = folder.Path(std::string("results_") + jobs + ".txt");
      // The next case uses the same file names, and the program appends to a file it finds:
      // without the removal the count of lines below would include those of the previous case.
      fs::remove(results);
      const auto arguments = Concat(Data_options(folder, 3), Concat(k.repeat, {"--seed", "42", "--jobs", jobs, directive}));
      const Outcome table = Run_fit(folder, arguments);
      ASSERT_EQ(table.status, 0) << table.err;
      auto rows = Table_cells(table.out);
      ASSERT_EQ(rows.size(), k.expected_comments.size() + 1);
      for (std::size_t r = 0; r < k.expected_comments.size(); ++r) {
        EXPECT_EQ(rows[r + 1][0], std::to_string(r + 1));
        EXPECT_EQ(rows[r + 1][1], k.expected_comments[r]);
        rows[r + 1].pop_back();  // the duration is the one figure that may differ
      }
      tables.push_back(rows);

      const Outcome saved = Run_fit(folder, Concat({"--results", results}, arguments));
      ASSERT_EQ(saved.status, 0) << saved.err;
      std::vector<std::string> lines;
      for (const std::string& line : Lines(Read_file(results), "\r\n")) {
        auto fields = Split(line, "|");
        // A result line: lead, 21 settings, an empty field, 10 bounds, Nb_Itera_Max, then the duration.
        if (lines.size() >= 2 && fields.size() > 34) fields[34] = "";
        std::string joined;
        for (const auto& f : fields) joined += Trim(f) + "|";
        lines.push_back(joined);
      }
      // Two header lines and one line per repetition.
      ASSERT_EQ(lines.size(), k.expected_comments.size() + 2);
      files.push_back(lines);
    }
    ASSERT_EQ(tables.size(), 2u);
    EXPECT_EQ(tables[0], tables[1]);
    EXPECT_EQ(files[0], files[1]);
  }
}

// The swarm alone on a test type's data, as tessel-fit builds the job from the files Data_options writes
// and the settings of kSettings: what --no-refine must show, computed here by the engine itself.
std::vector<std::unique_ptr<Tessel::Data_analyse>> Swarm_alone(int type_test, std::uint32_t seed, int repetitions) {
  // Fills a job by hand with the values that kSettings, kTypes and Data_options hold as text. The
  // two must be kept in step: a setting changed there and not here makes the comparison with
  // --no-refine fail.
  auto job = std::make_unique<Tessel::Data_analyse>();
  job->Type_test = static_cast<std::uint32_t>(type_test);
  // Here the order is Min, Ini, Max, while kSettings lists Max, Min, Ini: its 0.9|0.5|0.729 for
  // the constriction becomes {0.5, 0.729, 0.9}.
  job->Const_social = {0.5F, 1.5F, 2.5F};
  job->Const_cognitive = {0.5F, 1.5F, 2.5F};
  job->Const_constriction = {0.5F, 0.729F, 0.9F};
  job->Inertia_max = 0.9F;
  job->Inertia_Min = 0.4F;
  job->Nb_Parti_par_Swarm_max = 8;
  job->Nb_Parti_par_Swarm_Min = 4;
  job->Nb_Parti_par_Swarm_Initial = 6;
  job->Nb_Swarm_max = 6;
  job->Nb_Swarm_Initial = 5;
  // The two zeros of kSettings, BBestG and explo, are not set here: the comparison counts on a new
  // job starting with values that act the same.
  job->Chance_mutation = 10;
  job->Nb_itera_no_new = 10;
  job->Pourcent_Mutation = 1;
  job->Pourcent_Mutation_Genesis = 10;
  job->Nb_Itera_Max = 25;
  // kTypes' bounds, Min and Max per variable.
  const std::vector<std::vector<double>> bounds = {
      {1, 200, 1e-11, 1e-6, -10, 10},
      {1, 200, 1e3, 1e7, 1e-5, 0.1, -5, 5},
      {1e-5, 0.1, -10, 10},
      {1, 200, 1e3, 1e7, 1e-5, 0.1, -5, 5, -10, 10}};
  // The pairs are Min then Max, the reverse of the directive's order, and the outer index is the
  // test type.
  const auto& b = bounds[static_cast<std::size_t>(type_test)];
  job->nb_Var = static_cast<std::uint32_t>(b.size() / 2);
  // The arrays of bounds are written by index just below, so they must have their size first.
  job->Resize_nb_variable(job->nb_Var);
  for (std::size_t v = 0; v < job->nb_Var; ++v) {
    job->All_val_Min[v] = b[2 * v];
    job->All_val_Max[v] = b[2 * v + 1];
    job->Val_variable[v] = true;
  }
  // Turns the two-column text of a data file into the X and Y of a set, with the concentration in
  // Z[0]. It reads the same text that the program gets as a file, so both fit the same doubles.
  const auto fill = [](Tessel::Data_analyse::Ensemble_X_et_Y& set, const std::string& text, double concentration) {
    const auto lines = Lines(text);
    // One point per line. The set must be sized before Z[0], X and Y are written.
    set.resize_X_Y_Z(static_cast<std::int32_t>(lines.size()));
    set.Z[0] = concentration;
    for (std::size_t k = 0; k < lines.size(); ++k) {
      const auto cells = Split(lines[k], "\t");
      set.X[k] = std::stod(cells[0]);
      set.Y[k] = std::stod(cells[1]);
    }
  };
  // The concentrations that Data_options names: two sources for \"Kon et Koff\", one otherwise.
  const std::vector<double> concentrations = type_test == 3 ? std::vector<double>{1e-8, 5e-8} : std::vector<double>{1e-8};
  job->Nb_bloc_donnee = static_cast<std::uint32_t>(concentrations.size());
  // An association and a dissociation curve per block for \"Kon et Koff\", a single curve for the
  // others.
  job->Size_set_val = type_test == 3 ? 2 : 1;
  job->Resize_Bloc_set_val(job->Nb_bloc_donnee);
  for (std::uint32_t block = 0; block < job->Nb_bloc_donnee; ++block) {
    job->Resize_set_val_in_Bloc_set_val(block, static_cast<std::uint32_t>(job->Size_set_val));
    // Taken after the resize of this block, which may move the sets and would leave an earlier
    // reference dangling.
    auto& sets = job->Bloc_set_val[block];
    const double c = concentrations[block];
    switch (type_test) {
      // The types that are run without --conc get a concentration of 0; the steady state has its
      // concentrations in X.
      case 0: fill(sets[0], Steady_state_file(), 0.0); break;
      case 1: fill(sets[0], Association_file(c), c); break;
      case 2: fill(sets[0], Dissociation_file(c), 0.0); break;
      default:
        fill(sets[0], Association_file(c), c);
        fill(sets[1], Dissociation_file(c), 0.0);
        sets[1].Z[0] = 0.0;
        break;
    }
  }
  std::vector<std::unique_ptr<Tessel::Data_analyse>> fits;
  for (int r = 0; r < repetitions; ++r) {
    // Each repetition works on its own copy of the prepared job, since the engine writes its
    // results into the job it is given and the next repetition must start from the same state.
    auto fit = std::make_unique<Tessel::Data_analyse>(*job);
    // Repetition r, from 0, gets seed + r, the rule the program's help states. With seed 7 and two
    // repetitions the engine is run with 7 and 8.
    Tessel::Abatur(fit, seed + static_cast<std::uint32_t>(r));
    fits.push_back(std::move(fit));
  }
  return fits;
}

// Curves long enough for the threads inside a fit to take part: the swarm's loops of evaluations on
// every point or on the thinned curves, and the refinement's pass over every point.
TEST(TesselFit, SameSeedSameFiguresWhateverTheThreadsInsideAFit) {
  // Runs one set of seeds under several splits into jobs and threads and requires equal rows. A
  // sum whose order depended on the number of threads would show here, as the compared texts carry
  // many digits.
  Temp_folder folder;
  std::vector<std::string> data;
  // Four curves of 5000 points, 20000 in all.
  for (const double c : {1e-8, 3e-8, 1e-7, 3e-7}) {
    const std::string name = "assoc_" + Number(c) + ".txt";
    // Number writes the concentration so that it reads back as the double the curve was computed
    // with. The --conc has to come after its --data.
    data.insert(data.end(), {"--data", folder.Write(name, Association_file(c, 5000)), "--conc", Number(c)});
  }
  const std::string directive = folder.Write("kon.txt", Directive(1, kTypes[1].bounds, {"long"}));
  // The empty text stands for the refined run and is not passed on as an argument.
  for (const char* refine : {"--no-refine", ""}) {
    SCOPED_TRACE(*refine != '\0' ? refine : "refined");
    // Declared inside this loop, so the reference starts afresh: rows of the swarm alone are not
    // compared with refined ones.
    std::vector<std::vector<std::string>> expected;
    for (const std::vector<std::string>& parallel : std::vector<std::vector<std::string>>{
             {"--jobs", "1", "--threads", "1"},
             {"--jobs", "1", "--threads", "2"},
             {"--jobs", "1", "--threads", "7"},
             {"--jobs", "2", "--threads", "3"}}) {
      // Positions 1 and 3 are the values after --jobs and --threads, so each list above must keep
      // that order.
      SCOPED_TRACE(parallel[1] + " jobs, " + parallel[3] + " threads");
      auto arguments = Concat(data, Concat(parallel, {"--quiet", "--seed", "5", "--repeat", "3", directive}));
      if (*refine != '\0') arguments.insert(arguments.begin(), refine);
      const Outcome outcome = Run_fit(folder, arguments);
      ASSERT_EQ(outcome.status, 0) << outcome.err;
      auto rows = Table_cells(outcome.out);
      ASSERT_EQ(rows.size(), 4u);
      for (auto& row : rows) row.pop_back();  // the duration
      // The first split, one job with one thread, sets the reference that the other three must
      // match.
      if (expected.empty()) {
        expected = rows;
      } else {
        EXPECT_EQ(rows, expected);
      }
    }
  }
}

// Calls the option parser and the thread rule directly, with a number of cores passed in, so the
// expected values do not depend on the machine that runs the test.
TEST(TesselFit, ThreadsInsideAFitShareTheCoresLeftByTheJobs) {
  using Brenvale::Cli::Parse_command_line;
  struct Case {
    const char* name;
    std::vector<std::string> arguments;
    unsigned cores;
    // Differs from the jobs asked for when there are fewer repetitions: with 16 jobs allowed but 2
    // running, 16 cores give 16 / 2 = 8 threads to each fit.
    unsigned jobs_run;  // at once, after the repetitions cap them
    unsigned jobs;
    unsigned threads;
  };
  // Without --threads the expected number is the cores divided by the running jobs, rounded down
  // and at least 1: 16 / 3 gives 5, and 16 / 40 gives 0, raised to 1. With --threads the number
  // asked for is kept, even when 4 jobs of 8 threads go past 16 cores.
  const Case cases[] = {
      {"defaults: a job per core", {}, 16, 16, 16, 1},
      {"one job takes every core", {"--jobs", "1"}, 16, 1, 1, 16},
      {"jobs share the cores", {"--jobs", "4"}, 16, 4, 4, 4},
      {"rounded down", {"--jobs", "3"}, 16, 3, 3, 5},
      {"fewer repetitions than jobs", {}, 16, 2, 16, 8},
      {"more jobs than cores", {"--jobs", "40"}, 16, 40, 40, 1},
      {"threads as asked, beyond the cores", {"--jobs", "4", "--threads", "8"}, 16, 4, 4, 8},
      {"threads with the equals sign", {"--threads=3"}, 4, 4, 4, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto arguments = c.arguments;
    // A directive name completes the command line, as parsing without one and without --type is a
    // usage error. The arguments are only parsed here; no fit is run.
    arguments.push_back("directive.txt");
    const auto parsed = Parse_command_line(arguments, c.cores);
    ASSERT_TRUE(parsed.Parsed.has_value()) << parsed.Error;
    EXPECT_EQ(parsed.Parsed->Jobs, c.jobs);
    EXPECT_EQ(Brenvale::Cli::Threads_per_fit(*parsed.Parsed, c.jobs_run), c.threads);
  }
  // By default jobs times threads never exceeds the cores, and no core is left idle past rounding.
  for (unsigned cores = 1; cores <= 20; ++cores) {
    const auto parsed = Parse_command_line({"directive.txt"}, cores);
    ASSERT_TRUE(parsed.Parsed.has_value());
    // Stops at the number of cores: with more jobs than that, the minimum of one thread each would
    // already go past the cores.
    for (unsigned jobs = 1; jobs <= cores; ++jobs) {
      const unsigned threads = Brenvale::Cli::Threads_per_fit(*parsed.Parsed, jobs);
      EXPECT_LE(jobs * threads, cores) << cores << " cores, " << jobs << " jobs";
      // Together with the line above this pins the rounded-down quotient. With 20 cores and 3 jobs
      // it is 6 threads: 18 is within 20, and a seventh thread per job would make 21.
      EXPECT_GT(jobs * (threads + 1), cores) << cores << " cores, " << jobs << " jobs";
    }
  }
}

// Checks the further cap that a model fit gets from its size. The thread count follows points
// times cost, divided by kPoints_per_fit_thread, and stays between one and the cores left by the
// jobs, unless --threads names a number.
TEST(TesselFit, ASmallModelFitTakesFewerThreadsUnlessTheyAreAskedFor) {
  using Brenvale::Cli::kPoints_per_fit_thread;
  using Brenvale::Cli::Parse_command_line;
  struct Case {
    const char* name;
    std::vector<std::string> arguments;
    unsigned jobs_run;
    double points;
    // Multiplies the points: three shares of points at cost 2.0 count as six shares and get six
    // threads.
    double point_cost;
    unsigned threads;
  };
  // The first row fixes a number of points instead of using the constant. Four threads for 2250
  // points hold while kPoints_per_fit_thread is above 450 and at most 562.5, so a change of the
  // constant outside that range needs a new row.
  const Case cases[] = {
      {"two sites on a titration of 2,250 points: four threads", {"--jobs", "1"}, 1, 2250, 1.0, 4},
      {"no point at all: still one", {"--jobs", "1"}, 1, 0, 1.0, 1},
      {"fewer points than one thread's share: one", {"--jobs", "1"}, 1, kPoints_per_fit_thread - 1, 1.0, 1},
      {"one thread per share of points", {"--jobs", "1"}, 1, 3 * kPoints_per_fit_thread + 7, 1.0, 3},
      {"a costlier point is a larger share", {"--jobs", "1"}, 1, 3 * kPoints_per_fit_thread, 2.0, 6},
      {"every core for a large fit", {"--jobs", "1"}, 1, 62000, 1.0, 16},
      {"the cores left by the jobs still bound it", {"--jobs", "4"}, 4, 62000, 1.0, 4},
      {"threads as asked, however small the fit", {"--jobs", "1", "--threads", "8"}, 1, 100, 1.0, 8},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto arguments = c.arguments;
    arguments.push_back("directive.txt");
    // With 16 cores, one job may use up to 16 threads and four jobs 4 each, which is the cap the
    // two rows of 62000 points reach.
    const auto parsed = Parse_command_line(arguments, 16);
    ASSERT_TRUE(parsed.Parsed.has_value()) << parsed.Error;
    EXPECT_EQ(Brenvale::Cli::Threads_per_model_fit(*parsed.Parsed, c.jobs_run, c.points, c.point_cost), c.threads);
  }
}

// Compares three computations from the same seeds: the program with --no-refine, the program with
// its refinement, and the engine called from this test. The first must equal the third, and the
// second must have a Fit Square no larger than the first.
TEST(TesselFit, NoRefineShowsTheSwarmsOwnFiguresAndTheRefinementNoWorse) {
  for (const Type_case& c : kTypes) {
    SCOPED_TRACE(c.name);
    Temp_folder folder;
    const std::string directive = folder.Write("directive.txt", Directive(c.type_test, c.bounds, {"fit"}));
    // Seed 7 and two repetitions, the same as passed to Swarm_alone below.
    const auto common = Concat(Data_options(folder, c.type_test), {"--seed", "7", "--repeat", "2", "--jobs", "2", "--quiet"});
    const Outcome swarm = Run_fit(folder, Concat(common, {"--no-refine", directive}));
    const Outcome refined = Run_fit(folder, Concat(common, {directive}));
    ASSERT_EQ(swarm.status, 0) << swarm.err;
    ASSERT_EQ(refined.status, 0) << refined.err;
    const auto swarm_rows = Table_cells(swarm.out);
    const auto refined_rows = Table_cells(refined.out);
    ASSERT_EQ(swarm_rows.size(), 3u) << swarm.out;
    ASSERT_EQ(refined_rows.size(), 3u) << refined.out;

    // Built again for each type. Its element r belongs to table row r + 1, since the table starts
    // with its header.
    const auto engine = Swarm_alone(c.type_test, 7, 2);
    const std::size_t n = c.variables.size();
    for (std::size_t r = 0; r < 2; ++r) {
      SCOPED_TRACE(r);
      const auto& row = swarm_rows[r + 1];
      const auto& fit = *engine[r];
      // Written with 15 significant digits.
      for (std::size_t i = 0; i < n; ++i) {
        // Rounding to 15 digits changes a value by at most 5e-15 of itself, so 1e-14 allows for
        // the text and for little else.
        EXPECT_NEAR(std::stod(row[2 + 2 * i]), fit.All_val_Result[i], 1e-14 * std::abs(fit.All_val_Result[i]))
            << c.variables[i];
      }
      const double swarm_fit_square = std::stod(row[row.size() - 3]);
      EXPECT_NEAR(swarm_fit_square, fit.Fit_Result, 1e-14 * fit.Fit_Result);
      // The same column from the end as in the swarm's row: refining changes the figures, not the
      // columns.
      const double refined_fit_square = std::stod(refined_rows[r + 1][row.size() - 3]);
      // Equality is allowed, because a swarm that already stands at the minimum leaves nothing to
      // gain.
      EXPECT_LE(refined_fit_square, swarm_fit_square);
    }
  }
}

// Status 1 goes with a problem in the files, their contents or the values of a run, status 2 with
// a command line that cannot be understood. Only the second kind is followed by the usage text.
TEST(TesselFit, ExitStatusWithItsMessage) {
  Temp_folder folder;
  const std::string kd_data = folder.Write("kd.txt", Steady_state_file());
  const std::string kon_data = folder.Write("assoc.txt", Association_file(1e-8));
  const std::string kd = folder.Write("kd_directive.txt", Directive(0, kTypes[0].bounds, {"c"}));
  const std::string kon = folder.Write("kon_directive.txt", Directive(1, kTypes[1].bounds, {"c"}));
  const std::string kk = folder.Write("kk_directive.txt", Directive(3, kTypes[3].bounds, {"c"}));
  std::string bad_field = Directive(0, kTypes[0].bounds, {"c"});
  // The search text has 7 characters and runs over the inertia minimum into the first swarm field,
  // which makes the match unique. The 8 becomes 8x, a number with a letter behind it, which must
  // not be read as 8.
  bad_field.replace(bad_field.find("|0.4|8|"), 7, "|0.4|8x|");
  const std::string bad_field_directive = folder.Write("bad_field.txt", bad_field);
  std::string bad_rule = Directive(0, kTypes[0].bounds, {"c", "d"});
  bad_rule.replace(bad_rule.rfind("|1|10|25|"), 9, "|1|150|25|");
  const std::string bad_rule_directive = folder.Write("bad_rule.txt", bad_rule);
  // The Kd pair is turned round: 1e-11 is given as Max and 1e-6 as Min.
  const std::string bad_bounds = folder.Write("bad_bounds.txt", Directive(0, "200|1|1e-11|1e-6|10|-10", {"c"}));
  // The first line lacks the bar between the words and the number, while the next file has the bar
  // and a type outside 0 to 3. They give different messages.
  const std::string bad_first_line = folder.Write("bad_first.txt", "type test 0\n" + kHeaderLine1);
  const std::string bad_type = folder.Write("bad_type.txt", "type test | 7\n" + kHeaderLine1);
  // A path that is not written, for both the missing data and the missing directive.
  const std::string missing = folder.Path("missing.txt");
  const std::string bad_values = folder.Write("bad_values.txt", "Time\tRU\n1\t2\n");
  const std::string usage_start = "usage: tessel-fit [options] DIRECTIVE_FILE\n";

  struct Case {
    const char* name;
    std::vector<std::string> arguments;
    int status;
    std::string err;  // exact; for usage errors, the first line before the usage text
  };
  const Case cases[] = {
      {"missing data file", {"--data", missing, kd}, 1,
       "Error: Cannot open file: " + missing + " (No such file or directory)\n"},
      {"missing directive file", {"--data", kd_data, missing}, 1,
       "Error: Cannot open file: " + missing + " (No such file or directory)\n"},
      {"no data at all", {kd}, 1, "Error: No Kd file path \n"},
      {"no dissociation file", {"--data", kon_data, "--conc", "1e-8", kk}, 1, "Error: No Koff file path \n"},
      {"concentration of 0", {"--data", kon_data, "--conc", "0", kon}, 1, "Error: Concentration must be > 0 M \n"},
      {"no concentration", {"--data", kon_data, kon}, 1, "Error: Concentration must be > 0 M \n"},
      {"concentration not a number", {"--data", kon_data, "--conc", "abc", kon}, 1,
       "Error: --conc is not a number: abc\n"},
      {"data field not a number", {"--data", bad_values, kd}, 1,
       "Erreur:Time val In Importation text Need to be a NUMBER between ±1.7e-308 and ±1.7e308. Currently:Time (line 1 "
       "of " + bad_values + ")\n"},
      {"directive field not a number", {"--data", kd_data, bad_field_directive}, 1,
       "Erreur:Max Nb Parti/Swarm In Importation text Need to be a NUMBER between ±1.7e-308 and ±1.7e308. "
       "Currently:8x (line 3 of " + bad_field_directive + ")\n"},
      {"directive field breaks a rule", {"--data", kd_data, bad_rule_directive}, 1,
       "Erreur fichier d'importation ligne:4  % Mutation Genesis Value must be <= 100\n"},
      {"upper bound below lower bound", {"--data", kd_data, bad_bounds}, 1,
       "Error: Kd max =< Kd min (line 3 of " + bad_bounds + ")\n"},
      {"directive first line", {"--data", kd_data, bad_first_line}, 1,
       "Error: Import file first line need to be like: type test | 0(Kd) or 1(Kon) or 2(Koff) or 3(Kon et Koff)\n"},
      {"directive test type", {"--data", kd_data, bad_type}, 1,
       "Error: Import file, type test need to be 0(Kd) 1(Kon) 2(Koff) 3(Kon et Koff)\n"},
      {"results file not writable", {"--results", folder.Path("no/such/folder/r.txt"), "--data", kd_data, kd}, 1,
       "Error: Results file cannot be written: " + folder.Path("no/such/folder/r.txt") +
           " (No such file or directory) ; result lines written by this run: 0 \n"},
      {"no directive file", {"--data", kd_data}, 2,
       "tessel-fit: no DIRECTIVE_FILE given: name one, or --type TYPE to fit with the built-in settings of a test "
       "type\n"},
      {"two directive files", {kd, kon}, 2, "tessel-fit: one DIRECTIVE_FILE only, also got " + kon + "\n"},
      {"unknown option", {"--fast", kd}, 2, "tessel-fit: unknown option --fast\n"},
      {"option without its value", {kd, "--seed"}, 2, "tessel-fit: --seed needs a value\n"},
      {"zero jobs", {"--jobs", "0", kd}, 2, "tessel-fit: --jobs must be a whole number from 1 to 4096\n"},
      {"zero threads", {"--threads", "0", kd}, 2, "tessel-fit: --threads must be a whole number from 1 to 4096\n"},
      {"threads without a value", {kd, "--threads"}, 2, "tessel-fit: --threads needs a value\n"},
      {"step out of range", {"--step", "10001", kd}, 2, "tessel-fit: --step must be a whole number from 1 to 10000\n"},
      {"negative repeat", {"--repeat", "-1", kd}, 2,
       "tessel-fit: --repeat must be a whole number from 0 to 2147483647\n"},
      {"seed not a number", {"--seed", "x", kd}, 2, "tessel-fit: --seed must be a whole number from 0 to 4294967295\n"},
      {"concentration before any data", {"--conc", "1e-8", "--data", kon_data, kon}, 2,
       "tessel-fit: --conc must follow the --data source it belongs to\n"},

  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Outcome outcome = Run_fit(folder, c.arguments);
    EXPECT_EQ(outcome.status, c.status);
    // A run that fails on its inputs must leave standard output empty, without even a table
    // header.
    EXPECT_EQ(outcome.out, "");
    if (c.status == 2) {
      // A prefix is compared here, and the usage text must come straight after it. For status 1
      // the whole of standard error is compared, so an extra line would fail.
      EXPECT_EQ(outcome.err.substr(0, c.err.size()), c.err);
      EXPECT_EQ(outcome.err.substr(c.err.size(), usage_start.size()), usage_start);
    } else {
      EXPECT_EQ(outcome.err, c.err);
    }
  }
}

// The first parameter line can be fitted and the second cannot, so the memory check has to hold
// for the settings of each repetition, not just those of the first one.
TEST(TesselFit, ARepetitionTooLargeForTheMachineStopsWithItsMessageWhateverTheJobs) {
  Temp_folder folder;
  const std::string kd_data = folder.Write("kd.txt", Steady_state_file());
  std::string text = Directive(0, kTypes[0].bounds, {"fits", "too large"});
  // The second line asks for 4294967295 swarm slots, which no machine holds.
  text.replace(text.rfind("|8|4|6|6|5|"), 11, "|8|4|6|4294967295|5|");
  const std::string directive = folder.Write("huge.txt", text);
  for (const char* jobs : {"1", "2"}) {
    SCOPED_TRACE(jobs);
    const Outcome outcome = Run_fit(folder, {"--jobs", jobs, "--seed", "1", "--data", kd_data, directive});
    EXPECT_EQ(outcome.status, 1);
    // rfind with position 0 can match only at the start, so this is a prefix test. The rest of the
    // message gives amounts that vary with the machine.
    EXPECT_EQ(outcome.err.rfind("Error: Not enough memory for this run: Max Nb Swarm 4294967295 x ", 0), 0U)
        << outcome.err;
  }
}

// Help asked for is a result, not an error: status 0 and standard output, although no directive is
// named.
TEST(TesselFit, HelpGoesToStandardOutput) {
  Temp_folder folder;
  for (const char* option : {"-h", "--help"}) {
    SCOPED_TRACE(option);
    const Outcome outcome = Run_fit(folder, {option});
    EXPECT_EQ(outcome.status, 0);
    EXPECT_EQ(outcome.err, "");
    EXPECT_TRUE(outcome.out.starts_with("usage: tessel-fit [options] DIRECTIVE_FILE\n"));
    // The seed rule and the exit status for an interrupt are promises that other tests here rely
    // on, so the help must state them.
    EXPECT_NE(outcome.out.find("  --seed S             repetition r is seeded with S + r"), std::string::npos);
    EXPECT_NE(outcome.out.find("130 interrupted (Ctrl-C or SIGTERM"), std::string::npos);
  }
}

// Compares --step 2 on a file with a plain run on a file already thinned by hand. With the same
// seed, equal rows mean that the same lines were read.
TEST(TesselFit, ReadStepKeepsEveryNthLine) {
  Temp_folder folder;
  const std::string directive = folder.Write("kon.txt", Directive(1, kTypes[1].bounds, {"c"}));
  const std::string every_line = folder.Write("all.txt", Association_file(1e-8, 31));
  std::string kept;
  const auto lines = Lines(Read_file(every_line));
  for (std::size_t i = 0; i < lines.size(); i += 2) kept += lines[i] + "\n";
  const std::string thinned = folder.Write("kept.txt", kept);

  const Outcome stepped = Run_fit(folder, {"--data", every_line, "--conc", "1e-8", "--step", "2", "--seed", "9", directive});
  const Outcome direct = Run_fit(folder, {"--data", thinned, "--conc", "1e-8", "--seed", "9", directive});
  const Outcome full = Run_fit(folder, {"--data", every_line, "--conc", "1e-8", "--seed", "9", directive});
  ASSERT_EQ(stepped.status, 0) << stepped.err;
  ASSERT_EQ(direct.status, 0) << direct.err;
  ASSERT_EQ(full.status, 0) << full.err;
  auto a = Table_cells(stepped.out);
  auto b = Table_cells(direct.out);
  auto f = Table_cells(full.out);
  ASSERT_EQ(a.size(), 2u);
  ASSERT_EQ(b.size(), 2u);
  ASSERT_EQ(f.size(), 2u);
  a[1].pop_back();
  b[1].pop_back();
  f[1].pop_back();
  EXPECT_EQ(a, b);
  EXPECT_NE(a[1], f[1]);  // the step really changed the curve
}

// Under a locale with a decimal comma the program must read and write commas, and must refuse
// texts written with a point instead of misreading them.
TEST(TesselFit, NumbersFollowTheUsersLocale) {
  Temp_folder folder;
  const std::string locales = folder.Path("locales");
  fs::create_directories(locales);
  const std::string command = "localedef -i de_DE -f UTF-8 '" + locales + "/de_DE.UTF-8' >/dev/null 2>&1";
  // The German locale is compiled into the test's own folder, so it need not be installed; LOCPATH
  // below makes the program look there. Where the locale cannot be built the test is skipped, not
  // failed.
  if (std::system(command.c_str()) != 0) {
    GTEST_SKIP() << "localedef cannot build de_DE.UTF-8 here";
  }
  // The numbers of kSettings with commas. The bounds need no change, as none of them has a decimal
  // part.
  std::string directive = "type test | 0\n" + kHeaderLine1 +
                          "2,5|0,5|1,5|2,5|0,5|1,5|0,9|0,5|0,729|0,9|0,4|8|4|6|6|5|10|0|0|10|1|10|25|200|1|1e-6|1e-11|"
                          "10|-10|Komma\n";
  std::string data;
  for (const std::string& line : Lines(Steady_state_file())) {
    std::string text = line;
    // Every point in this text is a decimal separator, since the file holds numbers and tabs only.
    for (char& ch : text) ch = ch == '.' ? ',' : ch;
    data += text + "\n";
  }
  const std::string directive_path = folder.Write("kd.txt", directive);
  const std::string data_path = folder.Write("data.txt", data);
  // glibc's newlocale keeps the LOCPATH list it builds; that is not the program's leak.
  const std::string suppressions = folder.Write("lsan.supp", "leak:__argz_add_sep\nleak:__argz_create_sep\n");
  const std::vector<std::string> env = {"LOCPATH=" + locales, "LC_ALL=de_DE.UTF-8",
                                        "LSAN_OPTIONS=suppressions=" + suppressions + ":print_suppressions=0"};

  const Outcome comma = Run_fit(folder, {"--data", data_path, "--seed", "5", directive_path}, env);
  ASSERT_EQ(comma.status, 0) << comma.err;
  const auto rows = Table_cells(comma.out);
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[1][1], "Komma");
  // The refined Rmax of these noiseless points is exactly 100; the sum left by rounding has a fraction.
  const std::string& fit_square = rows[1][rows[1].size() - 3];
  EXPECT_NE(fit_square.find(','), std::string::npos) << fit_square;
  // Starts after the repetition number and the comment, which are not decimal figures.
  for (std::size_t c = 2; c < rows[1].size(); ++c) {
    EXPECT_EQ(rows[1][c].find('.'), std::string::npos) << rows[1][c];
  }

  // The same files in the point locale: the comma is no decimal separator there.
  const Outcome point = Run_fit(folder, {"--data", data_path, "--seed", "5", directive_path}, {"LC_ALL=C"});
  // Under the C locale 2,5 is not a number, so the run must stop with its error and not take the
  // value as 2.
  EXPECT_EQ(point.status, 1) << point.out;
  EXPECT_TRUE(point.err.starts_with("Erreur")) << point.err;

  // Point-locale texts under the comma locale are refused, naming the separator, never read with the
  // point taken for a digit group (6.6431 as 66431, 1.0e-8 as 1e-7, 0.729 as 729).
  const std::string point_data = folder.Write("point_data.txt", Steady_state_file());
  const std::string point_directive = folder.Write("point_directive.txt", Directive(0, kTypes[0].bounds, {"c"}));
  // Written with commas throughout, so the point in the --conc argument is the one text in that
  // run that does not suit the locale.
  const std::string kon = folder.Write("kon.txt", "type test | 1\n" + kHeaderLine1 +
                                                      "2,5|0,5|1,5|2,5|0,5|1,5|0,9|0,5|0,729|0,9|0,4|8|4|6|6|5|10|0|0|"
                                                      "10|1|10|25|200|1|1e7|1e3|0,1|1e-5|5|-5|c\n");
  const std::string note = " (decimal separator in this locale: \",\")";
  struct Case {
    const char* name;
    std::vector<std::string> arguments;
    std::string err_start;
    std::string err_end;
  };
  // The first two cases check the start and the end of their messages, which leaves out the range
  // in the middle. The third gives its whole message as the start; its empty end matches whatever
  // comes.
  const Case cases[] = {
      {"data", {"--data", point_data, directive_path}, "Erreur:Time val In Importation text",
       note + " (line 1 of " + point_data + ")\n"},
      {"directive", {"--data", data_path, point_directive}, "Erreur:Max Social constant In Importation text",
       "Currently:2.5" + note + " (line 3 of " + point_directive + ")\n"},
      {"concentration", {"--data", folder.Write("assoc.txt", Association_file(1e-8)), "--conc", "1.0e-8", kon},
       "Error: --conc is not a number: 1.0e-8" + note + "\n", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Outcome refused = Run_fit(folder, c.arguments, env);
    EXPECT_EQ(refused.status, 1);
    EXPECT_EQ(refused.out, "");
    EXPECT_TRUE(refused.err.starts_with(c.err_start)) << refused.err;
    EXPECT_TRUE(refused.err.ends_with(c.err_end)) << refused.err;
  }
}

// Runs the program with standard error on a terminal; returns what the terminal received.
std::string Run_on_terminal(const std::vector<std::string>& arguments, int& status) {
  std::vector<std::string> argv_text = {TESSEL_FIT_PATH};
  argv_text.insert(argv_text.end(), arguments.begin(), arguments.end());
  std::vector<char*> argv;
  // The pointers go into the strings of argv_text, which must not change from here on. argv_text
  // is filled before this loop for that reason.
  for (std::string& a : argv_text) argv.push_back(a.data());
  // execv finds the end of the arguments by this null pointer.
  argv.push_back(nullptr);
  int master = -1;
  // The child starts with a new terminal as its standard input, output and error; the parent reads
  // the other side of it through master.
  const pid_t pid = forkpty(&master, nullptr, nullptr, nullptr);
  if (pid == 0) {
    const int null = open("/dev/null", O_WRONLY);
    // With standard output sent away, what arrives on the terminal comes from standard error
    // alone, and a program that looked at standard output to decide on the bar would show none.
    dup2(null, STDOUT_FILENO);
    execv(argv[0], argv.data());
    // Reached only if execv fails. _exit ends the child without running the exit handlers and
    // flushing the buffers it inherited from the test process.
    _exit(127);
  }
  std::string received;
  char buffer[4096];
  for (;;) {
    const ssize_t got = read(master, buffer, sizeof buffer);
    // On Linux the read fails with an error, not an end of file, once the child has closed its
    // side, so both are taken as the end.
    if (got <= 0) break;
    received.append(buffer, static_cast<std::size_t>(got));
  }
  int wstatus = 0;
  // Only after reading to the end: a child blocked on a full terminal buffer would never exit if
  // it were waited for first.
  waitpid(pid, &wstatus, 0);
  close(master);
  // The value -1 tells an end by a signal from an exit status.
  status = WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : -1;
  return received;
}

// The bar needs a terminal on standard error and no --quiet. The three runs below remove one
// condition at a time.
TEST(TesselFit, ProgressBarOnlyOnATerminalAndNotQuiet) {
  Temp_folder folder;
  const std::string directive = folder.Write("kd.txt", Directive(0, kTypes[0].bounds, {"c"}));
  const std::string data = folder.Write("data.txt", Steady_state_file());
  int status = -1;
  const std::string shown = Run_on_terminal({"--data", data, "--repeat", "3", "--jobs", "2", directive}, status);
  EXPECT_EQ(status, 0);
  EXPECT_NE(shown.find("3/3 repetitions"), std::string::npos) << shown;
  const std::string quiet = Run_on_terminal({"--quiet", "--data", data, "--repeat", "3", directive}, status);
  EXPECT_EQ(status, 0);
  // Not even an empty redraw or a control sequence may reach the terminal.
  EXPECT_EQ(quiet, "");
  // Not a terminal: nothing but messages on standard error.
  const Outcome piped = Run_fit(folder, {"--data", data, "--repeat", "3", directive});
  EXPECT_EQ(piped.status, 0);
  EXPECT_EQ(piped.err, "");
}

// A directive whose every repetition takes a second or two: long enough to be interrupted midway.
std::string Slow_directive(const std::vector<std::string>& comments) {
  std::string settings = kSettings;
  // The replaced tail is no New, Mut, Genesis and Itera. Iterations go from 25 to 400000, and no
  // New from 10 to 1000000, above the iteration count, so that limit cannot be reached within a
  // run.
  settings.replace(settings.rfind("|10|1|10|25"), 11, "|1000000|1|10|400000");
  std::string text = "type test | 0\n" + kHeaderLine1;
  for (const std::string& comment : comments) text += settings + "|" + kTypes[0].bounds + "|" + comment + "\n";
  return text;
}

// Result lines of a results file without their duration, the one figure that may differ.
std::vector<std::string> Lines_without_duration(const std::string& file) {
  std::vector<std::string> lines;
  for (const std::string& line : Lines(file, "\r\n")) {
    auto fields = Split(line, "|");
    // This type has three variables: one lead, 21 settings, an empty field, 6 bounds and
    // Nb_Itera_Max are 30 fields, which puts the duration at 30 where the five-variable type has
    // it at 34. Files of another type need another index.
    if (lines.size() >= 2 && fields.size() > 30) fields[30] = "";
    std::string joined;
    for (const auto& f : fields) joined += Trim(f) + "|";
    lines.push_back(joined);
  }
  return lines;
}

double Seconds_since(std::chrono::steady_clock::time_point start) {
  // The steady clock is not moved by changes of the system time, so the limits on elapsed time
  // stay meaningful.
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Three runs of up to eight slow repetitions, each stopped at a point where some are under way.
// The waits before the signals must be long enough for the jobs to start and shorter than one
// repetition.
TEST(TesselFit, AFirstInterruptKeepsTheRepetitionsUnderWayASecondStopsAtOnce) {
  Temp_folder folder;
  const std::string data = folder.Write("kd.txt", Steady_state_file());
  const std::string directive = folder.Write("slow.txt", Slow_directive({"slow"}));
  const std::string results = folder.Path("results.txt");
  // Eight repetitions are more than the jobs of any run below, so there is always work left that
  // an interrupt must prevent.
  const std::vector<std::string> common = {"--quiet", "--seed", "11", "--repeat", "8", "--data", data};

  // Ctrl-C while four repetitions are under way: all four end, their lines are kept, no fifth starts.
  {
    cli_test::Running_fit fit(folder, Concat(common, {"--jobs", "4", "--results", results, directive}));
    // Half a second against repetitions of a second or two. If a repetition ended before the
    // signal, a fifth would start and the count of four lines would no longer hold.
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    fit.Signal(SIGINT);
    const Outcome outcome = fit.Wait();
    EXPECT_EQ(outcome.status, 130) << outcome.err;
    EXPECT_EQ(outcome.err, "tessel-fit: interrupted: the repetitions under way finish and are kept; interrupt again "
                           "to stop at once\n");
    const std::string file = Read_file(results);
    ASSERT_TRUE(file.ends_with("\r\n")) << file;
    const auto kept = Lines_without_duration(file);
    // Two header lines and the four repetitions that were under way.
    ASSERT_EQ(kept.size(), 2u + 4u) << file;
    // The same lines as an uninterrupted run of those four repetitions.
    const std::string reference = folder.Path("reference.txt");
    // The same seed and jobs with --repeat 4: seeds 11 to 14, the ones the interrupted run had
    // started. Equal lines show that the interrupt did not shorten a fit.
    const Outcome whole = Run_fit(folder, {"--quiet", "--seed", "11", "--repeat", "4", "--jobs", "4", "--data", data,
                                           "--results", reference, directive});
    ASSERT_EQ(whole.status, 0) << whole.err;
    EXPECT_EQ(kept, Lines_without_duration(Read_file(reference)));
  }
  // SIGTERM with one job and the table: the repetition under way ends and its row is printed.
  {
    cli_test::Running_fit fit(folder, Concat(common, {"--jobs", "1", directive}));
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    // SIGTERM must act like the first Ctrl-C, and the table must be kept as the results file is.
    fit.Signal(SIGTERM);
    const Outcome outcome = fit.Wait();
    EXPECT_EQ(outcome.status, 130) << outcome.err;
    const auto rows = Table_cells(outcome.out);
    // The header and one row, since a single job has one repetition under way.
    ASSERT_EQ(rows.size(), 2u) << outcome.out;
    EXPECT_EQ(rows[1][0], "1");
    EXPECT_EQ(rows[1][1], "slow");
  }
  // A second interrupt ends the program at once, whatever is under way, and no line is cut.
  {
    // Takes away the lines of the first run, so that what is read at the end was written by this
    // run.
    std::filesystem::remove(results);
    cli_test::Running_fit fit(folder, Concat(common, {"--jobs", "2", "--results", results, directive}));
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    fit.Signal(SIGINT);
    // The pause lets the first signal be handled: two signals of one kind that are pending
    // together can be delivered as one.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    const auto second = std::chrono::steady_clock::now();
    fit.Signal(SIGINT);
    const Outcome outcome = fit.Wait();
    // Below the time of a repetition, so this cannot be met by waiting for the fits to end.
    EXPECT_LT(Seconds_since(second), 0.5);
    EXPECT_EQ(outcome.status, 130);
    EXPECT_TRUE(outcome.err.ends_with("tessel-fit: stopped at once\n")) << outcome.err;
    const std::string file = Read_file(results);
    // Stopping before any line was written is fine; a file that holds something must end with a
    // whole line.
    EXPECT_TRUE(file.empty() || file.ends_with("\r\n")) << file;
  }
}

TEST(TesselFit, AFullDiskLeavesWholeLinesAndTheNextRunWritesItsLine) {
  Temp_folder folder;
  const std::string data = folder.Write("kd.txt", Steady_state_file());
  const std::string directive = folder.Write("kd_directive.txt", Directive(0, kTypes[0].bounds, {"c"}));
  const std::string results = folder.Path("results.txt");
  const std::vector<std::string> arguments = {"--quiet", "--seed", "2", "--data", data, "--results", results, directive};
  ASSERT_EQ(Run_fit(folder, Concat({"--repeat", "2"}, arguments)).status, 0);
  const std::string before = Read_file(results);
  const auto lines = Lines(before, "\r\n");
  // The header's two lines and two results.
  ASSERT_EQ(lines.size(), 4u);

  // A file size limit stands in for a full disk: the line would fit only in part.
  cli_test::Run_options limited;
  // Leaves room for half a result line after what is there, so the append begins to succeed and
  // then fails. A limit equal to the present size would not produce a fragment.
  limited.file_size_limit = static_cast<long>(before.size() + lines.back().size() / 2);
  const Outcome full = Run_fit_with(folder, arguments, limited);
  EXPECT_EQ(full.status, 1);
  EXPECT_EQ(full.err, "Error: Results file cannot be written: " + results +
                          " (File too large) ; result lines written by this run: 0 \n");
  // The bytes that did fit must be taken back: the file is the same as before the failed run, byte
  // for byte.
  EXPECT_EQ(Read_file(results), before);

  // The next run appends a whole line, not glued to a fragment.
  ASSERT_EQ(Run_fit(folder, arguments).status, 0);
  const auto after = Lines(Read_file(results), "\r\n");
  // One line more than before. A fragment left behind would have been joined to it or counted as a
  // line of its own.
  ASSERT_EQ(after.size(), 5u);
  EXPECT_TRUE(after[4].starts_with(kAppendedSettings)) << after[4];

  // A file left empty by a create that failed gets its header.
  const std::string empty = folder.Write("empty_results.txt", "");
  // An existing file without content must be treated as new: header first, then a result line in
  // the first layout.
  ASSERT_EQ(Run_fit(folder, {"--quiet", "--data", data, "--results", empty, directive}).status, 0);
  const auto created = Lines(Read_file(empty), "\r\n");
  ASSERT_EQ(created.size(), 3u);
  EXPECT_EQ(created[0], "Type  test Kd");
  EXPECT_TRUE(created[2].starts_with(kFirstSettings)) << created[2];
}

// Checks that rows reach standard output during the run and that a failure to write them is
// reported with status 1.
TEST(TesselFit, TableRowsComeOneByOneAndAFailedWriteIsAnError) {
  Temp_folder folder;
  const std::string data = folder.Write("kd.txt", Steady_state_file());
  const std::string directive = folder.Write("kd_directive.txt", Directive(0, kTypes[0].bounds, {"c"}));

  // Killed during a long run: the rows printed so far are there, whole.
  {
    // So many repetitions cannot end before the signal, so the rows read are those of a run still
    // going on.
    cli_test::Running_fit fit(folder, {"--quiet", "--jobs", "2", "--repeat", "2147483647", "--data", data, directive});
    // Three whole lines, counted by their ends: a row caught half-written is no line yet, however
    // slowly the machine runs.
    const auto whole_lines = [&] {
      // Reads the file in which the running program's standard output is collected, while it is
      // still being written.
      const std::string text = Read_file(folder.Path("stdout.txt"));
      return static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n'));
    };
    // The wait has an end, 600 s, so a program that held back its rows until the end fails the
    // count below and does not hang the test.
    const auto start = std::chrono::steady_clock::now();
    while (whole_lines() < 3 && Seconds_since(start) < 600.0) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    // SIGKILL cannot be caught, so the program has no chance to write out buffered rows at its
    // end: what is found had been written before.
    fit.Signal(SIGKILL);
    const Outcome outcome = fit.Wait();
    // Cuts a last row without its newline. If there is no newline at all, rfind gives npos, npos +
    // 1 is 0, and the text becomes empty.
    const auto rows = Table_cells(outcome.out.substr(0, outcome.out.rfind('\n') + 1));
    ASSERT_GE(rows.size(), 3u) << outcome.out;
    EXPECT_EQ(rows[0][0], "Repetition");
    // The numbers must run 1, 2, 3 without a gap, even though two jobs may finish out of turn.
    for (std::size_t r = 1; r < rows.size(); ++r) EXPECT_EQ(rows[r][0], std::to_string(r));
  }
  // A table that cannot be written is a failure, not a success with a cut table.
  struct Case {
    const char* name;
    std::string stdout_path;
    long file_size_limit;
    std::string reason;
  };
  // /dev/full refuses each write with \"No space left on device\". The 200 bytes of the other case
  // let the table begin and stop it partway, which must count as a failure just the same.
  const Case cases[] = {
      {"full device", "/dev/full", -1, "No space left on device"},
      {"file size limit", folder.Path("table.txt"), 200, "File too large"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    cli_test::Run_options options;
    options.stdout_path = c.stdout_path;
    options.file_size_limit = c.file_size_limit;
    const Outcome outcome =
        Run_fit_with(folder, {"--quiet", "--repeat", "5", "--data", data, directive}, options);
    EXPECT_EQ(outcome.status, 1);
    EXPECT_EQ(outcome.err, "Error: Cannot write the table to standard output (" + c.reason + ")\n");
  }
}

// Result lines are appended to the file named, so a results path that leads to an input would
// damage it. The program must see this before it writes.
TEST(TesselFit, AnInputFileIsNeverTheResultsFile) {
  Temp_folder folder;
  const std::string data_text = Steady_state_file();
  const std::string data = folder.Write("kd.txt", data_text);
  const std::string directive_text = Directive(0, kTypes[0].bounds, {"c"});
  const std::string directive = folder.Write("kd_directive.txt", directive_text);
  const std::string link = folder.Path("link.txt");
  fs::create_symlink(data, link);
  const std::string hard = folder.Path("hard.txt");
  // A hard link has a path of its own and nothing in it points to the directive. Comparing path
  // texts would miss this case, the symbolic link and the path through \".\"; the files themselves
  // have to be compared.
  fs::create_hard_link(directive, hard);
  struct Case {
    const char* name;
    std::string results;
    // The message names the input as the command line gave it, not as the results path spelled it.
    std::string input;
  };
  const Case cases[] = {
      {"the data file", data, data},
      {"the directive file", directive, directive},
      {"a link to the data file", link, data},
      {"another name of the directive file", hard, directive},
      {"the data file by another path", folder.Path(".") + "/kd.txt", data},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Outcome outcome = Run_fit(folder, {"--quiet", "--data", data, "--results", c.results, directive});
    EXPECT_EQ(outcome.status, 1);
    EXPECT_EQ(outcome.err, "Error: Results file " + c.results + " is the input file " + c.input +
                               ": result lines would be written into it\n");
    // Read back after each case, because the message alone would not show that the inputs were
    // left untouched.
    EXPECT_EQ(Read_file(data), data_text);
    EXPECT_EQ(Read_file(directive), directive_text);
  }
}

// Opening a FIFO with nobody at its other end blocks, and /dev/zero and /dev/urandom have no end
// to read to. The kind of file has to be checked before it is opened for reading or writing.
TEST(TesselFit, FifosAndDevicesAreRefusedAtOnce) {
  Temp_folder folder;
  const std::string data = folder.Write("kd.txt", Steady_state_file());
  const std::string directive = folder.Write("kd_directive.txt", Directive(0, kTypes[0].bounds, {"c"}));
  const std::string fifo = folder.Path("fifo");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  struct Case {
    const char* name;
    std::vector<std::string> arguments;
    std::string err;
  };
  const Case cases[] = {
      {"FIFO as data", {"--data", fifo, directive}, "Error: Cannot open file: " + fifo + " (not a regular file)\n"},
      {"FIFO as directive", {"--data", data, fifo}, "Error: Cannot open file: " + fifo + " (not a regular file)\n"},
      {"FIFO as results", {"--data", data, "--results", fifo, directive},
       "Error: Results file cannot be written: " + fifo + " (not a regular file) ; result lines written by this run: 0 \n"},
      {"endless data", {"--data", "/dev/zero", directive}, "Error: Cannot open file: /dev/zero (not a regular file)\n"},
      {"endless directive", {"--data", data, "/dev/urandom"},
       "Error: Cannot open file: /dev/urandom (not a regular file)\n"},
      {"empty device as data", {"--data", "/dev/null", directive},
       "Error: Cannot open file: /dev/null (not a regular file)\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto start = std::chrono::steady_clock::now();
    const Outcome outcome = Run_fit_with(folder, Concat({"--quiet"}, c.arguments), {}, 20.0);
    // The run is timed as well as checked for its message: an error that came only after a long
    // wait would not be \"at once\".
    EXPECT_LT(Seconds_since(start), 10.0);
    EXPECT_EQ(outcome.status, 1);
    EXPECT_EQ(outcome.err, c.err);
  }
}

// A run may last long, so a results path that cannot be written must be reported before the first
// fit and not when its first line is due.
TEST(TesselFit, TheResultsFileIsCheckedBeforeAnyFit) {
  Temp_folder folder;
  const std::string data = folder.Write("kd.txt", Steady_state_file());
  const std::string directive = folder.Write("slow.txt", Slow_directive({"slow"}));
  // The folder nodir is not created, so the file cannot be either.
  const std::string results = folder.Path("nodir/x.txt");
  const auto start = std::chrono::steady_clock::now();
  const Outcome outcome =
      Run_fit(folder, {"--quiet", "--jobs", "4", "--repeat", "4", "--data", data, "--results", results, directive});
  EXPECT_LT(Seconds_since(start), 1.0);  // four repetitions would take seconds
  EXPECT_EQ(outcome.status, 1);
  EXPECT_EQ(outcome.err, "Error: Results file cannot be written: " + results +
                             " (No such file or directory) ; result lines written by this run: 0 \n");
}

// Each case is an input that could be read in part or fitted to nonsense. It must stop the run
// with a message that names the file, the line, the repetition or the source.
TEST(TesselFit, FilesThatWouldGiveAWrongResultAreRefusedWithTheirPlace) {
  Temp_folder folder;
  const std::string data = folder.Write("kd.txt", Steady_state_file());
  const std::string kd = folder.Write("kd_directive.txt", Directive(0, kTypes[0].bounds, {"c"}));
  // The text of a directive, not a path: one case cuts its tail off before writing it.
  const std::string kk = Directive(3, kTypes[3].bounds, {"c"});
  // The part shared by the messages about a field that is not a number.
  const std::string in_file = " In Importation text Need to be a NUMBER between ";
  struct Case {
    const char* name;
    std::vector<std::string> arguments;  // the directive file last
    std::string err;                     // {path}: the last argument
  };
  // The number of fields needed is 23 settings plus two bounds per variable: 29 for three
  // variables and 33 for five. Cutting the last pair and the comment from kk leaves 31. In the
  // case of no finite fit the bounds are valid numbers, but 1e308 - (-1e308) is already more than
  // a double holds.
  const Case cases[] = {
      {"empty data file", {"--data", folder.Write("empty.txt", ""), kd},
       "Error: No data point in file: " + folder.Path("empty.txt") + "\n"},
      {"blank lines only", {"--data", folder.Write("blank.txt", "\n \t\n\n"), kd},
       "Error: No data point in file: " + folder.Path("blank.txt") + "\n"},
      {"a line with no number", {"--data", folder.Write("hello.txt", " hello\n" + Steady_state_file()), kd},
       "Erreur:Time val" + in_file + "\u00b11.7e-308 and \u00b11.7e308. Currently:hello (line 1 of " +
           folder.Path("hello.txt") + ")\n"},
      {"a short first parameter line", {"--data", data, folder.Write("short.txt", "type test | 0\nheader\n2.5\n")},
       "Erreur fichier d'importation ligne:3  29 fields separated by | needed (23 settings, then Max and Min of "
       "Rmax, Kd, Rkd; a comment may follow), found 1\n"},
      {"Rfinal bounds left out",
       {"--data", folder.Write("a.txt", Association_file(1e-8)) + "," + folder.Write("d.txt", Dissociation_file(1e-8)),
        "--conc", "1e-8", folder.Write("kk.txt", kk.substr(0, kk.rfind("|10|-10|c")) + "\n")},
       "Erreur fichier d'importation ligne:3  33 fields separated by | needed (23 settings, then Max and Min of "
       "Rmax, Kon, Koff, Rini, Rfinal; a comment may follow), found 31\n"},
      {"NaN bound", {"--data", data, folder.Write("nan.txt", Directive(0, "nan|1|1e-6|1e-11|10|-10", {"c"}))},
       "Erreur:Rmax Max" + in_file + "\u00b11.7e-308 and \u00b11.7e308. Currently:nan (line 3 of " +
           folder.Path("nan.txt") + ")\n"},
      {"no finite fit", {"--data", data, folder.Write("huge.txt", Directive(0, "1e308|-1e308|1e308|-1e308|1e308|-1e308", {"c"}))},
       "Error: Repetition 1 found no finite Fit Square (Infinity): the bounds or the measured values are too large "
       "for the model \n"},
      {"concentration of a second source",
       {"--data", folder.Write("a1.txt", Association_file(1e-8)), "--conc", "1e-8", "--data",
        folder.Write("a2.txt", Association_file(5e-8)), "--conc", "0",
        folder.Write("kon.txt", Directive(1, kTypes[1].bounds, {"c"}))},
       "Source 2 of 2 (--data " + folder.Path("a2.txt") + "): Error: Concentration must be > 0 M \n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Outcome outcome = Run_fit(folder, Concat({"--quiet"}, c.arguments));
    EXPECT_EQ(outcome.status, 1);
    EXPECT_EQ(outcome.out, "");
    EXPECT_EQ(outcome.err, c.err);
  }
}

// Runs files that differ from plain ones in blanks, empty lines or a last bar, and requires the
// very rows of the plain files, not just a run without an error.
TEST(TesselFit, HarmlessOddsOfHandWrittenFilesGiveTheUsualFigures) {
  Temp_folder folder;
  const std::string plain = folder.Write("kd.txt", Steady_state_file());
  const std::string directive = folder.Write("kd_directive.txt", Directive(0, kTypes[0].bounds, {"c"}));
  std::string indented;
  // The length of the text so far, even or odd, picks a tab with a space or a space alone, and the
  // first line gets the tab. A leading tab matters because the tab also separates the fields.
  for (const std::string& line : Lines(Steady_state_file())) indented += (indented.size() % 2 ? " " : "\t ") + line + "\n";
  // Fixes the seed at 4 so that rows can be compared between runs, and drops the duration, which
  // cannot be.
  const auto figures = [&folder](const std::vector<std::string>& arguments) {
    const Outcome outcome = Run_fit(folder, Concat({"--quiet", "--seed", "4"}, arguments));
    EXPECT_EQ(outcome.status, 0) << outcome.err;
    auto rows = Table_cells(outcome.out);
    for (auto& row : rows) {
      // A failed run is noted above without ending the test, so an empty row must be passed over:
      // pop_back on an empty vector is undefined.
      if (!row.empty()) row.pop_back();  // the duration
    }
    return rows;
  };
  const auto expected = figures({"--data", plain, directive});
  // One repetition under the header. Without this check two failed runs could both give no rows
  // and pass as equal.
  ASSERT_EQ(expected.size(), 2u);
  struct Case {
    const char* name;
    std::vector<std::string> arguments;
  };
  const Case cases[] = {
      // Blanks before the first field are no field: not X kept from before and Y read from the time.
      {"data lines indented", {"--data", folder.Write("indented.txt", indented), directive}},
      {"blank lines after the data", {"--data", folder.Write("trailing.txt", Steady_state_file() + "\n\n  \n"), directive}},
      {"blank lines after the parameter lines",
       {"--data", plain, folder.Write("trailing_directive.txt", Directive(0, kTypes[0].bounds, {"c"}) + "\n \n")}},
      {"a bar after the comment", {"--data", plain, folder.Write("bar.txt", Directive(0, kTypes[0].bounds, {"c|"}))}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(figures(c.arguments), expected);
  }

  // --conc where the test type does not use it: a warning, and the run goes on.
  for (const int type_test : {0, 2}) {
    SCOPED_TRACE(type_test);
    const std::string name = kTypes[type_test].name;
    const Outcome outcome =
        Run_fit(folder, Concat(Concat({"--quiet"}, Data_options(folder, type_test)),
                               {"--conc", "1e-8", folder.Write("d.txt", Directive(type_test, kTypes[type_test].bounds, {"c"}))}));
    EXPECT_EQ(outcome.status, 0);
    // The whole of standard error is this warning, and the status above stays 0.
    EXPECT_EQ(outcome.err, "Warning: --conc 1e-8 is not used by a \"" + name + "\" test: ignored\n");
    EXPECT_EQ(Table_cells(outcome.out).size(), 2u);
  }

  // Comment bytes that are not UTF-8 reach the UTF-8 results file as U+FFFD.
  const std::string results = folder.Path("results.txt");
  // \\xE9 and \\xE8 are letters in Latin-1. In UTF-8 they would open a sequence of several bytes,
  // which the space and the m that follow do not continue, so each byte is replaced on its own.
  ASSERT_EQ(Run_fit(folder, {"--quiet", "--data", plain, "--results", results,
                             folder.Write("latin1.txt", Directive(0, kTypes[0].bounds, {"Caf\xE9 cr\xE8me"}))})
                .status,
            0);
  EXPECT_TRUE(Read_file(results).ends_with("| Caf\uFFFD cr\uFFFDme\r\n")) << Read_file(results);
}

#if !defined(__SANITIZE_ADDRESS__)
// The address space limit (ulimit -v) counts as the process's memory, and so does every job at once.
TEST(TesselFit, EveryJobAndTheProcessLimitCountInTheMemoryCheck) {
  // The estimate for one job is multiplied by the jobs that run at once and compared with the
  // address space limit. Builds with AddressSanitizer leave this test and the next ones out,
  // because its shadow memory alone reserves more than these limits.
  Temp_folder folder;
  const std::string data = folder.Write("kd.txt", Steady_state_file());
  std::string text = Directive(0, kTypes[0].bounds, {"large"});
  // 2400 swarm slots of 1000 particles: about 0.9 GB for one job.
  text.replace(text.rfind("|8|4|6|6|5|"), 11, "|1000|4|6|2400|5|");
  const std::string directive = folder.Write("large.txt", text);
  cli_test::Run_options options;
  // 3 << 30 bytes are 3.22 GB of 1e9 bytes, and the message shows 3.3, rounded up to a tenth. Four
  // jobs of about 0.9 GB need 3.6 GB and do not fit, while three need 2.7 GB, hence the --jobs 3
  // expected below.
  options.address_space_limit = 3L << 30;
  const std::string start = "Error: Not enough memory for this run: Max Nb Swarm 2400 x Max Nb Parti/Swarm 1000 need ";
  const Outcome four = Run_fit_with(folder, {"--quiet", "--jobs", "4", "--repeat", "4", "--data", data, directive}, options);
  EXPECT_EQ(four.status, 1);
  EXPECT_TRUE(four.err.starts_with(start)) << four.err;
  EXPECT_NE(four.err.find(" GB for each of 4 jobs at once, "), std::string::npos) << four.err;
  EXPECT_TRUE(four.err.ends_with(" GB in all, this process may use 3.3 GB (address space limit, ulimit -v) ; it fits "
                                 "with --jobs 3\n"))
      << four.err;
  // 536870912 bytes, shown as 0.6 GB: less than a single job needs. No smaller number of jobs
  // would help, so the message must end without proposing one.
  options.address_space_limit = 1L << 29;
  const Outcome one = Run_fit_with(folder, {"--quiet", "--jobs", "1", "--data", data, directive}, options);
  EXPECT_EQ(one.status, 1);
  EXPECT_TRUE(one.err.starts_with(start)) << one.err;
  EXPECT_TRUE(one.err.ends_with(", this process may use 0.6 GB (address space limit, ulimit -v) \n")) << one.err;
}

// More jobs than threads can start under an address space limit (each reserves its stack): the message
// names the limit and a --jobs that does fit, which then runs.
TEST(TesselFit, JobsThatCannotStartUnderAnAddressSpaceLimitGiveTheJobsThatFit) {
  Temp_folder folder;
  const std::string data = folder.Write("kd.txt", Steady_state_file());
  cli_test::Run_options options;
  // 300 << 20 bytes are 0.315 GB, which the message rounds up to 0.4.
  options.address_space_limit = 300L << 20;
  // --type Kd uses the built-in settings, so no directive is needed. There are as many repetitions
  // as jobs, or the jobs would be capped below 128.
  const std::vector<std::string> arguments = {"--quiet", "--type", "Kd", "--repeat", "128", "--data", data};
  const Outcome many = Run_fit_with(folder, Concat({"--jobs", "128"}, arguments), options);
  EXPECT_EQ(many.status, 1);
  const std::string start =
      "Error: Not enough memory for this run: 128 jobs at once cannot be started (Resource temporarily unavailable), "
      "this process may use 0.4 GB (address space limit, ulimit -v); it fits with --jobs ";
  ASSERT_TRUE(many.err.starts_with(start)) << many.err;
  // Takes the number that follows the fixed text, up to the next space. How many jobs fit depends
  // on the machine, so the test reads the advice instead of expecting a value.
  const std::string jobs = many.err.substr(start.size(), many.err.find(' ', start.size()) - start.size());
  // Puts the message together again with that number, which shows that nothing else follows it.
  EXPECT_EQ(many.err, start + jobs + " \n");
  // The same run with the advised number, under the same limit: the advice has to work, not just
  // look reasonable.
  const Outcome fitting = Run_fit_with(folder, Concat({"--jobs", jobs}, arguments), options);
  EXPECT_EQ(fitting.status, 0) << fitting.err;
  // The header and 128 repetitions: fewer jobs do not mean fewer results.
  EXPECT_EQ(Lines(fitting.out).size(), 129u);
}

// A fit's own threads that cannot all start under an address space limit stop the run with the memory
// message, never by ending the program (a running thread left behind would abort it).
TEST(TesselFit, ThreadsOfAFitThatCannotStartGiveTheMemoryMessage) {
  // One job asks for 64 threads inside its fit, so the limit is met after some threads have
  // started. Those must be ended in order before the error is reported, and the program must exit
  // with status 1, not by a signal.
  Temp_folder folder;
  const std::string data = folder.Write("kd.txt", Steady_state_file());
  cli_test::Run_options options;
  options.address_space_limit = 300L << 20;
  const Outcome outcome =
      Run_fit_with(folder, {"--quiet", "--type", "Kd", "--jobs", "1", "--threads", "64", "--data", data}, options);
  // The advice here is fewer --threads, since with a single job there is no number of jobs to
  // lower.
  EXPECT_EQ(outcome.status, 1);
  EXPECT_EQ(outcome.err,
            "Error: Not enough memory for this run: the 64 threads of a fit cannot be started (Resource temporarily "
            "unavailable), this process may use 0.4 GB (address space limit, ulimit -v); give fewer --threads \n");
}

// Many jobs fit within an address space limit when each needs little memory: the data are shared and
// the threads do not each reserve a heap of their own.
TEST(TesselFit, ManyJobsOnALongCurveRunWithinAnAddressSpaceLimit) {
  Temp_folder folder;
  // 300000 points are 4.8 MB as two columns of doubles. A copy for each of the 96 jobs would take
  // about 460 MB.
  const std::string data = folder.Write("kon.txt", Association_file(3e-8, 300000));
  const std::string directive = folder.Write("kon_directive.txt", Directive(1, kTypes[1].bounds, {"long"}));
  cli_test::Run_options options;
  // On 64-bit Linux glibc reserves 64 MiB of address space for a heap that a thread has to itself.
  // For 96 threads that would be 6 GiB, three times this limit, even with little of it in use.
  options.address_space_limit = 2L << 30;
  const Outcome outcome = Run_fit_with(folder,
                                       {"--quiet", "--jobs", "96", "--threads", "1", "--repeat", "96", "--seed", "3",
                                        "--data", data, "--conc", "3e-8", directive},
                                       options, 300.0);
  EXPECT_EQ(outcome.status, 0) << outcome.err;
  EXPECT_EQ(outcome.err, "");
  // The header and 96 repetitions.
  EXPECT_EQ(Lines(outcome.out).size(), 97u);
}
#endif

}  // namespace
