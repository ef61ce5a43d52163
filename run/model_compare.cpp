/*
 * Fits each given model one or more times, ranks the models by the BIC of their best repetition
 * and delivers the records in rank order. Run_model_comparison drives the sequence: all fits
 * first, then Rank_models, then Ranked_order, then the optional results file and the sink. Ranking
 * has to wait for the last fit because it compares models with each other. A cancelled comparison
 * ends without ranks, file rows or a report. Comparison_table turns finished records into the
 * texts of a grid.
 */
#include "run/model_compare.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>
#include <numeric>

#include "kinetics/model_comparison.h"
#include "kinetics/model_list.h"
#include "run/background_run.h"
#include "run/model_run.h"
#include "run/results_file.h"
#include "run/seeds.h"

namespace Brenvale {
namespace {

// Significant digits of each figure, as the model fit's grid and the test types' table show them.
constexpr int fit_square_digits = 7;
constexpr int chi_square_digits = 5;
constexpr int criterion_digits = 8;  // differences of a few units between BICs of 1e5 count
constexpr int probability_digits = 3;

// Returns names.size() for a name not in the list, which callers must test before using the index.
std::size_t Model_index(const std::vector<std::string>& names, const std::string& name) {
  return static_cast<std::size_t>(std::find(names.begin(), names.end(), name) - names.begin());
}

std::string Text(const std::optional<double>& value, int digits, const Number_locale& locale) {
  return value ? Format_general(*value, digits, locale) : std::string("n/a");
}

}  // namespace

// Picks the repetition with the smallest SSR for each model, compares those picks, then writes the
// outcome into the records it was given. It takes pointers because it fills their Rank and F_tests
// in place.
void Rank_models(const std::vector<Model_fit_record*>& records, const std::vector<std::string>& names) {
  const std::size_t nb_models = names.size();
  std::vector<const Model_fit_record*> best(nb_models, nullptr);
  for (const Model_fit_record* record : records) {
    const std::size_t m = Model_index(names, record->Model);
    if (m >= nb_models) continue;
    // The strict comparison keeps the earlier record when two repetitions reach the same SSR.
    if (best[m] == nullptr || record->Fit.Statistics.Ssr < best[m]->Fit.Statistics.Ssr) best[m] = record;
  }
  // A model without a BIC (a perfect fit) ranks by its SSR alone.
  const auto bic = [](const Model_fit_record* r) { return r->Bic.value_or(-std::numeric_limits<double>::infinity()); };
  // A rank is 1 plus the number of models that come before. A model without a BIC counts as minus
  // infinity, so it precedes those with a finite one.
  std::vector<std::int32_t> rank(nb_models, 1);
  std::vector<std::string> tests(nb_models);
  for (std::size_t m = 0; m < nb_models; ++m) {
    if (best[m] == nullptr) continue;
    for (std::size_t o = 0; o < nb_models; ++o) {
      // Equal BICs are settled by the order in names, so no two fitted models share a rank: BICs
      // of 10, 12 and 10 give ranks 1, 3 and 2.
      if (o != m && best[o] != nullptr && (bic(best[o]) < bic(best[m]) || (bic(best[o]) == bic(best[m]) && o < m))) {
        ++rank[m];
      }
    }
    // Null for a name the model list does not know; such a model is still ranked but gets no
    // F-test.
    const Tessel::Kinetics::Model_entry* entry = Tessel::Kinetics::Model_named(names[m]);
    for (std::size_t o = 0; o < nb_models; ++o) {
      // The F-test holds only for nested models, so a model is tested just against those its entry
      // lists in Contains.
      if (best[o] == nullptr || entry == nullptr ||
          std::find(entry->Contains.begin(), entry->Contains.end(), names[o]) == entry->Contains.end()) {
        continue;
      }
      const Tessel::Fit_statistics& simple = best[o]->Fit.Statistics;
      const Tessel::Fit_statistics& complex = best[m]->Fit.Statistics;
      const auto test = Tessel::Kinetics::F_test_of(complex.Points, simple.Free_variables, simple.Ssr,
                                                    complex.Free_variables, complex.Ssr);
      if (!test) continue;
      // Only the two figures go through the fixed buffer; the model's name is joined outside it,
      // so its length does not matter.
      char text[96];
      std::snprintf(text, sizeof text, ": F %.4g, p %.3g", test->F, test->P_value);
      tests[m] += (tests[m].empty() ? "" : "; ") + names[o] + text;
    }
  }
  // Every repetition of a model gets the same rank and tests, not just the best one.
  for (Model_fit_record* record : records) {
    const std::size_t m = Model_index(names, record->Model);
    if (m >= nb_models) continue;
    record->Rank = rank[m];
    record->F_tests = tests[m];
  }
}

std::vector<std::size_t> Ranked_order(const std::vector<Model_fit_record>& records) {
  std::vector<std::size_t> order(records.size());
  std::iota(order.begin(), order.end(), std::size_t{0});
  // Sorts indices rather than records, so the caller can reorder a parallel list the same way.
  // Being stable, it leaves a model's repetitions, which share a rank, in the order they were
  // fitted.
  std::stable_sort(order.begin(), order.end(),
                   [&](std::size_t a, std::size_t b) { return records[a].Rank < records[b].Rank; });
  return order;
}

void Run_model_comparison(const Model_compare_inputs& inputs, Model_compare_sink& sink) {
  const std::int32_t repetitions = std::max<std::int32_t>(1, inputs.Repetitions);
  const auto total = static_cast<std::int32_t>(inputs.Models.size()) * repetitions;
  // One pool serves all the fits and outlives them; with a single thread it stays null, and that
  // null pointer is passed on.
  std::unique_ptr<Tessel::Work_pool> pool;
  if (inputs.Threads > 1) pool = std::make_unique<Tessel::Work_pool>(inputs.Threads);
  const std::string terms = Tessel::Kinetics::Terms_text(inputs.Terms);
  std::vector<Model_fit_record> fitted;
  // Runs parallel to fitted: the index in inputs.Models of each record's model.
  std::vector<std::size_t> fitted_model;
  std::int32_t done = 0;
  sink.Report_progress(0, total);
  for (std::size_t m = 0; m < inputs.Models.size(); ++m) {
    const Compared_model& compared = inputs.Models[m];
    for (std::int32_t r = 0; r < repetitions; ++r) {
      if (inputs.Cancel->load()) return;
      const Tessel::Kinetics::Global_fit_options options = Repetition_options(inputs, r, pool.get());
      // The repetition counts from 0 for the options and from 1 in the record.
      Model_fit_record record = Fit_model_record(compared.Name, terms, *compared.Model, compared.Bounds, options, r + 1);
      // A fit cut short is dropped together with the finished ones, so no partial ranking is ever
      // reported.
      if (record.Fit.Cancelled) return;
      fitted.push_back(std::move(record));
      fitted_model.push_back(m);
      sink.Report_progress(++done, total);
    }
  }
  std::vector<std::string> names;
  std::vector<const Tessel::Kinetics::Kinetic_model*> models;
  for (const Compared_model& compared : inputs.Models) {
    names.push_back(compared.Name);
    models.push_back(compared.Model.get());
  }
  std::vector<Model_fit_record*> pointers;
  // The addresses are taken only now that fitted has stopped growing; a later push_back could move
  // the records and leave them dangling.
  for (Model_fit_record& record : fitted) pointers.push_back(&record);
  Rank_models(pointers, names);
  std::vector<Model_fit_record> ranked;
  std::vector<std::size_t> ranked_model;
  for (const std::size_t i : Ranked_order(fitted)) {
    // The order is complete before the first move, since moved records can no longer be compared.
    // Both lists are filled in one loop to stay in step.
    ranked.push_back(std::move(fitted[i]));
    ranked_model.push_back(fitted_model[i]);
  }
  std::optional<std::string> failure;
  if (!inputs.Results_file.empty()) {
    // The columns are drawn from all the models together, so that every row fits the one header.
    const Model_columns columns = Columns_of(models);
    const std::string header = Model_fits_csv_header(columns);
    for (std::size_t i = 0; i < ranked.size() && !failure; ++i) {
      std::string reason;
      if (!Append_table_rows(inputs.Results_file, header, Model_fits_csv_row(columns, ranked[i]), &reason)) {
        // Writing stops at the first failure, so i is also the number of rows already appended.
        failure = Results_file_failure_message(inputs.Results_file, static_cast<std::int32_t>(i), reason);
      }
    }
  }
  // Reported even when the file failed, so the results are not lost; the failure message follows.
  sink.Report_comparison(ranked, ranked_model);
  if (failure) sink.Show_message(*failure);
}

Comparison_rows Comparison_table(const std::vector<Model_fit_record>& records, const Number_locale& locale) {
  Comparison_rows table;
  table.Header = {"Rank",        "Model",      "Repetition", "Seed", "p",
                  "Fit Square",  "Chi-square", "AICc",       "BIC",  "F-test against simpler models",
                  "Runs test p", "KD",         "Notes"};
  for (const Model_fit_record& record : records) {
    const Tessel::Fit_statistics& s = record.Fit.Statistics;
    const Model_result_texts texts = Model_result_texts_of(record, locale);
    // The cells follow the header's order, 13 in each; a new column has to go at the same place in
    // both. The "p" column is the number of free variables, not a probability.
    table.Cells.push_back({std::to_string(record.Rank), record.Model, std::to_string(record.Repetition),
                           std::to_string(record.Seed), std::to_string(s.Free_variables),
                           Format_general(s.Ssr, fit_square_digits, locale),
                           Text(s.Chi_square, chi_square_digits, locale), Text(record.Aicc, criterion_digits, locale),
                           Text(record.Bic, criterion_digits, locale), record.F_tests,
                           Text(record.Fit.Residuals.Runs_p_value, probability_digits, locale), texts.KD, texts.Notes});
  }
  return table;
}

}  // namespace Brenvale
