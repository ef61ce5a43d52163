// One repetition's fit: the swarm alone, or the swarm on thinned curves followed by the refinement on
// every point; and the thinning itself.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <memory>
#include <vector>

#include "engine/abatur.h"
#include "engine/refine.h"
#include "run/background_run.h"

namespace Brenvale {
namespace {

using Job = Tessel::Data_analyse;
using Set = Job::Ensemble_X_et_Y;

// The curve is built so that a point can be traced after thinning: X and Y are both functions of
// the index k, and every value is exactly representable in a double, so the tests may compare with
// EXPECT_EQ. The resize comes first because it makes room for Z[0] as well as for the points; with
// n = 0 the loop adds nothing but the concentration is still set.
Set Curve(std::int32_t n, double concentration) {
  Set set;
  set.resize_X_Y_Z(n);
  set.Z[0] = concentration;
  for (std::int32_t k = 0; k < n; ++k) {
    set.X[static_cast<std::size_t>(k)] = 0.5 * k;
    set.Y[static_cast<std::size_t>(k)] = 1000.0 + k;
  }
  return set;
}

// Each case thins a block of two curves of different lengths, which shows that the limit applies
// to each curve by itself and that the concentration passes through unchanged.
TEST(Thinned_blocks, EvenlySpreadPointsWithBothEnds) {
  struct Case {
    const char* name;
    std::int32_t n;
    std::size_t max_points;
    std::int32_t expected;
  };
  // The limit is inclusive: 50 points under a limit of 50 stay whole, 51 lose one. With 1001
  // points and a limit of 7 the ideal spacing is 1000 / 6 = 166.67, so the kept points cannot be
  // equally far apart and must be rounded to whole indices.
  const Case cases[] = {
      {"shorter than the limit", 40, 50, 40},
      {"as long as the limit", 50, 50, 50},
      {"one point longer", 51, 50, 50},
      {"far longer", 6000, 300, 300},
      {"limit not dividing the length", 1001, 7, 7},
      {"empty curve", 0, 10, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Block_list blocks = {{Curve(c.n, 3e-8), Curve(c.n / 2, 0.0)}};
    const Block_list thinned = Thinned_blocks(blocks, c.max_points);
    ASSERT_EQ(thinned.size(), 1u);
    ASSERT_EQ(thinned[0].size(), 2u);
    const Set& set = thinned[0][0];
    EXPECT_EQ(set.Taille_x_y, c.expected);
    ASSERT_EQ(set.X.size(), static_cast<std::size_t>(c.expected));
    ASSERT_EQ(set.Y.size(), static_cast<std::size_t>(c.expected));
    EXPECT_EQ(set.Z, std::vector<double>{3e-8});
    // An empty curve has no front or back to read, and the spacing below would be computed from -1
    // / -1.
    if (c.expected == 0) {
      continue;
    }
    // Y is 1000 + the point's index: every kept point is an original one, the first and last among them.
    EXPECT_EQ(set.Y.front(), 1000.0);
    EXPECT_EQ(set.Y.back(), 1000.0 + (c.n - 1));
    // Steps are one fewer than points. A curve that was not cut gives a spacing of exactly 1, so
    // the loop then demands point k at place k; no case expects a single point, which would divide
    // by zero.
    const double spacing = static_cast<double>(c.n - 1) / static_cast<double>(c.expected - 1);
    for (std::size_t k = 0; k < set.Y.size(); ++k) {
      // The index recovered from Y predicts X, so the pair must come from the same original point.
      // The tolerance of 0.5 allows rounding to the nearest index and no more: in the 1001-point
      // case place 1 is ideally 166.67, so 167 passes and 166 does not.
      const double index = set.Y[k] - 1000.0;
      EXPECT_EQ(set.X[k], 0.5 * index);
      EXPECT_LE(std::abs(index - spacing * static_cast<double>(k)), 0.5) << k;
    }
    // The half-length curve may stay whole while its neighbour is cut: 51 points give 25 here,
    // under the limit of 50, whereas 6000 give 3000, cut to 300.
    EXPECT_EQ(thinned[0][1].Taille_x_y, std::min<std::int32_t>(c.n / 2, static_cast<std::int32_t>(c.max_points)));
  }
}

// "Kon et Koff" curves of 1500 and 2500 points at two concentrations, with a pseudo-noise, and small swarm settings.
std::unique_ptr<Job> Long_curves_job() {
  // The ranges, the Val_variable flags and the results are parallel lists of five, indexed by
  // variable. The curves below are made with 100, 1e5 and 1e-3, which lie inside the first three
  // ranges, so the swarm can come near the values behind the data.
  auto job = std::make_unique<Job>();
  job->Type_test = 3;
  job->nb_Var = 5;
  job->Resize_nb_variable(5);
  job->All_val_Min = {1.0, 1e2, 1e-6, -5.0, -50.0};
  job->All_val_Max = {500.0, 1e8, 1.0, 5.0, 50.0};
  job->Val_variable = {true, true, true, true, true};
  job->Const_social = {0.5F, 1.5F, 2.5F};
  job->Const_cognitive = {0.5F, 1.5F, 2.5F};
  job->Const_constriction = {0.5F, 0.729F, 0.9F};
  job->Inertia_max = 0.9F;
  job->Inertia_Min = 0.4F;
  job->Nb_Parti_par_Swarm_max = 12;
  job->Nb_Parti_par_Swarm_Min = 3;
  job->Nb_Parti_par_Swarm_Initial = 6;
  job->Nb_Swarm_max = 12;
  job->Nb_Swarm_Initial = 6;
  job->Chance_mutation = 10;
  job->Nb_itera_no_new = 10;
  job->Pourcent_Mutation = 1;
  job->Pourcent_Mutation_Genesis = 10;
  job->Nb_Itera_Max = 40;
  const double concentrations[] = {1e-8, 1e-7};
  job->Nb_bloc_donnee = 2;
  job->Size_set_val = 2;
  job->Resize_Bloc_set_val(2);
  // The counter runs on through all four curves, so the disturbance does not restart with each
  // one. Being a sine of a counter and not a random draw, it gives the same data at every call.
  int noise = 0;
  for (std::uint32_t b = 0; b < 2; ++b) {
    job->Resize_set_val_in_Bloc_set_val(b, 2);
    const double c = concentrations[b];
    // The plateau for each concentration: 1e-8 gives 100 * 1e-8 / 2e-8 = 50, and 1e-7 gives about
    // 90.9.
    const double req = 100.0 * c / (1e-8 + c);
    Set& association = job->Bloc_set_val[b][0];
    association.resize_X_Y_Z(1500);
    association.Z[0] = c;
    for (std::size_t k = 0; k < 1500; ++k) {
      const double t = 0.2 * static_cast<double>(k);
      association.X[k] = t;
      // The rate grows with concentration: 1e5 * 1e-8 + 1e-3 = 0.002 for the first block and 0.011
      // for the second.
      association.Y[k] = req * (1.0 - std::exp(-(1e5 * c + 1e-3) * t)) + 0.3 * std::sin(0.7 * ++noise);
    }
    Set& dissociation = job->Bloc_set_val[b][1];
    dissociation.resize_X_Y_Z(2500);
    for (std::size_t k = 0; k < 2500; ++k) {
      const double t = 0.2 * static_cast<double>(k);
      dissociation.X[k] = t;
      // Time starts again at 0 for this curve, and the decay begins at 95 % of the plateau, 47.5
      // in the first block.
      dissociation.Y[k] = req * 0.95 * std::exp(-1e-3 * t) + 0.3 * std::sin(0.7 * ++noise);
    }
  }
  return job;
}

// The comparison is exact, with no tolerance, because a fit has to hand back the very same data. A
// record left with thinned curves would differ in its point count and in X and Y.
bool Same_data(const Job& a, const Job& b) {
  if (a.Bloc_set_val.size() != b.Bloc_set_val.size()) {
    return false;
  }
  for (std::size_t i = 0; i < a.Bloc_set_val.size(); ++i) {
    for (std::size_t s = 0; s < a.Bloc_set_val[i].size(); ++s) {
      const Set& x = a.Bloc_set_val[i][s];
      const Set& y = b.Bloc_set_val[i][s];
      if (x.X != y.X || x.Y != y.Y || x.Z != y.Z || x.Taille_x_y != y.Taille_x_y) {
        return false;
      }
    }
  }
  return true;
}

// Both records go through the same seeds in the same order and are reused between them, so
// whatever the first fit leaves behind is alike on both sides. Equal seeds then have to give
// bit-equal results.
TEST(Repetition_fit, WithoutRefinementTheSwarmAloneOnEveryPoint) {
  auto job = Long_curves_job();
  auto alone = std::make_unique<Job>(*job);
  Repetition_fit fit(false);
  for (const std::uint32_t seed : {3U, 4U}) {
    SCOPED_TRACE(seed);
    fit.Run(job, seed);
    Tessel::Abatur(alone, seed);
    EXPECT_EQ(job->All_val_Result, alone->All_val_Result);
    EXPECT_EQ(job->Fit_Result, alone->Fit_Result);
  }
}

TEST(Repetition_fit, RefinedOnEveryPointAfterASwarmOnThinnedCurves) {
  const auto original = Long_curves_job();
  struct Case {
    const char* name;
    std::size_t swarm_points;
  };
  // A limit of 0 asks for no thinning, so the first case runs the refinement after a swarm on the
  // full curves.
  const Case cases[] = {{"swarm on every point", 0}, {"swarm on 100 points per curve", 100}};
  for (const Case& c : cases) {
    auto job = std::make_unique<Job>(*original);
    Repetition_fit fit(true, c.swarm_points);
    for (const std::uint32_t seed : {3U, 4U}) {
      SCOPED_TRACE(std::string(c.name) + ", seed " + std::to_string(seed));
      // What the swarm alone leaves on the curves it sees.
      auto swarm = std::make_unique<Job>(*original);
      if (c.swarm_points > 0) {
        swarm->Bloc_set_val = Thinned_blocks(original->Bloc_set_val, c.swarm_points);
      }
      Tessel::Abatur(swarm, seed);
      // The swarm's own error was measured on the curves it saw. It is computed again on the
      // original data so that it can be compared with the refined one.
      const double swarm_error_on_every_point = Tessel::Error_at(*original, swarm->All_val_Result);

      fit.Run(job, seed);
      // The same record is fitted again with the next seed, so the full curves must be back in
      // place after each run.
      EXPECT_TRUE(Same_data(*job, *original));
      EXPECT_EQ(job->Fit_Result, Tessel::Error_at(*original, job->All_val_Result));
      // Equality is allowed because the refinement may find nothing better than its starting
      // point; it must not end worse.
      EXPECT_LE(job->Fit_Result, swarm_error_on_every_point);
      for (std::size_t v = 0; v < 5; ++v) {
        EXPECT_GE(job->All_val_Result[v], job->All_val_Min[v]) << v;
        EXPECT_LE(job->All_val_Result[v], job->All_val_Max[v]) << v;
      }
    }
  }
}

// Every Out field a repetition's fit writes, but its duration.
std::vector<double> Outcome(const Job& job) {
  std::vector<double> values = job.All_val_Result;
  // The counts are cast because the inserted list needs a single element type. With everything in
  // one vector, one EXPECT_EQ compares the whole outcome.
  values.insert(values.end(), {job.Fit_Result, job.Social_Result, job.Cognitive_Result, job.Contriction_Result,
                               static_cast<double>(job.Nb_Parti_Vivante_Result),
                               static_cast<double>(job.Nb_Parti_Morte_Result),
                               static_cast<double>(job.Nb_Tour_depuis_Purge_Result),
                               static_cast<double>(job.Nb_Tour_Vivant_Result),
                               static_cast<double>(job.Meilleur_type_de_warm_Result)});
  return values;
}

// The single-thread pass must come first: it fills the expected outcomes that the passes on 2 and
// 7 threads are compared with. The list is made anew for each refine setting, since the two give
// different fits.
TEST(Repetition_fit, SameResultOnOneTwoAndSevenThreads) {
  const auto original = Long_curves_job();
  for (const bool refine : {false, true}) {
    SCOPED_TRACE(refine ? "refined" : "swarm alone");
    std::vector<std::vector<double>> expected;
    for (const unsigned threads : {1U, 2U, 7U}) {
      SCOPED_TRACE(threads);
      auto job = std::make_unique<Job>(*original);
      Repetition_fit fit(refine, kSwarm_points_per_curve, threads);
      for (std::size_t r = 0; r < 3; ++r) {
        fit.Run(job, 20 + static_cast<std::uint32_t>(r));
        EXPECT_TRUE(Same_data(*job, *original));
        if (threads == 1) {
          expected.push_back(Outcome(*job));
        } else {
          EXPECT_EQ(Outcome(*job), expected[r]) << "repetition " << r;
        }
      }
    }
  }
}

// A borrowing record holds only a pointer to the blocks, so the data is declared before the
// borrowers and outlives them. Running two borrowers over the same blocks and thinned curves also
// shows that a fit leaves shared data fit for the next one.
TEST(Repetition_fit, RecordsBorrowingOneCopyOfTheDataFitAsRecordsOwningIt) {
  const auto original = Long_curves_job();
  const Block_list data = original->Bloc_set_val;
  const std::shared_ptr<const Block_list> curves = Swarm_curves(data, kSwarm_points_per_curve);
  // At least one curve must exceed the default limit, or there would be no thinned copy to share.
  ASSERT_NE(curves, nullptr);
  for (const bool refine : {false, true}) {
    SCOPED_TRACE(refine ? "refined" : "swarm alone");
    auto owner = std::make_unique<Job>(*original);
    Repetition_fit own_fit(refine);
    // Two records without data of their own, and two fits sharing one copy of the thinned curves.
    std::unique_ptr<Job> borrowers[2];
    Repetition_fit shared_fits[2] = {Repetition_fit(refine), Repetition_fit(refine)};
    for (std::size_t i = 0; i < 2; ++i) {
      borrowers[i] = std::make_unique<Job>(*original);
      // With its own blocks emptied, the record can get its points only through the pointer.
      borrowers[i]->Bloc_set_val.clear();
      borrowers[i]->Borrowed_blocks = &data;
      shared_fits[i].Share_swarm_curves(curves);
    }
    // The second seed depends on the first run having restored the loan.
    for (const std::uint32_t seed : {5U, 6U}) {
      SCOPED_TRACE(seed);
      own_fit.Run(owner, seed);
      for (std::size_t i = 0; i < 2; ++i) {
        shared_fits[i].Run(borrowers[i], seed);
        EXPECT_EQ(Outcome(*borrowers[i]), Outcome(*owner));
        // The record reads the data it was lent again, and has none of its own.
        EXPECT_EQ(borrowers[i]->Borrowed_blocks, &data);
        EXPECT_TRUE(borrowers[i]->Bloc_set_val.empty());
      }
    }
  }
  // A cancelled swarm gives the record its own data back too.
  auto borrower = std::make_unique<Job>(*original);
  borrower->Bloc_set_val.clear();
  borrower->Borrowed_blocks = &data;
  // The flag is already set when the run starts, so the cancelled path is taken whatever the speed
  // of the machine.
  const std::atomic<bool> cancel{true};
  Repetition_fit fit(true);
  EXPECT_EQ(fit.Run(borrower, 1, &cancel), Tessel::Run_end::Cancelled);
  EXPECT_EQ(borrower->Borrowed_blocks, &data);
}

TEST(Swarm_curves, NoneWhenTheSwarmSeesEveryPoint) {
  const auto job = Long_curves_job();
  struct Case {
    const char* name;
    std::size_t swarm_points;
    bool thinned;
  };
  // The curves have 1500 and 2500 points in each block. A limit of 2500 therefore cuts none and
  // gives null, while 2000 cuts only the longer ones, and one such curve is enough for a copy to
  // be made.
  const Case cases[] = {{"every point asked", 0, false},
                        {"every curve shorter", 2500, false},
                        {"one curve longer", 2000, true},
                        {"every curve longer", 200, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto curves = Swarm_curves(job->Bloc_set_val, c.swarm_points);
    ASSERT_EQ(curves != nullptr, c.thinned);
    if (curves) {
      // This is a 2500-point curve, longer than the limit in both thinned cases, so its length
      // must be exactly the limit.
      EXPECT_EQ((*curves)[1][1].Taille_x_y, static_cast<std::int32_t>(c.swarm_points));
      EXPECT_EQ((*curves)[1][1].Y, Thinned_blocks(job->Bloc_set_val, c.swarm_points)[1][1].Y);
    }
  }
}

}  // namespace
}  // namespace Brenvale
