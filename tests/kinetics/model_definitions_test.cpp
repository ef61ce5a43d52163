// Every model of the list, with every combination of its terms, on cycles with a baseline, an
// association-only and a dissociation-only cycle: analytic derivatives against central differences,
// the linear parameters entering exactly linearly (variable projection relies on it), and parameters
// that name their cycle and keep their bounds in order.
#include <algorithm>
#include <cmath>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "kinetics/model_list.h"
#include "tests/kinetics/kinetics_support.h"

namespace Tessel::Kinetics {
namespace {

// Three full cycles with a baseline, then one with its association alone and one with its dissociation
// alone.
std::shared_ptr<const Cycle_set> Mixed_cycles() {
  Testing::Titration titration;
  titration.Concentrations = {2e-9, 2e-8, 2e-7, 5e-8, 1e-7};
  titration.Baseline = 10.0;
  titration.Step = 7.0;
  auto cycles = std::make_shared<Cycle_set>(*Testing::Make_titration(titration));
  Cycle& association_only = cycles->Cycles[3];
  association_only.T.resize(association_only.Association_points);
  association_only.Y.resize(association_only.Association_points);
  Cycle& dissociation_only = cycles->Cycles[4];
  dissociation_only.T.erase(dissociation_only.T.begin(), dissociation_only.T.begin() + static_cast<std::ptrdiff_t>(dissociation_only.Association_points));
  dissociation_only.Y.erase(dissociation_only.Y.begin(), dissociation_only.Y.begin() + static_cast<std::ptrdiff_t>(dissociation_only.Association_points));
  dissociation_only.Association_points = 0;
  return cycles;
}

// The same, with the second and third cycles on the first one's surface and the fifth after the fourth
// (an association alone): their injections start from what the earlier ones left.
std::shared_ptr<const Cycle_set> Surface_cycles() {
  auto cycles = std::make_shared<Cycle_set>(*Mixed_cycles());
  cycles->Cycles[1].Previous = 0;
  cycles->Cycles[2].Previous = 1;
  cycles->Cycles[4].Previous = 3;
  return cycles;
}

// Whether cycle j is c or an earlier cycle of its surface.
bool On_surface_of(const Cycle_set& cycles, std::size_t c, int j) {
  for (int k = static_cast<int>(c); k >= 0; k = cycles.Cycles[static_cast<std::size_t>(k)].Previous) {
    if (k == j) return true;
  }
  return false;
}

std::vector<Terms> Every_terms() {
  std::vector<Terms> all;
  for (const auto rmax : {Rmax_scope::Global, Rmax_scope::Local}) {
    for (const auto start : {Dissociation_start::Continuity, Dissociation_start::Free}) {
      for (const auto assoc : {Association_start::Zero, Association_start::Free}) {
        for (const auto bulk : {Bulk_term::None, Bulk_term::Local}) {
          for (const auto offset : {Offset_term::None, Offset_term::Global, Offset_term::Local}) {
            for (const auto drift : {Drift_term::None, Drift_term::Local}) {
              all.push_back({rmax, start, assoc, bulk, offset, drift});
            }
          }
        }
      }
    }
  }
  return all;
}

// A parameter vector inside the defaults: rate constants spread on their log scale, levels of the data's size.
std::vector<double> Some_point(const Kinetic_model& model, std::mt19937_64& random) {
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  std::vector<double> p;
  for (const Parameter& parameter : model.Parameters()) {
    if (parameter.Search == Scale::Log) {
      // Away from the ends, where the responses of the test's times are flat.
      const double lo = std::log(parameter.Min);
      const double hi = std::log(parameter.Max);
      p.push_back(std::exp(lo + (0.25 + 0.5 * unit(random)) * (hi - lo)));
    } else {
      p.push_back(parameter.Min + (0.3 + 0.4 * unit(random)) * (parameter.Max - parameter.Min) * 0.1);
    }
  }
  return p;
}

// Calls check(entry, cycles, model) for every model with every combination of terms, on cycles with
// baselines and phases alone and on a single-cycle surface.
template <class Check>
void For_every_model(Check check) {
  for (const auto& cycles : {Mixed_cycles(), Surface_cycles()}) {
    for (const Model_entry& entry : Model_list()) {
      for (const Terms& terms : Every_terms()) {
        SCOPED_TRACE(std::string(entry.Name) + " " + Terms_text(terms));
        check(entry, cycles, entry.Make(terms, cycles));
      }
    }
  }
}

TEST(ModelDefinitions, DerivativesMatchCentralDifferences) {
  std::mt19937_64 random(7);
  For_every_model([&](const Model_entry& /*entry*/, const std::shared_ptr<const Cycle_set>& cycles,
                      const std::unique_ptr<Kinetic_model>& model) {
    const std::vector<double> p = Some_point(*model, random);
    for (std::size_t c = 0; c < cycles->Cycles.size(); ++c) {
      const std::size_t n = cycles->Cycles[c].T.size();
      const std::vector<std::size_t>& used = model->Cycle_parameters(c);
      std::vector<double> response(n);
      std::vector<double> jacobian(n * used.size());
      model->Evaluate(c, p.data(), response.data(), {jacobian.data(), used.size()});
      for (std::size_t a = 0; a < used.size(); ++a) {
        const std::size_t j = used[a];
        const double h = 1e-5 * std::max(std::abs(p[j]), 1e-3);
        std::vector<double> up = p;
        std::vector<double> down = p;
        up[j] += h;
        down[j] -= h;
        std::vector<double> r_up(n);
        std::vector<double> r_down(n);
        model->Evaluate(c, up.data(), r_up.data(), {});
        model->Evaluate(c, down.data(), r_down.data(), {});
        for (std::size_t k = 0; k < n; ++k) {
          const double numeric = (r_up[k] - r_down[k]) / (2.0 * h);
          const double analytic = jacobian[k * used.size() + a];
          // Truncation of the difference, and the rounding of the responses divided by the step.
          const double rounding = 1e3 * std::numeric_limits<double>::epsilon() * (std::abs(response[k]) + 1.0) / h;
          ASSERT_NEAR(analytic, numeric, 1e-6 * std::abs(numeric) + rounding)
              << model->Parameters()[j].Name << " cycle " << c << " point " << k;
        }
      }
      // A parameter the cycle does not list leaves its response unchanged.
      for (std::size_t j = 0; j < p.size(); ++j) {
        if (std::find(used.begin(), used.end(), j) != used.end()) continue;
        std::vector<double> moved = p;
        moved[j] = moved[j] * 1.5 + 1.0;
        std::vector<double> r(n);
        model->Evaluate(c, moved.data(), r.data(), {});
        ASSERT_EQ(r, response) << model->Parameters()[j].Name << " changes cycle " << c;
      }
    }
  });
}

TEST(ModelDefinitions, DerivedConstantsGradientsMatchCentralDifferences) {
  const auto cycles = Mixed_cycles();
  std::mt19937_64 random(13);
  for (const Model_entry& entry : Model_list()) {
    const auto model = entry.Make(Terms{}, cycles);
    for (const Derived_constant& constant : model->Derived()) {
      SCOPED_TRACE(std::string(entry.Name) + " " + constant.Name);
      const std::vector<double> p = Some_point(*model, random);
      std::vector<double> gradient(constant.Uses.size());
      const double value = constant.Value(p.data(), gradient.data());
      EXPECT_TRUE(std::isfinite(value));
      for (std::size_t a = 0; a < constant.Uses.size(); ++a) {
        const std::size_t j = constant.Uses[a];
        const double h = 1e-6 * std::abs(p[j]);
        std::vector<double> up = p;
        std::vector<double> down = p;
        up[j] += h;
        down[j] -= h;
        std::vector<double> ignored(constant.Uses.size());
        const double numeric = (constant.Value(up.data(), ignored.data()) - constant.Value(down.data(), ignored.data())) / (2.0 * h);
        EXPECT_NEAR(gradient[a], numeric, 1e-6 * std::abs(numeric) + 1e-300) << model->Parameters()[j].Name;
      }
    }
  }
}

TEST(ModelDefinitions, LinearParametersEnterLinearly) {
  std::mt19937_64 random(11);
  For_every_model([&](const Model_entry& /*entry*/, const std::shared_ptr<const Cycle_set>& cycles,
                      const std::unique_ptr<Kinetic_model>& model) {
    const std::vector<Parameter>& parameters = model->Parameters();
    const std::vector<double> p = Some_point(*model, random);
    // The response is that at the linear parameters all 0 (a model whose Rmax enters nonlinearly has
    // one) plus the sum over the linear parameters of each one times its derivative.
    std::vector<double> without_linear = p;
    for (std::size_t j = 0; j < p.size(); ++j) {
      if (parameters[j].Linear) without_linear[j] = 0.0;
    }
    for (std::size_t c = 0; c < cycles->Cycles.size(); ++c) {
      const std::size_t n = cycles->Cycles[c].T.size();
      const std::vector<std::size_t>& used = model->Cycle_parameters(c);
      std::vector<double> response(n);
      std::vector<double> jacobian(n * used.size());
      std::vector<double> base(n);
      model->Evaluate(c, p.data(), response.data(), {jacobian.data(), used.size()});
      model->Evaluate(c, without_linear.data(), base.data(), {});
      for (std::size_t k = 0; k < n; ++k) {
        double sum = base[k];
        for (std::size_t a = 0; a < used.size(); ++a) {
          if (parameters[used[a]].Linear) sum += p[used[a]] * jacobian[k * used.size() + a];
        }
        ASSERT_NEAR(response[k], sum, 1e-10 * (std::abs(response[k]) + 1.0)) << "cycle " << c << " point " << k;
      }
    }
  });
}

TEST(ModelDefinitions, TheLinearColumnsAloneAreThoseOfTheWholeJacobian) {
  std::mt19937_64 random(17);
  For_every_model([&](const Model_entry& /*entry*/, const std::shared_ptr<const Cycle_set>& cycles,
                      const std::unique_ptr<Kinetic_model>& model) {
    const std::vector<Parameter>& parameters = model->Parameters();
    const std::vector<double> p = Some_point(*model, random);
    for (std::size_t c = 0; c < cycles->Cycles.size(); ++c) {
      const std::size_t n = cycles->Cycles[c].T.size();
      const std::vector<std::size_t>& used = model->Cycle_parameters(c);
      std::vector<double> response(n);
      std::vector<double> jacobian(n * used.size());
      model->Evaluate(c, p.data(), response.data(), {jacobian.data(), used.size()});
      std::vector<double> linear_response(n);
      // Planted values: a model must set every linear column it is asked for.
      std::vector<double> linear_jacobian(n * used.size(), 12345.0);
      model->Evaluate(c, p.data(), linear_response.data(), {linear_jacobian.data(), used.size(), true});
      ASSERT_EQ(linear_response, response) << "cycle " << c;
      for (std::size_t k = 0; k < n; ++k) {
        for (std::size_t a = 0; a < used.size(); ++a) {
          if (!parameters[used[a]].Linear) continue;
          ASSERT_EQ(linear_jacobian[k * used.size() + a], jacobian[k * used.size() + a])
              << parameters[used[a]].Name << " cycle " << c << " point " << k;
        }
      }
    }
  });
}

TEST(ModelDefinitions, ParametersNameTheirCycleAndHaveOrderedBounds) {
  For_every_model([&](const Model_entry& entry, const std::shared_ptr<const Cycle_set>& cycles,
                      const std::unique_ptr<Kinetic_model>& model) {
    EXPECT_EQ(model->Name(), entry.Name);
    EXPECT_EQ(Model_named(entry.Name), &entry);
    std::vector<std::string> names;
    for (const Parameter& parameter : model->Parameters()) {
      EXPECT_LT(parameter.Min, parameter.Max) << parameter.Name;
      if (parameter.Search == Scale::Log) {
        EXPECT_GT(parameter.Min, 0.0) << parameter.Name;
      }
      if (parameter.Cycle >= 0) {
        const std::string number = std::to_string(parameter.Cycle + 1);
        EXPECT_TRUE(parameter.Name.ends_with("_" + number)) << parameter.Name;
        EXPECT_TRUE(parameter.Label.ends_with("(cycle " + number + ")")) << parameter.Label;
      }
      EXPECT_EQ(std::count(names.begin(), names.end(), parameter.Name), 0) << parameter.Name;
      names.push_back(parameter.Name);
    }
    for (std::size_t c = 0; c < cycles->Cycles.size(); ++c) {
      const auto& used = model->Cycle_parameters(c);
      EXPECT_TRUE(std::is_sorted(used.begin(), used.end()));
      for (const std::size_t j : used) {
        const int owner = model->Parameters()[j].Cycle;
        EXPECT_TRUE(owner < 0 || On_surface_of(*cycles, c, owner)) << model->Parameters()[j].Name << " in cycle " << c;
      }
    }
  });
}

}  // namespace
}  // namespace Tessel::Kinetics
