// tessel-fit --model: the measured T200 titration reaching the minimum an independent SciPy fit found
// (bench/model_reference.py, best of 20 random starts), spots of a sheet fitted apart, the report
// folder against the table, typed bounds, the results file, and the usage errors word for word.
#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/cli/cli_test_support.h"
#include "tests/support/csv_cells.h"

namespace {

using namespace cli_test;

const std::string kT200 = TESSEL_SOURCE_DIR "/tests/fixtures/t200/cycles.tsv";

// The cell of column name in row r of the table (row 0 is the header).
std::string Cell(const std::vector<std::vector<std::string>>& table, std::size_t r, const std::string& name) {
  // The first column with the name wins. A row shorter than the header gives an empty string,
  // while an unknown name also records a failure. Row 0 and row r must exist, so the tests assert
  // the table's size before they look up a cell.
  for (std::size_t c = 0; c < table[0].size(); ++c) {
    if (table[0][c] == name) return c < table[r].size() ? table[r][c] : std::string();
  }
  ADD_FAILURE() << "no column " << name;
  return {};
}

// The rows of a CSV file.
std::vector<std::vector<std::string>> Csv(const std::string& text) {
  std::vector<std::vector<std::string>> rows;
  // The text is cut into lines before the cells are parsed, so this suits only tables whose quoted
  // cells hold no line break.
  for (const std::string& line : Lines(text)) rows.push_back(Brenvale::testing::Csv_cells(line));
  return rows;
}

// The lookup of Cell, for rows read by Csv. An empty result can mean an empty cell or a row that
// ends early; a name that is not in the header fails the test.
std::string Csv_cell(const std::vector<std::vector<std::string>>& rows, std::size_t r, const std::string& name) {
  for (std::size_t c = 0; c < rows[0].size(); ++c) {
    if (rows[0][c] == name) return c < rows[r].size() ? rows[r][c] : std::string();
  }
  ADD_FAILURE() << "no column " << name;
  return {};
}

TEST(TesselFitModel, T200VariantsReachTheMinimumOfAnIndependentFit) {
  struct Case {
    const char* name;
    // Options added to the plain 1:1 fit; an empty list leaves the model with one Rmax for all
    // cycles.
    std::vector<std::string> terms;
    double ssr;
    double kon;
    double koff;
  };
  // SciPy's least_squares (TRF, analytic Jacobian), best of 20 random starts, every point.
  const Case cases[] = {
      {"global Rmax", {}, 43437.785289811894, 1705.646167, 0.0001351013367},
      {"local Rmax", {"--rmax", "local"}, 9863.890997437045, 1850.640724, 0.0001277064889},
      {"local Rmax and bulk", {"--rmax", "local", "--bulk", "local"}, 5552.435842423239, 1834.939395, 0.0001218955092},
      {"free start", {"--start", "free"}, 13330.927109041817, 1876.612882, 0.0001187755817},
      {"free start and local Rmax", {"--start", "free", "--rmax", "local"}, 5424.113965941108, 1811.886872,
       0.0001190051854},
  };
  Temp_folder folder;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Outcome outcome =
        Run_fit(folder, Concat({"--model", "1:1", "--sources", kT200, "--seed", "3", "--quiet"}, c.terms));
    ASSERT_EQ(outcome.status, 0) << outcome.err;
    EXPECT_EQ(outcome.err, "");
    const auto table = Table_cells(outcome.out);
    // The header and a single fit, as no --repeat is given and the sheet is fitted as one spot.
    ASSERT_EQ(table.size(), 2u);
    // The tolerance is relative: for the first case 1e-9 of 43437.79 allows a difference of about
    // 4e-5.
    EXPECT_NEAR(std::stod(Cell(table, 1, "Fit Square")), c.ssr, 1e-9 * c.ssr);
    // The constants get a wider tolerance than the sum because the sum is flat at its minimum: a
    // small relative shift of a constant changes it only to second order.
    EXPECT_NEAR(std::stod(Cell(table, 1, "Kon")), c.kon, 1e-6 * c.kon);
    EXPECT_NEAR(std::stod(Cell(table, 1, "Koff")), c.koff, 1e-6 * c.koff);
    // KD is Koff over Kon, about 7.92e-8 for the first case. The relative errors of the two
    // constants can add up in the quotient, hence twice their tolerance.
    EXPECT_NEAR(std::stod(Cell(table, 1, "KD")), c.koff / c.kon, 2e-6 * c.koff / c.kon);
  }
}

// Seeds whose swarm ended with its best in a poorer basin (the second site switched off; the bivalent
// analyte's second step irreversible): the refinement's other starts still reach the minimum of an
// independent fit (bench/model_reference.py: SciPy's least_squares from 20 random starts, closed form; for
// the bivalent analyte solve_ivp, its minimum's SSR integrated again to 1e-13 by DOP853).
TEST(TesselFitModel, T200SeedsWhoseSwarmEndedInAPoorerBasinReachTheMinimum) {
  struct Case {
    const char* model;
    // Each seed is a run of its own, so a failure is reported for the model and the seed together.
    std::vector<const char*> seeds;
    double ssr;
    std::vector<std::pair<const char*, double>> constants;
    double tolerance;  // of the constants: SciPy's integrated minimum lies within 1e-4 of the closed one
  };
  const Case cases[] = {
      {"heterogeneous ligand", {"20", "21"}, 37311.44977586196,
       {{"Kon1", 1651.3767429214545}, {"Koff1", 6.508945506739028e-05}, {"Kon2", 6969.366935031627},
        {"Koff2", 0.008224647268835206}, {"Rmax1", 134.9060665816486}, {"Rmax2", 4.151312958597101}},
       1e-6},
      {"bivalent analyte", {"13", "21"}, 41497.6825867153,
       {{"Kon1", 1343.0121885899414}, {"Koff1", 0.3923011790676319}, {"Kon2", 0.0015043120156092936},
        {"Koff2", 9.021584473633203e-05}, {"Rmax", 200.05025627201007}},
       1e-3},
  };
  Temp_folder folder;
  for (const Case& c : cases) {
    for (const char* seed : c.seeds) {
      SCOPED_TRACE(std::string(c.model) + " seed " + seed);
      const Outcome outcome = Run_fit(folder, {"--model", c.model, "--sources", kT200, "--seed", seed, "--quiet"});
      ASSERT_EQ(outcome.status, 0) << outcome.err;
      const auto table = Table_cells(outcome.out);
      ASSERT_EQ(table.size(), 2u);
      // Only an upper limit, as a sum above the reference is the sign of the poorer basin. Whether
      // the fit is the expected one is then decided by the constants.
      EXPECT_LE(std::stod(Cell(table, 1, "Fit Square")), c.ssr * (1.0 + 1e-9));
      for (const auto& [name, value] : c.constants) {
        // Constants are matched by name, which also fixes the order of the two sites: with them
        // swapped the sum would be the same, yet Rmax1 would be about 4.15 instead of 134.9. For
        // the bivalent analyte's Kon1 the tolerance of 1e-3 allows about 1.34.
        EXPECT_NEAR(std::stod(Cell(table, 1, name)), value, c.tolerance * value) << name;
      }
    }
  }
}

TEST(TesselFitModel, UsageErrorsWordForWord) {
  struct Case {
    const char* name;
    std::vector<std::string> arguments;
    int status;
    std::string first_line;
  };
  // An association that exists in the source tree, so that the refusals come from the other
  // arguments and not from a file that cannot be opened.
  const std::string data = TESSEL_SOURCE_DIR "/examples/kinetics/assoc_10nM.txt";
  // Status 2 marks what the command line alone shows to be wrong. Status 1, with "Error:" in
  // front, marks what depends on the model's parameters or the cycles, such as a bound for Rmax_9.
  // "Rmax=1,5,2" is refused because it splits into three numbers where MIN,MAX has two.
  const Case cases[] = {
      {"unknown model", {"--model", "2:1", "--data", data}, 2,
       "tessel-fit: --model must be one of \"1:1\", \"heterogeneous ligand\", \"two state\", \"bivalent analyte\", \"mass transport\" or several of them separated by commas, not 2:1"},
      {"a model twice", {"--model", "1:1,1:1", "--data", data}, 2, "tessel-fit: --model names 1:1 twice"},
      {"a term's unknown word", {"--model", "1:1", "--rmax", "sideways", "--data", data}, 2,
       "tessel-fit: --rmax must be global or local, not sideways"},
      {"a term without a model", {"--rmax", "local", "--type", "Kon"}, 2, "tessel-fit: --rmax belongs to a --model fit"},
      {"a model with a directive", {"--model", "1:1", "--data", data, "d.txt"}, 2,
       "tessel-fit: --model takes no DIRECTIVE_FILE, also got d.txt"},
      {"a model with a type", {"--model", "1:1", "--type", "Kon", "--data", data}, 2,
       "tessel-fit: --type and --model cannot be given together"},
      {"a model without data", {"--model", "1:1"}, 2,
       "tessel-fit: --model needs its cycles: --sources SHEET or --data FILES"},
      {"a bound without its range", {"--model", "1:1", "--bound", "Kon=5", "--data", data}, 2,
       "tessel-fit: --bound must be NAME=MIN,MAX with numbers MIN <= MAX, not Kon=5"},
      {"a bound with a decimal comma", {"--model", "1:1", "--bound", "Rmax=1,5,2", "--data", data}, 2,
       "tessel-fit: --bound must be NAME=MIN,MAX with numbers MIN <= MAX, not Rmax=1,5,2"},
      {"a bound of a parameter the model lacks", {"--model", "1:1", "--bound", "Rmax_9=1,2", "--data", data, "--conc", "1e-8"}, 1,
       "Error: --bound Rmax_9: the model \"1:1\" has no such parameter here; its parameters are Kon, Koff, Rmax"},
      {"an association without its concentration", {"--model", "1:1", "--data", data}, 1,
       "Error: source 1: the association needs its conc_mol_per_l, and the cell is empty"},
      {"a rate constant bounded at 0", {"--model", "1:1", "--bound", "Koff=0,1", "--data", data, "--conc", "1e-8"}, 1,
       "Error: --bound Koff: a rate constant's bounds must be above 0"},
      {"a type that is no type or model", {"--type", "2:1", "--data", data}, 2,
       "tessel-fit: --type must be \"Kd\", \"Kon\", \"Koff\", \"Kon et Koff\", the number 0 to 3 or a model (\"1:1\", "
       "\"heterogeneous ligand\", \"two state\", \"bivalent analyte\", \"mass transport\"), not 2:1"},
      {"a model's directive without data", {"--print-directive", "1:1"}, 2,
       "tessel-fit: --print-directive 1:1 needs its cycles: --sources SHEET or --data FILES"},
      {"a model by --type and --model", {"--type", "1:1", "--model", "two state", "--data", data}, 2,
       "tessel-fit: --type and --model cannot be given together"},
      {"a model's directive of two models", {"--print-directive", "1:1", "--type", "1:1", "--data", data}, 2,
       "tessel-fit: --type and --print-directive cannot be given together"},
  };
  Temp_folder folder;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Outcome outcome = Run_fit(folder, c.arguments);
    EXPECT_EQ(outcome.status, c.status);
    // Only the first line is compared, so the usage text that may follow is left open. The check
    // for emptiness keeps the index valid when the program printed no error.
    EXPECT_EQ(Lines(outcome.err).empty() ? std::string() : Lines(outcome.err)[0], c.first_line);
    // A refused command must not print part of a table.
    EXPECT_EQ(outcome.out, "");
  }
}

// A 1:1 titration from known constants, written as the files a sheet names: two spots of three cycles.
struct Chip {
  // Path of the sheet. It names its curve files without a folder, so they have to lie beside it.
  std::string sheet;
};

// The 1:1 response in closed form. In the association t counts from the injection; in the
// dissociation it counts anew from the end of the association. The comparison of models adds two
// of these to simulate two independent sites.
double Response(double kon, double koff, double rmax, double conc, double t, bool dissociation) {
  const double k = kon * conc + koff;
  // The level the association tends to. With kon 2e5, koff 2e-3, rmax 40 and conc 1e-8, k is 2e-3
  // + 2e-3 = 4e-3, and req is 40 * 2e-3 / 4e-3 = 20 RU.
  const double req = rmax * kon * conc / k;
  // -expm1(-x) is 1 - exp(-x) without the loss of digits that the subtraction has for small x, as
  // at the start of the curve.
  if (!dissociation) return req * -std::expm1(-k * t);
  // The decay starts from the level reached at 100 s, 20 * (1 - exp(-0.4)) = 6.59 RU in the
  // example above. The 100 is the length of the associations written below and must change
  // together with their loops and with the last column of the sheets.
  return req * -std::expm1(-k * 100.0) * std::exp(-koff * t);
}

Chip Write_chip(const Temp_folder& folder) {
  std::string sheet = "spot\tconc_mol_per_l\tassoc_file\tdissoc_file\tdissoc_t0_in_export_s\n";
  const double concentrations[] = {1e-8, 3e-8, 1e-7};
  // One row per spot: kon, koff and rmax. Both spots have a KD of 1e-8, 2e-3 / 2e5 and 5e-4 / 5e4,
  // but differ in every single constant, so a mix-up of the spots shows.
  const double spots[][3] = {{2e5, 2e-3, 40.0}, {5e4, 5e-4, 80.0}};
  for (int s = 0; s < 2; ++s) {
    for (int c = 0; c < 3; ++c) {
      std::ostringstream assoc;
      std::ostringstream dissoc;
      // With 17 significant digits a double survives being written and read, so the files add no
      // rounding of their own.
      assoc.precision(17);
      dissoc.precision(17);
      // A deterministic wobble of 0.05 RU, so that errors are finite.
      for (int k = 0; k <= 100; ++k) {
        // The cycle number shifts the phase of the wobble, so the cycles of a spot do not all
        // deviate in the same way.
        assoc << k << '\t' << Response(spots[s][0], spots[s][1], spots[s][2], concentrations[c], k, false) + 0.05 * std::sin(k * 1.7 + c) << '\n';
      }
      // Together with the 101 points of the association these 201 make 302 points a cycle and 906
      // a spot, the n that the report is checked for.
      for (int k = 0; k <= 200; ++k) {
        dissoc << k << '\t' << Response(spots[s][0], spots[s][1], spots[s][2], concentrations[c], k, true) + 0.05 * std::cos(k * 2.3 + s) << '\n';
      }
      std::string name = "s";
      name += std::to_string(s);
      name += 'c';
      name += std::to_string(c);
      folder.Write(name + "_a.txt", assoc.str());
      folder.Write(name + "_d.txt", dissoc.str());
      // One row per cycle. The concentrations are written out as text, so they must be kept in
      // step with the array the responses are computed from.
      sheet += std::string(s == 0 ? "A1" : "B7") + "\t" + (c == 0 ? "1e-8" : c == 1 ? "3e-8" : "1e-7") + "\t" + name +
               "_a.txt\t" + name + "_d.txt\t100\n";
    }
  }
  return {folder.Write("chip.tsv", sheet)};
}

TEST(TesselFitModel, EachSpotIsItsOwnFitAndTheReportAgreesWithTheTable) {
  Temp_folder folder;
  const Chip chip = Write_chip(folder);
  const std::string report = folder.Path("report");
  // Two repetitions of two spots give four fits; the table lists both repetitions of A1 and then
  // both of B7, in rows 1 to 4.
  const Outcome outcome = Run_fit(folder, {"--model", "1:1", "--sources", chip.sheet, "--repeat", "2", "--seed", "5",
                                          "--report", report, "--quiet"});
  ASSERT_EQ(outcome.status, 0) << outcome.err;
  const auto table = Table_cells(outcome.out);
  ASSERT_EQ(table.size(), 5u);
  EXPECT_EQ(Cell(table, 1, "Spot"), "A1");
  EXPECT_EQ(Cell(table, 3, "Spot"), "B7");
  EXPECT_EQ(Cell(table, 4, "Repetition"), "2");
  // The fit should find the constants the curves were made from, but the wobble moves its minimum
  // a little, so one part in a thousand is allowed.
  EXPECT_NEAR(std::stod(Cell(table, 1, "Kon")) / 2e5, 1.0, 1e-3);
  EXPECT_NEAR(std::stod(Cell(table, 3, "Koff")) / 5e-4, 1.0, 1e-3);

  const auto fits = Csv(Read_file(report + "/fits.csv"));
  ASSERT_EQ(fits.size(), 5u);
  EXPECT_EQ(fits[0][0], "model");
  for (std::size_t r = 1; r < 5; ++r) {
    SCOPED_TRACE(r);
    EXPECT_EQ(Csv_cell(fits, r, "model"), "1:1");
    EXPECT_EQ(Csv_cell(fits, r, "spot"), Cell(table, r, "Spot"));
    // Each repetition takes the next seed, starting again for each spot: the odd rows are first
    // repetitions with seed 5, the even rows second ones with seed 6.
    EXPECT_EQ(Csv_cell(fits, r, "seed"), r % 2 == 1 ? "5" : "6");
    for (const char* name : {"Kon", "Koff", "Rmax", "KD"}) {
      const double csv = std::stod(Csv_cell(fits, r, name));
      // The table and the file must show the same fit, so only a difference in the last digits of
      // a double is let through.
      EXPECT_NEAR(csv, std::stod(Cell(table, r, name)), 1e-13 * std::abs(csv)) << name;
    }
    EXPECT_NEAR(std::stod(Csv_cell(fits, r, "SSR")), std::stod(Cell(table, r, "Fit Square")), 1e-9);
    // Three cycles of 101 association and 201 dissociation points.
    EXPECT_EQ(Csv_cell(fits, r, "n"), "906");
    // The free parameters are Kon, Koff and one Rmax shared by the cycles.
    EXPECT_EQ(Csv_cell(fits, r, "p"), "3");
    EXPECT_EQ(Csv_cell(fits, r, "converged"), "1");
    EXPECT_LT(std::stod(Csv_cell(fits, r, "Kon_ci_low")), std::stod(Csv_cell(fits, r, "Kon")));
  }
  // A row per pair of each fit's constants, in the model's order, beside fits.csv.
  const auto correlations = Csv(Read_file(report + "/correlations.csv"));
  // Three constants form three pairs, so four fits give twelve rows under the header.
  ASSERT_EQ(correlations.size(), 1u + 4u * 3u);
  EXPECT_EQ(correlations[0], Split("model,spot,repetition,constant_1,constant_2,correlation", ","));
  for (std::size_t r = 1; r < correlations.size(); ++r) {
    SCOPED_TRACE(r);
    // Three successive rows belong to one fit. Row 5, for example, gives (5 - 1) / 3 + 1 = 2, the
    // second fit, and (5 - 1) % 3 = 1, the pair Kon and Rmax.
    const std::size_t fit = (r - 1) / 3 + 1;
    EXPECT_EQ(Csv_cell(correlations, r, "spot"), Csv_cell(fits, fit, "spot"));
    EXPECT_EQ(Csv_cell(correlations, r, "repetition"), Csv_cell(fits, fit, "repetition"));
    const char* const pairs[][2] = {{"Kon", "Koff"}, {"Kon", "Rmax"}, {"Koff", "Rmax"}};
    EXPECT_EQ(Csv_cell(correlations, r, "constant_1"), pairs[(r - 1) % 3][0]);
    EXPECT_EQ(Csv_cell(correlations, r, "constant_2"), pairs[(r - 1) % 3][1]);
    // An empty cell would make stod throw, so this also requires a value for every pair while no
    // constant is fixed.
    const double correlation = std::stod(Csv_cell(correlations, r, "correlation"));
    EXPECT_LE(std::abs(correlation), 1.0);
  }
  // Every point of each spot's best fit, with its fitted response.
  const auto residuals = Csv(Read_file(report + "/residuals.csv"));
  // The points appear once for each spot and not once for each repetition: 1 + 2 * 906 = 1813
  // rows.
  EXPECT_EQ(residuals.size(), 1u + 2u * 906u);
  EXPECT_EQ(residuals[0], Split("spot,cycle,source,curve,time_s,concentration_M,measured_RU,fitted_RU,residual_RU", ","));
  EXPECT_EQ(Csv_cell(residuals, 1, "source"), chip.sheet + ", line 2");
  EXPECT_EQ(Csv_cell(residuals, 1, "curve"), "association");
  // The number is written anew rather than copied from the sheet, where it stands as 1e-8.
  EXPECT_EQ(Csv_cell(residuals, 1, "concentration_M"), "1e-08");
  const std::string html = Read_file(report + "/report.html");
  for (const char* picture : {"fit_1.svg", "fit_2.svg"}) {
    // There is one picture per spot, numbered from 1. The closing quote is left out of the search,
    // so only the start of the source is fixed.
    EXPECT_NE(html.find(std::string("<img src=\"") + picture), std::string::npos) << picture;
    EXPECT_NE(Read_file(report + "/" + picture).find("<svg"), std::string::npos) << picture;
  }
  // The page shows the best fit's constants as fits.csv holds them.
  for (std::size_t r : {std::size_t{1}, std::size_t{3}}) {
    std::ostringstream kon;
    // Without a fixed format this means six significant digits, the rounding the page uses, and
    // not six decimals.
    kon.precision(6);
    kon << std::stod(Csv_cell(fits, r, "Kon"));
    // Rows 1 and 3 are the first repetitions. The page may have taken the other one as the best,
    // so the match relies on both repetitions agreeing to six digits. The search covers the
    // neighbouring cells, which ties the number to its name and unit.
    EXPECT_NE(html.find("<td>Kon</td><td>" + kon.str() + "</td><td>1/(M*s)</td>"), std::string::npos) << kon.str();
  }
  // The note is compared as a whole sentence, so a change of its wording has to be made here as
  // well.
  EXPECT_NE(html.find("The correlated-noise intervals come from an AR(1)-prewhitened HAC covariance (Bartlett kernel, "
                      "Andrews bandwidth) of the residuals and hold when the noise is serially correlated; with the "
                      "profile intervals, those of the shared parameters and of KD come from their profiles, where the "
                      "refitted sum of squared residuals rises by s² t² times each one's correlated-noise variance over "
                      "its asymptotic one."),
            std::string::npos);
}

// With --profile, KD's profile interval beside the rate constants': in fits.csv (after KD's asymptotic
// interval, as the test types write it) and in the page's KD row, as fits.csv holds it; without it the
// cells are empty.
TEST(TesselFitModel, ProfileIntervalsOfKdInTheReport) {
  Temp_folder folder;
  const Chip chip = Write_chip(folder);
  // Both runs have the same data and seed and differ in --profile alone; each has its own report
  // folder, so neither replaces the other's files.
  for (const bool profile : {true, false}) {
    SCOPED_TRACE(profile ? "--profile" : "without --profile");
    const std::string report = folder.Path(profile ? "profiled" : "plain");
    std::vector<std::string> arguments = {"--model", "1:1",      "--sources", chip.sheet, "--seed",
                                          "5",       "--report", report,      "--quiet"};
    if (profile) arguments.push_back("--profile");
    const Outcome outcome = Run_fit(folder, arguments);
    ASSERT_EQ(outcome.status, 0) << outcome.err;
    const auto fits = Csv(Read_file(report + "/fits.csv"));
    ASSERT_EQ(fits.size(), 3u);
    // The header is searched as raw text because the order of neighbouring columns matters here.
    // The commas at both ends keep a longer column name from matching.
    const std::string header = Read_file(report + "/fits.csv").substr(0, Read_file(report + "/fits.csv").find('\n'));
    EXPECT_NE(header.find(",KD,KD_se,KD_ci_low,KD_ci_high,KD_ci_low_profile,KD_ci_high_profile,KD_se_robust,"),
              std::string::npos);
    const std::string html = Read_file(report + "/report.html");
    for (std::size_t r = 1; r < 3; ++r) {
      SCOPED_TRACE(r);
      const std::string low = Csv_cell(fits, r, "KD_ci_low_profile");
      const std::string high = Csv_cell(fits, r, "KD_ci_high_profile");
      // The columns are in the header either way and only their cells are empty. The loop must go
      // on from here, since stod throws on an empty string.
      if (!profile) {
        EXPECT_EQ(low, "");
        EXPECT_EQ(high, "");
        continue;
      }
      const double kd = std::stod(Csv_cell(fits, r, "KD"));
      ASSERT_FALSE(low.empty() || high.empty());
      // The profile interval must enclose the estimate, about 1e-8 for both spots.
      EXPECT_LT(std::stod(low), kd);
      EXPECT_GT(std::stod(high), kd);
      // Close to the asymptotic interval on these well-determined spots.
      EXPECT_NEAR(std::stod(low), std::stod(Csv_cell(fits, r, "KD_ci_low")), 0.2 * (kd - std::stod(low)));
      // The allowance is a fifth of the distance from KD to that end of the interval: an end 1e-10
      // above KD may differ from the asymptotic one by 2e-11.
      EXPECT_NEAR(std::stod(high), std::stod(Csv_cell(fits, r, "KD_ci_high")), 0.2 * (std::stod(high) - kd));
      // The page's six digits, as fits.csv holds the ends.
      std::ostringstream shown;
      shown.precision(6);
      // KD is small enough to be printed with an exponent, and the page writes it with a capital
      // E, so the stream has to do the same for the texts to match.
      shown << std::uppercase << std::stod(low) << " to " << std::stod(high);
      // The cell that follows is expected to be empty, which is part of the text searched for.
      EXPECT_NE(html.find("</td><td>" + shown.str() + "</td><td></td></tr>"), std::string::npos) << shown.str();
    }
  }
}

// Two sites against one: data of two independent sites rank the heterogeneous ligand first, with an
// F-test against 1:1 that rejects it; data of one site rank 1:1 first.
TEST(TesselFitModel, ComparingModelsRanksTheOneTheDataWereMadeWith) {
  Temp_folder folder;
  std::string sheet = "spot\tconc_mol_per_l\tassoc_file\tdissoc_file\tdissoc_t0_in_export_s\n";
  const double concentrations[] = {1e-8, 3e-8, 1e-7, 3e-7};
  // Spot 0 gets two sites and spot 1 the first site alone, so each of the two models is the right
  // one for one spot.
  for (int s = 0; s < 2; ++s) {
    for (int c = 0; c < 4; ++c) {
      std::ostringstream assoc;
      std::ostringstream dissoc;
      assoc.precision(17);
      dissoc.precision(17);
      const auto two_sites = [&](double t, bool after) {
        const double first = Response(2e5, 2e-3, 40.0, concentrations[c], t, after);
        // The second site binds more weakly, with a KD of 2e-6 against 1e-8. At 3e-7 mol/L its
        // association tends to 30 * 0.006 / 0.046 = 3.9 RU, far above the wobble of 0.2 RU, so a
        // single site cannot describe the sum.
        return s == 0 ? first + Response(2e4, 4e-2, 30.0, concentrations[c], t, after) : first;
      };
      for (int k = 0; k <= 100; ++k) assoc << k << '\t' << two_sites(k, false) + 0.2 * std::sin(k * 1.7 + c) << '\n';
      for (int k = 0; k <= 300; ++k) dissoc << k << '\t' << two_sites(k, true) + 0.2 * std::cos(k * 2.3 + s) << '\n';
      std::string name = "m";
      // The numbers run from 0 to 3 for the first spot and from 10 to 13 for the second, so no two
      // cycles share a file.
      name += std::to_string(s * 10 + c);
      folder.Write(name + "_a.txt", assoc.str());
      folder.Write(name + "_d.txt", dissoc.str());
      std::ostringstream line;
      // The spots are named after how many sites they were made with, which lets the table be
      // checked by name.
      line << (s == 0 ? "two" : "one") << '\t' << concentrations[c] << '\t' << name << "_a.txt\t" << name << "_d.txt\t100\n";
      sheet += line.str();
    }
  }
  const std::string path = folder.Write("compare.tsv", sheet);
  const std::string report = folder.Path("report");
  const Outcome outcome = Run_fit(folder, {"--model", "1:1,heterogeneous ligand", "--sources", path, "--seed", "2",
                                          "--report", report, "--quiet"});
  ASSERT_EQ(outcome.status, 0) << outcome.err;
  const auto table = Table_cells(outcome.out);
  // Two spots with two models each, under the header.
  ASSERT_EQ(table.size(), 5u);
  // Each spot's models best first.
  EXPECT_EQ(Cell(table, 1, "Spot"), "two");
  EXPECT_EQ(Cell(table, 1, "Model"), "heterogeneous ligand");
  EXPECT_EQ(Cell(table, 1, "Rank"), "1");
  EXPECT_EQ(Cell(table, 2, "Model"), "1:1");
  EXPECT_EQ(Cell(table, 2, "Rank"), "2");
  EXPECT_EQ(Cell(table, 3, "Spot"), "one");
  EXPECT_EQ(Cell(table, 3, "Model"), "1:1");
  // The lower BIC is the better one, so the model of rank 1 must have the smaller value.
  EXPECT_LT(std::stod(Cell(table, 1, "BIC")), std::stod(Cell(table, 2, "BIC")));
  const auto fits = Csv(Read_file(report + "/fits.csv"));
  ASSERT_EQ(fits.size(), 5u);
  EXPECT_EQ(Csv_cell(fits, 1, "rank"), "1");
  // The test stands in the row of the model with more parameters and names the simpler one it is
  // compared with. The 1:1 row has nothing simpler to be tested against, so its cell is empty.
  EXPECT_TRUE(Csv_cell(fits, 1, "f_test").starts_with("1:1: F ")) << Csv_cell(fits, 1, "f_test");
  EXPECT_EQ(Csv_cell(fits, 2, "f_test"), "");
  // Against the F distribution: two sites in the data reject one site outright.
  const std::string test = Csv_cell(fits, 1, "f_test");
  // ", p " is four characters long, so the number starts four places after the match; stod stops
  // at the first character that does not belong to it.
  EXPECT_LT(std::stod(test.substr(test.find(", p ") + 4)), 1e-6);
  const std::string html = Read_file(report + "/report.html");
  // The first number is the spot and the one after m the model, so two spots with two models make
  // four pictures.
  for (const char* picture : {"fit_1_m1.svg", "fit_1_m2.svg", "fit_2_m1.svg", "fit_2_m2.svg"}) {
    EXPECT_NE(html.find(std::string("<img src=\"") + picture), std::string::npos) << picture;
  }
}

// The report folder is replaced whole: a second run leaves its own files only, and a folder holding other
// files, or an input among them, is left alone before any fit.
TEST(TesselFitModel, TheReportFolderIsReplacedWhole) {
  Temp_folder folder;
  const Chip chip = Write_chip(folder);
  const std::string report = folder.Path("report");
  // The first run fits two spots and so leaves a second picture, which the next run into the same
  // folder has to remove.
  ASSERT_EQ(Run_fit(folder, {"--model", "1:1", "--sources", chip.sheet, "--report", report, "--quiet"}).status, 0);
  EXPECT_TRUE(std::filesystem::exists(report + "/fit_2.svg"));
  // One spot now: fit.svg only, and fit_2.svg of the first run gone.
  const std::string one = folder.Write("one.tsv", "conc_mol_per_l\tassoc_file\tdissoc_file\tdissoc_t0_in_export_s\n"
                                                  "1e-8\ts0c0_a.txt\ts0c0_d.txt\t100\n");
  // The sheet for this run reuses two curve files that Write_chip left in the folder and has no
  // spot column, so it makes a single fit.
  ASSERT_EQ(Run_fit(folder, {"--model", "1:1", "--sources", one, "--report", report, "--quiet"}).status, 0);
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(report)) names.push_back(entry.path().filename().string());
  // A directory iterator gives the entries in no particular order, so they are sorted before the
  // comparison.
  std::sort(names.begin(), names.end());
  // The whole list is compared, so a leftover from the first run fails the test just as a missing
  // file does.
  EXPECT_EQ(names, (std::vector<std::string>{"correlations.csv", "fit.svg", "fits.csv", "report.html", "residuals.csv"}));
  EXPECT_EQ(Csv(Read_file(report + "/fits.csv")).size(), 2u);

  // A file that no report run writes makes the folder one that must not be replaced.
  folder.Write("report/notes.txt", "mine");
  const Outcome refused = Run_fit(folder, {"--model", "1:1", "--sources", one, "--report", report, "--quiet"});
  EXPECT_EQ(refused.status, 1);
  EXPECT_NE(refused.err.find("notes.txt"), std::string::npos) << refused.err;
  // The refusal must name the file in its way and leave its contents as they were.
  EXPECT_EQ(Read_file(report + "/notes.txt"), "mine");
}

TEST(TesselFitModel, AFixedParameterAndTheResultsFile) {
  Temp_folder folder;
  const Chip chip = Write_chip(folder);
  const std::string results = folder.Path("fits.csv");
  // The same command runs twice on one results file: the first run creates it, and the second adds
  // its rows without another header.
  for (int run = 0; run < 2; ++run) {
    const Outcome outcome = Run_fit(folder, {"--model", "1:1", "--sources", chip.sheet, "--bound", "Rmax=50,50",
                                            "--seed", "1", "--results", results, "--quiet"});
    ASSERT_EQ(outcome.status, 0) << outcome.err;
    EXPECT_EQ(outcome.out, "");
  }
  const auto rows = Csv(Read_file(results));
  ASSERT_EQ(rows.size(), 5u);  // one header, two rows per run
  for (std::size_t r = 1; r < rows.size(); ++r) {
    // Equal bounds hold a parameter at that value. It then has no standard error, is listed as
    // fixed and is not counted in p, which leaves Kon and Koff.
    EXPECT_EQ(Csv_cell(rows, r, "Rmax"), "50");
    EXPECT_EQ(Csv_cell(rows, r, "Rmax_se"), "");
    EXPECT_EQ(Csv_cell(rows, r, "fixed"), "Rmax");
    EXPECT_EQ(Csv_cell(rows, r, "p"), "2");
  }
  // A fixed constant has no correlation with the others.
  const std::string report = folder.Path("report");
  const Outcome fixed = Run_fit(folder, {"--model", "1:1", "--sources", chip.sheet, "--bound", "Rmax=50,50", "--seed",
                                        "1", "--report", report, "--quiet"});
  ASSERT_EQ(fixed.status, 0) << fixed.err;
  const auto correlations = Csv(Read_file(report + "/correlations.csv"));
  // Pairs with a fixed constant keep their row and only the correlation stays empty, so two fits
  // still give six rows under the header.
  ASSERT_EQ(correlations.size(), 7u);
  EXPECT_NE(Csv_cell(correlations, 1, "correlation"), "");  // Kon, Koff
  EXPECT_EQ(Csv_cell(correlations, 2, "correlation"), "");  // Kon, Rmax
  EXPECT_EQ(Csv_cell(correlations, 3, "correlation"), "");  // Koff, Rmax
  // A file that holds another table is left as it is.
  const std::string other = folder.Write("other.csv", "a,b\n1,2\n");
  const Outcome refused = Run_fit(folder, {"--model", "1:1", "--sources", chip.sheet, "--results", other, "--quiet"});
  // The header of the file decides: a table with other columns is neither extended nor
  // overwritten, and the message says that no line was written.
  EXPECT_EQ(refused.status, 1);
  EXPECT_EQ(refused.err, "Error: Results file cannot be written: " + other +
                             " (it holds another table: its first line is not the header of these fits) ; result lines "
                             "written by this run: 0 \n");
  EXPECT_EQ(Read_file(other), "a,b\n1,2\n");
}

// The directive --print-directive writes for a model runs as --model runs with the same terms and
// seed, row for row; --type MODEL is --model MODEL; a directive's every line is a fit with its bounds.
TEST(TesselFitModel, AModelsDirectiveRunsAsTheModelDoes) {
  Temp_folder folder;
  const Chip chip = Write_chip(folder);
  // These options go to every run below, so the runs can differ only in how the model and its
  // bounds are given.
  const std::vector<std::string> data = {"--sources", chip.sheet, "--seed", "3", "--quiet", "--jobs", "1"};
  const Outcome printed = Run_fit(folder, Concat(data, {"--rmax", "local", "--print-directive", "1:1"}));
  ASSERT_EQ(printed.status, 0) << printed.err;
  const std::vector<std::string> lines = Lines(printed.out);
  // The model, its terms, the names of the bounds and one line of values.
  ASSERT_EQ(lines.size(), 4u);
  EXPECT_EQ(lines[0], "model | 1:1");
  EXPECT_EQ(lines[1], "terms | --rmax local");
  // With a local Rmax each cycle has its own, and the spots have three cycles each, hence Rmax_1
  // to Rmax_3.
  EXPECT_EQ(lines[2], "Kon Max|Kon Min|Koff Max|Koff Min|Rmax_1 Max|Rmax_1 Min|Rmax_2 Max|Rmax_2 Min|Rmax_3 Max|"
                      "Rmax_3 Min|Comment");
  // Only the bounds of the rate constants and the comment are compared; the Rmax bounds between
  // them come from the data.
  EXPECT_TRUE(lines[3].starts_with("100000000|100|1|1E-06|")) << lines[3];
  EXPECT_TRUE(lines[3].ends_with("|built-in defaults")) << lines[3];

  const std::string directive = folder.Write("model.txt", printed.out);
  const Outcome from_file = Run_fit(folder, Concat(data, {"--report", folder.Path("from_file"), directive}));
  ASSERT_EQ(from_file.status, 0) << from_file.err;
  // The reports go to separate folders, because a later run into the same folder would replace the
  // files compared below.
  const Outcome from_options = Run_fit(folder, Concat(data, {"--rmax", "local", "--model", "1:1", "--report", folder.Path("from_options")}));
  ASSERT_EQ(from_options.status, 0) << from_options.err;
  const auto file_rows = Csv(Read_file(folder.Path("from_file/fits.csv")));
  const auto option_rows = Csv(Read_file(folder.Path("from_options/fits.csv")));
  ASSERT_EQ(file_rows.size(), 3u);  // two spots
  ASSERT_EQ(option_rows.size(), file_rows.size());
  for (std::size_t r = 1; r < file_rows.size(); ++r) {
    for (const char* column : {"spot", "terms", "Kon", "Kon_se", "Koff", "Rmax_3", "KD", "SSR"}) {
      SCOPED_TRACE(column);
      // The cells are compared as text, so both runs must agree in every printed digit and not
      // just within a tolerance.
      EXPECT_EQ(Csv_cell(file_rows, r, column), Csv_cell(option_rows, r, column));
    }
    // The comment comes from the last column of the directive. A fit set up by options has none,
    // so this is the one column expected to differ.
    EXPECT_EQ(Csv_cell(file_rows, r, "comment"), "built-in defaults");
    EXPECT_EQ(Csv_cell(option_rows, r, "comment"), "");
  }
  const Outcome by_type = Run_fit(folder, Concat(data, {"--rmax", "local", "--type", "1:1", "--report", folder.Path("by_type")}));
  ASSERT_EQ(by_type.status, 0) << by_type.err;
  const auto type_rows = Csv(Read_file(folder.Path("by_type/fits.csv")));
  ASSERT_EQ(type_rows.size(), option_rows.size());
  // One figure from each spot stands for the whole row here.
  EXPECT_EQ(Csv_cell(type_rows, 1, "Kon"), Csv_cell(option_rows, 1, "Kon"));
  EXPECT_EQ(Csv_cell(type_rows, 2, "SSR"), Csv_cell(option_rows, 2, "SSR"));

  // Two lines: the second holds Kon fixed, and leaves Koff's bounds to the data.
  const std::string two = folder.Write("two.txt", "model | 1:1\nterms |\nKon Max|Kon Min|Koff Max|Koff Min|Comment\n"
                                                  "1e8|100|1|1e-6|wide\n20000|20000|||Kon held\n");
  // No term options are given, and the terms line of the file is empty, so one Rmax is shared by
  // the cycles. The empty cells for Koff in the second line are allowed because both of its bounds
  // are left out.
  const Outcome lines_run = Run_fit(folder, Concat(data, {"--report", folder.Path("two"), two}));
  ASSERT_EQ(lines_run.status, 0) << lines_run.err;
  const auto rows = Csv(Read_file(folder.Path("two/fits.csv")));
  ASSERT_EQ(rows.size(), 5u);  // two spots, two lines each
  for (std::size_t r = 1; r < rows.size(); ++r) {
    // The number of the directive's line appears as the repetition, so for each spot repetition 2
    // is the fit with Kon held at 20000.
    const bool held = Csv_cell(rows, r, "repetition") == "2";
    EXPECT_EQ(Csv_cell(rows, r, "comment"), held ? "Kon held" : "wide");
    EXPECT_EQ(Csv_cell(rows, r, "fixed"), held ? "Kon" : "");
    if (held) {
      EXPECT_EQ(Csv_cell(rows, r, "Kon"), "20000");
    }
  }
  // The printed table gets a Comment column as well, which tells the lines of the directive apart.
  EXPECT_NE(lines_run.out.find("| Comment"), std::string::npos);

  struct Bad {
    const char* name;
    std::string text;
    std::string message;
  };
  const Bad bad[] = {
      {"an unknown model", "model | 2:1\nterms |\nKon Max|Kon Min|Comment\n1e6|1e3|c\n", "line 1: the model must be one of \"1:1\", \"heterogeneous ligand\", "
       "\"two state\", \"bivalent analyte\", \"mass transport\", not \"2:1\""},
      {"an unknown term", "model | 1:1\nterms | --rmax sideways\n", "line 2: --rmax must be global or local, not sideways"},
      {"a term without its choice", "model | 1:1\nterms | --bulk\n", "line 2: --bulk needs its choice"},
      {"an unpaired header", "model | 1:1\nterms |\nKon Max|Koff Min|Comment\n1|1|x\n",
       "line 3: expected NAME Max|NAME Min, found \"Kon Max|Koff Min\""},
      {"a cell that is no number", "model | 1:1\nterms |\nKon Max|Kon Min|Comment\n1e6|x|c\n", "line 4: Kon Min is not a number: x"},
      {"one bound of two", "model | 1:1\nterms |\nKon Max|Kon Min|Comment\n1e6||c\n",
       "line 4: Kon Max and Kon Min must both hold a number or both be empty"},
      {"a parameter the model lacks", "model | 1:1\nterms |\nRmax_9 Max|Rmax_9 Min|Comment\n1|0|c\n",
       "line 4: Rmax_9: the model \"1:1\" has no such parameter here; its parameters are Kon, Koff, Rmax"},
      {"no line of bounds", "model | 1:1\nterms |\nKon Max|Kon Min|Comment\n\n", "line 4: expected a line of bounds under the header"},
      {"a short line", "model | 1:1\nterms |\nKon Max|Kon Min|Comment\n1e6|c\n",
       "line 4: expected 3 fields separated by |, as the header has, found 2"},
  };
  for (const Bad& b : bad) {
    SCOPED_TRACE(b.name);
    // Each case overwrites the same file, so nothing of the case before remains and the path in
    // the message is the same throughout.
    const std::string path = folder.Write("bad.txt", b.text);
    const Outcome outcome = Run_fit(folder, Concat(data, {path}));
    EXPECT_EQ(outcome.status, 1);
    // The whole error output is compared. A faulty directive is reported by its path and line,
    // without the usage text that a faulty command line brings.
    EXPECT_EQ(outcome.err, "Error: " + path + " " + b.message + "\n");
  }
}

}  // namespace
