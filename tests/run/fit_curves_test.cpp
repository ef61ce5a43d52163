// The curves of a fit as the charts draw them: every source's measured points, the model's curve and
// the residuals, checked against the models' closed forms written out here.
#include "run/fit_curves.h"

#include <gtest/gtest.h>

#include <cmath>

#include "run_fixtures.h"

namespace Brenvale {
namespace {

using testing_support::Curve;

// The closed forms of the models, independent of the engine's.
double Kd_closed(double rmax, double kd, double rkd, double x) { return rkd + rmax * x / (x + kd); }

double Association_closed(const std::vector<double>& r, double c, double t) {
  const double req = r[0] * c / (r[2] / r[1] + c);
  return r[3] + req * (1.0 - std::exp(-(r[1] * c + r[2]) * t));
}

double Dissociation_closed(double koff, double rfinal, double y0, double t) {
  return rfinal + (y0 - rfinal) * std::exp(-koff * t);
}

// Responses off the model by a known amount, so each residual is that amount.
std::vector<double> Offsets(std::size_t n) {
  std::vector<double> d;
  for (std::size_t i = 0; i < n; ++i) d.push_back(0.25 * std::sin(1.7 * static_cast<double>(i) + 0.3));
  return d;
}

TEST(Fitted_curves, KdOnALogAxisWithModelAndResiduals) {
  const std::vector<double> r = {100.0, 2e-8, 5.0};
  const std::vector<double> x = {1e-9, 3e-9, 1e-8, 3e-8, 1e-7, 3e-7};
  const std::vector<double> d = Offsets(x.size());
  std::vector<double> y;
  for (std::size_t i = 0; i < x.size(); ++i) y.push_back(Kd_closed(r[0], r[1], r[2], x[i]) + d[i]);
  const Tot_data store = testing_support::Store(0, {{Curve(x, y)}});

  const Fit_curves curves = Fitted_curves(store, r);
  EXPECT_EQ(curves.X_title, "Concentration (M)");
  EXPECT_EQ(curves.Y_title, "Response (RU)");
  EXPECT_EQ(curves.Residual_title, "Residual (RU)");
  EXPECT_TRUE(curves.X_logarithmic);
  EXPECT_TRUE(curves.Has_fit);
  ASSERT_EQ(curves.Sources.size(), 1U);
  const Source_curves& source = curves.Sources[0];
  EXPECT_EQ(source.Label, "Source 1");
  ASSERT_EQ(source.Measured.size(), x.size());
  ASSERT_EQ(source.Residuals.size(), x.size());
  for (std::size_t i = 0; i < x.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(source.Measured[i].X, x[i]);
    EXPECT_EQ(source.Measured[i].Y, y[i]);
    EXPECT_EQ(source.Residuals[i].X, x[i]);
    EXPECT_NEAR(source.Residuals[i].Y, d[i], 1e-12);
  }
  // The model's curve: evenly spaced on the log axis from the first to the last concentration.
  ASSERT_EQ(source.Fitted.size(), Fit_curve_points);
  EXPECT_DOUBLE_EQ(source.Fitted.front().X, 1e-9);
  EXPECT_EQ(source.Fitted.back().X, 3e-7);
  const double step = std::log(3e-7 / 1e-9) / static_cast<double>(Fit_curve_points - 1);
  for (std::size_t k = 0; k < Fit_curve_points; ++k) {
    SCOPED_TRACE(k);
    const Chart_point p = source.Fitted[k];
    EXPECT_NEAR(std::log(p.X / 1e-9), step * static_cast<double>(k), 1e-9);
    EXPECT_NEAR(p.Y, Kd_closed(r[0], r[1], r[2], p.X), 1e-10);
  }
}

TEST(Fitted_curves, KdWithAZeroConcentrationStaysLinear) {
  const Tot_data store = testing_support::Store(0, {{Curve({0.0, 1.0, 4.0}, {5.0, 38.0, 72.0})}});
  const Fit_curves curves = Fitted_curves(store, {100.0, 2.0, 5.0});
  EXPECT_FALSE(curves.X_logarithmic);
  const std::vector<Chart_point>& fitted = curves.Sources.at(0).Fitted;
  ASSERT_EQ(fitted.size(), Fit_curve_points);
  EXPECT_EQ(fitted.front().X, 0.0);
  EXPECT_EQ(fitted.back().X, 4.0);
  EXPECT_DOUBLE_EQ(fitted[1].X, 4.0 / static_cast<double>(Fit_curve_points - 1));
  EXPECT_EQ(fitted.front().Y, 5.0);
}

// Two sources of association and dissociation: each source's points in its own series, the dissociation
// after its association's end, and residuals against each phase's model.
TEST(Fitted_curves, KonEtKoffPerSourceWithBothPhases) {
  const std::vector<double> r = {120.0, 2e5, 2e-3, -0.3, -1.0};
  const double concentrations[2] = {2.771e-8, 1e-7};
  std::vector<std::vector<list_donnee>> blocks;
  std::vector<std::vector<double>> association_y(2);
  std::vector<std::vector<double>> dissociation_y(2);
  const std::vector<double> ta = {2.0, 10.0, 60.0, 120.0, 179.6};
  const std::vector<double> td = {0.0, 5.0, 100.0, 400.0};
  for (int b = 0; b < 2; ++b) {
    const std::vector<double> da = Offsets(ta.size());
    for (std::size_t i = 0; i < ta.size(); ++i) {
      association_y[b].push_back(Association_closed(r, concentrations[b], ta[i]) + da[i]);
    }
    const double y0 = association_y[b].back() - 0.5;
    for (double t : td) dissociation_y[b].push_back(Dissociation_closed(r[2], r[4], y0, t) + 0.1 * t / 400.0);
    blocks.push_back({Curve(ta, association_y[b], concentrations[b]), Curve(td, dissociation_y[b], concentrations[b])});
  }
  Tot_data store = testing_support::Store(3, blocks);
  store.Rep_Bloc_donnee[0].Temps_fin_association = 179.64;  // the file's last line, past its last point used

  const Fit_curves curves = Fitted_curves(store, r);
  EXPECT_EQ(curves.X_title, "Time (s)");
  EXPECT_FALSE(curves.X_logarithmic);
  ASSERT_EQ(curves.Sources.size(), 2U);
  const double shifts[2] = {179.64, 179.6};
  const char* labels[2] = {"2.771E-08 M", "1E-07 M"};
  for (std::size_t b = 0; b < 2; ++b) {
    SCOPED_TRACE(b);
    const Source_curves& s = curves.Sources[b];
    EXPECT_EQ(s.Source, b);
    EXPECT_EQ(s.Label, labels[b]);
    ASSERT_EQ(s.Measured.size(), ta.size() + td.size());
    ASSERT_EQ(s.Residuals.size(), ta.size() + td.size());
    const std::vector<double> da = Offsets(ta.size());
    for (std::size_t i = 0; i < ta.size(); ++i) {
      EXPECT_EQ(s.Measured[i].X, ta[i]);
      EXPECT_EQ(s.Residuals[i].X, ta[i]);
      EXPECT_NEAR(s.Residuals[i].Y, da[i], 1e-9);
    }
    const double y0 = dissociation_y[b][0];
    for (std::size_t j = 0; j < td.size(); ++j) {
      const std::size_t i = ta.size() + j;
      EXPECT_DOUBLE_EQ(s.Measured[i].X, shifts[b] + td[j]);
      EXPECT_EQ(s.Measured[i].Y, dissociation_y[b][j]);
      EXPECT_NEAR(s.Residuals[i].Y, dissociation_y[b][j] - Dissociation_closed(r[2], r[4], y0, td[j]), 1e-9);
    }
    // The model's curve: the association over its times, then the dissociation after it, x rising.
    ASSERT_EQ(s.Fitted.size(), 2 * Fit_curve_points);
    for (std::size_t k = 1; k < s.Fitted.size(); ++k) EXPECT_GE(s.Fitted[k].X, s.Fitted[k - 1].X);
    EXPECT_EQ(s.Fitted.front().X, 2.0);
    EXPECT_NEAR(s.Fitted.front().Y, Association_closed(r, concentrations[b], 2.0), 1e-9);
    const Chart_point start = s.Fitted[Fit_curve_points];
    EXPECT_DOUBLE_EQ(start.X, shifts[b]);
    EXPECT_NEAR(start.Y, y0, 1e-12);
    EXPECT_DOUBLE_EQ(s.Fitted.back().X, shifts[b] + 400.0);
    EXPECT_NEAR(s.Fitted.back().Y, Dissociation_closed(r[2], r[4], y0, 400.0), 1e-9);
  }
}

TEST(Fitted_curves, KoffSourcesAreNumberedAndAnchored) {
  const Tot_data store = testing_support::Store(
      2, {{testing_support::Time_curve(20, 50.0)}, {testing_support::Time_curve(10, 30.0)}});
  const Fit_curves curves = Fitted_curves(store, {0.1, 2.0});
  ASSERT_EQ(curves.Sources.size(), 2U);
  EXPECT_EQ(curves.Sources[0].Label, "Source 1");
  EXPECT_EQ(curves.Sources[1].Label, "Source 2");
  // The model passes through each curve's first measured response.
  EXPECT_EQ(curves.Sources[0].Residuals.at(0).Y, 0.0);
  EXPECT_EQ(curves.Sources[1].Fitted.at(0).Y, 30.0);
  // 50 e^{-0.1 t} against 2 + 48 e^{-0.1 t}.
  const double t = 19.0;
  EXPECT_NEAR(curves.Sources[0].Residuals.at(19).Y, 50.0 * std::exp(-0.1 * t) - (2.0 + 48.0 * std::exp(-0.1 * t)),
              1e-12);
}

TEST(Fitted_curves, SourcesOfOneConcentrationAreToldApart) {
  const Tot_data store = testing_support::Store(1, {{testing_support::Time_curve(5, 1.0, 1e-8)},
                                                    {testing_support::Time_curve(5, 1.0, 2e-8)},
                                                    {testing_support::Time_curve(5, 1.0, 1e-8)}});
  const Fit_curves curves = Measured_curves(store, 1);
  ASSERT_EQ(curves.Sources.size(), 3U);
  EXPECT_EQ(curves.Sources[0].Label, "1E-08 M (source 1)");
  EXPECT_EQ(curves.Sources[1].Label, "2E-08 M");
  EXPECT_EQ(curves.Sources[2].Label, "1E-08 M (source 3)");
}

// What is drawn without a usable result, and which sources count.
TEST(Measured_curves, EverySourceWithPointsAndNoModel) {
  Tot_data store = testing_support::Store(
      3, {{Curve({0.0, 1.0}, {1.0, 2.0}, 1e-8), Curve({0.0, 1.0, 2.0}, {2.0, 1.5, 1.2}, 1e-8)},
          {},
          {Curve({0.0}, {4.0}, 3e-8)},
          {Curve({0.0}, {9.0}, 5e-8)}});
  store.Nb_bloc_donnee = 3;  // the fourth block is past the count
  struct Case {
    const char* name;
    Fit_curves curves;
    std::size_t first_points;
  };
  const Case cases[] = {
      {"measured, Kon et Koff", Measured_curves(store, 3), 5},
      {"too few results", Fitted_curves(store, {1.0, 2.0}), 5},
      // Without a type every curve of a source is drawn; as "Kon" only the association.
      {"no type chosen", Measured_curves(store, -1), 5},
      {"as Kon", Measured_curves(store, 1), 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_FALSE(c.curves.Has_fit);
    ASSERT_EQ(c.curves.Sources.size(), 2U);
    EXPECT_EQ(c.curves.Sources[0].Source, 0U);
    EXPECT_EQ(c.curves.Sources[1].Source, 2U);
    EXPECT_EQ(c.curves.Sources[0].Measured.size(), c.first_points);
    EXPECT_TRUE(c.curves.Sources[0].Fitted.empty());
    EXPECT_TRUE(c.curves.Sources[0].Residuals.empty());
  }
  // The dissociation follows the association's last time when the load left no end time.
  EXPECT_EQ(cases[0].curves.Sources[0].Measured[4].X, 1.0 + 2.0);
}

}  // namespace
}  // namespace Brenvale
