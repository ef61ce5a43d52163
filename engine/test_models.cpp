#include "engine/test_models.h"

namespace Tessel {
namespace {

constexpr Curve_definition Steady_state{Curve_model::Affinity, {0, 1, 2}};
constexpr Curve_definition Association{Curve_model::Association, {0, 1, 2, 3}};

// "Kd": Rmax, Kd, Rkd; one steady-state series per block.
constexpr Test_model kKd{0, 3, {false, true, false}, 1, {Steady_state}, -1, -1};

// "Kon": Rmax, Kon, Koff, Rini; one association per block at its concentration.
constexpr Test_model kKon{1, 4, {false, true, true, false}, 1, {Association}, 1, 2};

// "Koff": Koff, Rfinal; one dissociation per block, anchored on its first response.
constexpr Test_model kKoff{
    2, 2, {true, false}, 1, {Curve_definition{Curve_model::Dissociation, {0, 1}}}, -1, -1};

// "Kon et Koff": Rmax, Kon, Koff, Rini, Rfinal; per block an association and its dissociation,
// which shares Koff and has its own plateau Rfinal.
constexpr Test_model kKon_et_Koff{
    3,
    5,
    {false, true, true, false, false},
    2,
    {Association, Curve_definition{Curve_model::Dissociation, {2, 4}}},
    1,
    2};

constexpr const Test_model* kModels[] = {&kKd, &kKon, &kKoff, &kKon_et_Koff};

}  // namespace

std::string_view Curve_model_name(Curve_model model) {
  switch (model) {
    case Curve_model::Affinity:
      return "steady state";
    case Curve_model::Association:
      return "association";
    case Curve_model::Dissociation:
      return "dissociation";
  }
  return "";
}

const Test_model* Find_test_model(std::uint32_t type_test) {
  return type_test < std::size(kModels) ? kModels[type_test] : nullptr;
}

}  // namespace Tessel
