// Counts heap allocations made by the optimisation loop: records are sized once in the set-up,
// so births, purges and genesis must reuse them, and a pool of threads is started once, before;
// and those of the refinement, none per iteration.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <string>

#include "engine/optimisation.h"
#include "engine/refine.h"
#include "engine/work_pool.h"
#include "test_support.h"
#include "tests/support/heap_use.h"

namespace Tessel {
namespace {

TEST(IterationLoop, AllocatesNothingOnOneThreadOrMany) {
  for (const unsigned threads : {1U, 2U, 7U}) {
    for (const std::uint32_t type_test : {0U, 1U, 2U, 3U}) {
      SCOPED_TRACE(std::to_string(type_test) + ", " + std::to_string(threads) + " threads");
      auto job = Testing::Synthetic_job(type_test);
      job->Nb_itera_no_new = 3;  // purges, retirements and genesis early and often
      job->Nb_Parti_par_Swarm_Min = 4;
      job->Nb_Itera_Max = 150;
      Work_pool pool(threads);
      Run_state state(4U, threads > 1 ? &pool : nullptr);  // one thread: as a fit without a pool
      state.Evaluation.Min_points = 0;                       // every loop of evaluations on the pool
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

TEST(Refinement, OnAPoolAllocatesNoMoreThanAlone) {
  // Three curves of 40,000 points: two pieces each, summed on the pool.
  auto job = Testing::Synthetic_job(1);
  for (auto& block : job->Bloc_set_val) {
    auto& set = block[0];
    const std::vector<double> x = set.X;
    const std::vector<double> y = set.Y;
    set.resize_X_Y_Z(40000);
    for (std::size_t k = 0; k < set.X.size(); ++k) {
      set.X[k] = x[k % x.size()] + 1e-3 * static_cast<double>(k / x.size());
      set.Y[k] = y[k % y.size()];
    }
  }
  std::vector<double> start = Testing::True_constants(1);
  start[0] *= 1.2;
  Work_pool pool(7);
  job->All_val_Result = start;
  const Testing::Heap_use alone;
  Refine_result(*job);
  const std::size_t alone_allocations = alone.Allocations();
  job->All_val_Result = start;
  const Testing::Heap_use shared;
  const Refine_outcome outcome = Refine_result(*job, {}, &pool);
  EXPECT_GT(outcome.Search.Evaluations, 2u);
  EXPECT_EQ(shared.Allocations(), alone_allocations);
}

}  // namespace
}  // namespace Tessel
