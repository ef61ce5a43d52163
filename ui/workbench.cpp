/*
 * Drives the work on imported series: chart selection and zoom, the mean, arithmetic and assemble
 * panels, and export. A handler that makes new series reads its fields, settles a name with
 * New_name and passes the computed result to Add_results, which fills the store and the lists.
 * Delete and Move change a series in place instead: record for undo, change, redraw. Series are
 * known by their position in the store, so list entries, assemble items and the selection must
 * follow each addition and removal. Handlers return early after a message, before the store is
 * touched.
 */
#include "ui/workbench.h"

#include <QBoxLayout>
#include <QCheckBox>
#include <QComboBox>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QStandardItemModel>

#include <algorithm>
#include <cmath>
#include <utility>

#include "store/messages.h"
#include "ui/MyForm.h"
#include "ui/sources_table.h"
#include "ui/toolkit.h"

namespace Brenvale {

namespace {

QString Q(const std::string& text) { return QString::fromStdString(text); }
std::string S(const QString& text) { return text.toStdString(); }

// A caption with its field under it.
QWidget* Captioned(QWidget* parent, const QString& caption, QWidget* field) {
  auto* box = new QWidget(parent);
  auto* layout = new QVBoxLayout(box);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(2);
  layout->addWidget(new QLabel(caption, box));
  // The field moves into the box whatever parent it was made with, so its parentWidget() is the
  // box afterwards, and hiding the box hides caption and field together. The operation fields of
  // the assemble panel rely on that.
  field->setParent(box);
  layout->addWidget(field);
  return box;
}

QLineEdit* New_edit(QWidget* parent, const char* name) {
  auto* edit = new QLineEdit(parent);
  edit->setObjectName(QString::fromLatin1(name));
  return edit;
}

QPushButton* New_button(QWidget* parent, const char* text, const char* name) {
  auto* button = new QPushButton(QString::fromLatin1(text), parent);
  button->setObjectName(QString::fromLatin1(name));
  return button;
}

QComboBox* New_list(QWidget* parent, const char* name) {
  auto* list = new QComboBox(parent);
  list->setObjectName(QString::fromLatin1(name));
  return list;
}

// The first selected row of a list box; -1 when none.
int Chosen_row(const QListWidget* list) {
  const QList<QListWidgetItem*> selected = list->selectedItems();
  return selected.isEmpty() ? -1 : list->row(selected.constFirst());
}

// Store position a "List in order" entry stands for.
constexpr int kSeries_role = Qt::UserRole;

}  // namespace

Workbench::Workbench(MyForm& form, QBoxLayout* selection_buttons) : form_(form) {
  // The buttons and panels come before the connects below, since connecting takes the pointers
  // that the two Build methods set.
  button_undo = New_button(form_.tabPage2, "Undo", "button_undo");
  button_undo->setEnabled(false);
  selection_buttons->addWidget(button_undo);
  Build_assemble_panel();
  Build_export_panel();

  connect(button_undo, &QPushButton::clicked, this, &Workbench::button_undo_Click);
  connect(form_.button_zoom_select, &QPushButton::clicked, this, &Workbench::button_zoom_select_Click);
  connect(form_.button_unzoom, &QPushButton::clicked, this, &Workbench::button_unzoom_Click);
  connect(form_.button1, &QPushButton::clicked, this, &Workbench::button1_Click);
  connect(form_.button_add_data_to_list_assemble, &QPushButton::clicked, this,
          &Workbench::button_add_data_to_list_assemble_Click);
  connect(form_.button_assemble_Swarp_value, &QPushButton::clicked, this,
          &Workbench::button_assemble_Swarp_value_Click);
  connect(form_.button_delete_assemble_list, &QPushButton::clicked, this,
          &Workbench::button_delete_assemble_list_Click);
  connect(form_.button_execute_assemble, &QPushButton::clicked, this, &Workbench::button_execute_assemble_Click);
  connect(button_baseline_mean, &QPushButton::clicked, this, &Workbench::button_baseline_mean_Click);
  connect(button_export_file, &QPushButton::clicked, this, &Workbench::button_export_file_Click);
  connect(button_export_sources, &QPushButton::clicked, this, &Workbench::button_export_sources_Click);

  // "Selected datas" ticks series: a choice in the list ticks or unticks it, and the list then shows
  // the ticked names.
  QComboBox* mean = form_.comboBox_mean_pan_data_selec;
  // The activated signal comes from a user's choice and not from setCurrentIndex, so the reset at
  // the end of this handler does not toggle anything again.
  connect(mean, &QComboBox::activated, this, [this, mean](int index) {
    auto* model = qobject_cast<QStandardItemModel*>(mean->model());
    if (QStandardItem* item = model != nullptr ? model->item(index) : nullptr) {
      item->setCheckState(item->checkState() == Qt::Checked ? Qt::Unchecked : Qt::Checked);
    }
    // With no current entry the box shows its placeholder text, which is where Update_mean_caption
    // puts the ticked names.
    mean->setCurrentIndex(-1);
  });
  if (auto* model = qobject_cast<QStandardItemModel*>(mean->model())) {
    connect(model, &QStandardItemModel::itemChanged, this, [this] { Update_mean_caption(); });
  }
}

void Workbench::Build_assemble_panel() {
  QFrame* panel = form_.panel_Assemble;
  // The panel must already have a box layout from the form; the new fields are inserted among the
  // widgets it holds.
  auto* layout = qobject_cast<QBoxLayout*>(panel->layout());
  comboBox_cut_copy_paste_move = New_list(panel, "comboBox_cut_copy_paste_move");
  // The order is a code shared with the handlers: 0 is Cut, 1 Copy, 2 Paste and 3 Move. A new
  // operation belongs at the end, or the index tests in
  // comboBox_cut_copy_paste_move_SelectedIndexChanged and button_execute_assemble_Click must
  // change with it.
  comboBox_cut_copy_paste_move->addItems(
      {QStringLiteral("Cut"), QStringLiteral("Copy"), QStringLiteral("Paste"), QStringLiteral("Move")});
  layout->insertWidget(0, Captioned(panel, QStringLiteral("Operation"), comboBox_cut_copy_paste_move));

  textBox_cut_time = New_edit(panel, "textBox_cut_time");
  textBox_cut_time->setToolTip(QStringLiteral("Association up to this time, dissociation after it (from time 0)"));
  cut_fields_ = Captioned(panel, QStringLiteral("Cut time"), textBox_cut_time);

  copy_fields_ = new QWidget(panel);
  {
    auto* row = new QHBoxLayout(copy_fields_);
    row->setContentsMargins(0, 0, 0, 0);
    textBox_copy_from = New_edit(copy_fields_, "textBox_copy_from");
    textBox_copy_to = New_edit(copy_fields_, "textBox_copy_to");
    row->addWidget(Captioned(copy_fields_, QStringLiteral("From"), textBox_copy_from));
    row->addWidget(Captioned(copy_fields_, QStringLiteral("To"), textBox_copy_to));
  }

  move_fields_ = new QWidget(panel);
  {
    auto* column = new QVBoxLayout(move_fields_);
    column->setContentsMargins(0, 0, 0, 0);
    auto* row = new QHBoxLayout();
    textBox_move_time_zero = New_edit(move_fields_, "textBox_move_time_zero");
    textBox_move_response_zero = New_edit(move_fields_, "textBox_move_response_zero");
    row->addWidget(Captioned(move_fields_, QStringLiteral("Time zero at"), textBox_move_time_zero));
    row->addWidget(Captioned(move_fields_, QStringLiteral("Response zero at"), textBox_move_response_zero));
    column->addLayout(row);
    button_baseline_mean = New_button(move_fields_, "Baseline mean", "button_baseline_mean");
    button_baseline_mean->setToolTip(QStringLiteral("Response zero at the mean response of the selected points"));
    column->addWidget(button_baseline_mean);
  }
  form_.button_add_data_to_list_assemble->setToolTip(QStringLiteral("Adds the series under Data to Add to the list"));
  // After "Data to Add", the series each operation works on.
  const int data = layout->indexOf(form_.comboBox_select_value_to_assemble->parentWidget());
  // The three groups take successive places, so with "Data to Add" at 2 they land at 3, 4 and 5.
  // They share one spot on screen, as at most one of them is visible at a time.
  layout->insertWidget(data + 1, cut_fields_);
  layout->insertWidget(data + 2, copy_fields_);
  layout->insertWidget(data + 3, move_fields_);

  connect(comboBox_cut_copy_paste_move, &QComboBox::currentIndexChanged, this,
          &Workbench::comboBox_cut_copy_paste_move_SelectedIndexChanged);
  // Qt may have chosen entry 0 when the items were added, before the connect, and then this call
  // emits nothing. The handler is therefore called directly, so that the fields start out matching
  // "Cut".
  comboBox_cut_copy_paste_move->setCurrentIndex(0);
  comboBox_cut_copy_paste_move_SelectedIndexChanged();
}

void Workbench::Build_export_panel() {
  QFrame* panel = form_.panel_export_funct;
  // The layout installs itself on the panel, which must not have one yet: Qt refuses a second
  // layout on the same widget.
  auto* layout = new QVBoxLayout(panel);
  comboBox_export_data = New_list(panel, "comboBox_export_data");
  button_export_file = New_button(panel, "Write File", "button_export_file");
  comboBox_export_assoc = New_list(panel, "comboBox_export_assoc");
  comboBox_export_dissoc = New_list(panel, "comboBox_export_dissoc");
  // The first entry of each is no series.
  comboBox_export_assoc->addItem(QString());
  // This blank entry puts the series one place further down than in the store: store position 2 is
  // entry 3. Chosen_series with blank_first and Series_removed with offset 1 undo that shift.
  comboBox_export_dissoc->addItem(QString());
  textBox_export_concentration = New_edit(panel, "textBox_export_concentration");
  button_export_sources = New_button(panel, "To Sources", "button_export_sources");
  button_export_sources->setToolTip(QStringLiteral("Adds the series as one source to the table of the Swarm tab"));
  layout->addWidget(Captioned(panel, QStringLiteral("Data"), comboBox_export_data));
  layout->addWidget(button_export_file);
  layout->addSpacing(8);
  layout->addWidget(Captioned(panel, QStringLiteral("Association"), comboBox_export_assoc));
  layout->addWidget(Captioned(panel, QStringLiteral("Dissociation"), comboBox_export_dissoc));
  layout->addWidget(Captioned(panel, QStringLiteral("Concentration (M)"), textBox_export_concentration));
  layout->addWidget(button_export_sources);
  layout->addStretch(1);
}

// ---------------------------------------------------------------------------------------------
// Lists of series

void Workbench::Series_added(const std::string& name) {
  for (QComboBox* list :
       {form_.comboBox_aritmetic_Affected_select, form_.comboBox_aritmetic_Affectant_select,
        form_.comboBox_select_value_to_assemble, comboBox_export_data, comboBox_export_assoc, comboBox_export_dissoc}) {
    // Qt would choose the first entry of an empty list; the user has chosen nothing yet.
    const int chosen = list->currentIndex();
    // Entries are appended in store order, which makes an entry's index the series' position. The
    // name must therefore arrive here once for each series added to the store, and in the same
    // order.
    list->addItem(Q(name));
    list->setCurrentIndex(chosen);
  }
  QComboBox* mean = form_.comboBox_mean_pan_data_selec;
  if (auto* model = qobject_cast<QStandardItemModel*>(mean->model())) {
    const QSignalBlocker quiet(model);
    auto* item = new QStandardItem(Q(name));
    item->setFlags(Qt::ItemIsUserCheckable | Qt::ItemIsEnabled | Qt::ItemIsSelectable);
    // A new series starts unticked, so the caption of ticked names stays right without a refresh.
    item->setCheckState(Qt::Unchecked);
    model->appendRow(item);
  }
  mean->setCurrentIndex(-1);
}

void Workbench::Series_removed(int index) {
  // The choice is read before the removal, because Qt moves the current index itself. With offset
  // 1 and index 2, entry 3 goes: a choice of 5 becomes 4, a choice of 3 becomes the blank entry 0,
  // and a choice of 1 stays. With offset 0 a removed choice becomes -1.
  const auto remove = [index](QComboBox* list, int offset) {
    const int entry = index + offset;
    const int chosen = list->currentIndex();
    list->removeItem(entry);
    // A removed choice leaves no series chosen, where Qt would move to a neighbour.
    list->setCurrentIndex(chosen == entry ? (offset > 0 ? 0 : -1) : (chosen > entry ? chosen - 1 : chosen));
  };
  for (QComboBox* list : {form_.comboBox_aritmetic_Affected_select, form_.comboBox_aritmetic_Affectant_select,
                          form_.comboBox_select_value_to_assemble, comboBox_export_data}) {
    remove(list, 0);
  }
  remove(comboBox_export_assoc, 1);
  remove(comboBox_export_dissoc, 1);
  remove(form_.comboBox_mean_pan_data_selec, 0);
  Update_mean_caption();
  QListWidget* assemble = form_.checkedListBox_Assemble;
  // Going from the last row up keeps the rows still to be visited in place when one is taken out.
  for (int row = assemble->count() - 1; row >= 0; --row) {
    QListWidgetItem* item = assemble->item(row);
    const int series = item->data(kSeries_role).toInt();
    if (series == index) {
      // takeItem hands the item over to the caller, so it has to be deleted here. A series listed
      // several times loses each of its rows.
      delete assemble->takeItem(row);
    } else if (series > index) {
      // Later series move down one place in the store: with 2 removed, an item that held 4 now
      // holds 3.
      item->setData(kSeries_role, series - 1);
    }
  }
  // Undo works by store position too, so it has to hear of the removal; the button then shows
  // whether a step is still there to take back.
  undo_.Series_removed(index);
  button_undo->setEnabled(undo_.Available());
  // A selection on the removed series has no points left to refer to, while one on a later series
  // follows it down by one.
  if (selection_series_ == index) {
    Clear_selection();
  } else if (selection_series_ > index) {
    --selection_series_;
  }
}

// Turns a list entry into a store position, or -1 for no choice, the blank entry or an entry
// beyond the store. Callers index the store with the result after testing only for a negative
// value.
int Workbench::Chosen_series(const QComboBox* list, bool blank_first) const {
  const int entry = list->currentIndex() - (blank_first ? 1 : 0);
  const auto count = static_cast<int>(form_.Imported_Series_in_treatement.Serie.size());
  return entry >= 0 && entry < count ? entry : -1;
}

// A typed name that is taken is refused with a message, while the fallback is made unique
// silently. The suffix is added before the check: "run" typed with " assoc" is tested as "run
// assoc". No value means the user has been told, so callers simply return.
std::optional<std::string> Workbench::New_name(const QLineEdit* box, const std::string& fallback,
                                               const std::string& suffix) const {
  const std::string typed = S(box->text().trimmed());
  const Class_All_series_in_treatement& store = form_.Imported_Series_in_treatement;
  if (typed.empty()) return Unique_series_name(store, fallback + suffix);
  const std::string name = typed + suffix;
  if (Series_name_taken(store, name)) {
    Show_message("Error: A series named " + name + " exists already");
    return std::nullopt;
  }
  return name;
}

void Workbench::Add_results(Series_result&& result) {
  // A message marks failure: it is shown and nothing is added, even if the result holds series.
  if (!result.Message.empty()) {
    Show_message(result.Message);
    return;
  }
  for (Data_series_point& series : result.Series) {
    // The name is copied first, since the series is moved into the store on the next line. The
    // lists come after the store, because their entries stand for positions that must exist by
    // then.
    const std::string name = series.Nom_serie;
    Add_series(form_.Imported_Series_in_treatement, std::move(series));
    form_.Add_series_to_lists(name);
  }
}

// Brings the chart up to date after a series was changed in place. chart1_drawn gives the store
// position of each drawn series, so a series drawn twice is refreshed twice and one that is not
// drawn changes nothing. The index must be valid, as it is not checked here.
void Workbench::Redraw_series(int index) {
  const Data_series_point& series = form_.Imported_Series_in_treatement.Serie[static_cast<std::size_t>(index)];
  std::vector<Chart_point> points;
  points.reserve(series.Coordinate.size());
  for (const Point_value& p : series.Coordinate) points.push_back({p.X, p.Y});
  for (std::size_t position = 0; position < form_.chart1_drawn.size(); ++position) {
    if (form_.chart1_drawn[position] == index) form_.chart1->Set_points(position, points);
  }
  // New points can move automatic axis limits, so the axis boxes are written again.
  Show_axes();
}

// ---------------------------------------------------------------------------------------------
// Chart: selection and zoom

void Workbench::Chart_changed() {
  // The selection holds point indices of a series that was drawn before the change, and these may
  // not fit what the chart shows now.
  Clear_selection();
  Show_axes();
}

void Workbench::Clear_selection() {
  selection_series_ = -1;
  selection_indices_.clear();
}

// The chart position of the series chosen in the active list; position 0 when none is chosen or
// the chosen one is not drawn.
std::size_t Workbench::Selection_position() const {
  const int chosen = Chosen_row(form_.listBox_serie_active);
  const auto found = std::find(form_.chart1_drawn.begin(), form_.chart1_drawn.end(), chosen);
  return found != form_.chart1_drawn.end() ? static_cast<std::size_t>(found - form_.chart1_drawn.begin()) : 0;
}

// Takes over what the user's drag on the chart selected. The chart position becomes a store
// position at once, so later handlers no longer depend on the drawing order; a position beyond the
// drawn series gives -1, no selection.
void Workbench::Selection_made(std::size_t position, std::vector<std::size_t> indices, QPoint a, QPoint b) {
  selection_series_ = position < form_.chart1_drawn.size() ? form_.chart1_drawn[position] : -1;
  selection_indices_ = std::move(indices);
  rectangle_.reset();
  // A rectangle without width or height would give an axis of zero length, so only a drag with
  // both is kept for zooming. A plain click therefore also drops the previous rectangle.
  if (a.x() != b.x() && a.y() != b.y()) {
    const Chart_point from = form_.chart1->Pixel_to_value(QPointF(a));
    const Chart_point to = form_.chart1->Pixel_to_value(QPointF(b));
    rectangle_ = Limits_between(from.X, from.Y, to.X, to.Y);
  }
}

void Workbench::Show_axes() {
  const Chart& chart = *form_.chart1;
  const Axis_limits axes{chart.Axis_minimum(Chart_axis::X), chart.Axis_maximum(Chart_axis::X),
                         chart.Axis_minimum(Chart_axis::Y), chart.Axis_maximum(Chart_axis::Y)};
  // The boxes are output here and input for the typed zoom, so both directions use the same number
  // locale.
  const std::array<std::string, 4> texts = Axis_box_texts(axes, form_.All_data_pass.Locale_nombre);
  QLineEdit* boxes[4] = {form_.textBox_min_axe_x, form_.textBox_max_axe_x, form_.textBox_min_axe_y,
                         form_.textBox_max_axe_Y};
  for (std::size_t i = 0; i < 4; ++i) boxes[i]->setText(Q(texts[i]));
}

// Sets the four limits, or returns the chart to its automatic ones when there is no value. limits_
// keeps the current state, which the next zoom hands to the history.
void Workbench::Apply_limits(const std::optional<Axis_limits>& limits) {
  limits_ = limits;
  Chart& chart = *form_.chart1;
  if (limits) {
    chart.Set_axis_minimum(Chart_axis::X, limits->X_min);
    chart.Set_axis_maximum(Chart_axis::X, limits->X_max);
    chart.Set_axis_minimum(Chart_axis::Y, limits->Y_min);
    chart.Set_axis_maximum(Chart_axis::Y, limits->Y_max);
  } else {
    chart.Reset_axis_limits();
  }
  Show_axes();
}

// The target comes from the typed axis boxes when "Zoom Type" is ticked, otherwise from the last
// drawn rectangle. A failed read or a missing rectangle leaves the chart and the zoom history as
// they were.
void Workbench::button_zoom_select_Click() {
  std::optional<Axis_limits> target;
  if (form_.checkBox_zoom_type->isChecked()) {
    const Axis_boxes_read read = Read_axis_boxes(
        {S(form_.textBox_min_axe_x->text()), S(form_.textBox_max_axe_x->text()), S(form_.textBox_min_axe_y->text()),
         S(form_.textBox_max_axe_Y->text())},
        form_.All_data_pass.Locale_nombre);
    if (!read.Limits) {
      Show_message(read.Message);
      return;
    }
    target = read.Limits;
  } else {
    if (!rectangle_) {
      Show_message("Error: Draw a rectangle on the chart first, or tick Zoom Type and type the axes");
      return;
    }
    target = rectangle_;
  }
  // The history gets the limits in force before this zoom, so this must come before Apply_limits
  // overwrites limits_.
  zoom_.Zoomed(limits_);
  Apply_limits(target);
  // A rectangle serves for one zoom: the next one without typed axes needs a new drag.
  rectangle_.reset();
}

// Goes through Apply_limits without recording a zoom, so stepping back adds nothing to the
// history.
void Workbench::button_unzoom_Click() { Apply_limits(zoom_.Back()); }

void Workbench::button_save_select_Click() {
  if (selection_series_ < 0 || selection_indices_.empty()) {
    Show_message("Error: No point selected: draw a rectangle around points of a series on the chart");
    return;
  }
  const Data_series_point& series =
      form_.Imported_Series_in_treatement.Serie[static_cast<std::size_t>(selection_series_)];
  // The source series stays as it is; the selected points become a series of their own, called for
  // example "run1 selection" when no name is typed.
  const std::optional<std::string> name = New_name(form_.textBox2, series.Nom_serie + " selection");
  if (!name) return;
  Add_results(Select_points(series, selection_indices_, *name));
}

void Workbench::button_delete__Click() {
  if (selection_series_ < 0 || selection_indices_.empty()) {
    Show_message("Error: No point selected: draw a rectangle around points of a series on the chart");
    return;
  }
  // Kept in a local because Clear_selection below sets selection_series_ to -1, while the tooltip
  // and the redraw still need the position.
  const int index = selection_series_;
  Class_All_series_in_treatement& store = form_.Imported_Series_in_treatement;
  // The record must be made while the points are still there. Once they are removed the old
  // indices name other points or none, which is why the selection is cleared right after.
  undo_.Record(store, index, "Delete Select");
  Remove_points(store.Serie[static_cast<std::size_t>(index)], selection_indices_);
  Clear_selection();
  button_undo->setEnabled(true);
  button_undo->setToolTip(Q("Undo Delete Select on " + store.Serie[static_cast<std::size_t>(index)].Nom_serie));
  Redraw_series(index);
}

void Workbench::button_undo_Click() {
  // Undo returns the position of the series it restored, or a negative value when there was
  // nothing to take back. The button goes off in both cases until the next recorded change.
  const int index = undo_.Undo(form_.Imported_Series_in_treatement);
  button_undo->setEnabled(false);
  button_undo->setToolTip(QString());
  if (index < 0) {
    Show_message("Error: Nothing to undo");
    return;
  }
  // The restored series may have other points at the selected indices.
  if (selection_series_ == index) Clear_selection();
  Redraw_series(index);
}

// ---------------------------------------------------------------------------------------------
// Function panels

void Workbench::Update_mean_caption() {
  // The ticked names joined in list order, such as "run1, run3", appear as the placeholder of the
  // box, which keeps no current entry of its own.
  QComboBox* mean = form_.comboBox_mean_pan_data_selec;
  QStringList ticked;
  for (int i = 0; i < mean->count(); ++i) {
    if (mean->itemData(i, Qt::CheckStateRole).toInt() == Qt::Checked) ticked << mean->itemText(i);
  }
  mean->setPlaceholderText(ticked.join(QStringLiteral(", ")));
}

void Workbench::button1_Click() {
  const Class_All_series_in_treatement& store = form_.Imported_Series_in_treatement;
  const QComboBox* mean = form_.comboBox_mean_pan_data_selec;
  std::vector<const Data_series_point*> ticked;
  // List row and store position are the same number, so a ticked row leads straight to its series.
  // The pointers are used up in Mean_and_deviation, before Add_results grows the store.
  for (int i = 0; i < mean->count() && i < static_cast<int>(store.Serie.size()); ++i) {
    if (mean->itemData(i, Qt::CheckStateRole).toInt() == Qt::Checked)
      ticked.push_back(&store.Serie[static_cast<std::size_t>(i)]);
  }
  if (ticked.size() < 2) {
    Show_message("Error: Tick at least two series under \"Selected datas\"");
    return;
  }
  // The first ticked series gives the default: "run1 mean", with "run1 mean SD" for the deviation.
  // A typed name "avg" gives "avg" and "avg SD". Only the first name can be refused as taken; the
  // second is made unique without a message.
  const std::optional<std::string> name = New_name(form_.textBox3, ticked.front()->Nom_serie + " mean");
  if (!name) return;
  Add_results(Mean_and_deviation(ticked, *name, Unique_series_name(store, *name + " SD")));
}

void Workbench::button_aritmetic_work_Click() {
  const int affected = Chosen_series(form_.comboBox_aritmetic_Affected_select);
  const int affectant = Chosen_series(form_.comboBox_aritmetic_Affectant_select);
  if (affected < 0 || affectant < 0) {
    Show_message("Error: Choose a series under \"Selected affected\" and one under \"Selected affectant\"");
    return;
  }
  // Entry 0 is subtraction and any later entry addition, so the order of the form's list matters
  // here.
  const int operation = form_.comboBox_add_sub_multi_divide->currentIndex();
  if (operation < 0) {
    Show_message("Error: Choose \"Subtraction\" or \"Addition\"");
    return;
  }
  const Class_All_series_in_treatement& store = form_.Imported_Series_in_treatement;
  const Data_series_point& a = store.Serie[static_cast<std::size_t>(affected)];
  const Data_series_point& b = store.Serie[static_cast<std::size_t>(affectant)];
  const Arithmetic arithmetic = operation == 0 ? Arithmetic::Subtraction : Arithmetic::Addition;
  // The default name shows the operands in order, such as "run1 - blank", with the affected series
  // first.
  const std::optional<std::string> name = New_name(
      form_.textBox_name_aritmetic_treated_data,
      a.Nom_serie + (arithmetic == Arithmetic::Subtraction ? " - " : " + ") + b.Nom_serie);
  if (!name) return;
  Add_results(Combine(a, b, arithmetic, *name));
}

void Workbench::comboBox_cut_copy_paste_move_SelectedIndexChanged() {
  // With no operation chosen (-1) the fields of all four are hidden, while the name box stays
  // visible.
  const int operation = comboBox_cut_copy_paste_move->currentIndex();
  cut_fields_->setVisible(operation == 0);
  copy_fields_->setVisible(operation == 1);
  const std::initializer_list<QWidget*> paste_fields = {
      form_.button_add_data_to_list_assemble, form_.checkedListBox_Assemble->parentWidget(),
      form_.button_assemble_Swarp_value, form_.button_delete_assemble_list};
  for (QWidget* paste : paste_fields) {
    paste->setVisible(operation == 2);
  }
  move_fields_->setVisible(operation == 3);
  // "Move" changes the chosen series itself: it makes no series to name.
  form_.textBox_name_of_assemble_data->parentWidget()->setVisible(operation != 3);
}

void Workbench::button_add_data_to_list_assemble_Click() {
  const int series = Chosen_series(form_.comboBox_select_value_to_assemble);
  if (series < 0) {
    Show_message("Error: Choose a series under \"Data to Add\"");
    return;
  }
  // The item shows the name but carries the store position, which is what Paste uses and what
  // Series_removed keeps up to date. The same series can be added more than once.
  auto* item = new QListWidgetItem(
      Q(form_.Imported_Series_in_treatement.Serie[static_cast<std::size_t>(series)].Nom_serie));
  item->setData(kSeries_role, series);
  form_.checkedListBox_Assemble->addItem(item);
}

void Workbench::button_assemble_Swarp_value_Click() {
  QListWidget* list = form_.checkedListBox_Assemble;
  const int row = Chosen_row(list);
  if (row < 0 || list->count() < 2) return;
  // The chosen entry changes place with the one after it; the last with the one before.
  const int other = row + 1 < list->count() ? row + 1 : row - 1;
  // Two neighbours change places by lifting the lower one above the upper. With four entries and
  // row 1 chosen, other is 2 and the entry at 2 goes to 1. With the last row 3 chosen, other is 2
  // and the entry at 3 goes to 2. Either way the chosen entry ends up at other, which is selected
  // again so that repeated clicks go on with it.
  const int first = std::min(row, other);
  QListWidgetItem* moved = list->takeItem(first + 1);
  list->insertItem(first, moved);
  list->clearSelection();
  list->item(other)->setSelected(true);
}

// Empties only the list of pieces; the series themselves stay in the store.
void Workbench::button_delete_assemble_list_Click() { form_.checkedListBox_Assemble->clear(); }

// Reads a typed number in the user's locale. No value means that a message naming the caption has
// been shown, so callers just return. With empty_is_zero a blank box counts as 0, which lets Move
// shift one axis and leave the other.
std::optional<double> Workbench::Read_number(const QLineEdit* box, const std::string& caption,
                                             bool empty_is_zero) const {
  const std::string text = S(box->text().trimmed());
  const Number_locale& locale = form_.All_data_pass.Locale_nombre;
  if (text.empty()) {
    if (empty_is_zero) return 0.0;
    Show_message("Error: " + caption + " is empty");
    return std::nullopt;
  }
  const std::optional<double> value = Parse_double(text, locale);
  // Infinity and NaN can parse as doubles but are no usable time or response, so they are refused
  // like text.
  if (!value || !std::isfinite(*value)) {
    Show_message("Error: " + caption + " is not a number: " + Printable_text(text) +
                 Number_separator_note(text, locale));
    return std::nullopt;
  }
  return value;
}

void Workbench::button_baseline_mean_Click() {
  if (selection_series_ < 0 || selection_indices_.empty()) {
    Show_message("Error: No point selected: draw a rectangle around the baseline's points on the chart");
    return;
  }
  const Data_series_point& series =
      form_.Imported_Series_in_treatement.Serie[static_cast<std::size_t>(selection_series_)];
  std::vector<Point_value> points;
  for (std::size_t i : selection_indices_) {
    // An index beyond the series' points is skipped instead of read.
    if (i < series.Coordinate.size()) points.push_back(series.Coordinate[i]);
  }
  const std::optional<double> mean = Mean_response(points);
  if (!mean) return;
  // Written in the same locale Read_number uses when Move reads the box back. This only fills in
  // the field; the series changes when Move is executed.
  textBox_move_response_zero->setText(Q(Format_exact(*mean, form_.All_data_pass.Locale_nombre)));
  // The baseline's series is the one to move, unless another is chosen already.
  if (form_.comboBox_select_value_to_assemble->currentIndex() < 0) {
    // The list is in store order, so the store position serves directly as the entry's index.
    form_.comboBox_select_value_to_assemble->setCurrentIndex(selection_series_);
  }
}

void Workbench::button_execute_assemble_Click() {
  Class_All_series_in_treatement& store = form_.Imported_Series_in_treatement;
  const int operation = comboBox_cut_copy_paste_move->currentIndex();
  // Paste comes first because it works on the assemble list and needs no series under "Data to
  // Add", which the other operations require.
  if (operation == 2) {
    std::vector<const Data_series_point*> listed;
    QListWidget* list = form_.checkedListBox_Assemble;
    // The pieces are passed on in the order of the rows, the order that
    // button_assemble_Swarp_value_Click lets the user change.
    for (int row = 0; row < list->count(); ++row) {
      const int series = list->item(row)->data(kSeries_role).toInt();
      if (series >= 0 && series < static_cast<int>(store.Serie.size()))
        listed.push_back(&store.Serie[static_cast<std::size_t>(series)]);
    }
    if (listed.empty()) {
      Show_message("Error: The list holds no series to assemble: add them with \"button2\"");
      return;
    }
    const std::optional<std::string> name = New_name(form_.textBox_name_of_assemble_data,
                                                     listed.front()->Nom_serie + " assembled");
    if (!name) return;
    Add_results(Assemble(listed, *name));
    return;
  }
  const int index = Chosen_series(form_.comboBox_select_value_to_assemble);
  if (index < 0) {
    Show_message("Error: Choose a series under \"Data to Add\"");
    return;
  }
  const Number_locale& locale = form_.All_data_pass.Locale_nombre;
  const Data_series_point& series = store.Serie[static_cast<std::size_t>(index)];
  switch (operation) {
    case 0: {
      const std::optional<double> time = Read_number(textBox_cut_time, "Cut time", false);
      if (!time) return;
      // Both halves get their names before anything is cut, so a taken name leaves the store
      // unchanged. "run" typed gives "run assoc" and "run dissoc"; an empty box puts the same
      // suffixes on the series' own name.
      const std::optional<std::string> association = New_name(form_.textBox_name_of_assemble_data, series.Nom_serie,
                                                              " assoc");
      if (!association) return;
      const std::optional<std::string> dissociation = New_name(form_.textBox_name_of_assemble_data, series.Nom_serie,
                                                               " dissoc");
      if (!dissociation) return;
      Add_results(Cut_at(series, *time, *association, *dissociation, locale));
      return;
    }
    case 1: {
      const std::optional<double> from = Read_number(textBox_copy_from, "From", false);
      if (!from) return;
      const std::optional<double> to = Read_number(textBox_copy_to, "To", false);
      if (!to) return;
      const std::optional<std::string> name = New_name(form_.textBox_name_of_assemble_data, series.Nom_serie + " copy");
      if (!name) return;
      // The copy becomes a new series and the source is only read.
      Add_results(Copy_range(series, *from, *to, *name, locale));
      return;
    }
    case 3: {
      // One empty box counts as 0 below, but two would make a Move with nothing to move by, and
      // that would still replace the undo record.
      if (textBox_move_time_zero->text().trimmed().isEmpty() &&
          textBox_move_response_zero->text().trimmed().isEmpty()) {
        Show_message("Error: Type \"Time zero at\", \"Response zero at\" or both");
        return;
      }
      const std::optional<double> time_zero = Read_number(textBox_move_time_zero, "Time zero at", true);
      if (!time_zero) return;
      const std::optional<double> response_zero = Read_number(textBox_move_response_zero, "Response zero at", true);
      if (!response_zero) return;
      // Both numbers have been read by now, so a typing error cannot cost the user the previous
      // undo step. The record must come before Shift, which changes the stored series itself.
      undo_.Record(store, index, "Move");
      Shift(store.Serie[static_cast<std::size_t>(index)], *time_zero, *response_zero);
      button_undo->setEnabled(true);
      button_undo->setToolTip(Q("Undo Move on " + series.Nom_serie));
      // The selection was drawn around the points where they stood before the move.
      if (selection_series_ == index) Clear_selection();
      Redraw_series(index);
      return;
    }
    default:
      Show_message("Error: Choose Cut, Copy, Paste or Move under \"Operation\"");
  }
}

void Workbench::button_export_file_Click() {
  const int index = Chosen_series(comboBox_export_data);
  if (index < 0) {
    Show_message("Error: Choose a series under \"Data\"");
    return;
  }
  const std::optional<std::string> path = Choose_file("Save Series");
  if (!path) return;
  const std::string message = Write_series_file(
      *path, form_.Imported_Series_in_treatement.Serie[static_cast<std::size_t>(index)],
      form_.All_data_pass.Locale_nombre);
  // An empty message stands for success, so a written file is not announced.
  if (!message.empty()) Show_message(message);
}

void Workbench::button_export_sources_Click() {
  // These two lists start with the blank entry, so blank_first is set and the blank gives -1. One
  // curve is enough; the other then goes to the table as an empty name.
  const int association = Chosen_series(comboBox_export_assoc, true);
  const int dissociation = Chosen_series(comboBox_export_dissoc, true);
  if (association < 0 && dissociation < 0) {
    Show_message("Error: Choose a series under \"Association\", \"Dissociation\" or both");
    return;
  }
  const Class_All_series_in_treatement& store = form_.Imported_Series_in_treatement;
  const auto name = [&](int index) {
    return index >= 0 ? store.Serie[static_cast<std::size_t>(index)].Nom_serie : std::string();
  };
  // The table is the fit's list of sources; multi-source mode shows it.
  if (!form_.checkBox_Multi_source->isChecked()) form_.checkBox_Multi_source->setChecked(true);
  // The table gets names, not store positions, and the concentration as trimmed text that is not
  // checked as a number here.
  form_.sources_table->Add_series_source(S(textBox_export_concentration->text().trimmed()), name(association),
                                         name(dissociation));
}

}  // namespace Brenvale
