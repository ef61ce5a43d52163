#include "kinetics/model_list.h"

#include "kinetics/bivalent_analyte.h"
#include "kinetics/heterogeneous_ligand.h"
#include "kinetics/mass_transport.h"
#include "kinetics/one_to_one.h"
#include "kinetics/two_state.h"

namespace Tessel::Kinetics {

const std::vector<Model_entry>& Model_list() {
  static const std::vector<Model_entry> models = {
      {"1:1", &Make_one_to_one},
      // Each of these is 1:1 in a limit of its parameters: a second site of no Rmax, no second step,
      // no second binding, transport much faster than binding.
      {"heterogeneous ligand", &Make_heterogeneous_ligand, {"1:1"}},
      {"two state", &Make_two_state, {"1:1"}},
      {"bivalent analyte", &Make_bivalent_analyte, {"1:1"}},
      {"mass transport", &Make_mass_transport, {"1:1"}},
  };
  return models;
}

const Model_entry* Model_named(std::string_view name) {
  for (const Model_entry& entry : Model_list()) {
    if (entry.Name == name) return &entry;
  }
  return nullptr;
}

std::string Model_names_text() {
  std::string text;
  for (const Model_entry& entry : Model_list()) {
    if (!text.empty()) text += ", ";
    text += '"';
    text += entry.Name;
    text += '"';
  }
  return text;
}

}  // namespace Tessel::Kinetics
