// What a scientist reads of one fit beside its values, as texts for the window's figures tables: each
// constant's error, t-value and intervals (asymptotic, correlated-noise and, when computed, profile),
// KD's, the goodness of fit with the residuals' tests, the caution they call for, the correlation matrix
// of the constants and the notes. For the kinetic models' fits and the test types' alike.
#pragma once

#include <array>
#include <string>
#include <vector>

#include "run/fit_report.h"
#include "run/model_report.h"
#include "store/numbers.h"
#include "store/test_catalogue.h"

namespace Brenvale {

struct Fit_figures {
  // The constants' table: its header, then a row per constant and one per derived constant (KD).
  std::vector<std::string> Header;
  std::vector<std::vector<std::string>> Constants;
  // Caption and figure, a row each.
  std::vector<std::array<std::string, 2>> Goodness;
  // The matrix of the correlations between the constants, named as the constants' rows; empty where a
  // constant has no standard error.
  std::vector<std::string> Correlation_names;
  std::vector<std::vector<std::string>> Correlations;
  std::string Caution;             // the residuals' one-line caution; empty when they show no structure
  std::vector<std::string> Notes;  // the fit's other notes, in order
};

// The figures of a kinetic model's fit.
Fit_figures Model_fit_figures(const Model_fit_record& record, const Number_locale& locale);

// The figures of a repetition of a test type.
Fit_figures Type_fit_figures(const Test_type_row& type, const Fit_record& record, const Number_locale& locale);

}  // namespace Brenvale
