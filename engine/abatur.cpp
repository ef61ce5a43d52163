#include "engine/abatur.h"

#include "engine/models.h"
#include "engine/optimisation.h"

namespace Tessel {

void Abatur(std::unique_ptr<Data_analyse>& job) { Abatur(job, Clock_seed()); }

namespace {

Run_end Run(Data_analyse& record, std::uint32_t seed, const std::atomic<bool>* cancel,
            Work_pool* pool) {
  Run_state state(seed, pool);
  Set_up_run(state, record);
  Run_end end = Run_end::Completed;
  // A wider counter than the setting, so that the largest iteration count still ends.
  for (std::uint64_t i = 1; i <= record.Nb_Itera_Max; ++i) {
    // The flag guards nothing else, so a relaxed read is enough.
    if (cancel != nullptr && cancel->load(std::memory_order_relaxed)) {
      end = Run_end::Cancelled;
      break;
    }
    if (!Run_iteration(state, record, static_cast<std::uint32_t>(i))) {
      break;
    }
  }
  Write_results(state, record);
  return end;
}

}  // namespace

Run_end Abatur(std::unique_ptr<Data_analyse>& job, std::uint32_t seed,
               const std::atomic<bool>* cancel, unsigned threads) {
  // A fit whose largest loop of evaluations would never wake the helpers starts none.
  const double largest_loop = static_cast<double>(Points_per_evaluation(*job)) *
                              static_cast<double>(job->Nb_Swarm_max) *
                              static_cast<double>(job->Nb_Parti_par_Swarm_max);
  if (threads <= 1U || largest_loop < static_cast<double>(kParallel_min_points)) {
    return Run(*job, seed, cancel, nullptr);
  }
  Work_pool pool(threads);
  return Run(*job, seed, cancel, &pool);
}

Run_end Abatur(std::unique_ptr<Data_analyse>& job, std::uint32_t seed,
               const std::atomic<bool>* cancel, Work_pool& pool) {
  return Run(*job, seed, cancel, &pool);
}

}  // namespace Tessel
