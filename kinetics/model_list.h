// The kinetic models a fit can choose, by name: the one list every front end reads.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "kinetics/kinetic_model.h"
#include "kinetics/terms.h"

namespace Tessel::Kinetics {

// Makes a model with its terms for the cycles.
using Model_maker = std::unique_ptr<Kinetic_model> (*)(const Terms& terms, std::shared_ptr<const Cycle_set> cycles);

struct Model_entry {
  std::string_view Name;  // as --model takes it
  Model_maker Make;
  // The simpler models this one contains (as a limit of its parameters), against which a comparison
  // tests it.
  std::vector<std::string_view> Contains = {};
};

// Every model, in the order the window lists them.
const std::vector<Model_entry>& Model_list();

// The entry of the model named name; nullptr when none is.
const Model_entry* Model_named(std::string_view name);

// The names of every model, as a message lists them: "1:1".
std::string Model_names_text();

}  // namespace Tessel::Kinetics
