// The background run: data sets built once from the store, the repetition and parameter-set rules,
// cancellation points, saving or showing results, the data checks and the results-file failure.
#include "run/background_run.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <functional>
#include <random>
#include <set>
#include <thread>

#include "run/fit_notes.h"
#include "run/results_file.h"
#include "run_fixtures.h"

namespace Brenvale {
namespace {

using namespace testing_support;
using Job = Tessel::Data_analyse;

// Checks a repeated curve fit from its input data to its output. Fixtures build a store, Inputs
// wraps it, and Run_analysis is driven with either a scripted engine, whose results identify the
// call, or the real one. The sink below records what a run shows and lets a hook act in the middle
// of it. The expected order in a repetition is bounds, engine, results, progress, and the
// cancellation and file tests cut in between these steps. Helpers that build the job, choose the
// parameter set, draw seeds and copy results are also tested directly.
struct Recording_sink : Run_sink {
  std::vector<std::vector<double>> bounds_min;
  std::vector<std::vector<double>> bounds_max;
  std::vector<std::vector<double>> results;
  std::vector<std::array<std::int32_t, 2>> progress;
  // Holds addresses, not pairs: a run that passes the same array object each time leaves one entry
  // here, however many reports it makes. The pointers are counted and not dereferenced.
  std::set<const void*> progress_objects;
  std::vector<std::string> messages;
  // Both hooks are empty unless a test sets them. They run after the call has been recorded, so a
  // hook that looks at bounds_min.size() already counts the call it is in.
  std::function<void()> on_bounds;
  std::function<void()> on_results;

  void Show_bounds(const std::vector<double>& min, const std::vector<double>& max) override {
    bounds_min.push_back(min);
    bounds_max.push_back(max);
    if (on_bounds) {
      on_bounds();
    }
  }
  void Show_results(const std::vector<double>& values) override {
    results.push_back(values);
    if (on_results) {
      on_results();
    }
  }
  void Report_progress(const std::array<std::int32_t, 2>& pair) override {
    progress.push_back(pair);
    progress_objects.insert(&pair);
  }
  void Show_message(const std::string& text) override { messages.push_back(text); }
  std::vector<Fit_record> fits;
  void Report_fit(const Fit_record& record) override { fits.push_back(record); }
};

// Stands in for the engine where a test needs to see or steer each call; results tell calls apart.
struct Engine_log {
  // Runs parallel to jobs: each call adds one entry to both, so seeds[r] and jobs[r] belong to the
  // same repetition.
  std::vector<std::uint32_t> seeds;
  std::vector<Job> jobs;  // the record as each call received it
  std::function<void(std::size_t call)> during_call;

  // The returned function captures this, so the Engine_log has to stay in place and outlive the
  // run that uses it. The tests keep both in one scope for that reason.
  std::function<void(std::unique_ptr<Job>&, std::uint32_t)> Engine() {
    return [this](std::unique_ptr<Job>& job, std::uint32_t seed) {
      seeds.push_back(seed);
      // The copy is taken before any result is written, so bounds and settings can be checked as
      // they arrived. Counting after the push makes the first call number 1.
      jobs.push_back(*job);
      const std::size_t call = jobs.size();
      job->All_val_Result.assign(job->nb_Var, 0.0);
      for (std::uint32_t i = 0; i < job->nb_Var; ++i) {
        // Call 3 with three variables yields 300, 301, 302 and an error of 3.5, so a value found
        // later in the sink or the store tells which call and which variable it came from.
        job->All_val_Result[i] = 100.0 * static_cast<double>(call) + i;
      }
      job->Fit_Result = static_cast<double>(call) + 0.5;
      job->Duration_Result = 0.25;
      job->Meilleur_type_de_warm_Result = 1;
      job->Nb_Parti_Vivante_Result = 7;
      // The hook comes last, when the job already holds complete results. A cancel raised here
      // therefore shows that the run discards a finished result, not that there was none to read.
      if (during_call) {
        during_call(call);
      }
    };
  }
};

// Gives inputs that pass the data checks for a sound store: a path and a read step of 1 in both
// slots. Only a pointer to the store is kept, so the store must outlive the inputs. No engine is
// set, and tests that leave it so run the real one.
Run_inputs Inputs(Tot_data& store) {
  Run_inputs inputs;
  inputs.store = &store;
  inputs.reader.path_map = {"kon.txt", "koff.txt"};
  inputs.reader.saut_data = {1, 1};
  inputs.reader.nb_ligne_data = {3, 3};
  inputs.data_path_present = true;
  return inputs;
}

// Compares each set with the curve it came from. A result of std::nullopt from Build_job_data
// means that nothing stops the run.
TEST(Build_job_data, EachDataSetHoldsExactlyItsCurvesPoints) {
  struct Case {
    const char* name;
    std::uint16_t type_test;
    std::vector<std::vector<list_donnee>> blocks;
    std::array<std::uint32_t, 2> nb_ligne_data;  // of the file last loaded: must not size the sets
    std::array<std::uint32_t, 2> saut_data;
  };
  const Case cases[] = {
      {"Kd read with step 2", 0, {{Kd_curve(5)}}, {10, 0}, {2, 0}},
      {"Kon, no phantom point", 1, {{Time_curve(10, 50.0, 1e-8)}}, {10, 0}, {1, 0}},
      {"Koff, blocks of different lengths", 2, {{Time_curve(5, 50.0)}, {Time_curve(12, 40.0)}}, {5, 0}, {1, 0}},
      {"Kon et Koff", 3, {{Time_curve(6, 0.0, 3e-9), Time_curve(9, 60.0, 3e-9)}}, {6, 9}, {1, 1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Tot_data store = Store(c.type_test, c.blocks);
    Run_inputs inputs = Inputs(store);
    // The reader's numbers are made to disagree with the store on purpose. The two Koff blocks are
    // built with 5 and 12 points while the reader knows one length, 5, so sizes taken from it
    // would cut the second block short.
    inputs.reader.nb_ligne_data = c.nb_ligne_data;
    inputs.reader.saut_data = c.saut_data;
    Job job;
    ASSERT_EQ(Build_job_data(inputs, job), std::nullopt);
    EXPECT_EQ(job.Type_test, c.type_test);
    EXPECT_EQ(job.Nb_bloc_donnee, c.blocks.size());
    ASSERT_EQ(job.Bloc_set_val.size(), c.blocks.size());
    // Type 3 pairs two curves in each block, association then dissociation; the other types have
    // one curve per block.
    EXPECT_EQ(job.Size_set_val, c.type_test == 3 ? 2 : 1);
    for (std::size_t b = 0; b < c.blocks.size(); ++b) {
      ASSERT_EQ(job.Bloc_set_val[b].size(), c.blocks[b].size());
      for (std::size_t s = 0; s < c.blocks[b].size(); ++s) {
        const list_donnee& curve = c.blocks[b][s];
        const Job::Ensemble_X_et_Y& set = job.Bloc_set_val[b][s];
        EXPECT_EQ(set.Taille_x_y, static_cast<std::int32_t>(curve.Nb_value));
        // Curve lists can be longer than Nb_value, so just the first Nb_value entries are
        // expected. Comparing whole vectors also catches an extra point at the end, which an
        // element loop up to Taille_x_y could miss.
        EXPECT_EQ(set.X, std::vector<double>(curve.Cli_Val_X.begin(), curve.Cli_Val_X.begin() + curve.Nb_value));
        EXPECT_EQ(set.Y, std::vector<double>(curve.Cli_Val_Y.begin(), curve.Cli_Val_Y.begin() + curve.Nb_value));
        ASSERT_EQ(set.Z.size(), 1U);
        // Z has one element in every set, but it is the concentration just for the association
        // curve, the first set of types 1 and 3. In the type 3 case both curves are built with
        // 3e-9, yet the second set must hold 0.
        const bool carries_concentration = s == 0 && (c.type_test == 1 || c.type_test == 3);
        EXPECT_EQ(set.Z[0], carries_concentration ? curve.Cli_Val_Z[0] : 0.0);
      }
    }
  }
}

// Each case starts from a store and inputs that would pass, then makes one change, so the message
// can be traced to that change. Cases that expect an empty text mark where a check must not fire.
TEST(Build_job_data, MissingDataStopsWithTheTypesMessage) {
  struct Case {
    const char* name;
    std::uint16_t type_test;
    std::function<void(Tot_data&, Run_inputs&)> change;
    const char* expected;  // "" when the run may go on
  };
  const auto no_path = [](Tot_data&, Run_inputs& in) { in.data_path_present = false; };
  const Case cases[] = {
      {"Kd, no data path", 0, no_path, "Error: No Kd file path "},
      {"Kon, no data path", 1, no_path, "Error: No Kon file path "},
      {"Koff, no data path, source 0", 2,
       [](Tot_data&, Run_inputs& in) {
         // The source number is set to 0 explicitly so that nothing makes up for the missing path;
         // the next case shows that a source number of 2 does.
         in.data_path_present = false;
         in.source_number = 0;
       },
       "Error: No Koff file path "},
      {"Kd, no data path but source 2", 0,
       [](Tot_data&, Run_inputs& in) {
         in.data_path_present = false;
         in.source_number = 2;
       },
       ""},
      {"Kon et Koff, slot 0 empty", 3, [](Tot_data&, Run_inputs& in) { in.reader.path_map[0].clear(); },
       "Error: No Kon file path "},
      {"Kon et Koff, slot 1 empty", 3, [](Tot_data&, Run_inputs& in) { in.reader.path_map[1].clear(); },
       "Error: No Koff file path "},
      {"Kd, no block", 0, [](Tot_data& s, Run_inputs&) { s.Nb_bloc_donnee = 0; }, "Error: No Kd file path "},
      {"Kon et Koff, no block", 3, [](Tot_data& s, Run_inputs&) { s.Nb_bloc_donnee = 0; },
       "Error: No Kon file path "},
      {"Koff, second block without points", 2,
       [](Tot_data& s, Run_inputs&) {
         // The container and the counter grow together, so the stop comes from the second block
         // having no points. The case after this one raises the counter alone, to 3 with one block
         // held, and must stop as well.
         s.change_size_Bloc_donnee(s.Rep_Bloc_donnee, 2);
         s.Nb_bloc_donnee = 2;
       },
       "Error: No Koff file path "},
      {"Kon, more blocks counted than held", 1, [](Tot_data& s, Run_inputs&) { s.Nb_bloc_donnee = 3; },
       "Error: No Kon file path "},
      {"Kon et Koff, no dissociation curve", 3,
       [](Tot_data& s, Run_inputs&) { s.Rep_Bloc_donnee[0].Rep_donnee.resize(1); }, "Error: No Koff file path "},
      {"Kon et Koff, association without points", 3,
       [](Tot_data& s, Run_inputs&) { s.Rep_Bloc_donnee[0].Rep_donnee[0].Nb_value = 0; },
       "Error: No Kon file path "},
      {"Kd, read step 0", 0, [](Tot_data&, Run_inputs& in) { in.reader.saut_data[0] = 0; },
       "Error: Pass over Data of the Kd file is 0, load the file again "},
      {"Kon et Koff, read step 0 in slot 1", 3, [](Tot_data&, Run_inputs& in) { in.reader.saut_data[1] = 0; },
       "Error: Pass over Data of the Koff file is 0, load the file again "},
      {"Unknown test type", 4, [](Tot_data&, Run_inputs&) {}, "Error: Unknown test type 4 "},
      {"Kon, concentration never given", 1,
       [](Tot_data& s, Run_inputs&) { s.Rep_Bloc_donnee[0].Rep_donnee[0].Cli_Val_Z = {0.0}; },
       "Error: Concentration must be > 0 M "},
      {"Kon et Koff, concentration list empty", 3,
       [](Tot_data& s, Run_inputs&) { s.Rep_Bloc_donnee[0].Rep_donnee[0].Cli_Val_Z.clear(); },
       "Error: Concentration must be > 0 M "},
      {"Koff, times in reverse order", 2,
       [](Tot_data& s, Run_inputs&) {
         // Reversing the first four times puts 3 and then 2 at the front, and the message quotes
         // that first step back, not the later ones.
         std::vector<double>& x = s.Rep_Bloc_donnee[0].Rep_donnee[0].Cli_Val_X;
         std::reverse(x.begin(), x.begin() + 4);
       },
       "Error: The times of the Koff curve go back from 3 to 2: sort its file by time "},
      {"Kon et Koff, second source's dissociation going back once", 3,
       [](Tot_data& s, Run_inputs&) {
         s.change_size_Bloc_donnee(s.Rep_Bloc_donnee, 2);
         s.Nb_bloc_donnee = 2;
         // Copying the whole first block keeps the second one valid in every other respect.
         // Setting its third time to 9.5 leaves 3 after it, hence "from 9.5 to 3". The message
         // counts sources from 1 and names the source here, unlike in the single-block case above.
         s.Rep_Bloc_donnee[1] = s.Rep_Bloc_donnee[0];
         s.Rep_Bloc_donnee[1].Rep_donnee[1].Cli_Val_X[2] = 9.5;
       },
       "Error: The times of the Koff curve of source 2 go back from 9.5 to 3: sort its file by time "},
      {"Koff, responses too small for their squares", 2,
       [](Tot_data& s, Run_inputs&) {
         // The largest response becomes 9e-201, whose square, about 8e-401, is below the smallest
         // double and would turn to 0. The next case shows the other end, where -2e150 is reported
         // as 2E+150: size counts, not sign.
         for (double& y : s.Rep_Bloc_donnee[0].Rep_donnee[0].Cli_Val_Y) y *= 1e-201;
       },
       "Error: The largest response is 9E-201: give the responses in other units, so that the largest lies between "
       "1E-100 and 1E+100 "},
      {"Kon et Koff, one response too large", 3,
       [](Tot_data& s, Run_inputs&) { s.Rep_Bloc_donnee[0].Rep_donnee[1].Cli_Val_Y[1] = -2e150; },
       "Error: The largest response is 2E+150: give the responses in other units, so that the largest lies between "
       "1E-100 and 1E+100 "},
      {"Koff, responses of 1e-99 RU", 2,
       [](Tot_data& s, Run_inputs&) {
         // The largest response is now 9e-99, just above the lower limit of 1e-100, so the run may
         // go on.
         for (double& y : s.Rep_Bloc_donnee[0].Rep_donnee[0].Cli_Val_Y) y *= 1e-99;
       },
       ""},
      {"Koff, all zero", 2,
       [](Tot_data& s, Run_inputs&) {
         // A maximum of exactly 0 also lies below 1e-100 but is accepted: the limit concerns
         // responses that are too small, not a flat curve of zeros.
         for (double& y : s.Rep_Bloc_donnee[0].Rep_donnee[0].Cli_Val_Y) y = 0.0;
       },
       ""},
      {"Kd, concentrations from high to low", 0,
       [](Tot_data& s, Run_inputs&) {
         // For Kd the X values are concentrations, not times, so the rule against going back does
         // not apply and descending order must pass.
         std::vector<double>& x = s.Rep_Bloc_donnee[0].Rep_donnee[0].Cli_Val_X;
         std::reverse(x.begin(), x.begin() + 4);
       },
       ""},
      {"Kon et Koff, multi-source loads cleared both paths", 3,
       [](Tot_data&, Run_inputs& in) {
         // With two sources both empty paths are accepted, whereas one empty slot stopped the run
         // in the earlier cases that left the source number alone.
         in.reader.path_map = {"", ""};
         in.source_number = 2;
       },
       ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Type 3 needs both curves in its block. The single curve for the other types carries a
    // concentration, so a Kon case passes that check until its change takes it away.
    const std::vector<list_donnee> curves =
        c.type_test == 3 ? std::vector<list_donnee>{Time_curve(4, 0.0, 1e-9), Time_curve(4, 9.0)}
                         : std::vector<list_donnee>{Time_curve(4, 9.0, 1e-9)};
    Tot_data store = Store(c.type_test, {curves});
    Run_inputs inputs = Inputs(store);
    // The change is applied after Inputs has stored the pointer, so edits to the store and to the
    // reader both reach Build_job_data.
    c.change(store, inputs);
    Job job;
    EXPECT_EQ(Build_job_data(inputs, job).value_or(""), c.expected);
  }
}

TEST(Run_analysis, DataCheckStopShowsOneMessageAndCallsNoEngine) {
  Tot_data store = Store(3, {{Time_curve(4, 0.0, 1e-9), Time_curve(4, 9.0)}});
  // Three repetitions are asked for, yet one message is expected: the data check belongs to the
  // run as a whole and comes before the first bounds are shown.
  store.Nb_itera_a_faire = 3;
  Run_inputs inputs = Inputs(store);
  inputs.reader.path_map[1].clear();
  Engine_log engine;
  inputs.engine = engine.Engine();
  Recording_sink sink;
  Run_analysis(inputs, sink);
  EXPECT_EQ(sink.messages, std::vector<std::string>{"Error: No Koff file path "});
  EXPECT_EQ(store.String_dans_Box, "Error: No Koff file path ");
  // A data stop is reported through the sink and String_dans_Box; this flag must stay clear.
  EXPECT_FALSE(store.Erreur_detecte);
  EXPECT_TRUE(engine.jobs.empty());
  EXPECT_TRUE(sink.bounds_min.empty());
  EXPECT_TRUE(sink.progress.empty());
}

// Repetition r uses set r just when the run comes from a directive and its line count equals the
// number of repetitions; otherwise set 0 serves every repetition. With 3 lines and 5 repetitions,
// all five use set 0. A total of 0 or -2 runs nothing.
TEST(Run_analysis, RepetitionCountAndParameterSetRule) {
  struct Case {
    const char* name;
    bool directive_run;
    std::size_t nb_sets;
    std::int32_t nb_ligne_in_import;
    std::int32_t total;
    std::vector<std::size_t> sets_used;
  };
  const Case cases[] = {
      {"window run", false, 1, 0, 1, {0}},
      {"window run, Nb Test 4", false, 1, 0, 4, {0, 0, 0, 0}},
      {"directive, as many lines as repetitions", true, 3, 3, 3, {0, 1, 2}},
      {"directive, more repetitions than lines", true, 3, 3, 5, {0, 0, 0, 0, 0}},
      {"window run after a directive of as many lines", false, 3, 3, 3, {0, 0, 0}},
      {"no repetition", true, 2, 2, 0, {}},
      {"negative count", false, 1, 0, -2, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Tot_data store = Store(0, {{Kd_curve(6)}});
    store.Central_variable.resize(c.nb_sets, Small_set(0));
    for (std::size_t k = 0; k < c.nb_sets; ++k) {
      store.Central_variable[k].All_val_Max[0] = 1000.0 + static_cast<double>(k);  // tells the sets apart
    }
    store.nb_ligne_in_import = c.nb_ligne_in_import;
    store.Nb_itera_a_faire = c.total;
    Run_inputs inputs = Inputs(store);
    inputs.directive_run = c.directive_run;
    Engine_log engine;
    inputs.engine = engine.Engine();
    Recording_sink sink;
    Run_analysis(inputs, sink);

    // The length of sets_used doubles as the expected number of engine calls. The assertions stop
    // the test here if a count is off, before the loop indexes jobs and progress.
    ASSERT_EQ(engine.jobs.size(), c.sets_used.size());
    ASSERT_EQ(sink.progress.size(), c.sets_used.size());
    for (std::size_t r = 0; r < c.sets_used.size(); ++r) {
      const double expected_max = 1000.0 + static_cast<double>(c.sets_used[r]);
      EXPECT_EQ(engine.jobs[r].All_val_Max[0], expected_max);
      EXPECT_EQ(sink.bounds_max[r][0], expected_max);
      // The pair is the requested total followed by the number of repetitions finished, counted
      // from 1: the second of four reports {4, 2}.
      const std::array<std::int32_t, 2> pair = {c.total, static_cast<std::int32_t>(r + 1)};
      EXPECT_EQ(sink.progress[r], pair);
      // Every set holds the results of the last repetition that used it.
      const std::size_t last_use = c.sets_used.size() - 1 -
          static_cast<std::size_t>(std::distance(
              c.sets_used.rbegin(), std::find(c.sets_used.rbegin(), c.sets_used.rend(), c.sets_used[r])));
      // The search from the back finds the last repetition that used this set. For {0, 0, 0, 0}
      // that is index 3, so the set must hold 4.5 from the fourth call; for {0, 1, 2} set 1 was
      // last used at index 1 and holds 2.5.
      EXPECT_EQ(store.Central_variable[c.sets_used[r]].Fit_Result, static_cast<double>(last_use + 1) + 0.5);
    }
    // At most one, not exactly one, because the cases without repetitions report no progress at
    // all.
    EXPECT_LE(sink.progress_objects.size(), 1U);
    EXPECT_TRUE(sink.messages.empty());
  }
}

TEST(Run_analysis, CancellationPoints) {
  struct Case {
    const char* name;
    // Called once before the run. It either raises the flag at once or installs a hook that raises
    // it at a chosen step.
    std::function<void(std::atomic<bool>&, Recording_sink&, Engine_log&)> arm;
    std::size_t engine_calls;
    std::size_t results_shown;
    std::size_t progress_reports;
  };
  const Case cases[] = {
      {"before the run", [](std::atomic<bool>& flag, Recording_sink&, Engine_log&) { flag = true; }, 0, 0, 0},
      {"before the second engine call",
       [](std::atomic<bool>& flag, Recording_sink& sink, Engine_log&) {
         // Bounds are shown once per repetition before its engine call, so the second showing
         // falls between the first repetition's progress report and the second call. That second
         // call must not happen.
         sink.on_bounds = [&flag, &sink] {
           if (sink.bounds_min.size() == 2) {
             flag = true;
           }
         };
       },
       1, 1, 1},
      {"during the first engine call",
       [](std::atomic<bool>& flag, Recording_sink&, Engine_log& engine) {
         // The engine still returns normally with results in the job, but they are neither shown
         // nor counted as progress.
         engine.during_call = [&flag](std::size_t) { flag = true; };
       },
       1, 0, 0},
      {"after the first results were shown",
       [](std::atomic<bool>& flag, Recording_sink& sink, Engine_log&) {
         // Results already shown stay shown, while the progress report that would follow is
         // dropped.
         sink.on_results = [&flag] { flag = true; };
       },
       1, 1, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Tot_data store = Store(0, {{Kd_curve(6)}});
    store.Nb_itera_a_faire = 3;
    Run_inputs inputs = Inputs(store);
    Engine_log engine;
    inputs.engine = engine.Engine();
    Recording_sink sink;
    c.arm(*inputs.cancel, sink, engine);
    Run_analysis(inputs, sink);
    EXPECT_EQ(engine.jobs.size(), c.engine_calls);
    EXPECT_EQ(sink.results.size(), c.results_shown);
    EXPECT_EQ(sink.progress.size(), c.progress_reports);
    // The scripted engine puts 1.5 in the job on its first call, so a set that still reads 0
    // proves the results were not copied back.
    if (c.results_shown == 0) {
      // The interrupted repetition's results are not read back.
      EXPECT_EQ(store.Central_variable[0].Fit_Result, 0.0);
    }
  }
}

class Saving_run : public Results_folder {
 protected:
  Saving_run() : Results_folder("run_saving_") {}

  void SetUp() override {
    // GoogleTest calls just the most derived SetUp, so the base's has to be called by hand, and
    // before Results_path() is used.
    Results_folder::SetUp();
    store_ = Store(0, {{Kd_curve(6)}});
    store_.Nb_itera_a_faire = 3;
    store_.Sauvegarde = true;
    store_.saved_path = Results_path();
  }
};

TEST_F(Saving_run, WritesOneLinePerRepetitionAndLeavesTheGrid) {
  Run_inputs inputs = Inputs(store_);
  Engine_log engine;
  inputs.engine = engine.Engine();
  Recording_sink sink;
  Run_analysis(inputs, sink);
  EXPECT_EQ(engine.jobs.size(), 3U);
  // With saving on, results go to the file and not to the sink; the next test turns saving off and
  // expects the reverse.
  EXPECT_TRUE(sink.results.empty());
  EXPECT_TRUE(sink.messages.empty());
  const Variable& set = store_.Central_variable[0];
  EXPECT_EQ(set.Fit_Result, 3.5);
  const std::string text = Contents();
  // rfind with position 0 can match at the very start alone, so this is a test that the file
  // begins with the header.
  EXPECT_EQ(text.rfind(Result_file_header(0, false), 0), 0U);
  const std::string last = Result_line(set, 0, false, Point_locale());
  // The set still holds the third repetition's results, so formatting it again must give the
  // file's last line. substr would throw if the file were shorter than that line.
  EXPECT_EQ(text.substr(text.size() - last.size()), last);
  std::size_t lines = 0;
  for (std::size_t pos = text.find("\r\n"); pos != std::string::npos; pos = text.find("\r\n", pos + 2)) {
    ++lines;
  }
  // One header and three result lines, each ended by \r\n.
  EXPECT_EQ(lines, 4U);
}

TEST_F(Saving_run, WithoutSavingTheGridShowsEachRepetitionsResults) {
  store_.Sauvegarde = false;
  Run_inputs inputs = Inputs(store_);
  Engine_log engine;
  inputs.engine = engine.Engine();
  Recording_sink sink;
  Run_analysis(inputs, sink);
  ASSERT_EQ(sink.results.size(), 3U);
  // The third call's values, one for each of the three variables.
  EXPECT_EQ(sink.results.back(), (std::vector<double>{300.0, 301.0, 302.0}));
  EXPECT_FALSE(std::filesystem::exists(store_.saved_path));
}

TEST_F(Saving_run, UnwritableResultsFileStopsTheRunWithAMessage) {
  Run_inputs inputs = Inputs(store_);
  Engine_log engine;
  engine.during_call = [this](std::size_t call) {
    // By the second call the first result line is on disk. The file must be removed first, since a
    // folder cannot be created over it; the write after this call then fails.
    if (call == 2) {  // the path turns into a folder between two lines
      std::filesystem::remove(store_.saved_path);
      std::filesystem::create_directory(store_.saved_path);
    }
  };
  inputs.engine = engine.Engine();
  Recording_sink sink;
  Run_analysis(inputs, sink);
  EXPECT_EQ(engine.jobs.size(), 2U);
  // The second fit ran, but its line was not written, so it is not reported as done, and the third
  // repetition does not start.
  EXPECT_EQ(sink.progress, (std::vector<std::array<std::int32_t, 2>>{{3, 1}}));
  EXPECT_EQ(sink.messages, std::vector<std::string>{"Error: Results file cannot be written: " +
                                                    store_.saved_path +
                                                    " (Is a directory) ; result lines written by this run: 1 "});
  EXPECT_FALSE(store_.Erreur_detecte);
}

TEST_F(Saving_run, ResultsFileInAMissingFolderStopsAfterTheFirstFit) {
  // The missing folder shows up when the first line is written, not before the run. Hence one
  // engine call is made, no progress is reported and the message counts 0 lines.
  store_.saved_path = (dir_ / "no folder" / "results.txt").string();
  Run_inputs inputs = Inputs(store_);
  Engine_log engine;
  inputs.engine = engine.Engine();
  Recording_sink sink;
  Run_analysis(inputs, sink);
  EXPECT_EQ(engine.jobs.size(), 1U);
  EXPECT_TRUE(sink.progress.empty());
  EXPECT_EQ(sink.messages, std::vector<std::string>{"Error: Results file cannot be written: " + store_.saved_path +
                                                    " (No such file or directory) ; result lines written by this "
                                                    "run: 0 "});
}

// The count passed in decides, not the set's own nb_Var: five entries with a count of 2 give lists
// of two. The numbers 11 to 14 differ so that two settings swapped on the way would show.
TEST(Write_settings_and_bounds, EverySettingReachesTheJob) {
  Variable set = Small_set(3);  // lists of five entries
  set.All_val_Min = {1.0, 2.0, 3.0, 4.0, 5.0};
  set.All_val_Max = {11.0, 12.0, 13.0, 14.0, 15.0};
  set.Val_variable = {true, false, true, true, true};
  set.nb_Var = 5;
  set.Chance_mutation = 11;
  set.Pourcent_Mutation = 12;
  set.Pourcent_Mutation_Genesis = 13;
  set.Nb_itera_no_new = 14;
  set.Ratio_initial_explo = 99;
  Job job;
  Write_settings_and_bounds(set, 2, job);  // only the first two variables are exchanged
  EXPECT_EQ(job.nb_Var, 2U);
  EXPECT_EQ(job.All_val_Min, (std::vector<double>{1.0, 2.0}));
  EXPECT_EQ(job.All_val_Max, (std::vector<double>{11.0, 12.0}));
  EXPECT_EQ(job.Val_variable, (std::vector<bool>{true, false}));
  EXPECT_EQ(job.Const_social, (std::vector<float>{0.5F, 1.0F, 2.0F}));
  EXPECT_EQ(job.Const_cognitive, (std::vector<float>{0.5F, 1.0F, 2.0F}));
  EXPECT_EQ(job.Const_constriction, (std::vector<float>{0.1F, 0.7F, 0.9F}));
  EXPECT_EQ(job.Inertia_max, 0.9F);
  EXPECT_EQ(job.Inertia_Min, 0.4F);
  EXPECT_EQ(job.Chance_mutation, 11U);
  EXPECT_EQ(job.Pourcent_Mutation, 12U);
  EXPECT_EQ(job.Pourcent_Mutation_Genesis, 13U);
  EXPECT_EQ(job.Nb_itera_no_new, 14U);
  EXPECT_EQ(job.Nb_Swarm_max, 8U);
  EXPECT_EQ(job.Nb_Swarm_Initial, 5U);
  EXPECT_EQ(job.Nb_Parti_par_Swarm_max, 10U);
  EXPECT_EQ(job.Nb_Parti_par_Swarm_Min, 4U);
  EXPECT_EQ(job.Nb_Parti_par_Swarm_Initial, 6U);
  EXPECT_EQ(job.Nb_Itera_Max, 30U);
  // The 99 given to Ratio_initial_explo must not turn up here.
  EXPECT_EQ(job.Spare_int, 0);
}

// The counters 5 to 8 and the other values are all different, so a result written to the wrong
// field fails. The fractions are exact in binary, which allows comparison with EXPECT_EQ.
TEST(Read_results, EveryResultReachesTheSet) {
  Job job;
  job.All_val_Result = {1.5, 2.5, 3.5, 4.5};
  job.Meilleur_type_de_warm_Result = 1;
  job.Social_Result = 1.25F;
  job.Cognitive_Result = 1.5F;
  job.Contriction_Result = 0.75F;
  job.Nb_Parti_Vivante_Result = 5;
  job.Nb_Parti_Morte_Result = 6;
  job.Nb_Tour_depuis_Purge_Result = 7;
  job.Nb_Tour_Vivant_Result = 8;
  job.Duration_Result = 0.125;
  job.Fit_Result = 9.5;
  Variable set;
  Read_results(job, 1, set);
  EXPECT_EQ(set.All_val_Result, (std::vector<double>{1.5, 2.5, 3.5, 4.5}));
  EXPECT_TRUE(set.Meilleur_type_de_warm_Result);
  EXPECT_EQ(set.Social_Result, 1.25F);
  EXPECT_EQ(set.Cognitive_Result, 1.5F);
  EXPECT_EQ(set.Contriction_Result, 0.75F);
  EXPECT_EQ(set.Nb_Parti_Vivante_Result, 5);
  EXPECT_EQ(set.Nb_Parti_Morte_Result, 6);
  EXPECT_EQ(set.Nb_Tour_depuis_Purge_Result, 7);
  EXPECT_EQ(set.Nb_Tour_Vivant_Result, 8);
  EXPECT_EQ(set.Duration_Result, 0.125);
  EXPECT_EQ(set.Fit_Result, 9.5);
}

TEST(Repetition_seed, BaseSeedCountsUpAndClockSeedsNeverRepeat) {
  EXPECT_EQ(Repetition_seed(100U, 0), 100U);
  EXPECT_EQ(Repetition_seed(100U, 2), 102U);
  // Base and index are added in 32 bits and wrap: 0xFFFFFFFF plus 1 gives 0.
  EXPECT_EQ(Repetition_seed(0xFFFFFFFFU, 1), 0U);

  constexpr int kThreads = 4;
  constexpr int kPerThread = 5000;  // far more than the clock's ticks in that time
  // One list per thread, created before the threads start, so each thread appends to its own and
  // needs no lock. The lists are read after the joins.
  std::vector<std::vector<std::uint32_t>> drawn(kThreads);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&drawn, t] {
      for (int i = 0; i < kPerThread; ++i) {
        drawn[static_cast<std::size_t>(t)].push_back(Repetition_seed(std::nullopt, i));
      }
    });
  }
  for (std::thread& thread : threads) {
    thread.join();
  }
  std::set<std::uint32_t> distinct;
  for (const auto& seeds : drawn) {
    distinct.insert(seeds.begin(), seeds.end());
  }
  // The set drops duplicates, so a single repeated seed among the 20000 drawn makes the count fall
  // short.
  EXPECT_EQ(distinct.size(), static_cast<std::size_t>(kThreads * kPerThread));
}

TEST(Run_analysis, RepetitionsGetTheBaseSeedPlusTheirIndex) {
  Tot_data store = Store(0, {{Kd_curve(6)}});
  store.Nb_itera_a_faire = 3;
  Run_inputs inputs = Inputs(store);
  inputs.seed = 100U;
  Engine_log engine;
  inputs.engine = engine.Engine();
  Recording_sink sink;
  Run_analysis(inputs, sink);
  EXPECT_EQ(engine.seeds, (std::vector<std::uint32_t>{100, 101, 102}));
}

// The real engine on each test type's data: results inside the bounds, fixed variables kept, and the
// same seed giving the same fit.
TEST(Run_analysis, RealEngineFitsEveryTestType) {
  struct Case {
    const char* name;
    std::uint16_t type_test;
    std::vector<list_donnee> curves;
    std::vector<double> min;
    std::vector<double> max;
  };
  const Case cases[] = {
      {"Kd", 0, {Kd_curve(8)}, {50.0, 0.5, 5.0}, {150.0, 5.0, 5.0}},
      {"Kon", 1, {Time_curve(20, 30.0, 1.0)}, {10.0, 0.01, 0.01, 0.0}, {100.0, 1.0, 1.0, 1.0}},
      {"Koff", 2, {Time_curve(20, 30.0)}, {0.01, 0.0}, {1.0, 5.0}},
      {"Kon et Koff", 3, {Time_curve(15, 1.0, 1.0), Time_curve(15, 20.0)},
       {10.0, 0.01, 0.01, 0.0, 0.0}, {100.0, 1.0, 1.0, 1.0, 5.0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<double> first_results;
    for (int attempt = 0; attempt < 2; ++attempt) {
      // A new store for each attempt, so the second fit cannot start from anything the first one
      // left behind and must reach equal results from the seed alone.
      Tot_data store = Store(c.type_test, {c.curves});
      Variable& set = store.Central_variable[0];
      set.All_val_Min = c.min;
      set.All_val_Max = c.max;
      for (std::size_t i = 0; i < c.min.size(); ++i) {
        // Equal bounds mark a variable as fixed. Kd's third variable has 5 and 5, so the two bound
        // checks below together force its result to be exactly 5.
        set.Val_variable[i] = c.min[i] != c.max[i];
      }
      Run_inputs inputs = Inputs(store);
      inputs.seed = 42U;
      Recording_sink sink;
      Run_analysis(inputs, sink);
      ASSERT_EQ(sink.progress.size(), 1U);
      ASSERT_EQ(set.All_val_Result.size(), c.min.size());
      for (std::size_t i = 0; i < c.min.size(); ++i) {
        EXPECT_GE(set.All_val_Result[i], c.min[i]) << "variable " << i;
        EXPECT_LE(set.All_val_Result[i], c.max[i]) << "variable " << i;
      }
      EXPECT_TRUE(std::isfinite(set.Fit_Result));
      EXPECT_GT(set.Nb_Parti_Vivante_Result, 0);
      EXPECT_EQ(sink.results, std::vector<std::vector<double>>{set.All_val_Result});
      // Each repetition's record: the shown results, their error and the statistics of that same vector.
      ASSERT_EQ(sink.fits.size(), 1U);
      const Fit_record& fit = sink.fits[0];
      EXPECT_EQ(fit.Repetition, 1);
      EXPECT_EQ(fit.Seed, 42U);
      EXPECT_EQ(fit.Values, set.All_val_Result);
      EXPECT_EQ(fit.Statistics.Fit.Ssr, set.Fit_Result);
      ASSERT_TRUE(fit.Statistics.Fit.R_square);
      EXPECT_EQ(set.R_square, *fit.Statistics.Fit.R_square);
      // Fixed variables are listed too, so the count is that of all variables, not just the fitted
      // ones.
      EXPECT_EQ(fit.Statistics.Fit.Constants.size(), c.min.size());
      // The derived KD exists for types 1 and 3; a Kd run fits that constant directly and a Koff
      // run has no association.
      EXPECT_EQ(fit.Statistics.KD.has_value(), c.type_test == 1 || c.type_test == 3);
      if (attempt == 0) {
        first_results = set.All_val_Result;
      } else {
        EXPECT_EQ(set.All_val_Result, first_results);
      }
    }
  }
}

TEST(Parameter_set_for_repetition, FirstSetUnlessADirectiveHasOneLinePerRepetition) {
  // Index 2 counts from 0. The next two calls change one condition each, a total of 5 against 3
  // lines and a run without a directive, and either change falls back to set 0.
  EXPECT_EQ(Parameter_set_for_repetition(2, 3, true, 3), 2);
  EXPECT_EQ(Parameter_set_for_repetition(2, 5, true, 3), 0);
  EXPECT_EQ(Parameter_set_for_repetition(2, 3, false, 3), 0);
}

// A run on its own copy of the store hands back exactly what it wrote into its parameter sets; the
// other store keeps its own settings, data and any set the copy lacks.
TEST(Copy_run_results, ResultsOfEverySetBothHoldAndNothingElse) {
  Tot_data window = Store(1, {{Time_curve(8, 50.0, 1e-8)}});
  window.Central_variable = {Small_set(1), Small_set(1), Small_set(1)};
  window.nb_ligne_in_import = 2;
  window.Nb_itera_a_faire = 2;
  Tot_data run = window;
  // The run's copy lacks the third set, so the copying must stop at the sets both stores hold and
  // leave the window's third one alone.
  run.Central_variable.resize(2);
  Run_inputs inputs = Inputs(run);
  // Together with two lines and two repetitions this makes repetition k use set k, so each set
  // receives results of its own.
  inputs.directive_run = true;
  Engine_log engine;
  inputs.engine = engine.Engine();
  Recording_sink sink;
  Run_analysis(inputs, sink);
  ASSERT_EQ(engine.jobs.size(), 2U);

  // Changes the window made meanwhile, which the results must not undo.
  window.Central_variable[0].All_val_Max[0] = 99.0;
  window.Central_variable[2].Fit_Result = -1.0;
  window.Rep_Bloc_donnee[0].Rep_donnee[0].Cli_Val_Y[0] = -5.0;
  // Taken after the window's changes and before the copy, so later comparisons show whether the
  // copy undid any of them.
  const Tot_data before = window;
  Copy_run_results(run, window);
  for (std::size_t k = 0; k < 2; ++k) {
    SCOPED_TRACE("set " + std::to_string(k));
    const Variable& from = run.Central_variable[k];
    const Variable& to = window.Central_variable[k];
    // Set 1 was filled by the second call, so it must hold 200, 201, 202 and 203.
    EXPECT_EQ(to.All_val_Result, (std::vector<double>{100.0 * (k + 1), 100.0 * (k + 1) + 1, 100.0 * (k + 1) + 2,
                                                      100.0 * (k + 1) + 3}));
    EXPECT_EQ(to.Fit_Result, static_cast<double>(k + 1) + 0.5);
    EXPECT_EQ(to.Duration_Result, 0.25);
    EXPECT_TRUE(to.Meilleur_type_de_warm_Result);
    EXPECT_EQ(to.Nb_Parti_Vivante_Result, 7);
    EXPECT_EQ(to.Social_Result, from.Social_Result);
    EXPECT_EQ(to.Cognitive_Result, from.Cognitive_Result);
    EXPECT_EQ(to.Contriction_Result, from.Contriction_Result);
    EXPECT_EQ(to.Nb_Parti_Morte_Result, from.Nb_Parti_Morte_Result);
    EXPECT_EQ(to.Nb_Tour_depuis_Purge_Result, from.Nb_Tour_depuis_Purge_Result);
    EXPECT_EQ(to.Nb_Tour_Vivant_Result, from.Nb_Tour_Vivant_Result);
    EXPECT_EQ(to.R_square, from.R_square);
    EXPECT_EQ(to.All_val_Max, before.Central_variable[k].All_val_Max);
    EXPECT_EQ(to.All_val_Min, before.Central_variable[k].All_val_Min);
    EXPECT_EQ(to.Nb_Itera_Max, before.Central_variable[k].Nb_Itera_Max);
  }
  EXPECT_EQ(window.Central_variable[2].Fit_Result, -1.0);
  EXPECT_EQ(window.Central_variable.size(), 3U);
  EXPECT_EQ(window.Rep_Bloc_donnee[0].Rep_donnee[0].Cli_Val_Y, before.Rep_Bloc_donnee[0].Rep_donnee[0].Cli_Val_Y);
}

}  // namespace
}  // namespace Brenvale

namespace Brenvale {
namespace {

// A fit of four billion iterations ends within a moment of its cancel, with no result shown or kept.
TEST(Run_analysis, CancelStopsTheEngineInsideAFit) {
  Tot_data store = testing_support::Store(2, {{testing_support::Time_curve(20, 30.0)}});
  Variable& set = store.Central_variable[0];
  set.All_val_Min = {0.01, 0.0};
  set.All_val_Max = {1.0, 5.0};
  set.Val_variable = {true, true};
  set.Nb_Itera_Max = 4294967295U;
  set.Nb_itera_no_new = 4000000000U;  // no swarm is ever purged, so the fit lasts its iterations
  // Both values lie outside the bounds, so no fit could produce them and any result written back
  // would show.
  set.All_val_Result = {-1.0, -1.0};
  Run_inputs inputs = Inputs(store);
  inputs.seed = 7U;
  Recording_sink sink;
  // The delay gives the fit time to get under way, so the cancel arrives inside the engine and not
  // at a check before it.
  std::thread canceller([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    inputs.cancel->store(true);
  });
  const auto start = std::chrono::steady_clock::now();
  Run_analysis(inputs, sink);
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  // Joined before the assertions and before inputs goes out of scope, because the thread uses
  // inputs.cancel and destroying a joinable std::thread ends the program.
  canceller.join();
  // A wide margin over the 100 ms delay for slow machines, yet far too short for four billion
  // iterations.
  EXPECT_LT(seconds, 10.0);
  EXPECT_TRUE(sink.results.empty());
  EXPECT_TRUE(sink.progress.empty());
  EXPECT_EQ(set.All_val_Result, (std::vector<double>{-1.0, -1.0}));
}

// A titration far below Kd: only Rmax / Kd shows, and Rmax ends at a built-in bound below its true 100.
// That bound is widened and the fit refined again, so the fit reaches its minimum and says so; a bound the
// user typed stays where it is.
TEST(Run_analysis, ABuiltInBoundTheFitEndsAtIsWidenedAndTheFitRefinedAgain) {
  std::vector<double> x, y;
  std::mt19937 random(3);
  std::normal_distribution<double> noise(0.0, 0.05);
  for (int k = 0; k < 10; ++k) {
    // Concentrations double from 1e-9 to 5.12e-7, about a twentieth of the true Kd of 1e-5. The
    // signal reaches just 4.9 of Rmax 100, so the curve is nearly straight and fixes the ratio
    // alone.
    x.push_back(1e-9 * std::pow(2.0, k));
    y.push_back(100.0 * x.back() / (x.back() + 1e-5) + 2.0 + noise(random));
  }
  for (const bool built_in : {true, false}) {
    SCOPED_TRACE(built_in);
    Tot_data store = Store(0, {{Curve(x, y)}});
    Variable& set = store.Central_variable[0];
    set.All_val_Min = {0.0, 1e-12, -70.0};
    set.All_val_Max = {70.0, 1e-3, 70.0};
    set.Val_variable = {true, true, true};
    set.Nb_Itera_Max = 30;
    Run_inputs inputs = Inputs(store);
    inputs.seed = 1U;
    // One entry per constant marks its bounds as built in. Left empty, as in the second pass, the
    // same numbers count as typed by the user.
    if (built_in) inputs.built_in_bounds.assign(3, Built_in_bound{true, true});
    Recording_sink sink;
    Run_analysis(inputs, sink);
    ASSERT_EQ(sink.fits.size(), 1U);
    const Fit_record& record = sink.fits[0];
    const std::vector<std::string> notes = Fit_notes(Test_type_of(Test_type::Kd), record);
    if (built_in) {
      ASSERT_EQ(record.Statistics.Widened.size(), 1U);
      EXPECT_EQ(record.Statistics.Widened[0].Variable, 0U);
      // The upper bound of 70 is multiplied by ten, which leaves room for the true value of 100.
      EXPECT_EQ(record.Statistics.Widened[0].To, 700.0);
      EXPECT_GT(record.Values[0], 70.0);
      EXPECT_FALSE(record.Statistics.Fit.Constants[0].At_bound);
      // Only the ratio is determined: Kd's interval reaches past ten times the highest concentration.
      ASSERT_TRUE(record.Statistics.Fit.Constants[1].Interval_high);
      // The limit is 5.12e-6, itself below the true Kd. This interval is what brings up the second
      // note checked below.
      EXPECT_GT(*record.Statistics.Fit.Constants[1].Interval_high, 10.0 * x.back());
      ASSERT_GE(notes.size(), 2U);
      EXPECT_EQ(notes[0], "Rmax reached its built-in upper bound 70 and was fitted again with the bound at 700");
      EXPECT_EQ(notes[1], "Kd above 10 x the highest concentration is not determined");
    } else {
      EXPECT_TRUE(record.Statistics.Widened.empty());
      // Exactly 70, not merely close: a constant that ends at a typed bound is held on it.
      EXPECT_EQ(record.Values[0], 70.0);
      EXPECT_TRUE(record.Statistics.Fit.Constants[0].At_bound);
      ASSERT_GE(notes.size(), 1U);
      EXPECT_EQ(notes[0], "Rmax is at its upper bound 70: the data do not determine it within its bounds");
    }
    // Holds in both passes, since ending on a typed bound also counts as converged. Comparing with
    // an optional that holds true also rejects an empty one.
    EXPECT_EQ(record.Statistics.Refinement_converged, std::optional<bool>(true));
  }
}

// Bounds typed "2" and "2.0" differ as texts but not as numbers: the constant is fixed, not fitted at a
// bound, and p and every error are those of a fit without it.
TEST(Run_analysis, EqualBoundsHoldAConstantFixedWhateverTheirTexts) {
  Tot_data store = Store(0, {{Kd_curve(8)}});
  Variable& set = store.Central_variable[0];
  set.All_val_Min = {50.0, 0.5, 2.0};
  set.All_val_Max = {150.0, 5.0, 2.0};
  set.Is_variable("150", "50", 0);
  set.Is_variable("5", "0.5", 1);
  // The texts are passed as maximum, minimum and index. "2" and "2.0" compare as different, so the
  // set's flag says variable although both numbers are 2.
  set.Is_variable("2", "2.0", 2);
  ASSERT_TRUE(set.Val_variable[2]);  // the texts differ
  Run_inputs inputs = Inputs(store);
  inputs.seed = 7U;
  Recording_sink sink;
  Run_analysis(inputs, sink);
  ASSERT_EQ(sink.fits.size(), 1U);
  const Fit_record& record = sink.fits[0];
  // The fit goes by the numbers and overrides the flag set above: the constant is neither free nor
  // reported as stuck at a bound, and two of the three remain free.
  EXPECT_FALSE(record.Statistics.Fit.Constants[2].Free);
  EXPECT_FALSE(record.Statistics.Fit.Constants[2].At_bound);
  EXPECT_EQ(record.Statistics.Fit.Free_variables, 2U);
  EXPECT_EQ(record.Values[2], 2.0);
  EXPECT_EQ(Fixed_constants(Test_type_of(Test_type::Kd), record), "Rkd");
}

}  // namespace
}  // namespace Brenvale
