// Counts heap allocations made by the optimisation loop: records are sized once in the set-up,
// so births, purges and genesis must reuse them; and those of the refinement, none per iteration.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>

#include "engine/optimisation.h"
#include "engine/refine.h"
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

TEST(Refinement, AllocatesOnlyItsErrorProbeWhateverTheIterations) {
  for (const std::uint32_t type_test : {0U, 1U, 2U, 3U}) {
    SCOPED_TRACE(type_test);
    auto job = Testing::Synthetic_job(type_test);
    job->All_val_Result = Testing::True_constants(type_test);
    job->All_val_Result[0] *= 1.01;  // a few steps
    const Testing::Heap_use near_start;
    const Refine_outcome near = Refine_result(*job);
    const std::size_t near_allocations = near_start.Allocations();

    job->All_val_Result = Testing::True_constants(type_test);
    for (double& value : job->All_val_Result) {
      value *= 1.7;  // many more
    }
    job->All_val_Result[0] = std::min(job->All_val_Result[0], job->All_val_Max[0]);
    const Testing::Heap_use far_start;
    const Refine_outcome far = Refine_result(*job);
    EXPECT_GT(far.Search.Iterations, near.Search.Iterations);
    EXPECT_EQ(far_start.Allocations(), near_allocations);
    // One swarm of one particle, to judge vectors by the engine's own error function.
    EXPECT_LE(near_allocations, 3u);
  }
}

}  // namespace
}  // namespace Tessel
