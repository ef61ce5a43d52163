// The job record of a run, from the parameter store and back: the curves into blocks of data sets,
// the settings and bounds of a parameter set, and the results into the set and the window's store.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/data_analyse.h"
#include "formats/data_load.h"
#include "store/numbers.h"
#include "store/tot_data.h"

namespace Brenvale {

// One engine call on the job with the repetition's seed.
using Engine_call = std::function<void(std::unique_ptr<Tessel::Data_analyse>&, std::uint32_t)>;

// Which bounds of a variable are the built-in ones, as the defaults put them (not typed).
struct Built_in_bound {
  bool Min = false;
  bool Max = false;
};

// What the run takes from the window, captured on the window thread before the run starts.
struct Run_inputs {
  // The run's own store, read and written by the run alone until it returns (the window gives a copy
  // of its own and takes the results back with Copy_run_results).
  Tot_data* store = nullptr;
  Reader_state reader;             // path_map, saut_data, nb_ligne_data of the two file slots
  bool data_path_present = false;  // textBox_file_path not empty
  std::int32_t source_number = 1;  // numericUpDown_no_source_load
  bool directive_run = false;      // textBox_import_path not empty
  // Set by the window thread to stop the run at its next check; never interrupts an engine call.
  std::shared_ptr<std::atomic<bool>> cancel = std::make_shared<std::atomic<bool>>(false);
  // Repetition r uses seed + r when given; otherwise every repetition gets a fresh clock seed.
  std::optional<std::uint32_t> seed;
  // Each repetition's swarm result is refined by least squares on every point (Repetition_fit).
  bool refine = true;
  // Threads inside one fit (Repetition_fit); the result is the same for any number.
  unsigned threads = 1;
  // The fit of one repetition; a Repetition_fit with refine and the repetition's seed when empty.
  Engine_call engine;
  // Per variable, the bounds that are built-in: a fit that ends at one widens it and fits again. Empty:
  // every bound typed. Not read for a directive run.
  std::vector<Built_in_bound> built_in_bounds;
  // Profile-likelihood intervals of every constant and KD in each fit's statistics (a few refits each).
  bool profiles = false;
};

// Blocks of data sets, as the job record holds them.
using Block_list = Tessel::Data_analyse::Block_list;

// Number of model variables of a test type: 3, 4, 2 or 5; 0 for another code.
std::uint32_t Variable_count(std::uint16_t type_test);

// The refusal of responses whose largest absolute value (largest) is too small or too large for the
// sums of squares of a fit (below 1e-100 or above 1e100), or nothing.
std::optional<std::string> Response_scale_problem(double largest, const Number_locale& locale);

// Fills the job's blocks and data sets from the store's curves, each data set holding exactly its
// curve's points. Returns the message that must stop the run (missing data or read step), or nothing.
std::optional<std::string> Build_job_data(const Run_inputs& inputs, Tessel::Data_analyse& job);

// Writes a parameter set's settings, the variable count and its first n bounds and fitted flags.
void Write_settings_and_bounds(const Variable& set, std::uint16_t type_test, Tessel::Data_analyse& job);

// Copies the job's results and best-swarm statistics into the parameter set (first n results).
void Read_results(const Tessel::Data_analyse& job, std::uint16_t type_test, Variable& set);

// Copies the results a run wrote into its own store into another: the result fields (those Read_results
// fills) of every parameter set both stores hold.
void Copy_run_results(const Tot_data& run_store, Tot_data& store);

}  // namespace Brenvale
