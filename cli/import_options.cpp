/*
 * Turns the words after the program name into one Import_options, or into the first error met. A
 * single pass over the arguments collects the file names, notes each option name in a list and
 * checks each value by itself through two comma-list readers. Rules that tie options to each other
 * wait until the pass is over, because options may come in any order. Those rules ask the list of
 * names what was typed, since several fields hold 0.0 or empty both by default and when set. The
 * result carries options only when every check has passed.
 */
#include "cli/import_options.h"

#include <algorithm>
#include <charconv>

#include "formats/delimited_text.h"

namespace Brenvale::Cli {
namespace {

// Numbers of the command line are written with a decimal point: commas separate the values.
std::optional<std::vector<double>> Numbers(const std::string& text) {
  // Cuts the text at each comma and gives up on the first piece that is no number, so a caller
  // never sees half a list. A returned list has at least one value, which is why callers may read
  // element 0 without asking for its size.
  std::vector<double> values;
  std::size_t start = 0;
  while (true) {
    // Without a further comma, find gives npos, the largest size, and min turns it into the end of
    // the text. For "10,20" the comma is at 2, then start is 3 and the end is 5, which closes the
    // list.
    const std::size_t comma = std::min(text.find(',', start), text.size());
    const auto number = Parse_plain_number(std::string_view(text).substr(start, comma - start));
    if (!number) return std::nullopt;
    values.push_back(number->Value);
    if (comma == text.size()) return values;
    start = comma + 1;
  }
}

std::optional<std::vector<std::size_t>> Curve_numbers(const std::string& text) {
  std::vector<std::size_t> values;
  std::size_t start = 0;
  while (true) {
    const std::size_t comma = std::min(text.find(',', start), text.size());
    std::size_t value = 0;
    const char* first = text.data() + start;
    const char* last = text.data() + comma;
    const auto [end, error] = std::from_chars(first, last, value);
    // The whole piece must be digits: from_chars stops at the x of "5x", so end falls short of
    // last, and a number too large for size_t sets error. The empty piece is tested first because
    // *first may not be read then. Zero is refused since curves count from 1.
    if (first == last || error != std::errc() || end != last || value == 0 || *first == '+') return std::nullopt;
    values.push_back(value);
    if (comma == text.size()) return values;
    start = comma + 1;
  }
}

}  // namespace

Import_parse_result Parse_import_command_line(const std::vector<std::string>& arguments) {
  Import_parse_result result;
  Import_options options;
  std::vector<std::string> positional;
  std::vector<std::string> given;
  bool options_ended = false;
  // Works on result by reference and returns a copy of it. Parsed is still empty at that point,
  // which is how the caller tells an error from a command line it can run.
  const auto fail = [&result](const std::string& error) {
    result.Error = error;
    return result;
  };

  for (std::size_t i = 0; i < arguments.size(); ++i) {
    const std::string& argument = arguments[i];
    // A lone "-" and an empty argument count as file names here. After "--" everything does, so an
    // export whose name starts with a dash can still be given.
    if (options_ended || argument.size() < 2 || argument[0] != '-') {
      positional.push_back(argument);
      continue;
    }
    if (argument == "--") {
      options_ended = true;
      continue;
    }
    // Help ends the pass at once, so mistakes further along are not reported, while an error
    // before it has already returned.
    if (argument == "-h" || argument == "--help") {
      result.Help = true;
      return result;
    }
    std::string name = argument;
    std::optional<std::string> value;
    // Only the first equals sign splits, so "--out=a=b" gives the value "a=b". A word with a
    // single dash is not split and keeps its whole text as the name.
    if (const auto equals = argument.find('='); equals != std::string::npos && argument.starts_with("--")) {
      name = argument.substr(0, equals);
      value = argument.substr(equals + 1);
    }
    static const char* const kWithValue[] = {"--assoc",     "--dissoc",         "--out",   "--curves",
                                             "--conc",      "--zero-baseline",  "--injection", "--reference",
                                             "--blank",     "--reference-file", "--exclude-after-start",
                                             "--exclude-after-end", "--mw", "--samples"};
    const bool flag = name == "--align-start";
    if (!flag && std::none_of(std::begin(kWithValue), std::end(kWithValue), [&](const char* o) { return name == o; })) {
      return fail("unknown option " + argument);
    }
    // Compares the name without its value, so "--out a --out=b" is caught as well.
    if (std::find(given.begin(), given.end(), name) != given.end()) return fail(name + " given twice");
    given.push_back(name);
    if (flag) {
      if (value) return fail(name + " takes no value");
      options.Align_start = true;
      continue;
    }
    // "--out=" already has a value, an empty one, and takes nothing from the next argument.
    // Otherwise the next argument is used up whatever it starts with, so "--out -h" names a folder
    // and does not ask for help.
    if (!value) {
      if (i + 1 >= arguments.size()) return fail(name + " needs a value");
      value = arguments[++i];
    }

    // The two auto cases must come before the number cases of the same names further down, which
    // would try to read "auto" as a number. The start and end fields then stay at 0.0 and mean
    // nothing; Settings_of leaves them out.
    if (name == "--assoc" && *value == "auto") {
      options.Assoc_auto = true;
    } else if (name == "--dissoc" && *value == "auto") {
      options.Dissoc_auto = true;
    } else if (name == "--injection") {
      const auto times = Numbers(*value);
      // Written as not-below so that equal times are refused, as in "5,5", and a NaN would be too.
      // The size is tested before the second element is read.
      if (!times || times->size() != 2 || !((*times)[0] < (*times)[1])) {
        return fail("--injection must be START,END in seconds, START below END");
      }
      options.Injection_start = (*times)[0];
      options.Injection_end = (*times)[1];
    } else if (name == "--reference" || name == "--blank") {
      const auto curves = Curve_numbers(*value);
      if (!curves || curves->size() != 1) return fail(name + " must be one curve number from 1");
      (name == "--reference" ? options.Reference : options.Blank) = curves->front();
    } else if (name == "--samples") {
      if (value->empty()) return fail("--samples needs a file");
      options.Samples_file = *value;
    } else if (name == "--reference-file") {
      if (value->empty()) return fail("--reference-file needs a file");
      options.Reference_file = *value;
    } else if (name == "--exclude-after-start" || name == "--exclude-after-end" || name == "--mw") {
      const auto seconds = Numbers(*value);
      const bool mw = name == "--mw";
      // One check for three options: 0 is allowed for the two exclusion times, which then leave
      // out no time, but not for a molecular weight.
      if (!seconds || seconds->size() != 1 || !((*seconds)[0] >= 0.0) || (mw && !((*seconds)[0] > 0.0))) {
        return fail(mw ? std::string("--mw must be a molecular weight in g/mol above 0")
                       : name + " must be SECONDS, 0 or more");
      }
      (name == "--mw" ? options.Molecular_weight
                      : name == "--exclude-after-start" ? options.Exclude_after_start : options.Exclude_after_end) =
          seconds->front();
    } else if (name == "--assoc") {
      const auto times = Numbers(*value);
      if (!times || times->size() != 2 || !((*times)[0] < (*times)[1])) {
        return fail("--assoc must be START,END in seconds, START below END");
      }
      options.Assoc_start = (*times)[0];
      options.Assoc_end = (*times)[1];
    } else if (name == "--dissoc") {
      const auto times = Numbers(*value);
      // One value is a start alone and leaves Dissoc_end empty; two must be in rising order.
      if (!times || times->size() > 2 || (times->size() == 2 && !((*times)[0] < (*times)[1]))) {
        return fail("--dissoc must be START or START,END in seconds, START below END");
      }
      options.Dissoc_start = (*times)[0];
      if (times->size() == 2) options.Dissoc_end = (*times)[1];
    } else if (name == "--out") {
      if (value->empty()) return fail("--out needs a folder");
      options.Out_folder = *value;
    } else if (name == "--curves") {
      const auto curves = Curve_numbers(*value);
      if (!curves) return fail("--curves must be curve numbers from 1, separated by commas");
      for (std::size_t k = 0; k < curves->size(); ++k) {
        // Looks for curve k among those before it; the search ending at position k means it is
        // new. For "3,5,3" the last 3 is found at position 0 and named in the error.
        if (std::find(curves->begin(), curves->begin() + static_cast<std::ptrdiff_t>(k), (*curves)[k]) !=
            curves->begin() + static_cast<std::ptrdiff_t>(k)) {
          return fail("--curves names curve " + std::to_string((*curves)[k]) + " twice");
        }
      }
      options.Curves = *curves;
    } else if (name == "--conc") {
      const auto molar = Numbers(*value);
      if (!molar || std::any_of(molar->begin(), molar->end(), [](double c) { return !(c > 0.0); })) {
        return fail("--conc must be concentrations in mol/L above 0, separated by commas");
      }
      options.Concentrations = *molar;
    } else {
      // Whatever name is left lands here, which is --zero-baseline as long as every other name in
      // kWithValue has its own branch above. A name added to the table alone would be read as a
      // baseline.
      const auto seconds = Numbers(*value);
      // Only the length must be above 0; the optional END may be any number. "30,100" stands for
      // the 30 seconds before 100.
      if (!seconds || seconds->size() > 2 || !((*seconds)[0] > 0.0)) {
        return fail("--zero-baseline must be SECONDS above 0, or SECONDS,END");
      }
      options.Baseline_seconds = (*seconds)[0];
      if (seconds->size() == 2) options.Baseline_end = (*seconds)[1];
    }
  }

  const auto has = [&](const char* name) { return std::find(given.begin(), given.end(), name) != given.end(); };
  const bool any_cut = has("--assoc") || has("--dissoc") || has("--out");
  // All three or none: two of them, or one, would leave a cut without a phase or a folder.
  if (any_cut && !(has("--assoc") && has("--dissoc") && has("--out"))) {
    return fail("cutting needs --assoc, --dissoc and --out together");
  }
  if (!any_cut && (has("--curves") || has("--conc") || has("--zero-baseline"))) {
    return fail("--curves, --conc and --zero-baseline need --assoc, --dissoc and --out");
  }
  for (const char* cut_only : {"--injection", "--reference", "--blank", "--reference-file", "--align-start",
                               "--exclude-after-start", "--exclude-after-end", "--mw", "--samples"}) {
    if (!any_cut && has(cut_only)) return fail(std::string(cut_only) + " needs --assoc, --dissoc and --out");
  }
  if (options.Reference && options.Blank && *options.Reference == *options.Blank) {
    return fail("--reference and --blank name the same curve");
  }
  if (options.Reference && !options.Reference_file.empty()) {
    return fail("--reference and --reference-file: give one reference");
  }
  // When --curves was not given the list is empty and nothing can clash here. With "--curves 1,2,3
  // --blank 3" the blank would be subtracted from itself, so it is refused.
  for (const auto& [number, option] : {std::pair{options.Reference, "--reference"}, std::pair{options.Blank, "--blank"}}) {
    if (number && std::find(options.Curves.begin(), options.Curves.end(), *number) != options.Curves.end()) {
      return fail(std::string(option) + " curve " + std::to_string(*number) + " is also one of --curves");
    }
  }
  options.Cut = any_cut;
  // With auto on either side, one of the two times is not known yet and the comparison would use a
  // meaningless 0.0. Equal times pass: "--assoc 100,200 --dissoc 200" puts the point at 200 in the
  // dissociation only, as the association stops before its END.
  if (options.Cut && !options.Assoc_auto && !options.Dissoc_auto && options.Dissoc_start < options.Assoc_end) {
    return fail("--dissoc must start at or after the end of --assoc");
  }
  // Can only be compared when both lists were typed; without --curves the number of curves depends
  // on the export, which has not been read here.
  if (!options.Curves.empty() && !options.Concentrations.empty() &&
      options.Curves.size() != options.Concentrations.size()) {
    return fail("--conc needs one concentration per curve of --curves: got " +
                std::to_string(options.Concentrations.size()) + " for " + std::to_string(options.Curves.size()) +
                " curves");
  }
  if (positional.empty()) return fail("no EXPORT given");
  if (positional.size() > 1) return fail("one EXPORT only, also got " + positional[1]);
  options.Export_file = positional[0];
  if (options.Export_file.empty()) return fail("EXPORT is empty");
  // The one place that fills Parsed, after every check. The options are moved out, so nothing may
  // read them below this line.
  result.Parsed = std::move(options);
  return result;
}

// Kept by hand: a new option needs its line here, its name in kWithValue or the flag test, and its
// own branch in the parser.
std::string Import_usage_text() {
  return "usage: tessel-import EXPORT\n"
         "       tessel-import --assoc START,END|auto --dissoc START[,END]|auto --out DIR [options] EXPORT\n"
         "  Without --out: lists the curves of EXPORT, one line each: number, legend, points, first and last time;\n"
         "  for an Octet .frd file, its steps: number, type, name, sample, concentration, molar concentration,\n"
         "  points, first and last time, and the cycle (an association step and the dissociation after it).\n"
         "  --assoc START,END        association: the points with START <= t < END, times as in the export\n"
         "  --dissoc START[,END]     dissociation: the points from START (to END), times shifted to start at 0\n"
         "  --out DIR                folder for assoc_cN.txt, dissoc_cN.txt and cycles.tsv (created if missing)\n"
         "  --curves N1,N2,...       the curves to cut, by number (default: every curve but fitted curves)\n"
         "  --conc C1,C2,...         concentration in mol/L of each curve cut, in order, for cycles.tsv\n"
         "  --zero-baseline S[,END]  subtract from each curve its mean response over END - S <= t < END\n"
         "                           (END: the association START when not given)\n"
         "  --assoc auto             association from the injection start to its end; --dissoc auto: from its end.\n"
         "                           The injection times are those an .frd file states, or else those found from\n"
         "                           the bulk steps of the data (the median over the cycles when they agree);\n"
         "                           both are written to cycles.tsv as injection_start_s and injection_end_s\n"
         "  --injection START,END    the injection times, in place of those found\n"
         "  --reference N            subtract curve N (a reference flow cell or sensor) from every curve cut,\n"
         "                           read on each curve's times by linear interpolation\n"
         "  --reference-file FILE    subtract from curve N of EXPORT curve N of FILE (a reference sensor's file)\n"
         "  --blank N                subtract curve N, a blank (zero-concentration) cycle, from every curve cut,\n"
         "                           after the reference (double referencing)\n"
         "  --align-start            every time less its curve's injection start, so that the injection starts at 0\n"
         "                           (the times of --assoc and --dissoc are then on that axis)\n"
         "  --exclude-after-start S  the fit leaves out the points of S seconds after the injection start\n"
         "  --exclude-after-end S    and of S seconds after its end (exclude_after_start_s and\n"
         "                           exclude_after_end_s in cycles.tsv)\n"
         "  --mw G_PER_MOL           molecular weight, to read a legend's mass concentration (µg/mL) in mol/L\n"
         "  --samples SHEET          per curve label (column label) its conc_mol_per_l, injection_start_s and\n"
         "                           injection_end_s, for an export without them (a Label,X1,Y1,... CSV)\n"
         "  -h, --help\n"
         "Times and concentrations on the command line and in cycles.tsv are written with a decimal point;\n"
         "the cut files follow the locale (LC_ALL, LC_NUMERIC, LANG), as tessel-fit reads them.\n"
         "Exit status: 0 done, 1 a message stopped the import, 2 usage error.\n";
}

}  // namespace Brenvale::Cli
