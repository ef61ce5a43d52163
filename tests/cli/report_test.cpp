// tessel-fit --report: fits.csv row by row, the best repetition's residuals, the page, and a folder
// that cannot be made.
#include <gtest/gtest.h>

#include <charconv>
#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

#include "cli_test_support.h"
#include "params/numbers.h"

namespace {

using cli_test::Lines;
using cli_test::Outcome;
using cli_test::Read_file;
using cli_test::Run_fit;
using cli_test::Split;
using cli_test::Temp_folder;
using cli_test::Trim;

const std::string kExamples = std::string(TESSEL_SOURCE_DIR) + "/examples/";

// The cells of a CSV line, quotes undone.
std::vector<std::string> Csv_cells(const std::string& line) {
  std::vector<std::string> cells(1);
  bool quoted = false;
  for (std::size_t i = 0; i < line.size(); ++i) {
    if (quoted && line[i] == '"' && i + 1 < line.size() && line[i + 1] == '"') {
      cells.back() += '"';
      ++i;
    } else if (line[i] == '"') {
      quoted = !quoted;
    } else if (line[i] == ',' && !quoted) {
      cells.emplace_back();
    } else {
      cells.back() += line[i];
    }
  }
  return cells;
}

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
  const std::string file = folder.Write("plain.txt", "not a folder");
  const Outcome outcome = Run_fit(folder, {"--data", kExamples + "kd/steady_state.txt", "--report", file + "/sub",
                                           kExamples + "directives/kd.txt"});
  EXPECT_EQ(outcome.status, 1);
  EXPECT_EQ(outcome.out, "");
  EXPECT_EQ(outcome.err, "Error: Report folder cannot be made: " + file + "/sub (Not a directory)\n");
}

}  // namespace
