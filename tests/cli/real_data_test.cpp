// tessel-fit on measured Biacore T200 curves (tests/fixtures/t200, README there): the fits a scientist
// runs on that titration, checked the way a scientist checks them. Each fit is stochastic, so the
// figures are held to ranges around the least-squares optimum that any seed reaches, not to digits.
#include "cli_test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

const std::string kFixtures = TESSEL_SOURCE_DIR "/tests/fixtures/t200/";

// Enough points for every constant, few enough for a few seconds under the sanitizers.
const std::string kStep = "20";

using cli_test::Lines;
using cli_test::Outcome;
using cli_test::Read_file;
using cli_test::Split;
using cli_test::Trim;

// A scratch folder of its own name beside the other tests' ones.
class Temp_folder : public cli_test::Temp_folder {
 public:
  Temp_folder() : cli_test::Temp_folder("cli_real_") {}
};

// Runs the program in the point locale, whatever the user running the tests has set.
Outcome Run_fit(const Temp_folder& folder, const std::vector<std::string>& arguments) {
  return cli_test::Run_fit(folder, arguments, {"LC_ALL=C"});
}

// One cycle of the titration, from the fixture's cycles.tsv.
struct Cycle {
  std::string association;
  std::string dissociation;
  std::string molar;
};

std::vector<Cycle> Cycles() {
  std::vector<Cycle> cycles;
  const auto lines = Lines(Read_file(kFixtures + "cycles.tsv"), "\n");
  for (std::size_t l = 1; l < lines.size(); ++l) {
    const auto cells = Split(lines[l], "\t");
    if (cells.size() < 7) continue;
    cycles.push_back({kFixtures + cells[4], kFixtures + cells[6], cells[3]});
  }
  return cycles;
}

// The figures of one fit, by name, as a row of the table or the end of a results line gives them.
struct Fit {
  std::vector<double> constants;
  double fit_square = 0.0;
  std::string comment;
};

// Table rows under the header, for a test type with n constants; errors and KD are skipped.
std::vector<Fit> Table_fits(const std::string& out, std::size_t n) {
  std::vector<Fit> fits;
  const auto lines = Lines(out, "\n");
  for (std::size_t l = 1; l < lines.size(); ++l) {
    std::vector<std::string> cells;
    for (const std::string& cell : Split(lines[l], " | ")) cells.push_back(Trim(cell));
    // Each constant with its standard error, then KD and its error where present, Fit Square, chi-square
    // and the duration.
    if (cells.size() < 2 * n + 5) return {};
    Fit fit;
    fit.comment = cells[1];
    for (std::size_t i = 0; i < n; ++i) fit.constants.push_back(std::stod(cells[2 + 2 * i]));
    fit.fit_square = std::stod(cells[cells.size() - 3]);
    fits.push_back(fit);
  }
  return fits;
}

// What a scientist accepts of one constant: inside the directive's bounds and of the data's order.
struct Constant_check {
  const char* name;
  double bound_min;
  double bound_max;
  double plausible_min;
  double plausible_max;
};

void Expect_plausible(const Fit& fit, const std::vector<Constant_check>& checks) {
  ASSERT_EQ(fit.constants.size(), checks.size());
  for (std::size_t i = 0; i < checks.size(); ++i) {
    SCOPED_TRACE(checks[i].name);
    EXPECT_GE(fit.constants[i], checks[i].bound_min);
    EXPECT_LE(fit.constants[i], checks[i].bound_max);
    EXPECT_GE(fit.constants[i], checks[i].plausible_min);
    EXPECT_LE(fit.constants[i], checks[i].plausible_max);
  }
}

// No fit can fall below the least-squares minimum of its data; one below it means points were lost
// or the error is wrong. The minima were found by an independent search (README beside the data).
void Expect_fit_square(double fit_square, double minimum, double tolerance) {
  EXPECT_GE(fit_square, minimum * (1.0 - 1e-9));
  EXPECT_LE(fit_square, minimum * (1.0 + tolerance));
}

TEST(TesselFitRealData, KonEtKoffOfTheEightCyclesIntoTheResultsFile) {
  struct Case {
    const char* name;
    std::vector<std::string> options;
    double each_tolerance;  // relative, of every repetition's Fit Square above the optimum
    double best_tolerance;  // of the best of the three
  };
  const Case cases[] = {
      // The refinement takes every seed to the least-squares minimum.
      {"refined", {}, 1e-9, 1e-9},
      // A stalled swarm may end a few per cent above the optimum; more is no fit. The best of three
      // repetitions, as a scientist would keep, is at the optimum.
      {"swarm alone", {"--no-refine"}, 0.25, 0.01},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    Temp_folder folder;
    const auto cycles = Cycles();
    ASSERT_EQ(cycles.size(), 8u);
    std::vector<std::string> arguments;
    for (const Cycle& c : cycles) {
      arguments.insert(arguments.end(), {"--data", c.association + "," + c.dissociation, "--conc", c.molar});
    }
    const std::string results = folder.Path("results.txt");
    arguments.insert(arguments.end(), k.options.begin(), k.options.end());
    arguments.insert(arguments.end(), {"--step", kStep, "--seed", "11", "--jobs", "3", "--quiet", "--results", results,
                                       kFixtures + "kon_koff.txt"});
    const Outcome outcome = Run_fit(folder, arguments);
    ASSERT_EQ(outcome.status, 0) << outcome.err;
    EXPECT_EQ(outcome.err, "");
    EXPECT_EQ(outcome.out, "");

    const auto lines = Lines(Read_file(results), "\r\n");
    ASSERT_EQ(lines.size(), 5u);
    EXPECT_EQ(lines[0], "Type  test Kon et Koff");
    EXPECT_TRUE(lines[1].ends_with("|| Variable   Rmax        | Kon             | Koff                | Rini             | Rfinal     "
                                   " | Fit Square       | Commentaire"))
        << lines[1];

    const std::vector<Constant_check> checks = {
        {"Rmax", 1, 1000, 100, 160},    {"Kon", 1e2, 1e8, 1e3, 4e3}, {"Koff", 1e-6, 1, 1e-4, 4e-4},
        {"Rini", -5, 5, -2, 2},         {"Rfinal", -50, 50, -10, 10},
    };
    double best = 0.0;
    for (std::size_t r = 0; r < 3; ++r) {
      SCOPED_TRACE("repetition " + std::to_string(r + 1));
      std::vector<std::string> fields;
      for (const std::string& f : Split(lines[r + 2], "|")) fields.push_back(Trim(f));
      // In the directive's order whatever the jobs; the comment last, after the constants and Fit Square.
      EXPECT_EQ(fields.back(), "T200 8 cycles fit " + std::to_string(r + 1));
      // Lead, 21 settings, an empty field, then the bounds, Nb_Itera_Max and the duration the fit ran with.
      ASSERT_GE(fields.size(), 35u);
      const double bounds[] = {1000, 1, 1e8, 1e2, 1, 1e-6, 5, -5, 50, -50};
      for (std::size_t b = 0; b < std::size(bounds); ++b) EXPECT_EQ(std::stod(fields[23 + b]), bounds[b]) << b;
      EXPECT_EQ(fields[33], "300");
      EXPECT_GT(std::stod(fields[34]), 0.0);
      Fit fit;
      for (std::size_t i = 0; i < 5; ++i) fit.constants.push_back(std::stod(fields[fields.size() - 7 + i]));
      fit.fit_square = std::stod(fields[fields.size() - 2]);
      Expect_plausible(fit, checks);
      const double kd = fit.constants[2] / fit.constants[1];
      EXPECT_GT(kd, 5e-8);
      EXPECT_LT(kd, 2e-7);
      Expect_fit_square(fit.fit_square, 1804.519786, k.each_tolerance);
      best = r == 0 ? fit.fit_square : std::min(best, fit.fit_square);
    }
    Expect_fit_square(best, 1804.519786, k.best_tolerance);
  }
}

TEST(TesselFitRealData, KoffOfTheEightDissociations) {
  Temp_folder folder;
  std::vector<std::string> arguments;
  for (const Cycle& c : Cycles()) arguments.insert(arguments.end(), {"--data", c.dissociation});
  arguments.insert(arguments.end(), {"--step", kStep, "--seed", "12", "--repeat", "2", "--jobs", "2", "--quiet",
                                     kFixtures + "koff.txt"});
  const Outcome outcome = Run_fit(folder, arguments);
  ASSERT_EQ(outcome.status, 0) << outcome.err;
  EXPECT_EQ(outcome.err, "");
  const auto fits = Table_fits(outcome.out, 2);
  ASSERT_EQ(fits.size(), 2u) << outcome.out;
  for (const Fit& fit : fits) {
    EXPECT_EQ(fit.comment, "T200 dissociations 1-8");
    // Two constants: every seed reaches the optimum, Koff 1.984e-4 /s, refined to the last digits.
    Expect_plausible(fit, {{"Koff", 1e-6, 1, 1.95e-4, 2.02e-4}, {"Rfinal", -50, 50, -1.5, -0.5}});
    Expect_fit_square(fit.fit_square, 1389.868008, 1e-9);
  }
}

TEST(TesselFitRealData, KdOfTheResponsesAtTheEndOfTheAssociations) {
  Temp_folder folder;
  const Outcome outcome = Run_fit(folder, {"--data", kFixtures + "steady_state_179s.txt", "--seed", "13", "--repeat",
                                           "2", "--jobs", "2", "--quiet", kFixtures + "kd.txt"});
  ASSERT_EQ(outcome.status, 0) << outcome.err;
  EXPECT_EQ(outcome.err, "");
  const auto fits = Table_fits(outcome.out, 3);
  ASSERT_EQ(fits.size(), 2u) << outcome.out;
  for (const Fit& fit : fits) {
    EXPECT_EQ(fit.comment, "T200 responses at 179 s");
    // Far from equilibrium at 180 s, so well above the kinetic KD: 4.67e-6 M.
    Expect_plausible(fit, {{"Rmax", 1, 1000, 205, 220}, {"Kd", 1e-11, 1e-3, 4.5e-6, 4.85e-6}, {"Rkd", -10, 10, -1.2, -0.7}});
    Expect_fit_square(fit.fit_square, 6.378994940, 1e-9);
  }
}

}  // namespace
