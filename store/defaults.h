// The built-in settings and bounds of every test type, with which a newcomer fits without typing: the
// window starts with them and tessel-fit runs or prints them. Tuned by bench/defaults_sweep.
#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "store/numbers.h"
#include "store/test_catalogue.h"
#include "store/tot_data.h"

namespace Brenvale {

// The largest response the data-dependent bounds are computed from while no curve holds a point.
inline constexpr double kNominal_largest_response = 100.0;

// The largest response taken for curves whose points are all zero: a range of zero would hold the
// variable fixed.
inline constexpr double kSmallest_largest_response = 1.0;

// The built-in bounds of a model variable, the same in every test type that fits it.
struct Default_bound {
  Model_variable_id Id;
  double Min;
  double Max;
  bool Of_largest_response;  // Min and Max are multiples of the data's largest response
};

// The built-in settings of a test type, in the order of a directive line's columns 0 to 22.
using Default_settings = std::array<double, Setting_column_count>;

// The built-in settings of a test type.
const Default_settings& Default_settings_of(Test_type type);

// The built-in bounds of a model variable.
const Default_bound& Default_bound_of(Model_variable_id id);

// The largest absolute response among the points of the curves of the store's data sources (the first
// Nb_bloc_donnee blocks), or nothing when none holds a point. With a test type, only the curves of
// each block that type fits (those a run takes), not those another type loaded beside them.
std::optional<double> Largest_response(const Tot_data& store, std::optional<Test_type> type = std::nullopt);

// A variable's minimum and maximum.
struct Bound_pair {
  double Min = 0.0;
  double Max = 0.0;
};

// The built-in bounds of the variables of a test type, in list order. Those that depend on the data
// are the multiples of largest_response (kNominal_largest_response when nothing, kSmallest_largest_response
// when zero), rounded away from zero to two significant digits.
std::vector<Bound_pair> Default_bounds(Test_type type, std::optional<double> largest_response);

// The text of a setting's built-in value in the locale, as its window box or directive column shows it.
std::string Default_setting_text(Test_type type, Field_code code, const Number_locale& locale);

// The texts of the built-in bounds of a test type, in list order (the window's grid and directive files).
std::vector<std::pair<std::string, std::string>> Default_bound_texts(Test_type type,
                                                                     std::optional<double> largest_response,
                                                                     const Number_locale& locale);

// The comment of the built-in parameter set.
inline constexpr const char* kDefaults_comment = "built-in defaults";

// A parameter set with the type's built-in settings and bounds, every variable fitted, and its comment.
Variable Default_parameter_set(Test_type type, std::optional<double> largest_response);

}  // namespace Brenvale
