// The global fit: exact recovery of noise-free titrations with each choice of terms, the same minimum
// as a local search started at the truth, fixed parameters kept, a default bound widened, and
// standard errors against the spread of the estimates over noise draws.
#include "kinetics/global_fit.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/models.h"
#include "engine/work_pool.h"
#include "kinetics/model_list.h"
#include "kinetics/one_to_one.h"
#include "tests/kinetics/kinetics_support.h"

namespace Tessel::Kinetics {
namespace {

using Testing::Titration;

// The swarm settings of the four test types' built-in defaults.
Global_fit_options Options(std::uint32_t seed = 1) {
  Global_fit_options options;
  Data_analyse& s = options.Swarm;
  s.Const_social = {0.5F, 1.5F, 2.5F};
  s.Const_cognitive = {0.5F, 1.5F, 2.5F};
  s.Const_constriction = {0.5F, 0.729F, 0.9F};
  s.Inertia_max = 0.9F;
  s.Inertia_Min = 0.4F;
  s.Nb_Swarm_max = 5;
  s.Nb_Swarm_Initial = 5;
  s.Nb_Parti_par_Swarm_max = 4;
  s.Nb_Parti_par_Swarm_Min = 3;
  s.Nb_Parti_par_Swarm_Initial = 4;
  s.Nb_Itera_Max = 5;
  s.Nb_itera_no_new = 10;
  s.Pourcent_Mutation = 1;
  s.Pourcent_Mutation_Genesis = 10;
  s.Chance_mutation = 10;
  options.Seed = seed;
  return options;
}

std::size_t Index_of(const Kinetic_model& model, const std::string& name) {
  const auto& parameters = model.Parameters();
  for (std::size_t j = 0; j < parameters.size(); ++j) {
    if (parameters[j].Name == name) return j;
  }
  ADD_FAILURE() << "no parameter " << name;
  return 0;
}

TEST(GlobalFit, RecoversNoiseFreeTitrationsWithEachTerm) {
  struct Case {
    const char* name;
    Terms terms;
    Titration titration;
  };
  Titration plain;
  plain.Kon = 3e5;
  plain.Koff = 2e-3;
  Titration local = plain;
  local.Rmax = {40.0, 45.0, 50.0, 55.0, 60.0};
  Titration bulk = local;
  bulk.RI = {0.1, 0.2, 0.4, 0.8, 1.6};
  Titration start = plain;
  start.S = {0.0, 1.5, 3.0, 4.5, 6.0};
  const Case cases[] = {
      {"global Rmax", {}, plain},
      {"local Rmax", {.Rmax = Rmax_scope::Local}, local},
      {"local Rmax and bulk", {.Rmax = Rmax_scope::Local, .Bulk = Bulk_term::Local}, bulk},
      {"free start", {.Start = Dissociation_start::Free}, plain},
      {"free association start and local Rmax", {.Rmax = Rmax_scope::Local, .Assoc_start = Association_start::Free},
       [&] { Titration t = local; t.S = start.S; return t; }()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto model = Make_one_to_one(c.terms, Testing::Make_titration(c.titration));
    for (std::uint32_t seed = 1; seed <= 3; ++seed) {
      const Global_fit_result fit = Fit_global(*model, Default_bounds_of(*model), Options(seed));
      ASSERT_FALSE(fit.Cancelled);
      EXPECT_TRUE(fit.Converged);
      EXPECT_LT(fit.Statistics.Ssr, 1e-16);
      EXPECT_NEAR(fit.Values[Index_of(*model, "Kon")] / c.titration.Kon, 1.0, 1e-7);
      EXPECT_NEAR(fit.Values[Index_of(*model, "Koff")] / c.titration.Koff, 1.0, 1e-7);
      ASSERT_EQ(fit.Derived.size(), 1u);
      EXPECT_NEAR(fit.Derived[0].Value / (c.titration.Koff / c.titration.Kon), 1.0, 1e-7);
    }
  }
}

TEST(GlobalFit, SameMinimumAsALocalSearchFromTheTruth) {
  Titration x;
  x.Kon = 2e5;
  x.Koff = 5e-3;
  x.Rmax = {30.0, 35.0, 40.0, 45.0, 50.0};
  x.RI = {0.5, 0.5, 1.0, 1.0, 2.0};
  x.Noise = 0.5;
  x.Seed = 9;
  const Terms terms{.Rmax = Rmax_scope::Local, .Bulk = Bulk_term::Local};
  const auto model = Make_one_to_one(terms, Testing::Make_titration(x));
  const auto bounds = Default_bounds_of(*model);
  std::vector<double> truth = {x.Kon, x.Koff};
  truth.insert(truth.end(), x.Rmax.begin(), x.Rmax.end());
  truth.insert(truth.end(), x.RI.begin(), x.RI.end());
  const double local = Refine_from(*model, bounds, truth);
  for (std::uint32_t seed = 1; seed <= 5; ++seed) {
    SCOPED_TRACE(seed);
    const Global_fit_result fit = Fit_global(*model, bounds, Options(seed));
    EXPECT_NEAR(fit.Statistics.Ssr, local, 1e-10 * local);
    EXPECT_NEAR(Sum_of_squares(*model, fit.Values), fit.Statistics.Ssr, 1e-12 * local);
    for (std::size_t j = 0; j < truth.size(); ++j) {
      EXPECT_NEAR(fit.Values[j], truth[j], 1e-5 * std::abs(truth[j])) << model->Parameters()[j].Name;
    }
  }
}

// Injections on one surface, each starting from what the one before left: recovered exactly; and where
// every dissociation runs out, the same fit as the cycles taken as regenerated ones.
TEST(GlobalFit, SingleCycleKinetics) {
  Titration x;
  x.Kon = 1e5;
  x.Koff = 4e-3;
  x.Last = 250.0;
  x.Single_cycle = true;
  const auto model = Make_one_to_one({}, Testing::Make_titration(x));
  EXPECT_GT(model->Cycles().Cycles[2].Y.front(), 0.5);  // the third injection starts from a bound level
  const Global_fit_result fit = Fit_global(*model, Default_bounds_of(*model), Options());
  EXPECT_LT(fit.Statistics.Ssr, 1e-16);
  EXPECT_NEAR(fit.Values[0] / x.Kon, 1.0, 1e-7);
  EXPECT_NEAR(fit.Values[1] / x.Koff, 1.0, 1e-7);

  Titration runs_out = x;
  runs_out.Koff = 0.05;
  runs_out.Last = 2000.0;  // exp(-0.05 * 1880) is far below the rounding of a response
  runs_out.Step = 5.0;
  runs_out.Noise = 0.3;
  const auto surface = Make_one_to_one({}, Testing::Make_titration(runs_out));
  runs_out.Single_cycle = false;
  const auto separate = Make_one_to_one({}, Testing::Make_titration(runs_out));
  const Global_fit_result on_surface = Fit_global(*surface, Default_bounds_of(*surface), Options());
  const Global_fit_result apart = Fit_global(*separate, Default_bounds_of(*separate), Options());
  EXPECT_NEAR(on_surface.Statistics.Ssr, apart.Statistics.Ssr, 1e-10 * apart.Statistics.Ssr);
  for (std::size_t j = 0; j < 3; ++j) EXPECT_NEAR(on_surface.Values[j], apart.Values[j], 1e-7 * std::abs(apart.Values[j]));
}

// The two sites of a heterogeneous ligand can be exchanged without changing the response: every fit ends
// with the slower-dissociating site first, whichever the swarm found first, unless typed bounds differ.
TEST(GlobalFit, ExchangeableSitesComeInOneOrder) {
  Titration x;
  x.Concentrations = {1e-9, 3e-9, 1e-8, 3e-8, 1e-7, 3e-7};
  const auto cycles = Testing::Make_titration(x);
  const auto model = Model_named("heterogeneous ligand")->Make({}, cycles);
  std::vector<std::string> names;
  for (const Parameter& parameter : model->Parameters()) names.push_back(parameter.Name);
  ASSERT_EQ(names, (std::vector<std::string>{"Kon1", "Koff1", "Kon2", "Koff2", "Rmax1", "Rmax2"}));
  // Data of two sites, the faster one given as site 1.
  const std::vector<double> truth = {3e4, 2e-2, 2e5, 1e-3, 25.0, 30.0};
  auto data = std::make_shared<Cycle_set>(*cycles);
  for (std::size_t c = 0; c < data->Cycles.size(); ++c) data->Cycles[c].Y = Fitted_curve(*model, c, truth);
  const auto fitted_model = model->On(data);
  for (std::uint32_t seed = 1; seed <= 4; ++seed) {
    SCOPED_TRACE(seed);
    const Global_fit_result fit = Fit_global(*fitted_model, Default_bounds_of(*fitted_model), Options(seed));
    EXPECT_LT(fit.Statistics.Ssr, 1e-12);
    EXPECT_NEAR(fit.Values[1] / truth[3], 1.0, 1e-5);  // Koff1: the slower site
    EXPECT_NEAR(fit.Values[3] / truth[1], 1.0, 1e-5);
    EXPECT_NEAR(fit.Values[4] / truth[5], 1.0, 1e-5);  // and its Rmax with it
  }
  // With different typed bounds the sites are not the same, and stay as the fit found them.
  double p[] = {3e4, 2e-2, 2e5, 1e-3, 25.0, 30.0};
  const double min[] = {1e2, 1e-6, 1e2, 1e-6, 0.0, 0.0};
  const double max[] = {1e8, 1.0, 1e8, 0.5, 500.0, 500.0};
  model->Canonical_order(p, min, max);
  EXPECT_EQ(p[1], 2e-2);
}

TEST(GlobalFit, EqualBoundsHoldAParameterFixed) {
  Titration x;
  x.Noise = 0.2;
  const auto model = Make_one_to_one({}, Testing::Make_titration(x));
  auto bounds = Default_bounds_of(*model);
  bounds[2] = {48.0, 48.0, true};  // Rmax, two below the truth
  const Global_fit_result fit = Fit_global(*model, bounds, Options());
  EXPECT_EQ(fit.Values[2], 48.0);
  EXPECT_FALSE(fit.Statistics.Constants[2].Free);
  EXPECT_FALSE(fit.Statistics.Constants[2].Standard_error.has_value());
  EXPECT_EQ(fit.Statistics.Free_variables, 2u);
  // The other two are fitted around the fixed Rmax: better than at the truth.
  std::vector<double> at_truth = {x.Kon, x.Koff, 48.0};
  EXPECT_LT(fit.Statistics.Ssr, Sum_of_squares(*model, at_truth));
}

TEST(GlobalFit, ADefaultBoundThatCutsTheMinimumIsWidened) {
  Titration x;
  x.Koff = 2e-7;  // below the default lower bound of 1e-6
  x.Kon = 1e5;
  x.Concentrations = {1e-8, 3e-8, 1e-7};
  x.Last = 2000.0;
  x.Step = 4.0;
  const auto model = Make_one_to_one({}, Testing::Make_titration(x));
  const Global_fit_result fit = Fit_global(*model, Default_bounds_of(*model), Options());
  EXPECT_NEAR(fit.Values[1] / x.Koff, 1.0, 1e-6);
  EXPECT_EQ(fit.Bounds[1].Min, 1e-8);
  ASSERT_FALSE(fit.Notes.empty());
  EXPECT_EQ(fit.Notes[0], "Koff reached its default bound 1e-06: widened to 1e-08 and fitted again");
  // A typed bound is kept, and the value at it is said to be undetermined there.
  auto typed = Default_bounds_of(*model);
  typed[1].Typed = true;
  const Global_fit_result kept = Fit_global(*model, typed, Options());
  EXPECT_EQ(kept.Values[1], 1e-6);
  ASSERT_FALSE(kept.Notes.empty());
  EXPECT_EQ(kept.Notes[0], "Koff is at its lower bound 1e-06: not determined by these data within the bounds");
}

// Without a transport limit, ktr runs to its bound at any width: one widening that gains less than the
// noise's variance ends the widening there, instead of three more fits along a direction the data do
// not determine.
TEST(GlobalFit, AWideningThatGainsNothingIsTheLast) {
  Titration x;
  x.Noise = 0.3;
  const auto cycles = Testing::Make_titration(x);
  const auto model = Model_named("mass transport")->Make({}, cycles);
  const Global_fit_result fit = Fit_global(*model, Default_bounds_of(*model), Options());
  const std::vector<std::string> expected = {
      "ktr reached its default bound 1e+12: widened to 1e+14 and fitted again",
      "ktr is at its upper bound 1e+14: not determined by these data within the bounds"};
  std::vector<std::string> bound_notes;
  for (const std::string& note : fit.Notes) {
    if (note.starts_with("ktr")) bound_notes.push_back(note);
  }
  EXPECT_EQ(bound_notes, expected);
  // The same minimum as 1:1's, which is the limit of no transport limit.
  const auto one_site = Model_named("1:1")->Make({}, cycles);
  const Global_fit_result limit = Fit_global(*one_site, Default_bounds_of(*one_site), Options());
  EXPECT_NEAR(fit.Statistics.Ssr, limit.Statistics.Ssr, 1e-6 * limit.Statistics.Ssr);
}

// A site that dissociates more slowly than the default bound: its Koff's bound is widened with its
// twin's, so that whichever site the next pass finds slow can reach the truth.
TEST(GlobalFit, ABoundWidenedForOneSiteIsWidenedForTheOther) {
  Titration x;
  x.Concentrations = {1e-9, 3e-9, 1e-8, 3e-8, 1e-7, 3e-7};
  x.Last = 2000.0;
  x.Step = 4.0;
  const auto cycles = Testing::Make_titration(x);
  const auto model = Model_named("heterogeneous ligand")->Make({}, cycles);
  const std::vector<double> truth = {1e5, 2e-7, 2e5, 5e-3, 25.0, 30.0};
  auto data = std::make_shared<Cycle_set>(*cycles);
  for (std::size_t c = 0; c < data->Cycles.size(); ++c) data->Cycles[c].Y = Fitted_curve(*model, c, truth);
  const auto fitted_model = model->On(data);
  for (std::uint32_t seed = 1; seed <= 8; ++seed) {
    SCOPED_TRACE(seed);
    const Global_fit_result fit = Fit_global(*fitted_model, Default_bounds_of(*fitted_model), Options(seed));
    EXPECT_LT(fit.Statistics.Ssr, 1e-10);
    EXPECT_NEAR(fit.Values[1] / truth[1], 1.0, 1e-4);
    EXPECT_EQ(fit.Bounds[1].Min, 1e-8);
    EXPECT_EQ(fit.Bounds[3].Min, 1e-8);
    ASSERT_FALSE(fit.Notes.empty());
    EXPECT_EQ(fit.Notes[0], "Koff1 reached its default bound 1e-06: widened to 1e-08, with Koff2's, and fitted again");
  }
}

// KD's error by the delta method over the model's derived constant equals the engine's own formula
// for Koff / Kon with the covariance term.
TEST(GlobalFit, KdErrorAsTheEngineComputesIt) {
  Titration x;
  x.Noise = 0.5;
  const auto model = Make_one_to_one({.Rmax = Rmax_scope::Local}, Testing::Make_titration(x));
  const Global_fit_result fit = Fit_global(*model, Default_bounds_of(*model), Options());
  std::vector<Variable_fit> variables;
  for (std::size_t j = 0; j < fit.Values.size(); ++j) {
    variables.push_back({fit.Values[j], fit.Bounds[j].Min, fit.Bounds[j].Max, true, j < 2});
  }
  const Dissociation_constant engine = Kd_from_rates(variables, fit.Statistics, 0, 1);
  ASSERT_EQ(fit.Derived.size(), 1u);
  EXPECT_DOUBLE_EQ(fit.Derived[0].Value, engine.Value);
  ASSERT_TRUE(engine.Standard_error.has_value());
  EXPECT_NEAR(*fit.Derived[0].Standard_error, *engine.Standard_error, 1e-9 * *engine.Standard_error);
  EXPECT_LT(*fit.Derived[0].Interval_low, engine.Value);
  EXPECT_GT(*fit.Derived[0].Interval_high, engine.Value);
}

// Cycles far below KD give only the product Kon Rmax: the notes say the two are not told apart.
TEST(GlobalFit, ConstantsTheDataCannotTellApartAreNamed) {
  Titration x;
  x.Kon = 1e4;
  x.Koff = 1e-1;  // KD 10 µM
  x.Concentrations = {1e-8, 2e-8, 4e-8};
  x.Rmax = {5000.0};  // a response of a few RU
  x.Noise = 0.01;
  const auto model = Make_one_to_one({}, Testing::Make_titration(x));
  auto bounds = Default_bounds_of(*model);
  bounds[2].Max = 1e6;
  bounds[2].Typed = true;
  const Global_fit_result fit = Fit_global(*model, bounds, Options());
  const std::string prefix = "Kon and Rmax are not separately determined by these data (correlation -";
  EXPECT_TRUE(std::any_of(fit.Notes.begin(), fit.Notes.end(), [&](const std::string& note) { return note.starts_with(prefix); }))
      << (fit.Notes.empty() ? std::string("no notes") : fit.Notes[0]);
  // Data that tell them apart get no such note.
  Titration good;
  good.Noise = 0.5;
  const auto clear = Make_one_to_one({}, Testing::Make_titration(good));
  const Global_fit_result fine = Fit_global(*clear, Default_bounds_of(*clear), Options());
  EXPECT_TRUE(fine.Notes.empty()) << fine.Notes[0];
}

// On AR(1) noise of lag-1 correlation 0.95 the asymptotic intervals of the rate constants miss the truth
// far more often than 5 %; the correlated-noise intervals cover it about as they should.
TEST(GlobalFit, CorrelatedNoiseIntervalsCoverOnAr1Noise) {
  const int draws = 120;
  int asymptotic = 0;
  int robust = 0;
  int flagged = 0;
  for (int d = 0; d < draws; ++d) {
    Titration x;
    x.Kon = 1e5;
    x.Koff = 5e-3;
    x.Noise = 1.0;
    x.Noise_lag1 = 0.95;
    x.Step = 0.5;
    x.Seed = 500 + static_cast<std::uint32_t>(d);
    const auto model = Make_one_to_one({}, Testing::Make_titration(x));
    const Global_fit_result fit = Fit_global(*model, Default_bounds_of(*model), Options());
    const auto& c = fit.Statistics.Constants[1];
    const auto& q = fit.Intervals[1];
    ASSERT_TRUE(c.Interval_low && q.Low_robust);
    asymptotic += *c.Interval_low <= x.Koff && x.Koff <= *c.Interval_high;
    robust += *q.Low_robust <= x.Koff && x.Koff <= *q.High_robust;
    flagged += fit.Residuals.Structure;
  }
  EXPECT_LT(asymptotic, draws * 70 / 100);
  EXPECT_GE(robust, draws * 88 / 100);
  EXPECT_EQ(flagged, draws);
}

// The profile interval of a rate constant against a scan of the SSR refitted with it held: its ends
// are where the scan crosses the minimum plus s² t².
TEST(GlobalFit, ProfileIntervalsMatchAScanOfTheRefittedSsr) {
  Titration x;
  x.Noise = 3.0;
  x.Step = 5.0;
  const auto model = Make_one_to_one({}, Testing::Make_titration(x));
  Global_fit_options options = Options();
  options.Profile = true;
  const Global_fit_result fit = Fit_global(*model, Default_bounds_of(*model), options);
  const auto& q = fit.Intervals[1];
  ASSERT_TRUE(q.Low_profile && q.High_profile);
  const double dof = static_cast<double>(fit.Statistics.Points - fit.Statistics.Free_variables);
  const double t = Student_t_quantile(0.975, dof);
  const double level = fit.Statistics.Ssr + *fit.Statistics.Chi_square * t * t;
  const auto held_ssr = [&](double koff) {
    auto bounds = fit.Bounds;
    bounds[1] = {koff, koff, true};
    std::vector<double> p = fit.Values;
    p[1] = koff;
    return Refine_from(*model, bounds, p);
  };
  // A scan of 400 steps on the log scale over a decade each way brackets each end.
  const double low = std::log(fit.Values[1] / 10.0);
  const double high = std::log(fit.Values[1] * 10.0);
  double below = 0.0;
  double above = 0.0;
  double previous = held_ssr(std::exp(low));
  for (int k = 1; k <= 400; ++k) {
    const double u = low + (high - low) * k / 400.0;
    const double ssr = held_ssr(std::exp(u));
    if (previous > level && ssr <= level) below = std::exp(u);
    if (previous <= level && ssr > level) above = std::exp(u);
    previous = ssr;
  }
  const double step = std::exp((high - low) / 400.0);
  EXPECT_GT(*q.Low_profile, below / step);
  EXPECT_LT(*q.Low_profile, below * step);
  EXPECT_GT(*q.High_profile, above / step);
  EXPECT_LT(*q.High_profile, above * step);
  EXPECT_LT(*q.Low_profile, fit.Values[1]);
  EXPECT_GT(*q.High_profile, fit.Values[1]);
}

// The profile of a derived constant KD = Koff / Kon by brute force, without the fit's own way of holding
// it: at each held value v, the least SSR over Kon (a golden-section search on log Kon) of refits with
// Kon and Koff = v Kon both held, every other parameter refitted. The interval's ends are where it crosses
// the minimum plus s² t², found by bisection.
double Brute_force_profile_end(const Kinetic_model& model, const Global_fit_result& fit, std::size_t kon,
                               std::size_t koff, double level, double far) {
  const auto held_ssr = [&](double kd, double kon_value) {
    auto bounds = fit.Bounds;
    bounds[kon] = {kon_value, kon_value, true};
    bounds[koff] = {kd * kon_value, kd * kon_value, true};
    std::vector<double> p = fit.Values;
    p[kon] = kon_value;
    p[koff] = kd * kon_value;
    return Refine_from(model, bounds, p);
  };
  const auto profile = [&](double kd) {
    double a = std::log(fit.Values[kon] / 4.0);
    double b = std::log(fit.Values[kon] * 4.0);
    const double golden = (std::sqrt(5.0) - 1.0) / 2.0;
    double x1 = b - golden * (b - a);
    double x2 = a + golden * (b - a);
    double f1 = held_ssr(kd, std::exp(x1));
    double f2 = held_ssr(kd, std::exp(x2));
    for (int k = 0; k < 60; ++k) {
      if (f1 < f2) {
        b = x2;
        x2 = x1;
        f2 = f1;
        x1 = b - golden * (b - a);
        f1 = held_ssr(kd, std::exp(x1));
      } else {
        a = x1;
        x1 = x2;
        f1 = f2;
        x2 = a + golden * (b - a);
        f2 = held_ssr(kd, std::exp(x2));
      }
    }
    EXPECT_GT(a, std::log(fit.Values[kon] / 4.0) + 1e-3) << "Kon's bracket is too narrow";
    EXPECT_LT(b, std::log(fit.Values[kon] * 4.0) - 1e-3) << "Kon's bracket is too narrow";
    return std::min(f1, f2);
  };
  const double estimate = fit.Values[koff] / fit.Values[kon];
  double inside = std::log(estimate);
  double outside = std::log(far);
  EXPECT_GT(profile(far), level) << "the bracket does not reach the end";
  for (int k = 0; k < 40; ++k) {
    const double middle = 0.5 * (inside + outside);
    (profile(std::exp(middle)) > level ? outside : inside) = middle;
  }
  return std::exp(0.5 * (inside + outside));
}

// KD's profile interval, for one site and for each site of a heterogeneous ligand, against the brute-force
// profile; on these well-determined data it lies close to the asymptotic interval too.
TEST(GlobalFit, ProfileIntervalsOfKdMatchABruteForceProfile) {
  Titration one;
  one.Noise = 3.0;
  one.Step = 5.0;
  // Two sites: the sum of two single-site titrations (site 1 dissociates more slowly).
  Titration slow;
  slow.Kon = 2e5;
  slow.Koff = 1e-3;
  slow.Rmax = {30.0};
  slow.Concentrations = {3e-9, 1e-8, 3e-8, 1e-7, 3e-7};
  slow.Step = 4.0;
  Titration fast = slow;
  fast.Kon = 1e6;
  fast.Koff = 3e-2;
  fast.Rmax = {40.0};
  fast.Noise = 0.5;
  fast.Seed = 7;
  auto two_sites = std::make_shared<Cycle_set>(*Testing::Make_titration(fast));
  const auto slow_cycles = Testing::Make_titration(slow);
  for (std::size_t c = 0; c < two_sites->Cycles.size(); ++c) {
    for (std::size_t k = 0; k < two_sites->Cycles[c].Y.size(); ++k)
      two_sites->Cycles[c].Y[k] += slow_cycles->Cycles[c].Y[k];
  }
  struct Case {
    const char* name;
    std::unique_ptr<Kinetic_model> model;
  };
  Case cases[] = {
      {"1:1", Make_one_to_one({}, Testing::Make_titration(one))},
      {"heterogeneous ligand", Model_named("heterogeneous ligand")->Make({}, two_sites)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Global_fit_options options = Options();
    options.Profile = true;
    const Global_fit_result fit = Fit_global(*c.model, Default_bounds_of(*c.model), options);
    ASSERT_EQ(fit.Derived_intervals.size(), c.model->Derived().size());
    const double dof = static_cast<double>(fit.Statistics.Points - fit.Statistics.Free_variables);
    const double t = Student_t_quantile(0.975, dof);
    const double level = fit.Statistics.Ssr + *fit.Statistics.Chi_square * t * t;
    for (std::size_t d = 0; d < c.model->Derived().size(); ++d) {
      const Derived_constant& constant = c.model->Derived()[d];
      SCOPED_TRACE(constant.Name);
      const auto& q = fit.Derived_intervals[d];
      const auto& asymptotic = fit.Derived[d];
      ASSERT_TRUE(q.Low_profile && q.High_profile && asymptotic.Interval_low && asymptotic.Interval_high);
      const std::size_t kon = constant.Uses[0];
      const std::size_t koff = constant.Uses[1];
      const double value = asymptotic.Value;
      const double low = Brute_force_profile_end(*c.model, fit, kon, koff, level,
                                                 value * value / (*asymptotic.Interval_high * 1.2));
      const double high = Brute_force_profile_end(*c.model, fit, kon, koff, level, *asymptotic.Interval_high * 1.2);
      // Within a percent of each end's distance from the estimate.
      EXPECT_NEAR(*q.Low_profile, low, 0.01 * (value - low));
      EXPECT_NEAR(*q.High_profile, high, 0.01 * (high - value));
      EXPECT_NEAR(std::log(*q.Low_profile / value), std::log(*asymptotic.Interval_low / value),
                  0.1 * std::abs(std::log(*asymptotic.Interval_low / value)));
      EXPECT_NEAR(std::log(*q.High_profile / value), std::log(*asymptotic.Interval_high / value),
                  0.1 * std::log(*asymptotic.Interval_high / value));
      EXPECT_FALSE(q.Low_beyond_bound || q.High_beyond_bound);
    }
  }
}

// A dissociation far too slow to show in the data leaves Koff, and so KD, undetermined downwards: their
// profile intervals reach the bound, and the notes name each, as they name constants not told apart.
TEST(GlobalFit, ConstantsWhoseProfileReachesABoundAreNamed) {
  Titration x;
  x.Koff = 1e-7;
  x.Noise = 0.5;
  x.Step = 5.0;
  const auto model = Make_one_to_one({}, Testing::Make_titration(x));
  auto bounds = Default_bounds_of(*model);
  bounds[1] = {1e-9, 1.0, true};
  Global_fit_options options = Options();
  options.Profile = true;
  const Global_fit_result fit = Fit_global(*model, bounds, options);
  ASSERT_TRUE(fit.Intervals[1].Low_profile && fit.Derived_intervals[0].Low_profile);
  EXPECT_TRUE(fit.Intervals[1].Low_beyond_bound);
  EXPECT_FALSE(fit.Intervals[1].High_beyond_bound);
  EXPECT_FALSE(fit.Intervals[0].Low_beyond_bound || fit.Intervals[0].High_beyond_bound);
  const auto has = [&](const std::string& note) {
    return std::find(fit.Notes.begin(), fit.Notes.end(), note) != fit.Notes.end();
  };
  EXPECT_TRUE(has("Koff is not determined by these data (its profile interval reaches its lower bound 1e-09)"));
  EXPECT_TRUE(has("KD is not determined by these data (its profile interval reaches its lower bound 1e-17)"));
  EXPECT_FALSE(std::any_of(fit.Notes.begin(), fit.Notes.end(),
                           [](const std::string& note) { return note.starts_with("Kon "); }));
}

// Enough points for the refinement and the statistics to share their cycles out on threads: the same
// fit, errors and intervals to the last digit as on one thread.
TEST(GlobalFit, TheSameFitOnAnyNumberOfThreads) {
  Titration x;
  x.Noise = 0.5;
  x.Noise_lag1 = 0.9;
  x.Step = 0.05;
  const auto model = Make_one_to_one({.Rmax = Rmax_scope::Local}, Testing::Make_titration(x));
  ASSERT_GE(static_cast<std::int64_t>(model->Cycles().Points()), kParallel_min_points);
  Work_pool pool(4);
  Global_fit_options threaded = Options();
  threaded.Pool = &pool;
  const Global_fit_result one = Fit_global(*model, Default_bounds_of(*model), Options());
  const Global_fit_result four = Fit_global(*model, Default_bounds_of(*model), threaded);
  EXPECT_EQ(one.Values, four.Values);
  EXPECT_EQ(one.Statistics.Ssr, four.Statistics.Ssr);
  EXPECT_EQ(one.Statistics.R_square, four.Statistics.R_square);
  ASSERT_EQ(one.Intervals.size(), four.Intervals.size());
  for (std::size_t j = 0; j < one.Values.size(); ++j) {
    SCOPED_TRACE(model->Parameters()[j].Name);
    EXPECT_EQ(one.Statistics.Constants[j].Standard_error, four.Statistics.Constants[j].Standard_error);
    EXPECT_EQ(one.Intervals[j].Robust_error, four.Intervals[j].Robust_error);
  }
  EXPECT_EQ(one.Residuals.Lag1_autocorrelation, four.Residuals.Lag1_autocorrelation);
  EXPECT_EQ(one.Notes, four.Notes);
}

// With the profiles, the correlated-noise interval of a shared parameter is where the SSR refitted with
// it held has risen by s² t² times its correlated-noise variance over its asymptotic one: found here by
// bisection of the held SSR, for a rate constant (log scale) and Rmax (linear), on AR(1) noise, where
// that ratio is well above 1.
TEST(GlobalFit, CorrelatedNoiseIntervalsWithProfilesFollowTheScaledRiseOfTheSsr) {
  Titration x;
  x.Noise = 1.0;
  x.Noise_lag1 = 0.9;
  x.Step = 2.0;
  x.Seed = 17;
  const auto model = Make_one_to_one({}, Testing::Make_titration(x));
  Global_fit_options options = Options();
  options.Profile = true;
  const Global_fit_result fit = Fit_global(*model, Default_bounds_of(*model), options);
  const double dof = static_cast<double>(fit.Statistics.Points - fit.Statistics.Free_variables);
  const double t = Student_t_quantile(0.975, dof);
  struct Case {
    const char* name;
    bool log_scale;
  };
  for (const Case c : {Case{"Koff", true}, Case{"Rmax", false}}) {
    SCOPED_TRACE(c.name);
    const std::size_t j = Index_of(*model, c.name);
    const auto& q = fit.Intervals[j];
    const auto& se = fit.Statistics.Constants[j].Standard_error;
    ASSERT_TRUE(q.Low_robust && q.High_robust && q.Robust_error && se);
    const double ratio = (*q.Robust_error / *se) * (*q.Robust_error / *se);
    EXPECT_GT(ratio, 2.0);
    const double level = fit.Statistics.Ssr + *fit.Statistics.Chi_square * t * t * ratio;
    const auto held_ssr = [&](double value) {
      auto bounds = fit.Bounds;
      bounds[j] = {value, value, true};
      std::vector<double> p = fit.Values;
      p[j] = value;
      return Refine_from(*model, bounds, p);
    };
    const auto to_value = [&](double u) { return c.log_scale ? std::exp(u) : u; };
    const double u0 = c.log_scale ? std::log(fit.Values[j]) : fit.Values[j];
    const double reach = c.log_scale ? 2.0 : 10.0 * *q.Robust_error;
    for (const int direction : {-1, 1}) {
      SCOPED_TRACE(direction);
      double inside = u0;
      double outside = u0 + direction * reach;
      ASSERT_GT(held_ssr(to_value(outside)), level);
      for (int k = 0; k < 60; ++k) {
        const double middle = 0.5 * (inside + outside);
        (held_ssr(to_value(middle)) > level ? outside : inside) = middle;
      }
      const double end = to_value(0.5 * (inside + outside));
      EXPECT_NEAR(direction < 0 ? *q.Low_robust : *q.High_robust, end, 1e-3 * std::abs(end));
    }
  }
  // KD: where the brute-force profile crosses the rise scaled by KD's own ratio.
  SCOPED_TRACE("KD");
  ASSERT_EQ(fit.Derived_intervals.size(), 1u);
  const auto& q = fit.Derived_intervals[0];
  const auto& se = fit.Derived[0].Standard_error;
  ASSERT_TRUE(q.Low_robust && q.High_robust && q.Robust_error && se);
  const double ratio = (*q.Robust_error / *se) * (*q.Robust_error / *se);
  EXPECT_GT(ratio, 2.0);
  const double level = fit.Statistics.Ssr + *fit.Statistics.Chi_square * t * t * ratio;
  const std::size_t kon = Index_of(*model, "Kon");
  const std::size_t koff = Index_of(*model, "Koff");
  const double kd = fit.Derived[0].Value;
  for (const double far : {kd / 4.0, kd * 4.0}) {
    const double end = Brute_force_profile_end(*model, fit, kon, koff, level, far);
    EXPECT_NEAR(far < kd ? *q.Low_robust : *q.High_robust, end, 1e-3 * end);
  }
}

TEST(GlobalFit, StandardErrorsMatchTheSpreadOverNoiseDraws) {
  const int draws = 60;
  std::vector<double> kon, koff, se_kon, se_koff;
  for (int d = 0; d < draws; ++d) {
    Titration x;
    x.Kon = 1e5;
    x.Koff = 1e-2;
    x.Rmax = {20.0, 25.0, 30.0, 35.0, 40.0};
    x.Noise = 1.0;
    x.Step = 2.0;
    x.Seed = 100 + static_cast<std::uint32_t>(d);
    const auto model = Make_one_to_one({.Rmax = Rmax_scope::Local}, Testing::Make_titration(x));
    const Global_fit_result fit = Fit_global(*model, Default_bounds_of(*model), Options());
    kon.push_back(fit.Values[0]);
    koff.push_back(fit.Values[1]);
    se_kon.push_back(*fit.Statistics.Constants[0].Standard_error);
    se_koff.push_back(*fit.Statistics.Constants[1].Standard_error);
  }
  const auto spread = [](const std::vector<double>& v) {
    double mean = 0.0;
    for (double x : v) mean += x;
    mean /= static_cast<double>(v.size());
    double ss = 0.0;
    for (double x : v) ss += (x - mean) * (x - mean);
    return std::sqrt(ss / static_cast<double>(v.size() - 1));
  };
  const auto mean = [](const std::vector<double>& v) {
    double m = 0.0;
    for (double x : v) m += x;
    return m / static_cast<double>(v.size());
  };
  // With 60 draws the sample spread is known to about 9 %: a wrong Jacobian is off by far more.
  EXPECT_NEAR(mean(se_kon) / spread(kon), 1.0, 0.25);
  EXPECT_NEAR(mean(se_koff) / spread(koff), 1.0, 0.25);
}

}  // namespace
}  // namespace Tessel::Kinetics
