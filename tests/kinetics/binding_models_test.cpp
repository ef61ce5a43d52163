// The models beyond 1:1 against solutions written here, independently of their code: each model's rate
// equations integrated by classical Runge-Kutta (the reference agrees with itself at half the step to
// 1e-10 of Rmax), the closed-form 1:1 limits of each, and known constants recovered from noisy
// titrations through the global fit.
#include <array>
#include <cmath>
#include <functional>
#include <map>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "kinetics/global_fit.h"
#include "kinetics/mass_transport.h"
#include "kinetics/model_list.h"
#include "tests/kinetics/kinetics_support.h"

namespace Tessel::Kinetics {
namespace {

// Constants by name, one value (shared) or one per cycle; a per-cycle parameter "Rmax1_3" takes the
// third value of "Rmax1".
using Truth = std::map<std::string, std::vector<double>>;

double Of(const Truth& truth, const std::string& name, std::size_t c) {
  const auto found = truth.find(name);
  if (found == truth.end() || found->second.empty()) return 0.0;
  return found->second.size() == 1 ? found->second[0] : found->second[c];
}

std::vector<double> Vector_of(const Kinetic_model& model, const Truth& truth) {
  std::vector<double> p;
  for (const Parameter& parameter : model.Parameters()) {
    const std::string base = parameter.Cycle < 0 ? parameter.Name : parameter.Name.substr(0, parameter.Name.rfind('_'));
    if (truth.count(base) == 0) ADD_FAILURE() << "no value for " << parameter.Name;
    p.push_back(Of(truth, base, parameter.Cycle < 0 ? 0 : static_cast<std::size_t>(parameter.Cycle)));
  }
  return p;
}

using State = std::array<double, 2>;

// A model's rate equations, written out from its definition, at a concentration.
using Rates = std::function<State(const Truth& truth, std::size_t c, double conc, const State& y)>;

// The bound response of every point of cycle c: the rate equations integrated by classical Runge-Kutta
// with steps of at most h, from the start levels at the injection (or from the free dissociation start
// at its end); the instrument's terms added as the model defines them. start and r0 give each phase's
// start levels; left, when set, receives the bound state at the cycle's last point.
std::vector<double> Reference(const Rates& f, const Truth& truth, const Cycle& cycle, std::size_t c, State start,
                              const State* r0, double h, State* left = nullptr) {
  const auto advance = [&](State y, double conc, double from, double to) {
    const int steps = std::max(1, static_cast<int>(std::ceil((to - from) / h)));
    const double dt = (to - from) / steps;
    for (int i = 0; i < steps; ++i) {
      const State k1 = f(truth, c, conc, y);
      const State k2 = f(truth, c, conc, {y[0] + 0.5 * dt * k1[0], y[1] + 0.5 * dt * k1[1]});
      const State k3 = f(truth, c, conc, {y[0] + 0.5 * dt * k2[0], y[1] + 0.5 * dt * k2[1]});
      const State k4 = f(truth, c, conc, {y[0] + dt * k3[0], y[1] + dt * k3[1]});
      for (int j = 0; j < 2; ++j) y[static_cast<std::size_t>(j)] += dt / 6.0 * (k1[j] + 2.0 * k2[j] + 2.0 * k3[j] + k4[j]);
    }
    return y;
  };
  std::vector<double> out;
  State rising = start;
  double rising_t = cycle.Injection_start;
  State falling{};
  double falling_t = cycle.Injection_end;
  bool falling_started = false;
  for (std::size_t k = 0; k < cycle.T.size(); ++k) {
    const double t = cycle.T[k];
    double y = Of(truth, "offset", c) + Of(truth, "drift", c) * (t - cycle.Injection_start);
    switch (Phase_of(cycle, k)) {
      case Phase::Baseline:
        y += start[0] + start[1];
        break;
      case Phase::Association:
        rising = advance(rising, cycle.Concentration, rising_t, t);
        rising_t = t;
        y += rising[0] + rising[1] + Of(truth, "RI", c);
        break;
      case Phase::Dissociation:
        if (!falling_started) {
          falling = r0 != nullptr ? *r0 : advance(rising, cycle.Concentration, rising_t, cycle.Injection_end);
          falling_started = true;
        }
        falling = advance(falling, 0.0, falling_t, t);
        falling_t = t;
        y += falling[0] + falling[1];
        break;
    }
    out.push_back(y);
  }
  if (left != nullptr) *left = falling_started ? falling : rising;
  return out;
}

State Two_state_rates(const Truth& x, std::size_t c, double conc, const State& y) {
  const double free = Of(x, "Rmax", c) - y[0] - y[1];
  return {Of(x, "Kon1", c) * conc * free - Of(x, "Koff1", c) * y[0] - Of(x, "Kf", c) * y[0] + Of(x, "Kb", c) * y[1],
          Of(x, "Kf", c) * y[0] - Of(x, "Kb", c) * y[1]};
}

State Heterogeneous_rates(const Truth& x, std::size_t c, double conc, const State& y) {
  return {Of(x, "Kon1", c) * conc * (Of(x, "Rmax1", c) - y[0]) - Of(x, "Koff1", c) * y[0],
          Of(x, "Kon2", c) * conc * (Of(x, "Rmax2", c) - y[1]) - Of(x, "Koff2", c) * y[1]};
}

State Bivalent_rates(const Truth& x, std::size_t c, double conc, const State& y) {
  const double free = Of(x, "Rmax", c) - y[0] - y[1];
  const double second = Of(x, "Kon2", c) * y[0] * free - 2.0 * Of(x, "Koff2", c) * y[1];
  return {2.0 * Of(x, "Kon1", c) * conc * free - Of(x, "Koff1", c) * y[0] - second, second};
}

State Mass_transport_rates(const Truth& x, std::size_t c, double conc, const State& y) {
  const double ka = Of(x, "Kon", c);
  const double free = Of(x, "Rmax", c) - y[0];
  return {(ka * conc * free - Of(x, "Koff", c) * y[0]) / (1.0 + ka * free / Of(x, "ktr", c)), 0.0};
}

struct Model_case {
  const char* name;  // as the model list names it
  Terms terms;
  Truth truth;
  Rates rates;
  // The start levels of each phase (per state) from the constants, in RU; r0 only for a free start.
  std::function<State(const Truth&, std::size_t)> start;
  std::function<State(const Truth&, std::size_t)> r0;
};

const Terms kEvery_term{Rmax_scope::Local, Dissociation_start::Free, Association_start::Free, Bulk_term::Local,
                        Offset_term::Global, Drift_term::Local};

// Instrument terms of the full case, per cycle of five.
void Add_instrument(Truth& x) {
  x["RI"] = {0.3, 0.6, -0.2, 1.1, 0.8};
  x["offset"] = {-1.5};
  x["drift"] = {1e-3, -2e-3, 5e-4, 0.0, 3e-3};
}

std::vector<Model_case> Cases() {
  const auto levels = [](const char* a, const char* b) {
    return [a, b](const Truth& x, std::size_t c) { return State{Of(x, a, c), Of(x, b, c)}; };
  };
  const auto fractions = [](const char* level) {
    return [level](const Truth& x, std::size_t c) { return State{Of(x, level, c) * Of(x, "Rmax", c), 0.0}; };
  };
  std::vector<Model_case> cases;
  Truth two_state{{"Kon1", {2e5}}, {"Koff1", {3e-3}}, {"Kf", {1e-2}}, {"Kb", {4e-3}}, {"Rmax", {60.0}}};
  cases.push_back({"two state", {}, two_state, Two_state_rates, levels("S1", "S2"), nullptr});
  two_state["Rmax"] = {50.0, 55.0, 60.0, 65.0, 70.0};
  two_state["S1"] = {0.0, 2.0, 4.0, 1.0, 3.0};
  two_state["S2"] = {1.0, 0.5, 2.5, 0.0, 1.5};
  two_state["R01"] = {5.0, 10.0, 15.0, 20.0, 25.0};
  two_state["R02"] = {2.0, 4.0, 6.0, 8.0, 10.0};
  Add_instrument(two_state);
  cases.push_back({"two state", kEvery_term, two_state, Two_state_rates, levels("S1", "S2"), levels("R01", "R02")});

  Truth hetero{{"Kon1", {3e5}}, {"Koff1", {2e-2}}, {"Kon2", {5e4}}, {"Koff2", {1e-3}}, {"Rmax1", {30.0}}, {"Rmax2", {40.0}}};
  cases.push_back({"heterogeneous ligand", {}, hetero, Heterogeneous_rates, levels("S1", "S2"), nullptr});
  hetero["Rmax1"] = {25.0, 30.0, 35.0, 30.0, 25.0};
  hetero["Rmax2"] = {40.0, 35.0, 45.0, 50.0, 40.0};
  hetero["S1"] = {0.0, 1.0, 2.0, 3.0, 4.0};
  hetero["S2"] = {2.0, 1.0, 0.0, 1.0, 2.0};
  hetero["R01"] = {3.0, 6.0, 9.0, 12.0, 15.0};
  hetero["R02"] = {1.0, 5.0, 10.0, 20.0, 30.0};
  Add_instrument(hetero);
  cases.push_back({"heterogeneous ligand", kEvery_term, hetero, Heterogeneous_rates, levels("S1", "S2"), levels("R01", "R02")});

  Truth bivalent{{"Kon1", {1e5}}, {"Koff1", {4e-3}}, {"Kon2", {2e-4}}, {"Koff2", {1e-2}}, {"Rmax", {80.0}}};
  cases.push_back({"bivalent analyte", {}, bivalent, Bivalent_rates, levels("S1", "S2"), nullptr});
  bivalent["Rmax"] = {70.0, 75.0, 80.0, 85.0, 90.0};
  bivalent["S1"] = {0.0, 1.0, 2.0, 3.0, 4.0};
  bivalent["S2"] = {2.0, 1.0, 0.0, 1.0, 2.0};
  bivalent["R01"] = {3.0, 6.0, 9.0, 12.0, 15.0};
  bivalent["R02"] = {1.0, 5.0, 10.0, 20.0, 30.0};
  Add_instrument(bivalent);
  cases.push_back({"bivalent analyte", kEvery_term, bivalent, Bivalent_rates, levels("S1", "S2"), levels("R01", "R02")});

  // Kon Rmax / ktr = 1: the transport halves the initial rate.
  Truth transport{{"Kon", {5e5}}, {"Koff", {2e-3}}, {"ktr", {3e7}}, {"Rmax", {60.0}}};
  cases.push_back({"mass transport", {}, transport, Mass_transport_rates, fractions("S_fraction"), nullptr});
  transport["Rmax"] = {50.0, 55.0, 60.0, 65.0, 70.0};
  transport["S_fraction"] = {0.0, 0.05, 0.1, 0.02, 0.2};
  transport["R0_fraction"] = {0.1, 0.2, 0.3, 0.4, 0.5};
  Add_instrument(transport);
  cases.push_back({"mass transport", kEvery_term, transport, Mass_transport_rates, fractions("S_fraction"),
                   fractions("R0_fraction")});
  return cases;
}

// Five cycles with a baseline, an association of 150 s and a dissociation to 450 s, every 1.5 s.
std::shared_ptr<const Cycle_set> Layout() {
  Testing::Titration x;
  x.Concentrations = {3e-9, 1e-8, 3e-8, 1e-7, 3e-7};
  x.Baseline = 15.0;
  x.End = 150.0;
  x.Last = 450.0;
  x.Step = 1.5;
  return Testing::Make_titration(x);
}

double Largest_rmax(const Truth& x) {
  double largest = 0.0;
  for (const char* name : {"Rmax", "Rmax1", "Rmax2"}) {
    const auto found = x.find(name);
    if (found == x.end()) continue;
    for (const double v : found->second) largest = std::max(largest, v);
  }
  return largest;
}

TEST(BindingModels, AgreeWithTheRateEquationsIntegrated) {
  const auto cycles = Layout();
  for (const Model_case& m : Cases()) {
    SCOPED_TRACE(std::string(m.name) + " " + Terms_text(m.terms));
    const auto model = Model_named(m.name)->Make(m.terms, cycles);
    const std::vector<double> p = Vector_of(*model, m.truth);
    const double rmax = Largest_rmax(m.truth);
    for (std::size_t c = 0; c < cycles->Cycles.size(); ++c) {
      const Cycle& cycle = cycles->Cycles[c];
      const State start = m.start(m.truth, c);
      const State r0 = m.r0 ? m.r0(m.truth, c) : State{};
      const State* free_r0 = m.r0 ? &r0 : nullptr;
      const std::vector<double> coarse = Reference(m.rates, m.truth, cycle, c, start, free_r0, 0.01);
      const std::vector<double> fine = Reference(m.rates, m.truth, cycle, c, start, free_r0, 0.005);
      std::vector<double> response(cycle.T.size());
      model->Evaluate(c, p.data(), response.data(), {});
      for (std::size_t k = 0; k < cycle.T.size(); ++k) {
        // Runge-Kutta's error falls 16-fold with half the step: the fine one's is a 15th of the difference.
        const double reference_error = std::abs(fine[k] - coarse[k]) / 15.0;
        ASSERT_LT(reference_error, 1e-10 * rmax) << "cycle " << c << " t " << cycle.T[k];
        ASSERT_NEAR(response[k], fine[k], 2e-10 * rmax) << "cycle " << c << " t " << cycle.T[k];
      }
    }
  }
}

// The 1:1 closed form of the test support for Kon, Koff and Rmax.
std::vector<double> One_to_one(double kon, double koff, double rmax, const Cycle& cycle, std::size_t c) {
  Testing::Titration x;
  x.Kon = kon;
  x.Koff = koff;
  x.Rmax = {rmax};
  x.Concentrations = {3e-9, 1e-8, 3e-8, 1e-7, 3e-7};
  x.End = cycle.Injection_end;
  std::vector<double> out;
  for (std::size_t k = 0; k < cycle.T.size(); ++k) {
    out.push_back(Testing::Titration_response(x, c, cycle.T[k], k >= cycle.Association_points));
  }
  return out;
}

TEST(BindingModels, ReachTheirOneToOneLimits) {
  const auto cycles = Layout();
  struct Limit {
    const char* name;
    Truth truth;
    // The 1:1 response the model reaches, per cycle.
    std::function<std::vector<double>(const Cycle&, std::size_t)> one_to_one;
  };
  const Limit limits[] = {
      // Two sites: the sum of two 1:1 responses.
      {"heterogeneous ligand",
       {{"Kon1", {3e5}}, {"Koff1", {2e-2}}, {"Kon2", {5e4}}, {"Koff2", {1e-3}}, {"Rmax1", {30.0}}, {"Rmax2", {40.0}}},
       [](const Cycle& cycle, std::size_t c) {
         std::vector<double> a = One_to_one(3e5, 2e-2, 30.0, cycle, c);
         const std::vector<double> b = One_to_one(5e4, 1e-3, 40.0, cycle, c);
         for (std::size_t k = 0; k < a.size(); ++k) a[k] += b[k];
         return a;
       }},
      // No conformational change.
      {"two state",
       {{"Kon1", {2e5}}, {"Koff1", {3e-3}}, {"Kf", {1e-15}}, {"Kb", {4e-3}}, {"Rmax", {60.0}}},
       [](const Cycle& cycle, std::size_t c) { return One_to_one(2e5, 3e-3, 60.0, cycle, c); }},
      // No second arm binding: the first binds with either arm, at twice Kon1.
      {"bivalent analyte",
       {{"Kon1", {1e5}}, {"Koff1", {4e-3}}, {"Kon2", {1e-18}}, {"Koff2", {1e-2}}, {"Rmax", {80.0}}},
       [](const Cycle& cycle, std::size_t c) { return One_to_one(2e5, 4e-3, 80.0, cycle, c); }},
      // Transport far faster than binding.
      {"mass transport",
       {{"Kon", {5e5}}, {"Koff", {2e-3}}, {"ktr", {1e25}}, {"Rmax", {60.0}}},
       [](const Cycle& cycle, std::size_t c) { return One_to_one(5e5, 2e-3, 60.0, cycle, c); }},
  };
  for (const Limit& limit : limits) {
    SCOPED_TRACE(limit.name);
    const auto model = Model_named(limit.name)->Make({}, cycles);
    const std::vector<double> p = Vector_of(*model, limit.truth);
    for (std::size_t c = 0; c < cycles->Cycles.size(); ++c) {
      const Cycle& cycle = cycles->Cycles[c];
      std::vector<double> response(cycle.T.size());
      model->Evaluate(c, p.data(), response.data(), {});
      const std::vector<double> expected = limit.one_to_one(cycle, c);
      for (std::size_t k = 0; k < cycle.T.size(); ++k) {
        ASSERT_NEAR(response[k], expected[k], 1e-11 * 100.0) << "cycle " << c << " t " << cycle.T[k];
      }
    }
  }
}

TEST(BindingModels, MassTransportPhaseMeetsItsRateEquation) {
  // The implicit solution's derivative in time against the rate equation, and the start level kept.
  struct Case {
    double kon, koff, ktr, rmax, conc, r0;
  };
  const Case cases[] = {
      {5e5, 2e-3, 3e7, 60.0, 1e-7, 0.0},   // association from nothing
      {5e5, 2e-3, 3e7, 60.0, 1e-7, 50.0},  // association from above its steady state
      {1e6, 1e-2, 1e7, 80.0, 0.0, 40.0},   // dissociation slowed by rebinding
      {1e4, 1e-4, 1e12, 20.0, 1e-6, 5.0},  // transport far faster than binding
  };
  for (const Case& x : cases) {
    SCOPED_TRACE(x.r0);
    EXPECT_EQ(Mass_transport_phase(x.kon, x.koff, x.ktr, x.rmax, x.conc, x.r0, 0.0, nullptr), x.r0);
    for (const double t : {0.5, 5.0, 50.0, 500.0}) {
      const double h = 1e-4 * t;
      const double r = Mass_transport_phase(x.kon, x.koff, x.ktr, x.rmax, x.conc, x.r0, t, nullptr);
      const double slope = (Mass_transport_phase(x.kon, x.koff, x.ktr, x.rmax, x.conc, x.r0, t + h, nullptr) -
                            Mass_transport_phase(x.kon, x.koff, x.ktr, x.rmax, x.conc, x.r0, t - h, nullptr)) /
                           (2.0 * h);
      const double rate = (x.kon * x.conc * (x.rmax - r) - x.koff * r) / (1.0 + x.kon * (x.rmax - r) / x.ktr);
      EXPECT_NEAR(slope, rate, 1e-7 * (std::abs(rate) + 1e-6)) << "t " << t;
    }
  }
  // Above Rmax + ktr / Kon the rate equation has no solution.
  EXPECT_TRUE(std::isnan(Mass_transport_phase(1e6, 1e-3, 1e7, 50.0, 0.0, 61.0, 10.0, nullptr)));
}


// Five injections on one surface, each dissociation 100 s: every later injection starts well above 0.
std::shared_ptr<const Cycle_set> Surface_layout() {
  Testing::Titration x;
  x.Concentrations = {3e-9, 1e-8, 3e-8, 1e-7, 3e-7};
  x.Baseline = 15.0;
  x.End = 150.0;
  x.Last = 250.0;
  x.Step = 1.5;
  x.Single_cycle = true;
  return Testing::Make_titration(x);
}

TEST(BindingModels, SingleCycleKineticsAgreesWithTheSurfaceIntegrated) {
  // The reference integrates the whole surface: each injection from the state the one before left, the
  // fitted start levels only on the first (a free association start) and a free dissociation start on each.
  const auto cycles = Surface_layout();
  for (const Model_case& m : Cases()) {
    SCOPED_TRACE(std::string(m.name) + " " + Terms_text(m.terms));
    const auto model = Model_named(m.name)->Make(m.terms, cycles);
    const std::vector<double> p = Vector_of(*model, m.truth);
    const double rmax = Largest_rmax(m.truth);
    State coarse_left{};
    State fine_left{};
    double carried = 0.0;
    for (std::size_t c = 0; c < cycles->Cycles.size(); ++c) {
      const Cycle& cycle = cycles->Cycles[c];
      const State first = m.start(m.truth, c);
      const State r0 = m.r0 ? m.r0(m.truth, c) : State{};
      const State* free_r0 = m.r0 ? &r0 : nullptr;
      const std::vector<double> coarse =
          Reference(m.rates, m.truth, cycle, c, c == 0 ? first : coarse_left, free_r0, 0.01, &coarse_left);
      const std::vector<double> fine =
          Reference(m.rates, m.truth, cycle, c, c == 0 ? first : fine_left, free_r0, 0.005, &fine_left);
      std::vector<double> response(cycle.T.size());
      model->Evaluate(c, p.data(), response.data(), {});
      for (std::size_t k = 0; k < cycle.T.size(); ++k) {
        const double reference_error = std::abs(fine[k] - coarse[k]) / 15.0;
        ASSERT_LT(reference_error, 1e-10 * rmax) << "cycle " << c << " t " << cycle.T[k];
        ASSERT_NEAR(response[k], fine[k], 2e-10 * rmax) << "cycle " << c << " t " << cycle.T[k];
      }
      if (c > 0) carried = std::max(carried, response.front());
    }
    EXPECT_GT(carried, 0.05 * rmax);  // the carried levels matter
  }
}

TEST(BindingModels, ALaterInjectionOnTheSameSurfaceHasNoStartLevelsOfItsOwn) {
  // Cycles 2 and 3 follow cycle 1 on one surface: they start from what it left, so only cycle 1 can
  // have fitted start levels, and only when chosen.
  auto chained = std::make_shared<Cycle_set>(*Layout());
  chained->Cycles[1].Previous = 0;
  chained->Cycles[2].Previous = 1;
  Terms free_start;
  free_start.Assoc_start = Association_start::Free;
  const struct {
    const char* name;
    std::vector<std::string> starts;
  } cases[] = {
      {"heterogeneous ligand", {"S1_1", "S2_1", "S1_4", "S2_4", "S1_5", "S2_5"}},
      {"two state", {"S1_1", "S2_1", "S1_4", "S2_4", "S1_5", "S2_5"}},
      {"bivalent analyte", {"S1_1", "S2_1", "S1_4", "S2_4", "S1_5", "S2_5"}},
      {"mass transport", {"S_fraction_1", "S_fraction_4", "S_fraction_5"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto starts_of = [&](const Terms& terms) {
      const auto model = Model_named(c.name)->Make(terms, chained);
      std::vector<std::string> starts;
      for (const Parameter& parameter : model->Parameters()) {
        if (parameter.Name.starts_with("S")) starts.push_back(parameter.Name);
      }
      return starts;
    };
    EXPECT_EQ(starts_of({}), std::vector<std::string>{});
    EXPECT_EQ(starts_of(free_start), c.starts);
  }
}

// A swarm of the built-in settings, searching longer: these models have more rate constants than 1:1.
Global_fit_options Options(std::uint32_t seed) {
  Global_fit_options options;
  Data_analyse& s = options.Swarm;
  s.Const_social = {0.5F, 1.5F, 2.5F};
  s.Const_cognitive = {0.5F, 1.5F, 2.5F};
  s.Const_constriction = {0.5F, 0.729F, 0.9F};
  s.Inertia_max = 0.9F;
  s.Inertia_Min = 0.4F;
  s.Nb_Swarm_max = 8;
  s.Nb_Swarm_Initial = 8;
  s.Nb_Parti_par_Swarm_max = 5;
  s.Nb_Parti_par_Swarm_Min = 3;
  s.Nb_Parti_par_Swarm_Initial = 5;
  s.Nb_Itera_Max = 60;
  s.Nb_itera_no_new = 10;
  s.Pourcent_Mutation = 1;
  s.Pourcent_Mutation_Genesis = 10;
  s.Chance_mutation = 10;
  options.Seed = seed;
  return options;
}

// The case's cycles of the layout: the reference response with Gaussian noise of 0.5 RU, seed 20.
std::shared_ptr<Cycle_set> Noisy_titration(const Cycle_set& layout, const Model_case& m) {
  auto cycles = std::make_shared<Cycle_set>(layout);
  std::mt19937_64 random(20);
  std::normal_distribution<double> noise(0.0, 0.5);
  for (std::size_t c = 0; c < cycles->Cycles.size(); ++c) {
    Cycle& cycle = cycles->Cycles[c];
    cycle.Y = Reference(m.rates, m.truth, cycle, c, m.start(m.truth, c), nullptr, 0.02);
    for (double& y : cycle.Y) y += noise(random);
  }
  return cycles;
}

TEST(BindingModels, RecoverTheirConstantsFromNoisyTitrations) {
  const auto layout = Layout();
  for (const Model_case& m : Cases()) {
    if (m.r0) continue;  // the cases with the default terms
    SCOPED_TRACE(m.name);
    const auto cycles = Noisy_titration(*layout, m);
    const auto model = Model_named(m.name)->Make(m.terms, cycles);
    const Global_fit_result fit = Fit_global(*model, Default_bounds_of(*model), Options(3));
    ASSERT_FALSE(fit.Cancelled);
    EXPECT_TRUE(fit.Converged);
    // At the noise: the sum of squares per point near its variance.
    EXPECT_NEAR(fit.Statistics.Ssr / static_cast<double>(cycles->Points()), 0.25, 0.03);
    std::vector<double> truth = Vector_of(*model, m.truth);
    const std::vector<Parameter>& parameters = model->Parameters();
    // Two sites are the same model either way round: compare with the truth's order of Koff.
    if (std::string(m.name) == "heterogeneous ligand" && fit.Values[1] < fit.Values[3]) {
      std::swap(truth[0], truth[2]);
      std::swap(truth[1], truth[3]);
      std::swap(truth[4], truth[5]);
    }
    for (std::size_t j = 0; j < parameters.size(); ++j) {
      SCOPED_TRACE(parameters[j].Name);
      const auto& se = fit.Statistics.Constants[j].Standard_error;
      ASSERT_TRUE(se.has_value());
      EXPECT_LT(std::abs(fit.Values[j] - truth[j]), 3.0 * *se) << fit.Values[j] << " against " << truth[j];
    }
  }
}

// Every model's KD (each site's, the two-state model's apparent one) gets its profile interval: on these
// well-determined titrations it holds the estimate and lies within a quarter of each side's width of the
// asymptotic interval, as a profile does where the model is nearly linear in its constants over it (the
// two-state model's is the least so: 16 % on its lower side).
TEST(BindingModels, EveryKdGetsItsProfileInterval) {
  const auto layout = Layout();
  for (const Model_case& m : Cases()) {
    if (m.r0) continue;
    SCOPED_TRACE(m.name);
    const auto cycles = Noisy_titration(*layout, m);
    const auto model = Model_named(m.name)->Make(m.terms, cycles);
    Global_fit_options options = Options(3);
    options.Profile = true;
    const Global_fit_result fit = Fit_global(*model, Default_bounds_of(*model), options);
    ASSERT_EQ(fit.Derived_intervals.size(), model->Derived().size());
    ASSERT_FALSE(model->Derived().empty());
    for (std::size_t d = 0; d < model->Derived().size(); ++d) {
      SCOPED_TRACE(model->Derived()[d].Name);
      const auto& q = fit.Derived_intervals[d];
      const auto& a = fit.Derived[d];
      ASSERT_TRUE(q.Low_profile && q.High_profile && a.Interval_low && a.Interval_high);
      EXPECT_LT(*q.Low_profile, a.Value);
      EXPECT_GT(*q.High_profile, a.Value);
      EXPECT_NEAR(std::log(*q.Low_profile / a.Value), std::log(*a.Interval_low / a.Value),
                  0.25 * std::abs(std::log(*a.Interval_low / a.Value)));
      EXPECT_NEAR(std::log(*q.High_profile / a.Value), std::log(*a.Interval_high / a.Value),
                  0.25 * std::log(*a.Interval_high / a.Value));
    }
  }
}

TEST(BindingModels, SingleCycleFitsAsSeparateCyclesWhereNothingIsCarriedOver) {
  // Dissociations long and fast enough that every injection starts from a surface at rest (below a
  // rounding of the responses): fitted on one surface or as separate cycles, the same minimum.
  Testing::Titration x;
  x.End = 120.0;
  x.Last = 2000.0;
  x.Step = 8.0;
  const auto separate_layout = Testing::Make_titration(x);
  const struct {
    const char* name;
    Truth truth;
  } cases[] = {
      {"heterogeneous ligand",
       {{"Kon1", {3e5}}, {"Koff1", {5e-2}}, {"Kon2", {5e4}}, {"Koff2", {3e-2}}, {"Rmax1", {30.0}}, {"Rmax2", {40.0}}}},
      {"two state", {{"Kon1", {2e5}}, {"Koff1", {5e-2}}, {"Kf", {2e-2}}, {"Kb", {5e-2}}, {"Rmax", {60.0}}}},
      {"bivalent analyte", {{"Kon1", {2e5}}, {"Koff1", {5e-2}}, {"Kon2", {1e-3}}, {"Koff2", {5e-2}}, {"Rmax", {80.0}}}},
      // Kon Rmax / ktr = 1: the transport halves the rates.
      {"mass transport", {{"Kon", {5e5}}, {"Koff", {5e-2}}, {"ktr", {3e7}}, {"Rmax", {60.0}}}},
  };
  for (const auto& m : cases) {
    SCOPED_TRACE(m.name);
    const Model_entry& entry = *Model_named(m.name);
    const auto shape = entry.Make({}, separate_layout);
    const std::vector<double> truth = Vector_of(*shape, m.truth);
    auto separate = std::make_shared<Cycle_set>(*separate_layout);
    std::mt19937_64 random(5);
    std::normal_distribution<double> noise(0.0, 0.3);
    for (std::size_t c = 0; c < separate->Cycles.size(); ++c) {
      Cycle& cycle = separate->Cycles[c];
      shape->Evaluate(c, truth.data(), cycle.Y.data(), {});
      for (double& y : cycle.Y) y += noise(random);
    }
    auto surface = std::make_shared<Cycle_set>(*separate);
    for (std::size_t c = 1; c < surface->Cycles.size(); ++c) surface->Cycles[c].Previous = static_cast<int>(c) - 1;
    const auto on_surface_model = entry.Make({}, surface);
    const auto apart_model = entry.Make({}, separate);
    ASSERT_EQ(on_surface_model->Parameters().size(), apart_model->Parameters().size());
    // The carried state is there, and negligible.
    std::vector<double> response(surface->Cycles[1].T.size());
    on_surface_model->Evaluate(1, truth.data(), response.data(), {});
    EXPECT_LT(response.front(), 1e-12);
    const Global_fit_result on_surface = Fit_global(*on_surface_model, Default_bounds_of(*on_surface_model), Options(3));
    const Global_fit_result apart = Fit_global(*apart_model, Default_bounds_of(*apart_model), Options(3));
    EXPECT_NEAR(on_surface.Statistics.Ssr, apart.Statistics.Ssr, 1e-9 * apart.Statistics.Ssr);
    for (std::size_t j = 0; j < truth.size(); ++j) {
      SCOPED_TRACE(apart_model->Parameters()[j].Name);
      EXPECT_NEAR(on_surface.Values[j], apart.Values[j], 1e-6 * std::abs(apart.Values[j]));
      const auto& a = on_surface.Statistics.Constants[j].Standard_error;
      const auto& b = apart.Statistics.Constants[j].Standard_error;
      ASSERT_TRUE(a.has_value() && b.has_value());
      EXPECT_NEAR(*a, *b, 1e-4 * *b);
    }
  }
}

}  // namespace
}  // namespace Tessel::Kinetics
