#include "store/defaults.h"

#include <algorithm>
#include <cmath>

#include "kinetics/default_bounds.h"

namespace Brenvale {
namespace {

// Columns as a directive line's 0 to 22: Social Max Min Ini, Cognitive Max Min Ini, Constriction Max
// Min Ini, Inertia Max Min, Parti/Swarm Max Min Ini, Swarm Max Ini, Chance mutation, +Score BBestG,
// explo inertia, Nb itera no New, % Mutation, % Mutation Genesis, Nb Max Itera.
// The swarm only has to hand the refinement a start in the basin of the least-squares minimum. In
// bench/defaults_sweep even one particle with one iteration did on every set; these are the fewest
// particles the settings' rules allow, with five iterations for a margin (bench/README.md).
// One row for every test type: the search differs between types by their variables and bounds alone.
constexpr Default_settings kSettings = {2.5, 0.5, 1.5, 2.5, 0.5, 1.5, 0.9, 0.5, 0.729, 0.9, 0.4, 4, 3,
                                        4,   5,   5,   10,  0,   0,   10,  1,   10,  5};

// Rate and equilibrium constants a decade or more beyond what SPR instruments measure; levels and
// Rmax from the data, so that any scale of response fits.
constexpr Default_bound kBounds[] = {
    {Model_variable_id::Rmax, 0.0, 10.0, true},   {Model_variable_id::Kd, 1e-12, 1e-3, false},
    {Model_variable_id::Rkd, -1.0, 1.0, true},
    {Model_variable_id::Kon, Tessel::Kinetics::kKon_bounds.Min, Tessel::Kinetics::kKon_bounds.Max, false},
    {Model_variable_id::Koff, Tessel::Kinetics::kKoff_bounds.Min, Tessel::Kinetics::kKoff_bounds.Max, false},
    {Model_variable_id::Rini, -1.0, 1.0, true},
    {Model_variable_id::Rfinal, -1.0, 1.0, true},
};

std::size_t Column_of(Field_code code) {
  const auto columns = Setting_columns();
  for (std::size_t c = 0; c < columns.size(); ++c) {
    if (columns[c].Code == code) return c;
  }
  return columns.size();
}

}  // namespace

const Default_settings& Default_settings_of(Test_type /*type*/) { return kSettings; }

const Default_bound& Default_bound_of(Model_variable_id id) {
  for (const Default_bound& bound : kBounds) {
    if (bound.Id == id) return bound;
  }
  return kBounds[0];
}

std::optional<double> Largest_response(const Tot_data& store, std::optional<Test_type> type) {
  std::optional<double> largest;
  const std::size_t blocks = std::min<std::size_t>(store.Nb_bloc_donnee, store.Rep_Bloc_donnee.size());
  for (std::size_t b = 0; b < blocks; ++b) {
    const Rep_donnee_class& block = store.Rep_Bloc_donnee[b];
    const std::size_t curves =
        std::min(block.Rep_donnee.size(), type ? Test_type_of(*type).Data_sets.size() : block.Rep_donnee.size());
    for (std::size_t c = 0; c < curves; ++c) {
      const list_donnee& curve = block.Rep_donnee[c];
      const std::size_t n = std::min<std::size_t>(curve.Nb_value, curve.Cli_Val_Y.size());
      for (std::size_t i = 0; i < n; ++i) {
        const double y = std::fabs(curve.Cli_Val_Y[i]);
        if (std::isfinite(y) && (!largest || y > *largest)) largest = y;
      }
    }
  }
  return largest;
}

std::vector<Bound_pair> Default_bounds(Test_type type, std::optional<double> largest_response) {
  double largest = largest_response.value_or(kNominal_largest_response);
  if (!(largest > 0.0) || !std::isfinite(largest)) largest = kSmallest_largest_response;
  std::vector<Bound_pair> bounds;
  for (const Type_variable& variable : Test_type_of(type).Variables) {
    const Default_bound& bound = Default_bound_of(variable.Variable->Id);
    if (bound.Of_largest_response) {
      bounds.push_back({Tessel::Kinetics::Round_outward(bound.Min * largest), Tessel::Kinetics::Round_outward(bound.Max * largest)});
    } else {
      bounds.push_back({bound.Min, bound.Max});
    }
  }
  return bounds;
}

std::string Default_setting_text(Test_type type, Field_code code, const Number_locale& locale) {
  const std::size_t column = Column_of(code);
  if (column >= Setting_column_count) return {};
  const double value = Default_settings_of(type)[column];
  if (Setting_columns()[column].Single_member != nullptr) return Format_single(static_cast<float>(value), locale);
  return std::to_string(static_cast<std::uint32_t>(value));
}

std::vector<std::pair<std::string, std::string>> Default_bound_texts(Test_type type,
                                                                     std::optional<double> largest_response,
                                                                     const Number_locale& locale) {
  std::vector<std::pair<std::string, std::string>> texts;
  for (const Bound_pair& bound : Default_bounds(type, largest_response)) {
    texts.emplace_back(Format_double(bound.Min, locale), Format_double(bound.Max, locale));
  }
  return texts;
}

Variable Default_parameter_set(Test_type type, std::optional<double> largest_response) {
  Variable set;
  const Default_settings& settings = Default_settings_of(type);
  const auto columns = Setting_columns();
  for (std::size_t c = 0; c < columns.size(); ++c) {
    if (columns[c].Single_member != nullptr) {
      set.*columns[c].Single_member = static_cast<float>(settings[c]);
    } else {
      set.*columns[c].Unsigned_member = static_cast<std::uint32_t>(settings[c]);
    }
  }
  set.change_type_test(static_cast<std::int16_t>(Type_number(type)));
  const std::vector<Bound_pair> bounds = Default_bounds(type, largest_response);
  for (std::size_t j = 0; j < bounds.size(); ++j) {
    set.All_val_Min[j] = bounds[j].Min;
    set.All_val_Max[j] = bounds[j].Max;
    set.Val_variable[j] = true;
  }
  set.Commentaire = kDefaults_comment;
  return set;
}

}  // namespace Brenvale
