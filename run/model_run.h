// A kinetic model's fit as the window runs it, window-free: the sources table's rows as cycles, the
// grid's rows of the model's parameters and the bounds typed in them, the repetitions fitted as
// tessel-fit --model fits them, and the texts and curves the window shows of the best one.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/data_analyse.h"
#include "kinetics/global_fit.h"
#include "kinetics/kinetic_model.h"
#include "kinetics/terms.h"
#include "store/numbers.h"
#include "treatment/series_store.h"
#include "treatment/sources_table.h"
#include "store/tot_data.h"
#include "run/fit_curves.h"
#include "run/launcher.h"
#include "run/model_fit.h"
#include "run/model_report.h"

namespace Brenvale {

// The choices of the window's "Model" list after the test types: the kinetic models by name.
std::vector<std::string> Kinetic_model_names();

// One term's choice as the window offers it: its list's object name, caption, words and the word chosen.
struct Term_choice {
  std::string Name;                // "comboBox_rmax"
  std::string Caption;             // "Rmax"
  std::vector<std::string> Words;  // "global", "local"
};

// The terms' lists, in the order the window shows them.
const std::vector<Term_choice>& Term_choices();

// The terms of the words chosen in each list of Term_choices() (in its order); none when a word names no
// choice of its list.
std::optional<Tessel::Kinetics::Terms> Terms_of_words(const std::vector<std::string>& words);

// The word of each list of Term_choices() (in its order) that chooses the terms.
std::vector<std::string> Words_of_terms(const Tessel::Kinetics::Terms& terms);

// How a parameter is fitted, as the grid's "Scope" column says it: "fixed" (equal bounds), "global"
// (shared by every cycle) or "per cycle".
std::string Scope_text(const Tessel::Kinetics::Parameter& parameter, const Tessel::Kinetics::Parameter_bounds& bounds);

// One row of the grid: the parameter's label, bounds and scope as shown.
struct Model_grid_row {
  std::string Name;   // "Rmax_3"
  std::string Label;  // "Rmax (cycle 3)"
  std::string Unit;   // "RU"
  std::string Min;
  std::string Max;
  std::string Scope;
};

// The grid's rows of a model with the bounds, numbers in the locale.
std::vector<Model_grid_row> Model_grid_rows(const Tessel::Kinetics::Kinetic_model& model,
                                            const std::vector<Tessel::Kinetics::Parameter_bounds>& bounds,
                                            const Number_locale& locale);

// The rows of the table that are not blank, as the rows of a sheet (cells as the table holds them,
// concentrations read in the locale), each with its row number in the table (from 0); none after a
// message that names the row.
struct Model_source_rows {
  std::vector<Source_row> Rows;
  std::vector<std::size_t> Table_rows;
};
std::optional<Model_source_rows> Model_rows_of_entries(const std::vector<Source_entry>& entries,
                                                       const Number_locale& locale);

// The cycles of the table's rows, read as tessel-fit reads a sheet's (a cell naming a workbench series
// reads its points, every step-th one), the rows of one spot only; none after a message.
std::shared_ptr<const Tessel::Kinetics::Cycle_set> Model_cycles_of_entries(const std::vector<Source_entry>& entries,
                                                                           const Class_All_series_in_treatement& series,
                                                                           std::uint32_t step,
                                                                           const Number_locale& locale);

// The cycles the store's blocks hold (the association curve, then the dissociation after the
// association's last time), without reading a file or showing a message: for listing a model's
// parameters and default bounds while rows are being loaded. Blocks without a curve are left out.
std::shared_ptr<const Tessel::Kinetics::Cycle_set> Cycles_of_store(const Tot_data& store);

// The texts of one grid row as they stand, and those its default bounds put there.
struct Grid_bound_texts {
  std::string Name;
  std::string Label;
  std::string Min;
  std::string Max;
  std::string Default_min;
  std::string Default_max;
  bool Log_scale = false;  // a rate constant: its bounds must be above 0
};

// The bounds typed in the grid: a row whose Min or Max is not what the defaults put there is typed,
// both of its numbers read in the locale (equal ones fix the parameter). None after a message naming
// the row.
std::optional<std::vector<Tessel::Kinetics::Named_bound>> Typed_bounds(const std::vector<Grid_bound_texts>& rows,
                                                                       const Number_locale& locale);

// The swarm's settings from the window's boxes, read and checked as a run of the test types reads them
// (its messages); a directive file and the grid are not read. With the boxes as the window starts, the
// settings of Model_swarm_settings(). None after a message.
std::optional<Tessel::Data_analyse> Model_swarm_settings_of(Launcher_fields fields, const Number_locale& locale);

// What a run of the window fits: a copy, so that the window may change while it runs.
struct Model_run_inputs {
  std::string Model;  // "1:1"
  Tessel::Kinetics::Terms Terms;
  std::shared_ptr<const Tessel::Kinetics::Kinetic_model> Setup_model;  // made by Set_up_model
  std::vector<Tessel::Kinetics::Parameter_bounds> Bounds;
  Tessel::Data_analyse Swarm = Model_swarm_settings();  // or Model_swarm_settings_of the boxes
  std::optional<std::uint32_t> Seed;                    // of the first repetition; clock seeds when empty
  std::int32_t Repetitions = 1;
  bool Refine = true;
  bool Profile = false;  // the profile-likelihood intervals of the rate constants too
  unsigned Threads = 1;
  std::string Results_file;  // fits.csv rows appended to it when not empty
  std::shared_ptr<std::atomic<bool>> Cancel = std::make_shared<std::atomic<bool>>(false);
};

// Where a run reports, from its own thread.
class Model_run_sink {
 public:
  virtual ~Model_run_sink() = default;
  virtual void Report_progress(std::int32_t done, std::int32_t total) = 0;
  virtual void Report_fit(const Model_fit_record& record) = 0;
  virtual void Show_message(const std::string& text) = 0;
};

// Fits every repetition in turn (repetition r seeded as tessel-fit --seed seeds it), each reported as it
// ends, until cancelled; a results file that cannot be written ends the run with its message.
void Run_model_fits(const Model_run_inputs& inputs, Model_run_sink& sink);

// The record with the lowest sum of squares (the first of equal ones); none for no record.
std::optional<std::size_t> Best_model_record(const std::vector<Model_fit_record>& records);

// The window's texts of one fit: per parameter its result, error, interval, at-bound mark and the
// scope it ended with (a bound widened onto its other is fixed); the read-outs and the notes.
struct Model_result_texts {
  std::vector<std::string> Result;
  std::vector<std::string> Standard_error;  // "fixed", or "n/a" where it could not be determined
  std::vector<std::string> Interval;        // "low to high"
  std::vector<std::string> At_bound;        // "yes"
  std::vector<std::string> Scope;
  std::string Fit_Square;
  std::string Correlation_Coef;  // R², "NaN" when there is none
  // The derived constants: "1.0218E-07 ± 3.1E-09 M", several by name ("KD_1 ...; KD_2 ..."); empty for
  // a model without one.
  std::string KD;
  std::string Notes;  // the fit's notes, "; " between them
};
Model_result_texts Model_result_texts_of(const Model_fit_record& record, const Number_locale& locale);

// Each cycle's points, the model's curve over each of its curves and the residuals, as the result chart
// draws them; labels are the cycles' concentrations.
Fit_curves Model_fit_curves(const Tessel::Kinetics::Kinetic_model& model, const std::vector<double>& values,
                            const Number_locale& locale);

// The cycles' points alone.
Fit_curves Model_measured_curves(const Tessel::Kinetics::Cycle_set& cycles, const Number_locale& locale);

}  // namespace Brenvale
