// The settings tab's "Model" choice beside "Type of Test": a test type, set up as that list sets it up,
// or a kinetic model fitted to every row of the sources table at once, with its terms as lists, its
// parameters in the grid (with a "Scope" column), its fit on a worker thread and its curves on the charts;
// "Compare models" fits the models ticked the same way and lists them ranked.
#pragma once

#include <QWidget>

#include <array>
#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "run/model_compare.h"
#include "run/model_report.h"
#include "run/model_run.h"

class QComboBox;
class QLabel;
class QListWidget;
class QPushButton;
class QThread;

namespace Brenvale {

class MyForm;

class Model_panel : public QWidget {
  Q_OBJECT

 public:
  Model_panel(QWidget* parent, MyForm& form);
  // Cancels a fit still running and waits for it; what it posted is dropped.
  ~Model_panel() override;

  QComboBox* comboBox_model = nullptr;
  // One list per term, in the order of Term_choices(), named as it names them.
  std::vector<QComboBox*> term_lists;
  QLabel* label_model_notes = nullptr;
  // The models "Compare models" fits, those ticked, in the model list's order.
  QListWidget* listWidget_compare_models = nullptr;
  QPushButton* button_compare_models = nullptr;

  // A kinetic model is chosen: the window's grid, "Defaults", "Evolve" and the charts are this panel's.
  bool Active() const;
  bool Fit_running() const;
  // The records of the last fit that reported one, in repetition order (ranked, for a comparison).
  const std::vector<Model_fit_record>& Fits() const { return fits_; }
  // Those records compare models.
  bool Compared() const { return compared_; }

  // "Type of Test" was chosen: the model list follows it and the window leaves the kinetic model.
  void Test_type_chosen();
  // "Defaults": the model's default bounds in the grid, from the data the table holds now.
  void Show_default_bounds();
  // The table's rows or curves changed: the grid lists the model's parameters for them, typed cells kept.
  void Data_changed();
  // "Evolve", or "Cancel" while a fit runs.
  void button_start_Click();
  // "Compare models": every model ticked fitted to the table's rows, as "Evolve" fits one, then ranked.
  void button_compare_models_Click();
  // A row of the repetitions table was chosen: its fit is drawn.
  void Repetition_chosen();
  // A model's directive (tessel-fit --print-directive MODEL) chosen as the directive file: its model and
  // terms chosen and its first line's bounds typed in the grid; false when a message said why not.
  bool Open_directive(const std::string& path);

 private:
  class Sink;
  // What "Evolve" and "Compare models" read of the window alike.
  struct Run_setting {
    std::shared_ptr<const Tessel::Kinetics::Cycle_set> Cycles;
    Tessel::Kinetics::Terms Terms;
    Tessel::Data_analyse Swarm;
    std::vector<Tessel::Kinetics::Named_bound> Typed;
    std::int32_t Repetitions = 1;
    std::string Results_file;
  };
  // None after a message.
  std::optional<Run_setting> Read_run_setting();
  std::vector<std::string> Ticked_models() const;
  // Starts run on the worker thread; models are those the records it reports are fits of.
  void Start(const std::shared_ptr<std::atomic<bool>>& cancel,
             std::vector<std::shared_ptr<const Tessel::Kinetics::Kinetic_model>> models, bool comparing,
             std::function<void(Sink&)> run);
  void comboBox_model_SelectedIndexChanged();
  void Term_changed();
  void Enter_model();
  void Leave_model();
  std::string Model_name() const;
  Tessel::Kinetics::Terms Chosen_terms() const;
  // The grid lists the model's parameters with their default bounds; with keep_typed, a cell typed in
  // (not what the defaults put there) keeps its text for a parameter of the same name.
  void List_parameters(const Tessel::Kinetics::Kinetic_model& model, bool keep_typed);
  void List_from_store(bool keep_typed);
  std::vector<Grid_bound_texts> Grid_texts() const;
  void Set_running(bool running);
  void Fit_completed();
  void Show_fit(std::size_t index);
  void Fill_repetitions();
  // A Min or Max typed: the row's scope follows its bounds.
  void Bound_edited(int row);

  MyForm& form_;
  bool active_ = false;
  bool quiet_ = false;  // the panel's own changes of the lists
  bool multi_source_followed_ = false;
  // Per grid row: the parameter's name, whether it is searched on a log scale, and the Min and Max
  // texts its default bounds put there.
  std::vector<std::string> row_names_;
  std::vector<bool> row_log_;
  std::vector<std::string> row_scope_;  // "global" or "per cycle", when its bounds are not equal
  std::vector<std::array<QString, 2>> row_defaults_;
  // How the test types' grid sizes its columns, put back when the model is left.
  std::vector<int> type_column_modes_;

  QThread* worker_ = nullptr;
  std::shared_ptr<std::atomic<bool>> cancel_;
  std::vector<std::shared_ptr<const Tessel::Kinetics::Kinetic_model>> run_models_;
  bool comparing_ = false;
  std::vector<Model_fit_record> received_;
  std::vector<std::size_t> received_models_;  // per record received, its model in run_models_
  std::vector<std::string> run_messages_;
  std::vector<Model_fit_record> fits_;
  // Per record of fits_, the model it is a fit of.
  std::vector<std::shared_ptr<const Tessel::Kinetics::Kinetic_model>> fit_models_;
  bool compared_ = false;
  std::optional<std::size_t> drawn_;
};

}  // namespace Brenvale
