// The command line of tessel-fit: what one batch fit is asked to do, and the usage text.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "kinetics/global_fit.h"
#include "kinetics/terms.h"

namespace Brenvale::Cli {

// One data source (block): one curve file, or for "Kon et Koff" the text naming both files.
struct Data_source {
  std::string Files;               // as given to --data
  std::optional<std::string> Concentration;  // --conc text, read later in the user's locale
};

struct Options {
  std::string Directive_file;  // empty with Type
  // --type or --print-directive: the built-in settings of this test type, in place of a directive file.
  std::optional<std::uint16_t> Type;
  bool Print_directive = false;  // --print-directive: write the directive of those settings, fit nothing
  std::vector<Data_source> Sources;
  std::optional<std::string> Sources_sheet;  // --sources: a sources sheet in place of --data
  std::uint32_t Step = 1;                 // "Pass over Data"
  std::optional<std::uint32_t> Repeat;    // "Nb Test"
  std::optional<std::string> Results_file;
  std::optional<std::string> Report_folder;  // --report: fits.csv, residuals.csv, pictures, report.html
  unsigned Jobs = 1;
  std::optional<unsigned> Threads;  // --threads: threads inside one fit
  unsigned Cores = 1;               // cores the process may use, for the default of Threads
  std::optional<std::uint32_t> Seed;
  bool Quiet = false;
  bool Refine = true;  // false with --no-refine: the swarm's own result
  bool Profiles = false;  // --profile: profile-likelihood intervals (a few refits per constant)
  // --model: kinetic models fitted to every cycle at once, in place of a test type; several are compared.
  std::vector<std::string> Models;
  Tessel::Kinetics::Terms Terms;     // --rmax, --start, --assoc-start, --bulk, --offset, --drift
  std::vector<Tessel::Kinetics::Named_bound> Bounds;  // --bound NAME=MIN,MAX (MIN = MAX holds it fixed)
};

struct Parse_result {
  std::optional<Options> Parsed;  // none: Help or Error says why
  bool Help = false;
  std::string Error;              // a usage error, without the usage text
};

// Reads the arguments after the program name; cores, the cores the process may use, is the number
// of jobs without --jobs.
Parse_result Parse_command_line(const std::vector<std::string>& arguments, unsigned cores);

// Threads inside one fit when jobs fits run at once: --threads, or else the cores shared out
// among the jobs, at least 1.
unsigned Threads_per_fit(const Options& options, unsigned jobs);

// Points of a closed-form model's fit that keep one more of its threads busy for longer than starting
// and waking it takes.
inline constexpr double kPoints_per_fit_thread = 512.0;

// Threads inside one model fit whose largest spot has points points of cost point_cost each
// (Kinetic_model::Point_cost): --threads, or else those of Threads_per_fit but no more than one per
// kPoints_per_fit_thread points' worth, at least 1. A small fit's loops are too short to pay for
// starting and waking many threads: two sites on a titration of 2,250 points fit faster on four.
unsigned Threads_per_model_fit(const Options& options, unsigned jobs, double points, double point_cost);

// The usage text, ending with a line break.
std::string Usage_text();

// The test type of a --type text: a name as the window lists it (any case) or its number 0 to 3.
std::optional<std::uint16_t> Test_type_argument(const std::string& text);

// Splits the text of --data into the association and dissociation files of a "Kon et Koff" source at
// its first comma; the second is empty when there is no comma.
std::pair<std::string, std::string> Split_file_pair(const std::string& files);

}  // namespace Brenvale::Cli
