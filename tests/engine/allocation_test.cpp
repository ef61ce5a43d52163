// Counts heap allocations made by the optimisation loop: records are sized once in the set-up,
// so births, purges and genesis must reuse them.

#include <gtest/gtest.h>

#include <cstddef>

#include "engine/optimisation.h"
#include "test_support.h"
#include "tests/support/heap_use.h"

namespace Tessel {
namespace {

TEST(IterationLoop, AllocatesNothing) {
  for (const std::uint32_t type_test : {0U, 1U, 2U, 3U}) {
    SCOPED_TRACE(type_test);
    auto job = Testing::Synthetic_job(type_test);
    job->Nb_itera_no_new = 3;  // purges, retirements and genesis early and often
    job->Nb_Parti_par_Swarm_Min = 4;
    job->Nb_Itera_Max = 150;
    Run_state state(4U);
    Set_up_run(state, *job);

    std::int32_t born = 0;
    const Testing::Heap_use heap;
    for (std::uint32_t i = 1; i <= job->Nb_Itera_Max; ++i) {
      const std::int32_t alive = state.Nb_alive_swarms;
      if (!Run_iteration(state, *job, i)) {
        break;
      }
      born += state.Nb_alive_swarms > alive ? 1 : 0;
    }
    const std::size_t during = heap.Allocations();
    EXPECT_EQ(during, 0u);
    EXPECT_GT(born, 0);  // the loop went through genesis at least once
  }
}

}  // namespace
}  // namespace Tessel
