/*
 * Turns the command line into an Options value, a request for help or one error text, and holds
 * small calculations that later steps make from those options. Parse_command_line goes through the
 * arguments once and checks values as it meets them, then judges combinations after the loop, when
 * the order of the options no longer matters. What remains is a model fit, a built-in test type or
 * a directive file, tried in that order. The reading helpers signal a bad value with an empty
 * result, and the caller words the message. Files are neither opened nor looked for here.
 */
#include "cli/options.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <limits>

#include "kinetics/model_list.h"
#include "formats/delimited_text.h"
#include "store/test_catalogue.h"

namespace Brenvale::Cli {
namespace {

// Digits only: counts and seeds are not locale numbers, and a sign or a fraction is a typing error.
std::optional<std::uint64_t> Whole_number(const std::string& text) {
  // The limit is 19 digits because the largest such number, 9999999999999999999, still fits in 64
  // bits. Leading zeros count towards it.
  if (text.empty() || text.size() > 19) {
    return std::nullopt;
  }
  std::uint64_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  // from_chars skips no blanks and takes no sign for an unsigned value, and the end test refuses
  // anything after the digits. For 1.5 it stops at the point, before the end, so the text is
  // refused.
  if (error != std::errc() || end != text.data() + text.size()) {
    return std::nullopt;
  }
  return value;
}

// Both limits are inclusive. high must not exceed the 32-bit maximum, or the cast below would drop
// bits; the largest the callers pass is 4294967295.
std::optional<std::uint32_t> In_range(const std::string& text, std::uint64_t low, std::uint64_t high) {
  const auto value = Whole_number(text);
  if (!value || *value < low || *value > high) {
    return std::nullopt;
  }
  return static_cast<std::uint32_t>(*value);
}

// Works byte by byte and goes through unsigned char, because tolower is undefined for negative
// values other than EOF.
std::string Lower_case(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return text;
}

// Splits NAME=MIN,MAX at the first equals sign and the first comma after it. In A=0,inf these are
// at 1 and 3, which gives the name A and the range 0 to infinity. An empty name is refused, but
// the name is not compared with a model's parameters here.
std::optional<Tessel::Kinetics::Named_bound> Read_typed_bound(const std::string& text) {
  const auto equals = text.find('=');
  const auto comma = text.find(',', equals == std::string::npos ? 0 : equals);
  if (equals == std::string::npos || equals == 0 || comma == std::string::npos) return std::nullopt;
  const auto number = [](std::string_view cell) -> std::optional<double> {
    if (cell == "inf") return std::numeric_limits<double>::infinity();
    if (cell == "-inf") return -std::numeric_limits<double>::infinity();
    // The comma parts MIN from MAX, so a number takes a decimal point only.
    const auto parsed = Parse_plain_number(cell);
    if (!parsed || parsed->Decimal == ',') return std::nullopt;
    return parsed->Value;
  };
  const auto low = number(std::string_view(text).substr(equals + 1, comma - equals - 1));
  const auto high = number(std::string_view(text).substr(comma + 1));
  // A range that holds a value: MIN below +inf, MAX above -inf.
  if (!low || !high || !(*low <= *high) || *low == std::numeric_limits<double>::infinity() ||
      *high == -std::numeric_limits<double>::infinity()) {
    // The negated comparison also refuses a NaN. Equal finite limits pass, so 5,5 holds a value
    // fixed, while inf,inf is refused.
    return std::nullopt;
  }
  return Tessel::Kinetics::Named_bound{text.substr(0, equals), *low, *high};
}

}  // namespace

std::optional<std::uint16_t> Test_type_argument(const std::string& text) {
  // A name matches whatever its case, but a number has to match as text, so 1 is found and 01 is
  // not. An empty result is not yet an error, since the caller then tries the model names.
  for (const Test_type_row& type : Test_types()) {
    if (Lower_case(text) == Lower_case(std::string(type.Name)) || text == std::to_string(Type_number(type.Type))) {
      return Type_number(type.Type);
    }
  }
  return std::nullopt;
}

// The outcome is an error, a request for help or the parsed options. The options are moved into
// the result at the end of a successful path, so a failed parse hands out no half-filled set, and
// the first error found ends the parse. cores sets the default number of jobs and the threads to
// share among fits.
Parse_result Parse_command_line(const std::vector<std::string>& arguments, unsigned cores) {
  Parse_result result;
  Options options;
  // A count of 0, which the standard library may report when it does not know the number of cores,
  // is taken as 1.
  options.Cores = cores == 0 ? 1 : cores;
  options.Jobs = options.Cores;
  std::vector<std::string> positional;
  // Kept in the order given, so that the first one can be named in the error if no model turns up.
  std::vector<std::string> model_options;  // options that only a --model fit takes
  std::optional<std::string> type_model;   // --type or --print-directive naming a model
  bool options_ended = false;

  // Returns a copy of the result with the error set, so that a check can end the parse in a single
  // return statement.
  const auto fail = [&result](const std::string& error) {
    result.Error = error;
    return result;
  };

  for (std::size_t i = 0; i < arguments.size(); ++i) {
    std::string argument = arguments[i];
    // An empty argument and a lone dash count as positional, as does whatever follows --, which
    // lets a file name start with a dash.
    if (options_ended || argument.size() < 2 || argument[0] != '-') {
      positional.push_back(argument);
      continue;
    }
    if (argument == "--") {
      options_ended = true;
      continue;
    }
    // Help ends the parse at once: arguments after it are not checked, while an error before it
    // has already returned.
    if (argument == "-h" || argument == "--help") {
      result.Help = true;
      return result;
    }
    if (argument == "--quiet") {
      options.Quiet = true;
      continue;
    }
    if (argument == "--no-refine") {
      options.Refine = false;
      continue;
    }
    if (argument == "--profile") {
      options.Profiles = true;
      continue;
    }
    // The switches above are compared with the whole argument, so --quiet=1 is not one of them and
    // ends as an unknown option.
    std::string name = argument;
    std::optional<std::string> value;
    // Splits at the first equals sign, so --bound=A=0,1 gives the name --bound and the value
    // A=0,1.
    if (const auto equals = argument.find('='); equals != std::string::npos && argument.starts_with("--")) {
      name = argument.substr(0, equals);
      value = argument.substr(equals + 1);
    }
    // The list has to match the branches below. The last branch takes whatever is left as --seed,
    // so a name added here without a branch of its own would be read as a seed.
    static const char* const kWithValue[] = {"--data", "--conc", "--step",    "--repeat", "--results", "--jobs",
                                             "--seed", "--sources", "--type", "--print-directive", "--report",
                                             "--threads", "--model", "--rmax", "--start", "--assoc-start",
                                             "--bulk", "--offset", "--drift", "--bound"};
    bool known = false;
    for (const char* option : kWithValue) {
      known = known || name == option;
    }
    // Tested before the value is fetched, so an unknown option at the end is called unknown and
    // not short of a value.
    if (!known) {
      return fail("unknown option " + argument);
    }
    if (!value) {
      if (i + 1 >= arguments.size()) {
        return fail(name + " needs a value");
      }
      // The next argument is taken as it is, even with a leading dash, and the loop then skips it.
      // With --seed -1 the text -1 thus reaches the range check, which refuses it.
      value = arguments[++i];
    }

    if (name == "--data") {
      if (value->empty()) {
        return fail("--data needs a file");
      }
      options.Sources.push_back({*value, std::nullopt});
    } else if (name == "--conc") {
      // A concentration goes to the latest source: in --data a --data b --conc 1e-9 it belongs to
      // b. It is kept as text here, and a model fit reads the number later with its locale.
      if (options.Sources.empty()) {
        return fail("--conc must follow the --data source it belongs to");
      }
      if (options.Sources.back().Concentration) {
        return fail("--conc given twice for the source " + options.Sources.back().Files);
      }
      options.Sources.back().Concentration = *value;
    } else if (name == "--sources") {
      if (value->empty()) {
        return fail("--sources needs a file");
      }
      if (options.Sources_sheet) {
        return fail("--sources given twice");
      }
      options.Sources_sheet = *value;
    } else if (name == "--type" || name == "--print-directive") {
      // Print_directive still holds what the earlier of the two options set, so a match means that
      // the same option came again. It must therefore be assigned after this test.
      if (options.Type || type_model) {
        return fail(options.Print_directive == (name == "--print-directive")
                        ? name + " given twice"
                        : std::string("--type and --print-directive cannot be given together"));
      }
      // Test types are tried first, then models. Either Type or type_model is set afterwards, and
      // the checks after the loop tell the two kinds of run apart by that.
      options.Type = Test_type_argument(*value);
      if (!options.Type) {
        if (Tessel::Kinetics::Model_named(*value) == nullptr) {
          return fail(name + " must be \"Kd\", \"Kon\", \"Koff\", \"Kon et Koff\", the number 0 to 3 or a model (" +
                      Tessel::Kinetics::Model_names_text() + "), not " + *value);
        }
        type_model = *value;
      }
      options.Print_directive = name == "--print-directive";
    } else if (name == "--step") {
      // Given again, --step takes the last value, as do --repeat, --results, --report, --jobs,
      // --threads and --seed, while --sources and --model refuse a second one.
      const auto step = In_range(*value, 1, 10000);
      if (!step) {
        return fail("--step must be a whole number from 1 to 10000");
      }
      options.Step = *step;
    } else if (name == "--repeat") {
      // The upper limit is that of a signed 32-bit integer, the type in which a model run counts
      // its repetitions.
      const auto repeat = In_range(*value, 0, std::numeric_limits<std::int32_t>::max());
      if (!repeat) {
        return fail("--repeat must be a whole number from 0 to 2147483647");
      }
      options.Repeat = *repeat;
    } else if (name == "--results") {
      if (value->empty()) {
        return fail("--results needs a file");
      }
      options.Results_file = *value;
    } else if (name == "--report") {
      if (value->empty()) {
        return fail("--report needs a folder");
      }
      options.Report_folder = *value;
    } else if (name == "--jobs") {
      const auto jobs = In_range(*value, 1, 4096);
      if (!jobs) {
        return fail("--jobs must be a whole number from 1 to 4096");
      }
      options.Jobs = *jobs;
    } else if (name == "--threads") {
      const auto threads = In_range(*value, 1, 4096);
      if (!threads) {
        return fail("--threads must be a whole number from 1 to 4096");
      }
      options.Threads = *threads;
    } else if (name == "--model") {
      if (!options.Models.empty()) {
        return fail("--model given twice");
      }
      // "1:1,two state": the models to compare, by name.
      std::size_t from = 0;
      // For "1:1,two state" the first comma is at 3, which gives 1:1; from becomes 4, no further
      // comma is found, and the rest, two state, is the last name. An empty piece, as after a
      // trailing comma, is looked up like any other name.
      while (true) {
        const std::size_t comma = value->find(',', from);
        const std::string model = value->substr(from, comma == std::string::npos ? std::string::npos : comma - from);
        if (Tessel::Kinetics::Model_named(model) == nullptr) {
          return fail("--model must be one of " + Tessel::Kinetics::Model_names_text() +
                      " or several of them separated by commas, not " + *value);
        }
        if (std::find(options.Models.begin(), options.Models.end(), model) != options.Models.end()) {
          return fail("--model names " + model + " twice");
        }
        options.Models.push_back(model);
        if (comma == std::string::npos) break;
        from = comma + 1;
      }
    } else if (name == "--rmax" || name == "--start" || name == "--assoc-start" || name == "--bulk" ||
               name == "--offset" || name == "--drift") {
      // Set_term receives the option's name and value together with the terms to change, and a
      // text it returns becomes the error, so the allowed values are not listed here.
      if (const auto error = Tessel::Kinetics::Set_term(name, *value, options.Terms)) {
        return fail(*error);
      }
      model_options.push_back(name);
    } else if (name == "--bound") {
      const auto bound = Read_typed_bound(*value);
      if (!bound) {
        return fail("--bound must be NAME=MIN,MAX with numbers MIN <= MAX, not " + *value);
      }
      options.Bounds.push_back(*bound);
      model_options.push_back(name);
    } else {
      const auto seed = In_range(*value, 0, std::numeric_limits<std::uint32_t>::max());
      if (!seed) {
        return fail("--seed must be a whole number from 0 to 4294967295");
      }
      options.Seed = *seed;
    }
  }

  if (options.Sources_sheet && !options.Sources.empty()) {
    return fail("--sources and --data cannot be given together");
  }
  if (type_model) {
    // The model's built-in settings: a --model fit, or its directive printed.
    const std::string option = options.Print_directive ? "--print-directive" : "--type";
    // Tested before the name is added to Models, where it could no longer be told from one given
    // with --model.
    if (!options.Models.empty()) {
      return fail(option + " and --model cannot be given together");
    }
    if (!options.Sources_sheet && options.Sources.empty()) {
      return fail(option + " " + *type_model + " needs its cycles: --sources SHEET or --data FILES");
    }
    // From here on a model named by --type or --print-directive takes the same path as one named
    // by --model.
    options.Models.push_back(*type_model);
  }
  // Comes after the name from --type has been added, so --type with a model and --offset passes.
  // What is refused is a term or bound beside a directive file or a test type.
  if (options.Models.empty() && !model_options.empty()) {
    return fail(model_options[0] + " belongs to a --model fit");
  }
  if (!options.Models.empty()) {
    // A model fit takes its settings and bounds from the model: no directive, no test type.
    if (options.Type) {
      return fail(std::string(options.Print_directive ? "--print-directive" : "--type") +
                  " and --model cannot be given together");
    }
    if (!positional.empty()) {
      return fail(std::string(type_model ? (options.Print_directive ? "--print-directive" : "--type") : "--model") +
                  " takes no DIRECTIVE_FILE, also got " + positional[0]);
    }
    if (options.Print_directive && options.Models.size() > 1) {
      return fail("--print-directive takes one model");
    }
    if (!options.Sources_sheet && options.Sources.empty()) {
      return fail("--model needs its cycles: --sources SHEET or --data FILES");
    }
    result.Parsed = std::move(options);
    return result;
  }
  // Directive_file stays empty on this path, and Type is what names the settings.
  if (options.Type) {
    // The built-in settings take the directive file's place.
    if (!positional.empty()) {
      return fail(std::string(options.Print_directive ? "--print-directive" : "--type") +
                  " takes no DIRECTIVE_FILE, also got " + positional[0]);
    }
    result.Parsed = std::move(options);
    return result;
  }
  if (positional.empty()) {
    return fail("no DIRECTIVE_FILE given: name one, or --type TYPE to fit with the built-in settings of a test type");
  }
  if (positional.size() > 1) {
    return fail("one DIRECTIVE_FILE only, also got " + positional[1]);
  }
  options.Directive_file = positional[0];
  // An empty argument counts as positional, so a name can be present and still be empty.
  if (options.Directive_file.empty()) {
    return fail("DIRECTIVE_FILE is empty");
  }
  result.Parsed = std::move(options);
  return result;
}

// Written by hand and not derived from the parser, so names, ranges and defaults here have to be
// changed together with kWithValue and the checks in Parse_command_line.
std::string Usage_text() {
  return "usage: tessel-fit [options] DIRECTIVE_FILE\n"
         "       tessel-fit [options] --type TYPE\n"
         "       tessel-fit [--data ... | --sources SHEET] [--step N] --print-directive TYPE\n"
         "       tessel-fit [options] --model NAME [terms] (--sources SHEET | --data FILES ...)\n"
         "       tessel-fit (--sources SHEET | --data FILES ...) [--step N] [terms] --print-directive MODEL\n"
         "  --data FILE[,FILE2]  one data source (block); repeat the option for several sources, in order.\n"
         "                       For \"Kon et Koff\" give the association file, a comma, the dissociation file.\n"
         "  --conc MOLAR         analyte concentration of the --data source before it (\"Kon\", \"Kon et Koff\")\n"
         "  --sources SHEET      the data sources of a sources sheet (tessel-import's cycles.tsv), in place of --data\n"
         "  --step N             read step, as \"Pass over Data\" (default 1)\n"
         "  --repeat N           as \"Nb Test\": the number of repetitions is the larger of N and the directive's lines\n"
         "  --results FILE       results file, created with its header or appended, exactly as the window writes it\n"
         "  --report DIR         also write DIR/fits.csv (every repetition with its errors), DIR/residuals.csv and\n"
         "                       the pictures of the best repetition, and DIR/report.html showing them\n"
         "  --jobs N             repetitions run at once (default: the number of cores)\n"
         "  --threads N          threads inside one fit, the same result for any number (default: the cores\n"
         "                       divided by the repetitions run at once; for a model, fewer on a spot of few\n"
         "                       points; at least 1)\n"
         "  --seed S             repetition r is seeded with S + r, so a run can be repeated exactly\n"
         "  --no-refine          the swarm's own result, without the least-squares refinement\n"
         "  --profile            also the profile-likelihood 95 % intervals of every constant and KD (fits.csv,\n"
         "                       report.html): a few refits per constant, up to 8 times the time of a fit\n"
         "  --type TYPE          no DIRECTIVE_FILE: the built-in settings and bounds of the test type TYPE\n"
         "                       (\"Kd\", \"Kon\", \"Koff\", \"Kon et Koff\" or 0 to 3), Rmax and the levels\n"
         "                       bounded from the largest response of the data; --type MODEL fits as --model MODEL\n"
         "  --print-directive TYPE  write those settings as a directive file to standard output and fit\n"
         "                       nothing; with data, its bounds are those --type would use on them. For a\n"
         "                       model: its terms and its default bounds on the data's first spot; run the\n"
         "                       file as a DIRECTIVE_FILE with the same data\n"
         "  --model NAME[,NAME2] fit the kinetic model NAME (\"1:1\") to every cycle at once; each spot of the\n"
         "                       sheet (its spot column) is one fit; several models are compared, best first.\n"
         "                       Terms: --rmax global|local,\n"
         "                       --start continuity|free (dissociation start), --assoc-start zero|free,\n"
         "                       --bulk none|local, --offset none|global|local, --drift none|local\n"
         "  --bound NAME=MIN,MAX  bounds of a model's parameter (MIN = MAX holds it fixed; inf allowed)\n"
         "  --quiet              no progress bar\n"
         "  -h, --help\n"
         "Exit status: 0 every repetition ran, 1 a message stopped the run, 2 usage error,\n"
         "130 interrupted (Ctrl-C or SIGTERM: the repetitions under way finish and are kept; a second one\n"
         "stops at once).\n";
}

unsigned Threads_per_fit(const Options& options, unsigned jobs) {
  // --threads wins even when jobs times threads exceeds the cores. Otherwise the cores are shared
  // out, rounded down: 8 cores and 3 jobs give 2 threads a fit, while 4 cores and 8 jobs give 0,
  // which is raised to 1. A job count of 0 is divided as 1.
  if (options.Threads) {
    return *options.Threads;
  }
  return std::max(1U, options.Cores / std::max(1U, jobs));
}

unsigned Threads_per_model_fit(const Options& options, unsigned jobs, double points, double point_cost) {
  const unsigned threads = Threads_per_fit(options, jobs);
  if (options.Threads) return threads;
  // The number of threads the work can keep busy. At 2.5 times kPoints_per_fit_thread the floor is
  // 2, so 2 of 8 threads are used; at 0.4 times it is 0, raised to 1. The comparison below is made
  // in double before the cast, so a value too large for unsigned is not converted.
  const double busy = std::floor(points * point_cost / kPoints_per_fit_thread);
  return busy >= threads ? threads : std::max(1U, static_cast<unsigned>(busy));
}

// Splits at the first comma; a further comma stays in the second name. "a" gives a and an empty
// name, "a,b" gives both, and ",b" gives an empty first name, which stands for a dissociation
// alone. Neither name is checked here.
std::pair<std::string, std::string> Split_file_pair(const std::string& files) {
  const auto comma = files.find(',');
  if (comma == std::string::npos) {
    return {files, std::string()};
  }
  return {files.substr(0, comma), files.substr(comma + 1)};
}

}  // namespace Brenvale::Cli
