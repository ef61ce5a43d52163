#include "engine/abatur.h"

#include "engine/optimisation.h"

namespace Tessel {

void Abatur(std::unique_ptr<Data_analyse>& job) { Abatur(job, Clock_seed()); }

void Abatur(std::unique_ptr<Data_analyse>& job, std::uint32_t seed) {
  Data_analyse& record = *job;
  Run_state state(seed);
  Set_up_run(state, record);
  // A wider counter than the setting, so that the largest iteration count still ends.
  for (std::uint64_t i = 1; i <= record.Nb_Itera_Max; ++i) {
    if (!Run_iteration(state, record, static_cast<std::uint32_t>(i))) {
      break;
    }
  }
  Write_results(state, record);
}

}  // namespace Tessel
