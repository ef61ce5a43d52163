// Settings that pass the window's rules but ask for billions of swarm or particle slots end the run
// with a message naming the memory they need; a job that fits runs as before. Counts heap bytes, so it
// is a program of its own.
#include <cmath>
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

// Show_message only collects texts. The count is raised by the lambda a test installs as the
// engine, so it shows whether the run got as far as the engine.
struct Message_sink : Run_sink {
  std::vector<std::string> messages;
  int engine_calls = 0;  // by the stand-in engine
  void Show_message(const std::string& text) override { messages.push_back(text); }
};

// The inputs keep a pointer to the store, so the store must outlive them. The six data lines match
// the Kd_curve(6) used with them below.
Run_inputs Inputs(Tot_data& store) {
  Run_inputs inputs;
  inputs.store = &store;
  inputs.reader.path_map = {"kd.txt", ""};
  inputs.reader.saut_data = {1, 1};
  inputs.reader.nb_ligne_data = {6, 0};
  inputs.data_path_present = true;
  return inputs;
}

// Each case makes one count huge and keeps the other small, so either factor alone must be enough
// to refuse the run. The expected start stops before the figure, which depends on the size of the
// engine's records.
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
    // The refusal has to come before the engine is called, since the engine is what would allocate
    // the slots.
    EXPECT_EQ(sink.engine_calls, 0);
    ASSERT_EQ(sink.messages.size(), 1u);
    const std::string& message = sink.messages[0];
    EXPECT_EQ(message.substr(0, c.start.size()), c.start);
    EXPECT_NE(message.find(" GB, this computer has "), std::string::npos);
    EXPECT_EQ(message.substr(message.size() - 4), " GB ");
    // The same text is shown and kept in the store, yet the error flag stays down: a refusal for
    // memory is not recorded there as an error.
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
  // A need exactly equal to the limit is accepted; only a larger one is refused.
  EXPECT_EQ(Engine_memory_check(job, {need, Memory_limit::Kind::Physical}), std::nullopt);
  EXPECT_EQ(Engine_memory_check(job, {0.0, Memory_limit::Kind::Physical}), std::nullopt);  // limit unknown
  // The product is about 9.2e18 slots. At even two bytes each that reaches the top of an unsigned
  // 64-bit integer, about 1.8e19, so the need must be computed in double, where it grows without
  // wrapping to a small number that would pass the check.
  job.Nb_Swarm_max = 4294967295u;
  job.Nb_Parti_par_Swarm_max = 2147483647u;
  const auto message = Engine_memory_check(job, {2.5e9, Memory_limit::Kind::Physical});
  ASSERT_TRUE(message.has_value());
  const std::string start = "Error: Not enough memory for this run: Max Nb Swarm 4294967295 x Max Nb Parti/Swarm 2147483647 need ";
  EXPECT_EQ(message->substr(0, start.size()), start);
  // A limit of 2.5e9 bytes reads as 2.5, so a gigabyte here is 1e9 bytes, not 2 to the power 30.
  const std::string end = " GB, this computer has 2.5 GB ";
  ASSERT_GT(message->size(), start.size() + end.size());
  EXPECT_EQ(message->substr(message->size() - end.size()), end);
  // Some 4e18 particles of about a hundred bytes at least: far beyond any 64-bit count of bytes.
  EXPECT_GT(Engine_memory_need(job), 4e20);
}

// The limits are multiples of one job's need, so the outcomes hold whatever the size of the
// engine's records. At 1.5 times the need one job passes, but two need 2 times and are refused;
// four jobs exceed 3.5 times.
TEST(Engine_memory, EveryJobAtOnceCountsAndTheMessageNamesTheLimit) {
  Tessel::Data_analyse job;
  job.nb_Var = 3;
  job.Nb_Swarm_max = 2000;
  job.Nb_Parti_par_Swarm_max = 4000;
  job.Nb_Parti_par_Swarm_Initial = 10;
  const double each = Engine_memory_need(job);
  ASSERT_GT(each, 1e9);  // some 1.2 GB: the texts below show it to a tenth
  const std::string start = "Error: Not enough memory for this run: Max Nb Swarm 2000 x Max Nb Parti/Swarm 4000 need ";
  struct Case {
    const char* name;
    double limit;
    Memory_limit::Kind source;
    std::uint32_t jobs;
    bool refused;
    std::string end;  // after the need of one job
  };
  const Case cases[] = {
      {"one job fits", 1.5 * each, Memory_limit::Kind::Physical, 1, false, ""},
      {"two jobs do not", 1.5 * each, Memory_limit::Kind::Physical, 2, true, " for each of 2 jobs at once, "},
      {"address space", 0.5 * each, Memory_limit::Kind::Address_space, 1, true,
       " GB (address space limit, ulimit -v) "},
      {"control group", 3.5 * each, Memory_limit::Kind::Cgroup, 4, true, " GB (memory.max of its control group) "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto message = Engine_memory_check(job, {c.limit, c.source}, c.jobs);
    ASSERT_EQ(message.has_value(), c.refused);
    if (!message) continue;
    EXPECT_EQ(message->substr(0, start.size()), start);
    // The expected piece is searched for rather than compared at the end, because with several
    // jobs the total and the limit follow it.
    EXPECT_NE(message->find(c.end), std::string::npos) << *message;
  }
  // Exact text: 4 jobs of 1.3 GB (rounded up to the tenth) under a limit of 2 GB of the control group.
  job.Nb_Swarm_max = 2000;
  const auto exact = Engine_memory_check(job, {2e9, Memory_limit::Kind::Cgroup}, 4);
  ASSERT_TRUE(exact.has_value());
  // Figures are rounded up to a tenth, and the total is rounded from the unrounded product. With
  // 1.21e9 bytes per job the text says 1.3 GB each, but 4.84e9 bytes become 4.9 GB in all, not 4
  // times 1.3.
  const double tenths = std::ceil(each / 1e8);
  const double all_tenths = std::ceil(4 * each / 1e8);
  const auto gb = [](double t) {
    return std::to_string(static_cast<long long>(t) / 10) + "." + std::to_string(static_cast<long long>(t) % 10);
  };
  EXPECT_EQ(*exact, start + gb(tenths) + " GB for each of 4 jobs at once, " + gb(all_tenths) +
                        " GB in all, this process may use 2.0 GB (memory.max of its control group) ");
}

// The engine's need and the data's need are separate figures: the first is multiplied by the
// number of jobs, the second is added once.
TEST(Engine_memory, TheDataCountOnceForEveryJobAtOnce) {
  Tessel::Data_analyse job;
  job.nb_Var = 3;
  job.Nb_Swarm_max = 20;
  job.Nb_Parti_par_Swarm_max = 40;
  job.Nb_Parti_par_Swarm_Initial = 10;
  const double each = Engine_memory_need(job);
  EXPECT_EQ(Data_memory_need(job), 0.0);
  // 4,000,000 points of two curves in one block: reserved, never written, so no page is touched.
  job.Resize_Bloc_set_val(1);
  job.Resize_set_val_in_Bloc_set_val(0, 2);
  for (auto& set : job.Bloc_set_val[0]) {
    set.X.reserve(4000000);
    set.Y.reserve(4000000);
    set.Z.reserve(1);
  }
  const double data = Data_memory_need(job);
  // Two curves with X and Y each make four arrays of 4,000,000 doubles, or 128,000,000 bytes at 8
  // bytes a double. The 1024 bytes allowed above that leave room for Z and the small records
  // around the arrays.
  const double values = 4.0 * 4000000 * sizeof(double);
  EXPECT_GE(data, values);
  EXPECT_LE(data, values + 1024.0);
  ASSERT_GT(data, 1e8);  // shown in the text, to a tenth of a gigabyte

  // A record borrowing those data counts them as its own.
  Tessel::Data_analyse borrower = job;
  // The borrower's own blocks are emptied, so its figure can come only through the pointer. The
  // pointer refers to the blocks inside job, which must stay alive and in place while the borrower
  // is used.
  borrower.Bloc_set_val.clear();
  borrower.Borrowed_blocks = &job.Bloc_set_val;
  EXPECT_EQ(Data_memory_need(borrower), data);

  // Sixteen jobs fit beside one copy of the data, not beside sixteen.
  const double limit = data + 16.0 * each + 1.0;
  EXPECT_EQ(Engine_memory_check(borrower, {limit, Memory_limit::Kind::Physical}, 16), std::nullopt);
  ASSERT_LT(limit, 16.0 * (data + each));
  const auto gb = [](double bytes) {
    const auto tenths = static_cast<long long>(std::ceil(bytes / 1e8));
    return std::to_string(tenths / 10) + "." + std::to_string(tenths % 10);
  };
  const std::string start = "Error: Not enough memory for this run: Max Nb Swarm 20 x Max Nb Parti/Swarm 40 need ";
  // The data alone exceed this limit of 0.1 GB. Each figure is rounded up by itself, so
  // 128,000,000 bytes show as 0.2 GB and the parts need not add up to the total shown.
  const auto sixteen = Engine_memory_check(borrower, {0.1e9, Memory_limit::Kind::Physical}, 16);
  ASSERT_TRUE(sixteen.has_value());
  EXPECT_EQ(*sixteen, start + gb(each) + " GB for each of 16 jobs at once and " + gb(data) +
                          " GB for the data they share, " + gb(data + 16.0 * each) +
                          " GB in all, this computer has 0.1 GB ");
  // A single job has wording of its own: no job count, and the data are not called shared.
  const auto one = Engine_memory_check(job, {0.1e9, Memory_limit::Kind::Address_space});
  ASSERT_TRUE(one.has_value());
  EXPECT_EQ(*one, start + gb(each) + " GB and " + gb(data) + " GB for the data, " + gb(data + each) +
                      " GB in all, this process may use 0.1 GB (address space limit, ulimit -v) ");
}

// Zero stands for a limit that is not known and is left out of the minimum; otherwise it would win
// every comparison. The source must name the limit that was chosen, since the message's advice
// depends on it, and it is not compared when no limit is known.
TEST(Engine_memory, TheSmallestLimitOfMachineAddressSpaceAndControlGroupCounts) {
  using Kind = Memory_limit::Kind;
  struct Case {
    double physical, address_space, cgroup;
    double bytes;
    Kind source;
  };
  const Case cases[] = {
      {16e9, 0, 0, 16e9, Kind::Physical},
      {16e9, 4e9, 0, 4e9, Kind::Address_space},
      {16e9, 0, 2e9, 2e9, Kind::Cgroup},
      {16e9, 1e9, 2e9, 1e9, Kind::Address_space},
      {1e9, 4e9, 2e9, 1e9, Kind::Physical},
      {0, 0, 0, 0, Kind::Physical},  // nothing known: the check lets the run go
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.physical) + " " + std::to_string(c.address_space) + " " + std::to_string(c.cgroup));
    const Memory_limit limit = Smallest_memory_limit(c.physical, c.address_space, c.cgroup);
    EXPECT_EQ(limit.Bytes, c.bytes);
    if (c.bytes > 0) {
      EXPECT_EQ(limit.Source, c.source);
    }
  }
  // The text is passed as the control group file holds it, with its line end. The word max means
  // no limit and gives 0, the same value as an unknown limit. The huge number below is 2 to the
  // power 63 less 4096, and it must also count as no limit rather than as a real one.
  EXPECT_EQ(Cgroup_limit_bytes("max\n"), 0.0);
  EXPECT_EQ(Cgroup_limit_bytes("2147483648\n"), 2147483648.0);
  EXPECT_EQ(Cgroup_limit_bytes("9223372036854771712\n"), 0.0);  // cgroup v1 without a limit
  EXPECT_EQ(Cgroup_limit_bytes(""), 0.0);
  // This process: never above the machine's memory.
  const Memory_limit own = Process_memory_limit();
  EXPECT_GT(own.Bytes, 0.0);
  EXPECT_LE(own.Bytes, Physical_memory_bytes());
}

// The shapes differ on purpose: 60 x 200 is dominated by particles, while 300 x 6 gives the cost
// of each swarm more weight. An estimate that leaves out either part would fall below the measured
// peak in one of them.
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
    // The need is read before the engine runs, because the engine receives the job's pointer by
    // reference and could change or release it. The heap count starts after the job is built, so
    // that the peak reflects the engine's allocations and not the data already held.
    const double need = Engine_memory_need(*job);
    const Tessel::Testing::Heap_use heap;
    Tessel::Abatur(job, 7);
    const auto used = static_cast<double>(heap.Peak_bytes());
    // Too low an estimate would admit a run that then fails to allocate, and too high a one would
    // refuse a run that fits. The 4096 bytes keep the upper bound usable for the smallest case,
    // where fixed costs weigh most.
    EXPECT_GE(need, used);
    EXPECT_LE(need, 2.0 * used + 4096.0);
  }
}

}  // namespace
}  // namespace Brenvale
