// tessel-fit with the built-in settings: --print-directive writes them as a directive file that the
// program's own reader takes back, --type fits the bundled examples with them to their least-squares
// minima, and both refuse what does not go with them.
#include "cli_test_support.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "store/defaults.h"
#include "formats/directive_import.h"
#include "store/messages.h"

namespace {

using cli_test::Lines;
using cli_test::Outcome;
using cli_test::Split;
using cli_test::Temp_folder;
using cli_test::Concat;
using cli_test::Table_cells;
using cli_test::Trim;

// TESSEL_SOURCE_DIR has to be a string literal, since the compiler joins it to the text after it.
// The final slash lets callers append a relative name directly.
const std::string kExamples = TESSEL_SOURCE_DIR "/examples/";

// The example files are written with a decimal point.
Outcome Fit(const Temp_folder& folder, const std::vector<std::string>& arguments) {
  // LC_ALL takes precedence over LANG and over the single LC_ variables, so this one entry settles
  // the number format for both the files read and the text printed.
  return cli_test::Run_fit(folder, arguments, {"LC_ALL=C"});
}

// The --data options of the bundled example of a test type (examples/README.md).
std::vector<std::string> Example_data(int type_test) {
  // Type 0 reads one file and takes no --conc, so it returns before the loop over the kinetic
  // curves.
  if (type_test == 0) return {"--data", kExamples + "kd/steady_state.txt"};
  std::vector<std::string> options;
  for (const char* nm : {"1", "3", "10", "30", "100"}) {
    const std::string association = kExamples + "kinetics/assoc_" + nm + "nM.txt";
    const std::string dissociation = kExamples + "kinetics/dissoc_" + nm + "nM.txt";
    // The concentration in the file name is in nM, so appending the exponent gives mol/L without
    // any arithmetic: "30" becomes "30e-9".
    const std::string molar = std::string(nm) + "e-9";
    switch (type_test) {
      case 1:
        options.insert(options.end(), {"--data", association, "--conc", molar});
        break;
      case 2:
        // A dissociation decays at a rate that does not depend on the concentration, so this type
        // passes no --conc.
        options.insert(options.end(), {"--data", dissociation});
        break;
      default:
        // The two curves of a pair form one --data value joined by a comma, and share the one
        // --conc after it. Five pairs make 20 arguments.
        options.insert(options.end(), {"--data", association + "," + dissociation, "--conc", molar});
        break;
    }
  }
  // The order of the options matters: the n-th --conc belongs to the n-th --data, so each pair is
  // inserted together.
  return options;
}

const std::string kDirectiveHeader =
    "Social Max|Min|Ini|Cognitive Max|Min|Ini|Constriction Max|Min|Ini|Inertia Max|Min|Parti/Swarm Max|Min|Ini|"
    "Swarm Max|Ini|Chance mutation|+Score BBestG|explo inertia|Nb itera no New|% Mutation|% Mutation Genesis|"
    "Nb Max Itera";
// One value for each of the 23 columns of kDirectiveHeader, in the same order: 0.729, for example,
// is the ninth value and stands under the ninth title, Constriction Ini. Neither string ends with
// a separator, so the tests add the "|" before the columns of bounds.
const std::string kBuiltInSettings = "2.5|0.5|1.5|2.5|0.5|1.5|0.9|0.5|0.729|0.9|0.4|4|3|4|5|5|10|0|0|10|1|10|5";

// The directive makes a round trip: the program prints it, the text goes to a file, the program's
// reader loads that file into a store, and the result is compared with what Default_parameter_set
// builds directly.
TEST(TesselFitDefaults, PrintedDirectiveReadsBackWithTheBuiltInValues) {
  struct Case {
    const char* argument;  // a name as the window lists it, in any case, or the number
    int type_test;
    // max and min run in parallel, one entry per parameter. For Koff, {1, 100} over {1e-6, -100}
    // means Koff from 1e-6 to 1 and Rfinal from -100 to 100.
    std::vector<double> max;  // before any curve: Rmax and the levels from a largest response of 100
    std::vector<double> min;
  };
  const Case cases[] = {
      {"Kd", 0, {1000, 1e-3, 100}, {0, 1e-12, -100}},
      {"kon", 1, {1000, 1e8, 1, 100}, {0, 1e2, 1e-6, -100}},
      {"2", 2, {1, 100}, {1e-6, -100}},
      {"Kon et Koff", 3, {1000, 1e8, 1, 100, 100}, {0, 1e2, 1e-6, -100, -100}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.argument);
    Temp_folder folder;
    const Outcome printed = Fit(folder, {"--print-directive", c.argument});
    ASSERT_EQ(printed.status, 0) << printed.err;
    EXPECT_EQ(printed.err, "");
    const std::string path = folder.Write("printed.txt", printed.out);

    // Any message the reader reports while the printed file is loaded becomes a test failure, with
    // its text shown.
    Brenvale::Set_message_handler([](const std::string& text) { ADD_FAILURE() << text; });
    Brenvale::Tot_data store;
    // The file was printed under LC_ALL=C, so the store must read it with a decimal point too.
    store.Locale_nombre = Brenvale::Point_locale();
    ASSERT_TRUE(Brenvale::Select_directive_file(store, path, "").Accepted);
    ASSERT_TRUE(Brenvale::Read_directive_file(store, path));
    Brenvale::Set_message_handler({});
    EXPECT_EQ(store.Type_test, c.type_test);
    // The element is indexed on the next line, so a wrong count has to end the test here.
    ASSERT_EQ(store.Central_variable.size(), 1u);
    const Brenvale::Variable& read = store.Central_variable[0];
    // No largest response is passed because the directive was printed without data; both sides
    // then use the bounds for 100. The cast relies on Test_type being numbered as the program's
    // type numbers 0 to 3.
    const Brenvale::Variable built_in = Brenvale::Default_parameter_set(static_cast<Brenvale::Test_type>(c.type_test),
                                                                        std::nullopt);
    for (const Brenvale::Setting_column& column : Brenvale::Setting_columns()) {
      // A setting column points at a member of one of two kinds, and the pointer that is not null
      // tells which. Reading through a null member pointer is undefined, so the check comes first.
      if (column.Single_member != nullptr) {
        EXPECT_EQ(read.*column.Single_member, built_in.*column.Single_member);
      } else {
        EXPECT_EQ(read.*column.Unsigned_member, built_in.*column.Unsigned_member);
      }
    }
    // The vectors are compared exactly, so the printed digits must read back to the very same
    // doubles: "1E-06" has to give 1e-6.
    EXPECT_EQ(read.All_val_Max, c.max);
    EXPECT_EQ(read.All_val_Min, c.min);
    // Each parameter of the type has its flag set, so the expected vector is as long as the list
    // of bounds.
    EXPECT_EQ(read.Val_variable, std::vector<bool>(c.max.size(), true));
    EXPECT_EQ(read.Commentaire, "built-in defaults");
  }

  // What a scientist sees, to the character.
  Temp_folder folder;
  // Without data the level Rfinal is bounded by 100 and -100. The expected text also fixes the
  // number style: no trailing zeros, and an upper-case exponent of at least two digits.
  const Outcome koff = Fit(folder, {"--print-directive", "Koff"});
  EXPECT_EQ(koff.out, "type test | 2\n" + kDirectiveHeader + "|Koff Max|Koff Min|Rfinal Max|Rfinal Min|Comment\n" +
                          kBuiltInSettings + "|1|1E-06|100|-100|built-in defaults\n");
}

TEST(TesselFitDefaults, PrintedDirectiveTakesItsBoundsFromTheDataGiven) {
  Temp_folder folder;
  // The largest response of the example pairs is 87.8112 RU.
  const Outcome printed = Fit(folder, Concat(Example_data(3), {"--print-directive", "Kon et Koff"}));
  ASSERT_EQ(printed.status, 0) << printed.err;
  const auto lines = Lines(printed.out);
  ASSERT_EQ(lines.size(), 3u);
  // 87.8112 is rounded up to 88, which bounds both levels at 88 and -88, and Rmax gets ten times
  // that, 880. The bounds of Kon and Koff do not depend on the responses and stay as they are
  // without data.
  EXPECT_EQ(lines[2], kBuiltInSettings + "|880|0|100000000|100|1|1E-06|88|-88|88|-88|built-in defaults");
}

// Least-squares minima of the bundled examples with the built-in bounds, found by SciPy's least_squares
// from the true constants (examples/README.md).
const double kMinima[] = {0.2006765702557, 94.0901050694578, 328.254184754867, 422.346908295111};

TEST(TesselFitDefaults, TypeRunsOfTheBundledExamplesReachTheirMinimum) {
  const char* names[] = {"Kd", "Kon", "Koff", "Kon et Koff"};
  // The type number is at once the index into names and kMinima and the argument of Example_data,
  // so the three must keep the same order.
  for (int type = 0; type < 4; ++type) {
    SCOPED_TRACE(names[type]);
    Temp_folder folder;
    // Run_fit is not among the using declarations; the compiler finds it through the namespace of
    // its Temp_folder argument. Unlike Fit it sets no LC_ALL, so the program runs with no locale
    // variables at all.
    const Outcome outcome = Run_fit(
        folder, Concat(Example_data(type), {"--type", names[type], "--seed", "1", "--repeat", "5", "--jobs", "2"}));
    ASSERT_EQ(outcome.status, 0) << outcome.err;
    EXPECT_EQ(outcome.err, "");
    const auto rows = Table_cells(outcome.out);
    // The header and one row for each of the five repetitions.
    ASSERT_EQ(rows.size(), 6u) << outcome.out;
    for (std::size_t r = 1; r < rows.size(); ++r) {
      SCOPED_TRACE(r);
      EXPECT_EQ(rows[r][1], "built-in defaults");
      // The column is counted from the end because the number of parameter columns before it
      // differs between the types.
      const double fit_square = std::stod(rows[r][rows[r].size() - 3]);  // Fit Square, then Chi-square and Duration
      // A sum below the minimum is as wrong as one above it: it would mean other points or other
      // bounds than the reference fit had. For Kd the allowed band is about 2e-10 on either side
      // of 0.2007.
      EXPECT_GE(fit_square, kMinima[type] * (1 - 1e-9));
      EXPECT_LE(fit_square, kMinima[type] * (1 + 1e-9));
    }
  }
}

TEST(TesselFitDefaults, TypeRunIsTheRunOfItsPrintedDirective) {
  Temp_folder folder;
  const std::vector<std::string> data = Example_data(3);
  const Outcome printed = Fit(folder, Concat(data, {"--print-directive", "Kon et Koff"}));
  ASSERT_EQ(printed.status, 0) << printed.err;
  const std::string directive = folder.Write("directive.txt", printed.out);
  // Refinement could bring two different swarms to the same minimum and so hide a difference
  // between them. With --no-refine the swarm's own figures are compared, and the shared seed makes
  // them repeatable.
  const std::vector<std::string> common = {"--seed", "9", "--repeat", "3", "--jobs", "3", "--no-refine"};
  // The directive file is a positional argument and stands after the options; the second run has
  // --type in its place and is otherwise the same.
  const Outcome from_file = Fit(folder, Concat(Concat(data, common), {directive}));
  const Outcome built_in = Fit(folder, Concat(Concat(data, common), {"--type", "Kon et Koff"}));
  ASSERT_EQ(from_file.status, 0) << from_file.err;
  ASSERT_EQ(built_in.status, 0) << built_in.err;
  auto file_rows = Table_cells(from_file.out);
  auto built_in_rows = Table_cells(built_in.out);
  // The header and three repetitions. The other table needs no check of its own, since the
  // comparison at the end covers its size.
  ASSERT_EQ(file_rows.size(), 4u);
  // The same swarm on the same bounds: every figure but the duration.
  for (auto* rows : {&file_rows, &built_in_rows}) {
    // Duration is the last column, so dropping the last cell of each row, the header's included,
    // leaves what the seed determines.
    for (auto& row : *rows) row.pop_back();
  }
  EXPECT_EQ(file_rows, built_in_rows);
}

TEST(TesselFitDefaults, TypeRunWritesTheResultsFileOfAWindowRun) {
  Temp_folder folder;
  const std::string results = folder.Path("results.txt");
  const Outcome outcome = Fit(folder, Concat(Example_data(0), {"--type", "Kd", "--results", results, "--quiet"}));
  ASSERT_EQ(outcome.status, 0) << outcome.err;
  EXPECT_EQ(outcome.out, "");
  // Lines of the results file end in a carriage return and a line feed, unlike those of the
  // printed table, so the separator is given.
  const auto lines = Lines(cli_test::Read_file(results), "\r\n");
  ASSERT_EQ(lines.size(), 2u);
  // A run from the window's settings has no test type line and no names of bounds.
  EXPECT_TRUE(lines[0].starts_with("Nb D'iteration  | Duration")) << lines[0];
  std::vector<std::string> fields;
  for (const std::string& field : Split(lines[1], "|")) fields.push_back(Trim(field));
  // The range taken below ends at index 30, so a shorter line must stop the test before the
  // iterators are formed.
  ASSERT_GT(fields.size(), 30u);
  EXPECT_EQ(fields.back(), "built-in defaults");
  // The bounds of the data: its largest response is 98.348 RU.
  const std::vector<std::string> bounds = {"990", "0", "0.001", "1E-12", "99", "-99", "5"};
  // The fields at indices 23 to 29 are compared. 98.348 is rounded up to 99, which gives the
  // level's bounds 99 and -99 and, times ten, the Rmax bound 990.
  EXPECT_EQ(std::vector<std::string>(fields.begin() + 23, fields.begin() + 30), bounds);
}

TEST(TesselFitDefaults, WhatDoesNotGoWithTheBuiltInSettingsIsRefused) {
  Temp_folder folder;
  const std::string directive = kExamples + "directives/kd.txt";
  const std::string usage_start = "usage: tessel-fit [options] DIRECTIVE_FILE\n";
  struct Case {
    const char* name;
    std::vector<std::string> arguments;
    int status;
    std::string err;  // exact; for usage errors, the first line before the usage text
  };
  // 5e307 is itself a valid double, but the Rmax bound of ten times the largest response would be
  // 5e308, above the largest double of about 1.8e308.
  const std::string huge = folder.Write("huge.txt", "1e-9\t5e307\n1e-8\t4e307\n");
  // Status 2 stands for a command line that cannot be used and comes with the usage text; status 1
  // stands for an error about the data and comes with its message alone.
  const Case cases[] = {
      {"bounds of responses beyond a double's range",
       {"--print-directive", "Kd", "--data", huge},
       1,
       "Error: The largest response is 5E+307: give the responses in other units, so that the largest lies between "
       "1E-100 and 1E+100 \n"},
      {"a directive file too",
       {"--type", "Kd", directive},
       2,
       "tessel-fit: --type takes no DIRECTIVE_FILE, also got " + directive + "\n"},
      {"printing with a directive file",
       {directive, "--print-directive", "Kd"},
       2,
       "tessel-fit: --print-directive takes no DIRECTIVE_FILE, also got " + directive + "\n"},
      {"both",
       {"--type", "Kd", "--print-directive", "Kon"},
       2,
       "tessel-fit: --type and --print-directive cannot be given together\n"},
      {"twice", {"--type", "Kd", "--type=Kon"}, 2, "tessel-fit: --type given twice\n"},
      {"no such type",
       {"--type", "Kdd"},
       2,
       "tessel-fit: --type must be \"Kd\", \"Kon\", \"Koff\", \"Kon et Koff\", the number 0 to 3 or a model (\"1:1\", "
       "\"heterogeneous ligand\", \"two state\", \"bivalent analyte\", \"mass transport\"), not Kdd\n"},
      {"no number of a type",
       {"--print-directive", "4"},
       2,
       "tessel-fit: --print-directive must be \"Kd\", \"Kon\", \"Koff\", \"Kon et Koff\", the number 0 to 3 or a model (\"1:1\", "
       "\"heterogeneous ligand\", \"two state\", \"bivalent analyte\", \"mass transport\"), not 4\n"},
      {"no type given", {"--type"}, 2, "tessel-fit: --type needs a value\n"},
      {"no data", {"--type", "Kon"}, 1, "Error: No Kon file path \n"},
      {"a missing data file",
       {"--print-directive", "Kd", "--data", folder.Path("none.txt")},
       1,
       "Error: Cannot open file: " + folder.Path("none.txt") + " (No such file or directory)\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Outcome outcome = Fit(folder, c.arguments);
    EXPECT_EQ(outcome.status, c.status);
    EXPECT_EQ(outcome.out, "");
    if (c.status == 2) {
      // The message must open the error output and the usage text must follow it directly; what
      // comes after the first line of the usage is not compared.
      EXPECT_EQ(outcome.err.substr(0, c.err.size()), c.err);
      EXPECT_EQ(outcome.err.substr(c.err.size(), usage_start.size()), usage_start);
    } else {
      EXPECT_EQ(outcome.err, c.err);
    }
  }
}

}  // namespace
