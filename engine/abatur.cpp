#include "engine/abatur.h"

namespace Tessel {

void Abatur(std::unique_ptr<Data_analyse>& job) { Abatur(job, 0U); }

void Abatur(std::unique_ptr<Data_analyse>& job, std::uint32_t /*seed*/) {
  job->All_val_Result.assign(job->nb_Var, 0.0);
}

}  // namespace Tessel
