// The window's kinetic model fits without the window: the table's rows read as tessel-fit reads the
// sheet, workbench series as their files, the grid's rows and scopes, typed bounds, and the curves drawn.
#include "run/model_run.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <sstream>

#include "kinetics/model_list.h"
#include "store/messages.h"
#include "formats/sources_sheet.h"
#include "run/model_fit.h"

namespace Brenvale {
namespace {

namespace K = Tessel::Kinetics;

// Ends with a slash because the tests append file names to it directly.
const std::string t200 = std::string(TESSEL_SOURCE_DIR) + "/tests/fixtures/t200/";

// Collects the texts sent to the message handler for as long as the object lives. The handler is
// shared by the whole program, so a test needs its own Messages in place before the call whose
// messages it checks.
class Messages {
 public:
  Messages() {
    Set_message_handler([this](const std::string& text) { texts.push_back(text); });
  }
  // The handler holds a pointer to this object, so it has to be replaced before the object goes; a
  // later message would otherwise write to a dead vector.
  ~Messages() { Set_message_handler({}); }
  std::vector<std::string> texts;
};

std::vector<Source_row> T200_rows() {
  const Sources_sheet_read sheet = Read_sources_sheet_file(t200 + "cycles.tsv");
  // EXPECT and not ASSERT, because ASSERT returns without a value and cannot be used in a function
  // that returns one.
  EXPECT_TRUE(sheet.Message.empty()) << sheet.Message;
  return sheet.Rows;
}

// A cycle of the 1:1 model's closed form at ka, kd, rmax: association from 0 to 60 s, dissociation after.
K::Cycle Synthetic_cycle(double concentration, double ka, double kd, double rmax) {
  K::Cycle cycle;
  cycle.Concentration = concentration;
  cycle.Injection_start = 0.0;
  cycle.Injection_end = 60.0;
  // At 1e-8 M with ka 1e5, kd 1e-3 and rmax 50, k is 2e-3 /s, req is 25 RU, and the signal at 60
  // s, where the decay starts, is 25 (1 - e^-0.12) = 2.83 RU.
  const double k = ka * concentration + kd;
  const double req = rmax * ka * concentration / k;
  for (int i = 0; i <= 60; ++i) {
    cycle.T.push_back(i);
    cycle.Y.push_back(req * (1.0 - std::exp(-k * i)));
  }
  // Counted before the dissociation is added: 61 points, from 0 to 60 s inclusive. The second loop
  // starts at 1 so that 60 s is not stored twice.
  cycle.Association_points = cycle.T.size();
  const double r0 = req * (1.0 - std::exp(-k * 60.0));
  for (int i = 1; i <= 60; ++i) {
    cycle.T.push_back(60.0 + i);
    cycle.Y.push_back(r0 * std::exp(-kd * i));
  }
  return cycle;
}

TEST(Model_run, TableRowsReadAsTesselFitReadsTheSheet) {
  Messages messages;
  const std::vector<Source_row> rows = T200_rows();
  const auto spots = Read_spot_cycles(rows, t200 + "cycles.tsv", 20, Point_locale());
  ASSERT_TRUE(spots);
  // The same rows, sheet path and read step of 20 go through both readers, so the cycles must
  // agree exactly, point for point. The series argument is empty because these entries name files.
  const auto cycles = Model_cycles_of_entries(Entries_from_sheet(rows, t200 + "cycles.tsv", Point_locale()),
                                              Class_All_series_in_treatement{}, 20, Point_locale());
  ASSERT_TRUE(cycles);
  EXPECT_TRUE(messages.texts.empty());
  const K::Cycle_set& expected = *spots->front().Cycles;
  // Asserted before the loop, which indexes both sets by the expected count.
  ASSERT_EQ(cycles->Cycles.size(), expected.Cycles.size());
  for (std::size_t c = 0; c < expected.Cycles.size(); ++c) {
    SCOPED_TRACE(c);
    const K::Cycle& a = cycles->Cycles[c];
    const K::Cycle& b = expected.Cycles[c];
    EXPECT_EQ(a.Concentration, b.Concentration);
    EXPECT_EQ(a.Injection_start, b.Injection_start);
    EXPECT_EQ(a.Injection_end, b.Injection_end);
    EXPECT_EQ(a.Association_points, b.Association_points);
    EXPECT_EQ(a.T, b.T);
    EXPECT_EQ(a.Y, b.Y);
  }
  // The sheet's dissociation lies where its dissoc_t0_in_export_s says.
  EXPECT_EQ(expected.Cycles[0].Injection_end, 181.04);
}

TEST(Model_run, WorkbenchSeriesReadAsTheirFiles) {
  Messages messages;
  std::vector<Source_row> rows = T200_rows();
  rows.resize(2);
  std::vector<Source_entry> entries = Entries_from_sheet(rows, t200 + "cycles.tsv", Point_locale());
  Class_All_series_in_treatement series;
  // The second row's curves as workbench series of the files' points.
  for (const auto& [file, name] :
       {std::pair{entries[1].Association, std::string("A")}, std::pair{entries[1].Dissociation, std::string("D")}}) {
    // The points are read from the files that the second entry still names here, so this has to
    // happen before its cells are replaced by series names below.
    Data_series_point s;
    s.Nom_serie = name;
    std::ifstream in(file);
    double x = 0.0, y = 0.0;
    while (in >> x >> y) s.Coordinate.push_back({x, y});
    series.Serie.push_back(s);
  }
  // The reference result: the series are passed here too, but the entries still name files. The
  // step of 7 then shows that series are thinned in the same way as files.
  const auto files = Model_cycles_of_entries(entries, series, 7, Point_locale());
  entries[1].Association = Series_cell("A");
  entries[1].Dissociation = Series_cell("D");
  const auto named = Model_cycles_of_entries(entries, series, 7, Point_locale());
  ASSERT_TRUE(files && named);
  EXPECT_TRUE(messages.texts.empty());
  // Cycle 1 is the one whose cells were changed; cycle 0 comes from the same files in both calls.
  EXPECT_EQ(named->Cycles[1].T, files->Cycles[1].T);
  EXPECT_EQ(named->Cycles[1].Y, files->Cycles[1].Y);
  EXPECT_EQ(named->Cycles[1].Injection_end, files->Cycles[1].Injection_end);

  // The association still names a series that exists, so the refusal is about the dissociation.
  // The message counts sources from 1, which makes the second entry 2 of 2.
  entries[1].Dissociation = Series_cell("missing");
  EXPECT_FALSE(Model_cycles_of_entries(entries, series, 7, Point_locale()));
  EXPECT_EQ(messages.texts,
            (std::vector<std::string>{"Source 2 of 2: Error: No series named missing on the tabPage2 tab"}));
}

TEST(Model_run, RowsTheTableCannotFit) {
  struct Case {
    const char* what;
    std::vector<Source_entry> entries;
    std::string message;
  };
  Source_entry blank;
  Source_entry no_concentration;
  no_concentration.Association = t200 + "assoc_c1_1.562ugml.txt";
  // Copied from the entry with a file but no concentration, so that the concentration is the one
  // thing that differs. An empty cell and a negative one get the same message.
  Source_entry bad_concentration = no_concentration;
  bad_concentration.Concentration = "-1e-8";
  Source_entry a = no_concentration, b = no_concentration;
  a.Concentration = b.Concentration = "1e-8";
  a.Sheet.Spot = "A1";
  b.Sheet.Spot = "B1";
  // Blank rows are passed over but still counted: a blank row followed by one without a
  // concentration is reported as source 2 of 2. With nothing but blank rows the table counts as
  // empty.
  const Case cases[] = {
      {"only blank rows", {blank, blank}, "Error: The sources table holds no source"},
      {"no concentration", {blank, no_concentration}, "Source 2 of 2: Error: Concentration must be > 0 M "},
      {"negative concentration", {bad_concentration}, "Source 1 of 1: Error: Concentration must be > 0 M "},
      {"two spots",
       {a, b},
       "Error: The sources hold 2 spots (\"A1\", \"B1\"...): the window fits one spot at a time; tessel-fit --sources fits each"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Made anew for each case, so the comparison below also proves that a refusal says one message
    // and no more.
    Messages messages;
    EXPECT_FALSE(Model_cycles_of_entries(c.entries, Class_All_series_in_treatement{}, 1, Point_locale()));
    EXPECT_EQ(messages.texts, std::vector<std::string>{c.message});
  }
}

TEST(Model_run, GridRowsWithTheirScope) {
  auto cycles = std::make_shared<K::Cycle_set>();
  for (const double c : {1e-8, 4e-8, 1.6e-7}) cycles->Cycles.push_back(Synthetic_cycle(c, 1e5, 1e-3, 50.0));
  K::Terms terms;
  // A local Rmax makes one parameter for each cycle, so three cycles give three Rmax rows beside
  // Kon, Koff and offset, six in total.
  terms.Rmax = K::Rmax_scope::Local;
  terms.Offset = K::Offset_term::Global;
  Model_setup setup;
  // Bounds with Min equal to Max hold a parameter at that value. The offset was asked for as
  // global, but with 0 to 0 its scope in the grid reads fixed.
  ASSERT_FALSE(Set_up_model("1:1", terms, cycles, {{"offset", 0.0, 0.0}}, setup));
  std::vector<std::string> labels, scopes, units;
  for (const Model_grid_row& row : Model_grid_rows(*setup.Model, setup.Bounds, Point_locale())) {
    labels.push_back(row.Label);
    scopes.push_back(row.Scope);
    units.push_back(row.Unit);
  }
  EXPECT_EQ(labels,
            (std::vector<std::string>{"Kon", "Koff", "Rmax (cycle 1)", "Rmax (cycle 2)", "Rmax (cycle 3)", "offset"}));
  EXPECT_EQ(scopes, (std::vector<std::string>{"global", "global", "per cycle", "per cycle", "per cycle", "fixed"}));
  EXPECT_EQ(units, (std::vector<std::string>{"1/(M*s)", "1/s", "RU", "RU", "RU", "RU"}));
}

TEST(Model_run, TermWordsAsTheListsOfferThem) {
  std::vector<std::string> words;
  // The last word of each list is the one furthest from the default, so the text names all six
  // terms.
  for (const Term_choice& choice : Term_choices()) words.push_back(choice.Words.back());
  const auto terms = Terms_of_words(words);
  ASSERT_TRUE(terms);
  EXPECT_EQ(K::Terms_text(*terms),
            "--rmax local --start free --assoc-start free --bulk local --offset local --drift local");
  words.clear();
  // The first words are the defaults, and terms left at their defaults are not written, which
  // gives an empty text.
  for (const Term_choice& choice : Term_choices()) words.push_back(choice.Words.front());
  EXPECT_EQ(K::Terms_text(*Terms_of_words(words)), "");
  // One unknown word is enough to refuse the whole set, even with the others valid.
  words[0] = "shared";
  EXPECT_FALSE(Terms_of_words(words));
  // Every combination of the lists' words gives terms whose words are those words again.
  const auto& choices = Term_choices();
  // Works like an odometer, with at[i] the word chosen from list i. The first list turns fastest,
  // and a list that has used its last word goes back to 0 and moves the next one on: with two
  // words in the first list, the start runs 0,0 then 1,0 then 0,1.
  std::vector<std::size_t> at(choices.size(), 0);
  std::size_t combinations = 0;
  while (true) {
    std::vector<std::string> chosen;
    for (std::size_t i = 0; i < choices.size(); ++i) chosen.push_back(choices[i].Words[at[i]]);
    const auto chosen_terms = Terms_of_words(chosen);
    ASSERT_TRUE(chosen_terms);
    EXPECT_EQ(Words_of_terms(*chosen_terms), chosen);
    ++combinations;
    std::size_t i = 0;
    while (i < at.size() && ++at[i] == choices[i].Words.size()) at[i++] = 0;
    // Getting past the last list means that they have all gone back to 0, so each combination has
    // been tried once.
    if (i == at.size()) break;
  }
  // The product of the lists' lengths. Adding or removing a word in Term_choices changes it, and
  // this number has to follow.
  EXPECT_EQ(combinations, 96u);
}

TEST(Model_run, TypedBoundsAreTheCellsTheDefaultsDidNotPut) {
  struct Case {
    const char* what;
    std::vector<Grid_bound_texts> rows;
    std::vector<K::Named_bound> typed;
    std::string message;
  };
  // A row holds the name, the label, the Min and Max as typed, the two defaults and, in some
  // cases, whether it is a rate constant. A cell counts as typed when its text differs from its
  // default, and one typed cell brings both bounds along: Max 60 over a default of 990 gives 0 to
  // 60. Equal bounds pass and fix the value, while Min above Max is refused. Zero is refused for a
  // rate constant but allowed for a level. Messages use the label, not the name.
  const Case cases[] = {
      {"untouched", {{"Kon", "Kon", "100", "100000000", "100", "100000000"}}, {}, ""},
      {"a Max typed", {{"Rmax_2", "Rmax (cycle 2)", "0", "60", "0", "990"}}, {{"Rmax_2", 0.0, 60.0}}, ""},
      {"fixed", {{"Koff", "Koff", "0.001", "0.001", "1E-06", "1"}}, {{"Koff", 1e-3, 1e-3}}, ""},
      {"not a number",
       {{"Rmax_2", "Rmax (cycle 2)", "0", "6O", "0", "990"}},
       {},
       "Error: Rmax (cycle 2): Max is not a number: 6O"},
      {"crossed", {{"Koff", "Koff", "0.1", "0.01", "1E-06", "1"}}, {}, "Error: Koff: Min is above Max"},
      {"a rate constant at 0",
       {{"Koff", "Koff", "0", "1", "1E-06", "1", true}},
       {},
       "Error: Koff: a rate constant's bounds must be above 0"},
      {"a level at 0", {{"offset", "offset", "0", "0", "-990", "990", false}}, {{"offset", 0.0, 0.0}}, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Messages messages;
    const auto typed = Typed_bounds(c.rows, Point_locale());
    if (!c.message.empty()) {
      EXPECT_FALSE(typed);
      EXPECT_EQ(messages.texts, std::vector<std::string>{c.message});
      // A refused case has no bounds to look at, so it must not reach the checks below that read
      // through typed.
      continue;
    }
    ASSERT_TRUE(typed);
    ASSERT_EQ(typed->size(), c.typed.size());
    for (std::size_t i = 0; i < c.typed.size(); ++i) {
      EXPECT_EQ((*typed)[i].Name, c.typed[i].Name);
      EXPECT_EQ((*typed)[i].Min, c.typed[i].Min);
      EXPECT_EQ((*typed)[i].Max, c.typed[i].Max);
    }
  }
}

// The drawn curve follows the closed form of the model at the fitted constants, and the residuals are the
// measured points less the fitted ones.
TEST(Model_run, CurvesDrawnAreTheClosedFormAndTheResiduals) {
  const double ka = 2e5, kd = 3e-3, rmax = 40.0;
  auto cycles = std::make_shared<K::Cycle_set>();
  for (const double c : {1e-8, 1e-7}) cycles->Cycles.push_back(Synthetic_cycle(c, ka, kd, rmax));
  // One measured point is raised by 0.5 before the model is set up. Its residual has to come out
  // as +0.5, which fixes the sign as measured less fitted, and its neighbours have to stay at 0.
  cycles->Cycles[1].Y[5] += 0.5;
  Model_setup setup;
  ASSERT_FALSE(Set_up_model("1:1", K::Terms{}, cycles, {}, setup));
  ASSERT_EQ(setup.Model->Parameters().size(), 3U);  // Kon, Koff, Rmax
  // The true constants are handed over directly, in the order of the model's parameters, so no fit
  // is run and the curves can be held against exact values.
  const std::vector<double> values = {ka, kd, rmax};
  const Fit_curves curves = Model_fit_curves(*setup.Model, values, Point_locale());
  ASSERT_TRUE(curves.Has_fit);
  ASSERT_EQ(curves.Sources.size(), 2U);
  EXPECT_EQ(curves.Sources[0].Label, "1E-08 M");
  EXPECT_EQ(curves.Sources[1].Label, "1E-07 M");
  for (std::size_t c = 0; c < 2; ++c) {
    SCOPED_TRACE(c);
    const Source_curves& source = curves.Sources[c];
    const double conc = cycles->Cycles[c].Concentration;
    // For the first cycle k is 2e-3 + 3e-3 = 5e-3 /s, req is 40 * 2e-3 / 5e-3 = 16 RU and r0 is 16
    // (1 - e^-0.3) = 4.15 RU.
    const double k = ka * conc + kd;
    const double req = rmax * ka * conc / k;
    const double r0 = req * (1.0 - std::exp(-k * 60.0));
    ASSERT_EQ(source.Fitted.size(), 2 * Fit_curve_points);
    for (const Chart_point& point : source.Fitted) {
      // At exactly 60 s both branches give r0, so it does not matter which side a point on the
      // boundary is counted to.
      const double expected = point.X <= 60.0 ? req * (1.0 - std::exp(-k * point.X))
                                              : r0 * std::exp(-kd * (point.X - 60.0));
      EXPECT_NEAR(point.Y, expected, 1e-9 * rmax) << point.X;
    }
    ASSERT_EQ(source.Residuals.size(), cycles->Cycles[c].T.size());
    for (std::size_t i = 0; i < source.Residuals.size(); ++i) {
      // The tolerance scales with rmax: 1e-9 of 40 RU is 4e-8 RU, room for rounding and far below
      // the 0.5 that was added.
      EXPECT_NEAR(source.Residuals[i].Y, (c == 1 && i == 5) ? 0.5 : 0.0, 1e-9 * rmax);
    }
  }
}

TEST(Model_run, SwarmSettingsFromTheBoxes) {
  Messages messages;
  const Tessel::Data_analyse built_in = Model_swarm_settings();
  Launcher_fields fields = Default_fields(Test_type::Kd, std::nullopt, Point_locale());
  // Neither a directive nor the grid of another type is read.
  fields.textBox_import_path = "/no/such/directive.txt";
  // With a directive path that does not exist and an empty grid, reading either would show up as a
  // refusal or a message. The boxes left at their defaults must then give the built-in settings,
  // field by field.
  fields.dataGridView_variable.clear();
  const auto boxes = Model_swarm_settings_of(fields, Point_locale());
  ASSERT_TRUE(boxes);
  EXPECT_EQ(boxes->Const_social, built_in.Const_social);
  EXPECT_EQ(boxes->Const_cognitive, built_in.Const_cognitive);
  EXPECT_EQ(boxes->Const_constriction, built_in.Const_constriction);
  EXPECT_EQ(boxes->Inertia_max, built_in.Inertia_max);
  EXPECT_EQ(boxes->Inertia_Min, built_in.Inertia_Min);
  EXPECT_EQ(boxes->Nb_Itera_Max, built_in.Nb_Itera_Max);
  EXPECT_EQ(boxes->Nb_Swarm_Initial, built_in.Nb_Swarm_Initial);
  EXPECT_EQ(boxes->Nb_Swarm_max, built_in.Nb_Swarm_max);
  EXPECT_EQ(boxes->Nb_Parti_par_Swarm_max, built_in.Nb_Parti_par_Swarm_max);
  EXPECT_EQ(boxes->Nb_Parti_par_Swarm_Initial, built_in.Nb_Parti_par_Swarm_Initial);
  EXPECT_EQ(boxes->Nb_Parti_par_Swarm_Min, built_in.Nb_Parti_par_Swarm_Min);
  EXPECT_EQ(boxes->Nb_itera_no_new, built_in.Nb_itera_no_new);
  EXPECT_EQ(boxes->Pourcent_Mutation, built_in.Pourcent_Mutation);
  EXPECT_EQ(boxes->Pourcent_Mutation_Genesis, built_in.Pourcent_Mutation_Genesis);
  EXPECT_EQ(boxes->Chance_mutation, built_in.Chance_mutation);
  EXPECT_TRUE(messages.texts.empty());

  fields.textBox_nb_iteration = "40";
  fields.textBox_nb_itera_sans_Best_G = "12";
  const auto typed = Model_swarm_settings_of(fields, Point_locale());
  ASSERT_TRUE(typed);
  EXPECT_EQ(typed->Nb_Itera_Max, 40U);
  EXPECT_EQ(typed->Nb_itera_no_new, 12U);

  // A box that does not read is refused with the message a test type's run shows for it.
  fields.textBox_nb_iteration = "forty";
  EXPECT_FALSE(Model_swarm_settings_of(fields, Point_locale()));
  // Kept as a copy before the list is cleared, so that the second refusal can be compared with it
  // alone.
  const std::vector<std::string> refused = messages.texts;
  ASSERT_EQ(refused.size(), 1U);
  messages.texts.clear();
  Tot_data store;
  // Prepare_run is given no locale argument, unlike Model_swarm_settings_of, so the store carries
  // it. The fields differ from the defaults in the iteration box alone, which makes that box the
  // cause of the refusal.
  store.Locale_nombre = Point_locale();
  Launcher_fields type_fields = Default_fields(Test_type::Kd, std::nullopt, Point_locale());
  type_fields.textBox_nb_iteration = "forty";
  EXPECT_FALSE(Prepare_run(store, type_fields).Start_run);
  EXPECT_EQ(messages.texts, refused);
}

TEST(Model_run, DerivedConstantsAsTheReadOutShowsThem) {
  Model_fit_record record;
  record.Fit.Statistics.Ssr = 12.5;
  record.Fit.Statistics.R_square = 0.75;
  K::Derived_statistics kd;
  kd.Value = 1.0218e-7;
  kd.Standard_error = 3.1e-9;
  // Names, units and derived values are parallel lists, matched by index. A single constant is
  // shown without its name, since the read-out is already the one for KD.
  record.Derived_names = {"KD"};
  record.Derived_units = {"M"};
  record.Fit.Derived = {kd};
  Model_result_texts texts = Model_result_texts_of(record, Point_locale());
  EXPECT_EQ(texts.KD, "1.0218E-07 ± 3.1E-09 M");
  EXPECT_EQ(texts.Fit_Square, "12.5");
  EXPECT_EQ(texts.Correlation_Coef, "0.75");
  // No standard error is set, so this value is shown without the ± part. With two constants each
  // gets its name in front, and they are joined by a semicolon.
  K::Derived_statistics second;
  second.Value = 2e-9;
  record.Derived_names = {"KD_1", "KD_2"};
  record.Derived_units = {"M", "M"};
  record.Fit.Derived = {kd, second};
  texts = Model_result_texts_of(record, Point_locale());
  EXPECT_EQ(texts.KD, "KD_1 1.0218E-07 ± 3.1E-09 M; KD_2 2E-09 M");
}

TEST(Model_run, StoreBlocksListTheCycles) {
  Tot_data store;
  // The count is smaller than the number of blocks on purpose: a block past it must be left out
  // even though it exists.
  store.Nb_bloc_donnee = 2;
  store.Rep_Bloc_donnee.resize(3);
  Rep_donnee_class& block = store.Rep_Bloc_donnee[0];
  // The first curve is the association, whose Cli_Val_Z holds the concentration, and the second is
  // the dissociation on its own time axis starting at 0.
  block.Rep_donnee.resize(2);
  block.Rep_donnee[0].Cli_Val_X = {0.0, 1.0, 2.0};
  block.Rep_donnee[0].Cli_Val_Y = {0.0, 5.0, 7.0};
  block.Rep_donnee[0].Cli_Val_Z = {3e-8};
  block.Rep_donnee[0].Nb_value = 3;
  block.Rep_donnee[1].Cli_Val_X = {0.0, 1.0};
  block.Rep_donnee[1].Cli_Val_Y = {7.0, 6.0};
  block.Rep_donnee[1].Nb_value = 2;
  // The dissociation is moved by this time, so its 0 and 1 become 2.5 and 3.5. The injection's end
  // is 2.5 as well, not the last association time of 2.
  block.Temps_fin_association = 2.5;
  const auto cycles = Cycles_of_store(store);
  // The second block holds no curve, the third is past the count.
  ASSERT_EQ(cycles->Cycles.size(), 1U);
  const K::Cycle& cycle = cycles->Cycles[0];
  EXPECT_EQ(cycle.T, (std::vector<double>{0.0, 1.0, 2.0, 2.5, 3.5}));
  EXPECT_EQ(cycle.Y, (std::vector<double>{0.0, 5.0, 7.0, 7.0, 6.0}));
  EXPECT_EQ(cycle.Association_points, 3U);
  EXPECT_EQ(cycle.Concentration, 3e-8);
  EXPECT_EQ(cycle.Injection_end, 2.5);
}

}  // namespace
}  // namespace Brenvale
