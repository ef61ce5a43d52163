// Settings that pass the window's rules but ask for billions of swarm or particle slots end the run
// with a message naming the memory they need; a job that fits runs as before. Counts heap bytes, so it
// is a program of its own.
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/abatur.h"
#include "run/background_run.h"
#include "run_fixtures.h"
#include "tests/support/heap_use.h"

namespace Brenvale {
namespace {

using namespace testing_support;

struct Message_sink : Run_sink {
  std::vector<std::string> messages;
  int engine_calls = 0;  // by the stand-in engine
  void Show_message(const std::string& text) override { messages.push_back(text); }
};

Run_inputs Inputs(Tot_data& store) {
  Run_inputs inputs;
  inputs.store = &store;
  inputs.reader.path_map = {"kd.txt", ""};
  inputs.reader.saut_data = {1, 1};
  inputs.reader.nb_ligne_data = {6, 0};
  inputs.data_path_present = true;
  return inputs;
}

TEST(Engine_memory, HugeSlotCountsStopTheRunWithTheMemoryTheyNeed) {
  struct Case {
    const char* name;
    std::uint32_t swarms;
    std::uint32_t particles;
    std::string start;
  };
  const Case cases[] = {
      {"swarm slots", 4294967295u, 10, "Error: Not enough memory for this run: Max Nb Swarm 4294967295 x Max Nb Parti/Swarm 10 need "},
      {"particle slots", 8, 2147483647u, "Error: Not enough memory for this run: Max Nb Swarm 8 x Max Nb Parti/Swarm 2147483647 need "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Tot_data store = Store(0, {{Kd_curve(6)}});
    store.Central_variable[0].Nb_Swarm_max = c.swarms;
    store.Central_variable[0].Nb_Parti_par_Swarm_max = c.particles;
    store.Nb_itera_a_faire = 2;
    Run_inputs inputs = Inputs(store);
    Message_sink sink;
    inputs.engine = [&sink](std::unique_ptr<Tessel::Data_analyse>&, std::uint32_t) { ++sink.engine_calls; };
    Run_analysis(inputs, sink);
    EXPECT_EQ(sink.engine_calls, 0);
    ASSERT_EQ(sink.messages.size(), 1u);
    const std::string& message = sink.messages[0];
    EXPECT_EQ(message.substr(0, c.start.size()), c.start);
    EXPECT_NE(message.find(" GB, this computer has "), std::string::npos);
    EXPECT_EQ(message.substr(message.size() - 4), " GB ");
    EXPECT_EQ(store.String_dans_Box, message);
    EXPECT_FALSE(store.Erreur_detecte);
  }
}

TEST(Engine_memory, MessageGivesNeedAndLimitInGigabytes) {
  Tessel::Data_analyse job;
  job.nb_Var = 3;
  job.Nb_Swarm_max = 20;
  job.Nb_Parti_par_Swarm_max = 40;
  job.Nb_Parti_par_Swarm_Initial = 10;
  const double need = Engine_memory_need(job);
  EXPECT_EQ(Engine_memory_check(job, need), std::nullopt);
  EXPECT_EQ(Engine_memory_check(job, 0.0), std::nullopt);  // limit unknown
  job.Nb_Swarm_max = 4294967295u;
  job.Nb_Parti_par_Swarm_max = 2147483647u;
  const auto message = Engine_memory_check(job, 2.5e9);
  ASSERT_TRUE(message.has_value());
  const std::string start = "Error: Not enough memory for this run: Max Nb Swarm 4294967295 x Max Nb Parti/Swarm 2147483647 need ";
  EXPECT_EQ(message->substr(0, start.size()), start);
  const std::string end = " GB, this computer has 2.5 GB ";
  ASSERT_GT(message->size(), start.size() + end.size());
  EXPECT_EQ(message->substr(message->size() - end.size()), end);
  // Some 4e18 particles of about a hundred bytes at least: far beyond any 64-bit count of bytes.
  EXPECT_GT(Engine_memory_need(job), 4e20);
}

TEST(Engine_memory, NeedCoversWhatTheEngineAllocatesAndNotMuchMore) {
  struct Case {
    std::uint16_t type_test;
    std::uint32_t swarms;
    std::uint32_t particles;
  };
  for (const Case& c : {Case{0, 8, 10}, Case{3, 60, 200}, Case{2, 300, 6}}) {
    SCOPED_TRACE(std::to_string(c.swarms) + " x " + std::to_string(c.particles));
    Tot_data store = Store(c.type_test, {{Time_curve(20, 9.0, 1e-9), Time_curve(20, 9.0)}});
    Variable set = Small_set(c.type_test);
    set.Nb_Swarm_max = c.swarms;
    set.Nb_Parti_par_Swarm_max = c.particles;
    set.Nb_Itera_Max = 3;
    Run_inputs inputs = Inputs(store);
    inputs.reader.path_map[1] = "koff.txt";
    auto job = std::make_unique<Tessel::Data_analyse>();
    ASSERT_EQ(Build_job_data(inputs, *job), std::nullopt);
    Write_settings_and_bounds(set, c.type_test, *job);
    const double need = Engine_memory_need(*job);
    const Tessel::Testing::Heap_use heap;
    Tessel::Abatur(job, 7);
    const auto used = static_cast<double>(heap.Peak_bytes());
    EXPECT_GE(need, used);
    EXPECT_LE(need, 2.0 * used + 4096.0);
  }
}

}  // namespace
}  // namespace Brenvale
