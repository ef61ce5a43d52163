// The four test types' models, one definition each: their variables, which of them are constants
// searched on a logarithmic scale, the model each data set of a block is fitted with and the
// variables it takes, and the pair KD is computed from. The error loops, the refinement, the
// statistics and the drawn curves read these and nothing else of a type.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

namespace Tessel {

// The curve models of engine/binding_models.h.
enum class Curve_model : std::uint8_t {
  Affinity,      // response against concentration: Rmax, Kd, Rkd
  Association,   // response in time at the set's concentration Z[0]: Rmax, Kon, Koff, Rini
  Dissociation,  // response in time anchored on the set's first response: Koff, Rfinal
};

// Variables each curve model takes, in its own order.
constexpr std::size_t Curve_model_variables(Curve_model model) {
  return model == Curve_model::Affinity ? 3 : model == Curve_model::Association ? 4 : 2;
}

// The name of a curve as the report's tables give it: "steady state", "association",
// "dissociation".
std::string_view Curve_model_name(Curve_model model);

// One data set of every block: its curve model, and for each of the model's variables its place in
// the type's vector.
struct Curve_definition {
  Curve_model Model = Curve_model::Affinity;
  std::array<std::uint8_t, 4> Variables{};

  std::span<const std::uint8_t> Used() const {
    return {Variables.data(), Curve_model_variables(Model)};
  }
};

// Most variables and data sets of a type.
inline constexpr std::size_t kTest_model_max_variables = 5;
inline constexpr std::size_t kTest_model_max_curves = 2;

// A test type's model.
struct Test_model {
  std::uint32_t Type_test = 0;  // the stored number: 0 "Kd", 1 "Kon", 2 "Koff", 3 "Kon et Koff"
  std::size_t Nb_variables = 0;
  // Rate and equilibrium constants: searched and given intervals on a logarithmic scale when both
  // bounds are positive.
  std::array<bool, kTest_model_max_variables> Rate_constant{};
  std::size_t Nb_curves = 0;
  std::array<Curve_definition, kTest_model_max_curves> Curves{};
  // KD = Koff / Kon from these variables; -1 where the type has no Kon.
  int Kon = -1;
  int Koff = -1;

  std::span<const Curve_definition> Data_sets() const { return {Curves.data(), Nb_curves}; }
  bool Has_kd() const { return Kon >= 0 && Koff >= 0; }
  bool Is_rate_constant(std::size_t v) const { return v < Nb_variables && Rate_constant[v]; }
};

// The model of a stored type number, or nullptr for a number that is no type.
const Test_model* Find_test_model(std::uint32_t type_test);

}  // namespace Tessel
