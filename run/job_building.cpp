#include "run/job_building.h"

#include <algorithm>
#include <cmath>

#include "store/messages.h"
#include "store/test_catalogue.h"

namespace Brenvale {
namespace {

const char* const kNoConcentration = "Error: Concentration must be > 0 M ";

// Message naming the file that a curve of a block comes from.
std::string No_file_message(const Test_type_row& type, std::size_t curve) {
  return std::string(type.Data_sets[curve].No_file_message);
}

// Points a curve really holds: its count, never beyond its lists.
std::size_t Curve_points(const list_donnee& curve) {
  return std::min<std::size_t>({curve.Nb_value, curve.Cli_Val_X.size(), curve.Cli_Val_Y.size()});
}

void Copy_curve(const list_donnee& curve, Tessel::Data_analyse::Ensemble_X_et_Y& set) {
  const std::size_t n = Curve_points(curve);
  set.resize_X_Y_Z(static_cast<std::int32_t>(n));
  std::copy_n(curve.Cli_Val_X.begin(), n, set.X.begin());
  std::copy_n(curve.Cli_Val_Y.begin(), n, set.Y.begin());
}

// The refusal of a time curve whose times go back (a file written in reverse order): its model starts at
// the first point, so such a curve would fit to other constants. Concentrations of "Kd" may come in any order.
std::optional<std::string> Times_go_back(const Test_type_row& type, std::size_t curve, const list_donnee& points,
                                         std::uint32_t block, std::uint32_t blocks, const Number_locale& locale) {
  if (type.Type == Test_type::Kd) return std::nullopt;
  const std::size_t n = Curve_points(points);
  for (std::size_t k = 1; k < n; ++k) {
    if (!(points.Cli_Val_X[k] < points.Cli_Val_X[k - 1])) continue;
    const std::string source = blocks > 1 ? " of source " + std::to_string(block + 1) : "";
    return "Error: The times of the " + std::string(type.Data_sets[curve].Name) + " curve" + source +
           " go back from " + Format_double(points.Cli_Val_X[k - 1], locale) + " to " +
           Format_double(points.Cli_Val_X[k], locale) + ": sort its file by time ";
  }
  return std::nullopt;
}

// Responses whose squares leave the range of doubles: a sum of squared residuals of 0 (1e-200) or one
// that overflows (1e150) would be reported as a fit. Every fit in this range was checked to reach the
// constants of the same curve in RU.
constexpr double kSmallest_response = 1e-100;
constexpr double kLargest_response = 1e100;

double Concentration(const list_donnee& curve) {
  return curve.Cli_Val_Z.empty() ? 0.0 : curve.Cli_Val_Z[0];
}

}  // namespace

std::uint32_t Variable_count(std::uint16_t type_test) {
  const Test_type_row* type = Find_test_type(type_test);
  return type != nullptr ? static_cast<std::uint32_t>(type->Variables.size()) : 0;
}

std::optional<std::string> Response_scale_problem(double largest, const Number_locale& locale) {
  // Curves that are all zero are left to the fit, as their bounds are.
  if (!(largest > 0.0) || (largest >= kSmallest_response && largest <= kLargest_response)) return std::nullopt;
  return "Error: The largest response is " + Format_double(largest, locale) +
         ": give the responses in other units, so that the largest lies between " +
         Format_double(kSmallest_response, locale) + " and " + Format_double(kLargest_response, locale) + " ";
}

std::optional<std::string> Build_job_data(const Run_inputs& inputs, Tessel::Data_analyse& job) {
  const Tot_data& store = *inputs.store;
  const std::uint16_t type_test = store.Type_test;
  const Test_type_row* type = Find_test_type(type_test);
  if (type == nullptr) {
    return "Error: Unknown test type " + std::to_string(type_test) + " ";
  }
  const std::size_t curves = type->Data_sets.size();
  job.Type_test = Type_number(type->Type);
  job.Resize_Bloc_set_val(store.Nb_bloc_donnee);
  job.Nb_bloc_donnee = store.Nb_bloc_donnee;
  job.Size_set_val = static_cast<std::int32_t>(curves);
  // Without any block the engine would fit nothing and report it as a result.
  if (store.Nb_bloc_donnee == 0) {
    return No_file_message(*type, 0);
  }
  for (std::uint32_t b = 0; b < store.Nb_bloc_donnee; ++b) {
    if (curves > 1) {
      // Multi-source loads clear both paths after each source: there only the points below are checked.
      for (std::size_t slot = 0; slot < curves && inputs.source_number <= 1; ++slot) {
        if (inputs.reader.path_map[slot].empty()) {
          return No_file_message(*type, slot);
        }
      }
    } else if (!inputs.data_path_present && inputs.source_number <= 1) {
      return No_file_message(*type, 0);
    }
    const Rep_donnee_class* block = b < store.Rep_Bloc_donnee.size() ? &store.Rep_Bloc_donnee[b] : nullptr;
    for (std::size_t c = 0; c < curves; ++c) {
      if (block == nullptr || block->Rep_donnee.size() <= c || Curve_points(block->Rep_donnee[c]) == 0) {
        return No_file_message(*type, c);
      }
    }
    for (std::size_t c = 0; c < curves; ++c) {
      if (auto back = Times_go_back(*type, c, block->Rep_donnee[c], b, store.Nb_bloc_donnee, store.Locale_nombre))
        return back;
    }
    job.Resize_set_val_in_Bloc_set_val(b, static_cast<std::uint32_t>(curves));
    for (std::size_t c = 0; c < curves; ++c) {
      Copy_curve(block->Rep_donnee[c], job.Bloc_set_val[b][c]);
    }
    if (type->Concentration) {
      const double concentration = Concentration(block->Rep_donnee[0]);
      // A curve loaded without its concentration would be fitted as if no analyte flowed.
      if (!(concentration > 0.0)) {
        return std::string(kNoConcentration);
      }
      job.Bloc_set_val[b][0].Z[0] = concentration;
    }
  }
  double largest = 0.0;
  for (const auto& block : job.Bloc_set_val) {
    for (const auto& set : block) {
      for (const double y : set.Y) largest = std::max(largest, std::abs(y));
    }
  }
  if (auto problem = Response_scale_problem(largest, store.Locale_nombre)) return problem;
  for (std::size_t slot = 0; slot < curves; ++slot) {
    if (inputs.reader.saut_data[slot] == 0) {
      return "Error: Pass over Data of the " + std::string(type->Data_sets[slot].Name) +
             " file is 0, load the file again ";
    }
  }
  return std::nullopt;
}

void Write_settings_and_bounds(const Variable& set, std::uint16_t type_test, Tessel::Data_analyse& job) {
  const std::uint32_t n = Variable_count(type_test);
  // The engine indexes every per-variable vector by nb_Var, so it must be the type's count.
  job.nb_Var = n;
  job.Chance_mutation = set.Chance_mutation;
  job.Pourcent_Mutation = set.Pourcent_Mutation;
  job.Pourcent_Mutation_Genesis = set.Pourcent_Mutation_Genesis;
  job.Nb_itera_no_new = set.Nb_itera_no_new;
  job.Nb_Swarm_max = set.Nb_Swarm_max;
  job.Nb_Swarm_Initial = set.Nb_Swarm_Initial;
  job.Nb_Parti_par_Swarm_Initial = set.Nb_Parti_par_Swarm_Initial;
  job.Nb_Parti_par_Swarm_Min = set.Nb_Parti_par_Swarm_Min;
  job.Nb_Parti_par_Swarm_max = set.Nb_Parti_par_Swarm_max;
  job.Nb_Itera_Max = set.Nb_Itera_Max;
  job.Inertia_max = set.Inertia_max;
  job.Inertia_Min = set.Inertia_Min;
  job.Const_social = {set.Social_Min, set.Social_Initial, set.Social_Max};
  job.Const_cognitive = {set.Cognitive_Min, set.Cognitive_Initial, set.Cognitive_max};
  job.Const_constriction = {set.Contriction_Min, set.Contriction_Initial, set.Contriction_max};
  job.Resize_nb_variable(n);
  for (std::uint32_t i = 0; i < n; ++i) {
    job.All_val_Max[i] = i < set.All_val_Max.size() ? set.All_val_Max[i] : 0.0;
    job.All_val_Min[i] = i < set.All_val_Min.size() ? set.All_val_Min[i] : 0.0;
    job.Val_variable[i] = i < set.Val_variable.size() && set.Val_variable[i];
  }
}

void Read_results(const Tessel::Data_analyse& job, std::uint16_t type_test, Variable& set) {
  const std::uint32_t n = Variable_count(type_test);
  if (set.All_val_Result.size() < n) {
    set.change_size_list_All_val(set.All_val_Result, n);
  }
  for (std::uint32_t i = 0; i < n && i < job.All_val_Result.size(); ++i) {
    set.All_val_Result[i] = job.All_val_Result[i];
  }
  set.Meilleur_type_de_warm_Result = job.Meilleur_type_de_warm_Result != 0;
  set.Social_Result = job.Social_Result;
  set.Cognitive_Result = job.Cognitive_Result;
  set.Contriction_Result = job.Contriction_Result;
  set.Nb_Parti_Vivante_Result = job.Nb_Parti_Vivante_Result;
  set.Nb_Parti_Morte_Result = job.Nb_Parti_Morte_Result;
  set.Nb_Tour_depuis_Purge_Result = job.Nb_Tour_depuis_Purge_Result;
  set.Nb_Tour_Vivant_Result = job.Nb_Tour_Vivant_Result;
  set.Duration_Result = job.Duration_Result;
  set.Fit_Result = job.Fit_Result;
  set.R_square = job.R_square;
}

void Copy_run_results(const Tot_data& run_store, Tot_data& store) {
  const std::size_t sets = std::min(run_store.Central_variable.size(), store.Central_variable.size());
  for (std::size_t k = 0; k < sets; ++k) {
    const Variable& from = run_store.Central_variable[k];
    Variable& to = store.Central_variable[k];
    to.All_val_Result = from.All_val_Result;
    to.Meilleur_type_de_warm_Result = from.Meilleur_type_de_warm_Result;
    to.Social_Result = from.Social_Result;
    to.Cognitive_Result = from.Cognitive_Result;
    to.Contriction_Result = from.Contriction_Result;
    to.Nb_Parti_Vivante_Result = from.Nb_Parti_Vivante_Result;
    to.Nb_Parti_Morte_Result = from.Nb_Parti_Morte_Result;
    to.Nb_Tour_depuis_Purge_Result = from.Nb_Tour_depuis_Purge_Result;
    to.Nb_Tour_Vivant_Result = from.Nb_Tour_Vivant_Result;
    to.Duration_Result = from.Duration_Result;
    to.Fit_Result = from.Fit_Result;
    to.R_square = from.R_square;
  }
}

}  // namespace Brenvale
