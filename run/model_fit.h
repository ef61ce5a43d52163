// The kinetic models' fits as the front ends run them: the sources' curves read into cycles, one set
// of cycles per spot, each model made with its terms and bounds (typed ones applied), and the swarm's
// built-in settings. Window-free, for tessel-fit and the window alike.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/data_analyse.h"
#include "kinetics/global_fit.h"
#include "kinetics/kinetic_model.h"
#include "kinetics/terms.h"
#include "run/seeds.h"
#include "store/numbers.h"
#include "formats/sources_sheet.h"
#include "store/tot_data.h"

namespace Brenvale {

// The cycles of one fit: the rows of one spot, in sheet order.
struct Spot_cycles {
  std::string Spot;                  // the rows' spot value; empty when the rows have none
  std::vector<std::string> Sources;  // where each cycle was named ("cycles.tsv, line 3")
  std::shared_ptr<const Tessel::Kinetics::Cycle_set> Cycles;
};

// Reads the curve a row's cell names (already found from the sheet's folder), every step-th point, into
// times and responses, and the time of its last line (or point), read or not; false after its message.
using Curve_reader =
    std::function<bool(const std::string& cell, std::vector<double>& t, std::vector<double>& y, double& last_time)>;

// The curve file at path, every step-th line from the first, as a Curve_reader reads it; the store's
// locale reads it and its message protocol shows what is wrong.
bool Read_curve_file(Tot_data& store, const std::string& path, std::uint32_t step, std::vector<double>& t,
                     std::vector<double>& y, double& last_time);

// The rows as cycles, grouped by spot in order of first appearance. Each row's association file gives
// its points as they are, the injection from injection_start_s (or the file's time 0) to
// injection_end_s (or where the dissociation file's time 0 lies: dissoc_t0_in_export_s, or else the
// association file's last line's time, read or not); the dissociation file's times are moved onto that axis. Rows with the
// same surface value follow each other on one surface, in row order (single-cycle kinetics). The row's
// exclusion windows leave their points out (Is_excluded). Every step-th
// line of a file is read, from the first. Files are found from the sheet's folder (sheet_path; empty:
// as named). The messages go through the message service; before each row's files are read, origin is
// called with where the row was named. With read, the cells are read through it instead of as files.
// None after a message.
std::optional<std::vector<Spot_cycles>> Read_spot_cycles(const std::vector<Source_row>& rows, const std::string& sheet_path,
                                                         std::uint32_t step, const Number_locale& locale,
                                                         const std::function<void(const std::string&)>& origin = {},
                                                         const Curve_reader& read = {});

// The swarm settings of the built-in defaults, as the window starts with them.
Tessel::Data_analyse Model_swarm_settings();

// The fit options of repetition r (from 0) of a window's run or comparison, from its inputs' swarm,
// seed, refinement, profile and cancel flag.
template <class Inputs>
Tessel::Kinetics::Global_fit_options Repetition_options(const Inputs& inputs, std::int32_t r, Tessel::Work_pool* pool) {
  Tessel::Kinetics::Global_fit_options options;
  options.Swarm = inputs.Swarm;
  options.Seed = Repetition_seed(inputs.Seed, r);
  options.Refine = inputs.Refine;
  options.Profile = inputs.Profile;
  options.Pool = pool;
  options.Cancel = inputs.Cancel.get();
  return options;
}

// The model with its terms on a spot's cycles and its bounds, the typed ones applied.
struct Model_setup {
  std::unique_ptr<Tessel::Kinetics::Kinetic_model> Model;
  std::vector<Tessel::Kinetics::Parameter_bounds> Bounds;
};

// The message for a model directive at path whose model is none of the list; none when it is one.
std::optional<std::string> Directive_model_problem(const std::string& path, const std::string& model);

// Makes the model named (one of the model list) for the cycles; the message when a typed bound names no
// parameter of it or bounds a rate constant at or below 0, beginning with origin (where the bounds were typed).
std::optional<std::string> Set_up_model(const std::string& model_name, const Tessel::Kinetics::Terms& terms,
                                        std::shared_ptr<const Tessel::Kinetics::Cycle_set> cycles,
                                        const std::vector<Tessel::Kinetics::Named_bound>& typed, Model_setup& setup,
                                        const std::string& origin = "--bound ");

}  // namespace Brenvale
