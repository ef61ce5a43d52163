/*
 * Turns one finished fit after another into the texts that the front ends store or show: CSV rows
 * of fits, correlations and residuals, an SVG picture and an HTML report. Fit_model_record runs
 * the global fit and gathers everything the later writers need into a Model_fit_record; the row
 * and report writers work from that record alone, while the residual rows and the picture also
 * take the model, to compute the fitted curves again. The functions return strings and write no
 * file. Fits of different models share one CSV table through Columns_of, whose result must go
 * unchanged to both the header and each row. Spot, rank, F-tests and comment are not set here, so
 * they have to be in the record before it is written out.
 */
#include "run/model_report.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <initializer_list>
#include <limits>
#include <string_view>

#include "kinetics/model_comparison.h"
#include "store/numbers.h"
#include "run/fit_report.h"

namespace Brenvale {
namespace {

using Tessel::Kinetics::Kinetic_model;
using Tessel::Kinetics::Parameter;

// Puts a comma before each cell, not between cells, so the line must already hold its first cell,
// and a row can be built by several calls in turn. The views may point into temporary strings of
// the caller's argument list, which live only until the call ends; the text is therefore copied at
// once and no view may be kept.
void Add_cells(std::string& line, std::initializer_list<std::string_view> cells) {
  for (std::string_view cell : cells) {
    line += ',';
    line += cell;
  }
}

// A linear search instead of a set, because the order of first appearance is what the CSV columns
// and the report's heading show. The lists are short, so the repeated search costs little.
void Add_new(std::vector<std::string>& names, const std::string& name) {
  if (std::find(names.begin(), names.end(), name) == names.end()) names.push_back(name);
}

// Two notes "a" and "b" become "a; b", one CSV cell; no notes give an empty text.
std::string Joined_notes(const std::vector<std::string>& notes) {
  std::string text;
  for (const std::string& note : notes) text += (text.empty() ? "" : "; ") + note;
  return text;
}

// These words are data in the residuals file's curve column, so changing one changes the file
// format.
const char* Phase_name(Tessel::Kinetics::Phase phase) {
  switch (phase) {
    case Tessel::Kinetics::Phase::Baseline: return "baseline";
    case Tessel::Kinetics::Phase::Association: return "association";
    case Tessel::Kinetics::Phase::Dissociation: return "dissociation";
  }
  // Reached only by a value outside the three enumerators; it gives an empty cell instead of
  // running off the end of the function.
  return "";
}

// A short number for an axis tick or a picture's text.
std::string Tick_text(double value) {
  // Four significant digits with sign and exponent fit well within 32 characters. Ticks adds its
  // step again and again, so a tick meant to be 0 can come out as something like 5e-17; the
  // threshold makes it read "0". The picture's legend formats its concentrations here too, so a
  // change of format or threshold shows there as well.
  char buffer[32];
  std::snprintf(buffer, sizeof buffer, "%.4g", std::abs(value) < 1e-12 ? 0.0 : value);
  return buffer;
}

// Steps of 1, 2 or 5 times a power of ten, about count of them over the range.
std::vector<double> Ticks(double low, double high, int count) {
  // An empty or reversed range, or one with a NaN end, gives no ticks; the negated comparison
  // catches the NaN, and the logarithm below never sees a zero or negative step.
  std::vector<double> ticks;
  if (!(high > low)) return ticks;
  const double raw = (high - low) / count;
  const double power = std::pow(10.0, std::floor(std::log10(raw)));
  // Takes the smallest multiple that is no finer than the raw step. From 0 to 100 with count 8,
  // raw is 12.5 and power 10; 10 is too small, so the step is 20 and the ticks are 0, 20, up to
  // 100. From 0 to 300 with count 5, raw is 60, and only the multiple 10.0 is large enough, giving
  // a step of 100.
  double step = power;
  for (const double m : {1.0, 2.0, 5.0, 10.0}) {
    step = m * power;
    if (step >= raw) break;
  }
  // Starts at the first multiple of the step at or above low, so that ticks fall on round numbers
  // and not on the range's padded ends. The small allowance on high keeps a last tick that the
  // repeated addition has pushed just past it.
  for (double t = std::ceil(low / step) * step; t <= high + step * 1e-9; t += step) ticks.push_back(t);
  return ticks;
}

// The colours of the cycles, in order, repeated past the last.
const char* Colour(std::size_t c) {
  static const char* const colours[] = {"#1f77b4", "#ff7f0e", "#2ca02c", "#d62728", "#9467bd",
                                        "#8c564b", "#e377c2", "#7f7f7f", "#bcbd22", "#17becf"};
  return colours[c % (sizeof colours / sizeof colours[0])];
}

// A rectangle of the picture together with the data range it shows. Both mappings divide by the
// width of their range, so T1 must differ from T0 and R1 from R0; Model_fit_svg widens flat ranges
// before it makes a panel.
struct Panel {
  double X = 0.0, Y = 0.0, W = 0.0, H = 0.0;  // in pixels
  double T0 = 0.0, T1 = 1.0, R0 = 0.0, R1 = 1.0;  // data range
  double Px(double t) const { return X + (t - T0) / (T1 - T0) * W; }
  // SVG's y grows downwards, so the response is flipped: with Y 370 and H 120, R0 lands at 490 and
  // R1 at 370.
  double Py(double r) const { return Y + H - (r - R0) / (R1 - R0) * H; }
};

// Draws the frame, the ticks with their numbers and the titles, all outside the frame: the caller
// leaves room for them, about 50 pixels on the left and 32 below when x_title is set. y_title goes
// into the markup unescaped and through a fixed buffer, so it has to be a short text without
// markup characters.
void Axes(std::string& svg, const Panel& p, const char* y_title, bool x_title) {
  char buffer[256];
  std::snprintf(buffer, sizeof buffer, "<rect x=\"%.1f\" y=\"%.1f\" width=\"%.1f\" height=\"%.1f\" fill=\"none\" stroke=\"#444\"/>\n",
                p.X, p.Y, p.W, p.H);
  svg += buffer;
  for (const double t : Ticks(p.T0, p.T1, 8)) {
    std::snprintf(buffer, sizeof buffer,
                  "<line x1=\"%.1f\" y1=\"%.1f\" x2=\"%.1f\" y2=\"%.1f\" stroke=\"#444\"/><text x=\"%.1f\" y=\"%.1f\" "
                  "font-size=\"11\" text-anchor=\"middle\">%s</text>\n",
                  p.Px(t), p.Y + p.H, p.Px(t), p.Y + p.H + 4, p.Px(t), p.Y + p.H + 16, Tick_text(t).c_str());
    svg += buffer;
  }
  for (const double r : Ticks(p.R0, p.R1, 5)) {
    std::snprintf(buffer, sizeof buffer,
                  "<line x1=\"%.1f\" y1=\"%.1f\" x2=\"%.1f\" y2=\"%.1f\" stroke=\"#444\"/><text x=\"%.1f\" y=\"%.1f\" "
                  "font-size=\"11\" text-anchor=\"end\">%s</text>\n",
                  p.X - 4, p.Py(r), p.X, p.Py(r), p.X - 6, p.Py(r) + 4, Tick_text(r).c_str());
    svg += buffer;
  }
  std::snprintf(buffer, sizeof buffer,
                "<text x=\"%.1f\" y=\"%.1f\" font-size=\"12\" text-anchor=\"middle\" transform=\"rotate(-90 %.1f %.1f)\">%s</text>\n",
                p.X - 48, p.Y + p.H / 2, p.X - 48, p.Y + p.H / 2, y_title);
  svg += buffer;
  if (x_title) {
    std::snprintf(buffer, sizeof buffer, "<text x=\"%.1f\" y=\"%.1f\" font-size=\"12\" text-anchor=\"middle\">Time (s)</text>\n",
                  p.X + p.W / 2, p.Y + p.H + 32);
    svg += buffer;
  }
}

// A pixel coordinate with one decimal, written without printf: a chip's pictures hold millions of them.
void Append_coordinate(std::string& svg, double value) {
  // Rounds to whole tenths first, so that the digits can be taken apart as integers: -3.26 becomes
  // -33 and is written "-3.3", while -0.04 becomes 0 and is written "0.0" without a sign. The
  // clamp keeps the tenths within 10,000,000 either way, which fits a long even where it has 32
  // bits.
  long tenths = std::lround(std::clamp(value, -1e6, 1e6) * 10.0);
  if (tenths < 0) {
    svg += '-';
    tenths = -tenths;
  }
  svg += std::to_string(tenths / 10);
  svg += '.';
  svg += static_cast<char>('0' + tenths % 10);
}

// A polyline of at most about 800 vertices, more than the panel's pixel columns: every k-th point.
void Polyline(std::string& svg, const Panel& p, const std::vector<double>& t, const std::vector<double>& r,
              std::size_t first, std::size_t last, const char* colour, double width, const char* extra) {
  // The range is half-open, from first up to but not including last. An empty one is normal, for a
  // cycle with only one of its two curves, and must stop here because last - 1 is read below.
  if (last <= first) return;
  // The division rounds down: 1599 points still have a stride of 1, 1600 points a stride of 2. At
  // least 1, or the loop below would never advance.
  const std::size_t stride = std::max<std::size_t>(1, (last - first) / 800);
  svg += "<polyline fill=\"none\" stroke=\"";
  svg += colour;
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, "\" stroke-width=\"%.1f\" %s points=\"", width, extra);
  svg += buffer;
  const auto vertex = [&](std::size_t k) {
    Append_coordinate(svg, p.Px(t[k]));
    svg += ',';
    Append_coordinate(svg, p.Py(r[k]));
  };
  for (std::size_t k = first; k < last; k += stride) {
    vertex(k);
    svg += ' ';
  }
  // The stride can step over the end: with 1600 points it visits 0, 2, up to 1598. Adding the last
  // point makes the line reach the end of its curve; where the loop has drawn it already, the
  // repeated vertex changes nothing visible.
  vertex(last - 1);
  svg += "\"/>\n";
}

}  // namespace

// Copies the parameters and the derived quantities' names and units out of the model, in the
// model's order, so that the record can be written after the model is gone. The writers match them
// by index with the fit's values, so the order must stay that of the model. The repetition number
// is only carried along; the seed that tells repetitions apart comes in through the options.
Model_fit_record Fit_model_record(const std::string& name, const std::string& terms, const Kinetic_model& model,
                                  const std::vector<Tessel::Kinetics::Parameter_bounds>& bounds,
                                  const Tessel::Kinetics::Global_fit_options& options, std::int32_t repetition) {
  Model_fit_record record;
  record.Model = name;
  record.Terms = terms;
  record.Repetition = repetition;
  record.Seed = options.Seed;
  record.Parameters = model.Parameters();
  for (const auto& derived : model.Derived()) {
    record.Derived_names.push_back(derived.Name);
    record.Derived_units.push_back(derived.Unit);
  }
  record.Fit = Tessel::Kinetics::Fit_global(model, bounds, options);
  // A cancelled fit has its criteria left as the record was made, so they are not computed from an
  // unfinished search.
  if (!record.Fit.Cancelled) {
    const Tessel::Fit_statistics& s = record.Fit.Statistics;
    const auto criteria = Tessel::Kinetics::Criteria_of(s.Points, s.Free_variables, s.Ssr);
    record.Aicc = criteria.Aicc;
    record.Bic = criteria.Bic;
  }
  return record;
}

// The union of the models' names, in order of first appearance: models with parameters A, B and A,
// C give the columns A, B, C. Pass every model whose fits go into the table, since
// Model_fits_csv_row writes only the names listed here and drops a parameter that is missing.
Model_columns Columns_of(const std::vector<const Kinetic_model*>& models) {
  Model_columns columns;
  for (const Kinetic_model* model : models) {
    for (const Parameter& parameter : model->Parameters()) Add_new(columns.Parameters, parameter.Name);
    for (const auto& derived : model->Derived()) Add_new(columns.Derived, derived.Name);
  }
  return columns;
}

// The cells must match Model_fits_csv_row in number and order: 5 leading ones, 11 for each
// parameter, 9 for each derived quantity and 17 at the end. Three parameters and one derived
// quantity make 5 + 33 + 9 + 17 = 64 columns. The names go in unquoted, so they must hold no comma
// or quote. A new column needs its cell in the row and, within a parameter's or derived quantity's
// group, one more comma in the row's blank filler.
std::string Model_fits_csv_header(const Model_columns& columns) {
  std::string line = "model,terms,spot,repetition,seed";
  for (const std::string& name : columns.Parameters) {
    Add_cells(line, {name, name + "_se", name + "_ci_low", name + "_ci_high", name + "_at_bound", name + "_t",
                     name + "_ci_low_profile", name + "_ci_high_profile", name + "_se_robust", name + "_ci_low_robust",
                     name + "_ci_high_robust"});
  }
  for (const std::string& name : columns.Derived) {
    Add_cells(line,
              {name, name + "_se", name + "_ci_low", name + "_ci_high", name + "_ci_low_profile",
               name + "_ci_high_profile", name + "_se_robust", name + "_ci_low_robust", name + "_ci_high_robust"});
  }
  line += ",SSR,chi_square,residual_sd,R_square,n,p,aicc,bic,rank,f_test,lag1_autocorrelation,runs_test_p,converged,"
          "duration_s,fixed,notes,comment\n";
  return line;
}

// Walks the table's columns, not the record's own parameters, and looks each one up by name, so
// that the rows of different models line up under one header.
std::string Model_fits_csv_row(const Model_columns& columns, const Model_fit_record& record) {
  const Tessel::Fit_statistics& s = record.Fit.Statistics;
  std::string line = Csv_text(record.Model);
  Add_cells(line, {Csv_text(record.Terms), Csv_text(record.Spot), std::to_string(record.Repetition),
                   std::to_string(record.Seed)});
  // A parameter is held fixed by giving it equal bounds, so exact equality is the right test.
  // Their names are joined by spaces into one cell, for example "A B".
  std::string fixed;
  for (std::size_t j = 0; j < record.Parameters.size(); ++j) {
    if (j < record.Fit.Bounds.size() && record.Fit.Bounds[j].Min == record.Fit.Bounds[j].Max) {
      fixed += (fixed.empty() ? "" : " ") + record.Parameters[j].Name;
    }
  }
  for (const std::string& name : columns.Parameters) {
    const auto found = std::find_if(record.Parameters.begin(), record.Parameters.end(),
                                    [&](const Parameter& p) { return p.Name == name; });
    if (found == record.Parameters.end() || record.Fit.Values.empty()) {
      // Eleven commas, one for each cell of a parameter's group: the model does not have this
      // parameter, or the fit holds no values. The later columns would shift with any other
      // number.
      line += ",,,,,,,,,,,";
      continue;
    }
    const auto j = static_cast<std::size_t>(found - record.Parameters.begin());
    // The statistics and intervals can be shorter than the parameter list; a default-made one
    // stands in then, instead of a read past the end.
    const Tessel::Constant_statistics c = j < s.Constants.size() ? s.Constants[j] : Tessel::Constant_statistics{};
    const Tessel::Quantity_intervals q = j < record.Fit.Intervals.size() ? record.Fit.Intervals[j] : Tessel::Quantity_intervals{};
    Add_cells(line, {Csv_number(record.Fit.Values[j]), Csv_number(c.Standard_error), Csv_number(c.Interval_low),
                     Csv_number(c.Interval_high), c.At_bound ? "1" : "0", Csv_number(c.T_value),
                     Csv_number(q.Low_profile), Csv_number(q.High_profile), Csv_number(q.Robust_error),
                     Csv_number(q.Low_robust), Csv_number(q.High_robust)});
  }
  for (const std::string& name : columns.Derived) {
    const auto found = std::find(record.Derived_names.begin(), record.Derived_names.end(), name);
    const auto j = static_cast<std::size_t>(found - record.Derived_names.begin());
    // When the name is not found, j equals the number of names; it is used as an index only after
    // this test. A name without a fitted value gets the nine empty cells of its group as well.
    if (found == record.Derived_names.end() || j >= record.Fit.Derived.size()) {
      line += ",,,,,,,,,";
      continue;
    }
    const auto& d = record.Fit.Derived[j];
    const Tessel::Quantity_intervals q =
        j < record.Fit.Derived_intervals.size() ? record.Fit.Derived_intervals[j] : Tessel::Quantity_intervals{};
    Add_cells(line, {Csv_number(d.Value), Csv_number(d.Standard_error), Csv_number(d.Interval_low),
                     Csv_number(d.Interval_high), Csv_number(q.Low_profile), Csv_number(q.High_profile),
                     Csv_number(q.Robust_error), Csv_number(q.Low_robust), Csv_number(q.High_robust)});
  }
  Add_cells(line, {Csv_number(s.Ssr), Csv_number(s.Chi_square), Csv_number(s.Residual_sd), Csv_number(s.R_square),
                   std::to_string(s.Points), std::to_string(s.Free_variables), Csv_number(record.Aicc),
                   Csv_number(record.Bic), std::to_string(record.Rank), Csv_text(record.F_tests),
                   Csv_number(record.Fit.Residuals.Lag1_autocorrelation), Csv_number(record.Fit.Residuals.Runs_p_value),
                   record.Fit.Converged ? "1" : "0",
                   Csv_number(record.Fit.Duration), Csv_text(fixed), Csv_text(Joined_notes(record.Fit.Notes)),
                   Csv_text(record.Comment)});
  line += '\n';
  return line;
}

std::string Model_correlations_csv_header() { return "model,spot,repetition,constant_1,constant_2,correlation\n"; }

// One row for each unordered pair of parameters, leaving out the diagonal and the mirrored half:
// four parameters give six rows.
std::string Model_correlations_csv_rows(const Model_fit_record& record) {
  const std::vector<std::optional<double>>& correlation = record.Fit.Statistics.Correlation;
  const std::size_t nb = record.Parameters.size();
  std::string rows;
  for (std::size_t i = 0; i < nb; ++i) {
    for (std::size_t j = i + 1; j < nb; ++j) {
      // The matrix is stored row by row: with three parameters, the pair 1, 2 (from 0) is element
      // 1 * 3 + 2 = 5. Without a full matrix the pairs are still listed, each with no correlation,
      // so the number of rows depends only on the model.
      const std::optional<double> r = correlation.size() == nb * nb ? correlation[i * nb + j] : std::nullopt;
      rows += Csv_text(record.Model);
      Add_cells(rows, {Csv_text(record.Spot), std::to_string(record.Repetition), Csv_text(record.Parameters[i].Name),
                       Csv_text(record.Parameters[j].Name), Csv_number(r)});
      rows += '\n';
    }
  }
  return rows;
}

std::string Model_residuals_csv_header() {
  return "spot,cycle,source,curve,time_s,concentration_M,measured_RU,fitted_RU,residual_RU\n";
}

// One row per fitted point. Points that exclusion windows removed when Read_spot_cycles built the
// cycles are no longer in them and do not appear. The model must be the one the record was fitted
// with, since the values are read in its parameter order.
std::string Model_residuals_csv_rows(const Model_fit_record& record, const Kinetic_model& model) {
  std::string text;
  const auto& cycles = model.Cycles().Cycles;
  for (std::size_t c = 0; c < cycles.size(); ++c) {
    const Tessel::Kinetics::Cycle& cycle = cycles[c];
    const std::vector<double> fitted = Tessel::Kinetics::Fitted_curve(model, c, record.Fit.Values);
    // The three cells that are the same for a whole cycle are made once, not for every point.
    // Cycles count from 1 in the file.
    const std::string head = Csv_text(record.Spot) + "," + std::to_string(c + 1) + "," + Csv_text(cycle.Label);
    for (std::size_t k = 0; k < cycle.T.size(); ++k) {
      text += head;
      Add_cells(text, {Phase_name(Tessel::Kinetics::Phase_of(cycle, k)), Csv_number(cycle.T[k]),
                       Csv_number(cycle.Concentration), Csv_number(cycle.Y[k]), Csv_number(fitted[k]),
                       Csv_number(cycle.Y[k] - fitted[k])});
      text += '\n';
    }
  }
  return text;
}

// Draws the fit above and its residuals below on the same time axis, with a legend of
// concentrations on the right. The first pass computes each fitted curve once and finds the ranges
// of all cycles together; the panels need these before anything can be drawn, so the curves are
// kept for the second pass.
std::string Model_fit_svg(const Model_fit_record& record, const Kinetic_model& model) {
  const auto& cycles = model.Cycles().Cycles;
  std::vector<std::vector<double>> fitted;
  // Each low starts at plus infinity and each high at minus infinity, so the first point replaces
  // both.
  double t0 = std::numeric_limits<double>::infinity(), t1 = -t0, r0 = t0, r1 = -t0, e0 = t0, e1 = -t0;
  for (std::size_t c = 0; c < cycles.size(); ++c) {
    fitted.push_back(Tessel::Kinetics::Fitted_curve(model, c, record.Fit.Values));
    for (std::size_t k = 0; k < cycles[c].T.size(); ++k) {
      t0 = std::min(t0, cycles[c].T[k]);
      t1 = std::max(t1, cycles[c].T[k]);
      r0 = std::min({r0, cycles[c].Y[k], fitted[c][k]});
      r1 = std::max({r1, cycles[c].Y[k], fitted[c][k]});
      e0 = std::min(e0, cycles[c].Y[k] - fitted[c][k]);
      e1 = std::max(e1, cycles[c].Y[k] - fitted[c][k]);
    }
  }
  // Widens a flat range by 1 each way, then adds 5 % on both sides to keep curves off the frame. A
  // constant response of 10 becomes 9 to 11 and then 8.9 to 11.1.
  const auto pad = [](double& low, double& high) {
    if (!(high > low)) {
      low -= 1.0;
      high += 1.0;
    }
    const double margin = 0.05 * (high - low);
    low -= margin;
    high += margin;
  };
  // Time gets no margin, only a width of 1 s when all points share one time, since Panel divides
  // by it.
  if (!(t1 > t0)) t1 = t0 + 1.0;
  pad(r0, r1);
  // Makes the residual range symmetric, so that zero lies in the middle and a one-sided misfit
  // stands out. Residuals from -2 to 3 give -3 to 3, then -3.3 to 3.3 with the margin; a perfect
  // fit gives -1.1 to 1.1.
  const double extreme = std::max(std::abs(e0), std::abs(e1));
  e0 = -extreme;
  e1 = extreme;
  pad(e0, e1);
  // The 40 pixels between the two frames hold the upper panel's tick numbers, at 16 below its
  // frame. Only the lower panel is given the time title. Both frames end at x 710, which leaves
  // the legend its place from 725 on.
  const Panel fit{70, 30, 640, 300, t0, t1, r0, r1};
  const Panel residuals{70, 370, 640, 120, t0, t1, e0, e1};
  std::string svg = "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"900\" height=\"530\" font-family=\"sans-serif\">\n";
  svg += "<rect width=\"900\" height=\"530\" fill=\"white\"/>\n";
  svg += "<text x=\"390\" y=\"18\" font-size=\"13\" text-anchor=\"middle\">" + Html_text("\"" + record.Model + "\"" +
         (record.Terms.empty() ? "" : " " + record.Terms) + (record.Spot.empty() ? "" : ", spot " + record.Spot)) + "</text>\n";
  Axes(svg, fit, "Response (RU)", false);
  Axes(svg, residuals, "Residual (RU)", true);
  char buffer[256];
  std::snprintf(buffer, sizeof buffer, "<line x1=\"%.1f\" y1=\"%.1f\" x2=\"%.1f\" y2=\"%.1f\" stroke=\"#999\"/>\n",
                residuals.X, residuals.Py(0.0), residuals.X + residuals.W, residuals.Py(0.0));
  svg += buffer;
  for (std::size_t c = 0; c < cycles.size(); ++c) {
    const auto& cycle = cycles[c];
    std::vector<double> residual(cycle.T.size());
    for (std::size_t k = 0; k < cycle.T.size(); ++k) residual[k] = cycle.Y[k] - fitted[c][k];
    // The measured points light, the fit dark over them, each curve of the cycle on its own.
    for (const auto& [first, last] : {std::pair<std::size_t, std::size_t>{0, cycle.Association_points},
                                      std::pair<std::size_t, std::size_t>{cycle.Association_points, cycle.T.size()}}) {
      // With 100 association points out of 250 the two ranges are 0 to 100 and 100 to 250. Drawing
      // them apart leaves no line joining the last association point to the first dissociation
      // point.
      Polyline(svg, fit, cycle.T, cycle.Y, first, last, Colour(c), 3.0, "stroke-opacity=\"0.35\"");
      Polyline(svg, fit, cycle.T, fitted[c], first, last, Colour(c), 1.2, "");
      Polyline(svg, residuals, cycle.T, residual, first, last, Colour(c), 1.0, "stroke-opacity=\"0.7\"");
    }
    std::snprintf(buffer, sizeof buffer,
                  "<line x1=\"725\" y1=\"%.1f\" x2=\"745\" y2=\"%.1f\" stroke=\"%s\" stroke-width=\"3\"/><text x=\"750\" "
                  "y=\"%.1f\" font-size=\"11\">",
                  40.0 + 16.0 * static_cast<double>(c), 40.0 + 16.0 * static_cast<double>(c), Colour(c),
                  44.0 + 16.0 * static_cast<double>(c));
    svg += buffer;
    svg += Html_text(Tick_text(cycle.Concentration) + " M") + "</text>\n";
  }
  svg += "</svg>\n";
  return svg;
}

namespace {

// One fit's constants, goodness of fit, notes and picture.
std::string Fit_section(const Model_fit_record& r, const std::string& picture) {
  // Built from the record alone; the picture is only referred to by name, so the caller has to
  // store it where the report's link finds it.
  const Tessel::Fit_statistics& s = r.Fit.Statistics;
  std::string html = "<div class=\"fit\"><h3>\"" + Html_text(r.Model) + "\": repetition " + std::to_string(r.Repetition) +
                     " (seed " + std::to_string(r.Seed) + ")</h3>\n";
  // An interval is shown only when both ends are known; half of one reads "n/a".
  const auto range = [](const std::optional<double>& low, const std::optional<double>& high) {
    return low && high ? Report_number(low) + " to " + Report_number(high) : std::string("n/a");
  };
  html += "<table><tr><th>Constant</th><th>Value</th><th>Unit</th><th>Standard error</th><th>95 % interval</th>"
          "<th>Correlated-noise interval</th><th>Profile interval</th><th>At bound</th></tr>\n";
  for (std::size_t j = 0; j < r.Parameters.size() && j < r.Fit.Values.size(); ++j) {
    const Tessel::Constant_statistics& c = s.Constants[j];
    const Tessel::Quantity_intervals q = j < r.Fit.Intervals.size() ? r.Fit.Intervals[j] : Tessel::Quantity_intervals{};
    // Equal bounds mean that the constant was not fitted, so the table says "fixed" in place of a
    // standard error.
    const bool fixed = r.Fit.Bounds[j].Min == r.Fit.Bounds[j].Max;
    html += "<tr><td>" + Html_text(r.Parameters[j].Label) + "</td><td>" + Report_number(r.Fit.Values[j]) + "</td><td>" +
            Html_text(r.Parameters[j].Unit) + "</td><td>" + (fixed ? std::string("fixed") : Report_number(c.Standard_error)) +
            "</td><td>" + range(c.Interval_low, c.Interval_high) + "</td><td>" + range(q.Low_robust, q.High_robust) +
            "</td><td>" + range(q.Low_profile, q.High_profile) + "</td><td>" + (c.At_bound ? "yes" : "") + "</td></tr>\n";
  }
  for (std::size_t j = 0; j < r.Fit.Derived.size() && j < r.Derived_names.size(); ++j) {
    const auto& d = r.Fit.Derived[j];
    const Tessel::Quantity_intervals q =
        j < r.Fit.Derived_intervals.size() ? r.Fit.Derived_intervals[j] : Tessel::Quantity_intervals{};
    // The last cell stays empty because bounds apply to parameters, not to quantities derived from
    // them.
    html += "<tr><td>" + Html_text(r.Derived_names[j]) + "</td><td>" + Report_number(d.Value) + "</td><td>" +
            Html_text(r.Derived_units[j]) + "</td><td>" + Report_number(d.Standard_error) + "</td><td>" +
            range(d.Interval_low, d.Interval_high) + "</td><td>" + range(q.Low_robust, q.High_robust) + "</td><td>" +
            range(q.Low_profile, q.High_profile) + "</td><td></td></tr>\n";
  }
  html += "</table>\n<table><tr><th>Goodness of fit</th><th></th></tr>\n";
  html += "<tr><td>Fit Square (SSR, RU²)</td><td>" + Report_number(s.Ssr) + "</td></tr>\n";
  html += "<tr><td>Chi-square per degree of freedom (RU²)</td><td>" + Report_number(s.Chi_square) + "</td></tr>\n";
  html += "<tr><td>Residual standard deviation (RU)</td><td>" + Report_number(s.Residual_sd) + "</td></tr>\n";
  html += "<tr><td>R²</td><td>" + Report_number(s.R_square) + "</td></tr>\n";
  html += "<tr><td>Points n, fitted constants p</td><td>" + std::to_string(s.Points) + ", " +
          std::to_string(s.Free_variables) + "</td></tr>\n";
  const Tessel::Residual_diagnostics& d = r.Fit.Residuals;
  html += "<tr><td>Residuals' lag-1 autocorrelation</td><td>" + Report_number(d.Lag1_autocorrelation) + "</td></tr>\n";
  html += "<tr><td>Runs test of the residuals' signs: runs, expected, p</td><td>" + std::to_string(d.Runs) + ", " +
          Report_number(d.Expected_runs) + ", " + Report_number(d.Runs_p_value) + "</td></tr>\n";
  html += "</table>\n";
  // The full stop is added here, so the notes have to come without one.
  if (!s.Note.empty()) html += "<p>" + Html_text(s.Note) + ".</p>\n";
  for (const std::string& note : r.Fit.Notes) html += "<p>Note: " + Html_text(note) + ".</p>\n";
  if (!picture.empty()) html += "<p><img src=\"" + Html_text(picture) + "\" alt=\"" + Html_text(picture) + "\"></p>\n";
  return html + "</div>\n";
}

}  // namespace

// best holds the fits to show in full, with all of one spot next to each other and in rank order;
// pictures runs parallel to it, and an empty or absent entry leaves that fit without a picture.
// The entries of best must point at the elements of all, not at copies, because the last table
// finds them by address.
std::string Model_report_html(const std::vector<const Model_fit_record*>& best, const std::vector<std::string>& pictures,
                              const std::vector<Model_fit_record>& all) {
  std::string html =
      "<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\"><title>Fit report</title>\n"
      "<style>body{font-family:sans-serif;margin:2em}table{border-collapse:collapse;margin:1em 0}"
      "td,th{border:1px solid #ccc;padding:0.2em 0.6em;text-align:right}th{background:#eee}"
      "td:first-child{text-align:left}tr.best{font-weight:bold}"
      "div.fit{display:inline-block;vertical-align:top;margin-right:2em}</style></head><body>\n";
  std::vector<std::string> models;
  for (const Model_fit_record& r : all) Add_new(models, r.Model);
  std::string names;
  for (const std::string& m : models) names += (names.empty() ? "\"" : ", \"") + Html_text(m) + "\"";
  // The heading takes its terms from the first record only, so all the records of one report
  // should share the same terms.
  html += "<h1>Fit report: " + std::string(models.size() > 1 ? "models " : "model ") + names +
          (all.empty() || all.front().Terms.empty() ? "" : " " + Html_text(all.front().Terms)) + "</h1>\n";
  // Each turn handles one run of equal spots: A, A, B gives two headings. A spot that came back
  // later in best would get a second heading. The inner loop moves e at least one past b, since
  // best[b] matches itself, so the outer loop ends.
  for (std::size_t b = 0; b < best.size();) {
    // The spot's models, in rank order.
    std::size_t e = b;
    while (e < best.size() && best[e]->Spot == best[b]->Spot) ++e;
    html += "<h2>" + (best[b]->Spot.empty() ? std::string("Best fit") : "Spot " + Html_text(best[b]->Spot)) + "</h2>\n";
    // A spot with a single model has nothing to compare and goes straight to its fit.
    if (e - b > 1) {
      html += "<table><tr><th>Model</th><th>Rank</th><th>p</th><th>Fit Square</th><th>Chi-square</th><th>AICc</th>"
              "<th>BIC</th><th>F-test against a simpler model</th><th>Runs test p</th></tr>\n";
      for (std::size_t k = b; k < e; ++k) {
        const Model_fit_record& r = *best[k];
        html += std::string(r.Rank == 1 ? "<tr class=\"best\">" : "<tr>") + "<td>" + Html_text(r.Model) + "</td><td>" +
                std::to_string(r.Rank) + "</td><td>" + std::to_string(r.Fit.Statistics.Free_variables) + "</td><td>" +
                Report_number(r.Fit.Statistics.Ssr) + "</td><td>" + Report_number(r.Fit.Statistics.Chi_square) + "</td><td>" +
                Report_number(r.Aicc) + "</td><td>" + Report_number(r.Bic) + "</td><td>" + Html_text(r.F_tests) + "</td><td>" +
                Report_number(r.Fit.Residuals.Runs_p_value) + "</td></tr>\n";
      }
      html += "</table>\n";
    }
    for (std::size_t k = b; k < e; ++k) html += Fit_section(*best[k], k < pictures.size() ? pictures[k] : std::string());
    b = e;
  }
  html += "<h2>Every fit</h2>\n<table><tr><th>Spot</th><th>Model</th><th>Repetition</th><th>Seed</th><th>Fit Square</th>"
          "<th>Chi-square</th><th>Converged</th></tr>\n";
  for (const Model_fit_record& r : all) {
    // Compares addresses, not contents: two repetitions may have equal results, and only the one
    // chosen is set in bold.
    const bool is_best = std::find(best.begin(), best.end(), &r) != best.end();
    html += std::string(is_best ? "<tr class=\"best\">" : "<tr>") + "<td>" + Html_text(r.Spot) + "</td><td>" +
            Html_text(r.Model) + "</td><td>" + std::to_string(r.Repetition) + "</td><td>" + std::to_string(r.Seed) +
            "</td><td>" + Report_number(r.Fit.Statistics.Ssr) + "</td><td>" + Report_number(r.Fit.Statistics.Chi_square) +
            "</td><td>" + (r.Fit.Converged ? "yes" : "not converged") + "</td></tr>\n";
  }
  // This text describes how the engine computes the errors and the ranking, so it has to change
  // along with them. The noise method's name is inserted from the engine's constant and follows
  // the word "an", which its wording must suit.
  html += "</table>\n<p>The errors are asymptotic: they come from the covariance s²(JᵀJ)⁻¹ of every fitted "
          "parameter at the best vector and assume independent residuals of equal spread; the residuals of a "
          "sensorgram are correlated, so the spread over replicate experiments is the better guide. The "
          "correlated-noise intervals come from an " +
          std::string(Tessel::kCorrelated_noise_method) +
          " of the residuals and hold when the noise is serially correlated; with the profile intervals, those of "
          "the shared parameters and of KD come from their profiles, where the refitted sum of squared residuals rises "
          "by s² t² times each one's correlated-noise variance over its asymptotic one. AICc and BIC "
          "count the noise variance as one more constant; the lowest BIC ranks first.</p>\n"
          "</body></html>\n";
  return html;
}

}  // namespace Brenvale
