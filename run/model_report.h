// The records of kinetic model fits as scripts and people read them: fits.csv rows (every parameter by
// name with its error, interval and bound flag, the derived constants, goodness of fit and notes),
// residuals.csv, a picture of each spot's fit over its data with the residuals under it, and the page.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "kinetics/global_fit.h"
#include "kinetics/kinetic_model.h"
#include "kinetics/model_comparison.h"

namespace Brenvale {

// One finished fit of one spot.
struct Model_fit_record {
  std::string Model;      // "1:1"
  std::string Terms;      // the terms as options: "--rmax local", empty for the defaults
  std::string Spot;       // the sheet's spot, empty for none
  std::int32_t Repetition = 0;  // from 1
  std::uint32_t Seed = 0;
  std::vector<Tessel::Kinetics::Parameter> Parameters;
  std::vector<std::string> Derived_names;  // "KD"
  std::vector<std::string> Derived_units;
  Tessel::Kinetics::Global_fit_result Fit;
  // Against the other models fitted to the spot's points.
  std::optional<double> Aicc;
  std::optional<double> Bic;
  std::int32_t Rank = 1;        // of the model among those fitted to the spot, by BIC; 1 the best
  std::string F_tests;          // against each simpler model it contains: "1:1: F 12.3, p 0.0004"
  std::string Comment;          // of the directive line whose bounds the fit took; empty without one
};

// One fit of the model with options (its seed the record's), as fits.csv records it: the model's name,
// the terms as options, the repetition, the parameters and derived constants, and AICc and BIC unless the
// fit was cancelled.
Model_fit_record Fit_model_record(const std::string& name, const std::string& terms,
                                  const Tessel::Kinetics::Kinetic_model& model,
                                  const std::vector<Tessel::Kinetics::Parameter_bounds>& bounds,
                                  const Tessel::Kinetics::Global_fit_options& options, std::int32_t repetition);

// The columns of a fits.csv that holds every record: the parameters and derived constants of each, by
// name, in order of first appearance.
struct Model_columns {
  std::vector<std::string> Parameters;
  std::vector<std::string> Derived;
};

// The columns for fits of these models (one per spot).
Model_columns Columns_of(const std::vector<const Tessel::Kinetics::Kinetic_model*>& models);

// The header of fits.csv, ending with a line break.
std::string Model_fits_csv_header(const Model_columns& columns);

// One row of fits.csv: empty cells for a parameter the record's model does not have.
std::string Model_fits_csv_row(const Model_columns& columns, const Model_fit_record& record);

// Every point of the fit with its fitted response: the rows of residuals.csv without the header.
std::string Model_residuals_csv_rows(const Model_fit_record& record, const Tessel::Kinetics::Kinetic_model& model);

// correlations.csv beside fits.csv: its header, and one row per pair of a fit's parameters in the model's
// order with their correlation (empty where either has no standard error), each ending with a line break.
std::string Model_correlations_csv_header();
std::string Model_correlations_csv_rows(const Model_fit_record& record);

// The header of residuals.csv.
std::string Model_residuals_csv_header();

// The fit drawn over each cycle's points, a colour and a legend entry (its concentration) per cycle, with
// the residuals in a panel under it: an SVG document.
std::string Model_fit_svg(const Model_fit_record& record, const Tessel::Kinetics::Kinetic_model& model);

// The report page: for each spot, the models compared (best first) when there are several, then the best
// fit of each model, side by side: its constants with units, errors and intervals, goodness of fit, notes
// and picture (pictures[i] the file of best[i], empty for none); then every fit. best holds each spot's
// models in rank order, spots in sheet order.
std::string Model_report_html(const std::vector<const Model_fit_record*>& best, const std::vector<std::string>& pictures,
                              const std::vector<Model_fit_record>& all);

}  // namespace Brenvale
