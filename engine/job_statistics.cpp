#include "engine/job_statistics.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <span>
#include <string>

#include "engine/binding_models.h"
#include "engine/refine.h"
#include "engine/test_models.h"

namespace Tessel {

std::vector<Variable_fit> Variable_fits(const Data_analyse& job, const std::vector<double>& position) {
  std::vector<Variable_fit> variables(job.nb_Var);
  for (std::size_t v = 0; v < variables.size(); ++v) {
    Variable_fit& fit = variables[v];
    fit.Value = v < position.size() ? position[v] : 0.0;
    fit.Min = v < job.All_val_Min.size() ? job.All_val_Min[v] : 0.0;
    fit.Max = v < job.All_val_Max.size() ? job.All_val_Max[v] : 0.0;
    // Equal bounds hold a constant fixed however they were typed ("2" and "2.0"), as the refinement does.
    fit.Free = v < job.Val_variable.size() && job.Val_variable[v] && fit.Min < fit.Max;
    fit.Log_scale = Is_rate_constant(job.Type_test, v) && fit.Min > 0.0 && fit.Max > 0.0;
  }
  return variables;
}

namespace {

// The definition of data set s of the job's type, or nullptr.
const Curve_definition* Curve_of(const Data_analyse& job, std::size_t s) {
  const Test_model* model = Find_test_model(job.Type_test);
  return model != nullptr && s < model->Nb_curves ? &model->Curves[s] : nullptr;
}

// The definition of data set s of block b when the model at p has responses there: none for a set that
// does not exist, a vector too short, or a time curve without points (a steady state of none has none).
const Curve_definition* Visited_curve(const Data_analyse& job, const std::vector<double>& p, std::size_t b,
                                      std::size_t s) {
  if (b >= job.Blocks().size() || s >= job.Blocks()[b].size() || p.size() < job.nb_Var) {
    return nullptr;
  }
  const Curve_definition* curve = Curve_of(job, s);
  if (curve == nullptr || (job.Blocks()[b][s].Taille_x_y <= 0 && curve->Model != Curve_model::Affinity)) {
    return nullptr;
  }
  return curve;
}

// Calls visit(k, response) for every point k of data set s of block b, with the model at p; false
// for a data set that does not exist or a model it has none of.
template <typename Visit>
bool For_each_response(const Data_analyse& job, const std::vector<double>& p, std::size_t b, std::size_t s,
                       Visit visit) {
  const Curve_definition* curve = Visited_curve(job, p, b, s);
  if (curve == nullptr) {
    return false;
  }
  const Data_analyse::Ensemble_X_et_Y& set = job.Blocks()[b][s];
  const auto n = static_cast<std::size_t>(std::max<std::int32_t>(set.Taille_x_y, 0));
  const auto& v = curve->Variables;
  switch (curve->Model) {
    case Curve_model::Affinity: {
      const Affinity_model model{p[v[0]], p[v[1]], p[v[2]]};
      for (std::size_t k = 0; k < n; ++k) visit(k, model.Response(set.X[k]));
      return true;
    }
    case Curve_model::Dissociation: {
      const Dissociation_model model(p[v[0]], p[v[1]], set.Y[0]);
      for (std::size_t k = 0; k < n; ++k) visit(k, model.Response(set.X[k]));
      return true;
    }
    case Curve_model::Association: {
      const Association_model model(p[v[0]], p[v[1]], p[v[2]], p[v[3]], set.Z.empty() ? 0.0 : set.Z[0]);
      for (std::size_t k = 0; k < n; ++k) visit(k, model.Response(set.X[k]));
      return true;
    }
  }
  return false;
}

}  // namespace

void Fitted_responses(const Data_analyse& job, const std::vector<double>& p, std::size_t b, std::size_t s,
                      std::vector<double>& out) {
  out.clear();
  const bool known = For_each_response(job, p, b, s, [&](std::size_t, double response) { out.push_back(response); });
  if (!known) {
    out.clear();
  }
}

namespace {

// One point of a curve: its response's derivatives with respect to every variable (kLsq_max_variables,
// zero beyond the model's), and the derivative with respect to the curve's first measured response,
// which a dissociation is pinned to.
struct Point_row {
  std::array<double, kLsq_max_variables> J{};
  double Anchor = 0.0;
};

// A curve model's derivatives, in its own order, at their places in the type's vector; zero elsewhere.
void Scatter(const double* own, std::span<const std::uint8_t> places, std::array<double, kLsq_max_variables>& row) {
  row.fill(0.0);
  for (std::size_t i = 0; i < places.size(); ++i) row[places[i]] = own[i];
}

// Calls visit(k, response, row) for every point k of data set s of block b at p; false when there is none.
template <typename Visit>
bool For_each_row(const Data_analyse& job, const std::vector<double>& p, std::size_t b, std::size_t s, Visit visit) {
  const Curve_definition* curve = Visited_curve(job, p, b, s);
  if (curve == nullptr) {
    return false;
  }
  const Data_analyse::Ensemble_X_et_Y& set = job.Blocks()[b][s];
  const auto n = static_cast<std::size_t>(std::max<std::int32_t>(set.Taille_x_y, 0));
  const auto& v = curve->Variables;
  Point_row row;
  switch (curve->Model) {
    case Curve_model::Affinity: {
      const Affinity_model model{p[v[0]], p[v[1]], p[v[2]]};
      for (std::size_t k = 0; k < n; ++k) {
        double own[Affinity_model::Nb_variables];
        const double response = model.Gradient(set.X[k], own);
        Scatter(own, curve->Used(), row.J);
        visit(k, response, row);
      }
      return true;
    }
    case Curve_model::Dissociation: {
      const Dissociation_model model(p[v[0]], p[v[1]], set.Y[0]);
      for (std::size_t k = 0; k < n; ++k) {
        double own[Dissociation_model::Nb_variables];
        const double response = model.Gradient(set.X[k], own);
        Scatter(own, curve->Used(), row.J);
        row.Anchor = std::exp(model.Exponent(set.X[k]));
        visit(k, response, row);
      }
      return true;
    }
    case Curve_model::Association: {
      const Association_model model(p[v[0]], p[v[1]], p[v[2]], p[v[3]], set.Z.empty() ? 0.0 : set.Z[0]);
      for (std::size_t k = 0; k < n; ++k) {
        double own[Association_model::Nb_variables];
        const double response = model.Gradient(set.X[k], own);
        Scatter(own, curve->Used(), row.J);
        visit(k, response, row);
      }
      return true;
    }
  }
  return false;
}

bool Is_dissociation(const Data_analyse& job, std::size_t s) {
  const Curve_definition* curve = Curve_of(job, s);
  return curve != nullptr && curve->Model == Curve_model::Dissociation;
}

// One curve of the statistics' passes: where it is, and for a pinned one its anchor's spread Σ a_k J_k,
// the same over its residuals' points (k >= 1), Σ r_k a_k and Σ a_k² there, and the share of the
// anchor's noise in its residuals.
struct Curve_pass {
  std::size_t Block = 0;
  std::size_t Set = 0;
  bool Dissociation = false;
  std::array<double, kLsq_max_variables> Spread{};
  std::array<double, kLsq_max_variables> Residual_spread{};
  double Ra = 0.0;
  double Aa = 0.0;
  double Anchor_share = 0.0;
};

// The anchors' shares in the residuals. A pinned curve's anchor noise e_0 reaches its residuals as
// e_0 (I - P) a, P the projection on the Jacobian's columns, a the curve's exp(-Koff t): the fit takes
// up the rest. The shares are the least-squares coefficients of the residuals on those columns,
// jointly for every pinned curve (their columns overlap through the shared constants), so that what
// the residuals keep is the noise less its projection on [J, a_1 ... a_C]. Sets each curve's share
// and returns the correction J_k · v that every point's residual gains; false (shares of the curve's
// a alone) when the columns are not independent.
bool Project_anchor_shares(std::vector<Curve_pass>& curves, const std::vector<std::size_t>& active,
                           const std::vector<double>& inverse, const std::array<double, kLsq_max_variables>& jr,
                           std::array<double, kLsq_max_variables>& v) {
  v.fill(0.0);
  std::vector<std::size_t> pinned;
  for (std::size_t c = 0; c < curves.size(); ++c) {
    if (curves[c].Dissociation && curves[c].Aa > 0.0) pinned.push_back(c);
  }
  const std::size_t m = active.size();
  const std::size_t np = pinned.size();
  if (np == 0 || m == 0) return false;
  // w_c = (JᵀJ)⁻¹ Jᵀ a_c over the active constants.
  std::vector<double> w(np * m, 0.0);
  for (std::size_t c = 0; c < np; ++c) {
    const Curve_pass& curve = curves[pinned[c]];
    for (std::size_t i = 0; i < m; ++i) {
      for (std::size_t j = 0; j < m; ++j) w[c * m + i] += inverse[i * m + j] * curve.Residual_spread[active[j]];
    }
  }
  // The Gram matrix of the columns (I - P) a_c and their products with the residuals; the a_c of
  // two curves share no point.
  std::vector<double> gram(np * np, 0.0);
  std::vector<double> rhs(np, 0.0);
  for (std::size_t c = 0; c < np; ++c) {
    const Curve_pass& curve = curves[pinned[c]];
    rhs[c] = curve.Ra;
    for (std::size_t i = 0; i < m; ++i) rhs[c] -= w[c * m + i] * jr[active[i]];
    for (std::size_t d = 0; d < np; ++d) {
      double cross = c == d ? curve.Aa : 0.0;
      for (std::size_t i = 0; i < m; ++i) cross -= w[c * m + i] * curves[pinned[d]].Residual_spread[active[i]];
      gram[c * np + d] = cross;
    }
  }
  std::vector<std::size_t> all(np);
  for (std::size_t c = 0; c < np; ++c) all[c] = c;
  std::vector<double> gram_inverse;
  std::string why;
  if (!Invert_normal_matrix(gram, np, all, gram_inverse, why)) return false;
  for (std::size_t c = 0; c < np; ++c) {
    double share = 0.0;
    for (std::size_t d = 0; d < np; ++d) share += gram_inverse[c * np + d] * rhs[d];
    curves[pinned[c]].Anchor_share = share;
    for (std::size_t i = 0; i < m; ++i) v[active[i]] += share * w[c * m + i];
  }
  return true;
}

// What the refits of the profiles take, per end of each quantity.
struct Profile_task {
  std::size_t Quantity = 0;  // a variable, or nb_Var for KD
  int Direction = -1;
  Profile_search Search;
  Profile_end End;
};

}  // namespace

Job_statistics Statistics_of(const Data_analyse& job, const std::vector<double>& position,
                             const Statistics_options& options) {
  Job_statistics out;
  const std::size_t nb = job.nb_Var;
  Normal_sums sums;
  Normal_equations normal;
  std::vector<double> p = position;
  p.resize(std::max<std::size_t>(p.size(), kLsq_max_variables), 0.0);
  Model_normal_equations(job, p.data(), normal);
  // The engine's own sum, so that the statistics' SSR is exactly the fit's "Fit Square".
  sums.Ssr = Error_at(job, position);
  sums.Jtj.assign(nb * nb, 0.0);
  for (std::size_t i = 0; i < nb; ++i) {
    for (std::size_t j = 0; j < nb; ++j) {
      sums.Jtj[i * nb + j] = normal.JtJ[i * kLsq_max_variables + j];
    }
  }

  // Mean of every response, then the spread about it and each curve's residuals.
  double total = 0.0;
  std::size_t points = 0;
  for (const auto& block : job.Blocks()) {
    for (const auto& set : block) {
      for (std::int32_t k = 0; k < set.Taille_x_y; ++k) total += set.Y[static_cast<std::size_t>(k)];
      points += static_cast<std::size_t>(std::max<std::int32_t>(set.Taille_x_y, 0));
    }
  }
  const double mean = points > 0 ? total / static_cast<double>(points) : 0.0;
  // Sensitivity rows: a pinned curve's anchor carries its noise into every point of the curve.
  bool pinned = false;
  double noise_trace = 0.0;
  std::vector<double> meat(nb * nb, 0.0);
  std::vector<Curve_pass> curves;
  std::array<double, kLsq_max_variables> jr{};  // Σ J_k r_k over the residuals' points
  const auto add_outer = [&](const double* row) {
    for (std::size_t i = 0; i < nb; ++i) {
      for (std::size_t j = 0; j < nb; ++j) meat[i * nb + j] += row[i] * row[j];
    }
  };
  for (std::size_t b = 0; b < job.Blocks().size() && b < job.Nb_bloc_donnee; ++b) {
    for (std::size_t s = 0; s < job.Blocks()[b].size(); ++s) {
      const auto& set = job.Blocks()[b][s];
      Curve_pass curve;
      curve.Block = b;
      curve.Set = s;
      curve.Dissociation = Is_dissociation(job, s);
      double squares = 0.0;
      std::size_t count = 0;
      std::array<double, kLsq_max_variables> anchor_row{};
      For_each_row(job, p, b, s, [&](std::size_t k, double response, const Point_row& row) {
        const double r = set.Y[k] - response;
        squares += r * r;
        sums.Sst += (set.Y[k] - mean) * (set.Y[k] - mean);
        sums.Syy += set.Y[k] * set.Y[k];
        ++count;
        if (!curve.Dissociation) {
          add_outer(row.J.data());
          noise_trace += 1.0;
          for (std::size_t i = 0; i < nb; ++i) jr[i] += row.J[i] * r;
          return;
        }
        for (std::size_t i = 0; i < nb; ++i) curve.Spread[i] += row.Anchor * row.J[i];
        if (k == 0) {
          // Its row needs the whole curve's spread: added once the curve is summed.
          anchor_row = row.J;
          noise_trace += (1.0 - row.Anchor) * (1.0 - row.Anchor);
        } else {
          add_outer(row.J.data());
          noise_trace += 1.0 + (curve.Dissociation ? row.Anchor * row.Anchor : 0.0);
          for (std::size_t i = 0; i < nb; ++i) {
            curve.Residual_spread[i] += row.Anchor * row.J[i];
            jr[i] += row.J[i] * r;
          }
          curve.Ra += r * row.Anchor;
          curve.Aa += row.Anchor * row.Anchor;
        }
      });
      if (count == 0) continue;
      if (curve.Dissociation) {
        for (std::size_t i = 0; i < nb; ++i) anchor_row[i] -= curve.Spread[i];
        add_outer(anchor_row.data());
      }
      // The anchor's noise moves the whole curve by a_k e_0: a shared term that the residuals' tests and
      // the noise's autocorrelation would take for correlated noise. Taken out by least squares
      // (Project_anchor_shares); this share of a alone serves when that cannot be solved.
      if (curve.Dissociation && curve.Aa > 0.0) curve.Anchor_share = curve.Ra / curve.Aa;
      pinned = pinned || curve.Dissociation;
      // A dissociation passes through its first measured point: that residual is zero by construction
      // and no degree of freedom.
      sums.Points += count - (curve.Dissociation ? 1 : 0);
      out.Curves.push_back({static_cast<std::uint32_t>(b), static_cast<std::uint32_t>(s), count,
                            std::sqrt(squares / static_cast<double>(count))});
      curves.push_back(curve);
    }
  }
  // Each point's sensitivity row (with rows, else an empty one) and its residual less the anchors'
  // shares, which reach every point through the fitted constants as J_k · correction; none at an anchor.
  std::array<double, kLsq_max_variables> correction{};
  bool corrected = false;
  const auto for_each_point = [&](bool rows, auto visit, auto end_curve) {
    const auto gain = [&](const std::array<double, kLsq_max_variables>& j) {
      double sum = 0.0;
      for (std::size_t i = 0; i < nb; ++i) sum += j[i] * correction[i];
      return sum;
    };
    for (const Curve_pass& curve : curves) {
      const auto& set = job.Blocks()[curve.Block][curve.Set];
      if (rows || (corrected && !curve.Dissociation)) {
        For_each_row(job, p, curve.Block, curve.Set, [&](std::size_t k, double response, const Point_row& row) {
          if (curve.Dissociation && k == 0) {
            std::array<double, kLsq_max_variables> sensitivity = row.J;
            for (std::size_t i = 0; i < nb; ++i) sensitivity[i] -= curve.Spread[i];
            visit(std::span<const double>(sensitivity.data(), rows ? nb : 0), std::optional<double>());
          } else {
            visit(std::span<const double>(row.J.data(), rows ? nb : 0),
                  std::optional<double>(set.Y[k] - response - curve.Anchor_share * row.Anchor +
                                        (corrected ? gain(row.J) : 0.0)));
          }
        });
      } else if (curve.Dissociation) {
        // The response, the anchor's share and the correction from one exponential.
        const auto& v = Curve_of(job, curve.Set)->Variables;
        const Dissociation_model model(p[v[0]], p[v[1]], set.Y[0]);
        const auto n = static_cast<std::size_t>(std::max<std::int32_t>(set.Taille_x_y, 0));
        for (std::size_t k = 0; k < n; ++k) {
          const double x = model.Exponent(set.X[k]);
          const double e = std::exp(x);
          double r = set.Y[k] - model.Response_for(e) - curve.Anchor_share * e;
          if (corrected) r += correction[v[0]] * -set.X[k] * e * model.Drop + correction[v[1]] * -std::expm1(x);
          visit(std::span<const double>(), k == 0 ? std::optional<double>() : std::optional<double>(r));
        }
      } else {
        For_each_response(job, p, curve.Block, curve.Set, [&](std::size_t k, double response) {
          visit(std::span<const double>(), std::optional<double>(set.Y[k] - response));
        });
      }
      end_curve();
    }
  };
  if (pinned) {
    sums.Meat = meat;
    sums.Noise_trace = noise_trace;
  }

  const std::vector<Variable_fit> variables = Variable_fits(job, position);
  out.Variables = variables;
  out.Fit = Statistics_from_sums(variables, sums);
  const Curve_definition* first = Curve_of(job, 0);
  for (std::size_t b = 0; first != nullptr && b < job.Blocks().size() && b < job.Nb_bloc_donnee; ++b) {
    if (job.Blocks()[b].empty()) continue;
    const auto& set = job.Blocks()[b][0];
    if (first->Model == Curve_model::Affinity) {
      for (std::int32_t k = 0; k < set.Taille_x_y; ++k) {
        out.Highest_concentration = std::max(out.Highest_concentration, set.X[static_cast<std::size_t>(k)]);
      }
    } else if (first->Model == Curve_model::Association && !set.Z.empty()) {
      out.Highest_concentration = std::max(out.Highest_concentration, set.Z[0]);
    }
  }
  const Test_model* model = Find_test_model(job.Type_test);
  const bool has_kd = model != nullptr && model->Has_kd() && nb > static_cast<std::size_t>(std::max(model->Kon, model->Koff));
  const std::size_t kon_variable = has_kd ? static_cast<std::size_t>(model->Kon) : 0;
  const std::size_t koff_variable = has_kd ? static_cast<std::size_t>(model->Koff) : 0;
  if (has_kd) {
    out.KD = Kd_from_rates(variables, out.Fit, kon_variable, koff_variable);
  }
  out.Intervals.resize(nb);
  std::vector<std::size_t> active;
  for (std::size_t v = 0; v < nb; ++v) {
    if (out.Fit.Constants[v].Standard_error) active.push_back(v);
  }
  const std::size_t m = active.size();
  std::vector<double> inverse;
  std::string why;
  const bool inverted = m > 0 && out.Fit.Chi_square && Invert_normal_matrix(sums.Jtj, nb, active, inverse, why);
  // Each anchor's share is one more coefficient fitted to the residuals.
  std::size_t shares = 0;
  if (inverted && pinned) {
    corrected = Project_anchor_shares(curves, active, inverse, jr, correction);
    if (corrected) {
      for (const Curve_pass& curve : curves) shares += curve.Dissociation && curve.Aa > 0.0 ? 1 : 0;
    }
  }
  {
    Residual_tests tests;
    for_each_point(
        false, [&](std::span<const double>, std::optional<double> r) { tests.Add(r ? *r : std::nan("")); },
        [&] { tests.End_curve(); });
    out.Residuals = tests.Result();
  }
  if (!inverted) {
    return out;
  }
  // Per unit of noise variance: the covariance with the anchors' noise, and without (the SSR's curvature).
  std::vector<double> unit = inverse;
  if (pinned) {
    std::vector<double> block(m * m);
    for (std::size_t i = 0; i < m; ++i) {
      for (std::size_t j = 0; j < m; ++j) block[i * m + j] = meat[active[i] * nb + active[j]];
    }
    unit = Sandwich(inverse, block, m);
  }
  const auto place = [&](std::size_t v) -> std::optional<std::size_t> {
    const auto it = std::find(active.begin(), active.end(), v);
    return it == active.end() ? std::nullopt : std::optional<std::size_t>(it - active.begin());
  };
  const std::optional<std::size_t> kon = has_kd ? place(kon_variable) : std::nullopt;
  const std::optional<std::size_t> koff = has_kd ? place(koff_variable) : std::nullopt;
  // Variance of ln KD from a covariance of the active constants (rates not fitted contribute nothing).
  const auto log_kd_variance = [&](const std::vector<double>& c) {
    std::vector<double> g(m, 0.0);
    if (kon) g[*kon] = -1.0 / position[kon_variable];
    if (koff) g[*koff] = 1.0 / position[koff_variable];
    double sum = 0.0;
    for (std::size_t i = 0; i < m; ++i) {
      for (std::size_t j = 0; j < m; ++j) sum += g[i] * c[i * m + j] * g[j];
    }
    return sum;
  };
  const double dof = static_cast<double>(out.Fit.Points) - static_cast<double>(out.Fit.Free_variables);
  const double t = Student_t_quantile(0.975, dof);

  // Correlated noise: the same sensitivity rows with each point's residual.
  const Point_pass pass = [&](Point_sink& sink) {
    for_each_point(
        sink.Wants_rows(), [&](std::span<const double> row, std::optional<double> r) { sink.Point(row, r); },
        [&] { sink.End_curve(); });
  };
  const Correlated_noise noise = Correlated_noise_meat(pass, nb, out.Fit.Free_variables + shares);
  out.Noise_lag1 = noise.Lag1;
  if (!noise.Meat.empty()) {
    std::vector<double> block(m * m);
    for (std::size_t i = 0; i < m; ++i) {
      for (std::size_t j = 0; j < m; ++j) block[i * m + j] = noise.Meat[active[i] * nb + active[j]];
    }
    const std::vector<double> robust = Sandwich(inverse, block, m);
    // Never below the white-noise variance: the residuals of a few points seem anticorrelated (they sum
    // to nearly zero) without the noise being so.
    const auto interval = [&](Quantity_intervals& q, double value, double variance, double white, bool log_scale) {
      variance = std::max(variance, white);
      if (!(variance > 0.0) || !std::isfinite(variance)) return;
      Set_robust_interval(q, value, std::sqrt(variance), t, log_scale);
    };
    for (std::size_t i = 0; i < m; ++i) {
      const std::size_t v = active[i];
      const double se = *out.Fit.Constants[v].Standard_error;
      interval(out.Intervals[v], position[v], robust[i * m + i], se * se, variables[v].Log_scale);
    }
    if (out.KD && out.KD->Standard_error && (kon || koff)) {
      out.KD_intervals.emplace();
      interval(*out.KD_intervals, out.KD->Value, log_kd_variance(robust) * out.KD->Value * out.KD->Value,
               *out.KD->Standard_error * *out.KD->Standard_error, true);
    }
  }

  if (!options.Profiles) {
    return out;
  }
  // The SSR's rise at an interval's end is s² t², scaled by how much more the anchors' noise spreads
  // the constant than the SSR's curvature alone says.
  const double s2 = *out.Fit.Chi_square;
  std::vector<Profile_task> tasks;
  const auto add_task = [&](std::size_t quantity, double value, double lo, double hi, bool log_scale, double se,
                            double ratio) {
    Profile_search search;
    search.Estimate = value;
    search.Min = lo;
    search.Max = hi;
    search.Log_scale = log_scale;
    search.Step = log_scale ? t * se / value : t * se;
    search.Ssr_min = out.Fit.Ssr;
    search.Rise = s2 * t * t * ratio;
    tasks.push_back({quantity, -1, search, {}});
    tasks.push_back({quantity, +1, search, {}});
  };
  for (std::size_t i = 0; i < m; ++i) {
    const std::size_t v = active[i];
    add_task(v, position[v], variables[v].Min, variables[v].Max, variables[v].Log_scale,
             *out.Fit.Constants[v].Standard_error, unit[i * m + i] / inverse[i * m + i]);
  }
  const Variable_fit* kon_fit = has_kd ? &variables[kon_variable] : nullptr;
  const Variable_fit* koff_fit = has_kd ? &variables[koff_variable] : nullptr;
  const bool kd_profile = out.KD && out.KD->Standard_error && kon && koff && kon_fit->Min > 0.0 &&
                          koff_fit->Min > 0.0 && out.KD->Value > 0.0;
  if (kd_profile) {
    add_task(nb, out.KD->Value, koff_fit->Min / kon_fit->Max, koff_fit->Max / kon_fit->Min, true,
             *out.KD->Standard_error, log_kd_variance(unit) / log_kd_variance(inverse));
  }
  Lsq_settings settings;
  settings.Step_tolerance = 1e-10;
  auto run = [&](std::size_t k) {
    Profile_task& task = tasks[k];
    std::vector<double> start = position;
    const Held_refit refit = [&](double value) {
      Held_quantity held;
      held.Variable = task.Quantity;
      held.Kd_ratio = task.Quantity == nb;
      held.Value = value;
      return Refit_held(job, start, held, settings);
    };
    task.End = Profile_end_of(refit, task.Search, task.Direction);
  };
  if (options.Pool != nullptr && tasks.size() > 1) {
    options.Pool->For_each(tasks.size(), run);
  } else {
    for (std::size_t k = 0; k < tasks.size(); ++k) run(k);
  }
  for (const Profile_task& task : tasks) {
    Quantity_intervals* q = &out.Intervals[std::min(task.Quantity, nb - 1)];
    if (task.Quantity == nb) {
      if (!out.KD_intervals) out.KD_intervals.emplace();
      q = &*out.KD_intervals;
    }
    (task.Direction < 0 ? q->Low_profile : q->High_profile) = task.End.Value;
    (task.Direction < 0 ? q->Low_beyond_bound : q->High_beyond_bound) = task.End.Beyond_bound;
  }
  return out;
}

void Set_robust_interval(Quantity_intervals& q, double value, double se, double t, bool log_scale) {
  q.Robust_error = se;
  if (log_scale && value > 0.0) {
    const double factor = std::exp(t * se / value);
    q.Low_robust = value / factor;
    q.High_robust = value * factor;
  } else {
    q.Low_robust = value - t * se;
    q.High_robust = value + t * se;
  }
}

}  // namespace Tessel
