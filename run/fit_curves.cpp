/*
 * Turns the store's data blocks into drawable curves and, given a result vector, adds the model's
 * curve and the residuals. Curves collects the measured points, labels and axis choice for both
 * public functions. Fitted_curves then loads each source into two engine jobs, one at the measured
 * x values for residuals and one on an even grid for a smooth line, and asks the engine for the
 * responses. The same shift is applied to measured, fitted and residual points, so they line up on
 * the time axis.
 */
#include "run/fit_curves.h"

#include <algorithm>
#include <cmath>

#include "engine/data_analyse.h"
#include "engine/job_statistics.h"
#include "store/numbers.h"
#include "store/test_catalogue.h"

namespace Brenvale {

namespace {

std::size_t Curve_points(const list_donnee& curve) {
  // The declared count is capped by both vectors, so every index below it is valid in X and Y.
  return std::min<std::size_t>({curve.Nb_value, curve.Cli_Val_X.size(), curve.Cli_Val_Y.size()});
}

double Concentration(const list_donnee& curve) { return curve.Cli_Val_Z.empty() ? 0.0 : curve.Cli_Val_Z[0]; }

// Curves per source for a test type; without a type, as many as the source holds.
std::size_t Curves_of(const Test_type_row* type, const Rep_donnee_class& block) {
  return type != nullptr ? std::min(type->Data_sets.size(), block.Rep_donnee.size()) : block.Rep_donnee.size();
}

// Where a source's curve c is drawn: a dissociation after the end of its association, as the load draws it.
double Shift(const Rep_donnee_class& block, std::size_t c) {
  // The first curve starts the axis; later curves move right by the association's end. With an end
  // at 120, a sample at x = 5 is drawn at 125. Without a stored end the association's last x is
  // used, or 0 if it has no points.
  if (c == 0) return 0.0;
  const list_donnee& association = block.Rep_donnee[0];
  const std::size_t n = Curve_points(association);
  return block.Temps_fin_association.value_or(n > 0 ? association.Cli_Val_X[n - 1] : 0.0);
}

Fit_curves Curves(const Tot_data& store, const Test_type_row* type) {
  Fit_curves curves;
  curves.X_title = type != nullptr && type->Type == Test_type::Kd ? "Concentration (M)" : "Time (s)";
  // Capped by the stored blocks, in case the declared count is larger.
  const std::size_t blocks = std::min<std::size_t>(store.Nb_bloc_donnee, store.Rep_Bloc_donnee.size());
  bool all_positive = true;
  for (std::size_t b = 0; b < blocks; ++b) {
    const Rep_donnee_class& block = store.Rep_Bloc_donnee[b];
    Source_curves source;
    source.Source = static_cast<std::uint32_t>(b);
    for (std::size_t c = 0; c < Curves_of(type, block); ++c) {
      const list_donnee& curve = block.Rep_donnee[c];
      const double shift = Shift(block, c);
      for (std::size_t i = 0; i < Curve_points(curve); ++i) {
        source.Measured.push_back({shift + curve.Cli_Val_X[i], curve.Cli_Val_Y[i]});
        // Tests the x value before the shift; a single zero or negative one rules out the
        // logarithmic axis.
        all_positive = all_positive && curve.Cli_Val_X[i] > 0.0;
      }
    }
    // A source without points is left out, so positions in Sources can differ from block numbers.
    // Source keeps the block number.
    if (source.Measured.empty()) continue;
    const double concentration = block.Rep_donnee.empty() ? 0.0 : Concentration(block.Rep_donnee[0]);
    // A zero, negative or infinite concentration makes no useful label, so the source is numbered
    // from 1 instead.
    const bool named = (type == nullptr || type->Concentration) && concentration > 0.0 && std::isfinite(concentration);
    source.Label = named ? Format_general(concentration, 4, store.Locale_nombre) + " M" : "Source " + std::to_string(b + 1);
    curves.Sources.push_back(std::move(source));
  }
  // Two sources at one concentration are told apart by their number.
  std::vector<bool> shared(curves.Sources.size(), false);
  // Marks all duplicates before any label changes. Appending during the comparison would make the
  // first of a pair differ from the second, which would then stay unmarked. Blocks 0 and 2 at one
  // concentration end in "(source 1)" and "(source 3)".
  for (std::size_t i = 0; i < curves.Sources.size(); ++i) {
    for (std::size_t j = 0; j < curves.Sources.size(); ++j) {
      shared[i] = shared[i] || (i != j && curves.Sources[i].Label == curves.Sources[j].Label);
    }
  }
  for (std::size_t i = 0; i < curves.Sources.size(); ++i) {
    if (shared[i]) curves.Sources[i].Label += " (source " + std::to_string(curves.Sources[i].Source + 1) + ")";
  }
  curves.X_logarithmic = type != nullptr && type->Type == Test_type::Kd && all_positive && !curves.Sources.empty();
  return curves;
}

// A job holding one source's curves, or the sample times of its model curve, for the model's responses.
Tessel::Data_analyse Source_job(const Test_type_row& type, std::size_t curves) {
  // One block with one set per curve, and as many variables as the type lists, so the result
  // vector matches by position.
  Tessel::Data_analyse job;
  job.Type_test = Type_number(type.Type);
  job.nb_Var = static_cast<std::uint32_t>(type.Variables.size());
  job.Resize_Bloc_set_val(1);
  job.Resize_set_val_in_Bloc_set_val(0, static_cast<std::uint32_t>(curves));
  job.Nb_bloc_donnee = 1;
  return job;
}

void Fill_set(Tessel::Data_analyse::Ensemble_X_et_Y& set, const std::vector<double>& x, double first_y,
              double concentration) {
  // Sizes the set first, as the writes below need its storage. x must not be empty, because Z[0]
  // is written without a test.
  set.resize_X_Y_Z(static_cast<std::int32_t>(x.size()));
  set.X = x;
  // A dissociation's model is anchored on its curve's first measured response.
  if (!set.Y.empty()) set.Y[0] = first_y;
  set.Z[0] = concentration;
}

}  // namespace

Fit_curves Measured_curves(const Tot_data& store, int type_test) {
  return Curves(store, Find_test_type(type_test));
}

Fit_curves Fitted_curves(const Tot_data& store, const std::vector<double>& results) {
  const Test_type_row* type = Find_test_type(store.Type_test);
  Fit_curves curves = Curves(store, type);
  // Has_fit stays false here, which tells the caller that Fitted and Residuals are empty.
  if (type == nullptr || results.size() < type->Variables.size()) return curves;
  curves.Has_fit = true;
  std::size_t next = 0;  // position in curves.Sources
  const std::size_t blocks = std::min<std::size_t>(store.Nb_bloc_donnee, store.Rep_Bloc_donnee.size());
  std::vector<double> times;
  std::vector<double> responses;
  for (std::size_t b = 0; b < blocks && next < curves.Sources.size(); ++b) {
    // Sources lie in rising block order, so one cursor is enough; a block that gave no source is
    // passed over.
    if (curves.Sources[next].Source != b) continue;
    Source_curves& source = curves.Sources[next++];
    const Rep_donnee_class& block = store.Rep_Bloc_donnee[b];
    const std::size_t count = Curves_of(type, block);
    Tessel::Data_analyse measured = Source_job(*type, count);
    Tessel::Data_analyse sampled = Source_job(*type, count);
    for (std::size_t c = 0; c < count; ++c) {
      const list_donnee& curve = block.Rep_donnee[c];
      const std::size_t n = Curve_points(curve);
      // An empty curve leaves its sets unfilled in both jobs, and it has no range to sample.
      if (n == 0) continue;
      Tessel::Data_analyse::Ensemble_X_et_Y& set = measured.Bloc_set_val[0][c];
      set.resize_X_Y_Z(static_cast<std::int32_t>(n));
      std::copy_n(curve.Cli_Val_X.begin(), n, set.X.begin());
      std::copy_n(curve.Cli_Val_Y.begin(), n, set.Y.begin());
      // Every curve of the block takes the concentration of its first curve, the dissociation
      // included.
      set.Z[0] = Concentration(block.Rep_donnee[0]);

      // Searches for both ends, so the x values need not be sorted.
      const auto [low, high] = std::minmax_element(set.X.begin(), set.X.end());
      times.resize(Fit_curve_points);
      const bool log = curves.X_logarithmic;
      for (std::size_t k = 0; k < Fit_curve_points; ++k) {
        const double share = static_cast<double>(k) / static_cast<double>(Fit_curve_points - 1);
        // Even steps, or even ratios on a log axis. For k = 51 the share is 0.2: a range of 0 to
        // 255 gives 51, and 1E-9 to 1E-7 gives about 2.5E-9. The ratio needs low above 0, which
        // X_logarithmic guarantees.
        times[k] = log ? *low * std::pow(*high / *low, share) : *low + (*high - *low) * share;
      }
      // Pins the last sample to the exact end, which rounding could miss slightly.
      times.back() = *high;
      Fill_set(sampled.Bloc_set_val[0][c], times, set.Y[0], set.Z[0]);
    }
    // Runs after every set of both jobs is filled, because Fitted_responses receives the whole job
    // and not just curve c.
    for (std::size_t c = 0; c < count; ++c) {
      const double shift = Shift(block, c);
      Tessel::Fitted_responses(sampled, results, 0, c, responses);
      const std::vector<double>& sample_x = sampled.Bloc_set_val[0][c].X;
      for (std::size_t k = 0; k < responses.size(); ++k) {
        // Points where the model is not finite are dropped, so a curve may hold fewer than
        // Fit_curve_points.
        if (std::isfinite(responses[k])) source.Fitted.push_back({shift + sample_x[k], responses[k]});
      }
      // Evaluated at the measured x values, so response k pairs with measured point k. The buffer
      // from the sampled curve is reused.
      Tessel::Fitted_responses(measured, results, 0, c, responses);
      const Tessel::Data_analyse::Ensemble_X_et_Y& set = measured.Bloc_set_val[0][c];
      for (std::size_t k = 0; k < responses.size(); ++k) {
        const double residual = set.Y[k] - responses[k];
        if (std::isfinite(residual)) source.Residuals.push_back({shift + set.X[k], residual});
      }
    }
  }
  return curves;
}

}  // namespace Brenvale
