// The program's one window: the settings tab ("Swarm"), the chart of the loaded curves and of
// the fit ("Graph") and the series treatment tab ("tabPage2"). Handlers gather control values,
// call the window-free layers and show what they return.
#pragma once

#include <QPoint>
#include <QWidget>

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "formats/data_load.h"
#include "treatment/series_store.h"
#include "store/test_catalogue.h"
#include "store/tot_data.h"
#include "run/background_run.h"
#include "run/fit_report.h"
#include "ui/chart_service.h"

class QCheckBox;
class QComboBox;
class QFrame;
class QLabel;
class QLineEdit;
class QListWidget;
class QProgressBar;
class QPushButton;
class QSpinBox;
class QTabWidget;
class QTableWidget;
class QThread;

namespace Brenvale {

class Fit_figures_view;
class Model_panel;
class Sources_table;
class Workbench;

class MyForm : public QWidget {
  Q_OBJECT
  // The treatment tab's workbench works on the tab's controls and chart.
  friend class Workbench;

 public:
  explicit MyForm(QWidget* parent = nullptr);
  // Cancels a run still active and waits for the engine call under way; what the run posted is dropped.
  ~MyForm() override;

  // Selection state of the treatment tab's chart.
  QPoint mDown{0, 0};
  std::vector<Chart_point> selectedPoints;

  // Reader state of the two data file slots (path_map, saut_data, nb_ligne_data).
  Reader_state Reader;
  std::array<std::string, 2>& path_map = Reader.path_map;
  std::array<std::uint32_t, 2>& saut_data = Reader.saut_data;
  std::array<std::uint32_t, 2>& nb_ligne_data = Reader.nb_ligne_data;

  Tot_data All_data_pass;
  Class_All_series_in_treatement Imported_Series_in_treatement;
  // The run's progress report, bound to Changeprogress_bar_1.
  std::function<void(const std::array<std::int32_t, 2>&)> Progress_bar1_update;

  // The engine call and the first repetition's seed of the next runs: Tessel::Abatur and clock seeds
  // when empty. Tests and benchmarks set them.
  Engine_call Run_engine;
  std::optional<std::uint32_t> Run_seed;

  // True from the start of a run until its completion handler has run.
  bool Run_active() const;

  // Tab control and pages.
  QTabWidget* tabControl1 = nullptr;
  QWidget* tabPage1 = nullptr;
  QWidget* tabPage3 = nullptr;
  QWidget* tabPage2 = nullptr;

  // Settings tab: bounds grid and optimisation settings.
  QTableWidget* dataGridView_variable = nullptr;
  QLineEdit* textBox_Max_const_social = nullptr;
  QLineEdit* textBox_Min_const_social = nullptr;
  QLineEdit* textBox_Initial_const_social = nullptr;
  QLineEdit* textBox_Max_const_cognitive = nullptr;
  QLineEdit* textBox_Min_const_cognitive = nullptr;
  QLineEdit* textBox_Initial_const_cognitive = nullptr;
  QLineEdit* textBox_Max_const_constriction = nullptr;
  QLineEdit* textBox_Min_const_constriction = nullptr;
  QLineEdit* textBox_Initial_const_constriction = nullptr;
  QLineEdit* textBox_nb_max_parti_par_swarm = nullptr;
  QLineEdit* textBox_limit_min_parti_par_swarm = nullptr;
  QLineEdit* textBox_nb_ini_particule_par_swarm = nullptr;
  QLineEdit* textBox_nb_max_swarm = nullptr;
  QLineEdit* textBox_nb_ini_swarm = nullptr;
  QLineEdit* textBox_max_inertia_weight = nullptr;
  QLineEdit* textBox_Min_inertia_weight = nullptr;
  QLineEdit* textBox_nb_itera_sans_Best_G = nullptr;
  QLineEdit* textBox_pourcent_mutation = nullptr;
  QLineEdit* textBox_pourcent_muta_genesis = nullptr;
  QLineEdit* textBox_augment_score_best_G = nullptr;

  // Settings tab: middle column.
  QComboBox* comboBox_type_test = nullptr;
  QLineEdit* textBox_nb_iteration = nullptr;
  QLabel* Fit_Square = nullptr;
  QLabel* Correlation_Coef = nullptr;
  // KD = Koff / Kon of the best repetition with its standard error, after a "Kon" or "Kon et Koff" run.
  QLabel* label_KD = nullptr;
  QLabel* KD_value = nullptr;

  // Settings tab: files and run.
  QLineEdit* textBox_Nb_test = nullptr;
  QLineEdit* textBox_import_path = nullptr;
  QLineEdit* textBox_saved_path = nullptr;
  QCheckBox* checkBox_Multi_source = nullptr;
  QLabel* label_nb_source = nullptr;
  QSpinBox* numericUpDown_nb_source = nullptr;
  QComboBox* comboBox_path_attribu = nullptr;
  QLabel* label_filepath = nullptr;
  QLineEdit* textBox_file_path = nullptr;
  QSpinBox* numericUpDown1 = nullptr;
  QLabel* label27 = nullptr;
  QLineEdit* textBox_concentration = nullptr;
  QLabel* label_no_source_load = nullptr;
  QSpinBox* numericUpDown_no_source_load = nullptr;
  QPushButton* button_load_path = nullptr;
  QPushButton* button_start = nullptr;
  QCheckBox* checkBox_refine = nullptr;  // "Refine": each fit refined by least squares on every point
  // "Profile intervals": each fit's profile-likelihood 95 % intervals too (several refits per constant).
  QCheckBox* checkBox_profiles = nullptr;
  QPushButton* button_defaults = nullptr;
  QPushButton* button_save_report = nullptr;  // "Save report...": the last run's report folder
  QLabel* label_etat_swarm = nullptr;
  QProgressBar* progressBar1 = nullptr;
  // Multi-source mode: the sources, one row each, that the fit takes.
  Sources_table* sources_table = nullptr;
  // The "Model" choice beside "Type of Test": a test type, or a kinetic model fitted to the table's rows.
  Model_panel* model_panel = nullptr;

  // Graph tab: the measured curves and the fit, the residuals under them, and the repetitions of the
  // last run, best first; choosing a row draws its fit.
  std::unique_ptr<Chart> chart2;
  std::unique_ptr<Chart> chart_residuals;
  QTableWidget* dataGridView_repetitions = nullptr;
  QLabel* label_repetitions = nullptr;  // what the table lists: repetitions, or models compared
  // Beside the table: the figures of the fit drawn (errors, t-values, intervals, residual tests,
  // correlations, notes).
  Fit_figures_view* fit_figures = nullptr;

  // Every repetition of the last run that reported one, in the order they ended, and the one drawn.
  std::vector<Fit_record> Run_fits;
  std::optional<std::size_t> Drawn_fit;

  // Treatment tab.
  QLineEdit* textBox_file_loc_treate = nullptr;
  QPushButton* button_import_file_traitement = nullptr;
  QComboBox* comboBox_imported_graph_data = nullptr;
  QPushButton* button_delete_imported = nullptr;
  QListWidget* listBox_serie_active = nullptr;
  QCheckBox* checkBox_multi_seri_graph = nullptr;
  QPushButton* button_show_clear = nullptr;
  QLineEdit* textBox2 = nullptr;
  QPushButton* button_save_select = nullptr;
  QPushButton* button_delete_ = nullptr;
  QComboBox* comboBox_Function = nullptr;
  QFrame* panel_Func_mean = nullptr;
  QComboBox* comboBox_mean_pan_data_selec = nullptr;
  QLineEdit* textBox3 = nullptr;
  QPushButton* button1 = nullptr;
  QFrame* panel_arritmetic_work_unique_multi = nullptr;
  QComboBox* comboBox_aritmetic_Affected_select = nullptr;
  QComboBox* comboBox_aritmetic_Affectant_select = nullptr;
  QComboBox* comboBox_add_sub_multi_divide = nullptr;
  QLineEdit* textBox_name_aritmetic_treated_data = nullptr;
  QPushButton* button_aritmetic_work = nullptr;
  QFrame* panel_Assemble = nullptr;
  QComboBox* comboBox_select_value_to_assemble = nullptr;
  QPushButton* button_add_data_to_list_assemble = nullptr;
  QListWidget* checkedListBox_Assemble = nullptr;
  QPushButton* button_assemble_Swarp_value = nullptr;
  QPushButton* button_delete_assemble_list = nullptr;
  QLineEdit* textBox_name_of_assemble_data = nullptr;
  QPushButton* button_execute_assemble = nullptr;
  QFrame* panel_export_funct = nullptr;
  QCheckBox* checkBox_zoom_type = nullptr;
  QPushButton* button_zoom_select = nullptr;
  QPushButton* button_unzoom = nullptr;
  QLineEdit* textBox_min_axe_x = nullptr;
  QLineEdit* textBox_max_axe_x = nullptr;
  QLineEdit* textBox_min_axe_y = nullptr;
  QLineEdit* textBox_max_axe_Y = nullptr;
  std::unique_ptr<Chart> chart1;
  // The actions of the selection, function and zoom controls.
  std::unique_ptr<Workbench> workbench;

  // Settings tab handlers.
  void comboBox_type_test_SelectedIndexChanged();
  void comboBox_path_attribu_SelectedIndexChanged();
  void checkBox_Multi_source_CheckedChanged();
  void numericUpDown_nb_source_ValueChanged();
  void textBox_file_path_Click();
  void textBox_import_path_MouseClick();
  void textBox_saved_path_Click();
  void button_load_path_Click();
  void button_start_Click();
  void dataGridView_repetitions_SelectionChanged();
  // Puts the built-in settings and bounds of the chosen test type back into the boxes and the grid.
  void button_defaults_Click();
  // Writes the last run's report into a chosen folder, the folder tessel-fit --report writes.
  void button_save_report_Click();

  // Progress report of a run: bar = done * 100 / total.
  void Changeprogress_bar_1(const std::array<std::int32_t, 2>& pair);

  // Treatment tab handlers.
  void textBox_file_loc_treate_MouseClick();
  void button_import_file_traitement_Click();
  void button_delete_imported_Click();
  void button_show_clear_Click();
  void button_save_select_Click();
  void button_delete__Click();
  void comboBox_Function_SelectedIndexChanged();
  void comboBox_aritmetic_Affected_select_SelectedIndexChanged();
  void button_aritmetic_work_Click();
  void chart1_MouseDown(QPoint position, Qt::MouseButtons buttons);
  void chart1_MouseMove(QPoint position, Qt::MouseButtons buttons);
  void chart1_MouseUp(QPoint position, Qt::MouseButtons buttons);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void InitializeComponent();
  QWidget* Build_settings_tab();
  QWidget* Build_graph_tab();
  QWidget* Build_treatment_tab();
  void Set_up_path_controls(const std::string& load_button_text, bool concentration_visible,
                            const std::vector<std::string>& path_entries, const std::string& path_label);
  void Set_grid_rows(const std::vector<std::string>& names);
  // After a source was loaded (its curve is in the store): every source's measured curves, without a fit.
  void Draw_loaded_curves(const std::string& name, const std::vector<Chart_point>& points);
  // The test type a load reads its curves for: the one chosen, else the stored one.
  Test_type Load_test_type() const;
  // A new series of the treatment store, at the end of every list that names the series.
  void Add_series_to_lists(const std::string& name);
  // The grid's Min and Max cells get the built-in bounds of the type, from the loaded curves; with
  // only_untouched, only the cells that depend on the data and still hold what the defaults put there.
  void Show_default_bounds(const Test_type_row& type, bool only_untouched);
  // The actions that change the store are kept back while a run is active, as the user expects; the
  // run itself works on its own copy of the store.
  void Set_store_actions_enabled(bool enabled);
  void backgroundWorker1_RunWorkerCompleted();
  // The best of Run_fits in the grid, the read-outs and the table, and its fit on the charts.
  void Show_run_fits();
  // The read-outs and the repetitions back to those of no run, when the grid no longer shows its type.
  void Clear_run_figures();
  void Draw_measured_curves();

  // What the run posts to this window, each applied on the window thread when it arrives; intentionally
  // not slots: only the run's queued calls reach them.
  class Window_sink;
  void Show_run_bounds(const std::vector<double>& min, const std::vector<double>& max);
  void Show_run_results(const std::vector<double>& results);
  void Show_run_progress(const std::array<std::int32_t, 2>& pair);
  void Show_run_message(const std::string& text);
  void Show_run_fit(const Fit_record& record);

  // Per grid row, the Min and Max texts the built-in bounds last put there (empty: not put by them).
  std::vector<std::array<QString, 2>> grid_default_texts;
  // Data series shown at each position of chart1; empty while it holds only "Series1".
  std::vector<int> chart1_drawn;
  QThread* backgroundWorker1 = nullptr;
  std::shared_ptr<std::atomic<bool>> cancel_requested;
  // The run's own copy of All_data_pass, taken at "Evolve"; its results come back at completion.
  std::shared_ptr<Tot_data> run_store;
  // The records the run under way has reported.
  std::vector<Fit_record> run_fits_received;
  // The last progress pair received from the run.
  std::array<std::int32_t, 2> run_progress{0, 0};
  // Message boxes of the run still open; the window turns idle once they are closed, as it did when
  // the run waited on them.
  int run_messages_open = 0;
  bool completion_waiting = false;
  // The last run as it ran (its own store, data and settings), for "Save report..."; none before one.
  std::shared_ptr<Tot_data> last_run_store;
  Run_inputs last_run_inputs;
  Run_inputs pending_report_inputs;  // the run under way's, until it completes
  std::vector<Fit_record> last_run_fits;
  // "Evolve" was pressed while a run was active: its click is that run's "Cancel", even when the run
  // has ended before the button was let go.
  bool start_pressed_during_run = false;
};

}  // namespace Brenvale
