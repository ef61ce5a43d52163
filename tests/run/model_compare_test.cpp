// Models compared without the window: the ranking by BIC and the F-tests against the formulas written
// out, the comparison run against each model fitted on its own, and the table's texts.
#include "run/model_compare.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "run/model_fit.h"
#include "run/model_run.h"
#include "store/messages.h"

namespace Brenvale {
namespace {

namespace K = Tessel::Kinetics;

// Fit_of and Two_constant_test share this n, so the degrees of freedom of an expected F-test agree
// with the Points of the records it is compared with.
constexpr std::size_t points = 100;

// A fit of n points, p constants and a sum of squares, its BIC n ln(SSR/n) + (p + 1) ln n.
Model_fit_record Fit_of(const std::string& model, std::int32_t repetition, double ssr, std::size_t p) {
  Model_fit_record record;
  record.Model = model;
  record.Repetition = repetition;
  record.Fit.Statistics.Points = points;
  record.Fit.Statistics.Free_variables = p;
  record.Fit.Statistics.Ssr = ssr;
  const double n = static_cast<double>(points);
  // The records carry a BIC worked out here because Rank_models gets no data to derive one from.
  // An SSR of 120 with p = 3 gives 100 ln 1.2 + 4 ln 100 = 36.65, and an SSR of 100 with p = 5
  // gives 0 + 6 ln 100 = 27.63.
  record.Bic = n * std::log(ssr / n) + static_cast<double>(p + 1) * std::log(n);
  return record;
}

// The F-test of two more constants: F = (ΔSSR / 2) / (SSR / (n - p)), whose probability with 2 and d
// degrees of freedom is (1 + 2F/d)^(-d/2).
std::string Two_constant_test(const std::string& simple, double ssr_simple, double ssr, std::size_t p) {
  const double d = static_cast<double>(points - p);
  // The p here is that of the larger model, so d belongs to the fit in the denominator. For 120
  // against 100 with p = 5, d is 95, F is (20 / 2) / (100 / 95) = 9.5 and the probability is
  // 1.2^-47.5 = 0.000173.
  const double f = ((ssr_simple - ssr) / 2.0) / (ssr / d);
  char text[96];
  // The test compares whole strings, so the digits asked for here, four for F and three for p,
  // have to match those Rank_models writes.
  std::snprintf(text, sizeof text, ": F %.4g, p %.3g", f, std::pow(1.0 + 2.0 * f / d, -d / 2.0));
  return simple + text;
}

TEST(Rank_models, ByTheBicOfEachModelsBestRepetition) {
  // The names give the order of the models that settles equal BICs, while ranks and tests run
  // parallel to records, one entry for each repetition.
  struct Case {
    const char* name;
    std::vector<Model_fit_record> records;
    std::vector<std::string> names;
    std::vector<std::int32_t> ranks;
    std::vector<std::string> tests;
  };
  // Lower BIC wins: 27.63 beats 36.65 in the first case, but an SSR of 118 gives 44.18 and loses
  // to 36.65 in the second. In the third the repetitions with 130 and 140 take the rank and the
  // F-test of their model's better one. In the last, 101 with four constants gives 24.02 against
  // 27.63, and neither model gets a test text.
  std::vector<Case> cases = {
      {"two state's lower SSR outweighs its two constants",
       {Fit_of("1:1", 1, 120.0, 3), Fit_of("two state", 1, 100.0, 5)},
       {"1:1", "two state"},
       {2, 1},
       {"", Two_constant_test("1:1", 120.0, 100.0, 5)}},
      {"too little lower for them",
       {Fit_of("1:1", 1, 120.0, 3), Fit_of("two state", 1, 118.0, 5)},
       {"1:1", "two state"},
       {1, 2},
       {"", Two_constant_test("1:1", 120.0, 118.0, 5)}},
      {"each model's best repetition counts, every repetition gets its rank",
       {Fit_of("1:1", 1, 130.0, 3), Fit_of("1:1", 2, 120.0, 3), Fit_of("two state", 1, 140.0, 5),
        Fit_of("two state", 2, 100.0, 5)},
       {"1:1", "two state"},
       {2, 2, 1, 1},
       {"", "", Two_constant_test("1:1", 120.0, 100.0, 5), Two_constant_test("1:1", 120.0, 100.0, 5)}},
      {"models that contain no other are not tested",
       {Fit_of("two state", 1, 100.0, 5), Fit_of("mass transport", 1, 101.0, 4)},
       {"two state", "mass transport"},
       {2, 1},
       {"", ""}},
  };
  // Equal BICs rank in the order of the names; a perfect fit has none and ranks first.
  Case tie{
      "equal BICs", {Fit_of("1:1", 1, 60.0, 3), Fit_of("two state", 1, 50.0, 5)}, {"two state", "1:1"}, {2, 1}, {}};
  // The names list two state first while the records hold 1:1 first, so ranks of 2 and 1 show that
  // the names decide and not the order of the records. The F-test still comes from the sums of
  // squares, 60 and 50, whatever the BIC says.
  tie.records[0].Bic = tie.records[1].Bic = 10.0;
  tie.tests = {"", Two_constant_test("1:1", 60.0, 50.0, 5)};
  Case perfect{
      "no BIC", {Fit_of("1:1", 1, 60.0, 3), Fit_of("two state", 1, 50.0, 5)}, {"1:1", "two state"}, {2, 1}, {}};
  // The names now put 1:1 first, so two state takes rank 1 because its BIC is missing and not
  // because of its place in the list. The sums of squares are those of the tie, hence the same
  // test texts.
  perfect.records[1].Bic.reset();
  perfect.tests = tie.tests;
  cases.push_back(tie);
  cases.push_back(perfect);
  for (Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Rank_models writes Rank and F_tests through these pointers, so the loop takes the case by
    // non-const reference and the records must not be added to while the pointers are in use.
    std::vector<Model_fit_record*> pointers;
    for (Model_fit_record& record : c.records) pointers.push_back(&record);
    Rank_models(pointers, c.names);
    for (std::size_t i = 0; i < c.records.size(); ++i) {
      SCOPED_TRACE(i);
      EXPECT_EQ(c.records[i].Rank, c.ranks[i]);
      EXPECT_EQ(c.records[i].F_tests, c.tests[i]);
    }
  }
}

TEST(Ranked_order, RankThenTheOrderTheyWereFitted) {
  std::vector<Model_fit_record> records(5);
  const std::int32_t ranks[] = {2, 2, 1, 3, 1};
  for (std::size_t i = 0; i < records.size(); ++i) records[i].Rank = ranks[i];
  // The result holds indices into records, not ranks. Rank 1 is held by 2 and 4, rank 2 by 0 and
  // 1, rank 3 by 3, and equal ranks keep their original order.
  EXPECT_EQ(Ranked_order(records), (std::vector<std::size_t>{2, 4, 0, 1, 3}));
}

// A 1:1 titration without noise: Kon 1e5 /M/s, Koff 1e-3 /s, Rmax 100 RU, three concentrations.
std::shared_ptr<const K::Cycle_set> Titration() {
  auto cycles = std::make_shared<K::Cycle_set>();
  for (const double concentration : {1e-8, 3e-8, 1e-7}) {
    K::Cycle cycle;
    cycle.Concentration = concentration;
    cycle.Injection_start = 0.0;
    cycle.Injection_end = 120.0;
    // The observed rate and the plateau of the closed form. At 1e-8 M, k is 1e-3 + 1e-3 = 2e-3 /s
    // and req is 100 * 1e-3 / 2e-3 = 50 RU.
    const double k = 1e5 * concentration + 1e-3;
    const double req = 100.0 * 1e5 * concentration / k;
    for (int i = 0; i <= 120; ++i) {
      cycle.T.push_back(i);
      // A small wave the 1:1 model cannot follow, so that the sums of squares are above 0.
      cycle.Y.push_back(req * (1.0 - std::exp(-k * i)) + 0.05 * std::sin(0.7 * i));
    }
    // Taken before the dissociation is appended, so it counts the 121 points from 0 to 120 s.
    cycle.Association_points = cycle.T.size();
    const double r0 = req * (1.0 - std::exp(-k * 120.0));
    // Starts at 1 because the point at 120 s already closes the association; starting at 0 would
    // store that time twice. The wave runs on in the cycle's own time, so it has no jump at the
    // injection's end.
    for (int i = 1; i <= 120; ++i) {
      cycle.T.push_back(120.0 + i);
      cycle.Y.push_back(r0 * std::exp(-1e-3 * i) + 0.05 * std::sin(0.7 * (120 + i)));
    }
    cycle.Label = "source";
    cycles->Cycles.push_back(std::move(cycle));
  }
  return cycles;
}

// One recorder serves as the sink of both Run_model_fits and Run_model_comparison. A lone run is
// read back from fits, a comparison from compared and models, where models[i] is the index in the
// inputs of the model that compared[i] belongs to.
class Recorded : public Model_run_sink, public Model_compare_sink {
 public:
  void Report_progress(std::int32_t done, std::int32_t total) override { progress.push_back({done, total}); }
  void Report_fit(const Model_fit_record& record) override { fits.push_back(record); }
  void Report_comparison(const std::vector<Model_fit_record>& records, const std::vector<std::size_t>& model) override {
    compared = records;
    models = model;
  }
  void Show_message(const std::string& text) override { messages.push_back(text); }
  std::vector<std::array<std::int32_t, 2>> progress;
  std::vector<Model_fit_record> fits;
  std::vector<Model_fit_record> compared;
  std::vector<std::size_t> models;
  std::vector<std::string> messages;
};

std::string Read_file(const std::string& path) {
  // Binary mode keeps line endings as they were written, so the comparison with the expected text
  // is byte for byte. A file that cannot be opened reads as empty text.
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

TEST(Run_model_comparison, EachModelAsItsOwnFitRankedAndWritten) {
  const auto cycles = Titration();
  // The process id in the folder's name keeps test processes that run at the same time out of each
  // other's results file.
  const std::filesystem::path folder = std::filesystem::temp_directory_path() /
                                       ("model_compare_test_" + std::to_string(::getpid()));
  std::filesystem::create_directories(folder);
  const std::string results = (folder / "fits.csv").string();
  Model_compare_inputs inputs;
  inputs.Seed = 7;
  inputs.Repetitions = 2;
  inputs.Results_file = results;
  std::vector<Model_run_inputs> alone;
  for (const char* name : {"1:1", "two state"}) {
    Model_setup setup;
    ASSERT_FALSE(Set_up_model(name, {}, cycles, {}, setup));
    Compared_model compared{name, std::shared_ptr<const K::Kinetic_model>(std::move(setup.Model)), setup.Bounds};
    Model_run_inputs own;
    own.Model = name;
    // The lone run shares the model object and takes the bounds, seed and repetitions of the
    // comparison, so a difference in the fits can only come from how they are run. It has to be
    // filled before compared is moved into the inputs below, which would leave its pointer empty.
    own.Setup_model = compared.Model;
    own.Bounds = compared.Bounds;
    own.Seed = inputs.Seed;
    own.Repetitions = inputs.Repetitions;
    alone.push_back(own);
    inputs.Models.push_back(std::move(compared));
  }
  Recorded run;
  Run_model_comparison(inputs, run);
  EXPECT_TRUE(run.messages.empty());
  // Two models with two repetitions make four fits, and a first report of 0 comes before them.
  EXPECT_EQ(run.progress, (std::vector<std::array<std::int32_t, 2>>{{0, 4}, {1, 4}, {2, 4}, {3, 4}, {4, 4}}));
  ASSERT_EQ(run.compared.size(), 4U);
  ASSERT_EQ(run.models.size(), 4U);

  // Every fit is the one the model gets fitted alone with the same seeds.
  std::vector<Model_fit_record> own;
  for (const Model_run_inputs& one : alone) {
    Recorded single;
    Run_model_fits(one, single);
    for (const Model_fit_record& record : single.fits) own.push_back(record);
  }
  ASSERT_EQ(own.size(), 4U);
  // Pointers are taken once own is complete, since a later push_back could move the records.
  // Ranking the lone fits together gives them the Rank and F_tests that the comparison's records
  // are checked against.
  std::vector<Model_fit_record*> pointers;
  for (Model_fit_record& record : own) pointers.push_back(&record);
  Rank_models(pointers, {"1:1", "two state"});
  for (std::size_t i = 0; i < run.compared.size(); ++i) {
    SCOPED_TRACE(i);
    const Model_fit_record& record = run.compared[i];
    EXPECT_EQ(inputs.Models[run.models[i]].Name, record.Model);
    if (i > 0) {
      EXPECT_LE(run.compared[i - 1].Rank, record.Rank);
    }
    // The comparison's records come in rank order and the lone fits in the order they were run, so
    // they are paired by model and repetition.
    const auto same = std::find_if(own.begin(), own.end(), [&](const Model_fit_record& r) {
      return r.Model == record.Model && r.Repetition == record.Repetition;
    });
    ASSERT_NE(same, own.end());
    EXPECT_EQ(record.Seed, same->Seed);
    // Exact equality is meant: the same seed has to lead to the same values to the last bit, and a
    // tolerance would hide a fit that took another path.
    EXPECT_EQ(record.Fit.Values, same->Fit.Values);
    EXPECT_EQ(record.Fit.Statistics.Ssr, same->Fit.Statistics.Ssr);
    EXPECT_EQ(record.Rank, same->Rank);
    EXPECT_EQ(record.F_tests, same->F_tests);
  }
  // The two repetitions of the best model share rank 1 and stay in the order they were fitted, so
  // they fill the first two places. Repetition r has the seed 7 + r - 1.
  EXPECT_EQ(run.compared[0].Repetition, 1);
  EXPECT_EQ(run.compared[0].Seed, 7U);
  EXPECT_EQ(run.compared[1].Repetition, 2);
  EXPECT_EQ(run.compared[1].Seed, 8U);

  // The results file: one header for both models' columns, then the rows in rank order.
  std::vector<const K::Kinetic_model*> models = {inputs.Models[0].Model.get(), inputs.Models[1].Model.get()};
  const Model_columns columns = Columns_of(models);
  std::string expected = Model_fits_csv_header(columns);
  for (const Model_fit_record& record : run.compared) expected += Model_fits_csv_row(columns, record);
  EXPECT_EQ(Read_file(results), expected);

  // Cancelled, it reports no comparison.
  Recorded cancelled;
  // The flag is set before the run starts, and the results file is unnamed so that this run is
  // about the report alone.
  inputs.Cancel->store(true);
  inputs.Results_file.clear();
  Run_model_comparison(inputs, cancelled);
  EXPECT_TRUE(cancelled.compared.empty());
  std::filesystem::remove_all(folder);
}

TEST(Comparison_table, HeaderAndCellsOfEachRecord) {
  // The digits differ by column: 1234.56789 is shown with seven as 1234,568, chi-square with five,
  // the criteria with eight and the runs test with three. The decimal comma applies to the numbers
  // formatted here, while F_tests is finished text and keeps its points.
  Model_fit_record record = Fit_of("two state", 2, 1234.56789, 5);
  record.Seed = 9;
  record.Rank = 1;
  record.Aicc = -123.456789012;
  record.Bic = 98765.4321987;
  record.F_tests = "1:1: F 9.5, p 0.000173";
  record.Fit.Statistics.Chi_square = 12.3456789;
  record.Fit.Residuals.Runs_p_value = 0.000123456;
  record.Fit.Notes = {"Kf and Kb are not separately determined by these data"};
  record.Derived_names = {"KD"};
  record.Derived_units = {"M"};
  record.Fit.Derived = {{1.23456789e-8, 2.1e-10, std::nullopt, std::nullopt}};
  Model_fit_record bare = Fit_of("1:1", 1, 2.0, 3);
  bare.Rank = 2;
  // Fit_of has set a BIC, so it is taken away to show n/a beside the other missing statistics. The
  // KD column exists because the first record has that constant; this record has none, and its
  // cell stays blank instead of n/a.
  bare.Bic.reset();
  const Comparison_rows table = Comparison_table({record, bare}, Comma_locale());
  EXPECT_EQ(table.Header,
            (std::vector<std::string>{"Rank", "Model", "Repetition", "Seed", "p", "Fit Square", "Chi-square", "AICc",
                                      "BIC", "F-test against simpler models", "Runs test p", "KD", "Notes"}));
  ASSERT_EQ(table.Cells.size(), 2U);
  EXPECT_EQ(table.Cells[0],
            (std::vector<std::string>{"1", "two state", "2", "9", "5", "1234,568", "12,346", "-123,45679", "98765,432",
                                      "1:1: F 9.5, p 0.000173", "0,000123", "1,23457E-08 ± 2,1E-10 M",
                                      "Kf and Kb are not separately determined by these data"}));
  EXPECT_EQ(table.Cells[1],
            (std::vector<std::string>{"2", "1:1", "1", "0", "3", "2", "n/a", "n/a", "n/a", "", "n/a", "", ""}));
}

}  // namespace
}  // namespace Brenvale
