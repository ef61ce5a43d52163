// What a fit's figures do not say by themselves, in words: constants at a bound and what the data leave
// undetermined, widened built-in bounds, a refinement that stopped short, structured residuals. One list
// for the window's table, fits.csv and report.html.
#pragma once

#include <string>
#include <vector>

#include "store/test_catalogue.h"
#include "run/fit_report.h"

namespace Brenvale {

// The notes of one repetition, in a fixed order, each once.
std::vector<std::string> Fit_notes(const Test_type_row& type, const Fit_record& record);

// The names of the constants held fixed, separated by ";".
std::string Fixed_constants(const Test_type_row& type, const Fit_record& record);

// The notes joined by "; ".
std::string Joined_notes(const std::vector<std::string>& notes);

}  // namespace Brenvale
