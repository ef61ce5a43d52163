/*
 * Builds the report folder of a batch fit. Open creates the folder through Whole_folder together
 * with two CSV files that stay open, and Add appends to both as each repetition arrives while
 * keeping the record in memory. Finish closes them, picks the best record, recomputes its fitted
 * curves for the residuals, has the pictures drawn, writes the HTML page and only then puts the
 * folder in place. The first failed append is remembered: later calls of Add write nothing and
 * Finish ends with that error.
 */
#include "cli/report.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <string_view>
#include <utility>

#include "engine/job_statistics.h"
#include "engine/test_models.h"
#include "store/numbers.h"
#include "run/fit_notes.h"
#include "run/result_display.h"

namespace Brenvale::Cli {
namespace {

namespace fs = std::filesystem;

// The text starts with a space so that callers can append it straight after a path; an error of 0
// adds nothing.
std::string Reason(int error) { return error != 0 ? std::string(" (") + std::strerror(error) + ")" : std::string(); }

// The files a report folder holds; an existing folder with others is no report to replace.
bool Report_file_name(const std::string& name) {
  // Each file the report puts in its folder has to be listed here, pictures included. A new output
  // left out would make an earlier report look like a foreign folder.
  for (const char* report : {"fits.csv", "correlations.csv", "residuals.csv", "report.html", "fit.png", "fit.svg"}) {
    if (name == report) return true;
  }
  return false;
}


// A data set's curve as the report names it: its model's name.
std::string Curve_name(Test_type type, std::size_t set) {
  // An unknown type, or a set number past the model's curves, gives an empty name instead of
  // reading beyond Curves.
  const Tessel::Test_model* model = Tessel::Find_test_model(Type_number(type));
  return model != nullptr && set < model->Nb_curves ? std::string(Tessel::Curve_model_name(model->Curves[set].Model))
                                                     : std::string();
}

}  // namespace

// Takes over both open descriptors; from here on the object closes them, so Open must not.
Run_report::Run_report(Whole_folder folder, const Test_type_row& type, int fits, int correlations)
    : folder_(std::move(folder)), type_(type), fits_(fits), correlations_(correlations) {}

// Finish sets a descriptor to -1 as it closes it, so only those still open are closed here, as
// when a run ends without Finish.
Run_report::~Run_report() {
  if (fits_ >= 0) ::close(fits_);
  if (correlations_ >= 0) ::close(correlations_);
}

// Returns null with error filled when the folder or one of the two files cannot be set up. Until
// the object exists no destructor looks after the descriptors, so each failing path closes by hand
// those already opened.
std::unique_ptr<Run_report> Run_report::Open(const std::string& folder, const Test_type_row& type,
                                             const std::vector<Kept_file>& kept, std::string& error) {
  std::optional<Whole_folder> whole = Whole_folder::Start(folder, "Report folder", Report_file_name, kept, error);
  if (!whole) return nullptr;
  const int fits = whole->Create("fits.csv");
  // The header goes out at once, so a file without any repetition still names its columns.
  if (fits < 0 || !Write_all(fits, Fits_csv_header(type))) {
    error = "Error: Report file cannot be written: " + (fs::path(folder) / "fits.csv").string() + Reason(errno);
    if (fits >= 0) ::close(fits);
    return nullptr;
  }
  const int correlations = whole->Create("correlations.csv");
  if (correlations < 0 || !Write_all(correlations, Correlations_csv_header())) {
    error = "Error: Report file cannot be written: " + (fs::path(folder) / "correlations.csv").string() + Reason(errno);
    // Create itself may have failed, leaving a negative number that must not be closed; fits is
    // known to be open by now.
    if (correlations >= 0) ::close(correlations);
    ::close(fits);
    return nullptr;
  }
  return std::unique_ptr<Run_report>(new Run_report(std::move(*whole), type, fits, correlations));
}

// Returns false once a write has failed, in this call or an earlier one.
bool Run_report::Add(const Fit_record& record) {
  // Kept even when the files can no longer be written, so that Best still chooses among all
  // repetitions added.
  records_.push_back(record);
  // After a failure nothing more is appended: rows following a gap would pass for a complete
  // table, and the first error would be overwritten.
  if (!failure_.empty()) {
    return false;
  }
  const std::string row = Fits_csv_row(type_, record);
  // What reached a file of this repetition is taken back: each file ends with a whole row.
  const auto append = [this](int fd, const std::string& text, const char* name) {
    struct stat before {};
    // The size before the write is the point to go back to. If a file of 300 bytes receives 50
    // bytes of an 80-byte row before the disk fills up, it is cut from 350 back to 300.
    const bool sized = ::fstat(fd, &before) == 0;
    if (Write_all(fd, text)) return true;
    // Saved first because the calls below may change errno; it is put back before returning, so
    // the caller sees the cause of the failed write and not that of the truncation.
    const int error = errno;
    failure_ = std::strerror(error);
    failed_file_ = name;
    if (sized && ::ftruncate(fd, before.st_size) != 0) failure_ += "; its last row may be cut";
    errno = error;
    return false;
  };
  // The correlations are not tried when the fits row failed, so failed_file_ names the file that
  // failed first.
  return append(fits_, row, "fits.csv") && append(correlations_, Correlations_csv_rows(type_, record), "correlations.csv");
}

// Returns a copy, which stays valid when a later Add makes records_ grow; none when Best_record
// finds no best.
std::optional<Fit_record> Run_report::Best() const {
  const std::optional<std::size_t> best = Best_record(records_);
  return best ? std::optional<Fit_record>(records_[*best]) : std::nullopt;
}

// The measured and fitted value of each point for one repetition. The records hold constants but
// no curves, so the data sets are built again from the inputs and the model is evaluated with the
// record's values. An unknown test type, a parameter set out of range or data that cannot be built
// gives an empty list.
std::vector<Residual_point> Residual_points(const Run_inputs& inputs, const Fit_record& record) {
  std::vector<Residual_point> points;
  const Tot_data& store = *inputs.store;
  const Test_type_row* type = Find_test_type(store.Type_test);
  // Parameter_set is signed: the negative case has to be ruled out before the cast, which would
  // turn it into a huge index.
  if (type == nullptr || record.Parameter_set < 0 ||
      static_cast<std::size_t>(record.Parameter_set) >= store.Central_variable.size()) {
    return points;
  }
  Tessel::Data_analyse job;
  // A result that tests true means the data could not be built.
  if (Build_job_data(inputs, job)) {
    return points;
  }
  // The settings come from the parameter set this repetition was fitted with, since sets may
  // differ between repetitions. They have to be in the job before Fitted_responses is called on
  // it.
  Write_settings_and_bounds(store.Central_variable[static_cast<std::size_t>(record.Parameter_set)], store.Type_test, job);
  std::vector<double> fitted;
  for (std::size_t b = 0; b < job.Bloc_set_val.size() && b < job.Nb_bloc_donnee; ++b) {
    for (std::size_t s = 0; s < job.Bloc_set_val[b].size(); ++s) {
      Tessel::Fitted_responses(job, record.Values, b, s, fitted);
      const auto& set = job.Bloc_set_val[b][s];
      // The concentration belongs to the block and is read from the first value of its first set,
      // whichever set s is; types without a concentration get none.
      const std::optional<double> concentration =
          type->Concentration && !job.Bloc_set_val[b][0].Z.empty() ? std::optional<double>(job.Bloc_set_val[b][0].Z[0])
                                                                   : std::nullopt;
      for (std::size_t k = 0; k < fitted.size(); ++k) {
        // Blocks are counted from 0 here and from 1 in the report, so b = 0 is written as source
        // 1.
        points.push_back(
            {static_cast<std::uint32_t>(b + 1), Curve_name(type->Type, s), set.X[k], set.Y[k], fitted[k], concentration});
      }
    }
  }
  return points;
}

// One entry per block, in block order, because Report_html looks them up by a curve's block
// number.
std::vector<double> Source_concentrations(const Run_inputs& inputs) {
  std::vector<double> concentrations;
  const Tot_data& store = *inputs.store;
  // The declared number of blocks and the blocks present may differ; the smaller one keeps the
  // index within both.
  const std::size_t blocks = std::min<std::size_t>(store.Nb_bloc_donnee, store.Rep_Bloc_donnee.size());
  for (std::size_t b = 0; b < blocks; ++b) {
    const Rep_donnee_class& block = store.Rep_Bloc_donnee[b];
    // A block without a value still gets an entry, 0.0, as skipping it would shift the
    // concentrations of all later blocks.
    concentrations.push_back(!block.Rep_donnee.empty() && !block.Rep_donnee[0].Cli_Val_Z.empty()
                                 ? block.Rep_donnee[0].Cli_Val_Z[0]
                                 : 0.0);
  }
  return concentrations;
}

// Assembles the whole page as one string, from the best repetition's details to the table of all
// repetitions. It writes no file itself, and the pictures are only linked by the names given.
// Names, comments and notes go through Html_text, as they may hold characters that HTML treats as
// markup.
std::string Report_html(const Test_type_row& type, const std::vector<Fit_record>& records, const Fit_record& best,
                        const std::vector<std::string>& pictures, const std::vector<double>& concentrations) {
  const Tessel::Fit_statistics& s = best.Statistics.Fit;
  std::string html =
      "<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\"><title>Fit report</title>\n"
      "<style>body{font-family:sans-serif;margin:2em}table{border-collapse:collapse;margin:1em 0}"
      "td,th{border:1px solid #bbb;padding:.25em .6em;text-align:right}th{background:#eee}"
      "td:first-child,th:first-child{text-align:left}tr.best{background:#e8f4e8}img{max-width:100%}</style>\n"
      "</head><body>\n";
  html += "<h1>Fit report: \"" + Html_text(std::string(type.Name)) + "\"</h1>\n";
  html += "<p>Best of " + std::to_string(records.size()) + " repetitions: repetition " +
          std::to_string(best.Repetition) + " (seed " + std::to_string(best.Seed) + ")" +
          (best.Commentaire.empty() ? std::string() : ", " + Html_text(best.Commentaire)) + ".</p>\n";
  html += "<table><tr><th>Constant</th><th>Unit</th><th>Value</th><th>Standard error</th><th>Relative error (%)</th>"
          "<th>t-value</th><th>95 % interval</th><th>Profile 95 % interval</th><th>Correlated-noise 95 % interval</th>"
          "<th>Note</th></tr>\n";
  // An interval is shown only when both ends are known; one end alone gives n/a.
  const auto range = [](std::optional<double> low, std::optional<double> high) {
    return low && high ? Report_number(low) + " to " + Report_number(high) : std::string("n/a");
  };
  const Tessel::Job_statistics& job = best.Statistics;
  // The test type's variables set the rows, not the statistics: a constant without statistics,
  // intervals or value still gets its row.
  for (std::size_t j = 0; j < type.Variables.size(); ++j) {
    const Tessel::Constant_statistics c = j < s.Constants.size() ? s.Constants[j] : Tessel::Constant_statistics{};
    const Tessel::Quantity_intervals q = j < job.Intervals.size() ? job.Intervals[j] : Tessel::Quantity_intervals{};
    const std::string value = j < best.Values.size() ? Report_number(best.Values[j]) : std::string("n/a");
    // Being fixed takes precedence, so a held constant is never reported as at its bound.
    const std::string note = !c.Free ? "fixed" : c.At_bound ? "at bound" : "";
    html += "<tr><td>" + Html_text(std::string(type.Variables[j].Variable->Name)) + "</td><td>" +
            Html_text(std::string(Unit_of(type.Variables[j].Variable->Id))) + "</td><td>" + value +
            "</td><td>" + Report_number(c.Standard_error) + "</td><td>" + Report_number(c.Relative_error) + "</td><td>" +
            Report_number(c.T_value) + "</td><td>" + range(c.Interval_low, c.Interval_high) + "</td><td>" +
            range(q.Low_profile, q.High_profile) + "</td><td>" + range(q.Low_robust, q.High_robust) + "</td><td>" +
            note + "</td></tr>\n";
  }
  // KD is derived from the constants, so it has a row of its own after them, with the t-value cell
  // left empty to keep the columns aligned.
  if (best.Statistics.KD) {
    const Tessel::Dissociation_constant& kd = *best.Statistics.KD;
    const Tessel::Quantity_intervals q = job.KD_intervals.value_or(Tessel::Quantity_intervals{});
    // The relative error is computed here: a KD of 1e-8 with a standard error of 2e-9 gives 100 *
    // 2e-9 / 1e-8 = 20 %. Without a standard error, or with a KD of 0, there is none, which also
    // avoids dividing by zero.
    html += "<tr><td>KD</td><td>M</td><td>" + Report_number(kd.Value) + "</td><td>" + Report_number(kd.Standard_error) + "</td><td>" +
            Report_number(kd.Standard_error && kd.Value != 0.0 ? std::optional<double>(100.0 * *kd.Standard_error /
                                                                                 std::abs(kd.Value))
                                                        : std::nullopt) +
            "</td><td></td><td>" + range(kd.Interval_low, kd.Interval_high) + "</td><td>" +
            range(q.Low_profile, q.High_profile) + "</td><td>" + range(q.Low_robust, q.High_robust) +
            "</td><td>Koff / Kon</td></tr>\n";
  }
  html += "</table>\n";
  // Each note is written with a full stop added, so the texts of Fit_notes should not end with
  // one.
  const std::vector<std::string> notes = Fit_notes(type, best);
  if (!notes.empty()) {
    html += "<ul class=\"notes\">\n";
    for (const std::string& note : notes) html += "<li>" + Html_text(note) + ".</li>\n";
    html += "</ul>\n";
  }
  html += "<table><tr><th>Goodness of fit</th><th></th></tr>\n";
  html += "<tr><td>Fit Square (SSR, RU²)</td><td>" + Report_number(s.Ssr) + "</td></tr>\n";
  html += "<tr><td>Chi-square per degree of freedom (RU²)</td><td>" + Report_number(s.Chi_square) + "</td></tr>\n";
  html += "<tr><td>Residual standard deviation (RU)</td><td>" + Report_number(s.Residual_sd) + "</td></tr>\n";
  html += "<tr><td>R²</td><td>" + Report_number(s.R_square) + "</td></tr>\n";
  html += "<tr><td>Points n, fitted constants p</td><td>" + std::to_string(s.Points) + ", " +
          std::to_string(s.Free_variables) + "</td></tr>\n";
  html += "<tr><td>Lag-1 autocorrelation of the residuals</td><td>" + Report_number(job.Residuals.Lag1_autocorrelation) +
          "</td></tr>\n";
  html += "<tr><td>Runs test of the residuals' signs (p)</td><td>" + Report_number(job.Residuals.Runs_p_value) +
          "</td></tr>\n</table>\n";
  if (!best.Statistics.Curves.empty()) {
    // The concentration column depends on the test type here and again in the rows below; both
    // conditions must stay the same or the cells slip under the wrong headings.
    html += std::string("<table><tr><th>Source</th>") + (type.Concentration ? "<th>Concentration (M)</th>" : "") +
            "<th>Curve</th><th>Points</th><th>RMS residual (RU)</th></tr>\n";
    for (const Tessel::Curve_residuals& curve : best.Statistics.Curves) {
      const std::string concentration =
          curve.Block < concentrations.size() ? Report_number(concentrations[curve.Block]) : std::string("n/a");
      html += "<tr><td>" + std::to_string(curve.Block + 1) + "</td>" +
              (type.Concentration ? "<td>" + concentration + "</td>" : std::string()) + "<td>" +
              Curve_name(type.Type, curve.Set) + "</td><td>" + std::to_string(curve.Points) + "</td><td>" +
              Report_number(curve.Rms) + "</td></tr>\n";
    }
    html += "</table>\n";
  }
  for (const std::string& picture : pictures) {
    html += "<p><img src=\"" + Html_text(picture) + "\" alt=\"" + Html_text(picture) + "\"></p>\n";
  }
  html += "<h2>Every repetition</h2>\n<table><tr><th>Repetition</th><th>Seed</th><th>Comment</th>";
  for (const Type_variable& variable : type.Variables) {
    html += "<th>" + Html_text(std::string(variable.Variable->Name)) + " (" + Html_text(std::string(Unit_of(variable.Variable->Id))) +
            ")</th>";
  }
  // The best repetition decides whether there is a KD column; each row below tests the same
  // condition, and a record without a KD still fills its cell.
  if (best.Statistics.KD) {
    html += "<th>KD (M)</th>";
  }
  html += "<th>Fit Square (RU²)</th><th>Chi-square (RU²)</th></tr>\n";
  for (const Fit_record& record : records) {
    // The highlighted row is found by repetition number, so it does not depend on the order of the
    // records.
    html += std::string(record.Repetition == best.Repetition ? "<tr class=\"best\">" : "<tr>") + "<td>" +
            std::to_string(record.Repetition) + "</td><td>" + std::to_string(record.Seed) + "</td><td>" +
            Html_text(record.Commentaire) + "</td>";
    for (std::size_t j = 0; j < type.Variables.size(); ++j) {
      html += "<td>" + (j < record.Values.size() ? Report_number(record.Values[j]) : std::string("n/a")) + "</td>";
    }
    if (best.Statistics.KD) {
      html += "<td>" + Report_number(record.Statistics.KD ? std::optional<double>(record.Statistics.KD->Value) : std::nullopt) +
              "</td>";
    }
    html += "<td>" + Report_number(record.Statistics.Fit.Ssr) + "</td><td>" + Report_number(record.Statistics.Fit.Chi_square) +
            "</td></tr>\n";
  }
  html += std::string("</table>\n<p>The standard errors and 95 % intervals are asymptotic: they come from the "
                      "covariance at the best vector, with the noise of each dissociation's first point, which its "
                      "curve is pinned to, carried into every point of the curve (delta method); they assume "
                      "independent residuals of equal spread. The profile intervals are where the sum of squared "
                      "residuals, refitted with the constant held, rises by s² t². Both are optimistic for a sensorgram, whose "
                      "residuals are correlated (drift, baseline, mass transport). The correlated-noise intervals "
                      "come from an ") +
          Tessel::kCorrelated_noise_method +
          " of the residuals and hold when the noise is serially correlated, as a sensorgram's is; they are never "
          "narrower than the asymptotic ones.</p>\n</body></html>\n";
  return html;
}

// Completes the report and returns false with error filled on failure. Without a best record only
// the two CSV files are in the folder that is put in place.
bool Run_report::Finish(const Run_inputs& inputs, const Report_pictures& pictures, std::string& error) {
  const std::string fits = (fs::path(folder_.Shown()) / "fits.csv").string();
  if (!failure_.empty()) {
    error = "Error: Report file cannot be written: " + (fs::path(folder_.Shown()) / failed_file_).string() + " (" +
            failure_ + "); the report folder is left as it was";
    return false;
  }
  // The descriptor is given up before the result is tested, so the destructor cannot close the
  // same number twice. The result matters because some file systems report a failed write only on
  // close.
  if (::close(std::exchange(fits_, -1)) != 0) {
    error = "Error: Report file cannot be written: " + fits + Reason(errno);
    return false;
  }
  if (::close(std::exchange(correlations_, -1)) != 0) {
    error = "Error: Report file cannot be written: " + (fs::path(folder_.Shown()) / "correlations.csv").string() +
            Reason(errno);
    return false;
  }
  const std::optional<Fit_record> best = Best();
  if (best) {
    const auto write = [&](const std::string& name, const std::string& text) {
      if (folder_.Write(name, text, error)) return true;
      // The opening words of folder_.Write's message are cut off by length, not by comparison: if
      // that wording changes, this string has to change with it.
      error = "Error: Report file cannot be written: " + error.substr(std::string("Error: Cannot write file: ").size());
      return false;
    };
    if (!write("residuals.csv", Residuals_csv(type_, Residual_points(inputs, *best)))) {
      return false;
    }
    std::vector<std::string> drawn;
    if (pictures) {
      // The pictures are drawn into the working folder, and failure shows only as a text in error.
      // It is not cleared here, so the caller has to pass it in empty.
      drawn = pictures(*inputs.store, *best, folder_.Work(), error);
      if (!error.empty()) {
        return false;
      }
    }
    // Written after the drawing because the page links the pictures by the names returned; without
    // a drawing function the list is empty and the page has no images.
    if (!write("report.html", Report_html(type_, records_, *best, drawn, Source_concentrations(inputs)))) {
      return false;
    }
  }
  // Has to stay the last step: every earlier failure returns before it, so an incomplete report is
  // not put in place.
  return folder_.Put_in_place(error);
}

}  // namespace Brenvale::Cli
