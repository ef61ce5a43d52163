#include "run/completion.h"

#include <algorithm>
#include <cmath>

#include "engine/binding_models.h"
#include "store/test_catalogue.h"

namespace Brenvale {

namespace {

std::size_t Curve_points(const list_donnee& curve) {
  return std::min<std::size_t>({curve.Nb_value, curve.Cli_Val_X.size(), curve.Cli_Val_Y.size()});
}

// The first curve of each block drawn, or nullptr for a block without one.
const list_donnee* Curve(const Tot_data& store, std::size_t block, std::size_t curve) {
  if (block >= store.Rep_Bloc_donnee.size() || curve >= store.Rep_Bloc_donnee[block].Rep_donnee.size()) {
    return nullptr;
  }
  const list_donnee& found = store.Rep_Bloc_donnee[block].Rep_donnee[curve];
  return Curve_points(found) == 0 ? nullptr : &found;
}

struct Fitted {
  double R[5] = {0.0, 0.0, 0.0, 0.0, 0.0};
};

double Concentration(const list_donnee& curve) { return curve.Cli_Val_Z.empty() ? 0.0 : curve.Cli_Val_Z[0]; }

// Limits that take in every finite value offered.
class Range {
 public:
  void Take(double x, double y) {
    Take_x(x);
    Take_y(y);
  }
  void Take_x(double x) {
    if (std::isfinite(x)) {
      x_min_ = has_x_ ? std::min(x_min_, x) : x;
      x_max_ = has_x_ ? std::max(x_max_, x) : x;
      has_x_ = true;
    }
  }
  void Take_y(double y) {
    if (std::isfinite(y)) {
      y_min_ = has_y_ ? std::min(y_min_, y) : y;
      y_max_ = has_y_ ? std::max(y_max_, y) : y;
      has_y_ = true;
    }
  }
  std::optional<Axis_limits> Limits() const {
    if (!has_x_ || !has_y_) {
      return std::nullopt;
    }
    Axis_limits limits{x_min_, x_max_, y_min_, y_max_};
    Open_up(limits.X_min, limits.X_max);
    Open_up(limits.Y_min, limits.Y_max);
    return limits;
  }

 private:
  // A chart axis needs a range: a single value gets 5 % of its size (or 1) on each side.
  static void Open_up(double& min, double& max) {
    if (min == max) {
      const double margin = min == 0.0 ? 1.0 : std::abs(min) * 0.05;
      min -= margin;
      max += margin;
    }
  }

  bool has_x_ = false;
  bool has_y_ = false;
  double x_min_ = 0.0;
  double x_max_ = 0.0;
  double y_min_ = 0.0;
  double y_max_ = 0.0;
};

}  // namespace

std::int32_t Progress_percent(const std::array<std::int32_t, 2>& pair) {
  if (pair[0] <= 0) {
    return 0;
  }
  return static_cast<std::int32_t>(static_cast<std::int64_t>(pair[1]) * 100 / pair[0]);
}

Completion_drawing Draw_completion(const Tot_data& store) {
  const Test_type_row* type = Find_test_type(store.Type_test);
  Completion_drawing drawing;
  drawing.Series.Name = type != nullptr ? type->Result_series_name : "Series1 result";
  if (type == nullptr) {
    return drawing;
  }
  const Test_type type_test = type->Type;
  Fitted fitted;
  if (!store.Central_variable.empty()) {
    const std::vector<double>& results = store.Central_variable[0].All_val_Result;
    std::copy_n(results.begin(), std::min<std::size_t>(results.size(), 5), fitted.R);
  }
  const double* r = fitted.R;
  // The engine's models: the curve drawn is the one whose error the engine reported.
  auto model = [&](const list_donnee& curve, double x) {
    switch (type_test) {
      case Test_type::Kd:
        return Tessel::Affinity_model{r[0], r[1], r[2]}.Response(x);
      case Test_type::Koff:
        return Tessel::Dissociation_model(r[0], r[1], curve.Cli_Val_Y[0]).Response(x);
      default:
        return Tessel::Association_model(r[0], r[1], r[2], r[3], Concentration(curve)).Response(x);
    }
  };

  Range range;
  // Initial limits from block 0's first and last points, measured for "Kd", modelled otherwise.
  if (const list_donnee* first = Curve(store, 0, 0)) {
    const std::size_t last = Curve_points(*first) - 1;
    const double x0 = first->Cli_Val_X[0];
    const double x1 = first->Cli_Val_X[last];
    range.Take_x(x0);
    range.Take_x(x1);
    range.Take_y(type_test == Test_type::Kd ? first->Cli_Val_Y[0] : model(*first, x0));
    range.Take_y(type_test == Test_type::Kd ? first->Cli_Val_Y[last] : model(*first, x1));
  }

  std::vector<Chart_point>& points = drawing.Series.Points;
  // Values that do not exist (a division by a zero result) are not drawn.
  auto add = [&](double x, double y) {
    if (std::isfinite(x) && std::isfinite(y)) {
      points.push_back({x, y});
      range.Take(x, y);
    }
  };
  const std::size_t blocks = std::min<std::size_t>(store.Nb_bloc_donnee, store.Rep_Bloc_donnee.size());
  for (std::size_t b = 0; b < blocks; ++b) {
    const list_donnee* curve = Curve(store, b, 0);
    if (curve == nullptr) {
      continue;
    }
    const std::size_t n = Curve_points(*curve);
    for (std::size_t i = 0; i < n; ++i) {
      add(curve->Cli_Val_X[i], model(*curve, curve->Cli_Val_X[i]));
    }
    const list_donnee* dissociation = type_test == Test_type::Kon_et_Koff ? Curve(store, b, 1) : nullptr;
    if (dissociation != nullptr) {
      // Drawn where the data load draws the measured dissociation: after the association file's last time.
      const double shift = store.Rep_Bloc_donnee[b].Temps_fin_association.value_or(curve->Cli_Val_X[n - 1]);
      const Tessel::Dissociation_model decay(r[2], r[4], dissociation->Cli_Val_Y[0]);
      for (std::size_t j = 0; j < Curve_points(*dissociation); ++j) {
        const double t = dissociation->Cli_Val_X[j];
        add(shift + t, decay.Response(t));
      }
    }
  }
  drawing.Axes = range.Limits();
  return drawing;
}

Idle_texts Complete_run(Tot_data& store) {
  store.Est_importer = false;
  return {};
}

}  // namespace Brenvale
