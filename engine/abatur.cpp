#include "engine/abatur.h"

#include "engine/optimisation.h"

namespace Tessel {

void Abatur(std::unique_ptr<Data_analyse>& job) { Abatur(job, Clock_seed()); }

Run_end Abatur(std::unique_ptr<Data_analyse>& job, std::uint32_t seed,
               const std::atomic<bool>* cancel) {
  Data_analyse& record = *job;
  Run_state state(seed);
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

}  // namespace Tessel
