/*
 * Describes a fitted position by its statistics. The engine supplies the normal equations and the
 * error sum, while the spread about the mean and each curve's residuals are gathered here from the
 * model responses. These sums and the variables' descriptions then go into the fit statistics,
 * from which KD is derived last.
 */
#include "engine/job_statistics.h"

#include <cmath>

#include "engine/binding_models.h"
#include "engine/refine.h"

namespace Tessel {

std::vector<Variable_fit> Variable_fits(const Data_analyse& job, const std::vector<double>& position) {
  std::vector<Variable_fit> variables(job.nb_Var);
  for (std::size_t v = 0; v < variables.size(); ++v) {
    Variable_fit& fit = variables[v];
    // Vectors that are too short read as 0.0 or not fitted, so there are still nb_Var entries. A
    // missing bound also turns Log_scale off, as a logarithm needs positive bounds.
    fit.Value = v < position.size() ? position[v] : 0.0;
    fit.Min = v < job.All_val_Min.size() ? job.All_val_Min[v] : 0.0;
    fit.Max = v < job.All_val_Max.size() ? job.All_val_Max[v] : 0.0;
    fit.Free = v < job.Val_variable.size() && job.Val_variable[v];
    fit.Log_scale = Is_rate_constant(job.Type_test, v) && fit.Min > 0.0 && fit.Max > 0.0;
  }
  return variables;
}

void Fitted_responses(const Data_analyse& job, const std::vector<double>& p, std::size_t b, std::size_t s,
                      std::vector<double>& out) {
  out.clear();
  // An empty out means no curve, and Statistics_of skips it. The size check protects the reads of
  // p only if nb_Var suits Type_test: type 3 reads up to p[4] and needs five.
  if (b >= job.Bloc_set_val.size() || s >= job.Bloc_set_val[b].size() || p.size() < job.nb_Var) {
    return;
  }
  const Data_analyse::Ensemble_X_et_Y& set = job.Bloc_set_val[b][s];
  const auto n = static_cast<std::size_t>(std::max<std::int32_t>(set.Taille_x_y, 0));
  out.resize(n);
  const bool dissociation = job.Type_test == 2 || (job.Type_test == 3 && s == 1);
  if (job.Type_test == 0) {
    const Affinity_model model{p[0], p[1], p[2]};
    for (std::size_t k = 0; k < n; ++k) out[k] = model.Response(set.X[k]);
  } else if (dissociation && n > 0) {
    // Type 3 shares p[2] with its association and takes p[4] for itself, while type 2 has only
    // p[0] and p[1]. Reading Y[0] is why n must be positive.
    const Dissociation_model model(job.Type_test == 2 ? p[0] : p[2], job.Type_test == 2 ? p[1] : p[4], set.Y[0]);
    for (std::size_t k = 0; k < n; ++k) out[k] = model.Response(set.X[k]);
  } else if ((job.Type_test == 1 || job.Type_test == 3) && n > 0) {
    const Association_model model(p[0], p[1], p[2], p[3], set.Z.empty() ? 0.0 : set.Z[0]);
    for (std::size_t k = 0; k < n; ++k) out[k] = model.Response(set.X[k]);
  } else {
    out.clear();
  }
}

Job_statistics Statistics_of(const Data_analyse& job, const std::vector<double>& position) {
  Job_statistics out;
  const std::size_t nb = job.nb_Var;
  Normal_sums sums;
  Normal_equations normal;
  std::vector<double> p = position;
  // The pointer passed on carries no length, so the copy is padded with zeros to the solver's full
  // variable count.
  p.resize(std::max<std::size_t>(p.size(), kLsq_max_variables), 0.0);
  Model_normal_equations(job, p.data(), normal);
  // The engine's own sum, so that the statistics' SSR is exactly the fit's "Fit Square".
  sums.Ssr = Error_at(job, position);
  sums.Jtj.assign(nb * nb, 0.0);
  for (std::size_t i = 0; i < nb; ++i) {
    for (std::size_t j = 0; j < nb; ++j) {
      // Repacks rows of kLsq_max_variables entries into rows of nb: with a stride of 8 and nb = 3,
      // entry (1, 2) moves from index 10 to 5.
      sums.Jtj[i * nb + j] = normal.JtJ[i * kLsq_max_variables + j];
    }
  }

  // Mean of every response, then the spread about it and each curve's residuals.
  double total = 0.0;
  std::size_t points = 0;
  for (const auto& block : job.Bloc_set_val) {
    for (const auto& set : block) {
      for (std::int32_t k = 0; k < set.Taille_x_y; ++k) total += set.Y[static_cast<std::size_t>(k)];
      points += static_cast<std::size_t>(std::max<std::int32_t>(set.Taille_x_y, 0));
    }
  }
  // One mean serves all curves, so Sst includes level differences between them: two flat curves at
  // 1 and 3 with two points each give mean 2 and Sst 4.
  const double mean = points > 0 ? total / static_cast<double>(points) : 0.0;
  std::vector<double> fitted;
  for (std::size_t b = 0; b < job.Bloc_set_val.size() && b < job.Nb_bloc_donnee; ++b) {
    for (std::size_t s = 0; s < job.Bloc_set_val[b].size(); ++s) {
      const auto& set = job.Bloc_set_val[b][s];
      Fitted_responses(job, position, b, s, fitted);
      // Skipping empty curves also keeps the Rms division below from dividing by zero.
      if (fitted.empty()) continue;
      double squares = 0.0;
      for (std::size_t k = 0; k < fitted.size(); ++k) {
        const double r = set.Y[k] - fitted[k];
        squares += r * r;
        sums.Sst += (set.Y[k] - mean) * (set.Y[k] - mean);
      }
      // A dissociation passes through its first measured point: that residual is zero by construction
      // and no degree of freedom.
      const bool dissociation = job.Type_test == 2 || (job.Type_test == 3 && s == 1);
      // A dissociation of 10 points adds 9 here, while its Rms still divides by 10.
      sums.Points += fitted.size() - (dissociation ? 1 : 0);
      out.Curves.push_back({static_cast<std::uint32_t>(b), static_cast<std::uint32_t>(s), fitted.size(),
                            std::sqrt(squares / static_cast<double>(fitted.size()))});
    }
  }

  const std::vector<Variable_fit> variables = Variable_fits(job, position);
  out.Fit = Statistics_from_sums(variables, sums);
  if ((job.Type_test == 1 || job.Type_test == 3) && nb >= 3) {
    out.KD = Kd_from_rates(variables, out.Fit, 1, 2);
  }
  return out;
}

}  // namespace Tessel
