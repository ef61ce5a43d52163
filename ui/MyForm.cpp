/*
 * Builds the main window's three tabs in code and connects their controls to the data store, the
 * fit and the charts. Loaded curves land in All_data_pass; the start button gathers the fields as
 * text, has Prepare_run accept them, and gives a worker thread its own copy of the store. The
 * worker reports through Window_sink's queued calls, and when the thread finishes,
 * backgroundWorker1_RunWorkerCompleted copies the results back and draws them. A non-null
 * backgroundWorker1 marks a run under way. The treatment tab works on a separate store,
 * Imported_Series_in_treatement, and refers to its series by index, so its two lists and
 * chart1_drawn must change in step with it.
 */
#include "ui/MyForm.h"

#include <QCheckBox>
#include <QComboBox>
#include <QEvent>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMouseEvent>
#include <QProgressBar>
#include <QPushButton>
#include <QSpinBox>
#include <QSplitter>
#include <QTabWidget>
#include <QTableWidget>
#include <QThread>
#include <QVBoxLayout>

#include <algorithm>
#include <new>
#include <system_error>
#include <utility>
#include <cstdlib>

#include "store/defaults.h"
#include "formats/directive_import.h"
#include "formats/model_directive.h"
#include "cli/report.h"
#include "store/messages.h"
#include "store/numbers.h"
#include "store/test_catalogue.h"
#include "run/background_run.h"
#include "run/completion.h"
#include "run/fit_curves.h"
#include "run/launcher.h"
#include "run/result_display.h"
#include "run/whole_folder.h"
#include "ui/pictures.h"
#include "ui/fit_chart.h"
#include "ui/fit_figures_view.h"
#include "ui/model_panel.h"
#include "ui/sources_table.h"
#include "ui/toolkit.h"
#include "ui/workbench.h"

namespace Brenvale {

namespace {

// The stores work with std::string and the widgets with QString. Both conversions go through
// UTF-8, so accented text survives the way there and back.
QString Q(const std::string& text) { return QString::fromStdString(text); }
std::string S(const QString& text) { return text.toStdString(); }

// The rectangle between two corners, whichever way it was drawn.
struct Pixel_rectangle {
  // Pixels of a chart, with left and top the smaller coordinates. Width and height are never
  // negative, and both are 0 when the mouse was pressed and released on one spot.
  int left = 0;
  int top = 0;
  int width = 0;
  int height = 0;
};

// The selected row of a list box; a row that is only current (keyboard focus) is not chosen.
int Chosen_row(const QListWidget* list) {
  // The answer is -1 when no row is selected, which callers turn away with an index < 0 test
  // before they touch the store.
  const QList<QListWidgetItem*> selected = list->selectedItems();
  return selected.isEmpty() ? -1 : list->row(selected.constFirst());
}

// Takes the corners in either order: (30, 80) and (10, 20) give left 10, top 20, width 20, height
// 60, the same as the two points swapped.
Pixel_rectangle Get_Rectangle(QPoint a, QPoint b) {
  return {std::min(a.x(), b.x()), std::min(a.y(), b.y()), std::abs(a.x() - b.x()),
          std::abs(a.y() - b.y())};
}

// The text of a grid cell, empty when it has none.
QString Cell_text(const QTableWidget* grid, int row, int column) {
  // A QTableWidget holds no item for a cell that was never set, such as a result cell before the
  // first run, so item() has to be tested before its text is read.
  const QTableWidgetItem* item = grid->item(row, column);
  return item != nullptr ? item->text() : QString();
}

// The test types as the list offers them, in the order of their numbers.
QStringList Test_type_names() {
  // A name's position in the list is used as the number of its test type: handlers pass
  // currentIndex() straight to Find_test_type, so entries may not be sorted or filtered here.
  QStringList names;
  for (const Test_type_row& type : Test_types()) names.append(Q(std::string(type.Name)));
  return names;
}

}  // namespace

// The run's reports, posted to the window as queued calls that carry their values: the run goes on
// without waiting for the window thread.
class MyForm::Window_sink : public Run_sink {
 public:
  // The form is borrowed. It must outlive the worker thread, which MyForm's destructor ensures by
  // waiting for the thread before it lets its members go.
  explicit Window_sink(MyForm* form) : form_(form) {}

  void Show_bounds(const std::vector<double>& min, const std::vector<double>& max) override {
    // The lambda runs later, on the window's thread, when the references given here may be gone,
    // so the vectors are captured by value. It captures the form and not the sink, so a call still
    // in the queue does not need the sink alive.
    Post([form = form_, min, max] { form->Show_run_bounds(min, max); });
  }
  void Show_results(const std::vector<double>& results) override {
    Post([form = form_, results] { form->Show_run_results(results); });
  }
  void Report_progress(const std::array<std::int32_t, 2>& pair) override {
    Post([form = form_, pair] { form->Show_run_progress(pair); });
  }
  void Show_message(const std::string& text) override {
    Post([form = form_, text] { form->Show_run_message(text); });
  }
  void Report_fit(const Fit_record& record) override {
    Post([form = form_, record] { form->Show_run_fit(record); });
  }

 private:
  // Calls queued to one object are delivered in the order they were posted.
  template <class Call>
  void Post(Call call) const {
    // Naming form_ as the context object makes the call run in the form's thread and drops it if
    // the form is destroyed first. The thread's finished signal is queued to the same object, so
    // completion arrives after the last report of the run.
    QMetaObject::invokeMethod(form_, std::move(call), Qt::QueuedConnection);
  }

  MyForm* form_;
};

// InitializeComponent comes first because the calls after it use the controls. The order after
// that matters too: choosing the test type builds the grid's rows, and the defaults are then
// written into rows that exist.
MyForm::MyForm(QWidget* parent) : QWidget(parent) {
  Progress_bar1_update = [this](const std::array<std::int32_t, 2>& pair) { Changeprogress_bar_1(pair); };
  InitializeComponent();
  // Called by hand to hide the four function panels: the list was put on -1 before its signal was
  // connected, so no change of choice has run the handler yet.
  comboBox_Function_SelectedIndexChanged();
  // A newcomer loads data and presses "Evolve": the first test type, with the built-in settings.
  comboBox_type_test->setCurrentIndex(Type_number(Test_type::Kd));
  // The choice above has already filled the grid's bounds; this fills the swarm settings and the
  // iteration count as well, and would return at once if no type were chosen.
  button_defaults_Click();
}

// Stops a run still under way before anything it reports to goes away. The order is disconnect,
// ask for cancellation, wait, delete; a QThread must not be deleted while it is still running.
MyForm::~MyForm() {
  if (backgroundWorker1 != nullptr) {
    // Without this the finished signal could bring the completion handler into a window that is
    // already being taken down.
    disconnect(backgroundWorker1, nullptr, this, nullptr);
    if (cancel_requested) *cancel_requested = true;
    // The run never waits on this window, so the wait ends with the engine call under way; the calls it
    // posted meanwhile go with this object, undelivered.
    backgroundWorker1->wait();
    delete backgroundWorker1;
    backgroundWorker1 = nullptr;
  }
  // The charts' mouse handlers reach into this window; the chart controls outlive this body.
  workbench.reset();
  // The workbench goes before the chart it works on, and the residual chart before chart2, whose x
  // axis it follows.
  chart1.reset();
  chart_residuals.reset();
  chart2.reset();
}

// Tests the pointer and not isRunning(): the answer stays true after the thread has ended, until
// the completion handler has copied the results and deleted the worker. Handlers that change the
// store rely on that longer span.
bool MyForm::Run_active() const { return backgroundWorker1 != nullptr; }

// ---------------------------------------------------------------------------------------------
// Construction

void MyForm::InitializeComponent() {
  setObjectName(QStringLiteral("MyForm"));
  setWindowTitle(QStringLiteral("MyForm"));
  resize(1262, 868);

  tabControl1 = new QTabWidget(this);
  tabControl1->setObjectName(QStringLiteral("tabControl1"));
  // The pages are created without a parent, and addTab below makes them children of the tab
  // control, which then deletes them. Their order on screen is that of the addTab calls, not of
  // this construction.
  tabPage1 = Build_settings_tab();
  tabPage3 = Build_graph_tab();
  tabPage2 = Build_treatment_tab();
  tabControl1->addTab(tabPage1, QStringLiteral("Swarm"));
  tabControl1->addTab(tabPage3, QStringLiteral("Graph"));
  tabControl1->addTab(tabPage2, QStringLiteral("tabPage2"));

  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(tabControl1);
}

namespace {

// The parent owns the new control, so the member pointers to it are never deleted by hand. The
// object name repeats the member's name, which lets a control be found by that text. The helpers
// below follow the same two rules.
QLineEdit* New_edit(QWidget* parent, const char* name) {
  auto* edit = new QLineEdit(parent);
  edit->setObjectName(QString::fromLatin1(name));
  return edit;
}

QLabel* New_label(QWidget* parent, const QString& text, const char* name = nullptr) {
  auto* label = new QLabel(text, parent);
  if (name != nullptr) label->setObjectName(QString::fromLatin1(name));
  return label;
}

QPushButton* New_button(QWidget* parent, const QString& text, const char* name) {
  auto* button = new QPushButton(text, parent);
  button->setObjectName(QString::fromLatin1(name));
  return button;
}

QComboBox* New_list(QWidget* parent, const char* name, const QStringList& entries = {}) {
  auto* list = new QComboBox(parent);
  list->setObjectName(QString::fromLatin1(name));
  list->addItems(entries);
  // A QComboBox chooses its first entry as soon as one is added. Going back to -1 leaves the list
  // without a choice, so that choosing entry 0 later counts as a change and runs the handler.
  list->setCurrentIndex(-1);
  return list;
}

QSpinBox* New_whole_number(QWidget* parent, const char* name, int minimum, int maximum) {
  auto* field = new QSpinBox(parent);
  field->setObjectName(QString::fromLatin1(name));
  // The range is set before the value because setValue clamps to the range in force, which for a
  // new QSpinBox is 0 to 99.
  field->setRange(minimum, maximum);
  field->setValue(minimum);
  return field;
}

// A caption with its field under it.
QWidget* Captioned(QWidget* parent, QLabel* caption, QWidget* field) {
  // The caption and the field become children of the new box. Hiding one of them leaves the other
  // and the box in place, so a pair that is to vanish needs both hidden, as Build_settings_tab and
  // the handlers do.
  auto* box = new QWidget(parent);
  auto* layout = new QVBoxLayout(box);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(2);
  caption->setParent(box);
  field->setParent(box);
  layout->addWidget(caption);
  layout->addWidget(field);
  return box;
}

}  // namespace

QWidget* MyForm::Build_settings_tab() {
  auto* page = new QWidget();
  page->setObjectName(QStringLiteral("tabPage1"));

  // Left: bounds grid, optimisation settings, bottom row.
  // After "Result", the uncertainty of the best repetition's value.
  constexpr int grid_columns = 7;
  // Starts with no rows: Set_grid_rows adds one per variable once a test type is chosen. Other
  // methods address the columns by number: 0 the name, 1 and 2 the bounds, 3 the result and 4 to 6
  // its statistics.
  dataGridView_variable = new QTableWidget(0, grid_columns, page);
  dataGridView_variable->setObjectName(QStringLiteral("dataGridView_variable"));
  const char* column_names[grid_columns] = {"Constante_ID", "Min_constante", "Max_constante", "Result",
                                       "Standard_error", "Interval_95", "At_bound"};
  const char* column_texts[grid_columns] = {"Variable", "Min", "Max", "Result", "Std error", "95 % interval", "At bound"};
  for (int c = 0; c < grid_columns; ++c) {
    auto* header = new QTableWidgetItem(QString::fromLatin1(column_texts[c]));
    // The header shows the readable text, while the column's internal name travels along as user
    // data of the header item.
    header->setData(Qt::UserRole, QString::fromLatin1(column_names[c]));
    dataGridView_variable->setHorizontalHeaderItem(c, header);
  }
  // The mode without a column number applies to the whole header, so it has to come before the
  // loop that gives columns 3 to 6 their own mode, or it would undo it.
  dataGridView_variable->horizontalHeader()->setSectionResizeMode(QHeaderView::Stretch);
  // A result's digits and the interval's two numbers need the room, on one line.
  for (int c = 3; c < grid_columns; ++c) {
    dataGridView_variable->horizontalHeader()->setSectionResizeMode(c, QHeaderView::ResizeToContents);
  }
  dataGridView_variable->setWordWrap(false);
  dataGridView_variable->setMinimumHeight(190);

  auto* settings = new QWidget(page);
  auto* grid = new QGridLayout(settings);
  grid->setContentsMargins(0, 0, 0, 0);
  // These captions put Max to the left of Min, the reverse of the variables grid above, so columns
  // cannot be carried over from one to the other by position.
  auto caption_row = [&](int row, const char* max, const char* min, const char* initial) {
    grid->addWidget(New_label(settings, QString::fromLatin1(max)), row, 1);
    grid->addWidget(New_label(settings, QString::fromLatin1(min)), row, 2);
    grid->addWidget(New_label(settings, QString::fromLatin1(initial)), row, 3);
  };
  // The line edit pointers are taken by reference so that the members themselves are assigned. A
  // null name means that the row has no such box: the grid cell stays empty and the pointer passed
  // for it is left alone.
  auto box_row = [&](int row, const char* caption, QLineEdit*& max, const char* max_name,
                     QLineEdit*& min, const char* min_name, QLineEdit*& initial,
                     const char* initial_name) {
    grid->addWidget(New_label(settings, QString::fromLatin1(caption)), row, 0);
    if (max_name != nullptr) grid->addWidget(max = New_edit(settings, max_name), row, 1);
    if (min_name != nullptr) grid->addWidget(min = New_edit(settings, min_name), row, 2);
    if (initial_name != nullptr) grid->addWidget(initial = New_edit(settings, initial_name), row, 3);
  };
  // Fills the argument of a box that a row lacks, such as the minimum of "Nb Swarm". Its name is
  // passed as null with it, so it is never assigned.
  QLineEdit* none = nullptr;
  caption_row(0, "Max", "Min", "Initial");
  box_row(1, "Social", textBox_Max_const_social, "textBox_Max_const_social", textBox_Min_const_social,
          "textBox_Min_const_social", textBox_Initial_const_social, "textBox_Initial_const_social");
  box_row(2, "Cognitive", textBox_Max_const_cognitive, "textBox_Max_const_cognitive",
          textBox_Min_const_cognitive, "textBox_Min_const_cognitive", textBox_Initial_const_cognitive,
          "textBox_Initial_const_cognitive");
  box_row(3, "Constriction", textBox_Max_const_constriction, "textBox_Max_const_constriction",
          textBox_Min_const_constriction, "textBox_Min_const_constriction",
          textBox_Initial_const_constriction, "textBox_Initial_const_constriction");
  caption_row(4, "Max ", "Min ", " Initial ");
  box_row(5, "Nb Parti/Swarm", textBox_nb_max_parti_par_swarm, "textBox_nb_max_parti_par_swarm",
          textBox_limit_min_parti_par_swarm, "textBox_limit_min_parti_par_swarm",
          textBox_nb_ini_particule_par_swarm, "textBox_nb_ini_particule_par_swarm");
  box_row(6, "Nb Swarm", textBox_nb_max_swarm, "textBox_nb_max_swarm", none, nullptr,
          textBox_nb_ini_swarm, "textBox_nb_ini_swarm");
  box_row(7, "Inertia ", textBox_max_inertia_weight, "textBox_max_inertia_weight",
          textBox_Min_inertia_weight, "textBox_Min_inertia_weight", none, nullptr);

  auto* bottom = new QWidget(page);
  auto* bottom_row = new QHBoxLayout(bottom);
  bottom_row->setContentsMargins(0, 0, 0, 0);
  textBox_nb_itera_sans_Best_G = New_edit(bottom, "textBox_nb_itera_sans_Best_G");
  textBox_pourcent_mutation = New_edit(bottom, "textBox_pourcent_mutation");
  textBox_pourcent_muta_genesis = New_edit(bottom, "textBox_pourcent_muta_genesis");
  textBox_augment_score_best_G = New_edit(bottom, "textBox_augment_score_best_G");
  bottom_row->addWidget(Captioned(bottom, New_label(bottom, QStringLiteral("Nb Itera no New")),
                                  textBox_nb_itera_sans_Best_G));
  bottom_row->addWidget(Captioned(bottom, New_label(bottom, QStringLiteral("% Mutation")),
                                  textBox_pourcent_mutation));
  bottom_row->addWidget(Captioned(bottom, New_label(bottom, QStringLiteral("% Mutation Genesis")),
                                  textBox_pourcent_muta_genesis));
  bottom_row->addWidget(Captioned(bottom, New_label(bottom, QStringLiteral("Chance mutation")),
                                  textBox_augment_score_best_G));

  // The table gets pointers to this window's stores and callbacks for what can change, so it reads
  // the test type and the step as they are at the moment of a load. The controls behind those
  // callbacks are created further down, so the callbacks may run only once the page is built.
  Sources_table::Context sources;
  sources.store = &All_data_pass;
  sources.series = &Imported_Series_in_treatement;
  sources.type = [this] { return Load_test_type(); };
  sources.step = [this] { return static_cast<std::uint32_t>(numericUpDown1->value()); };
  sources.draw = [this](const std::string& name, const std::vector<Chart_point>& points) {
    Draw_loaded_curves(name, points);
  };
  sources_table = new Sources_table(page, std::move(sources));
  // Hidden until "Multi source" is ticked; checkBox_Multi_source_CheckedChanged shows it together
  // with the source count and the selector.
  sources_table->hide();

  auto* left = new QVBoxLayout();
  left->addWidget(dataGridView_variable);
  left->addSpacing(12);
  left->addWidget(settings);
  left->addSpacing(12);
  left->addWidget(bottom);
  left->addSpacing(12);
  // When the table is shown it shares the spare height with the stretch below it at 4 to 1; when
  // it is hidden the stretch takes that height and the controls above stay at the top.
  left->addWidget(sources_table, 4);
  left->addStretch(1);

  // Middle: test type, iterations, fit quality.
  comboBox_type_test = New_list(page, "comboBox_type_test", Test_type_names());
  textBox_nb_iteration = New_edit(page, "textBox_nb_iteration");
  button_defaults = New_button(page, QStringLiteral("Defaults"), "button_defaults");
  Fit_Square = New_label(page, QStringLiteral("NaN"), "Fit_Square");
  Correlation_Coef = New_label(page, QStringLiteral("NaN"), "Correlation_Coef");
  auto* middle = new QVBoxLayout();
  middle->addWidget(Captioned(page, New_label(page, QStringLiteral("Type of Test")), comboBox_type_test));
  // Must exist before a test type is first chosen, since that handler calls it without a null
  // test. While it is active, the start button, the defaults button and a choice in the
  // repetitions table are handed to it.
  model_panel = new Model_panel(page, *this);
  middle->addWidget(model_panel);
  middle->addWidget(Captioned(page, New_label(page, QStringLiteral("Nb Iteration")), textBox_nb_iteration));
  middle->addWidget(button_defaults);
  auto* fit = new QGridLayout();
  fit->addWidget(New_label(page, QStringLiteral("Fit Square:")), 0, 0);
  fit->addWidget(Fit_Square, 0, 1);
  fit->addWidget(New_label(page, QStringLiteral("Correlation Coef:")), 1, 0);
  fit->addWidget(Correlation_Coef, 1, 1);
  label_KD = New_label(page, QStringLiteral("KD:"), "label_KD");
  KD_value = New_label(page, QString(), "KD_value");
  KD_value->setTextInteractionFlags(Qt::TextSelectableByMouse);
  fit->addWidget(label_KD, 2, 0);
  fit->addWidget(KD_value, 2, 1);
  // Shown only when the best fit gives a KD text. The value can be selected with the mouse, so
  // that it can be copied.
  label_KD->hide();
  KD_value->hide();
  middle->addSpacing(12);
  middle->addLayout(fit);
  middle->addStretch(1);

  // Right: files and run.
  textBox_Nb_test = New_edit(page, "textBox_Nb_test");
  textBox_import_path = New_edit(page, "textBox_import_path");
  textBox_saved_path = New_edit(page, "textBox_saved_path");
  checkBox_Multi_source = new QCheckBox(QStringLiteral("Multi source"), page);
  checkBox_Multi_source->setObjectName(QStringLiteral("checkBox_Multi_source"));
  numericUpDown_nb_source = New_whole_number(page, "numericUpDown_nb_source", 1, 100);
  label_nb_source = New_label(page, QStringLiteral("Nb data source"), "label_nb_source");
  // The entries here are placeholders: Set_up_path_controls replaces them with those of the test
  // type as soon as one is chosen.
  comboBox_path_attribu = New_list(page, "comboBox_path_attribu", {QStringLiteral("Kd"), QStringLiteral("Save")});
  label_filepath = New_label(page, QStringLiteral(" Data File path "), "label_filepath");
  textBox_file_path = New_edit(page, "textBox_file_path");
  numericUpDown1 = New_whole_number(page, "numericUpDown1", 1, 10000);
  label27 = New_label(page, QStringLiteral("Concentration (M)"), "label27");
  textBox_concentration = New_edit(page, "textBox_concentration");
  label_no_source_load = New_label(page, QStringLiteral("No source load"), "label_no_source_load");
  // Its range is 1 to 1 until there are more sources. The handlers that change the number of
  // sources raise or lower the maximum, so the selector cannot name a source beyond the count.
  numericUpDown_no_source_load = New_whole_number(page, "numericUpDown_no_source_load", 1, 1);
  button_load_path = New_button(page, QStringLiteral("Load Path "), "button_load_path");
  button_start = New_button(page, QStringLiteral("Evolve"), "button_start");
  checkBox_refine = new QCheckBox(QStringLiteral("Refine"), page);
  checkBox_refine->setObjectName(QStringLiteral("checkBox_refine"));
  checkBox_refine->setChecked(true);
  checkBox_profiles = new QCheckBox(QStringLiteral("Profile intervals"), page);
  checkBox_profiles->setObjectName(QStringLiteral("checkBox_profiles"));
  label_etat_swarm = New_label(page, QStringLiteral("En attente"), "label_etat_swarm");
  progressBar1 = new QProgressBar(page);
  progressBar1->setObjectName(QStringLiteral("progressBar1"));
  progressBar1->setRange(0, 100);
  progressBar1->setValue(0);

  auto* right = new QVBoxLayout();
  right->addWidget(Captioned(page, New_label(page, QStringLiteral("Nb Test")), textBox_Nb_test));
  right->addWidget(Captioned(page, New_label(page, QStringLiteral("Import Directives path")), textBox_import_path));
  right->addWidget(Captioned(page, New_label(page, QStringLiteral("Save path")), textBox_saved_path));
  right->addWidget(checkBox_Multi_source);
  right->addWidget(Captioned(page, label_nb_source, numericUpDown_nb_source));
  right->addWidget(Captioned(page, New_label(page, QStringLiteral("Path attribution")), comboBox_path_attribu));
  right->addWidget(Captioned(page, label_filepath, textBox_file_path));
  right->addWidget(Captioned(page, New_label(page, QStringLiteral("Pass over Data")), numericUpDown1));
  right->addWidget(Captioned(page, label27, textBox_concentration));
  right->addWidget(Captioned(page, label_no_source_load, numericUpDown_no_source_load));
  right->addWidget(button_load_path);
  right->addSpacing(12);
  auto* start_row = new QHBoxLayout();
  start_row->addWidget(button_start, 1);
  start_row->addWidget(checkBox_refine);
  right->addLayout(start_row);
  right->addWidget(checkBox_profiles);
  button_save_report = New_button(page, QStringLiteral("Save report..."), "button_save_report");
  right->addWidget(button_save_report);
  right->addWidget(label_etat_swarm);
  right->addWidget(progressBar1);
  right->addStretch(1);

  // The window starts in single-source mode. Caption and field are listed one by one because
  // hiding a field does not hide the caption above it.
  for (QWidget* hidden : std::initializer_list<QWidget*>{label_nb_source, numericUpDown_nb_source, label27,
                                                        textBox_concentration, label_no_source_load,
                                                        numericUpDown_no_source_load}) {
    hidden->hide();
  }

  auto* columns = new QHBoxLayout(page);
  columns->addLayout(left, 5);
  columns->addSpacing(16);
  columns->addLayout(middle, 2);
  columns->addSpacing(16);
  columns->addLayout(right, 2);

  // The connections come after the controls have been filled, so none of the values set above runs
  // a handler while the page is half built.
  connect(comboBox_type_test, &QComboBox::currentIndexChanged, this,
          &MyForm::comboBox_type_test_SelectedIndexChanged);
  connect(comboBox_path_attribu, &QComboBox::currentIndexChanged, this,
          &MyForm::comboBox_path_attribu_SelectedIndexChanged);
  connect(checkBox_Multi_source, &QCheckBox::toggled, this, &MyForm::checkBox_Multi_source_CheckedChanged);
  connect(numericUpDown_nb_source, &QSpinBox::valueChanged, this, &MyForm::numericUpDown_nb_source_ValueChanged);
  // The source selector and the table's chosen row are one choice.
  connect(numericUpDown_no_source_load, &QSpinBox::valueChanged, this,
          [this](int source) { sources_table->Choose_row(source - 1); });
  // Sources count from 1 and rows from 0: row 2 is source 3. The two connections call each other,
  // but the exchange ends by itself, because a spin box sends no valueChanged when it is set to
  // the value it already has.
  connect(sources_table, &Sources_table::Row_chosen, this,
          [this](int row) { numericUpDown_no_source_load->setValue(row + 1); });
  // The count is set with its signal blocked, or its handler would set the table's rows again from
  // inside the table's own change. That handler also sets the selector's maximum, so this is done
  // here by hand, from the spin box's value, which is held within 1 to 100: 0 rows still leave
  // source 1.
  connect(sources_table, &Sources_table::Row_count_changed, this, [this](int rows) {
    const QSignalBlocker quiet(numericUpDown_nb_source);
    numericUpDown_nb_source->setValue(rows);
    numericUpDown_no_source_load->setMaximum(numericUpDown_nb_source->value());
  });
  connect(button_load_path, &QPushButton::clicked, this, &MyForm::button_load_path_Click);
  // The clicked signal comes on release, and a run can end between press and release. Noting the
  // state at the press lets button_start_Click tell a late "Cancel" from a wish to start.
  connect(button_start, &QPushButton::pressed, this, [this] { start_pressed_during_run = Run_active(); });
  connect(button_start, &QPushButton::clicked, this, &MyForm::button_start_Click);
  connect(button_defaults, &QPushButton::clicked, this, &MyForm::button_defaults_Click);
  connect(button_save_report, &QPushButton::clicked, this, &MyForm::button_save_report_Click);
  // Line edits have no click signal: their clicks are caught in eventFilter.
  textBox_file_path->installEventFilter(this);
  textBox_import_path->installEventFilter(this);
  textBox_saved_path->installEventFilter(this);
  return page;
}

QWidget* MyForm::Build_graph_tab() {
  auto* page = new QWidget();
  page->setObjectName(QStringLiteral("tabPage3"));
  auto* charts = new QWidget(page);
  chart2 = std::make_unique<Chart>(charts, QStringLiteral("chart2"));
  chart_residuals = std::make_unique<Chart>(charts, QStringLiteral("chart_residuals"));
  // Both charts share one x range, so a residual stands under its point. chart2 has to be created
  // first, because the residual chart is given its pointer.
  chart_residuals->Follow_x_axis(chart2.get());
  chart_residuals->Set_legend_visible(false);
  chart_residuals->Widget()->setMinimumHeight(residual_min_height);
  auto* chart_column = new QVBoxLayout(charts);
  chart_column->setContentsMargins(0, 0, 0, 0);
  chart_column->setSpacing(0);
  chart_column->addWidget(chart2->Widget(), 3);
  chart_column->addWidget(chart_residuals->Widget(), 1);

  auto* table = new QWidget(page);
  // Starts without columns, since their number depends on the test type; Show_run_fits sets them
  // along with the rows.
  dataGridView_repetitions = new QTableWidget(0, 0, table);
  dataGridView_repetitions->setObjectName(QStringLiteral("dataGridView_repetitions"));
  dataGridView_repetitions->setEditTriggers(QAbstractItemView::NoEditTriggers);
  dataGridView_repetitions->setSelectionBehavior(QAbstractItemView::SelectRows);
  // One row at a time, because the charts draw the fit of a single repetition.
  dataGridView_repetitions->setSelectionMode(QAbstractItemView::SingleSelection);
  dataGridView_repetitions->verticalHeader()->hide();
  dataGridView_repetitions->horizontalHeader()->setSectionResizeMode(QHeaderView::Stretch);
  auto* table_column = new QVBoxLayout(table);
  table_column->setContentsMargins(0, 0, 0, 0);
  label_repetitions = New_label(table, Q(Repetitions_caption), "label_repetitions");
  table_column->addWidget(label_repetitions);
  table_column->addWidget(dataGridView_repetitions);

  auto* results = new QSplitter(Qt::Horizontal, page);
  results->setObjectName(QStringLiteral("splitter_results"));
  results->addWidget(table);
  fit_figures = new Fit_figures_view(results);
  results->addWidget(fit_figures);
  results->setChildrenCollapsible(false);

  auto* splitter = new QSplitter(Qt::Vertical, page);
  splitter->setObjectName(QStringLiteral("splitter_graph"));
  splitter->addWidget(charts);
  splitter->addWidget(results);
  splitter->setStretchFactor(0, 2);
  splitter->setStretchFactor(1, 1);
  splitter->setChildrenCollapsible(false);
  auto* layout = new QVBoxLayout(page);
  layout->addWidget(splitter);
  // A new choice redraws the charts, so code that fills or clears this table blocks its signals
  // first.
  connect(dataGridView_repetitions, &QTableWidget::itemSelectionChanged, this,
          &MyForm::dataGridView_repetitions_SelectionChanged);
  return page;
}

QWidget* MyForm::Build_treatment_tab() {
  auto* page = new QWidget();
  page->setObjectName(QStringLiteral("tabPage2"));

  // File.
  textBox_file_loc_treate = New_edit(page, "textBox_file_loc_treate");
  button_import_file_traitement = New_button(page, QStringLiteral("Import"), "button_import_file_traitement");
  // This list and listBox_serie_active hold the imported series in the store's order, so a
  // position in either is used directly as an index into Imported_Series_in_treatement.Serie.
  // Adding and removing must treat the two lists and the store alike.
  comboBox_imported_graph_data = New_list(page, "comboBox_imported_graph_data");
  button_delete_imported = New_button(page, QStringLiteral("Delete selec"), "button_delete_imported");

  // Series.
  listBox_serie_active = new QListWidget(page);
  listBox_serie_active->setObjectName(QStringLiteral("listBox_serie_active"));
  listBox_serie_active->setMaximumHeight(110);
  checkBox_multi_seri_graph = new QCheckBox(QStringLiteral("Multi serie on graph"), page);
  checkBox_multi_seri_graph->setObjectName(QStringLiteral("checkBox_multi_seri_graph"));
  button_show_clear = New_button(page, QStringLiteral("Show"), "button_show_clear");

  // Selection.
  textBox2 = New_edit(page, "textBox2");
  button_save_select = New_button(page, QStringLiteral("Save Select"), "button_save_select");
  button_delete_ = New_button(page, QStringLiteral("Delete Select"), "button_delete_");

  // Function chooser and its four panels, sharing one place.
  comboBox_Function = New_list(page, "comboBox_Function",
                               {QStringLiteral("Mean | Standard deviation"),
                                QStringLiteral("+ &  - & x & / | All & Unique "),
                                QStringLiteral("Cut | Copy | Paste | Move "), QStringLiteral("Export")});
  auto* panels = new QWidget(page);
  auto* panels_place = new QGridLayout(panels);
  panels_place->setContentsMargins(0, 0, 0, 0);
  // The panels lie in the same grid cell, one over the other.
  // comboBox_Function_SelectedIndexChanged shows at most one of them, so the choice of function
  // decides which is seen.
  auto new_panel = [&](const char* name) {
    auto* panel = new QFrame(panels);
    panel->setObjectName(QString::fromLatin1(name));
    panel->setFrameShape(QFrame::StyledPanel);
    panels_place->addWidget(panel, 0, 0);
    return panel;
  };

  panel_Func_mean = new_panel("panel_Func_mean");
  comboBox_mean_pan_data_selec = New_list(panel_Func_mean, "comboBox_mean_pan_data_selec");
  textBox3 = New_edit(panel_Func_mean, "textBox3");
  button1 = New_button(panel_Func_mean, QStringLiteral("Mean"), "button1");
  {
    auto* l = new QVBoxLayout(panel_Func_mean);
    l->addWidget(Captioned(panel_Func_mean, New_label(panel_Func_mean, QStringLiteral("Selected datas")),
                           comboBox_mean_pan_data_selec));
    l->addWidget(Captioned(panel_Func_mean, New_label(panel_Func_mean, QStringLiteral("Mean data name")), textBox3));
    l->addWidget(button1);
    l->addStretch(1);
  }

  panel_arritmetic_work_unique_multi = new_panel("panel_arritmetic_work_unique_multi");
  QFrame* a = panel_arritmetic_work_unique_multi;
  comboBox_aritmetic_Affected_select = New_list(a, "comboBox_aritmetic_Affected_select");
  comboBox_aritmetic_Affectant_select = New_list(a, "comboBox_aritmetic_Affectant_select");
  comboBox_add_sub_multi_divide =
      New_list(a, "comboBox_add_sub_multi_divide", {QStringLiteral("Subtraction"), QStringLiteral("Addition")});
  textBox_name_aritmetic_treated_data = New_edit(a, "textBox_name_aritmetic_treated_data");
  button_aritmetic_work = New_button(a, QStringLiteral("Execute"), "button_aritmetic_work");
  {
    auto* l = new QVBoxLayout(a);
    l->addWidget(Captioned(a, New_label(a, QStringLiteral("Selected affected")), comboBox_aritmetic_Affected_select));
    l->addWidget(Captioned(a, New_label(a, QStringLiteral("Selected affectant")), comboBox_aritmetic_Affectant_select));
    l->addWidget(comboBox_add_sub_multi_divide);
    l->addWidget(Captioned(a, New_label(a, QStringLiteral("Name of Treated Data")), textBox_name_aritmetic_treated_data));
    l->addWidget(button_aritmetic_work);
    l->addStretch(1);
  }

  panel_Assemble = new_panel("panel_Assemble");
  QFrame* m = panel_Assemble;
  comboBox_select_value_to_assemble = New_list(m, "comboBox_select_value_to_assemble");
  button_add_data_to_list_assemble = New_button(m, QStringLiteral("button2"), "button_add_data_to_list_assemble");
  checkedListBox_Assemble = new QListWidget(m);
  checkedListBox_Assemble->setObjectName(QStringLiteral("checkedListBox_Assemble"));
  checkedListBox_Assemble->setMaximumHeight(80);
  button_assemble_Swarp_value = New_button(m, QStringLiteral("Swap"), "button_assemble_Swarp_value");
  button_delete_assemble_list = New_button(m, QStringLiteral("Delete List"), "button_delete_assemble_list");
  textBox_name_of_assemble_data = New_edit(m, "textBox_name_of_assemble_data");
  button_execute_assemble = New_button(m, QStringLiteral("Execute"), "button_execute_assemble");
  {
    auto* l = new QVBoxLayout(m);
    l->addWidget(Captioned(m, New_label(m, QStringLiteral("Data to Add")), comboBox_select_value_to_assemble));
    l->addWidget(button_add_data_to_list_assemble);
    l->addWidget(Captioned(m, New_label(m, QStringLiteral("List in order")), checkedListBox_Assemble));
    auto* buttons = new QHBoxLayout();
    buttons->addWidget(button_assemble_Swarp_value);
    buttons->addWidget(button_delete_assemble_list);
    l->addLayout(buttons);
    l->addWidget(Captioned(m, New_label(m, QStringLiteral("Name of Assemble Data")), textBox_name_of_assemble_data));
    l->addWidget(button_execute_assemble);
    l->addStretch(1);
  }

  panel_export_funct = new_panel("panel_export_funct");

  // Zoom.
  checkBox_zoom_type = new QCheckBox(QStringLiteral("Zoom Type"), page);
  checkBox_zoom_type->setObjectName(QStringLiteral("checkBox_zoom_type"));
  button_zoom_select = New_button(page, QStringLiteral("Zoom"), "button_zoom_select");
  button_unzoom = New_button(page, QStringLiteral("UnZoom"), "button_unzoom");
  textBox_min_axe_x = New_edit(page, "textBox_min_axe_x");
  textBox_max_axe_x = New_edit(page, "textBox_max_axe_x");
  textBox_min_axe_y = New_edit(page, "textBox_min_axe_y");
  textBox_max_axe_Y = New_edit(page, "textBox_max_axe_Y");

  auto* side = new QVBoxLayout();
  side->addWidget(Captioned(page, New_label(page, QStringLiteral("File Location")), textBox_file_loc_treate));
  side->addWidget(button_import_file_traitement);
  side->addWidget(Captioned(page, New_label(page, QStringLiteral("Loaded File")), comboBox_imported_graph_data));
  side->addWidget(button_delete_imported);
  side->addWidget(
      Captioned(page, New_label(page, QStringLiteral("Séries de Valeurs Selectioné")), listBox_serie_active));
  side->addWidget(checkBox_multi_seri_graph);
  side->addWidget(button_show_clear);
  side->addWidget(Captioned(page, New_label(page, QStringLiteral("Selection Name")), textBox2));
  auto* selection_buttons = new QHBoxLayout();
  selection_buttons->addWidget(button_save_select);
  selection_buttons->addWidget(button_delete_);
  side->addLayout(selection_buttons);
  side->addWidget(Captioned(page, New_label(page, QStringLiteral("Function")), comboBox_Function));
  side->addWidget(panels, 1);

  auto* zoom = new QGridLayout();
  zoom->addWidget(checkBox_zoom_type, 0, 0);
  zoom->addWidget(button_zoom_select, 0, 1);
  zoom->addWidget(button_unzoom, 0, 2);
  zoom->addWidget(Captioned(page, New_label(page, QStringLiteral("Min Axe X")), textBox_min_axe_x), 1, 0);
  zoom->addWidget(Captioned(page, New_label(page, QStringLiteral("Max Axe X")), textBox_max_axe_x), 1, 1);
  zoom->addWidget(Captioned(page, New_label(page, QStringLiteral("Min Axe Y")), textBox_min_axe_y), 1, 2);
  zoom->addWidget(Captioned(page, New_label(page, QStringLiteral("Man Axe Y")), textBox_max_axe_Y), 1, 3);

  chart1 = std::make_unique<Chart>(page, QStringLiteral("chart1"));
  chart1->Set_axis_title(Chart_axis::X, "Time (s)");
  chart1->Set_axis_title(Chart_axis::Y, "Response (RU)");
  auto* chart_column = new QVBoxLayout();
  chart_column->addWidget(chart1->Widget(), 1);
  chart_column->addLayout(zoom);

  auto* columns = new QHBoxLayout(page);
  columns->addLayout(side, 1);
  columns->addLayout(chart_column, 3);

  connect(button_import_file_traitement, &QPushButton::clicked, this, &MyForm::button_import_file_traitement_Click);
  connect(button_delete_imported, &QPushButton::clicked, this, &MyForm::button_delete_imported_Click);
  connect(button_show_clear, &QPushButton::clicked, this, &MyForm::button_show_clear_Click);
  connect(button_save_select, &QPushButton::clicked, this, &MyForm::button_save_select_Click);
  connect(button_delete_, &QPushButton::clicked, this, &MyForm::button_delete__Click);
  connect(comboBox_Function, &QComboBox::currentIndexChanged, this, &MyForm::comboBox_Function_SelectedIndexChanged);
  connect(comboBox_aritmetic_Affected_select, &QComboBox::currentIndexChanged, this,
          &MyForm::comboBox_aritmetic_Affected_select_SelectedIndexChanged);
  connect(button_aritmetic_work, &QPushButton::clicked, this, &MyForm::button_aritmetic_work_Click);
  textBox_file_loc_treate->installEventFilter(this);
  // These callbacks hold a bare pointer to the window, so the chart must not deliver mouse events
  // once the window's members are going; the destructor releases it for that reason.
  chart1->On_mouse_down([this](QPoint p, Qt::MouseButtons b) { chart1_MouseDown(p, b); });
  chart1->On_mouse_move([this](QPoint p, Qt::MouseButtons b) { chart1_MouseMove(p, b); });
  chart1->On_mouse_up([this](QPoint p, Qt::MouseButtons b) { chart1_MouseUp(p, b); });
  // Comes last because the workbench is handed the whole window and the row of selection buttons,
  // and may use the controls and the chart made above. Methods such as Add_series_to_lists use it
  // without a null test.
  workbench = std::make_unique<Workbench>(*this, selection_buttons);
  return page;
}

// Watches the path boxes for a released left button and opens the matching file dialog. The
// event's type is tested before the cast, since only a mouse event may be read as QMouseEvent. The
// base class's answer is returned, so the box still gets the event and can be typed in.
bool MyForm::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::MouseButtonRelease &&
      static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) {
    if (watched == textBox_file_path) {
      textBox_file_path_Click();
    } else if (watched == textBox_import_path) {
      textBox_import_path_MouseClick();
    } else if (watched == textBox_saved_path) {
      textBox_saved_path_Click();
    } else if (watched == textBox_file_loc_treate) {
      textBox_file_loc_treate_MouseClick();
    }
  }
  return QWidget::eventFilter(watched, event);
}

// ---------------------------------------------------------------------------------------------
// Settings tab

void MyForm::Set_grid_rows(const std::vector<std::string>& names) {
  // Forgets the defaults recorded for the former rows. An empty record means "not a default", so
  // until Show_default_bounds has run, the new cells count as entered by the user.
  grid_default_texts.assign(names.size(), {});
  dataGridView_variable->clearContents();
  dataGridView_variable->setRowCount(static_cast<int>(names.size()));
  for (int row = 0; row < static_cast<int>(names.size()); ++row) {
    auto* name = new QTableWidgetItem(Q(names[static_cast<std::size_t>(row)]));
    // Variable names are fixed by the test type, and code matches rows to variables by position,
    // so a name cannot be edited.
    name->setFlags(name->flags() & ~Qt::ItemIsEditable);
    dataGridView_variable->setItem(row, 0, name);
    // Both bounds start as "0". A caller that does not go on to Show_default_bounds, as for a
    // selected directive file, leaves them so and unrecorded, and a run then does not treat them
    // as built-in bounds.
    dataGridView_variable->setItem(row, 1, new QTableWidgetItem(QStringLiteral("0")));
    dataGridView_variable->setItem(row, 2, new QTableWidgetItem(QStringLiteral("0")));
  }
}

void MyForm::Set_up_path_controls(const std::string& load_button_text, bool concentration_visible,
                                  const std::vector<std::string>& path_entries, const std::string& path_label) {
  button_load_path->setText(Q(load_button_text));
  textBox_concentration->setVisible(concentration_visible);
  label27->setVisible(concentration_visible);
  {
    // Filled quietly; the first entry is then chosen with its handler, as a user's choice would be.
    const QSignalBlocker quiet(comboBox_path_attribu);
    comboBox_path_attribu->clear();
    for (const std::string& entry : path_entries) comboBox_path_attribu->addItem(Q(entry));
    // Adding the first entry has already made it current without a signal. Going back to -1 makes
    // the later choice of entry 0 a real change, which runs
    // comboBox_path_attribu_SelectedIndexChanged.
    comboBox_path_attribu->setCurrentIndex(-1);
  }
  // The general label is set before the entry is chosen, because the handler of that choice may
  // replace it with the label of the slot.
  label_filepath->setText(Q(path_label));
  comboBox_path_attribu->setCurrentIndex(0);
}

// Writes the default Min and Max of each variable and records the text it put in each cell. With
// only_untouched false both bounds of each row are replaced; with true, only those that depend on
// the data and still show the recorded text.
void MyForm::Show_default_bounds(const Test_type_row& type, bool only_untouched) {
  const auto texts = Default_bound_texts(type.Type, Largest_response(All_data_pass, type.Type), All_data_pass.Locale_nombre);
  // Keeps to the rows that both the grid and the defaults have, so a grid that holds another
  // number of variables is neither overrun nor extended.
  const int rows = std::min(dataGridView_variable->rowCount(), static_cast<int>(texts.size()));
  grid_default_texts.resize(static_cast<std::size_t>(std::max(rows, 0)));
  for (int row = 0; row < rows; ++row) {
    const auto r = static_cast<std::size_t>(row);
    const bool of_data = Default_bound_of(type.Variables[r].Variable->Id).Of_largest_response;
    const QString shown[2] = {Q(texts[r].first), Q(texts[r].second)};
    for (int cell = 0; cell < 2; ++cell) {
      const int column = cell + 1;
      // Comparing with the recorded text tells a default from an entry. If the cell was given
      // "120" and still shows "120", a larger response can turn it into "180"; if the user has
      // typed "150", it stays. Typing the very text of the default counts as untouched.
      QString& put = grid_default_texts[r][static_cast<std::size_t>(cell)];
      // A cell the user typed in is left as typed.
      if (only_untouched && (!of_data || put.isEmpty() || Cell_text(dataGridView_variable, row, column) != put)) {
        continue;
      }
      dataGridView_variable->setItem(row, column, new QTableWidgetItem(shown[cell]));
      // The record follows the cell, so the next load and the start of a run compare with the
      // latest default.
      put = shown[cell];
    }
  }
}

// Fills the boxes with the built-in settings of the chosen test type and replaces typed values as
// well. The bounds can depend on the largest response loaded, so pressing the button after loading
// data can give other numbers than before.
void MyForm::button_defaults_Click() {
  const Test_type_row* type = Find_test_type(comboBox_type_test->currentIndex());
  if (type == nullptr) return;
  const Launcher_fields defaults = Default_fields(type->Type, Largest_response(All_data_pass, type->Type),
                                                  All_data_pass.Locale_nombre);
  // Pairs each box with its field of defaults. The pointers lead into the local defaults, so they
  // may be used only within this method. A setting box added to the form needs its line here and
  // in button_start_Click.
  const std::pair<QLineEdit*, const std::string*> boxes[] = {
      {textBox_Max_const_social, &defaults.textBox_Max_const_social},
      {textBox_Min_const_social, &defaults.textBox_Min_const_social},
      {textBox_Initial_const_social, &defaults.textBox_Initial_const_social},
      {textBox_Max_const_cognitive, &defaults.textBox_Max_const_cognitive},
      {textBox_Min_const_cognitive, &defaults.textBox_Min_const_cognitive},
      {textBox_Initial_const_cognitive, &defaults.textBox_Initial_const_cognitive},
      {textBox_Max_const_constriction, &defaults.textBox_Max_const_constriction},
      {textBox_Min_const_constriction, &defaults.textBox_Min_const_constriction},
      {textBox_Initial_const_constriction, &defaults.textBox_Initial_const_constriction},
      {textBox_max_inertia_weight, &defaults.textBox_max_inertia_weight},
      {textBox_Min_inertia_weight, &defaults.textBox_Min_inertia_weight},
      {textBox_nb_max_parti_par_swarm, &defaults.textBox_nb_max_parti_par_swarm},
      {textBox_limit_min_parti_par_swarm, &defaults.textBox_limit_min_parti_par_swarm},
      {textBox_nb_ini_particule_par_swarm, &defaults.textBox_nb_ini_particule_par_swarm},
      {textBox_nb_max_swarm, &defaults.textBox_nb_max_swarm},
      {textBox_nb_ini_swarm, &defaults.textBox_nb_ini_swarm},
      {textBox_augment_score_best_G, &defaults.textBox_augment_score_best_G},
      {textBox_nb_itera_sans_Best_G, &defaults.textBox_nb_itera_sans_Best_G},
      {textBox_pourcent_mutation, &defaults.textBox_pourcent_mutation},
      {textBox_pourcent_muta_genesis, &defaults.textBox_pourcent_muta_genesis},
      {textBox_nb_iteration, &defaults.textBox_nb_iteration},
  };
  for (const auto& [box, text] : boxes) box->setText(Q(*text));
  // In a model run the bounds belong to the panel's own variables, so the grid is not filled with
  // those of the built-in test type.
  if (model_panel->Active()) {
    model_panel->Show_default_bounds();
  } else {
    Show_default_bounds(*type, false);
  }
}

// Sets the window up for another test type. The panel is told first, even when no entry is chosen.
// The rows must exist before their bounds are written, and the figures of the last run go because
// their values belong to other variables.
void MyForm::comboBox_type_test_SelectedIndexChanged() {
  model_panel->Test_type_chosen();
  const Test_type_row* type = Find_test_type(comboBox_type_test->currentIndex());
  if (type == nullptr) return;
  Set_grid_rows(Variable_names(Type_number(type->Type)));
  Clear_run_figures();
  Show_default_bounds(*type, false);
  Set_up_path_controls(std::string(type->Load_button_text), type->Concentration, Path_attribution(*type),
                       std::string(type->Path_label));
  // A directive file that brings another test type runs this handler first and only then moves its
  // own store into All_data_pass, so what the selection puts in this flag outlasts the reset.
  All_data_pass.Est_importer = false;
}

void MyForm::comboBox_path_attribu_SelectedIndexChanged() {
  // Without a label for this slot, as when nothing is chosen in either list, the present text
  // stays.
  const std::optional<std::string> label =
      Path_label_for_slot(comboBox_type_test->currentIndex(), comboBox_path_attribu->currentIndex());
  if (label) label_filepath->setText(Q(*label));
}

void MyForm::checkBox_Multi_source_CheckedChanged() {
  const bool on = checkBox_Multi_source->isChecked();
  for (QWidget* w : std::initializer_list<QWidget*>{label_nb_source, numericUpDown_nb_source, label_no_source_load,
                                                    numericUpDown_no_source_load, sources_table}) {
    w->setVisible(on);
  }
  // Paths of an earlier load would pair with the next one's; the table starts with one empty source.
  path_map = {};
  // Switching off hides the controls and forgets the paths, but leaves the curves in the store as
  // they are.
  if (!on) return;
  Multi_source_switched_on(All_data_pass);
  sources_table->Start_empty();
  {
    // With the signal blocked, the count's handler does not set the table's rows a second time. It
    // does not set the selector's maximum either, which is why that is done by hand after this
    // block.
    const QSignalBlocker quiet(numericUpDown_nb_source);
    numericUpDown_nb_source->setValue(1);
  }
  numericUpDown_no_source_load->setMaximum(1);
  numericUpDown_no_source_load->setValue(1);
}

void MyForm::numericUpDown_nb_source_ValueChanged() {
  const int n = numericUpDown_nb_source->value();
  // Lowering the maximum also moves a selector that stands beyond it: going from 5 sources to 3
  // takes a selector at 5 to 3, and with it the table's chosen row.
  numericUpDown_no_source_load->setMaximum(n);
  if (checkBox_Multi_source->isChecked()) {
    // With the table on show its rows decide the number of sources, and they reach the store when
    // loaded. In single-source mode there is no table to keep in step, so the count goes straight
    // to the store.
    sources_table->Set_row_count(n);
  } else {
    Set_number_of_sources(All_data_pass, static_cast<std::uint32_t>(n));
  }
}

// Answers with the type chosen in the list, else the type held by the store, else Kd, so a caller
// gets a valid type even when nothing is chosen.
Test_type MyForm::Load_test_type() const {
  const Test_type_row* type = Find_test_type(comboBox_type_test->currentIndex());
  if (type == nullptr) type = Find_test_type(All_data_pass.Type_test);
  return type != nullptr ? type->Type : Test_type::Kd;
}

// The arguments are not used; they are there so that the method fits the table's draw callback and
// the result of a single load alike. What counts is that the curves are already in All_data_pass
// when it is called.
void MyForm::Draw_loaded_curves(const std::string& /*name*/, const std::vector<Chart_point>& /*points*/) {
  // The curve just loaded is in the store: it is drawn with every other source's.
  Draw_measured_curves();
  model_panel->Data_changed();
}

// A dialog closed without a choice gives no path, and the box then keeps its text. The other path
// boxes do the same.
void MyForm::textBox_file_path_Click() {
  if (const std::optional<std::string> path = Choose_file("Data File")) textBox_file_path->setText(Q(*path));
}

// Lets the user choose a directive file and takes it over at once. It does nothing during a run,
// whose results are copied into the store at the end and must match what the window was set up
// for.
void MyForm::textBox_import_path_MouseClick() {
  if (Run_active()) return;
  const std::optional<std::string> path = Choose_file("Directive File");
  if (!path) return;
  textBox_import_path->setText(Q(*path));
  // There are two kinds of directive file: those of a model are handled entirely by the panel, the
  // others go through Select_directive_file and the built-in test types below.
  if (Is_model_directive_file(*path)) {
    // A model's directive: its model, terms and bounds in the "Model" panel.
    if (!model_panel->Open_directive(*path)) textBox_import_path->clear();
    return;
  }
  // Selected on a copy, so that a refused file changes nothing.
  const std::string nb_test = S(textBox_Nb_test->text());
  Tot_data selected = All_data_pass;
  // This first selection, on a copy, is also how the file's test type is learnt. If it differs
  // from the one shown, the copy is dropped and the selection made once more.
  Directive_selection selection = Select_directive_file(selected, *path, nb_test, comboBox_type_test->currentIndex());
  if (selection.Accepted && selection.Type_test != comboBox_type_test->currentIndex()) {
    // The window shows the file's test type, set up as a user's choice of it; the selection is made
    // again for a window that shows it (the path label depends on it).
    comboBox_type_test->setCurrentIndex(selection.Type_test);
    // Changing the list has run its handler, which wrote to All_data_pass. The copy is therefore
    // taken afresh, or the move below would bring back the state from before that change.
    selected = All_data_pass;
    selection = Select_directive_file(selected, *path, nb_test, comboBox_type_test->currentIndex());
  }
  if (!selection.Accepted) {
    textBox_import_path->clear();
    return;
  }
  // From here on the file is accepted. The store is replaced first, then the grid's rows and the
  // path controls are rebuilt from the selection, which take the place of those the type's handler
  // has set.
  All_data_pass = std::move(selected);
  Set_grid_rows(selection.Grid_rows);
  Set_up_path_controls(selection.Load_button_text, selection.Concentration_visible, selection.Path_attribution,
                       selection.Path_label);
}

void MyForm::textBox_saved_path_Click() {
  if (const std::optional<std::string> path = Choose_file("Save File")) textBox_saved_path->setText(Q(*path));
}

// Loads the file named in the path box into the slot chosen under "Path attribution". With several
// sources the table does the loading; with one, Load_data_file fills the store and its result says
// which parts of the window are to change.
void MyForm::button_load_path_Click() {
  if (Run_active()) return;
  if (checkBox_Multi_source->isChecked()) {
    // The source goes into its row of the table; once the row has every curve the next one is chosen.
    if (sources_table->Load_path(comboBox_path_attribu->currentIndex(), S(textBox_file_path->text()),
                                 S(textBox_concentration->text()))) {
      // The boxes are emptied for the next source only when its row is complete; a row that still
      // lacks a curve keeps its concentration and its place. At the last source stepUp changes
      // nothing, since the selector does not go past its maximum.
      textBox_concentration->clear();
      textBox_file_path->clear();
      numericUpDown_no_source_load->stepUp();
    }
    return;
  }
  Data_load_inputs inputs;
  inputs.Multi_source = checkBox_Multi_source->isChecked() && numericUpDown_nb_source->value() > 1;
  inputs.No_source = static_cast<std::uint32_t>(numericUpDown_no_source_load->value());
  inputs.Slot = comboBox_path_attribu->currentIndex();
  inputs.Path_text = S(textBox_file_path->text());
  inputs.Concentration_text = S(textBox_concentration->text());
  inputs.Step = static_cast<std::uint32_t>(numericUpDown1->value());
  inputs.Type_test_selection = comboBox_type_test->currentIndex();
  // Reader is a member and not a local, so what one load leaves in it is there for the next load
  // and for the run, as when association and dissociation come from two files.
  const Data_load_result result = Load_data_file(All_data_pass, Reader, inputs);
  if (result.Replace_chart) Draw_loaded_curves(result.Series_name, result.Points);
  if (result.Clear_path_and_concentration) {
    textBox_concentration->clear();
    textBox_file_path->clear();
  }
  if (result.Step_source_selector) numericUpDown_no_source_load->stepUp();
  // Bounds that depend on the data follow the curves loaded, where the defaults put them.
  if (const Test_type_row* type = Find_test_type(comboBox_type_test->currentIndex());
      type != nullptr && result.Success) {
    // True as the second argument protects typed bounds: the load replaces only those that come
    // from the largest response and still show the text put there.
    Show_default_bounds(*type, true);
  }
}

// Switches off, during a run, the controls that would change the data or the test type. The start
// button is not among them because it serves as "Cancel" meanwhile. The workbench must exist,
// since one of its buttons is in the list.
void MyForm::Set_store_actions_enabled(bool enabled) {
  for (QWidget* w :
       std::initializer_list<QWidget*>{button_load_path, textBox_import_path, comboBox_type_test, checkBox_Multi_source,
                                       numericUpDown_nb_source, sources_table, workbench->button_export_sources,
                                       model_panel}) {
    w->setEnabled(enabled);
  }
}

// Starts a run, or asks the one under way to stop. A start goes through fixed steps: bring the
// table's sources into the store, collect the fields, let Prepare_run decide, copy the store, fill
// Run_inputs, lock the controls and start the thread. The steps up to Prepare_run can end the
// attempt before a thread exists.
void MyForm::button_start_Click() {
  if (model_panel->Active()) {
    model_panel->button_start_Click();
    return;
  }
  if (Run_active()) {
    // This only asks. The worker stays, and Run_active() stays true, until the engine has noticed
    // the flag and the completion handler has run; the text returned tells the user so on the
    // button.
    button_start->setText(Q(Request_cancellation(*cancel_requested, backgroundWorker1->isRunning())));
    return;
  }
  // A "Cancel" that reaches the button after its run has ended starts no new run.
  if (std::exchange(start_pressed_during_run, false)) return;
  // In multi-source mode the fit takes exactly the sources the table shows, read again now.
  const bool table_sources = checkBox_Multi_source->isChecked();
  // Must come before Prepare_run, which looks at the store. If a row cannot be read the start ends
  // here, with the window still idle.
  if (table_sources && !sources_table->Fill_store()) return;
  // The boxes are handed over as text, unparsed. Prepare_run gets them together and its outcome
  // says whether a run may start, so no number is checked in this method.
  Launcher_fields fields;
  fields.textBox_import_path = S(textBox_import_path->text());
  fields.textBox_Max_const_social = S(textBox_Max_const_social->text());
  fields.textBox_Min_const_social = S(textBox_Min_const_social->text());
  fields.textBox_Initial_const_social = S(textBox_Initial_const_social->text());
  fields.textBox_Max_const_cognitive = S(textBox_Max_const_cognitive->text());
  fields.textBox_Min_const_cognitive = S(textBox_Min_const_cognitive->text());
  fields.textBox_Initial_const_cognitive = S(textBox_Initial_const_cognitive->text());
  fields.textBox_Max_const_constriction = S(textBox_Max_const_constriction->text());
  fields.textBox_Min_const_constriction = S(textBox_Min_const_constriction->text());
  fields.textBox_Initial_const_constriction = S(textBox_Initial_const_constriction->text());
  fields.textBox_max_inertia_weight = S(textBox_max_inertia_weight->text());
  fields.textBox_Min_inertia_weight = S(textBox_Min_inertia_weight->text());
  fields.textBox_nb_max_parti_par_swarm = S(textBox_nb_max_parti_par_swarm->text());
  fields.textBox_limit_min_parti_par_swarm = S(textBox_limit_min_parti_par_swarm->text());
  fields.textBox_nb_ini_particule_par_swarm = S(textBox_nb_ini_particule_par_swarm->text());
  fields.textBox_nb_max_swarm = S(textBox_nb_max_swarm->text());
  fields.textBox_nb_ini_swarm = S(textBox_nb_ini_swarm->text());
  fields.textBox_augment_score_best_G = S(textBox_augment_score_best_G->text());
  fields.textBox_nb_itera_sans_Best_G = S(textBox_nb_itera_sans_Best_G->text());
  fields.textBox_pourcent_mutation = S(textBox_pourcent_mutation->text());
  fields.textBox_pourcent_muta_genesis = S(textBox_pourcent_muta_genesis->text());
  fields.textBox_nb_iteration = S(textBox_nb_iteration->text());
  fields.comboBox_type_test = comboBox_type_test->currentIndex();
  // Row i stands for variable i, with Min taken from column 1 and Max from column 2. A cell
  // without an item gives an empty text, so the number of pairs always equals the number of rows.
  for (int row = 0; row < dataGridView_variable->rowCount(); ++row) {
    const QTableWidgetItem* min = dataGridView_variable->item(row, 1);
    const QTableWidgetItem* max = dataGridView_variable->item(row, 2);
    fields.dataGridView_variable.push_back(
        {min != nullptr ? S(min->text()) : std::string(), max != nullptr ? S(max->text()) : std::string()});
  }
  fields.textBox_saved_path = S(textBox_saved_path->text());
  fields.textBox_Nb_test = S(textBox_Nb_test->text());

  const Launch_outcome outcome = Prepare_run(All_data_pass, fields);
  // Each text replaces the one before it, so the last one stays on show. The label and the button
  // are set even when the run is refused, to tell its state.
  for (const std::string& text : outcome.Label_texts) label_etat_swarm->setText(Q(text));
  button_start->setText(Q(outcome.button_start));
  if (!outcome.Start_run) return;

  // The run reads and writes a copy; the window's store gets the results at completion.
  run_store = std::make_shared<Tot_data>(All_data_pass);
  // Zeroed before the thread starts: completion compares the second number with the iterations to
  // do, and a value left from the last run could make a cancelled run look finished.
  run_progress = {0, 0};
  progressBar1->setValue(0);
  run_fits_received.clear();
  Run_inputs inputs;
  // A bare pointer to the run's copy. The thread's function holds the shared pointer as well, so
  // the copy lives as long as the engine may write to it.
  inputs.store = run_store.get();
  inputs.reader = Reader;
  inputs.data_path_present = !textBox_file_path->text().isEmpty();
  inputs.source_number = numericUpDown_no_source_load->value();
  inputs.directive_run = !textBox_import_path->text().isEmpty();
  // Comes after the values read from the single-source boxes above, so that what the table says
  // about its sources takes their place.
  if (table_sources) sources_table->Apply_to_run(inputs);
  inputs.seed = Run_seed;
  inputs.refine = checkBox_refine->isChecked();
  inputs.profiles = checkBox_profiles->isChecked();
  // Grid cells still as the defaults put them are built-in bounds, which a fit that ends at one widens.
  for (int row = 0; row < dataGridView_variable->rowCount(); ++row) {
    const auto r = static_cast<std::size_t>(row);
    // Cell 0 is Min in column 1, cell 1 is Max in column 2. If both were given defaults and the
    // user has retyped only the maximum, the pair is {true, false}: the minimum may be widened and
    // the maximum stays as typed. A row without a record counts as typed.
    const auto untouched = [&](int cell) {
      const QString& put = r < grid_default_texts.size() ? grid_default_texts[r][static_cast<std::size_t>(cell)] : QString();
      return !put.isEmpty() && Cell_text(dataGridView_variable, row, cell + 1) == put;
    };
    inputs.built_in_bounds.push_back({untouched(0), untouched(1)});
  }
  inputs.threads = Usable_cores();
  inputs.engine = Run_engine;
  // Keeps hold of the flag that the run's own inputs carry. The "Cancel" button and the destructor
  // set it here, and the worker sees it there.
  cancel_requested = inputs.cancel;
  // What the report needs of the run; the engine and its cancel flag are the run's own.
  pending_report_inputs = inputs;
  // These inputs replace those of the last report only if the run delivers a fit, so they wait in
  // a member of their own until completion.
  pending_report_inputs.engine = nullptr;
  pending_report_inputs.cancel = nullptr;
  Set_store_actions_enabled(false);

  auto sink = std::make_shared<Window_sink>(this);
  // The thread's function takes its own copies of the inputs and of the two shared pointers, so it
  // touches no member of the window. The store and the sink live until the function is gone,
  // whatever the window does with its own pointers.
  backgroundWorker1 = QThread::create([store = run_store, inputs, sink] {
    // An exception leaving the thread would end the window: memory that runs out is a message.
    try {
      Run_analysis(inputs, *sink);
    } catch (const std::bad_alloc&) {
      sink->Show_message("Error: Not enough memory for this run" + Memory_limit_text(Process_memory_limit()) + " ");
    } catch (const std::system_error& error) {
      // A std::thread that the system cannot create throws std::system_error. Its message is built
      // here, in the worker, and shown by the window's thread through the sink.
      sink->Show_message("Error: Not enough memory for this run: its threads cannot be started (" +
                         error.code().message() + ")" + Memory_limit_text(Process_memory_limit()) + " ");
    }
  });
  backgroundWorker1->setObjectName(QStringLiteral("backgroundWorker1"));
  // Connected before start(), so that even a run that ends at once is noticed. The signal is sent
  // from the worker and the window lives in another thread, so Qt queues the call behind the
  // reports already posted.
  connect(backgroundWorker1, &QThread::finished, this, &MyForm::backgroundWorker1_RunWorkerCompleted);
  backgroundWorker1->start();
}

void MyForm::Changeprogress_bar_1(const std::array<std::int32_t, 2>& pair) {
  progressBar1->setValue(Progress_percent(pair));
}

// Shows the bounds the run works with, in the window's number format. Bounds beyond the grid's
// rows are dropped. A text that differs from the recorded default no longer counts as untouched,
// so the next run takes it as the user's bound.
void MyForm::Show_run_bounds(const std::vector<double>& min, const std::vector<double>& max) {
  const Number_locale& locale = All_data_pass.Locale_nombre;
  for (std::size_t i = 0; i < min.size() && i < max.size(); ++i) {
    const int row = static_cast<int>(i);
    if (row >= dataGridView_variable->rowCount()) break;
    dataGridView_variable->setItem(row, 1, new QTableWidgetItem(Q(Format_double(min[i], locale))));
    dataGridView_variable->setItem(row, 2, new QTableWidgetItem(Q(Format_double(max[i], locale))));
  }
}

// Puts values in the "Result" column while the run is going on. At completion Show_run_fits writes
// the same column again with the values of the best repetition.
void MyForm::Show_run_results(const std::vector<double>& results) {
  const Number_locale& locale = All_data_pass.Locale_nombre;
  for (std::size_t i = 0; i < results.size(); ++i) {
    const int row = static_cast<int>(i);
    if (row >= dataGridView_variable->rowCount()) break;
    dataGridView_variable->setItem(row, 3, new QTableWidgetItem(Q(Shown_value(results[i], locale))));
  }
}

// Kept in the order of arrival, which need not be that of the repetitions; the report sorts them
// before it writes them.
void MyForm::Show_run_fit(const Fit_record& record) { run_fits_received.push_back(record); }

void MyForm::Show_run_progress(const std::array<std::int32_t, 2>& pair) {
  // Kept besides being shown, because completion needs the last pair to tell a cancelled run from
  // one that reached its end.
  run_progress = pair;
  Progress_bar1_update(pair);
}

void MyForm::Show_run_message(const std::string& text) {
  All_data_pass.String_dans_Box = text;
  // Queued calls can be delivered while the box is open, so a second message or the run's
  // completion may come in before this one returns. A counter serves where a flag would not: with
  // two boxes open, closing one leaves 1, and the window still waits.
  ++run_messages_open;
  Brenvale::Show_message(text);
  --run_messages_open;
  // The last box to close carries out a completion that came in meanwhile. The flag is cleared
  // first, so that it is carried out once.
  if (run_messages_open == 0 && completion_waiting) {
    completion_waiting = false;
    backgroundWorker1_RunWorkerCompleted();
  }
}

// Ends a run on the window's side: it deletes the worker, takes over the results, draws the fits
// and frees the controls. It is called by the thread's finished signal, or by Show_run_message
// when a message box has held it back.
void MyForm::backgroundWorker1_RunWorkerCompleted() {
  // A second call for the same run finds the pointer null and changes nothing.
  if (backgroundWorker1 == nullptr) return;
  // Every message of a run ends it: the window turns idle when its box is closed.
  if (run_messages_open > 0) {
    completion_waiting = true;
    return;
  }
  // The finished signal is sent shortly before the thread really ends, so the wait is needed
  // before the delete. It is short, as the run's function has returned by then.
  backgroundWorker1->wait();
  delete backgroundWorker1;
  backgroundWorker1 = nullptr;
  // A run counts as cancelled only if it was asked to stop and also stopped short: 400 of 1000
  // iterations is cancelled, while 1000 of 1000 is complete even if "Cancel" was pressed. It has
  // to be worked out before the flag and run_store are released below.
  const bool cancelled = cancel_requested && cancel_requested->load() && run_progress[1] < run_store->Nb_itera_a_faire;
  cancel_requested.reset();
  // Comes before the fits are shown, because Show_run_fits and the curves it draws read
  // All_data_pass and not the run's copy.
  Copy_run_results(*run_store, All_data_pass);
  // A run that fitted nothing leaves the last run's fits on show, and its report.
  if (!run_fits_received.empty()) {
    // The report needs the data as they were fitted, so the run's store is kept alive here, apart
    // from All_data_pass, which later loads may change. The pointer in the inputs leads to this
    // same object.
    last_run_store = run_store;
    last_run_inputs = pending_report_inputs;
    last_run_inputs.store = last_run_store.get();
    // Copied before the move on the next statement empties the source. Run_fits feeds the table
    // and the charts, and last_run_fits feeds the report.
    last_run_fits = run_fits_received;
    Run_fits = std::move(run_fits_received);
    Show_run_fits();
  }
  run_store.reset();
  // After a move the vector's content is unspecified, and after a run without fits it is empty;
  // clearing gives the next run a known start in both cases.
  run_fits_received.clear();
  const Idle_texts idle = Complete_run(All_data_pass);
  label_etat_swarm->setText(Q(cancelled ? idle.label_etat_swarm_cancelled : idle.label_etat_swarm));
  button_start->setText(Q(idle.button_start));
  // Last, when the store holds the results and the worker is gone, so a control the user reaches
  // now meets an idle window.
  Set_store_actions_enabled(true);
}

// Writes a report of the last run that gave a fit, from the store and inputs kept for it, so data
// loaded since then do not enter it. During a run it does nothing.
void MyForm::button_save_report_Click() {
  if (Run_active()) return;
  if (last_run_fits.empty() || !last_run_store) {
    Brenvale::Show_message("Error: No fit to report: press Evolve first");
    return;
  }
  const std::optional<std::string> folder = Choose_file("Report Folder");
  if (!folder) return;
  // The run's own files must not lie in the folder the report replaces.
  std::vector<Kept_file> kept;
  // The paths come from the run's inputs and not from the boxes, which may have changed. A cell
  // that names a workbench series is passed over because it is no file.
  for (const std::string& path : last_run_inputs.reader.path_map) {
    if (!path.empty() && !Series_of_cell(path)) kept.push_back({path, "input"});
  }
  if (!last_run_store->saved_path.empty() && last_run_store->Sauvegarde) kept.push_back({last_run_store->saved_path, "results"});
  if (!textBox_import_path->text().isEmpty()) kept.push_back({S(textBox_import_path->text()), "input"});
  std::string error;
  // The type is taken from the run's store: the list shows the window's present choice, while the
  // report is about the data that were fitted.
  const Test_type_row* type = Find_test_type(last_run_store->Type_test);
  if (type == nullptr) return;
  // A null report means that the folder could not be opened for it, with the reason in error. That
  // case and a failing Finish both end at the message below; success returns without one.
  std::unique_ptr<Cli::Run_report> report = Cli::Run_report::Open(*folder, *type, kept, error);
  if (report) {
    // In repetition order, as tessel-fit writes them.
    std::vector<Fit_record> records = last_run_fits;
    // Sorts a copy, so the kept fits stay in the order of arrival. The sort is stable: two records
    // with the same repetition number keep their order.
    std::stable_sort(records.begin(), records.end(),
                     [](const Fit_record& a, const Fit_record& b) { return a.Repetition < b.Repetition; });
    for (const Fit_record& record : records) report->Add(record);
    const Cli::Report_pictures pictures = [](const Tot_data& store, const Fit_record& record, const std::string& in,
                                             std::string& failure) {
      return Write_report_pictures(store, record.Values, in, failure);
    };
    // The pictures are drawn through a callback, which gives each record's values to
    // Write_report_pictures together with the store it is handed.
    if (report->Finish(last_run_inputs, pictures, error)) return;
  }
  Brenvale::Show_message(error);
}

// Puts the result area back to its state before any run, report included. The result cells of the
// grid are not touched here; Set_grid_rows, called just before, has emptied them.
void MyForm::Clear_run_figures() {
  Fit_Square->setText(QStringLiteral("NaN"));
  Correlation_Coef->setText(QStringLiteral("NaN"));
  KD_value->clear();
  label_KD->hide();
  KD_value->hide();
  // Their values are of another type's variables: drawn over this type's curves they would mean nothing.
  Run_fits.clear();
  last_run_fits.clear();
  last_run_store.reset();
  Drawn_fit.reset();
  fit_figures->Clear();
  label_repetitions->setText(Q(Repetitions_caption));
  // Clearing the table changes its selection, and the handler must not run on a table that is half
  // empty. clear() also drops the headers, since the next type may have other columns.
  const QSignalBlocker quiet(dataGridView_repetitions);
  dataGridView_repetitions->clear();
  dataGridView_repetitions->setRowCount(0);
  dataGridView_repetitions->setColumnCount(0);
}

// Shows the fits of the finished run: the figures and statistics of the best one, a table row for
// each repetition, and the best fit drawn over the data. Without a best record, or without a known
// type in the store, what is on show stays.
void MyForm::Show_run_fits() {
  const Number_locale& locale = All_data_pass.Locale_nombre;
  const Test_type_row* type = Find_test_type(All_data_pass.Type_test);
  const std::optional<std::size_t> best = Best_record(Run_fits);
  if (type == nullptr || !best) return;
  const Fit_record& record = Run_fits[*best];

  const Fit_readouts readouts = Readouts_of(record, locale);
  Fit_Square->setText(Q(readouts.Fit_Square));
  Correlation_Coef->setText(Q(readouts.Correlation_Coef));
  KD_value->setText(Q(readouts.KD));
  label_KD->setVisible(!readouts.KD.empty());
  KD_value->setVisible(!readouts.KD.empty());

  // One entry is asked for per fitted value, so statistics[i] exists for each i of the loop below.
  const std::vector<Grid_statistics> statistics = Grid_statistics_of(record, record.Values.size(), locale);
  for (std::size_t i = 0; i < record.Values.size(); ++i) {
    const int row = static_cast<int>(i);
    if (row >= dataGridView_variable->rowCount()) break;
    // The four texts go to columns 3 to 6: result, standard error, interval and the note on
    // bounds. Their order here must be that of the headers in Build_settings_tab.
    const std::string cells[4] = {Shown_value(record.Values[i], locale), statistics[i].Standard_error,
                                  statistics[i].Interval, statistics[i].At_bound};
    for (int c = 0; c < 4; ++c) {
      auto* item = new QTableWidgetItem(Q(cells[c]));
      // The statistics are read, not typed.
      if (c > 0) item->setFlags(item->flags() & ~Qt::ItemIsEditable);
      dataGridView_variable->setItem(row, 3 + c, item);
    }
  }

  fit_figures->Show(Type_fit_figures(*type, record, locale));
  label_repetitions->setText(Q(Repetitions_caption));
  dataGridView_repetitions->horizontalHeader()->setSectionResizeMode(QHeaderView::Stretch);
  const Repetition_rows rows = Repetition_table(*type, Run_fits, locale);
  {
    // Blocked for the whole rebuild, including selectRow(0) at its end, which would otherwise draw
    // the charts once here and again below.
    const QSignalBlocker quiet(dataGridView_repetitions);
    dataGridView_repetitions->clear();
    dataGridView_repetitions->setColumnCount(static_cast<int>(rows.Header.size()));
    dataGridView_repetitions->setRowCount(static_cast<int>(rows.Cells.size()));
    QStringList header;
    for (const std::string& text : rows.Header) header << Q(text);
    dataGridView_repetitions->setHorizontalHeaderLabels(header);
    for (std::size_t r = 0; r < rows.Cells.size(); ++r) {
      for (std::size_t c = 0; c < rows.Cells[r].size(); ++c) {
        auto* item = new QTableWidgetItem(Q(rows.Cells[r][c]));
        // The table's rows need not follow the order of Run_fits, so each cell carries the index
        // of its record; the selection handler reads that and not the row number.
        item->setData(Qt::UserRole, static_cast<qulonglong>(rows.Record[r]));
        dataGridView_repetitions->setItem(static_cast<int>(r), static_cast<int>(c), item);
      }
    }
    dataGridView_repetitions->selectRow(0);
  }
  Draw_fit_charts(*chart2, *chart_residuals, Fitted_curves(All_data_pass, record.Values));
  // Says which fit the charts show, so that choosing its row later does not draw it again.
  Drawn_fit = best;
}

void MyForm::dataGridView_repetitions_SelectionChanged() {
  if (model_panel->Active()) {
    model_panel->Repetition_chosen();
    return;
  }
  // The selection covers whole rows, so any of its cells gives the record's index. An empty
  // selection, as after a click that clears it, leaves the drawing as it is.
  const QList<QTableWidgetItem*> chosen = dataGridView_repetitions->selectedItems();
  if (chosen.isEmpty()) return;
  const auto index = static_cast<std::size_t>(chosen.constFirst()->data(Qt::UserRole).toULongLong());
  // Passes over an index that Run_fits no longer has and the fit already drawn. While Drawn_fit is
  // empty no index equals it, so each choice is then drawn.
  if (index >= Run_fits.size() || Drawn_fit == index) return;
  Draw_fit_charts(*chart2, *chart_residuals, Fitted_curves(All_data_pass, Run_fits[index].Values));
  if (const Test_type_row* type = Find_test_type(All_data_pass.Type_test)) {
    fit_figures->Show(Type_fit_figures(*type, Run_fits[index], All_data_pass.Locale_nombre));
  }
  Drawn_fit = index;
}

void MyForm::Draw_measured_curves() {
  // Draws the data without a fit, for the type chosen in the list. A type may have been chosen
  // since the last run, so the store's own Type_test serves only when the list has none.
  Draw_fit_charts(*chart2, *chart_residuals, Measured_curves(All_data_pass, Type_number(Load_test_type())));
  Drawn_fit.reset();
  // No row stands for the drawing now, so that choosing any one draws its fit over these curves.
  const QSignalBlocker quiet(dataGridView_repetitions);
  dataGridView_repetitions->clearSelection();
}

// ---------------------------------------------------------------------------------------------
// Treatment tab

void MyForm::textBox_file_loc_treate_MouseClick() {
  if (const std::optional<std::string> path = Choose_file("Data File")) textBox_file_loc_treate->setText(Q(*path));
}

void MyForm::button_import_file_traitement_Click() {
  if (textBox_file_loc_treate->text().isEmpty()) return;
  // The series go into the store first, and their names come back for the lists. Without any name
  // the path stays in its box, so the user can correct it and try again.
  const std::vector<std::string> names = Import_treatment_file(
      Imported_Series_in_treatement, S(textBox_file_loc_treate->text()), All_data_pass.Locale_nombre);
  if (names.empty()) return;
  for (const std::string& name : names) Add_series_to_lists(name);
  textBox_file_loc_treate->clear();
}

void MyForm::Add_series_to_lists(const std::string& name) {
  // Qt would choose the first entry of an empty list; the user has chosen nothing yet.
  const int chosen = comboBox_imported_graph_data->currentIndex();
  comboBox_imported_graph_data->addItem(Q(name));
  // Sets the choice back to what it was before the entry was added: -1 stays -1, and an entry
  // chosen earlier stays chosen, because new names go to the end.
  comboBox_imported_graph_data->setCurrentIndex(chosen);
  listBox_serie_active->addItem(Q(name));
  workbench->Series_added(name);
}

// Removes a series from the chart, the store and both lists. The order counts: its place on the
// chart is looked up while the index still means the old series, and the indices kept elsewhere
// are corrected after the store has closed the gap.
void MyForm::button_delete_imported_Click() {
  const int index = comboBox_imported_graph_data->currentIndex();
  if (index < 0 || index >= static_cast<int>(Imported_Series_in_treatement.Serie.size())) return;
  // A drawn series leaves the chart with its data.
  if (Imported_Series_in_treatement.Serie[static_cast<std::size_t>(index)].En_graphique) {
    // chart1_drawn lists store indices in the order in which the chart holds its series, so the
    // position of an index in it is the series' position on the chart. Both must lose the entry
    // together.
    const auto found = std::find(chart1_drawn.begin(), chart1_drawn.end(), index);
    if (found != chart1_drawn.end()) {
      chart1->Remove_series_at(static_cast<std::size_t>(found - chart1_drawn.begin()));
      chart1_drawn.erase(found);
    }
    // With nothing left to draw, the chart gets back the empty series it shows when no data are
    // drawn.
    if (chart1_drawn.empty()) chart1->Add_series("Series1");
  }
  // Drops the drawn count too.
  if (!Delete_imported_series(Imported_Series_in_treatement, index)) return;
  // The series after the deleted one have moved down by one. With {0, 3, 5} drawn, deleting 3
  // leaves {0, 5} from the step above, which becomes {0, 4} here; indices below the deleted one
  // stay.
  for (int& drawn : chart1_drawn) {
    if (drawn > index) --drawn;
  }
  workbench->Series_removed(index);
  // A removed entry leaves nothing chosen, where Qt would move the choice to a neighbour.
  const bool listed_choice = Chosen_row(listBox_serie_active) == index;
  comboBox_imported_graph_data->removeItem(index);
  comboBox_imported_graph_data->setCurrentIndex(-1);
  // takeItem hands the item over to the caller, so it has to be deleted here.
  delete listBox_serie_active->takeItem(index);
  if (listed_choice) listBox_serie_active->clearSelection();
}

// Shows the chosen series, or takes it away if it is drawn already. "Multi serie on graph" decides
// whether the other drawn series stay. En_graphique, the drawn count and chart1_drawn describe the
// same state and are changed together.
void MyForm::button_show_clear_Click() {
  const int index = Chosen_row(listBox_serie_active);
  auto& store = Imported_Series_in_treatement;
  if (index < 0 || index >= static_cast<int>(store.Serie.size())) return;
  Data_series_point& series = store.Serie[static_cast<std::size_t>(index)];
  const bool multi = checkBox_multi_seri_graph->isChecked();

  if (series.En_graphique) {
    // With several series allowed, only the chosen one is taken away. Otherwise pressing the
    // button on a drawn series empties the whole chart, including series drawn earlier while the
    // box was ticked.
    if (multi) {
      const auto found = std::find(chart1_drawn.begin(), chart1_drawn.end(), index);
      if (found != chart1_drawn.end()) {
        chart1->Remove_series_at(static_cast<std::size_t>(found - chart1_drawn.begin()));
        chart1_drawn.erase(found);
      }
      series.En_graphique = false;
      store.Nb_Series_en_graphique = std::max(0, store.Nb_Series_en_graphique - 1);
    } else {
      chart1_drawn.clear();
      for (Data_series_point& s : store.Serie) s.En_graphique = false;
      store.Nb_Series_en_graphique = 0;
    }
    // Skipped while other series are still drawn. Otherwise the whole chart is cleared, which also
    // removes series that the single mode has only struck from the list above.
    if (chart1_drawn.empty()) {
      // Back to the chart's empty starting series.
      chart1->Remove_all_series();
      chart1->Add_series("Series1");
    }
    workbench->Chart_changed();
    return;
  }

  // Without "Multi serie on graph" the chosen series takes the place of the one drawn.
  if (!multi && !chart1_drawn.empty()) {
    // Only the bookkeeping is emptied here; the curves themselves go on the next statement, which
    // clears the chart because nothing counts as drawn any more.
    chart1_drawn.clear();
    for (Data_series_point& s : store.Serie) s.En_graphique = false;
    store.Nb_Series_en_graphique = 0;
  }
  // Also removes the empty "Series1" before a first series is shown, which would otherwise shift
  // the chart's positions against those in chart1_drawn.
  if (chart1_drawn.empty()) chart1->Remove_all_series();
  chart1->Add_series(series.Nom_serie);
  std::vector<Chart_point> points;
  points.reserve(series.Coordinate.size());
  for (const Point_value& p : series.Coordinate) points.push_back({p.X, p.Y});
  // The series just added is the chart's last one, hence the count less 1. chart1_drawn gets its
  // index at the end too, which keeps the two orders alike.
  chart1->Add_points(chart1->Series_count() - 1, points);
  chart1_drawn.push_back(index);
  series.En_graphique = true;
  store.Nb_Series_en_graphique = multi ? store.Nb_Series_en_graphique + 1 : 1;
  workbench->Chart_changed();
}

void MyForm::button_save_select_Click() { workbench->button_save_select_Click(); }

void MyForm::button_delete__Click() { workbench->button_delete__Click(); }

void MyForm::comboBox_Function_SelectedIndexChanged() {
  const int chosen = comboBox_Function->currentIndex();
  // In the order of the entries in comboBox_Function: entry 2, for example, shows panel_Assemble.
  // A new function needs its entry and its panel at the same place in both.
  QFrame* panels[4] = {panel_Func_mean, panel_arritmetic_work_unique_multi, panel_Assemble, panel_export_funct};
  // Until a function is chosen none of their panels is shown, so the tab reads as a choice to make.
  for (int i = 0; i < 4; ++i) panels[i]->setVisible(i == chosen);
}

void MyForm::comboBox_aritmetic_Affected_select_SelectedIndexChanged() {}

void MyForm::button_aritmetic_work_Click() { workbench->button_aritmetic_work_Click(); }

void MyForm::chart1_MouseDown(QPoint position, Qt::MouseButtons /*buttons*/) {
  // The corner from which the outline and the selection are measured until release. Points chosen
  // earlier are forgotten at the press, so a selection never adds to the one before it.
  mDown = position;
  selectedPoints.clear();
}

void MyForm::chart1_MouseMove(QPoint position, Qt::MouseButtons buttons) {
  if (!(buttons & Qt::LeftButton)) return;
  // Redrawing wipes the outline of the previous position; without it each move would leave another
  // rectangle on the chart.
  chart1->Redraw();
  const Pixel_rectangle r = Get_Rectangle(mDown, position);
  chart1->Draw_rectangle_outline(QRect(r.left, r.top, r.width, r.height));
}

// Selects the points of one series that lie in the rectangle drawn, colours them red and passes
// them to the workbench. It works in pixels, because the rectangle is one on the screen, and turns
// each point into pixels for the test.
void MyForm::chart1_MouseUp(QPoint position, Qt::MouseButtons /*buttons*/) {
  const Pixel_rectangle r = Get_Rectangle(mDown, position);
  // The series chosen in the series list when it is drawn, else the first one drawn.
  const std::size_t series = workbench->Selection_position();
  const std::size_t count = chart1->Point_count(series);
  // Starts with black for each point, so that points coloured by an earlier selection lose their
  // red unless they are chosen again.
  std::vector<Point_colour> colours(count, Point_colour::Black);
  std::vector<std::size_t> indices;
  for (std::size_t i = 0; i < count; ++i) {
    const Chart_point point = chart1->Point(series, i);
    const QPointF pixel = chart1->Value_to_pixel(point.X, point.Y);
    // Truncated toward zero, as whole pixels.
    const int px = static_cast<int>(pixel.x());
    const int py = static_cast<int>(pixel.y());
    // The right and bottom edges are left out: left 10 and width 20 take pixels 10 to 29. A click
    // without movement has width and height 0 and so holds no point, which clears the selection.
    if (r.left <= px && px < r.left + r.width && r.top <= py && py < r.top + r.height) {
      colours[i] = Point_colour::Red;
      selectedPoints.push_back(point);
      // The index is kept beside the value, so that the workbench knows which points of the series
      // were chosen even if two have the same coordinates.
      indices.push_back(i);
    }
  }
  chart1->Set_point_colours(series, colours);
  chart1->Redraw();
  // Called for an empty selection too, so the workbench learns that nothing is chosen any more.
  // The corners go along in the order in which they were drawn, not sorted as in the rectangle.
  workbench->Selection_made(series, std::move(indices), mDown, position);
}

}  // namespace Brenvale
