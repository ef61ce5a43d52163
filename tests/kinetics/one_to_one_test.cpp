// The "1:1" model against the rate equation's closed form written out in the test support, term by
// term, and the parameters each choice of terms gives, by name.
#include "kinetics/one_to_one.h"

#include <cmath>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/kinetics/kinetics_support.h"

namespace Tessel::Kinetics {
namespace {

using Testing::Titration;

// The model's vector for the titration's constants, by parameter name.
std::vector<double> Vector_of(const Kinetic_model& model, const Titration& x) {
  // Values are pushed in the order of the model's parameter list, so p[j] belongs to
  // Parameters()[j] whatever terms were chosen.
  std::vector<double> p;
  for (const Parameter& parameter : model.Parameters()) {
    const std::string& name = parameter.Name;
    // A parameter shared by all cycles has a negative Cycle and reads entry 0, so a titration with
    // differing Rmax values needs the local Rmax term: a single Rmax would get the first cycle's
    // value only.
    const std::size_t c = parameter.Cycle >= 0 ? static_cast<std::size_t>(parameter.Cycle) : 0;
    const auto at = [c](const std::vector<double>& values) {
      // An empty list means 0, one value serves every cycle, and a longer list needs an entry for
      // each cycle, as in the test support.
      return values.empty() ? 0.0 : values.size() == 1 ? values[0] : values[c];
    };
    if (name == "Kon") p.push_back(x.Kon);
    else if (name == "Koff") p.push_back(x.Koff);
    else if (name.starts_with("Rmax")) p.push_back(at(x.Rmax));
    else if (name.starts_with("S_")) p.push_back(at(x.S));
    else if (name.starts_with("RI_")) p.push_back(at(x.RI));
    else if (name.starts_with("offset")) p.push_back(x.Offset);
    else if (name.starts_with("drift_")) p.push_back(at(x.Drift));
    else if (name.starts_with("R0_")) {
      // A free dissociation start set where continuity would put it, so that both give one curve.
      p.push_back(Testing::Association_end_level(x, c));
    } else {
      // The 0 pushed after the failure keeps the vector as long as the parameter list, so later
      // values stay in their places and Evaluate has an entry for each parameter.
      ADD_FAILURE() << "unexpected parameter " << name;
      p.push_back(0.0);
    }
  }
  return p;
}

// Each case pairs a titration with the terms that can express it: the noise-free curves are made
// by the test support, the same constants are put in the model's parameter order, and the two are
// compared point by point. A titration with an effect whose term is off would fail, as the vector
// has no place for it.
TEST(OneToOne, EveryTermAgainstTheClosedForm) {
  struct Case {
    const char* name;
    Terms terms;
    Titration titration;
  };
  Titration plain;
  // With the step of 1 s this gives 20 points before the injection, t = -20 to -1, so the response
  // ahead of the start is compared too.
  plain.Baseline = 20.0;
  Titration local = plain;
  // The lists here have five entries, one for each of the titration's default concentrations.
  local.Rmax = {40.0, 45.0, 50.0, 55.0, 60.0};
  Titration start = plain;
  start.S = {0.0, 1.5, 3.0, 4.5, 6.0};
  Titration bulk = plain;
  bulk.RI = {0.1, 0.2, 0.4, 0.8, 1.6};
  Titration offset = plain;
  offset.Offset = -2.5;
  Titration drift = plain;
  // Drift counts from the injection start, so cycle 1 is shifted by +0.04 RU at t = -20 and by
  // -0.8 RU at t = 400.
  drift.Drift = {1e-3, -2e-3, 3e-3, 0.0, 5e-3};
  Titration all = local;
  all.S = start.S;
  all.RI = bulk.RI;
  all.Drift = drift.Drift;
  all.Offset = 0.7;
  const Terms all_terms{Rmax_scope::Local, Dissociation_start::Free, Association_start::Free,
                        Bulk_term::Local, Offset_term::Global, Drift_term::Local};
  Titration single = local;
  single.Single_cycle = true;
  // 80 s of dissociation at Koff = 1e-3 leave exp(-0.08), about 92 % of the bound level, against
  // 76 % with the default end at 400 s.
  single.Last = 200.0;  // short dissociations: each injection starts well above zero
  // The S list copied from all counts only for the first cycle in the made data; the later ones
  // start from what the cycle before left.
  Titration single_all = all;
  single_all.Single_cycle = true;
  single_all.Last = 200.0;
  const Case cases[] = {
      {"single cycle", {.Rmax = Rmax_scope::Local}, single},
      {"single cycle with every term", all_terms, single_all},
      {"defaults", {}, plain},
      {"local Rmax", {.Rmax = Rmax_scope::Local}, local},
      {"free dissociation start", {.Start = Dissociation_start::Free}, plain},
      {"free association start", {.Assoc_start = Association_start::Free}, start},
      {"bulk", {.Bulk = Bulk_term::Local}, bulk},
      {"global offset", {.Offset = Offset_term::Global}, offset},
      {"local offset", {.Offset = Offset_term::Local}, offset},
      {"drift", {.Drift = Drift_term::Local}, drift},
      {"every term", all_terms, all},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto cycles = Testing::Make_titration(c.titration);
    const auto model = Make_one_to_one(c.terms, cycles);
    const std::vector<double> p = Vector_of(*model, c.titration);
    for (std::size_t i = 0; i < cycles->Cycles.size(); ++i) {
      const Cycle& cycle = cycles->Cycles[i];
      std::vector<double> response(cycle.T.size());
      model->Evaluate(i, p.data(), response.data(), {});
      for (std::size_t k = 0; k < cycle.T.size(); ++k) {
        const double expected = cycle.Y[k];
        // The added 1 makes the tolerance absolute near zero, where baseline points are exactly 0,
        // and nearly relative for large responses: about 5e-11 at 50 RU.
        ASSERT_NEAR(response[k], expected, 1e-12 * (std::abs(expected) + 1.0)) << "cycle " << i << " t " << cycle.T[k];
      }
    }
  }
}

TEST(OneToOne, ParametersOfEachChoiceOfTerms) {
  Titration x;
  x.Concentrations = {1e-9, 1e-8, 1e-7};
  const auto cycles = Testing::Make_titration(x);
  struct Case {
    const char* name;
    Terms terms;
    std::vector<std::string> names;
  };
  // The names are compared as whole vectors, so their order counts as well as their presence: rate
  // constants, Rmax, starts, bulk, offsets, drift.
  const Case cases[] = {
      {"defaults", {}, {"Kon", "Koff", "Rmax"}},
      {"local Rmax", {.Rmax = Rmax_scope::Local}, {"Kon", "Koff", "Rmax_1", "Rmax_2", "Rmax_3"}},
      {"free start and bulk",
       {.Start = Dissociation_start::Free, .Bulk = Bulk_term::Local},
       {"Kon", "Koff", "Rmax", "R0_1", "R0_2", "R0_3", "RI_1", "RI_2", "RI_3"}},
      {"association start, offsets, drift",
       {.Assoc_start = Association_start::Free, .Offset = Offset_term::Local, .Drift = Drift_term::Local},
       {"Kon", "Koff", "Rmax", "S_1", "S_2", "S_3", "offset_1", "offset_2", "offset_3", "drift_1", "drift_2",
        "drift_3"}},
      {"global offset", {.Offset = Offset_term::Global}, {"Kon", "Koff", "Rmax", "offset"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto model = Make_one_to_one(c.terms, cycles);
    std::vector<std::string> names;
    for (const Parameter& parameter : model->Parameters()) names.push_back(parameter.Name);
    EXPECT_EQ(names, c.names);
    ASSERT_EQ(model->Derived().size(), 1u);
    EXPECT_EQ(model->Derived()[0].Name, "KD");
    // Indices into the parameter list: Kon and Koff come first in every case above, whatever terms
    // follow them.
    EXPECT_EQ(model->Derived()[0].Uses, (std::vector<std::size_t>{0, 1}));
  }
  const auto model = Make_one_to_one({.Rmax = Rmax_scope::Local, .Drift = Drift_term::Local}, cycles);
  // Index 3 is the second cycle's Rmax, after Kon, Koff and Rmax_1. Its Cycle counts from 0 while
  // its label and name count from 1.
  const Parameter& rmax = model->Parameters()[3];
  EXPECT_EQ(rmax.Label, "Rmax (cycle 2)");
  EXPECT_EQ(rmax.Unit, "RU");
  EXPECT_TRUE(rmax.Linear);
  EXPECT_EQ(rmax.Cycle, 1);
  EXPECT_EQ(model->Parameters()[0].Unit, "1/(M*s)");
  EXPECT_EQ(model->Parameters()[0].Search, Scale::Log);
  EXPECT_EQ(model->Parameters()[1].Unit, "1/s");
  EXPECT_EQ(model->Parameters().back().Unit, "RU/s");
}

// A dissociation alone starts from a fitted level, and an association alone has no dissociation start;
// data without any association have no Kon and no Rmax.
TEST(OneToOne, DissociationAloneHasAFreeStart) {
  Titration x;
  x.Concentrations = {1e-8, 1e-7};
  // A copy, because the titration is handed out as a const set and its cycles are cut below.
  auto cycles = std::make_shared<Cycle_set>(*Testing::Make_titration(x));
  Cycle& first = cycles->Cycles[0];
  // Association points come first in T and Y, so cutting both to that count drops the dissociation
  // and leaves Association_points equal to the length.
  first.T.resize(first.Association_points);
  first.Y.resize(first.Association_points);
  Cycle& second = cycles->Cycles[1];
  second.T.erase(second.T.begin(), second.T.begin() + static_cast<std::ptrdiff_t>(second.Association_points));
  second.Y.erase(second.Y.begin(), second.Y.begin() + static_cast<std::ptrdiff_t>(second.Association_points));
  // Set to 0 only after both erases, which still need the old count.
  second.Association_points = 0;
  std::vector<std::string> names;
  const auto mixed = Make_one_to_one({}, cycles);
  for (const Parameter& p : mixed->Parameters()) names.push_back(p.Name);
  // The default terms ask for continuity, yet the second cycle gets R0_2 because it has no
  // association to continue from. The first cycle's association keeps Kon and Rmax in the model.
  EXPECT_EQ(names, (std::vector<std::string>{"Kon", "Koff", "Rmax", "R0_2"}));

  auto dissociations = std::make_shared<Cycle_set>();
  // The cycle is copied into a set of its own, where it is the first, so its start is named R0_1
  // instead of R0_2.
  dissociations->Cycles.push_back(second);
  const auto model = Make_one_to_one({.Rmax = Rmax_scope::Local}, dissociations);
  names.clear();
  for (const Parameter& p : model->Parameters()) names.push_back(p.Name);
  // Two texts would read as an iterator range: the first is a string.
  EXPECT_EQ(names, (std::vector<std::string>{std::string("Koff"), "R0_1"}));
  // KD is derived from Kon and Koff, and this model has no Kon.
  EXPECT_TRUE(model->Derived().empty());
}

}  // namespace
}  // namespace Tessel::Kinetics
