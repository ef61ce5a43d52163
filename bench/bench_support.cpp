/*
 * Gives every engine benchmark the same swarm settings and turns an evaluation total into the
 * reported counters.
 */
#include "bench_support.h"

namespace Tessel::Bench {

void Reference_swarm_settings(Data_analyse& job) {
  job.Const_social = {0.5F, 1.5F, 2.5F};
  job.Const_cognitive = {0.5F, 1.5F, 2.5F};
  job.Const_constriction = {0.5F, 0.729F, 0.9F};
  job.Inertia_max = 0.9F;
  job.Inertia_Min = 0.4F;
  job.Nb_Parti_par_Swarm_max = 20;
  job.Nb_Parti_par_Swarm_Min = 4;
  job.Nb_Parti_par_Swarm_Initial = 8;
  job.Nb_Swarm_max = 20;
  job.Nb_Swarm_Initial = 10;
  job.Chance_mutation = 10;
  job.Nb_itera_no_new = 20;
  job.Pourcent_Mutation = 1;
  job.Pourcent_Mutation_Genesis = 10;
}

void Evaluation_counters(benchmark::State& state, std::uint64_t evaluations, std::int64_t points) {
  const auto total = static_cast<double>(evaluations);
  state.counters["evaluations"] = benchmark::Counter(total, benchmark::Counter::kAvgIterations);
  state.counters["evaluations_per_s"] = benchmark::Counter(total, benchmark::Counter::kIsRate);
  // Rate and invert together give seconds per point: 1,000 evaluations of 4,500 points in 0.9 s
  // come to 0.9 / 4.5e6 = 200 ns. The total must cover all iterations of the loop.
  state.counters["per_point"] = benchmark::Counter(
      total * static_cast<double>(points), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

}  // namespace Tessel::Bench
