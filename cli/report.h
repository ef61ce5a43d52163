// The report folder of a batch run: fits.csv gains a row as each repetition finishes, so an interrupted
// run keeps what it found; at the end residuals.csv, the pictures of the best repetition and report.html.
// The folder is written whole in a fresh private folder beside it and renamed into place at the end, so
// that it never holds two runs' files, half a file, or a file through a link planted in it.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "store/test_catalogue.h"
#include "store/tot_data.h"
#include "run/background_run.h"
#include "run/fit_report.h"
#include "run/whole_folder.h"

namespace Brenvale::Cli {

// Draws the fit and residual pictures of a repetition into the folder; returns the file names written
// (relative to the folder), or a message in error.
using Report_pictures = std::function<std::vector<std::string>(const Tot_data& store, const Fit_record& record,
                                                               const std::string& folder, std::string& error)>;

class Run_report {
 public:
  // Makes the folder's parents and, beside it, the private folder the report is written in, with
  // fits.csv and correlations.csv and their headers; nullptr with the message in error. An existing folder must hold a report's
  // files only, and none of the inputs or the results file (each named with its role, "input" or
  // "results"): the new report replaces it whole.
  static std::unique_ptr<Run_report> Open(const std::string& folder, const Test_type_row& type,
                                          const std::vector<Kept_file>& kept, std::string& error);
  ~Run_report();
  Run_report(const Run_report&) = delete;
  Run_report& operator=(const Run_report&) = delete;

  // Appends the repetition's row to fits.csv and its rows to correlations.csv and keeps the record; false
  // once a write failed.
  bool Add(const Fit_record& record);

  // The repetition of lowest finite Fit Square, first of equals; none before any finite one.
  std::optional<Fit_record> Best() const;

  // Writes residuals.csv of the best repetition from the run's data, its pictures (when drawn) and
  // report.html, then puts the folder in place of the earlier one. False with the message in error;
  // the earlier folder is then left as it was.
  bool Finish(const Run_inputs& inputs, const Report_pictures& pictures, std::string& error);

 private:
  Run_report(Whole_folder folder, const Test_type_row& type, int fits, int correlations);

  Whole_folder folder_;
  const Test_type_row& type_;
  int fits_ = -1;
  int correlations_ = -1;  // correlations.csv, a row per pair of constants of each repetition
  std::string failure_;  // why a row of fits.csv or correlations.csv could not be written
  std::string failed_file_;  // which of the two
  std::vector<Fit_record> records_;
};

// The best repetition's points with their fitted responses, from the run's data and its parameter set.
std::vector<Residual_point> Residual_points(const Run_inputs& inputs, const Fit_record& record);

// The analyte concentration of each source of the run, in M (0 for a source without one).
std::vector<double> Source_concentrations(const Run_inputs& inputs);

// The report page: the best repetition's constants with their units, errors and intervals, goodness of
// fit, each curve's residuals with its source's concentration (types with one), the pictures and the
// table of every repetition.
std::string Report_html(const Test_type_row& type, const std::vector<Fit_record>& records, const Fit_record& best,
                        const std::vector<std::string>& pictures, const std::vector<double>& concentrations);

}  // namespace Brenvale::Cli
