// tessel-fit --report: fits.csv row by row, the best repetition's residuals, the page, and a folder
// that cannot be made.
#include <gtest/gtest.h>

#include <algorithm>
#include <charconv>
#include <chrono>
#include <csignal>
#include <thread>
#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

#include "cli_test_support.h"
#include "store/numbers.h"
#include "tests/support/csv_cells.h"

namespace {

using cli_test::Lines;
using cli_test::Outcome;
using cli_test::Read_file;
using cli_test::Run_fit;
using cli_test::Split;
using cli_test::Temp_folder;
using cli_test::Trim;

const std::string kExamples = std::string(TESSEL_SOURCE_DIR) + "/examples/";

using Brenvale::testing::Csv_cells;

// from_chars ignores the locale and must reach the end of the text. An empty cell passes that
// check but leaves NaN, which then fails the comparisons made on the value.
double Number(const std::string& text) {
  double value = std::nan("");
  const auto result = std::from_chars(text.data(), text.data() + text.size(), value);
  EXPECT_EQ(result.ptr, text.data() + text.size()) << text;
  return value;
}

TEST(TesselFitReport, FitsResidualsAndPageOfAKdRun) {
  Temp_folder folder;
  const std::string report = folder.Path("report/of/run");
  const Outcome outcome = Run_fit(folder, {"--data", kExamples + "kd/steady_state.txt", "--seed", "4", "--repeat", "3",
                                           "--profile", "--report", report, kExamples + "directives/kd.txt"},
                                  {"LC_ALL=C"});
  ASSERT_EQ(outcome.status, 0) << outcome.err;

  // One row per repetition under the header, the table's figures to the last digit.
  const auto fits = Lines(Read_file(report + "/fits.csv"), "\n");
  ASSERT_EQ(fits.size(), 4U);
  EXPECT_EQ(fits[0],
            "repetition,seed,comment,Rmax,Rmax_se,Rmax_ci_low,Rmax_ci_high,Rmax_at_bound,Kd,Kd_se,Kd_ci_low,"
            "Kd_ci_high,Kd_at_bound,Rkd,Rkd_se,Rkd_ci_low,Rkd_ci_high,Rkd_at_bound,SSR,chi_square,R_square,n,p,"
            "duration_s,Rmax_t,Rmax_ci_low_profile,Rmax_ci_high_profile,Rmax_se_robust,Rmax_ci_low_robust,"
            "Rmax_ci_high_robust,Kd_t,Kd_ci_low_profile,Kd_ci_high_profile,Kd_se_robust,Kd_ci_low_robust,"
            "Kd_ci_high_robust,Rkd_t,Rkd_ci_low_profile,Rkd_ci_high_profile,Rkd_se_robust,Rkd_ci_low_robust,"
            "Rkd_ci_high_robust,residual_sd,lag1_autocorrelation,runs_test_p,converged,fixed,notes");
  const auto table = Lines(outcome.out, "\n");
  ASSERT_EQ(table.size(), 4U) << outcome.out;
  double best = INFINITY;
  std::vector<double> best_values;
  std::vector<std::string> best_cells;
  for (std::size_t r = 1; r < 4; ++r) {
    SCOPED_TRACE(r);
    ASSERT_NE(fits[r].find(",\"steady state, example series\","), std::string::npos) << fits[r];  // quoted
    const auto cells = Csv_cells(fits[r]);
    ASSERT_EQ(cells.size(), 48U) << fits[r];
    EXPECT_EQ(cells[0], std::to_string(r));
    EXPECT_EQ(cells[1], std::to_string(4 + r - 1));
    EXPECT_EQ(cells[2], "steady state, example series");
    std::vector<std::string> row;
    for (const std::string& cell : Split(table[r], " | ")) row.push_back(Trim(cell));
    for (std::size_t i = 0; i < 3; ++i) {
      const double value = Number(cells[3 + 5 * i]);
      EXPECT_NEAR(value, std::stod(row[2 + 2 * i]), 1e-13 * std::abs(value));
      const double se = Number(cells[4 + 5 * i]);
      EXPECT_GT(se, 0.0);
      EXPECT_NEAR(se, std::stod(row[3 + 2 * i]), 1e-13 * se);
      // The 95 % interval holds the value; the log-scale Kd's is wider above it than below.
      EXPECT_LT(Number(cells[5 + 5 * i]), value);
      EXPECT_GT(Number(cells[6 + 5 * i]), value);
      EXPECT_EQ(cells[7 + 5 * i], "0");
    }
    const double kd = Number(cells[8]);
    EXPECT_GT(Number(cells[11]) - kd, kd - Number(cells[10]));
    const double ssr = Number(cells[18]);
    EXPECT_EQ(cells[21], "10");
    EXPECT_EQ(cells[22], "3");
    EXPECT_NEAR(Number(cells[19]), ssr / 7.0, 1e-12 * ssr);
    // Every constant's profile and correlated-noise intervals hold its value; t is value / SE.
    for (std::size_t i = 0; i < 3; ++i) {
      const double value = Number(cells[3 + 5 * i]);
      EXPECT_NEAR(Number(cells[24 + 6 * i]), value / Number(cells[4 + 5 * i]), 1e-9 * std::abs(value / Number(cells[4 + 5 * i])));
      EXPECT_LT(Number(cells[25 + 6 * i]), value);
      EXPECT_GT(Number(cells[26 + 6 * i]), value);
      EXPECT_LT(Number(cells[28 + 6 * i]), value);
      EXPECT_GT(Number(cells[29 + 6 * i]), value);
    }
    EXPECT_EQ(cells[45], "1");  // converged
    EXPECT_EQ(cells[46], "");   // nothing fixed
    if (ssr < best) {
      best = ssr;
      best_values = {Number(cells[3]), Number(cells[8]), Number(cells[13])};
      best_cells = cells;
    }
  }

  // The best repetition's residuals: every measured point, the model of its constants, their difference.
  const auto residuals = Lines(Read_file(report + "/residuals.csv"), "\n");
  ASSERT_EQ(residuals.size(), 11U);
  EXPECT_EQ(residuals[0], "source,curve,concentration_M,measured_RU,fitted_RU,residual_RU");
  const auto data = Lines(Read_file(kExamples + "kd/steady_state.txt"), "\n");
  double squares = 0.0;
  for (std::size_t k = 1; k < residuals.size(); ++k) {
    const auto cells = Csv_cells(residuals[k]);
    ASSERT_EQ(cells.size(), 6U);
    EXPECT_EQ(cells[0], "1");
    EXPECT_EQ(cells[1], "steady state");
    const double x = Number(cells[2]);
    const double measured = Number(cells[3]);
    const double fitted = Number(cells[4]);
    EXPECT_NEAR(fitted, best_values[0] * x / (x + best_values[1]) + best_values[2], 1e-9);
    EXPECT_NEAR(Number(cells[5]), measured - fitted, 1e-12);
    squares += (measured - fitted) * (measured - fitted);
  }
  EXPECT_NEAR(squares, best, 1e-9 * best);

#ifdef TESSEL_REPORT_PICTURES
  // The fit over its residuals, drawn off screen: a 1200 x 900 PNG (its size in the header's IHDR
  // chunk) and an SVG of the same view box, which the page shows.
  const std::string png = Read_file(report + "/fit.png");
  ASSERT_GT(png.size(), 24U);
  EXPECT_EQ(png.substr(1, 3), "PNG");
  const auto big_endian = [&](std::size_t at) {
    return (static_cast<unsigned>(static_cast<unsigned char>(png[at])) << 24) |
           (static_cast<unsigned>(static_cast<unsigned char>(png[at + 1])) << 16) |
           (static_cast<unsigned>(static_cast<unsigned char>(png[at + 2])) << 8) |
           static_cast<unsigned>(static_cast<unsigned char>(png[at + 3]));
  };
  EXPECT_EQ(big_endian(16), 1200U);
  EXPECT_EQ(big_endian(20), 900U);
  EXPECT_NE(Read_file(report + "/fit.svg").find("viewBox=\"0 0 1200 900\""), std::string::npos);
  EXPECT_NE(Read_file(report + "/report.html").find("<img src=\"fit.svg\""), std::string::npos);
  EXPECT_EQ(outcome.err, "");
#endif
  const std::string page = Read_file(report + "/report.html");
  EXPECT_NE(page.find("<h1>Fit report: \"Kd\"</h1>"), std::string::npos);
  EXPECT_NE(page.find("steady state, example series"), std::string::npos);
  EXPECT_NE(page.find("optimistic"), std::string::npos);
  EXPECT_NE(page.find("AR(1)-prewhitened HAC covariance (Bartlett kernel, Andrews bandwidth)"), std::string::npos);
  EXPECT_NE(page.find("<th>Profile 95 % interval</th><th>Correlated-noise 95 % interval</th>"), std::string::npos);
  // The best repetition's Kd row as fits.csv has it, to six digits: t-value, interval, profile and
  // correlated-noise intervals.
  const auto shown = [&](std::size_t cell) {
    return Brenvale::Format_general(Number(best_cells[cell]), 6, Brenvale::Point_locale());
  };
  ASSERT_EQ(best_cells.size(), 48U);
  const std::string kd_row = "<td>" + shown(30) + "</td><td>" + shown(10) + " to " + shown(11) + "</td><td>" +
                             shown(31) + " to " + shown(32) + "</td><td>" + shown(34) + " to " + shown(35) + "</td>";
  EXPECT_NE(page.find(kd_row), std::string::npos) << kd_row;

  // A row per repetition and pair of constants, each correlation that of the pair in the covariance.
  const auto pairs = Lines(Read_file(report + "/correlations.csv"), "\n");
  ASSERT_EQ(pairs.size(), 1U + 3U * 3U);
  EXPECT_EQ(pairs[0], "repetition,constant_1,constant_2,correlation");
  const char* const names[3][2] = {{"Rmax", "Kd"}, {"Rmax", "Rkd"}, {"Kd", "Rkd"}};
  for (std::size_t k = 1; k < pairs.size(); ++k) {
    const auto cells = Csv_cells(pairs[k]);
    ASSERT_EQ(cells.size(), 4U) << pairs[k];
    EXPECT_EQ(cells[0], std::to_string((k - 1) / 3 + 1));
    EXPECT_EQ(cells[1], names[(k - 1) % 3][0]);
    EXPECT_EQ(cells[2], names[(k - 1) % 3][1]);
    const double r = Number(cells[3]);
    EXPECT_GT(r, -1.0);
    EXPECT_LT(r, 1.0);
  }
}

TEST(TesselFitReport, AFolderThatCannotBeMadeStopsBeforeAnyFit) {
  Temp_folder folder;
  // A path below a regular file cannot be created, whatever the user's rights, so the refusal does
  // not depend on who runs the tests.
  const std::string file = folder.Write("plain.txt", "not a folder");
  const Outcome outcome = Run_fit(folder, {"--data", kExamples + "kd/steady_state.txt", "--report", file + "/sub",
                                           kExamples + "directives/kd.txt"});
  EXPECT_EQ(outcome.status, 1);
  EXPECT_EQ(outcome.out, "");
  EXPECT_EQ(outcome.err, "Error: Report folder cannot be made: " + file + "/sub (Not a directory)\n");
}

// The cells of every table row of the page that has data cells (<td>), in page order.
std::vector<std::vector<std::string>> Html_rows(const std::string& page) {
  std::vector<std::vector<std::string>> rows;
  for (std::size_t at = page.find("<tr"); at != std::string::npos; at = page.find("<tr", at + 1)) {
    const std::size_t end = page.find("</tr>", at);
    std::vector<std::string> cells;
    for (std::size_t cell = page.find("<td>", at); cell != std::string::npos && cell < end;
         cell = page.find("<td>", cell + 1)) {
      const std::size_t close = page.find("</td>", cell);
      cells.push_back(page.substr(cell + 4, close - cell - 4));
    }
    if (!cells.empty()) rows.push_back(std::move(cells));
  }
  return rows;
}

// The page's figure as fits.csv holds it: six significant digits of the same value.
void Expect_shown(const std::string& shown, double value) {
  SCOPED_TRACE(shown);
  const double read = Number(shown);
  EXPECT_NEAR(read, value, 5e-6 * std::abs(value)) << value;
}

// report.html read against fits.csv and residuals.csv, cell by cell: every constant with its unit,
// error and interval, which one is fixed and which at its bound, the goodness of fit, and each source
// numbered from 1 with its concentration and the RMS of its residuals.
TEST(TesselFitReport, ThePageShowsTheFiguresOfFitsCsv) {
  Temp_folder folder;
  // Rini fixed at 0, Rfinal held above its least-squares value (about -0.58 RU): at its bound.
  std::string directive = Read_file(kExamples + "directives/kon_koff.txt");
  const std::string bounds = "|300|500|1|1e8|1e2|1|1e-6|5|-5|50|-50|";
  ASSERT_NE(directive.find(bounds), std::string::npos);
  directive.replace(directive.find(bounds), bounds.size(), "|30|500|1|1e8|1e2|1|1e-6|0|0|50|-0.5|");
  const std::string report = folder.Path("report");
  const Outcome outcome =
      Run_fit(folder,
              {"--quiet", "--seed", "1", "--repeat", "2", "--data",
               kExamples + "kinetics/assoc_10nM.txt," + kExamples + "kinetics/dissoc_10nM.txt", "--conc", "1e-8",
               "--data", kExamples + "kinetics/assoc_100nM.txt," + kExamples + "kinetics/dissoc_100nM.txt", "--conc",
               "1e-7", "--report", report, folder.Write("directive.txt", directive)},
              {"LC_ALL=C"});
  ASSERT_EQ(outcome.status, 0) << outcome.err;
  const auto fits = Lines(Read_file(report + "/fits.csv"), "\n");
  ASSERT_EQ(fits.size(), 3U);
  const std::vector<std::string> header = Csv_cells(fits[0]);
  const auto column = [&](const std::string& name) {
    const auto at = std::find(header.begin(), header.end(), name);
    EXPECT_NE(at, header.end()) << name;
    return static_cast<std::size_t>(at - header.begin());
  };
  std::vector<std::string> best = Csv_cells(fits[1]);
  if (Number(Csv_cells(fits[2])[column("SSR")]) < Number(best[column("SSR")])) best = Csv_cells(fits[2]);
  const auto cell = [&](const std::string& name) { return best[column(name)]; };

  const std::string page = Read_file(report + "/report.html");
  EXPECT_NE(page.find("repetition " + cell("repetition") + " (seed " + cell("seed") + ")"), std::string::npos);
  const auto rows = Html_rows(page);
  const auto row = [&](const std::string& first) {
    for (const auto& r : rows) {
      if (!r.empty() && r[0] == first) return r;
    }
    ADD_FAILURE() << "no row " << first;
    return std::vector<std::string>(10);
  };
  struct Constant {
    const char* name;
    const char* unit;
    const char* note;
  };
  const Constant constants[] = {
      {"Rmax", "RU", ""}, {"Kon", "1/(M·s)", ""}, {"Koff", "1/s", ""}, {"Rini", "RU", "fixed"}, {"Rfinal", "RU", "at bound"}};
  for (const Constant& c : constants) {
    SCOPED_TRACE(c.name);
    const std::string name = c.name;
    const auto shown = row(name);
    // Constant, unit, value, error, relative error, t-value, interval, profile, correlated noise, note.
    ASSERT_EQ(shown.size(), 10U);
    EXPECT_EQ(shown[1], c.unit);
    Expect_shown(shown[2], Number(cell(name)));
    EXPECT_EQ(shown[9], c.note);
    EXPECT_EQ(cell(name + "_at_bound"), std::string(c.note) == "at bound" ? "1" : "0");
    if (std::string(c.note).empty()) {
      Expect_shown(shown[3], Number(cell(name + "_se")));
      Expect_shown(shown[5], Number(cell(name + "_t")));
      for (const auto& [at, suffix] : {std::pair<std::size_t, std::string>{6, ""}, {8, "_robust"}}) {
        const std::size_t to = shown[at].find(" to ");
        ASSERT_NE(to, std::string::npos) << shown[at];
        Expect_shown(shown[at].substr(0, to), Number(cell(name + "_ci_low" + suffix)));
        Expect_shown(shown[at].substr(to + 4), Number(cell(name + "_ci_high" + suffix)));
      }
    } else {
      EXPECT_EQ(cell(name + "_se"), "");
      EXPECT_EQ(shown[3], "n/a");
    }
  }
  const auto kd = row("KD");
  EXPECT_EQ(kd[1], "M");
  Expect_shown(kd[2], Number(cell("KD")));
  Expect_shown(kd[3], Number(cell("KD_se")));
  Expect_shown(row("Fit Square (SSR, RU²)")[1], Number(cell("SSR")));
  Expect_shown(row("Chi-square per degree of freedom (RU²)")[1], Number(cell("chi_square")));
  Expect_shown(row("R²")[1], Number(cell("R_square")));
  EXPECT_EQ(row("Points n, fitted constants p")[1], cell("n") + ", " + cell("p"));

  // Each source's curves: numbered from 1, its concentration, and the RMS of its residuals.
  const auto residuals = Lines(Read_file(report + "/residuals.csv"), "\n");
  ASSERT_EQ(residuals[0], "source,curve,time_s,measured_RU,fitted_RU,residual_RU,source_concentration_M");
  struct Curve {
    const char* source;
    const char* concentration;
    const char* curve;
  };
  const Curve curves[] = {{"1", "1E-08", "association"},
                          {"1", "1E-08", "dissociation"},
                          {"2", "1E-07", "association"},
                          {"2", "1E-07", "dissociation"}};
  std::size_t shown_curves = 0;
  for (const auto& r : rows) shown_curves += r.size() == 5 && (r[2] == "association" || r[2] == "dissociation");
  EXPECT_EQ(shown_curves, 4U);
  for (const Curve& c : curves) {
    SCOPED_TRACE(std::string(c.source) + " " + c.curve);
    double squares = 0.0;
    std::size_t points = 0;
    for (std::size_t k = 1; k < residuals.size(); ++k) {
      const auto cells = Csv_cells(residuals[k]);
      if (cells[0] != c.source || cells[1] != c.curve) continue;
      EXPECT_EQ(Number(cells[6]), Number(c.concentration));
      squares += Number(cells[5]) * Number(cells[5]);
      ++points;
    }
    ASSERT_GT(points, 0U);
    bool found = false;
    for (const auto& r : rows) {
      if (r.size() != 5 || r[0] != c.source || r[2] != c.curve) continue;
      found = true;
      EXPECT_EQ(r[1], c.concentration);
      EXPECT_EQ(r[3], std::to_string(points));
      Expect_shown(r[4], std::sqrt(squares / static_cast<double>(points)));
    }
    EXPECT_TRUE(found);
  }
}

// The names in a folder, sorted, and whether a private folder of an unfinished report is left beside it.
std::vector<std::string> Names(const std::string& folder) {
  std::vector<std::string> names;
  std::error_code code;
  for (const auto& entry : std::filesystem::directory_iterator(folder, code)) {
    names.push_back(entry.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

bool Private_folder_left(const std::string& parent) {
  for (const std::string& name : Names(parent)) {
    if (name.find(".partial-") != std::string::npos || name.find(".old-") != std::string::npos) return true;
  }
  return false;
}

// A folder that holds another file than a report's, one of the run's inputs or its results file is
// refused before any fit and left as it was.
TEST(TesselFitReport, AFolderHoldingOtherFilesOrTheRunsOwnIsRefusedAndKept) {
  Temp_folder folder;
  const std::string data = kExamples + "kd/steady_state.txt";
  const std::string directive = kExamples + "directives/kd.txt";
  const std::string report = folder.Path("report");
  struct Case {
    const char* name;
    std::vector<std::pair<std::string, std::string>> files;  // in the report folder before the run
    std::vector<std::string> arguments;
    std::string err;
  };
  const std::string own_data = report + "/residuals.csv";
  const std::string results = report + "/fits.csv";
  const Case cases[] = {
      {"an input named as a report's file",
       {{"residuals.csv", Read_file(data)}},
       {"--data", own_data, "--report", report, directive},
       "Error: Report folder " + report + " holds the input file " + own_data + ": it would be replaced\n"},
      {"the results file",
       {},
       {"--data", data, "--results", results, "--report", report, directive},
       "Error: Report folder " + report + " holds the results file " + results + ": it would be replaced\n"},
      {"a file of the user's",
       {{"notes.txt", "my notes"}, {"fits.csv", "old"}},
       {"--data", data, "--report", report, directive},
       "Error: Report folder " + report + " holds notes.txt, which is not one of its own files: give a new or empty folder\n"},
      {"a folder in it",
       {{"sub/fits.csv", "old"}},
       {"--data", data, "--report", report, directive},
       "Error: Report folder " + report + " holds sub, which is not one of its own files: give a new or empty folder\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove_all(report);
    std::filesystem::create_directories(report);
    for (const auto& [name, text] : c.files) {
      std::filesystem::create_directories(std::filesystem::path(report + "/" + name).parent_path());
      folder.Write("report/" + name, text);
    }
    const std::vector<std::string> before = Names(report);
    const Outcome outcome = Run_fit(folder, c.arguments, {"LC_ALL=C"});
    EXPECT_EQ(outcome.status, 1);
    EXPECT_EQ(outcome.out, "");
    EXPECT_EQ(outcome.err, c.err);
    EXPECT_EQ(Names(report), before);
    for (const auto& [name, text] : c.files) EXPECT_EQ(Read_file(report + "/" + name), text) << name;
    EXPECT_FALSE(Private_folder_left(folder.Path("")));
  }
}

// A new run replaces the earlier report whole: no file of the earlier run stays beside the new one, a
// link planted in the folder is never written through, and a full disk leaves the earlier report.
TEST(TesselFitReport, ANewRunReplacesTheReportWholeOrLeavesTheEarlierOne) {
  Temp_folder folder;
  const std::string data = kExamples + "kd/steady_state.txt";
  const std::string directive = kExamples + "directives/kd.txt";
  const std::string report = folder.Path("report");
  const auto run = [&](const std::string& repeat, const cli_test::Run_options& options = {}) {
    return cli_test::Run_fit_with(folder, {"--quiet", "--seed", "1", "--repeat", repeat, "--data", data, "--report",
                                           report, directive},
                                  options);
  };
  ASSERT_EQ(run("3").status, 0);
  ASSERT_EQ(Lines(Read_file(report + "/fits.csv"), "\n").size(), 4U);
  // Left by an earlier run, or planted: a picture of another fit, and a link to a file of the user's.
  std::filesystem::remove(report + "/fit.png");
  folder.Write("report/fit.png", "an earlier run's picture");
  std::filesystem::remove(report + "/fits.csv");
  const std::string victim = folder.Write("victim.txt", "kept");
  std::filesystem::create_symlink(victim, report + "/fits.csv");

  ASSERT_EQ(run("2").status, 0);
  EXPECT_EQ(Read_file(victim), "kept");
  EXPECT_FALSE(std::filesystem::is_symlink(report + "/fits.csv"));
  EXPECT_EQ(Lines(Read_file(report + "/fits.csv"), "\n").size(), 3U);
  EXPECT_NE(Read_file(report + "/fit.png"), "an earlier run's picture");
  EXPECT_FALSE(Private_folder_left(folder.Path("")));

  // A file size limit stands in for a full disk: the earlier report stays whole, and nothing is left.
  const std::string fits = Read_file(report + "/fits.csv");
  const std::string page = Read_file(report + "/report.html");
  cli_test::Run_options full;
  full.stdout_path = "/dev/null";
  full.file_size_limit = static_cast<long>(fits.size() - 10);
  const Outcome outcome = run("5", full);
  EXPECT_EQ(outcome.status, 1);
  EXPECT_NE(outcome.err.find("Error: Report file cannot be written: " + report +
                             "/fits.csv (File too large); the report folder is left as it was\n"),
            std::string::npos)
      << outcome.err;
  EXPECT_EQ(Read_file(report + "/fits.csv"), fits);
  EXPECT_EQ(Read_file(report + "/report.html"), page);
  EXPECT_FALSE(Private_folder_left(folder.Path("")));
}

// Two runs into one folder at once: a short run starts and ends while a long one is under way, which
// is then interrupted and ends last. The folder holds the long run's report, whole.
TEST(TesselFitReport, TwoRunsIntoOneFolderLeaveOneWholeReport) {
  Temp_folder folder;
  const std::string report = folder.Path("report");
  const auto arguments = [&](const std::string& repeat) {
    return std::vector<std::string>{"--quiet", "--seed", "1", "--jobs", "1", "--repeat", repeat, "--data",
                                    kExamples + "kd/steady_state.txt", "--report", report, kExamples + "directives/kd.txt"};
  };
  cli_test::Running_fit first(folder, arguments("2147483647"));
  // Under way: two whole rows of its table printed.
  const auto whole_lines = [&] {
    const std::string text = Read_file(folder.Path("stdout.txt"));
    return std::count(text.begin(), text.end(), '\n');
  };
  for (int wait = 0; wait < 60000 && whole_lines() < 3; ++wait) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  ASSERT_GE(whole_lines(), 3);
  cli_test::Run_options second_out;
  second_out.stdout_path = folder.Path("second.txt");
  EXPECT_EQ(cli_test::Run_fit_with(folder, arguments("3"), second_out).status, 0);
  first.Signal(SIGINT);
  const Outcome outcome = first.Wait();
  EXPECT_EQ(outcome.status, 130) << outcome.err;

  const auto rows = Lines(Read_file(report + "/fits.csv"), "\n");
  ASSERT_GT(rows.size(), 3U);
  for (std::size_t r = 1; r < rows.size(); ++r) {
    const auto cells = Csv_cells(rows[r]);
    ASSERT_EQ(cells.size(), Csv_cells(rows[0]).size()) << rows[r];
    EXPECT_EQ(cells[0], std::to_string(r));
  }
  // The page is that run's: the best of as many repetitions as fits.csv has rows.
  const std::string page = Read_file(report + "/report.html");
  EXPECT_NE(page.find("Best of " + std::to_string(rows.size() - 1) + " repetitions"), std::string::npos);
  EXPECT_FALSE(Private_folder_left(folder.Path("")));
}

}  // namespace
