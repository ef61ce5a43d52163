// The report folder of a batch run: fits.csv gains a row as each repetition finishes, so an interrupted
// run keeps what it found; at the end residuals.csv, the pictures of the best repetition and report.html.
#pragma once

#include <cstdio>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "params/test_catalogue.h"
#include "params/tot_data.h"
#include "run/background_run.h"
#include "run/fit_report.h"

namespace Brenvale::Cli {

// Draws the fit and residual pictures of a repetition into the folder; returns the file names written
// (relative to the folder), or a message in error.
using Report_pictures = std::function<std::vector<std::string>(const Tot_data& store, const Fit_record& record,
                                                               const std::string& folder, std::string& error)>;

class Run_report {
 public:
  // Creates the folder (and its parents), fits.csv and correlations.csv with their headers; nullptr with
  // the message in error.
  static std::unique_ptr<Run_report> Open(const std::string& folder, const Test_type_row& type, std::string& error);
  ~Run_report();
  Run_report(const Run_report&) = delete;
  Run_report& operator=(const Run_report&) = delete;

  // Appends the repetition's row to fits.csv and its rows to correlations.csv and keeps the record; false
  // once a write failed.
  bool Add(const Fit_record& record);

  // The repetition of lowest finite Fit Square, first of equals; none before any finite one.
  std::optional<Fit_record> Best() const;

  // Writes residuals.csv of the best repetition from the run's data, its pictures (when drawn) and
  // report.html. False with the message in error.
  bool Finish(const Run_inputs& inputs, const Report_pictures& pictures, std::string& error);

 private:
  Run_report(std::string folder, const Test_type_row& type, std::FILE* fits, std::FILE* correlations);

  std::string folder_;
  const Test_type_row& type_;
  std::FILE* fits_;
  std::FILE* correlations_;  // correlations.csv, a row per pair of constants of each repetition
  bool failed_ = false;
  std::vector<Fit_record> records_;
};

// The best repetition's points with their fitted responses, from the run's data and its parameter set.
std::vector<Residual_point> Residual_points(const Run_inputs& inputs, const Fit_record& record);

// The report page: the best repetition's constants with their errors and intervals, goodness of fit,
// each curve's residuals, the pictures and the table of every repetition.
std::string Report_html(const Test_type_row& type, const std::vector<Fit_record>& records, const Fit_record& best,
                        const std::vector<std::string>& pictures);

}  // namespace Brenvale::Cli
