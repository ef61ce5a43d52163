/*
 * Turns the texts and choices of a fitting window into a run of kinetic model fits, and the fits
 * back into grid texts and curves to draw. Source entries are checked and become rows, then the
 * cycles of a single spot; typed bounds, term words and swarm settings are parsed separately. The
 * run loop takes a model already set up, fits it once per repetition, appends each finished fit to
 * the results file and hands it to the sink. Failures in the parsing steps come back as null or an
 * empty optional, so a caller must test each result before going on.
 */
#include "run/model_run.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <sstream>

#include "kinetics/model_comparison.h"
#include "kinetics/model_list.h"
#include "store/messages.h"
#include "run/background_run.h"
#include "run/results_file.h"

namespace Brenvale {
namespace {

using Tessel::Kinetics::Cycle;
using Tessel::Kinetics::Cycle_set;
using Tessel::Kinetics::Kinetic_model;
using Tessel::Kinetics::Parameter;
using Tessel::Kinetics::Parameter_bounds;

// Significant digits of each kind of figure, as the test types' grid shows them.
constexpr int value_digits = 6;
constexpr int error_digits = 2;
constexpr int fit_square_digits = 7;
constexpr int r_square_digits = 8;

// The index counts from 0 and the text from 1: index 1 of 3 gives "Source 2 of 3: ".
std::string Source_prefix(std::size_t index, std::size_t count) {
  return "Source " + std::to_string(index + 1) + " of " + std::to_string(count) + ": ";
}

// The first series whose name matches exactly wins when names repeat. The pointer leads into the
// caller's series, so it holds only while they stay unchanged; null means no match.
const Data_series_point* Find_series(const Class_All_series_in_treatement& series, const std::string& name) {
  for (const Data_series_point& s : series.Serie) {
    if (s.Nom_serie == name) return &s;
  }
  return nullptr;
}

// A concentration that is zero, negative, infinite or NaN gives no useful legend text, so the
// cycle's number, counted from 1, stands in: c = 0 gives "Cycle 1".
std::string Concentration_label(double concentration, std::size_t c, const Number_locale& locale) {
  if (concentration > 0.0 && std::isfinite(concentration)) return Format_general(concentration, 4, locale) + " M";
  return "Cycle " + std::to_string(c + 1);
}

// Two cycles at one concentration are told apart by their number.
void Tell_apart(Fit_curves& curves) {
  // All clashes are marked before any label changes. Renaming during the comparison would make the
  // last of a group look unique and leave it without its number.
  std::vector<bool> shared(curves.Sources.size(), false);
  for (std::size_t i = 0; i < curves.Sources.size(); ++i) {
    for (std::size_t j = 0; j < curves.Sources.size(); ++j) {
      shared[i] = shared[i] || (i != j && curves.Sources[i].Label == curves.Sources[j].Label);
    }
  }
  for (std::size_t i = 0; i < curves.Sources.size(); ++i) {
    if (shared[i]) curves.Sources[i].Label += " (cycle " + std::to_string(curves.Sources[i].Source + 1) + ")";
  }
}

// Evenly spread times from first to last, count of them (one when they are equal).
void Spread(double first, double last, std::size_t count, std::vector<double>& times) {
  // The negated test also catches a NaN time, and a count below 2 would divide by zero or give no
  // point further down.
  if (!(last > first) || count < 2) {
    times.push_back(first);
    return;
  }
  for (std::size_t k = 0; k < count; ++k) {
    // Both ends are included: 0 to 10 with a count of 5 gives 0, 2.5, 5, 7.5 and 10.
    times.push_back(first + (last - first) * static_cast<double>(k) / static_cast<double>(count - 1));
  }
}

}  // namespace

std::vector<std::string> Kinetic_model_names() {
  std::vector<std::string> names;
  for (const Tessel::Kinetics::Model_entry& entry : Tessel::Kinetics::Model_list()) names.emplace_back(entry.Name);
  return names;
}

// The order of the entries is a contract: Words_of_terms pairs them with its options by position,
// and Terms_of_words reads words[0] to words[5] in the same order. Moving or adding an entry means
// changing both.
const std::vector<Term_choice>& Term_choices() {
  static const std::vector<Term_choice> choices = {
      {"comboBox_rmax", "Rmax", {"global", "local"}},
      {"comboBox_start", "Dissociation start", {"continuity", "free"}},
      {"comboBox_assoc_start", "Association start", {"zero", "free"}},
      {"comboBox_bulk", "Bulk", {"none", "local"}},
      {"comboBox_offset", "Offset", {"none", "global", "local"}},
      {"comboBox_drift", "Drift", {"none", "local"}},
  };
  return choices;
}

// Starts from every list's default and overwrites only what the options text names, so "--rmax
// local" gives local, continuity, zero, none, none, none.
std::vector<std::string> Words_of_terms(const Tessel::Kinetics::Terms& terms) {
  // The options of the lists, in their order; each list's first word is its default.
  static const char* const kOptions[] = {"--rmax", "--start", "--assoc-start", "--bulk", "--offset", "--drift"};
  std::vector<std::string> words;
  for (const Term_choice& choice : Term_choices()) words.push_back(choice.Words.front());
  std::istringstream options(Tessel::Kinetics::Terms_text(terms));
  // Reads the text two tokens at a time, an option and its word; an option without a word after it
  // ends the loop and is dropped.
  for (std::string option, word; options >> option >> word;) {
    for (std::size_t i = 0; i < std::size(kOptions) && i < words.size(); ++i) {
      if (option == kOptions[i]) words[i] = word;
    }
  }
  return words;
}

// The inverse of Words_of_terms. One unknown word rejects the whole set, so a caller gets either
// complete terms or none.
std::optional<Tessel::Kinetics::Terms> Terms_of_words(const std::vector<std::string>& words) {
  namespace K = Tessel::Kinetics;
  // This check is what makes the fixed indices 0 to 5 below valid.
  if (words.size() != Term_choices().size()) return std::nullopt;
  K::Terms terms;
  const auto rmax = K::Rmax_scope_named(words[0]);
  const auto start = K::Dissociation_start_named(words[1]);
  const auto assoc_start = K::Association_start_named(words[2]);
  const auto bulk = K::Bulk_term_named(words[3]);
  const auto offset = K::Offset_term_named(words[4]);
  const auto drift = K::Drift_term_named(words[5]);
  if (!rmax || !start || !assoc_start || !bulk || !offset || !drift) return std::nullopt;
  terms.Rmax = *rmax;
  terms.Start = *start;
  terms.Assoc_start = *assoc_start;
  terms.Bulk = *bulk;
  terms.Offset = *offset;
  terms.Drift = *drift;
  return terms;
}

// Equal bounds are tested first, so a fixed parameter reads "fixed" whether it is shared or
// belongs to one cycle. A negative Cycle marks a parameter shared by all cycles.
std::string Scope_text(const Parameter& parameter, const Parameter_bounds& bounds) {
  if (bounds.Min == bounds.Max) return "fixed";
  return parameter.Cycle < 0 ? "global" : "per cycle";
}

// Bounds are matched to parameters by position, so they must be in the model's own order; the
// shorter of the two lists ends the grid.
std::vector<Model_grid_row> Model_grid_rows(const Kinetic_model& model, const std::vector<Parameter_bounds>& bounds,
                                            const Number_locale& locale) {
  std::vector<Model_grid_row> rows;
  const std::vector<Parameter>& parameters = model.Parameters();
  for (std::size_t j = 0; j < parameters.size() && j < bounds.size(); ++j) {
    const Parameter& p = parameters[j];
    rows.push_back({p.Name, p.Label, p.Unit, Format_double(bounds[j].Min, locale), Format_double(bounds[j].Max, locale),
                    Scope_text(p, bounds[j])});
  }
  return rows;
}

// Rows and Table_rows grow together: Table_rows[k] is the table index that Rows[k] came from. With
// entries 0 and 2 filled and 1 blank it holds 0 and 2, which lets later messages name the row the
// user sees. The first bad entry ends the whole conversion.
std::optional<Model_source_rows> Model_rows_of_entries(const std::vector<Source_entry>& entries,
                                                       const Number_locale& locale) {
  Model_source_rows rows;
  for (std::size_t i = 0; i < entries.size(); ++i) {
    const Source_entry& entry = entries[i];
    // An entry with all three cells blank is skipped even if its Sheet holds something, but it
    // still counts in the numbering of the messages.
    if (entry.Concentration.empty() && entry.Association.empty() && entry.Dissociation.empty()) continue;
    const Message_prefix prefix(Source_prefix(i, entries.size()));
    Source_row row = entry.Sheet;
    row.Line = 0;
    row.Assoc_file = entry.Association;
    row.Dissoc_file = entry.Dissociation;
    // The copied sheet row may bring a concentration of its own; it is cleared so that only the
    // text in the entry counts.
    row.Concentration.reset();
    if (row.Assoc_file.empty() && row.Dissoc_file.empty()) {
      Show_message("Error: The source names no association and no dissociation curve");
      return std::nullopt;
    }
    if (!entry.Concentration.empty()) {
      const std::optional<double> value = Parse_measured(entry.Concentration, locale);
      // Written as a negation so that NaN is refused along with zero and negative values.
      if (!value || !(*value > 0.0)) {
        Show_message("Error: Concentration must be > 0 M ");
        return std::nullopt;
      }
      row.Concentration = value;
    } else if (!row.Assoc_file.empty()) {
      // The concentration may be left blank only for a source with a dissociation curve alone.
      Show_message("Error: Concentration must be > 0 M ");
      return std::nullopt;
    }
    rows.Rows.push_back(std::move(row));
    rows.Table_rows.push_back(i);
  }
  if (rows.Rows.empty()) {
    Show_message("Error: The sources table holds no source");
    return std::nullopt;
  }
  return rows;
}

std::shared_ptr<const Cycle_set> Model_cycles_of_entries(const std::vector<Source_entry>& entries,
                                                         const Class_All_series_in_treatement& series,
                                                         std::uint32_t step, const Number_locale& locale) {
  const std::optional<Model_source_rows> rows = Model_rows_of_entries(entries, locale);
  if (!rows) return nullptr;
  // A step of 0 would keep the sampling loop below from ever advancing.
  if (step == 0) step = 1;
  // Messages name the table's row, as the test types' loads do.
  std::optional<Message_prefix> prefix;
  // Counts the calls of origin, which must come once per row and in row order for the prefix to
  // name the right table row.
  std::size_t next = 0;
  const auto origin = [&](const std::string&) {
    prefix.reset();
    prefix.emplace(Source_prefix(rows->Table_rows[next++], entries.size()));
  };
  Tot_data store;
  store.Locale_nombre = locale;
  const Curve_reader read = [&](const std::string& cell, std::vector<double>& t, std::vector<double>& y,
                                double& last_time) {
    // A cell either names a loaded series or is taken as a file name; both paths must fill t, y
    // and last_time alike.
    const std::optional<std::string> name = Series_of_cell(cell);
    if (!name) return Read_curve_file(store, cell, step, t, y, last_time);
    const Data_series_point* found = Find_series(series, *name);
    if (found == nullptr) {
      Show_message("Error: No series named " + *name + " on the tabPage2 tab");
      return false;
    }
    t.clear();
    y.clear();
    // Keeps the first point and every step-th after it: 8 points with a step of 3 give indices 0,
    // 3 and 6.
    for (std::size_t i = 0; i < found->Coordinate.size(); i += step) {
      t.push_back(found->Coordinate[i].X);
      y.push_back(found->Coordinate[i].Y);
    }
    if (t.empty()) {
      Show_message("Error: No data point in series " + *name);
      return false;
    }
    // As a file's last line, used or not: the series' last time.
    last_time = found->Coordinate.back().X;
    return true;
  };
  const auto spots = Read_spot_cycles(rows->Rows, std::string(), step, locale, origin, read);
  if (!spots) return nullptr;
  // The next message concerns the whole table, so the prefix of the last row read must be gone
  // first.
  prefix.reset();
  if (spots->size() > 1) {
    Show_message("Error: The sources hold " + std::to_string(spots->size()) + " spots (\"" + (*spots)[0].Spot +
                 "\", \"" + (*spots)[1].Spot +
                 "\"...): the window fits one spot at a time; tessel-fit --sources fits each");
    return nullptr;
  }
  return spots->front().Cycles;
}

// Rebuilds cycles from loaded blocks, where curve 0 is the association and curve 1 the
// dissociation; further curves are ignored. Both are joined on one time axis that starts at the
// injection.
std::shared_ptr<const Cycle_set> Cycles_of_store(const Tot_data& store) {
  auto cycles = std::make_shared<Cycle_set>();
  const std::size_t blocks = std::min<std::size_t>(store.Nb_bloc_donnee, store.Rep_Bloc_donnee.size());
  for (std::size_t b = 0; b < blocks; ++b) {
    const Rep_donnee_class& block = store.Rep_Bloc_donnee[b];
    Cycle cycle;
    double association_last = 0.0;
    for (std::size_t c = 0; c < block.Rep_donnee.size() && c < 2; ++c) {
      const list_donnee& curve = block.Rep_donnee[c];
      // The stated count is capped by the lengths of both arrays, so a mismatch between them
      // cannot cause a read past the end.
      const std::size_t n = std::min<std::size_t>({curve.Nb_value, curve.Cli_Val_X.size(), curve.Cli_Val_Y.size()});
      if (c == 0 && !curve.Cli_Val_Z.empty()) cycle.Concentration = curve.Cli_Val_Z[0];
      // Dissociation times are moved to follow the association. With an association end of 120, a
      // dissociation point at 5 lands at 125. Without a stated end, the last association time is
      // used.
      const double shift = c == 1 ? block.Temps_fin_association.value_or(association_last) : 0.0;
      for (std::size_t k = 0; k < n; ++k) {
        cycle.T.push_back(curve.Cli_Val_X[k] + shift);
        cycle.Y.push_back(curve.Cli_Val_Y[k]);
      }
      if (c == 0) {
        // Marks where the two curves meet in T and Y: indices below it are association points, the
        // rest dissociation.
        cycle.Association_points = cycle.T.size();
        if (n > 0) association_last = curve.Cli_Val_X[n - 1];
      }
    }
    // A block without points gives no cycle, yet labels keep the block's number: if the first
    // block is empty, the first cycle is "source 2".
    if (cycle.T.empty()) continue;
    cycle.Injection_start = 0.0;
    cycle.Injection_end = block.Temps_fin_association.value_or(association_last);
    // With no stated end and no association points the end would equal the start; one second keeps
    // the injection's length above zero.
    if (!(cycle.Injection_end > cycle.Injection_start)) cycle.Injection_end = cycle.Injection_start + 1.0;
    cycle.Label = "source " + std::to_string(b + 1);
    cycles->Cycles.push_back(std::move(cycle));
  }
  return cycles;
}

// Returns bounds only for the rows the user changed. The first invalid row shows a message and
// discards them all.
std::optional<std::vector<Tessel::Kinetics::Named_bound>> Typed_bounds(const std::vector<Grid_bound_texts>& rows,
                                                                       const Number_locale& locale) {
  std::vector<Tessel::Kinetics::Named_bound> typed;
  for (const Grid_bound_texts& row : rows) {
    // Compares texts, not numbers, so an untouched row does not turn its displayed, possibly
    // rounded, default into a typed bound.
    if (row.Min == row.Default_min && row.Max == row.Default_max) continue;
    const std::optional<double> min = Parse_measured(row.Min, locale);
    const std::optional<double> max = Parse_measured(row.Max, locale);
    if (!min || !max) {
      Show_message("Error: " + row.Label + ": " + (!min ? "Min" : "Max") +
                   " is not a number: " + Printable_text(!min ? row.Min : row.Max));
      return std::nullopt;
    }
    // Equal values pass, since that is how a parameter is held fixed.
    if (*min > *max) {
      Show_message("Error: " + row.Label + ": Min is above Max");
      return std::nullopt;
    }
    // Checking Min is enough: Max is already known to be no smaller.
    if (row.Log_scale && !(*min > 0.0)) {
      Show_message("Error: " + row.Label + ": a rate constant's bounds must be above 0");
      return std::nullopt;
    }
    typed.push_back({row.Name, *min, *max});
  }
  return typed;
}

// Takes the fields by value because it overwrites several of them before checking. The result is
// empty when Prepare_run does not allow a start.
std::optional<Tessel::Data_analyse> Model_swarm_settings_of(Launcher_fields fields, const Number_locale& locale) {
  // The settings are those of a test type's run; its bounds, never used, are the built-in ones.
  const Test_type type = Test_type::Kon_et_Koff;
  fields.textBox_import_path.clear();
  fields.textBox_saved_path.clear();
  fields.textBox_Nb_test.clear();
  fields.comboBox_type_test = Type_number(type);
  fields.dataGridView_variable = Default_fields(type, std::nullopt, locale).dataGridView_variable;
  Tot_data store;
  store.Locale_nombre = locale;
  if (!Prepare_run(store, fields).Start_run) return std::nullopt;
  Tessel::Data_analyse job;
  Write_settings_and_bounds(store.Central_variable[0], Type_number(type), job);
  return job;
}

// Setup_model and Cancel are dereferenced without a test, so both must be set. The loop ends early
// on cancellation or on a failed write.
void Run_model_fits(const Model_run_inputs& inputs, Model_run_sink& sink) {
  const Kinetic_model& model = *inputs.Setup_model;
  const std::int32_t repetitions = std::max<std::int32_t>(1, inputs.Repetitions);
  std::unique_ptr<Tessel::Work_pool> pool;
  // One pool serves every repetition and outlives the loop; with one thread or fewer the options
  // get a null pool.
  if (inputs.Threads > 1) pool = std::make_unique<Tessel::Work_pool>(inputs.Threads);
  const Model_columns columns = Columns_of({&model});
  const std::string header = Model_fits_csv_header(columns);
  sink.Report_progress(0, repetitions);
  for (std::int32_t r = 0; r < repetitions; ++r) {
    if (inputs.Cancel->load()) return;
    const Tessel::Kinetics::Global_fit_options options = Repetition_options(inputs, r, pool.get());
    // One model is fitted: it ranks first, with no simpler model fitted beside it to test it against.
    Model_fit_record record =
        Fit_model_record(inputs.Model, Tessel::Kinetics::Terms_text(inputs.Terms), model, inputs.Bounds, options, r + 1);
    // A fit cancelled midway is dropped: it is neither written nor reported.
    if (record.Fit.Cancelled) return;
    if (!inputs.Results_file.empty()) {
      std::string reason;
      if (!Append_table_rows(inputs.Results_file, header, Model_fits_csv_row(columns, record), &reason)) {
        // The fit is still reported when its row cannot be written, so its result is not lost;
        // then the run stops, with r earlier repetitions completed.
        sink.Report_fit(record);
        sink.Show_message(Results_file_failure_message(inputs.Results_file, r, reason));
        return;
      }
    }
    sink.Report_fit(record);
    sink.Report_progress(r + 1, repetitions);
  }
}

// The lowest finite sum of squares wins, and the strict comparison keeps the earlier record on a
// tie: NaN, 4, 3, 3 gives index 2. Empty when no record has a finite one.
std::optional<std::size_t> Best_model_record(const std::vector<Model_fit_record>& records) {
  std::optional<std::size_t> best;
  for (std::size_t i = 0; i < records.size(); ++i) {
    const double ssr = records[i].Fit.Statistics.Ssr;
    // A NaN taken as the best would stay there, because every comparison with it is false.
    if (!std::isfinite(ssr)) continue;
    if (!best || ssr < records[*best].Fit.Statistics.Ssr) best = i;
  }
  return best;
}

// The column lists get one entry per parameter, blank where there is nothing to show, so index j
// means the same parameter in each.
Model_result_texts Model_result_texts_of(const Model_fit_record& record, const Number_locale& locale) {
  Model_result_texts texts;
  const Tessel::Fit_statistics& s = record.Fit.Statistics;
  for (std::size_t j = 0; j < record.Parameters.size(); ++j) {
    const Tessel::Constant_statistics c = j < s.Constants.size() ? s.Constants[j] : Tessel::Constant_statistics{};
    const Parameter_bounds bounds = j < record.Fit.Bounds.size() ? record.Fit.Bounds[j] : Parameter_bounds{};
    texts.Result.push_back(j < record.Fit.Values.size() ? Format_double(record.Fit.Values[j], locale) : std::string());
    texts.Scope.push_back(Scope_text(record.Parameters[j], bounds));
    std::string error, interval, at_bound;
    // A parameter that was not free has no error to estimate, so its interval and bound cells stay
    // blank.
    if (!c.Free) {
      error = "fixed";
    } else {
      error = c.Standard_error ? Format_general(*c.Standard_error, error_digits, locale) : "n/a";
      // An interval known at one end only is left blank.
      if (c.Interval_low && c.Interval_high) {
        interval = Format_general(*c.Interval_low, value_digits, locale) + " to " +
                   Format_general(*c.Interval_high, value_digits, locale);
      }
      if (c.At_bound) at_bound = "yes";
    }
    texts.Standard_error.push_back(error);
    texts.Interval.push_back(interval);
    texts.At_bound.push_back(at_bound);
  }
  texts.Fit_Square = Format_general(s.Ssr, fit_square_digits, locale);
  texts.Correlation_Coef = s.R_square ? Format_general(*s.R_square, r_square_digits, locale) : locale.NaN_symbol;
  // One constant as it is, several each by its name: "KD_1 1E-08 ± 2E-10 M; KD_2 ...".
  const std::size_t derived = std::min(record.Derived_names.size(), record.Fit.Derived.size());
  for (std::size_t d = 0; d < derived; ++d) {
    const auto& constant = record.Fit.Derived[d];
    std::string text = Format_general(constant.Value, value_digits, locale);
    if (constant.Standard_error) text += " ± " + Format_general(*constant.Standard_error, error_digits, locale);
    if (d < record.Derived_units.size() && !record.Derived_units[d].empty()) text += " " + record.Derived_units[d];
    // The name is added last but placed in front, and only when there are several constants to
    // tell apart.
    if (derived > 1) text = record.Derived_names[d] + " " + text;
    texts.KD += (texts.KD.empty() ? "" : "; ") + text;
  }
  for (const std::string& note : record.Fit.Notes) texts.Notes += (texts.Notes.empty() ? "" : "; ") + note;
  return texts;
}

Fit_curves Model_measured_curves(const Cycle_set& cycles, const Number_locale& locale) {
  Fit_curves curves;
  curves.X_title = "Time (s)";
  for (std::size_t c = 0; c < cycles.Cycles.size(); ++c) {
    const Cycle& cycle = cycles.Cycles[c];
    Source_curves source;
    source.Source = static_cast<std::uint32_t>(c);
    source.Label = Concentration_label(cycle.Concentration, c, locale);
    for (std::size_t k = 0; k < cycle.T.size(); ++k) source.Measured.push_back({cycle.T[k], cycle.Y[k]});
    curves.Sources.push_back(std::move(source));
  }
  // Must follow the loop, since clashes show only once every label is there.
  Tell_apart(curves);
  return curves;
}

Fit_curves Model_fit_curves(const Kinetic_model& model, const std::vector<double>& values,
                            const Number_locale& locale) {
  const Cycle_set& cycles = model.Cycles();
  Fit_curves curves = Model_measured_curves(cycles, locale);
  // Values that do not match the model's parameters in number leave just the measured curves,
  // returned before Has_fit is set.
  if (values.size() != model.Parameters().size()) return curves;
  curves.Has_fit = true;
  for (std::size_t c = 0; c < cycles.Cycles.size(); ++c) {
    const Cycle& cycle = cycles.Cycles[c];
    Source_curves& source = curves.Sources[c];
    const std::vector<double> fitted = Tessel::Kinetics::Fitted_curve(model, c, values);
    // Measured minus fitted: 10.5 measured against 10.2 fitted gives 0.3, so points above the
    // curve have positive residuals.
    for (std::size_t k = 0; k < cycle.T.size(); ++k) source.Residuals.push_back({cycle.T[k], cycle.Y[k] - fitted[k]});
    // The curve over each of the cycle's curves, smooth at any width; an association curve's own
    // points after the injection are drawn by its times too.
    std::vector<double> times;
    const std::size_t association = cycle.Association_points;
    // Each phase is spread over its own time range, so no drawn times are placed across the gap
    // between them. The test also protects the index association - 1.
    if (association > 0) Spread(cycle.T.front(), cycle.T[association - 1], Fit_curve_points, times);
    // Must be taken between the two Spread calls: it tells Curve_at how many of the times belong
    // to the association curve.
    const std::size_t drawn_association = times.size();
    if (cycle.T.size() > association) Spread(cycle.T[association], cycle.T.back(), Fit_curve_points, times);
    const std::vector<double> smooth = Tessel::Kinetics::Curve_at(model, c, values, times, drawn_association);
    for (std::size_t k = 0; k < times.size(); ++k) source.Fitted.push_back({times[k], smooth[k]});
  }
  return curves;
}

}  // namespace Brenvale
