// Every model's response, with and without its derivatives, allocates nothing once a thread has
// evaluated it: the swarm evaluates it for every candidate on every thread; nor does keeping the
// swarm's best candidates.
#include <cmath>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "kinetics/model_list.h"
#include "kinetics/swarm_candidates.h"
#include "tests/kinetics/kinetics_support.h"
#include "tests/support/heap_use.h"

namespace Tessel::Kinetics {
namespace {

TEST(ModelAllocation, EvaluateAllocatesNothing) {
  Testing::Titration titration;
  titration.Baseline = 10.0;
  titration.Step = 3.0;
  // Separate cycles, and the same injections on one surface (each starting from the one before).
  Testing::Titration surface = titration;
  surface.Single_cycle = true;
  const Terms every{Rmax_scope::Local, Dissociation_start::Free, Association_start::Free, Bulk_term::Local,
                    Offset_term::Local, Drift_term::Local};
  for (const auto& cycles : {Testing::Make_titration(titration), Testing::Make_titration(surface)}) {
  for (const Model_entry& entry : Model_list()) {
    for (const Terms& terms : {Terms{}, every}) {
      SCOPED_TRACE(std::string(entry.Name) + " " + Terms_text(terms) + (cycles->Cycles[1].Previous >= 0 ? " surface" : ""));
      const auto model = entry.Make(terms, cycles);
      std::vector<double> p;
      for (const Parameter& parameter : model->Parameters()) {
        p.push_back(parameter.Search == Scale::Log ? std::sqrt(parameter.Min * parameter.Max)
                                                   : parameter.Min + 0.05 * (parameter.Max - parameter.Min));
      }
      std::vector<double> response(cycles->Cycles[0].T.size());
      std::vector<double> jacobian(response.size() * p.size());
      const auto evaluate_all = [&] {
        for (std::size_t c = 0; c < cycles->Cycles.size(); ++c) {
          model->Evaluate(c, p.data(), response.data(), {});
          model->Evaluate(c, p.data(), response.data(), {jacobian.data(), model->Cycle_parameters(c).size()});
          model->Evaluate(c, p.data(), response.data(), {jacobian.data(), model->Cycle_parameters(c).size(), true});
        }
      };
      evaluate_all();  // a thread's scratch is made on its first evaluation
      const Tessel::Testing::Heap_use heap;
      evaluate_all();
      EXPECT_EQ(heap.Allocations(), 0u);
    }
  }
  }
}

// Many more evaluations than it keeps, each kept one moving the later ones down.
TEST(ModelAllocation, KeepingTheSwarmsCandidatesAllocatesNothing) {
  class Falling final : public Objective {
   public:
    double Error(const double* x) const override { return -x[0]; }
    std::int64_t Points() const override { return 1; }
  } cost;
  const Candidate_archive archive(cost, 3, 64);
  const Tessel::Testing::Heap_use heap;
  for (int k = 0; k < 1000; ++k) {
    const double x[3] = {static_cast<double>(k), 1.0, 2.0};
    archive.Error(x);
  }
  EXPECT_EQ(heap.Allocations(), 0u);
  EXPECT_EQ(archive.Distinct({}, 1, {0.0, 0.0, 0.0}, {1.0, 1.0, 1.0}, 0.1).front()[0], 999.0);
}

}  // namespace
}  // namespace Tessel::Kinetics
