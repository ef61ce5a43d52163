/*
 * Fills the window's parameter grid with the parameters of a chosen kinetic model, runs its fits
 * or a comparison of models on a worker thread, and shows the results in the form's boxes, charts
 * and tables. Choosing a model adds a scope column to the grid; a start reads cycles, settings and
 * bounds back into one run setting and gives the worker its own copy. Reports come back as queued
 * calls on the panel, and the last one joins the thread and moves the received records into the
 * fits on show. The lists of row names, scales, scopes and defaults run parallel to the grid's
 * rows and are refilled with them. While active_ is set the grid belongs to a model, and a
 * non-null worker_ means a run is not yet finished with.
 */
#include "ui/model_panel.h"

#include <QCheckBox>
#include <QComboBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalBlocker>
#include <QSpinBox>
#include <QTableWidget>
#include <QThread>
#include <QVBoxLayout>

#include "formats/model_directive.h"
#include "kinetics/model_list.h"
#include "store/messages.h"
#include "store/test_catalogue.h"
#include "run/background_run.h"
#include "run/completion.h"
#include "run/fit_figures.h"
#include "run/launcher.h"
#include "run/machine_limits.h"
#include "run/model_fit.h"
#include "run/result_display.h"
#include "run/results_file.h"
#include "ui/MyForm.h"
#include "ui/fit_chart.h"
#include "ui/fit_figures_view.h"
#include "ui/sources_table.h"
#include "ui/workbench.h"

namespace Brenvale {

namespace {

QString Q(const std::string& text) { return QString::fromStdString(text); }
std::string S(const QString& text) { return text.toStdString(); }

// The grid's columns as the test types have them, and the model's "Scope" after them.
constexpr int kType_columns = 7;
// Columns count from 0, so the seven type columns are 0 to 6 and the appended one is 7.
constexpr int kScope_column = 7;

// A cell that was never set has a null item and reads as empty text, just like a cleared one.
QString Cell_text(const QTableWidget* grid, int row, int column) {
  const QTableWidgetItem* item = grid->item(row, column);
  return item != nullptr ? item->text() : QString();
}

// The settings boxes a fit reads, as the launcher names them.
struct Settings_box {
  // Both members are pointers to members, so the table is bound to no object: Read_run_setting
  // applies Field to a fresh Launcher_fields and Box to the form at the time of the start.
  std::string Launcher_fields::*Field;
  QLineEdit* MyForm::*Box;
};
// One name serves both classes, so the field and the box must be spelt alike; a name that only one
// of them has does not compile.
#define BOX(name) \
  Settings_box { &Launcher_fields::name, &MyForm::name }
// A box missing from this table is not read by a fit: its field stays as Launcher_fields
// initialises it.
const Settings_box kSettings_boxes[] = {
    BOX(textBox_Max_const_social),
    BOX(textBox_Min_const_social),
    BOX(textBox_Initial_const_social),
    BOX(textBox_Max_const_cognitive),
    BOX(textBox_Min_const_cognitive),
    BOX(textBox_Initial_const_cognitive),
    BOX(textBox_Max_const_constriction),
    BOX(textBox_Min_const_constriction),
    BOX(textBox_Initial_const_constriction),
    BOX(textBox_max_inertia_weight),
    BOX(textBox_Min_inertia_weight),
    BOX(textBox_nb_max_parti_par_swarm),
    BOX(textBox_limit_min_parti_par_swarm),
    BOX(textBox_nb_ini_particule_par_swarm),
    BOX(textBox_nb_max_swarm),
    BOX(textBox_nb_ini_swarm),
    BOX(textBox_augment_score_best_G),
    BOX(textBox_nb_itera_sans_Best_G),
    BOX(textBox_pourcent_mutation),
    BOX(textBox_pourcent_muta_genesis),
    BOX(textBox_nb_iteration),
};
#undef BOX

// While it lives the grid's columns keep their widths: sized to their contents once at its end rather
// than at every cell written (some milliseconds each on a grid of a few rows).
class Sizing_held {
 public:
  // Saves the mode of each column by index and sets it to Interactive, in which a changed cell
  // does not resize its column. The header is not owned, so the grid must outlive this object.
  explicit Sizing_held(QTableWidget* grid) : header_(grid->horizontalHeader()) {
    for (int c = 0; c < header_->count(); ++c) {
      modes_.push_back(header_->sectionResizeMode(c));
      header_->setSectionResizeMode(c, QHeaderView::Interactive);
    }
  }
  // The second limit covers a grid that lost columns in the meantime. A column put back to
  // ResizeToContents is measured again from here on.
  ~Sizing_held() {
    for (int c = 0; c < static_cast<int>(modes_.size()) && c < header_->count(); ++c) {
      header_->setSectionResizeMode(c, modes_[static_cast<std::size_t>(c)]);
    }
  }
  // A copy would put the modes back a second time, perhaps while the first object is still meant
  // to hold them.
  Sizing_held(const Sizing_held&) = delete;
  Sizing_held& operator=(const Sizing_held&) = delete;

 private:
  QHeaderView* header_;
  std::vector<QHeaderView::ResizeMode> modes_;
};

// The new item belongs to the caller until setItem hands it to the table. Clearing the flag stops
// typing in the cell, while code can still replace it.
QTableWidgetItem* Read_only(const std::string& text) {
  auto* item = new QTableWidgetItem(Q(text));
  item->setFlags(item->flags() & ~Qt::ItemIsEditable);
  return item;
}

}  // namespace

// The fit's reports, posted to the panel as queued calls that carry their values, in the order posted.
class Model_panel::Sink : public Model_run_sink, public Model_compare_sink {
 public:
  // The panel is not owned. It stays valid for the whole run because the panel's destructor waits
  // for the worker first.
  explicit Sink(Model_panel* panel) : panel_(panel) {}
  void Report_progress(std::int32_t done, std::int32_t total) override {
    // The pointer is copied into the call, so a call still in the queue does not need this sink to
    // be alive.
    Post([panel = panel_, done, total] { panel->form_.Changeprogress_bar_1({done, total}); });
  }
  // A run of one model has a single entry in run_models_, hence index 0. The two lists grow
  // together, so record i keeps its model at position i.
  void Report_fit(const Model_fit_record& record) override {
    Post([panel = panel_, record] {
      panel->received_.push_back(record);
      panel->received_models_.push_back(0);
    });
  }
  // Replaces the received lists where Report_fit appends to them. model[i] is the position in
  // run_models_ of the model that records[i] was fitted with.
  void Report_comparison(const std::vector<Model_fit_record>& records, const std::vector<std::size_t>& model) override {
    Post([panel = panel_, records, model] {
      panel->received_ = records;
      panel->received_models_ = model;
    });
  }
  // Messages are held back until Fit_completed, which shows them once the worker has been joined.
  void Show_message(const std::string& text) override {
    Post([panel = panel_, text] { panel->run_messages_.push_back(text); });
  }
  // Must be called after the run has returned: the queue keeps the order of posting, so
  // Fit_completed then finds the received lists complete.
  void Finished() {
    Post([panel = panel_] { panel->Fit_completed(); });
  }

 private:
  template <class Call>
  void Post(Call call) const {
    // The call runs in the panel's thread, not in the worker's, which is why the lambdas may touch
    // widgets and the received lists without a lock.
    QMetaObject::invokeMethod(panel_, std::move(call), Qt::QueuedConnection);
  }
  Model_panel* panel_;
};

Model_panel::Model_panel(QWidget* parent, MyForm& form) : QWidget(parent), form_(form) {
  setObjectName(QStringLiteral("model_panel"));
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(2);
  comboBox_model = new QComboBox(this);
  comboBox_model->setObjectName(QStringLiteral("comboBox_model"));
  // The test types come first and the models after them, so an index below the number of types is
  // also the index in comboBox_type_test. Both handlers that pass an index between the two lists
  // rely on this order.
  for (const Test_type_row& type : Test_types()) comboBox_model->addItem(Q(std::string(type.Name)));
  for (const std::string& name : Kinetic_model_names()) comboBox_model->addItem(Q(name));
  // This caption gets no object name, so Leave_model, which hides the labels whose names start
  // with "label_", leaves it on show.
  layout->addWidget(new QLabel(QStringLiteral("Model"), this));
  layout->addWidget(comboBox_model);
  for (const Term_choice& choice : Term_choices()) {
    auto* caption = new QLabel(Q(choice.Caption), this);
    // Cuts off the nine characters of the prefix: "comboBox_abc" gives the caption "label_abc". A
    // Name shorter than the prefix would make substr throw.
    caption->setObjectName(Q("label_" + choice.Name.substr(std::string("comboBox_").size())));
    auto* list = new QComboBox(this);
    list->setObjectName(Q(choice.Name));
    for (const std::string& word : choice.Words) list->addItem(Q(word));
    list->setCurrentIndex(0);
    layout->addWidget(caption);
    layout->addWidget(list);
    caption->hide();
    list->hide();
    term_lists.push_back(list);
    // Connected once the words are in and index 0 is set, so filling the list does not call
    // Term_changed.
    connect(list, &QComboBox::currentIndexChanged, this, &Model_panel::Term_changed);
  }
  label_model_notes = new QLabel(this);
  label_model_notes->setObjectName(QStringLiteral("label_model_notes"));
  label_model_notes->setWordWrap(true);
  label_model_notes->setTextInteractionFlags(Qt::TextSelectableByMouse);
  label_model_notes->hide();
  layout->addWidget(label_model_notes);
  auto* compare_caption = new QLabel(QStringLiteral("Models to compare"), this);
  compare_caption->setObjectName(QStringLiteral("label_compare_models"));
  compare_caption->hide();
  layout->addWidget(compare_caption);
  listWidget_compare_models = new QListWidget(this);
  listWidget_compare_models->setObjectName(QStringLiteral("listWidget_compare_models"));
  for (const std::string& name : Kinetic_model_names()) {
    auto* item = new QListWidgetItem(Q(name), listWidget_compare_models);
    item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
    item->setCheckState(Qt::Unchecked);
  }
  // Room for every row at the height of the first, the frame above and below, and 2 pixels to
  // spare. With 5 rows of 20 pixels and a frame of 1 that is 100 + 2 + 2 = 104.
  listWidget_compare_models->setMaximumHeight(
      listWidget_compare_models->sizeHintForRow(0) * listWidget_compare_models->count() +
      2 * listWidget_compare_models->frameWidth() + 2);
  listWidget_compare_models->hide();
  button_compare_models = new QPushButton(QStringLiteral("Compare models"), this);
  button_compare_models->setObjectName(QStringLiteral("button_compare_models"));
  button_compare_models->hide();
  layout->addWidget(listWidget_compare_models);
  layout->addWidget(button_compare_models);
  connect(button_compare_models, &QPushButton::clicked, this, &Model_panel::button_compare_models_Click);
  // Connected after the entries are added, since the first addItem makes index 0 current and would
  // otherwise run the handler during construction.
  connect(comboBox_model, &QComboBox::currentIndexChanged, this, &Model_panel::comboBox_model_SelectedIndexChanged);
  // The form's sources table and parameter grid must already exist when the panel is made, as
  // their signals are connected here.
  connect(form_.sources_table, &Sources_table::Row_count_changed, this, [this](int) { Data_changed(); });
  connect(form_.dataGridView_variable, &QTableWidget::itemChanged, this, [this](QTableWidgetItem* item) {
    // Columns 1 and 2 are Min and Max. Other columns, the scope among them, do not affect whether
    // a parameter is fixed.
    if (active_ && (item->column() == 1 || item->column() == 2)) Bound_edited(item->row());
  });
}

Model_panel::~Model_panel() {
  if (worker_ != nullptr) {
    // The flag asks the fit to stop early; the wait below is still needed, because deleting a
    // QThread that is running ends the program.
    if (cancel_) *cancel_ = true;
    // The fit never waits on the window; its queued calls go with this object, undelivered.
    worker_->wait();
    delete worker_;
    worker_ = nullptr;
  }
}

bool Model_panel::Active() const { return active_; }

// Stays true from the start until Fit_completed has run, so also for the short time between the
// end of the thread and the delivery of its last call.
bool Model_panel::Fit_running() const { return worker_ != nullptr; }

std::string Model_panel::Model_name() const { return S(comboBox_model->currentText()); }

// The words go out in the order of term_lists, which is the order of Term_choices. A combination
// that Terms_of_words does not accept gives default terms instead of an error.
Tessel::Kinetics::Terms Model_panel::Chosen_terms() const {
  std::vector<std::string> words;
  for (const QComboBox* list : term_lists) words.push_back(S(list->currentText()));
  return Terms_of_words(words).value_or(Tessel::Kinetics::Terms{});
}

void Model_panel::comboBox_model_SelectedIndexChanged() {
  if (quiet_) return;
  const int index = comboBox_model->currentIndex();
  const int types = static_cast<int>(Test_types().size());
  if (index < 0) return;
  if (index < types) {
    Leave_model();
    // Setting an index that is already current emits no signal, so in that case the type's handler
    // has to be called directly.
    if (form_.comboBox_type_test->currentIndex() != index) {
      form_.comboBox_type_test->setCurrentIndex(index);
    } else {
      // The grid goes back to the type's rows, as a choice of the type sets it up.
      form_.comboBox_type_test_SelectedIndexChanged();
    }
    return;
  }
  Enter_model();
}

void Model_panel::Test_type_chosen() {
  if (quiet_) return;
  Leave_model();
  // Without the blocker, setting the index would run comboBox_model_SelectedIndexChanged, which
  // would in turn set up the test type once more.
  const QSignalBlocker quiet(comboBox_model);
  comboBox_model->setCurrentIndex(form_.comboBox_type_test->currentIndex());
}

void Model_panel::Enter_model() {
  // Loads read association and dissociation curves as "Kon et Koff" reads them; the type's set-up
  // of the path controls is kept, its grid replaced by the model's.
  quiet_ = true;
  const int pair = Type_number(Test_type::Kon_et_Koff);
  // With quiet_ set, a call of Test_type_chosen during this change returns at once; otherwise it
  // would leave the model being entered and move the model list back to the type.
  if (form_.comboBox_type_test->currentIndex() != pair) form_.comboBox_type_test->setCurrentIndex(pair);
  quiet_ = false;
  if (!multi_source_followed_) {
    // Made after this panel in the window's column order, so connected here.
    multi_source_followed_ = true;
    // A model fits the table's rows: without the table, the window goes back to the test type it shows.
    connect(form_.checkBox_Multi_source, &QCheckBox::toggled, this, [this](bool on) {
      // This change of index goes through comboBox_model_SelectedIndexChanged, which is what
      // leaves the model.
      if (active_ && !on) comboBox_model->setCurrentIndex(form_.comboBox_type_test->currentIndex());
    });
  }
  const bool reload = active_ || form_.checkBox_Multi_source->isChecked();
  active_ = true;
  // Shows the notes label along with the rest, so the next line has to hide it again when it has
  // no text.
  for (QWidget* w : findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly)) w->setVisible(true);
  label_model_notes->setVisible(!label_model_notes->text().isEmpty());
  // The model chosen is compared unless others were ticked.
  if (Ticked_models().empty()) {
    const QList<QListWidgetItem*> chosen = listWidget_compare_models->findItems(comboBox_model->currentText(), Qt::MatchExactly);
    if (!chosen.isEmpty()) chosen.constFirst()->setCheckState(Qt::Checked);
  }
  QTableWidget* grid = form_.dataGridView_variable;
  // True only when coming from a test type. Going from one model to another, the grid already has
  // eight columns, and saving the modes again would store ResizeToContents over those of the type.
  if (grid->columnCount() == kType_columns) {
    grid->setColumnCount(kType_columns + 1);
    auto* header = new QTableWidgetItem(QStringLiteral("Scope"));
    header->setData(Qt::UserRole, QStringLiteral("Scope"));
    grid->setHorizontalHeaderItem(kScope_column, header);
    // Labels such as "Rmax (cycle 3)" and every bound shown whole; the grid scrolls sideways instead.
    type_column_modes_.clear();
    for (int c = 0; c < kType_columns; ++c) {
      type_column_modes_.push_back(static_cast<int>(grid->horizontalHeader()->sectionResizeMode(c)));
    }
    grid->horizontalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
  }
  form_.label_KD->hide();
  form_.KD_value->hide();
  // The rows of the table are the cycles.
  if (!form_.checkBox_Multi_source->isChecked()) {
    form_.checkBox_Multi_source->setChecked(true);
  } else if (reload) {
    form_.sources_table->Set_entries(form_.sources_table->Entries());
  }
  // A model that is entered starts from its default bounds; texts typed for the one before are not
  // carried over.
  List_from_store(false);
}

void Model_panel::Leave_model() {
  if (!active_) return;
  // Cleared before the grid is changed, so that signals raised by the steps below find the panel
  // inactive and do not list a model's parameters again.
  active_ = false;
  for (QComboBox* list : term_lists) list->hide();
  listWidget_compare_models->hide();
  button_compare_models->hide();
  for (QLabel* label : findChildren<QLabel*>(QString(), Qt::FindDirectChildrenOnly)) {
    if (label->objectName().startsWith(QStringLiteral("label_"))) label->hide();
  }
  QHeaderView* header = form_.dataGridView_variable->horizontalHeader();
  // Puts back the modes saved by Enter_model while the type's seven columns are still the first
  // seven of the grid.
  for (std::size_t c = 0; c < type_column_modes_.size(); ++c) {
    header->setSectionResizeMode(static_cast<int>(c), static_cast<QHeaderView::ResizeMode>(type_column_modes_[c]));
  }
  // Dropping to seven columns deletes the scope cells and their header, and it is also what makes
  // the next Enter_model save the modes and add the column anew.
  form_.dataGridView_variable->setColumnCount(kType_columns);
  // With these lists empty, Bound_edited and Grid_texts pass over the grid's rows, which now
  // belong to the test type.
  row_names_.clear();
  row_log_.clear();
  row_scope_.clear();
  row_defaults_.clear();
}

void Model_panel::Term_changed() {
  // Typed bounds stay for the parameters that the model still has under the new terms.
  if (active_) List_from_store(true);
}

void Model_panel::Data_changed() {
  // Left out during a run, so the rows shown remain those the run was started with.
  if (active_ && !Fit_running()) List_from_store(true);
}

void Model_panel::Show_default_bounds() {
  // Passing false drops the typed texts, and both bounds of each row go back to the defaults.
  if (active_) List_from_store(false);
}

void Model_panel::List_from_store(bool keep_typed) {
  const Tessel::Kinetics::Model_entry* entry = Tessel::Kinetics::Model_named(Model_name());
  // A name that is no kinetic model leaves the grid as it is.
  if (entry == nullptr) return;
  // This model serves only to list its parameters and is gone at the end of the call; a run builds
  // its own from the cycles that Read_run_setting reads.
  const auto model = entry->Make(Chosen_terms(), Cycles_of_store(form_.All_data_pass));
  List_parameters(*model, keep_typed);
}

// Rebuilds the grid and its parallel lists from the model. Typed bounds are carried over by
// parameter name and not by row, since other terms, cycles or another model can move a parameter
// to a different row.
void Model_panel::List_parameters(const Tessel::Kinetics::Kinetic_model& model, bool keep_typed) {
  QTableWidget* grid = form_.dataGridView_variable;
  // What was typed, by parameter name.
  std::vector<std::pair<std::string, std::array<QString, 2>>> typed;
  if (keep_typed) {
    // The second limit matters when the grid still shows a test type's rows: row_names_ is then
    // empty and nothing is taken as typed.
    for (int row = 0; row < grid->rowCount() && row < static_cast<int>(row_names_.size()); ++row) {
      const auto r = static_cast<std::size_t>(row);
      const std::array<QString, 2> texts = {Cell_text(grid, row, 1), Cell_text(grid, row, 2)};
      // The two texts are kept or dropped as a pair. With defaults 1 and 100 and a 5 typed as Min,
      // the pair 5 and 100 is kept, so Max stays 100 even if its new default is 200.
      if (texts != row_defaults_[r]) typed.push_back({row_names_[r], texts});
    }
  }
  const std::vector<Model_grid_row> rows = Model_grid_rows(model, Tessel::Kinetics::Default_bounds_of(model),
                                                           form_.All_data_pass.Locale_nombre);
  // Keeps cells written here from reaching Bound_edited through itemChanged while their row is
  // half filled; the loop at the end calls it for the finished rows.
  const QSignalBlocker quiet(grid);
  const Sizing_held sizing(grid);
  grid->clearContents();
  grid->setRowCount(static_cast<int>(rows.size()));
  row_names_.clear();
  row_log_.clear();
  row_scope_.clear();
  row_defaults_.clear();
  for (std::size_t r = 0; r < rows.size(); ++r) {
    const int row = static_cast<int>(r);
    const Model_grid_row& shown = rows[r];
    row_names_.push_back(shown.Name);
    // r indexes both the grid rows and the model's parameters, so Model_grid_rows must give its
    // rows in the order of Parameters().
    row_log_.push_back(model.Parameters()[r].Search == Tessel::Kinetics::Scale::Log);
    // A negative Cycle marks a parameter shared by the cycles; 0 and above belong to one cycle.
    // Bound_edited goes back to this word when a parameter is no longer fixed.
    row_scope_.push_back(model.Parameters()[r].Cycle < 0 ? "global" : "per cycle");
    // The new defaults are recorded even where typed texts go into the cells, so the next listing
    // can still tell that they were typed.
    row_defaults_.push_back({Q(shown.Min), Q(shown.Max)});
    std::array<QString, 2> texts = row_defaults_.back();
    for (const auto& [name, kept] : typed) {
      if (name == shown.Name) texts = kept;
    }
    QTableWidgetItem* label = Read_only(shown.Label);
    label->setToolTip(Q(shown.Unit));
    grid->setItem(row, 0, label);
    grid->setItem(row, 1, new QTableWidgetItem(texts[0]));
    grid->setItem(row, 2, new QTableWidgetItem(texts[1]));
    grid->setItem(row, kScope_column, Read_only(shown.Scope));
  }
  // Kept texts may fix a parameter.
  for (int row = 0; row < grid->rowCount(); ++row) Bound_edited(row);
}

// Returns false, after a message, only before anything in the window has changed. Parameters
// without a row are reported too, but the directive still counts as opened.
bool Model_panel::Open_directive(const std::string& path) {
  const Number_locale& locale = form_.All_data_pass.Locale_nombre;
  const Model_directive_read read = Read_model_directive_file(path, locale);
  if (!read.Directive) {
    Brenvale::Show_message(read.Message);
    return false;
  }
  const Model_directive& directive = *read.Directive;
  if (const auto problem = Directive_model_problem(path, directive.Model)) {
    Brenvale::Show_message(*problem);
    return false;
  }
  // The model and its terms as a user's choice of them; the grid lists the model's parameters.
  comboBox_model->setCurrentText(Q(directive.Model));
  const std::vector<std::string> words = Words_of_terms(directive.Terms);
  // A changed list makes Term_changed list the grid again, so the bounds can only be typed
  // afterwards: a row they belong to may not exist before.
  for (std::size_t i = 0; i < term_lists.size() && i < words.size(); ++i) term_lists[i]->setCurrentText(Q(words[i]));
  // The first line's bounds typed in the rows of their parameters.
  const Model_directive_line& line = directive.Lines.front();
  QTableWidget* grid = form_.dataGridView_variable;
  std::string missing;
  for (std::size_t j = 0; j < directive.Parameters.size(); ++j) {
    // A parameter with only one of its bounds, or neither, keeps what its row already shows.
    if (!line.Min[j] || !line.Max[j]) continue;
    const auto found = std::find(row_names_.begin(), row_names_.end(), directive.Parameters[j]);
    if (found == row_names_.end()) {
      missing += (missing.empty() ? "" : ", ") + directive.Parameters[j];
      continue;
    }
    // The position in row_names_ is the grid row, as the two are filled together.
    const int row = static_cast<int>(found - row_names_.begin());
    grid->setItem(row, 1, new QTableWidgetItem(Q(Format_double(*line.Min[j], locale))));
    grid->setItem(row, 2, new QTableWidgetItem(Q(Format_double(*line.Max[j], locale))));
    Bound_edited(row);
  }
  if (!missing.empty()) {
    Brenvale::Show_message("Error: " + path + " line " + std::to_string(line.Line) + ": " + missing +
                           ": no such parameter of the model on the table's rows; their bounds are left out");
  }
  if (directive.Lines.size() > 1) {
    label_model_notes->setText(Q("The grid holds the bounds of line " + std::to_string(line.Line) + " of " + path +
                                 "; tessel-fit runs each of its " + std::to_string(directive.Lines.size()) +
                                 " lines"));
    label_model_notes->setVisible(true);
  }
  return true;
}

// Sets the scope cell from the two bounds of a row. It does not change the bounds, so it may be
// called again at any time.
void Model_panel::Bound_edited(int row) {
  QTableWidget* grid = form_.dataGridView_variable;
  // The last test stops rows that have no entry in row_scope_, such as those of a test type.
  if (row < 0 || row >= grid->rowCount() || static_cast<std::size_t>(row) >= row_scope_.size()) return;
  const Number_locale& locale = form_.All_data_pass.Locale_nombre;
  const auto min = Parse_measured(S(Cell_text(grid, row, 1).trimmed()), locale);
  const auto max = Parse_measured(S(Cell_text(grid, row, 2).trimmed()), locale);
  // The numbers are compared, not the texts: with a point as decimal sign, 2 and 2.0 count as
  // equal and give "fixed". If either text does not parse, the row shows its own scope.
  const std::string scope = min && max && *min == *max ? "fixed" : row_scope_[static_cast<std::size_t>(row)];
  if (S(Cell_text(grid, row, kScope_column)) == scope) return;
  const QSignalBlocker quiet(grid);
  grid->setItem(row, kScope_column, Read_only(scope));
}

std::vector<Grid_bound_texts> Model_panel::Grid_texts() const {
  std::vector<Grid_bound_texts> rows;
  const QTableWidget* grid = form_.dataGridView_variable;
  for (int row = 0; row < grid->rowCount() && row < static_cast<int>(row_names_.size()); ++row) {
    const auto r = static_cast<std::size_t>(row);
    // The first six values are all strings, in the order name, label, Min, Max, default Min,
    // default Max; two of them swapped would still compile.
    rows.push_back({row_names_[r], S(Cell_text(grid, row, 0)), S(Cell_text(grid, row, 1).trimmed()),
                    S(Cell_text(grid, row, 2).trimmed()), S(row_defaults_[r][0]), S(row_defaults_[r][1]), row_log_[r]});
  }
  return rows;
}

// Gathers what a single fit and a comparison both need, and returns nothing at the first part that
// fails, so a run starts with a full setting or not at all.
std::optional<Model_panel::Run_setting> Model_panel::Read_run_setting() {
  const Number_locale& locale = form_.All_data_pass.Locale_nombre;
  Run_setting setting;
  setting.Cycles = Model_cycles_of_entries(form_.sources_table->Entries(), form_.Imported_Series_in_treatement,
                                           static_cast<std::uint32_t>(form_.numericUpDown1->value()), locale);
  if (!setting.Cycles) return std::nullopt;
  const Tessel::Kinetics::Model_entry* entry = Tessel::Kinetics::Model_named(Model_name());
  if (entry == nullptr) return std::nullopt;
  Launcher_fields fields;
  // The dot binds tighter than .*, so this reads as fields.*(box.Field) and
  // (form_.*(box.Box))->text().
  for (const Settings_box& box : kSettings_boxes) fields.*box.Field = S((form_.*box.Box)->text());
  const auto swarm = Model_swarm_settings_of(fields, locale);
  if (!swarm) return std::nullopt;
  setting.Swarm = *swarm;
  setting.Terms = Chosen_terms();
  // The grid lists the parameters of the cycles as read now; its typed cells stay.
  List_parameters(*entry->Make(setting.Terms, setting.Cycles), true);
  // Read after the grid was listed again, because the cycles read just now may have added or
  // removed rows.
  const auto typed = Typed_bounds(Grid_texts(), locale);
  if (!typed) return std::nullopt;
  setting.Typed = *typed;
  // Text that is not a whole number counts as 1, and 0 or a negative number is raised to 1.
  setting.Repetitions = std::max<std::int32_t>(1, Parse_int32(S(form_.textBox_Nb_test->text()), locale).value_or(1));
  setting.Results_file = S(form_.textBox_saved_path->text());
  // An empty path skips the check. A path with a problem stops the start here, before any time
  // goes into fitting.
  if (!setting.Results_file.empty()) {
    if (const auto problem = Results_file_problem(setting.Results_file)) {
      Brenvale::Show_message(Results_file_failure_message(setting.Results_file, 0, *problem));
      return std::nullopt;
    }
  }
  return setting;
}

// The names come in the order of the list, which becomes the order of the compared models and so
// of their indices.
std::vector<std::string> Model_panel::Ticked_models() const {
  std::vector<std::string> names;
  for (int i = 0; i < listWidget_compare_models->count(); ++i) {
    const QListWidgetItem* item = listWidget_compare_models->item(i);
    if (item->checkState() == Qt::Checked) names.push_back(S(item->text()));
  }
  return names;
}

void Model_panel::button_start_Click() {
  if (worker_ != nullptr) {
    // The start button cancels while a worker exists. cancel_ can be dereferenced here because
    // Start sets it before worker_ and Fit_completed drops both.
    form_.button_start->setText(Q(Request_cancellation(*cancel_, worker_->isRunning())));
    return;
  }
  const std::optional<Run_setting> setting = Read_run_setting();
  if (!setting) return;
  Model_setup setup;
  if (const auto message = Set_up_model(Model_name(), setting->Terms, setting->Cycles, setting->Typed, setup)) {
    Brenvale::Show_message(*message);
    return;
  }
  Model_run_inputs inputs;
  inputs.Model = Model_name();
  inputs.Terms = setting->Terms;
  inputs.Swarm = setting->Swarm;
  inputs.Bounds = setup.Bounds;
  // Ownership becomes shared: the worker's inputs and run_models_ hold the same model, which is
  // needed after the run to draw the fitted curves.
  inputs.Setup_model = std::shared_ptr<const Tessel::Kinetics::Kinetic_model>(std::move(setup.Model));
  inputs.Seed = form_.Run_seed;
  inputs.Repetitions = setting->Repetitions;
  inputs.Refine = form_.checkBox_refine->isChecked();
  inputs.Profile = form_.checkBox_profiles->isChecked();
  inputs.Threads = Usable_cores();
  inputs.Results_file = setting->Results_file;
  // The lambda copies inputs, so later edits in the window do not reach the run; the cancel flag
  // and the model are still shared through their pointers.
  Start(inputs.Cancel, {inputs.Setup_model}, false, [inputs](Sink& sink) { Run_model_fits(inputs, sink); });
}

void Model_panel::button_compare_models_Click() {
  if (worker_ != nullptr) return;
  const std::vector<std::string> names = Ticked_models();
  if (names.size() < 2) {
    Brenvale::Show_message("Error: Tick two models or more to compare them");
    return;
  }
  const std::optional<Run_setting> setting = Read_run_setting();
  if (!setting) return;
  Model_compare_inputs inputs;
  std::vector<std::shared_ptr<const Tessel::Kinetics::Kinetic_model>> models;
  for (const std::string& name : names) {
    const Tessel::Kinetics::Model_entry* entry = Tessel::Kinetics::Model_named(name);
    if (entry == nullptr) return;
    // A bound typed in the grid holds for every model with a parameter of its name.
    std::vector<Tessel::Kinetics::Named_bound> typed;
    // const auto takes a copy of the list, which is needed because the model made here is
    // destroyed at the end of the statement.
    const auto parameters = entry->Make(setting->Terms, setting->Cycles)->Parameters();
    for (const Tessel::Kinetics::Named_bound& bound : setting->Typed) {
      // Bounds for names the model does not have are left out: with bounds typed for a and b, a
      // model that has only a gets just that one.
      if (std::any_of(parameters.begin(), parameters.end(),
                      [&](const Tessel::Kinetics::Parameter& p) { return p.Name == bound.Name; })) {
        typed.push_back(bound);
      }
    }
    Model_setup setup;
    if (const auto message = Set_up_model(name, setting->Terms, setting->Cycles, typed, setup)) {
      Brenvale::Show_message(*message);
      return;
    }
    Compared_model compared;
    compared.Name = name;
    compared.Model = std::shared_ptr<const Tessel::Kinetics::Kinetic_model>(std::move(setup.Model));
    compared.Bounds = setup.Bounds;
    // Must be filled in step with inputs.Models, since the indices reported by the comparison are
    // looked up in this list. The pointer is copied before compared is moved from.
    models.push_back(compared.Model);
    inputs.Models.push_back(std::move(compared));
  }
  inputs.Terms = setting->Terms;
  inputs.Swarm = setting->Swarm;
  inputs.Seed = form_.Run_seed;
  inputs.Repetitions = setting->Repetitions;
  inputs.Refine = form_.checkBox_refine->isChecked();
  inputs.Profile = form_.checkBox_profiles->isChecked();
  inputs.Threads = Usable_cores();
  inputs.Results_file = setting->Results_file;
  Start(inputs.Cancel, std::move(models), true, [inputs](Sink& sink) { Run_model_comparison(inputs, sink); });
}

void Model_panel::Start(const std::shared_ptr<std::atomic<bool>>& cancel,
                        std::vector<std::shared_ptr<const Tessel::Kinetics::Kinetic_model>> models, bool comparing,
                        std::function<void(Sink&)> run) {
  cancel_ = cancel;
  run_models_ = std::move(models);
  comparing_ = comparing;
  // Emptied before the worker starts, so nothing from an earlier run mixes with the new reports.
  // fits_ is left alone and keeps the last results on show.
  received_.clear();
  received_models_.clear();
  run_messages_.clear();
  form_.label_etat_swarm->setText(QStringLiteral("Running..."));
  form_.button_start->setText(QStringLiteral("Cancel"));
  form_.progressBar1->setValue(0);
  Set_running(true);
  // The worker's function holds a share of the sink, so it lives as long as the run, after this
  // method has returned.
  auto sink = std::make_shared<Sink>(this);
  // The thread object has no parent; Fit_completed or the destructor deletes it.
  worker_ = QThread::create([run = std::move(run), sink] {
    run(*sink);
    sink->Finished();
  });
  worker_->setObjectName(QStringLiteral("model_fit_worker"));
  worker_->start();
}

void Model_panel::Set_running(bool running) {
  // button_start is left out because it serves as the cancel button during a run.
  for (QWidget* w :
       std::initializer_list<QWidget*>{form_.button_load_path, form_.textBox_import_path, form_.comboBox_type_test,
                                       form_.checkBox_Multi_source, form_.numericUpDown_nb_source, form_.sources_table,
                                       form_.workbench->button_export_sources, comboBox_model,
                                       listWidget_compare_models, button_compare_models}) {
    w->setEnabled(!running);
  }
  for (QComboBox* list : term_lists) list->setEnabled(!running);
}

void Model_panel::Fit_completed() {
  if (worker_ == nullptr) return;
  // The call that led here was posted from inside the thread, which may still be on its last
  // steps; it has to end before its object is deleted.
  worker_->wait();
  delete worker_;
  worker_ = nullptr;
  // Read before cancel_ is dropped, as it decides the state text at the end.
  const bool cancelled = cancel_ && cancel_->load();
  cancel_.reset();
  for (const std::string& text : run_messages_) Brenvale::Show_message(text);
  run_messages_.clear();
  // A fit that reported nothing leaves the last fit on show.
  if (!received_.empty()) {
    fits_ = std::move(received_);
    fit_models_.clear();
    // Gives each record the model it was fitted with. An index outside run_models_ gives a null
    // pointer, which Show_fit turns away.
    for (const std::size_t m : received_models_) fit_models_.push_back(m < run_models_.size() ? run_models_[m] : nullptr);
    compared_ = comparing_;
    // The old index referred to the previous records; if it were kept, Repetition_chosen would
    // take the new record at that index as already drawn.
    drawn_.reset();
    Fill_repetitions();
    // A comparison's records are ranked, best first.
    const std::optional<std::size_t> best = compared_ ? std::optional<std::size_t>(0) : Best_model_record(fits_);
    if (best) Show_fit(*best);
  }
  // After the move above the content of received_ is unspecified, so it is cleared to a known
  // state here.
  received_.clear();
  received_models_.clear();
  run_models_.clear();
  const Idle_texts idle;
  form_.label_etat_swarm->setText(Q(cancelled ? idle.label_etat_swarm_cancelled : idle.label_etat_swarm));
  form_.button_start->setText(Q(idle.button_start));
  Set_running(false);
}

void Model_panel::Show_fit(std::size_t index) {
  if (index >= fits_.size() || index >= fit_models_.size() || !fit_models_[index]) return;
  const Model_fit_record& record = fits_[index];
  const Tessel::Kinetics::Kinetic_model& fitted_model = *fit_models_[index];
  const Number_locale& locale = form_.All_data_pass.Locale_nombre;
  const Model_result_texts texts = Model_result_texts_of(record, locale);
  QTableWidget* grid = form_.dataGridView_variable;
  if (active_ && record.Model != Model_name()) {
    // The grid lists the chosen model's parameters: a compared model's figures are the table's beside
    // the charts.
    const QSignalBlocker quiet(grid);
    for (int row = 0; row < grid->rowCount(); ++row) {
      // Columns 3 to 6 hold the figures of an earlier result. takeItem gives up ownership, so the
      // item must be deleted; an empty cell gives null, which delete accepts.
      for (int c = 3; c < kType_columns; ++c) delete grid->takeItem(row, c);
    }
  } else if (active_) {
    // The grid lists the fitted model's parameters; the bounds the fit ended with are shown.
    List_parameters(fitted_model, true);
    const QSignalBlocker quiet(grid);
    const Sizing_held sizing(grid);
    for (std::size_t j = 0; j < texts.Result.size() && static_cast<int>(j) < grid->rowCount(); ++j) {
      const int row = static_cast<int>(j);
      const std::string cells[4] = {texts.Result[j], texts.Standard_error[j], texts.Interval[j], texts.At_bound[j]};
      for (int c = 0; c < 4; ++c) {
        auto* item = new QTableWidgetItem(Q(cells[c]));
        // The statistics are read, not typed.
        if (c > 0) item->setFlags(item->flags() & ~Qt::ItemIsEditable);
        // Puts the four texts in columns 3 to 6: the interval, with c = 2, goes to column 5.
        grid->setItem(row, 3 + c, item);
      }
      grid->setItem(row, kScope_column, Read_only(texts.Scope[j]));
    }
  }
  form_.Fit_Square->setText(Q(texts.Fit_Square));
  form_.Correlation_Coef->setText(Q(texts.Correlation_Coef));
  form_.KD_value->setText(Q(texts.KD));
  form_.label_KD->setVisible(!texts.KD.empty());
  form_.KD_value->setVisible(!texts.KD.empty());
  label_model_notes->setText(texts.Notes.empty() ? QString() : QStringLiteral("Notes: ") + Q(texts.Notes));
  // The text is set even when no model is active; Enter_model looks at it and shows the label
  // then.
  label_model_notes->setVisible(active_ && !texts.Notes.empty());
  // Drawn from the record's own model and values, so a compared model can be shown while another
  // one is chosen in the list.
  Draw_fit_charts(*form_.chart2, *form_.chart_residuals, Model_fit_curves(fitted_model, record.Fit.Values, locale));
  form_.fit_figures->Show(Model_fit_figures(record, locale));
  drawn_ = index;
}

void Model_panel::Fill_repetitions() {
  QTableWidget* table = form_.dataGridView_repetitions;
  const Number_locale& locale = form_.All_data_pass.Locale_nombre;
  if (compared_) {
    form_.label_repetitions->setText(Q(Comparison_caption));
    const Comparison_rows rows = Comparison_table(fits_, locale);
    // Keeps clear and selectRow from emitting selection signals while the table is being filled;
    // Fit_completed draws the best fit itself.
    const QSignalBlocker quiet(table);
    table->clear();
    // Thirteen columns: each as wide as its figures, the table scrolling sideways.
    table->horizontalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
    table->setColumnCount(static_cast<int>(rows.Header.size()));
    table->setRowCount(static_cast<int>(rows.Cells.size()));
    QStringList header;
    for (const std::string& text : rows.Header) header << Q(text);
    table->setHorizontalHeaderLabels(header);
    for (std::size_t r = 0; r < rows.Cells.size(); ++r) {
      for (std::size_t c = 0; c < rows.Cells[r].size(); ++c) {
        auto* item = new QTableWidgetItem(Q(rows.Cells[r][c]));
        // Here the row number is also the index in fits_, because the records are already ranked
        // and are not sorted again.
        item->setData(Qt::UserRole, static_cast<qulonglong>(r));
        table->setItem(static_cast<int>(r), static_cast<int>(c), item);
      }
    }
    table->selectRow(0);
    return;
  }
  form_.label_repetitions->setText(Q(Repetitions_caption));
  table->horizontalHeader()->setSectionResizeMode(QHeaderView::Stretch);
  std::vector<std::size_t> order(fits_.size());
  for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
  // Sorts indices and leaves fits_ in place. Sums of 5, 2 and 9 give the order 1, 0, 2, so the
  // first row shows record 1; equal sums keep the order in which they were reported.
  std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
    return fits_[a].Fit.Statistics.Ssr < fits_[b].Fit.Statistics.Ssr;
  });
  const QSignalBlocker quiet(table);
  // clear() removes the headers along with the cells, so they are set again afterwards.
  table->clear();
  const QStringList header = {QStringLiteral("Repetition"), QStringLiteral("Seed"), QStringLiteral("Fit Square"),
                              QStringLiteral("KD")};
  table->setColumnCount(static_cast<int>(header.size()));
  table->setRowCount(static_cast<int>(order.size()));
  table->setHorizontalHeaderLabels(header);
  for (std::size_t r = 0; r < order.size(); ++r) {
    const Model_fit_record& record = fits_[order[r]];
    const Model_result_texts texts = Model_result_texts_of(record, locale);
    const std::string cells[4] = {std::to_string(record.Repetition), std::to_string(record.Seed), texts.Fit_Square,
                                  texts.KD};
    for (int c = 0; c < 4; ++c) {
      auto* item = new QTableWidgetItem(Q(cells[c]));
      // Stores the index in fits_ and not the row, since the two differ once sorted;
      // Repetition_chosen reads it back.
      item->setData(Qt::UserRole, static_cast<qulonglong>(order[r]));
      table->setItem(static_cast<int>(r), c, item);
    }
  }
  table->selectRow(0);
}

void Model_panel::Repetition_chosen() {
  const QList<QTableWidgetItem*> chosen = form_.dataGridView_repetitions->selectedItems();
  if (chosen.isEmpty()) return;
  // The cells of a row carry the same index, so the first one selected is enough.
  const auto index = static_cast<std::size_t>(chosen.constFirst()->data(Qt::UserRole).toULongLong());
  // An empty drawn_ is unequal to any index, so a first choice is drawn; choosing the fit already
  // on show does nothing.
  if (index >= fits_.size() || drawn_ == index) return;
  Show_fit(index);
}

}  // namespace Brenvale
