// Several kinetic models fitted to the same cycles and compared, window-free: the ranking by BIC and the
// F-tests that tessel-fit --model "1:1,two state" gives, a run of such a comparison for the window, and
// the comparison table it shows.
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
#include "run/model_fit.h"
#include "run/model_report.h"
#include "store/numbers.h"

namespace Brenvale {

// Ranks the records of one spot (every repetition of every model, each record's Model one of names) by
// the BIC of each model's best repetition (lowest SSR), ties in the order of names, and sets each
// record's F_tests against the simpler models its model contains that were fitted too.
void Rank_models(const std::vector<Model_fit_record*>& records, const std::vector<std::string>& names);

// The records in the order tessel-fit writes them: rank, then each model's repetitions in order.
std::vector<std::size_t> Ranked_order(const std::vector<Model_fit_record>& records);

// One model of a comparison, set up as Set_up_model sets it up.
struct Compared_model {
  std::string Name;  // "two state"
  std::shared_ptr<const Tessel::Kinetics::Kinetic_model> Model;
  std::vector<Tessel::Kinetics::Parameter_bounds> Bounds;
};

// What a comparison fits: a copy, so that the window may change while it runs.
struct Model_compare_inputs {
  std::vector<Compared_model> Models;  // in the order ties are ranked
  Tessel::Kinetics::Terms Terms;
  Tessel::Data_analyse Swarm = Model_swarm_settings();
  std::optional<std::uint32_t> Seed;  // of the first repetition; clock seeds when empty
  std::int32_t Repetitions = 1;       // of each model
  bool Refine = true;
  bool Profile = false;  // the profile-likelihood intervals of the rate constants too
  unsigned Threads = 1;
  std::string Results_file;  // fits.csv rows appended to it, ranked, when not empty
  std::shared_ptr<std::atomic<bool>> Cancel = std::make_shared<std::atomic<bool>>(false);
};

// Where a comparison reports, from its own thread.
class Model_compare_sink {
 public:
  virtual ~Model_compare_sink() = default;
  virtual void Report_progress(std::int32_t done, std::int32_t total) = 0;
  // Every fit, ranked, in Ranked_order; model[i] is the index in the inputs' Models of records[i].
  virtual void Report_comparison(const std::vector<Model_fit_record>& records,
                                 const std::vector<std::size_t>& model) = 0;
  virtual void Show_message(const std::string& text) = 0;
};

// Fits every repetition of every model in turn (repetition r of each model seeded as tessel-fit --seed
// seeds it), ranks them once all are done and reports them; a cancelled run reports no comparison. A
// results file that cannot be written ends with its message, after the comparison is reported.
void Run_model_comparison(const Model_compare_inputs& inputs, Model_compare_sink& sink);

// The comparison table of the window: a header and a row per record, in the records' order.
struct Comparison_rows {
  std::vector<std::string> Header;
  std::vector<std::vector<std::string>> Cells;
};
Comparison_rows Comparison_table(const std::vector<Model_fit_record>& records, const Number_locale& locale);

}  // namespace Brenvale
