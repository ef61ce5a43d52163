/*
 * Cuts chosen curves of an export into association and dissociation parts and writes them as text
 * files with a sheet of rows. Prepare_cycles checks the curve numbers and settles the injection
 * times on the raw curves; then, curve by curve, it subtracts reference and blank, shifts the
 * times if asked, cuts the windows and fills the row. The unit functions turn a legend's
 * concentration into the mol/L of that row. A failure comes back as a message without cycles,
 * while warnings gather beside the result. Write_cycle_files takes that result and puts it on
 * disk.
 */
#include "treatment/cycle_import.h"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "formats/delimited_text.h"
#include "treatment/exclusion.h"
#include "treatment/injection_edges.h"
#include "treatment/referencing.h"

namespace Brenvale {
namespace {

const std::string kMicro = "\xC2\xB5";  // µ
const std::string kMu = "\xCE\xBC";     // Greek mu, which some files write for µ

// The text with µ written u, for comparing units.
std::string Plain_unit(const std::string& text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    // Near the end of the text compare() sees fewer bytes than the sign has and finds them
    // unequal, so a lone last byte is copied as it is.
    if (text.compare(i, kMicro.size(), kMicro) == 0 || text.compare(i, kMu.size(), kMu) == 0) {
      out += 'u';
      ++i;  // both are two bytes
    } else {
      out += text[i];
    }
  }
  return std::string(Trim_blanks(out));
}

std::string Lower(std::string text) {
  for (char& c : text) {
    // Shifts ASCII letters alone, so the bytes of UTF-8 signs pass unchanged and the result does
    // not hang on the C locale.
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return text;
}

// Windows are half-open: a point at the end time is outside. Without an end the window runs on to
// the last point.
std::string Window_text(double start, const std::optional<double>& end) {
  if (!end) return "t >= " + Shortest_text(start) + " s";
  return Shortest_text(start) + " <= t < " + Shortest_text(*end) + " s";
}

std::string Curve_name(const std::string& name, std::size_t number, const Export_curve& curve) {
  return name + ", curve " + std::to_string(number) + " (" + Quoted_text(curve.Legend) + ")";
}

// A short number for a warning.
std::string Brief(double value) { return Format_general(value, 6, Number_locale{}); }

}  // namespace

// Factor leads to mol/L for a molar unit and to g/L for a mass unit. Molar names are tried first,
// with their case; "MM" matches none of them, and as "mm" it matches no mass unit either, so it
// gives nullopt.
std::optional<Concentration_unit> Concentration_unit_of(const std::string& text) {
  const std::string unit = Plain_unit(text);
  // Molar units keep their case: "mM" is not "MM".
  static const std::pair<const char*, double> molar[] = {{"M", 1.0},   {"mM", 1e-3},  {"uM", 1e-6},
                                                         {"nM", 1e-9}, {"pM", 1e-12}, {"fM", 1e-15}};
  for (const auto& [name, factor] : molar) {
    if (unit == name) return Concentration_unit{std::string(name) == "uM" ? kMicro + "M" : name, false, factor};
  }
  // Mass units per volume; a bare mass ("µg", as exports cut it short) is per millilitre.
  static const std::pair<const char*, double> mass[] = {
      {"g/l", 1.0},   {"mg/ml", 1.0}, {"ug/ml", 1e-3}, {"ng/ml", 1e-6}, {"mg/l", 1e-3},
      {"ug/l", 1e-6}, {"ng/l", 1e-9}, {"mg", 1.0},     {"ug", 1e-3},    {"ng", 1e-6}};
  const std::string lower = Lower(unit);
  for (const auto& [name, factor] : mass) {
    if (lower == name) {
      std::string shown = name;
      // Traced for "ug": it becomes "ug/ml", then "µg/ml", then "µg/mL". A bare mass and its full
      // form thus end with the same Name, which Run_concentration_unit relies on when it compares
      // names.
      if (shown.find('/') == std::string::npos) shown += "/ml";
      if (shown[0] == 'u') shown = kMicro + shown.substr(1);
      shown.back() = shown.back() == 'l' ? 'L' : shown.back();
      return Concentration_unit{shown, true, factor};
    }
  }
  return std::nullopt;
}

// Finds the one unit the measured curves agree on. Fitted curves and those without a unit have no
// say; two different names, such as "nM" and "µM", give nullopt instead of a guess.
std::optional<Concentration_unit> Run_concentration_unit(const std::vector<Export_curve>& curves) {
  std::optional<Concentration_unit> run;
  std::vector<std::string> cut_short;
  for (const Export_curve& curve : curves) {
    if (curve.Fitted || curve.Concentration_unit.empty()) continue;
    if (const auto unit = Concentration_unit_of(curve.Concentration_unit)) {
      if (run && run->Name != unit->Name) return std::nullopt;
      run = unit;
    } else {
      // A text that reads as no unit is kept for later, since the run's unit may not be known yet
      // at this curve.
      cut_short.push_back(Plain_unit(curve.Concentration_unit));
    }
  }
  if (!run) return std::nullopt;
  // A unit cut short must be the start of the run's unit.
  const std::string full = Lower(Plain_unit(run->Name));
  for (const std::string& part : cut_short) {
    // With the run in "µg/mL", full is "ug/ml": a cut "ug/m" passes and "ng/" fails. A part longer
    // than full cannot match, as compare() stops at the end of full.
    if (full.compare(0, part.size(), Lower(part)) != 0) return std::nullopt;
  }
  return run;
}

// A molar value the curve already carries wins over its legend. Otherwise a mass needs the
// molecular weight: 10 µg/mL is 10 * 1e-3 = 0.01 g/L, and at 50000 g/mol that gives 2e-7 mol/L.
std::optional<double> Molar_concentration(const Export_curve& curve, const std::optional<Concentration_unit>& unit,
                                          std::optional<double> molecular_weight) {
  if (curve.Molar_concentration) return curve.Molar_concentration;
  if (!curve.Concentration || !unit) return std::nullopt;
  if (!unit->Mass) return *curve.Concentration * unit->Factor;
  // Written as a negated comparison so that NaN is refused along with zero and negative weights.
  if (!molecular_weight || !(*molecular_weight > 0.0)) return std::nullopt;
  return *curve.Concentration * unit->Factor / *molecular_weight;
}

Prepared_cycles Prepare_cycles(const Export_read& read, const Cycle_settings& settings, const Number_locale& locale,
                               const std::string& name) {
  Prepared_cycles out;
  // Drops the cycles finished so far, so a caller never gets part of a run; warnings already
  // gathered stay in the result.
  const auto fail = [&out](const std::string& message) {
    out.Cycles.clear();
    out.Message = message;
    return out;
  };
  const std::size_t count = read.Curves.size();
  // Curve numbers count from 1, so 0 is refused here, and the code below subtracts 1 to index
  // read.Curves.
  for (const auto& [number, what] : {std::pair{settings.Reference, "reference"}, std::pair{settings.Blank, "blank"}}) {
    if (number && (*number == 0 || *number > count)) {
      return fail("Error: " + name + ": no " + what + " curve " + std::to_string(*number) + "; it holds " +
                  std::to_string(count) + " curves");
    }
  }
  std::vector<std::size_t> chosen = settings.Curves;
  if (chosen.empty()) {
    for (std::size_t k = 0; k < count; ++k) {
      // An unset Reference or Blank is an empty optional, which is unequal to any number and so
      // excludes nothing.
      if (!read.Curves[k].Fitted && k + 1 != settings.Reference && k + 1 != settings.Blank) chosen.push_back(k + 1);
    }
    if (chosen.empty()) return fail("Error: " + name + ": no measured curve to cut");
    if (!settings.Concentrations.empty() && settings.Concentrations.size() != chosen.size()) {
      return fail("Error: " + name + ": --conc needs one concentration per measured curve: got " +
                  std::to_string(settings.Concentrations.size()) + " for " + std::to_string(chosen.size()) + " curves");
    }
  }
  for (const std::size_t number : chosen) {
    if (number == 0 || number > count) {
      return fail("Error: " + name + ": no curve " + std::to_string(number) + "; it holds " + std::to_string(count) +
                  " curves");
    }
  }
  if (settings.Reference_export) {
    // A reference file pairs by number: curve 3 is referenced by curve 3 of that file, so it must
    // reach the highest chosen number.
    for (const std::size_t number : chosen) {
      if (number > settings.Reference_export->Curves.size()) {
        return fail("Error: " + name + ": the reference file has no curve " + std::to_string(number) + "; it holds " +
                    std::to_string(settings.Reference_export->Curves.size()) + " curves");
      }
    }
  }

  // Injection times, on the raw curves: referencing takes the bulk steps away.
  const bool auto_windows = !settings.Assoc_start || !settings.Assoc_end || !settings.Dissoc_start;
  const bool typed = settings.Injection_start.has_value() || settings.Injection_end.has_value();
  const bool need_injection = auto_windows || settings.Align_start || settings.Find_injection || typed ||
                              settings.Exclude_after_start || settings.Exclude_after_end;
  // Runs parallel to chosen. When no injection is needed the entries stay empty, and the copies
  // made below then lose even the times the export gave.
  std::vector<Injection_edges> edges(chosen.size());
  if (need_injection) {
    std::vector<std::size_t> found;  // cycles whose edges come from the data, to share the run's schedule
    std::vector<Injection_edges> found_edges;
    for (std::size_t k = 0; k < chosen.size(); ++k) {
      const Export_curve& curve = read.Curves[chosen[k] - 1];
      Injection_edges e{curve.Injection_start, curve.Injection_end};
      if (!e.Start || !e.End) {
        const Injection_edges data = Find_injection_edges(curve.X, curve.Y);
        // A curve with one time from the export keeps it and takes just the other from its data.
        // It stays out of the shared schedule, which would overwrite the time it came with.
        if (!e.Start && !e.End) {
          found.push_back(k);
          found_edges.push_back(data);
        }
        if (!e.Start) e.Start = data.Start;
        if (!e.End) e.End = data.End;
      }
      edges[k] = e;
    }
    std::vector<const Export_curve*> found_curves;
    for (const std::size_t k : found) found_curves.push_back(&read.Curves[chosen[k] - 1]);
    // The list is empty when no curve lacks both times, so Mean_curve has to accept that. With a
    // single curve the mean would add nothing to its own edges, so empty edges are passed instead.
    const Export_curve mean = Mean_curve(found_curves);
    const std::vector<Injection_edges> shared = Run_injection_edges(
        found_edges, found.size() > 1 ? Find_injection_edges(mean.X, mean.Y) : Injection_edges{});
    // found holds positions in chosen, not curve numbers, and runs in step with found_edges;
    // shared must keep that order and length.
    for (std::size_t j = 0; j < found.size(); ++j) edges[found[j]] = shared[j];
    // Typed times come last so that they override both the export's times and the found ones, on
    // every cycle alike.
    for (Injection_edges& e : edges) {
      if (settings.Injection_start) e.Start = settings.Injection_start;
      if (settings.Injection_end) e.End = settings.Injection_end;
    }
  }

  // The blank as referenced, subtracted from every cycle.
  const auto reference_of = [&](std::size_t number) -> const Export_curve* {
    if (settings.Reference) return &read.Curves[*settings.Reference - 1];
    // The chosen numbers were checked against the reference file above but the blank's was not,
    // hence the size test: a blank beyond the file's end gets null and is used unreferenced.
    if (settings.Reference_export && number <= settings.Reference_export->Curves.size()) {
      return &settings.Reference_export->Curves[number - 1];
    }
    return nullptr;
  };
  std::optional<Export_curve> blank;
  if (settings.Blank) {
    blank = read.Curves[*settings.Blank - 1];
    // The blank has to lose its reference first, or the reference signal would be taken off the
    // cycles twice. With curve 12, blank 5 and reference 2 at one time, the result is (12 - 2) -
    // (5 - 2) = 7.
    if (const Export_curve* reference = reference_of(*settings.Blank)) {
      std::size_t dropped = 0;
      blank = Subtract_curve(*blank, *reference, dropped);
    }
  }

  const std::optional<Concentration_unit> run_unit = Run_concentration_unit(read.Curves);
  std::vector<double> steps;
  for (std::size_t k = 0; k < chosen.size(); ++k) {
    const std::size_t number = chosen[k];
    const Export_curve& raw = read.Curves[number - 1];
    const std::string curve_name = Curve_name(name, number, raw);
    Export_curve curve = raw;
    // The steps below read the edges from this copy, so they have to survive Subtract_curve and
    // Shift_times.
    curve.Injection_start = edges[k].Start;
    curve.Injection_end = edges[k].End;
    std::size_t dropped = 0;
    if (const Export_curve* reference = reference_of(number)) {
      curve = Subtract_curve(curve, *reference, dropped);
      if (curve.X.empty())
        return fail("Error: " + curve_name + ": no time of it lies within the reference curve's times");
    }
    if (blank) {
      std::size_t blank_dropped = 0;
      curve = Subtract_curve(curve, *blank, blank_dropped);
      dropped += blank_dropped;
      if (curve.X.empty()) return fail("Error: " + curve_name + ": no time of it lies within the blank curve's times");
    }
    if (dropped > 0) {
      out.Warnings.push_back("Warning: " + curve_name + ": " + std::to_string(dropped) +
                             " points outside the reference or blank curve's times are left out");
    }
    if (settings.Align_start) {
      if (!curve.Injection_start) {
        return fail("Error: " + curve_name + ": no injection start found in the data to put at time 0; give it");
      }
      // The windows are cut after this shift, so typed window times are compared with the shifted
      // times.
      curve = Shift_times(curve, *curve.Injection_start);
    }
    // One entry per cycle, in the same order as out.Cycles, because any failure below leaves the
    // function; the sampling check at the end relies on that.
    steps.push_back(Time_step(curve));

    Cut_windows windows;
    // Called just for a window time that was not typed. The first missing edge sets the message
    // and later ones leave it alone, so a missing start is reported before a missing end.
    const auto injection = [&](const std::optional<double>& time, const char* edge) -> std::optional<double> {
      if (!time && out.Message.empty()) {
        out.Message = "Error: " + curve_name + ": no injection " + edge +
                      " found in the data (no bulk step stands out); give the times of the cut";
      }
      return time;
    };
    const auto start = settings.Assoc_start ? settings.Assoc_start : injection(curve.Injection_start, "start");
    const auto end = settings.Assoc_end ? settings.Assoc_end : injection(curve.Injection_end, "end");
    // Without a typed start the dissociation begins at the injection end, even if the association
    // was given another end.
    const auto dissoc = settings.Dissoc_start ? settings.Dissoc_start : injection(curve.Injection_end, "end");
    if (!start || !end || !dissoc) return fail(out.Message);
    // Equal times are refused as well, since a half-open window from 100 to 100 holds nothing.
    if (!(*start < *end)) {
      return fail("Error: " + curve_name + ": the association window " + Window_text(*start, *end) + " holds no time");
    }
    windows.Assoc_start = *start;
    windows.Assoc_end = *end;
    windows.Dissoc_start = *dissoc;
    windows.Dissoc_end = settings.Dissoc_end;
    windows.Baseline_seconds = settings.Baseline_seconds;
    windows.Baseline_end = settings.Baseline_end;

    Prepared_cycle cycle;
    cycle.Number = number;
    cycle.Cut = Cut_curve(curve, windows, locale);
    if (cycle.Cut.Problem != Cut_problem::None) {
      std::string message = "Error: " + curve_name + ": no point in the ";
      if (cycle.Cut.Problem == Cut_problem::No_association) {
        message += "association window, " + Window_text(windows.Assoc_start, windows.Assoc_end);
      } else if (cycle.Cut.Problem == Cut_problem::No_dissociation) {
        message += "dissociation window, " + Window_text(windows.Dissoc_start, windows.Dissoc_end);
      } else {
        const double to = windows.Baseline_end.value_or(windows.Assoc_start);
        message += "baseline window, " + Window_text(to - *windows.Baseline_seconds, to);
      }
      return fail(message);
    }
    // Can arise just with a typed association start; the default one is the injection start
    // itself.
    if (curve.Injection_start && windows.Assoc_start < *curve.Injection_start) {
      const auto before = std::count_if(cycle.Cut.Association.X.begin(), cycle.Cut.Association.X.end(),
                                        [&](double t) { return t < *curve.Injection_start; });
      if (before > 0) {
        out.Warnings.push_back("Warning: " + curve_name + ": the association holds " + std::to_string(before) +
                               " points before the injection start at " + Brief(*curve.Injection_start) + " s");
      }
    }

    Source_row& row = cycle.Row;
    row.Index = static_cast<std::int64_t>(number);
    row.Cycle = raw.Cycle;
    row.Concentration_label = raw.Concentration;
    // A given list is read by place among the chosen curves, the typed values by curve number. The
    // legend comes last, read with the run's unit rather than the curve's own, which may be cut
    // short.
    if (!settings.Concentrations.empty()) {
      row.Concentration = settings.Concentrations[k];
    } else if (number <= settings.Typed_concentrations.size() && settings.Typed_concentrations[number - 1]) {
      row.Concentration = settings.Typed_concentrations[number - 1];
    } else {
      row.Concentration = Molar_concentration(raw, run_unit, settings.Molecular_weight);
    }
    row.Assoc_file = "assoc_c" + std::to_string(number) + ".txt";
    row.N_assoc = static_cast<std::int64_t>(cycle.Cut.Association.X.size());
    row.Dissoc_file = "dissoc_c" + std::to_string(number) + ".txt";
    row.N_dissoc = static_cast<std::int64_t>(cycle.Cut.Dissociation.X.size());
    row.Dissoc_t0 = cycle.Cut.Dissoc_t0;
    if (need_injection) {
      row.Injection_start = curve.Injection_start;
      row.Injection_end = curve.Injection_end;
      // Edges that coincide or run backwards are both left out of the row; the cut itself is
      // already made and keeps its windows.
      if (row.Injection_start && row.Injection_end && !(*row.Injection_start < *row.Injection_end)) {
        row.Injection_start.reset();
        row.Injection_end.reset();
      }
    }
    row.Exclude_after_start = settings.Exclude_after_start;
    row.Exclude_after_end = settings.Exclude_after_end;
    for (const auto& [axis, phase] : {std::pair{Curve_axis::Association, &cycle.Cut.Association},
                                      std::pair{Curve_axis::Dissociation, &cycle.Cut.Dissociation}}) {
      const std::vector<bool> excluded = Excluded_points(row, axis, phase->X);
      // all_of is true for an empty list, so without the first test a phase with no exclusion
      // flags would be reported as wholly excluded.
      if (!excluded.empty() && std::all_of(excluded.begin(), excluded.end(), [](bool e) { return e; })) {
        out.Warnings.push_back("Warning: " + curve_name + ": the exclusion windows leave no point of the " +
                               (axis == Curve_axis::Association ? "association" : "dissociation"));
      }
    }
    // Moved last, as the warnings above still read curve; raw points into read and is not touched.
    cycle.Curve = std::move(curve);
    out.Cycles.push_back(std::move(cycle));
  }

  // What a user must see before fitting.
  std::string missing;
  bool mass_without_weight = false;
  for (const Prepared_cycle& c : out.Cycles) {
    if (c.Row.Concentration) continue;
    missing += (missing.empty() ? "" : ", ") + std::to_string(c.Number);
    const Export_curve& raw = read.Curves[c.Number - 1];
    // Set just when run_unit holds a value, which makes the run_unit->Name in the message below
    // valid.
    mass_without_weight = mass_without_weight || (raw.Concentration && run_unit && run_unit->Mass);
  }
  if (!missing.empty()) {
    // The separator tells the number: "2, 5" holds a comma and reads "curves 2, 5", a lone "2"
    // reads "curve 2".
    out.Warnings.push_back("Warning: " + name + ": no concentration in mol/L for curve" +
                           (missing.find(',') != std::string::npos ? "s " : " ") + missing +
                           (mass_without_weight ? ": the legends give " + run_unit->Name +
                                                      "; give the molecular weight or the concentrations"
                                                : "; give the concentrations"));
  }
  // A titration runs from the lowest concentration up: a fall along the cycle order is often a slip
  // (equal ones are replicates).
  {
    std::vector<const Prepared_cycle*> ordered;
    for (const Prepared_cycle& c : out.Cycles) {
      const Export_curve& raw = read.Curves[c.Number - 1];
      // A curve without a cycle number or without any concentration cannot be placed, so the
      // comparison skips over it. The filter also ensures that the dereferences in the sort and in
      // value() find something.
      if (raw.Cycle && (c.Row.Concentration || raw.Concentration)) ordered.push_back(&c);
    }
    std::stable_sort(ordered.begin(), ordered.end(), [&](const Prepared_cycle* a, const Prepared_cycle* b) {
      return *read.Curves[a->Number - 1].Cycle < *read.Curves[b->Number - 1].Cycle;
    });
    const auto value = [&](const Prepared_cycle* c) {
      return c->Row.Concentration ? *c->Row.Concentration : *read.Curves[c->Number - 1].Concentration;
    };
    for (std::size_t i = 1; i < ordered.size(); ++i) {
      if (value(ordered[i]) < value(ordered[i - 1])) {
        out.Warnings.push_back(
            "Warning: " + name + ": the concentrations do not increase with the cycle order: cycle " +
            std::to_string(*read.Curves[ordered[i]->Number - 1].Cycle) + " (" + Brief(value(ordered[i])) +
            ") after cycle " + std::to_string(*read.Curves[ordered[i - 1]->Number - 1].Cycle) + " (" +
            Brief(value(ordered[i - 1])) + ")");
        // One fall is enough to warn; a run listed from high to low would otherwise give a line
        // per cycle.
        break;
      }
    }
  }
  if (!steps.empty()) {
    const auto [low, high] = std::minmax_element(steps.begin(), steps.end());
    // Steps within 1 % count as equal: 1 s beside 1.005 s passes, 1 s beside 1.02 s warns. A
    // smallest step of zero or less skips the check.
    if (*low > 0.0 && *high > *low * 1.01) {
      out.Warnings.push_back("Warning: " + name + ": the curves are sampled at different time steps: curve " +
                             std::to_string(out.Cycles[static_cast<std::size_t>(low - steps.begin())].Number) +
                             " every " + Brief(*low) + " s, curve " +
                             std::to_string(out.Cycles[static_cast<std::size_t>(high - steps.begin())].Number) +
                             " every " + Brief(*high) + " s");
    }
  }
  return out;
}

// Returns an empty string on success, otherwise the message of the first failure; files written
// before it stay in the folder.
std::string Write_cycle_files(const std::string& folder, const Prepared_cycles& cycles) {
  namespace fs = std::filesystem;
  std::error_code error;
  fs::create_directories(folder, error);
  // create_directories also returns false for a folder that already exists, so the error code and
  // is_directory decide instead of its result.
  if (error || !fs::is_directory(folder, error)) return "Error: Cannot create folder: " + folder;
  std::vector<Source_row> rows;
  // Holds pointers to texts owned by cycles and to the local sheet, so both must outlive the
  // writing loop.
  std::vector<std::pair<fs::path, const std::string*>> files;
  for (const Prepared_cycle& c : cycles.Cycles) {
    files.emplace_back(fs::path(folder) / c.Row.Assoc_file, &c.Cut.Association.Text);
    files.emplace_back(fs::path(folder) / c.Row.Dissoc_file, &c.Cut.Dissociation.Text);
    rows.push_back(c.Row);
  }
  std::ostringstream sheet_text;
  Write_sources_sheet(sheet_text, rows);
  const std::string sheet = sheet_text.str();
  // The sheet goes last: if a phase file fails, no new sheet is written that names files which are
  // not there.
  files.emplace_back(fs::path(folder) / "cycles.tsv", &sheet);
  for (const auto& [path, bytes] : files) {
    // Binary mode keeps line ends as they are in the text on every platform; trunc replaces a file
    // from an earlier run.
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    if (out) out.write(bytes->data(), static_cast<std::streamsize>(bytes->size()));
    // Closing flushes the buffer, so a full disk may show up just here; the stream is therefore
    // tested after it.
    if (out) out.close();
    if (!out) return "Error: Cannot write file: " + path.string();
  }
  return "";
}

}  // namespace Brenvale
