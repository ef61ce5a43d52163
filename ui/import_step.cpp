/*
 * A dialog that reads an instrument's export, lets the user choose how its curves are cut into
 * cycles, and writes the cut files on OK. The constructor starts the reading on a worker thread;
 * Export_read_done fills the table and calls Update_preview, which also runs after changes to the
 * settings. That collects the settings and cuts on another worker, and Preview_done shows the
 * result and enables OK. Workers use copies and shared constant data and hand results back through
 * queued calls, so widgets and members are touched on the window thread alone. Two things keep
 * this in order: generation_ tells the latest preview from older ones, and filling_ keeps the
 * dialog's own writes to the table from counting as the user's.
 */
#include "ui/import_step.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

#include <cmath>
#include <filesystem>

#include "formats/delimited_text.h"
#include "treatment/exclusion.h"
#include "store/messages.h"
#include "formats/sample_sheet.h"
#include "ui/chart_service.h"

namespace Brenvale {
namespace {

QString Q(const std::string& text) { return QString::fromStdString(text); }
// Trims, so a box holding just blanks counts as empty wherever its text is tested.
std::string S(const QString& text) { return text.trimmed().toStdString(); }

// The values are column indices and must stay in the order of the header labels set in the
// constructor; Columns is their count, not a column.
enum Curve_column { Use = 0, Legend = 1, Cycle = 2, Concentration = 3, Molar = 4, Columns = 5 };

// The folder the cut files go to: beside the export, named after it.
std::string Default_folder(const std::string& path) {
  // stem() drops the last extension only: "data/run7.txt" gives "data/run7_cycles", and
  // "run7.a.txt" gives "run7.a_cycles". A path without a folder gives a relative one.
  const std::filesystem::path p(path);
  return (p.parent_path() / (p.stem().string() + "_cycles")).string();
}

}  // namespace

// Makes the widgets, lays them out, connects their signals, and starts the reading last. The
// result comes as a queued call, so Export_read_done cannot run before the constructor has
// returned to the event loop. The callback in accepted may be empty.
Import_step::Import_step(QWidget* parent, const std::string& path, const Number_locale& locale,
                         std::function<void(const std::vector<Source_entry>&)> accepted)
    : QDialog(parent), path_(path), locale_(locale), accepted_(std::move(accepted)) {
  setObjectName(QStringLiteral("import_step"));
  setWindowTitle(QStringLiteral("Import export: ") + Q(std::filesystem::path(path).filename().string()));
  tableWidget_import_curves = new QTableWidget(0, Columns, this);
  tableWidget_import_curves->setObjectName(QStringLiteral("tableWidget_import_curves"));
  tableWidget_import_curves->setHorizontalHeaderLabels({QStringLiteral("Use"), QStringLiteral("Legend"),
                                                        QStringLiteral("Cycle"), QStringLiteral("Concentration"),
                                                        QStringLiteral("mol/L")});
  tableWidget_import_curves->horizontalHeader()->setSectionResizeMode(Legend, QHeaderView::Stretch);
  tableWidget_import_curves->setSelectionBehavior(QAbstractItemView::SelectRows);
  tableWidget_import_curves->setSelectionMode(QAbstractItemView::SingleSelection);
  // Makes a line edit owned by the dialog, with an object name by which it can be found.
  const auto box = [this](const char* name, const QString& text = QString()) {
    auto* edit = new QLineEdit(text, this);
    edit->setObjectName(QString::fromLatin1(name));
    return edit;
  };
  textBox_molecular_weight = box("textBox_molecular_weight");
  checkBox_find_injection = new QCheckBox(QStringLiteral("Found from the data"), this);
  checkBox_find_injection->setObjectName(QStringLiteral("checkBox_find_injection"));
  // Set before the signals are connected below, so it starts no preview.
  checkBox_find_injection->setChecked(true);
  textBox_injection_start = box("textBox_injection_start");
  textBox_injection_end = box("textBox_injection_end");
  comboBox_reference = new QComboBox(this);
  comboBox_reference->setObjectName(QStringLiteral("comboBox_reference"));
  comboBox_blank = new QComboBox(this);
  comboBox_blank->setObjectName(QStringLiteral("comboBox_blank"));
  textBox_zero_baseline = box("textBox_zero_baseline");
  textBox_reference_file = box("textBox_reference_file");
  textBox_reference_file->setPlaceholderText(QStringLiteral("a reference sensor's file (optional)"));
  textBox_sample_sheet = box("textBox_sample_sheet");
  textBox_sample_sheet->setPlaceholderText(
      QStringLiteral("label, conc_mol_per_l, injection_start_s, injection_end_s (optional)"));
  checkBox_align_start = new QCheckBox(QStringLiteral("Injection start at time 0"), this);
  checkBox_align_start->setObjectName(QStringLiteral("checkBox_align_start"));
  // Written in the same locale that Settings parses with, so an untouched default reads back as
  // the same number.
  textBox_exclude_after_start = box("textBox_exclude_after_start",
                                    Q(Format_general(kDefault_exclude_after_start, 6, locale_)));
  textBox_exclude_after_end = box("textBox_exclude_after_end",
                                  Q(Format_general(kDefault_exclude_after_end, 6, locale_)));
  textBox_import_folder = box("textBox_import_folder", Q(Default_folder(path)));
  label_import_state = new QLabel(QStringLiteral("Reading..."), this);
  label_import_state->setObjectName(QStringLiteral("label_import_state"));
  label_import_state->setWordWrap(true);
  label_import_state->setTextInteractionFlags(Qt::TextSelectableByMouse);
  button_import_ok = new QPushButton(QStringLiteral("OK"), this);
  button_import_ok->setObjectName(QStringLiteral("button_import_ok"));
  // Stays disabled until Preview_done brings cycles without an error message.
  button_import_ok->setEnabled(false);
  button_import_cancel = new QPushButton(QStringLiteral("Cancel"), this);
  button_import_cancel->setObjectName(QStringLiteral("button_import_cancel"));
  chart_import = std::make_unique<Chart>(this, QStringLiteral("chart_import"));
  chart_import->Set_axis_title(Chart_axis::X, "Time (s)");
  chart_import->Set_axis_title(Chart_axis::Y, "Response");
  chart_import->Widget()->setMinimumSize(420, 260);

  auto* form = new QFormLayout();
  form->addRow(QStringLiteral("Molecular weight (g/mol)"), textBox_molecular_weight);
  auto* injection = new QHBoxLayout();
  injection->addWidget(checkBox_find_injection);
  injection->addWidget(textBox_injection_start);
  injection->addWidget(textBox_injection_end);
  form->addRow(QStringLiteral("Injection start, end (s)"), injection);
  form->addRow(QStringLiteral("Reference curve"), comboBox_reference);
  form->addRow(QStringLiteral("Blank cycle"), comboBox_blank);
  form->addRow(QStringLiteral("Reference file"), textBox_reference_file);
  form->addRow(QStringLiteral("Sample sheet"), textBox_sample_sheet);
  form->addRow(QStringLiteral("Zero baseline over (s)"), textBox_zero_baseline);
  form->addRow(QString(), checkBox_align_start);
  auto* exclusion = new QHBoxLayout();
  exclusion->addWidget(textBox_exclude_after_start);
  exclusion->addWidget(textBox_exclude_after_end);
  form->addRow(QStringLiteral("Leave out after start, end (s)"), exclusion);
  form->addRow(QStringLiteral("Cut files into"), textBox_import_folder);
  auto* top = new QHBoxLayout();
  top->addWidget(tableWidget_import_curves, 1);
  top->addWidget(chart_import->Widget(), 1);
  auto* buttons = new QHBoxLayout();
  buttons->addStretch();
  buttons->addWidget(button_import_ok);
  buttons->addWidget(button_import_cancel);
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(top, 1);
  layout->addLayout(form);
  layout->addWidget(label_import_state);
  layout->addLayout(buttons);

  connect(button_import_ok, &QPushButton::clicked, this, &Import_step::button_import_ok_Click);
  connect(button_import_cancel, &QPushButton::clicked, this, &QDialog::reject);
  // The folder box is left out on purpose of effect: it does not change the cut, and its text is
  // read when OK is clicked.
  for (QLineEdit* edit :
       {textBox_molecular_weight, textBox_injection_start, textBox_injection_end, textBox_zero_baseline,
        textBox_exclude_after_start, textBox_exclude_after_end, textBox_reference_file, textBox_sample_sheet}) {
    // textEdited comes from the user's typing and not from setText, so the times that Preview_done
    // writes into these boxes neither clear the check box nor start another preview.
    connect(edit, &QLineEdit::textEdited, this, [this, edit]() {
      // A typed injection time replaces the one found.
      if (edit == textBox_injection_start || edit == textBox_injection_end) checkBox_find_injection->setChecked(false);
      // Runs after the check box has been cleared, so Settings already takes the typed times.
      // Clearing it may have started a preview through toggled; this later one has the higher
      // generation and replaces it.
      Update_preview();
    });
  }
  for (QCheckBox* check : {checkBox_find_injection, checkBox_align_start}) {
    connect(check, &QCheckBox::toggled, this, [this]() { Update_preview(); });
  }
  for (QComboBox* combo : {comboBox_reference, comboBox_blank}) {
    connect(combo, &QComboBox::currentIndexChanged, this, [this]() { Update_preview(); });
  }
  // itemChanged also fires for cells the code itself writes. Without the test of filling_,
  // Preview_done's concentrations would start a new preview, which would write them again, without
  // end.
  connect(tableWidget_import_curves, &QTableWidget::itemChanged, this, [this](QTableWidgetItem*) {
    if (!filling_) Update_preview();
  });
  connect(tableWidget_import_curves, &QTableWidget::currentCellChanged, this, [this]() { Draw_chosen_curve(); });

  // A long export takes longer than a frame to read: off the window thread.
  const std::string file = path_;
  // Local copies, so that the worker reads no member of the dialog while the window thread may be
  // using it.
  const Number_locale number_locale = locale_;
  Run_in_background([this, file, number_locale]() {
    auto read = std::make_shared<const Export_read>(Read_instrument_export_file(file, number_locale));
    // The queued call runs on the dialog's own thread, where widgets may be touched. The shared
    // pointer keeps the read data alive on the way, and Qt drops the call if the dialog is
    // destroyed before it is delivered.
    QMetaObject::invokeMethod(
        this, [this, read]() { Export_read_done(read); }, Qt::QueuedConnection);
  });
}

// Waits for the workers still running, since they use this for their queued call; closing during a
// long read therefore waits for its end. The mutex is held while joining, so work given to
// Run_in_background must not itself call Run_in_background: it would wait for the mutex while the
// destructor waits for it.
Import_step::~Import_step() {
  std::lock_guard<std::mutex> lock(workers_mutex_);
  for (std::thread& worker : workers_) worker.join();
}

// Starts a thread at once and keeps it in workers_ until the destructor joins it. There is no
// cancelling: a preview that has been replaced still runs to its end and its result is dropped in
// Preview_done.
void Import_step::Run_in_background(std::function<void()> work) {
  std::lock_guard<std::mutex> lock(workers_mutex_);
  workers_.emplace_back(std::move(work));
}

// True once a preview has come back, even one refused with a message, so it does not mean that OK
// is enabled. It is false while a cut is running, because Update_preview drops the old preview
// first, and stays false when the export could not be read.
bool Import_step::Ready() const { return preview_ != nullptr && read_ != nullptr; }

// Takes the result of the reading on the window thread. On an error the message stays in the label
// and read_ keeps it, which makes Update_preview return at once from then on.
void Import_step::Export_read_done(std::shared_ptr<const Export_read> read) {
  read_ = std::move(read);
  if (!read_->Message.empty()) {
    label_import_state->setText(Q(read_->Message));
    return;
  }
  filling_ = true;
  tableWidget_import_curves->setRowCount(static_cast<int>(read_->Curves.size()));
  // Adding the first item to an empty combo box makes it current and would emit
  // currentIndexChanged.
  comboBox_reference->blockSignals(true);
  comboBox_blank->blockSignals(true);
  // "none" takes index 0, so from 1 on the combo index equals the curve's number: index 3 is the
  // third curve, in table row 2. Settings relies on this.
  comboBox_reference->addItem(QStringLiteral("none"));
  comboBox_blank->addItem(QStringLiteral("none"));
  for (std::size_t k = 0; k < read_->Curves.size(); ++k) {
    const Export_curve& c = read_->Curves[k];
    const int row = static_cast<int>(k);
    auto* use = new QTableWidgetItem();
    use->setFlags(Qt::ItemIsUserCheckable | Qt::ItemIsEnabled | Qt::ItemIsSelectable);
    // Curves marked as fitted start unticked, so they are not cut unless the user ticks them.
    use->setCheckState(c.Fitted ? Qt::Unchecked : Qt::Checked);
    tableWidget_import_curves->setItem(row, Use, use);
    // Leaves out Qt::ItemIsEditable, which makes these cells read-only; the mol/L cell set below
    // keeps a new item's default flags and can be edited.
    const auto fixed = [&](int column, const std::string& text) {
      auto* item = new QTableWidgetItem(Q(text));
      item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
      tableWidget_import_curves->setItem(row, column, item);
    };
    fixed(Legend, c.Legend);
    fixed(Cycle, c.Cycle ? std::to_string(*c.Cycle) : "");
    fixed(Concentration,
          c.Concentration ? Format_general(*c.Concentration, 6, locale_) + " " + c.Concentration_unit : "");
    // The molar concentration is typed here when the legend lacks it.
    tableWidget_import_curves->setItem(row, Molar, new QTableWidgetItem());
    const QString name = QString::number(k + 1) + QStringLiteral(": ") + Q(c.Legend);
    comboBox_reference->addItem(name);
    comboBox_blank->addItem(name);
  }
  comboBox_reference->blockSignals(false);
  comboBox_blank->blockSignals(false);
  // Has to come before Update_preview, which does nothing while filling_ is set.
  filling_ = false;
  // Emits currentCellChanged, so Draw_chosen_curve runs now, but with no preview yet it just
  // clears the chart.
  if (!read_->Curves.empty()) tableWidget_import_curves->setCurrentCell(0, Legend);
  Update_preview();
}

// Collects the dialog's choices into settings. It returns false at the first one it refuses, with
// the reason in the state label and settings filled in part. Curves are appended and Reference and
// Blank are set only when chosen, so the caller must pass a fresh object. It needs read_ to be
// set.
bool Import_step::Settings(Cycle_settings& settings) {
  // An empty box is accepted and gives no value, which differs from zero: emptying an exclusion
  // box passes on no time rather than the default first shown there. Text that does not parse, or
  // an infinity or NaN, is refused.
  const auto number = [this](QLineEdit* edit, const char* what, std::optional<double>& value) {
    value.reset();
    const std::string text = S(edit->text());
    if (text.empty()) return true;
    value = Parse_double(text, locale_);
    if (!value || !std::isfinite(*value)) {
      label_import_state->setText(Q(std::string("Error: ") + what + " is not a number: " + text));
      value.reset();
      return false;
    }
    return true;
  };
  // The chain stops at the first failure, so the label names the first bad box and is not
  // overwritten by a later one.
  if (!number(textBox_molecular_weight, "The molecular weight", settings.Molecular_weight) ||
      !number(textBox_zero_baseline, "The baseline", settings.Baseline_seconds) ||
      !number(textBox_exclude_after_start, "The time left out after the start", settings.Exclude_after_start) ||
      !number(textBox_exclude_after_end, "The time left out after the end", settings.Exclude_after_end)) {
    return false;
  }
  // While the times are to be found from the data, the boxes hold the preview's own results; they
  // are not read back as if they were typed.
  if (!checkBox_find_injection->isChecked()) {
    if (!number(textBox_injection_start, "The injection start", settings.Injection_start) ||
        !number(textBox_injection_end, "The injection end", settings.Injection_end)) {
      return false;
    }
  }
  settings.Align_start = checkBox_align_start->isChecked();
  if (comboBox_reference->currentIndex() > 0)
    settings.Reference = static_cast<std::size_t>(comboBox_reference->currentIndex());
  // Both would name a reference for the same cut, so the combination is refused here, before any
  // file is read.
  if (settings.Reference && !S(textBox_reference_file->text()).empty()) {
    label_import_state->setText(QStringLiteral("Error: Choose a reference curve or a reference file, not both"));
    return false;
  }
  if (comboBox_blank->currentIndex() > 0) settings.Blank = static_cast<std::size_t>(comboBox_blank->currentIndex());
  // One place per curve of the export, indexed by row from 0, while Curves, Reference and Blank
  // hold numbers counted from 1.
  settings.Typed_concentrations.assign(read_->Curves.size(), std::nullopt);
  for (int row = 0; row < tableWidget_import_curves->rowCount(); ++row) {
    const std::size_t number_of_row = static_cast<std::size_t>(row) + 1;
    const bool used = tableWidget_import_curves->item(row, Use)->checkState() == Qt::Checked;
    // An optional without a value differs from any number, so with "none" chosen no row is held
    // back. With curve 3 as reference, row 2 is skipped even when ticked.
    if (used && number_of_row != settings.Reference && number_of_row != settings.Blank) {
      settings.Curves.push_back(number_of_row);
    }
    const QTableWidgetItem* molar = tableWidget_import_curves->item(row, Molar);
    // Qt::UserRole marks a concentration taken as the user's. Text in an unmarked cell is passed
    // over, so a value written by the preview, rounded for display, does not return as input.
    if (molar != nullptr && molar->data(Qt::UserRole).toBool()) {
      std::optional<double> typed = Parse_double(S(molar->text()), locale_);
      // Written as a negated comparison so that NaN is refused along with zero and negative
      // numbers. Rows that are not ticked are checked as well.
      if (!typed || !(*typed > 0.0)) {
        label_import_state->setText(Q("Error: curve " + std::to_string(number_of_row) +
                                      ": the concentration must be a number of mol/L above 0: " + S(molar->text())));
        return false;
      }
      settings.Typed_concentrations[static_cast<std::size_t>(row)] = typed;
    }
  }
  // Also reached when the only ticked curves are those chosen as reference or blank.
  if (settings.Curves.empty()) {
    label_import_state->setText(QStringLiteral("Error: No curve chosen to cut"));
    return false;
  }
  return true;
}

// Starts a new cut with the settings as they are now. It does nothing before the export has been
// read, after a failed read, or while the dialog itself is filling the table.
void Import_step::Update_preview() {
  if (!read_ || !read_->Message.empty() || filling_) return;
  // A molar concentration the user typed is kept apart from the ones the preview writes.
  filling_ = true;
  for (int row = 0; row < tableWidget_import_curves->rowCount(); ++row) {
    QTableWidgetItem* molar = tableWidget_import_curves->item(row, Molar);
    if (molar != nullptr && !molar->data(Qt::UserRole + 1).toBool() && !molar->text().trimmed().isEmpty()) {
      // setData emits itemChanged; filling_, set above, keeps that from calling this method again
      // from inside its own loop.
      molar->setData(Qt::UserRole, true);
    }
  }
  filling_ = false;
  Cycle_settings settings;
  // OK is disabled and the old preview dropped before the settings are read, so a refused setting
  // returns with nothing left here to write.
  button_import_ok->setEnabled(false);
  preview_.reset();
  if (!Settings(settings)) return;
  // Numbers the cut about to start. If three keystrokes start cuts 4, 5 and 6, then once 6 has
  // begun a result of 4 or 5 is dropped, in whatever order the threads finish.
  const std::uint64_t generation = ++generation_;
  const std::shared_ptr<const Export_read> read = read_;
  const Number_locale locale = locale_;
  const std::string name = path_;
  label_import_state->setText(QStringLiteral("Cutting..."));
  // Read from the boxes here because the worker may not touch widgets.
  const std::string reference_file = S(textBox_reference_file->text());
  const std::string sample_sheet = S(textBox_sample_sheet->text());
  Run_in_background([this, generation, read, settings, locale, name, reference_file, sample_sheet]() {
    std::shared_ptr<const Prepared_cycles> cycles;
    // A copy, since what the lambda captures is constant and the reference export has still to be
    // added.
    Cycle_settings with_reference = settings;
    Export_read reference;
    std::string message;
    if (!reference_file.empty()) {
      reference = Read_instrument_export_file(reference_file, locale);
      // Points at a local of this worker, which lives until after Prepare_cycles has returned; the
      // pointer must not be used beyond that.
      with_reference.Reference_export = &reference;
      message = reference.Message;
    }
    // The sample sheet's times and concentrations on a copy of the curves.
    std::optional<Export_read> given;
    // A reference file that could not be read ends the work here: the sample sheet is not opened,
    // and the first message is the one shown.
    if (message.empty() && !sample_sheet.empty()) {
      const Sample_sheet_read samples = Read_sample_sheet_file(sample_sheet);
      // The export is shared with the window thread and with other workers, so the sheet's values
      // must not be written into it. The copy is made only when a sheet is given.
      given = *read;
      message = samples.Message.empty() ? Apply_sample_sheet(samples, sample_sheet, given->Curves) : samples.Message;
    }
    // A refusal travels as a Prepared_cycles with just a message, so Preview_done handles failure
    // and success by one path.
    if (!message.empty()) {
      Prepared_cycles refused;
      refused.Message = message;
      cycles = std::make_shared<const Prepared_cycles>(std::move(refused));
    } else {
      cycles = std::make_shared<const Prepared_cycles>(
          Prepare_cycles(given ? *given : *read, with_reference, locale, name));
    }
    QMetaObject::invokeMethod(
        this, [this, generation, cycles]() { Preview_done(generation, cycles); }, Qt::QueuedConnection);
  });
}

// Shows a finished cut on the window thread and writes the values it found back into the table and
// the injection boxes.
void Import_step::Preview_done(std::uint64_t generation, std::shared_ptr<const Prepared_cycles> cycles) {
  if (generation != generation_) return;  // the settings changed since
  preview_ = std::move(cycles);
  QStringList lines;
  // The message comes first, then the warnings, a line each; the count of cycles is shown when
  // there are neither.
  if (!preview_->Message.empty()) lines << Q(preview_->Message);
  for (const std::string& warning : preview_->Warnings) lines << Q(warning);
  label_import_state->setText(lines.isEmpty()
                                  ? QString::number(preview_->Cycles.size()) + QStringLiteral(" cycles to cut")
                                  : lines.join(QLatin1Char('\n')));
  // Warnings do not hold OK back; a message or an empty result does.
  button_import_ok->setEnabled(preview_->Message.empty() && !preview_->Cycles.empty());
  filling_ = true;
  for (const Prepared_cycle& c : preview_->Cycles) {
    // Number counts from 1 and rows from 0, so cycle 3 belongs to row 2. Rows without a cycle in
    // this preview keep the text they had.
    QTableWidgetItem* molar = tableWidget_import_curves->item(static_cast<int>(c.Number) - 1, Molar);
    if (molar == nullptr || molar->data(Qt::UserRole).toBool()) continue;
    molar->setText(c.Row.Concentration ? Q(Format_general(*c.Row.Concentration, 6, locale_)) : QString());
    molar->setData(Qt::UserRole + 1, true);  // written by the step, not typed
  }
  // Shows the first cycle's times, though others may have their own. With both boxes filled, a
  // user who types over one of them leaves the other holding a number that Settings can read.
  if (checkBox_find_injection->isChecked() && !preview_->Cycles.empty()) {
    const Source_row& row = preview_->Cycles.front().Row;
    textBox_injection_start->setText(row.Injection_start ? Q(Format_general(*row.Injection_start, 8, locale_))
                                                         : QString());
    textBox_injection_end->setText(row.Injection_end ? Q(Format_general(*row.Injection_end, 8, locale_)) : QString());
  }
  filling_ = false;
  Draw_chosen_curve();
}

// Redraws the chart for the current row from the preview. It is left empty while there is no
// preview, when no row is current (row -1), or when the preview has no cycle for that row, such as
// one that is not cut.
void Import_step::Draw_chosen_curve() {
  chart_import->Remove_all_series();
  if (!preview_) return;
  const int row = tableWidget_import_curves->currentRow();
  const Prepared_cycle* cycle = nullptr;
  for (const Prepared_cycle& c : preview_->Cycles) {
    if (static_cast<int>(c.Number) - 1 == row) cycle = &c;
  }
  if (cycle == nullptr) return;
  // The points the fit takes, those it leaves out (greyed), and the injection edges.
  std::vector<Chart_point> kept;
  std::vector<Chart_point> left_out;
  const std::vector<bool> excluded = Excluded_points(cycle->Row, Curve_axis::Association, cycle->Curve.X);
  // With no association points the start falls back to 0, and the test below then takes all times
  // from 0 on as part of the cut.
  const double assoc_start = cycle->Cut.Association.X.empty() ? 0.0 : cycle->Cut.Association.X.front();
  for (std::size_t i = 0; i < cycle->Curve.X.size(); ++i) {
    const double t = cycle->Curve.X[i];
    // In the cut means within the association or from the dissociation's start on. With an
    // association from 0 to 180 and Dissoc_t0 at 200, points at 100 and 250 are in, while those at
    // -5 and 190 are greyed. Points in the cut that the exclusion marks are greyed too.
    const bool in_cut = t >= assoc_start && (cycle->Cut.Association.X.empty() || t <= cycle->Cut.Association.X.back() ||
                                             t >= cycle->Cut.Dissoc_t0);
    (in_cut && !excluded[i] ? kept : left_out).push_back({t, cycle->Curve.Y[i]});
  }
  Series_look points;
  points.Point_colours = false;
  points.Size = 3.0;
  chart_import->Add_series("cut", points);
  // Series are addressed by the order they were added: the clearing at the top makes "cut" number
  // 0 and "left out" number 1.
  chart_import->Set_points(0, kept);
  Series_look grey = points;
  grey.Colour = QColor(170, 170, 170);
  chart_import->Add_series("left out", grey);
  chart_import->Set_points(1, left_out);
  double low = 0.0, high = 0.0;
  for (std::size_t i = 0; i < cycle->Curve.Y.size(); ++i) {
    // Starts from the first response rather than from 0, so the edge lines span just the data: 20,
    // 35 and 28 give 20 to 35, and the chart is not stretched down to zero.
    low = i == 0 ? cycle->Curve.Y[i] : std::min(low, cycle->Curve.Y[i]);
    high = i == 0 ? cycle->Curve.Y[i] : std::max(high, cycle->Curve.Y[i]);
  }
  Series_look edge;
  edge.Style = Series_style::Line;
  edge.Colour = QColor(200, 0, 0);
  edge.Size = 1.0;
  edge.In_legend = false;
  for (const std::optional<double>& t : {cycle->Row.Injection_start, cycle->Row.Injection_end}) {
    if (!t) continue;
    chart_import->Add_series("injection", edge);
    // Uses the last series' index because either time may be missing: without a start, the end's
    // line is series 2 instead of 3.
    chart_import->Set_points(chart_import->Series_count() - 1, {{*t, low}, {*t, high}});
  }
}

// Writes the files of the preview on screen, without cutting again. If writing fails, the message
// is shown and the dialog stays open, so the user can choose another folder and try again.
void Import_step::button_import_ok_Click() {
  if (!preview_ || !preview_->Message.empty()) return;
  const std::string folder = S(textBox_import_folder->text());
  const std::string message = Write_cycle_files(folder, *preview_);
  if (!message.empty()) {
    Show_message(message);
    return;
  }
  std::vector<Source_row> rows;
  for (const Prepared_cycle& c : preview_->Cycles) rows.push_back(c.Row);
  // Built from the same folder the files went to, and handed on as the sheet the entries belong
  // to.
  const std::string sheet = (std::filesystem::path(folder) / "cycles.tsv").string();
  const std::vector<Source_entry> entries = Entries_from_sheet(rows, sheet, locale_);
  // The entries are complete before the dialog closes, and the callback runs after it, so what the
  // callback opens does not appear behind this dialog.
  accept();
  if (accepted_) accepted_(entries);
}

}  // namespace Brenvale
