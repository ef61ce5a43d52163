// The window's "Model" choice on the offscreen platform: the list beside "Type of Test" and its terms,
// the grid of the model's parameters with their scope, typed and default bounds, and a fit of the
// measured titration from the sources table, row for row the one tessel-fit makes with the same seed.
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QProcess>
#include <QProgressBar>
#include <QPushButton>
#include <QSpinBox>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTest>

#include <cmath>
#include <fstream>
#include <memory>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "kinetics/model_list.h"
#include "store/messages.h"
#include "tests/support/csv_cells.h"
#include "treatment/sources_table.h"
#include "ui/MyForm.h"
#include "ui/model_panel.h"
#include "ui/sources_table.h"
#include "ui/toolkit.h"

using Brenvale::MyForm;

namespace {

const std::string t200 = std::string(TESSEL_SOURCE_DIR) + "/tests/fixtures/t200/";

QStringList Entries(const QComboBox* list) {
  QStringList entries;
  for (int i = 0; i < list->count(); ++i) entries << list->itemText(i);
  return entries;
}

// A cell that was never given an item has a null pointer; it is read as empty text, the same as a
// cell holding an empty string.
QString Cell(const QTableWidget* grid, int row, int column) {
  const QTableWidgetItem* item = grid->item(row, column);
  return item != nullptr ? item->text() : QString();
}

QStringList Grid_column(const QTableWidget* grid, int column) {
  QStringList cells;
  for (int row = 0; row < grid->rowCount(); ++row) cells << Cell(grid, row, column);
  return cells;
}

std::string Read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// The carriage return is dropped so that files with either line ending compare alike. A newline at
// the end adds no empty line, so the size is the number of rows, header included.
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(line);
  }
  return lines;
}

using Brenvale::testing::Csv_cells;

// A name that is not in the header gives header.size(), one past the last index, so a result is an
// index only when it is below that.
std::size_t Column(const std::vector<std::string>& header, const std::string& name) {
  for (std::size_t c = 0; c < header.size(); ++c) {
    if (header[c] == name) return c;
  }
  return header.size();
}

// Reads the header items directly, so every column of the table must have been given one.
QStringList Header_texts(const QTableWidget* table) {
  QStringList texts;
  for (int c = 0; c < table->columnCount(); ++c) texts << table->horizontalHeaderItem(c)->text();
  return texts;
}

// A figure shown with some digits against the record's exact one; "n/a" where the record has none.
bool Near(const QString& shown, const std::string& exact, double relative) {
  // A figure missing from the record has to be shown as "n/a"; an empty cell or a zero does not
  // pass.
  if (exact.empty()) return shown == QStringLiteral("n/a");
  bool read = false;
  const double a = shown.toDouble(&read);
  const double b = std::stod(exact);
  // The tolerance grows with the exact value, so a figure whose exact value is 0 has to be shown
  // as 0.
  return read && std::abs(a - b) <= relative * std::abs(b);
}

// "low to high" against the record's two ends.
bool Near_range(const QString& shown, const std::string& low, const std::string& high, double relative) {
  // Both ends must be there and each is held to the tolerance by itself; a lone "n/a" splits into
  // one part and fails.
  const QStringList ends = shown.split(QStringLiteral(" to "));
  return ends.size() == 2 && Near(ends[0], low, relative) && Near(ends[1], high, relative);
}

// The notes of a fits.csv row without the residuals' caution, which the window shows on its own line.
std::string Without(std::string notes, const std::string& caution) {
  // Has to come first: with an empty caution the first piece would be "; " and the first separator
  // of the notes would be cut out.
  if (caution.empty()) return notes;
  // The pieces are tried from the longest fit to the barest so that one separator goes with the
  // caution: "a; C; b" becomes "a; b", "C; b" becomes "b", and "C" alone leaves nothing.
  for (const std::string& piece : {"; " + caution, caution + "; ", caution}) {
    if (const std::size_t at = notes.find(piece); at != std::string::npos) return notes.erase(at, piece.size());
  }
  return notes;
}

}  // namespace

// Drives a real window for each test function: init makes the window, a folder for result files
// and a handler that collects messages, and cleanup takes them down. The helpers find controls by
// object name and click them as a user would. Fits run on a thread of their own, so tests wait for
// the state label or the button's text to change, with the event loop running, before they read
// the figures.
class Model_test : public QObject {
  Q_OBJECT

  std::unique_ptr<MyForm> form;
  std::unique_ptr<QTemporaryDir> dir;
  // Guards messages, as the handler can be called from the fit's thread while a test reads the
  // list.
  std::mutex mutex;
  std::vector<std::string> messages;

  // Finds a control by its object name and type. A name that is not found ends the whole program
  // through qFatal, so callers use the pointer without a check.
  template <class Control>
  Control* Get(const char* name) {
    auto* control = form->findChild<Control*>(QString::fromLatin1(name));
    if (control == nullptr) qFatal("no control %s", name);
    return control;
  }

  // Sends mouse events instead of calling the slot, so a button that is disabled does not react.
  void Click(const char* name) { QTest::mouseClick(Get<QPushButton>(name), Qt::LeftButton); }

  QTableWidget* Grid() { return Get<QTableWidget>("dataGridView_variable"); }

  // Looks the label up in the grid's first column and gives -1 when no row has it. The lookup is
  // made anew for each use because a change of terms moves the rows.
  int Row_of(const QString& label) { return static_cast<int>(Grid_column(Grid(), 0).indexOf(label)); }

  // The measured titration in the table, every 20th point, and the model chosen with its Rmax.
  void Load_titration(const QString& rmax) {
    // Stands in for the file dialog, answering the sheet's title with the fixture and other titles
    // with no file.
    Brenvale::Set_file_chooser([](const std::string& title) -> std::optional<std::string> {
      if (title == "Sources Sheet") return t200 + "cycles.tsv";
      return std::nullopt;
    });
    // The step between points used, set to the same 20 that Compare_with_tessel_fit passes as
    // --step; the two must change together.
    form->numericUpDown1->setValue(20);
    // Chosen before the sheet is loaded, since choosing a kinetic model switches to the table of
    // sources and brings up the list of Rmax scopes used last.
    Get<QComboBox>("comboBox_model")->setCurrentText(QStringLiteral("1:1"));
    Click("button_load_sources_sheet");
    Get<QComboBox>("comboBox_rmax")->setCurrentText(rmax);
  }

  void Evolve() {
    Click("button_start");
    // Waits up to two minutes with events being processed, which lets the fit's thread hand its
    // results to the window.
    QTRY_COMPARE_WITH_TIMEOUT(form->label_etat_swarm->text(), QStringLiteral("Done..."), 120000);
    QCOMPARE(form->button_start->text(), QStringLiteral("Evolve"));
  }

  // tessel-fit on the measured titration with these arguments, its rows appended to a results file of its
  // own: the window's results file must hold the same header and rows, every cell alike but duration_s.
  // The window's header and rows go into header and rows.
  void Compare_with_tessel_fit(const QStringList& arguments, const std::string& window_results, std::size_t count,
                               std::vector<std::string>& header, std::vector<std::vector<std::string>>& rows) {
    const std::string batch_results = dir->filePath("batch.csv").toStdString();
    QProcess fit;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // Fixes the program's locale so that its numbers are written with a decimal point on any
    // machine.
    environment.insert(QStringLiteral("LC_ALL"), QStringLiteral("C.UTF-8"));
    fit.setProcessEnvironment(environment);
    // The caller's arguments name the model, terms and seed; the sheet, step and results file are
    // added here, the same for each comparison.
    fit.start(QStringLiteral(TESSEL_FIT_PATH),
              arguments + QStringList{QStringLiteral("--sources"), QString::fromStdString(t200 + "cycles.tsv"),
                                      QStringLiteral("--step"), QStringLiteral("20"), QStringLiteral("--quiet"),
                                      QStringLiteral("--results"), QString::fromStdString(batch_results)});
    // False when the program does not end in time or did not start, so the exit code below is that
    // of a finished run.
    QVERIFY(fit.waitForFinished(120000));
    QCOMPARE(fit.exitCode(), 0);
    const std::vector<std::string> window = Lines(Read_file(window_results));
    const std::vector<std::string> batch = Lines(Read_file(batch_results));
    QCOMPARE(window.size(), count + 1);  // the header, then the fits' rows
    QCOMPARE(batch.size(), window.size());
    // With the headers equal, a column found in one serves for the rows of both.
    QCOMPARE(window[0], batch[0]);
    header = Csv_cells(window[0]);
    // The one column left out: the time a fit took differs from run to run. It must exist, or the
    // skip below would silently match nothing.
    const std::size_t duration = Column(header, "duration_s");
    QVERIFY(duration < header.size());
    rows.clear();
    for (std::size_t line = 1; line < window.size(); ++line) {
      const std::vector<std::string> a = Csv_cells(window[line]);
      const std::vector<std::string> b = Csv_cells(batch[line]);
      QCOMPARE(a.size(), header.size());
      QCOMPARE(b.size(), header.size());
      for (std::size_t f = 0; f < a.size(); ++f) {
        if (f == duration) continue;
        // Cells are compared as text, so the two programs must agree to the last digit written,
        // not just within a tolerance.
        QVERIFY2(a[f] == b[f], qPrintable(QString::fromStdString(header[f] + ": " + a[f] + " / " + b[f])));
      }
      rows.push_back(a);
    }
  }

 private slots:
  // Runs before each test function, so that none sees the window, files or messages of the one
  // before it.
  void init() {
    {
      std::lock_guard lock(mutex);
      messages.clear();
    }
    // Installed before the window is made, so that a message raised while it is being built is
    // collected too.
    Brenvale::Set_message_handler([this](const std::string& text) {
      std::lock_guard lock(mutex);
      messages.push_back(text);
    });
    dir = std::make_unique<QTemporaryDir>();
    form = std::make_unique<MyForm>();
    form->show();
    QVERIFY(QTest::qWaitForWindowExposed(form.get()));
  }

  // The window goes first: destroying it ends a running fit, which may still write to the folder
  // or call the handler removed after it.
  void cleanup() {
    form.reset();
    dir.reset();
    Brenvale::Set_message_handler(nullptr);
    Brenvale::Set_file_chooser(nullptr);
  }

  void model_list_follows_the_test_types_and_offers_the_terms() {
    auto* model = Get<QComboBox>("comboBox_model");
    auto* type = Get<QComboBox>("comboBox_type_test");
    // The test types as they are, then every kinetic model.
    QStringList listed = {"Kd", "Kon", "Koff", "Kon et Koff"};
    // The length is passed along with the pointer because the name is a view and need not end in a
    // null.
    for (const auto& entry : Tessel::Kinetics::Model_list())
      listed << QString::fromUtf8(entry.Name.data(), static_cast<int>(entry.Name.size()));
    QCOMPARE(Entries(model), listed);
    QCOMPARE(listed.at(4), QStringLiteral("1:1"));
    QCOMPARE(model->currentText(), QStringLiteral("Kd"));
    const std::vector<std::pair<const char*, QStringList>> terms = {
        {"comboBox_rmax", {"global", "local"}},           {"comboBox_start", {"continuity", "free"}},
        {"comboBox_assoc_start", {"zero", "free"}},       {"comboBox_bulk", {"none", "local"}},
        {"comboBox_offset", {"none", "global", "local"}}, {"comboBox_drift", {"none", "local"}}};
    for (const auto& [name, words] : terms) {
      // isHidden asks about the list's own state, whereas isVisible would also be false for a list
      // on a tab that is not shown.
      QVERIFY2(Get<QComboBox>(name)->isHidden(), name);
      QCOMPARE(Entries(Get<QComboBox>(name)), words);
      // Entry 0 is the default of each term, so a model chosen without touching the terms has a
      // global Rmax, a continuous start, a zero association start, and no bulk, offset or drift.
      QCOMPARE(Get<QComboBox>(name)->currentIndex(), 0);
    }

    // A test type chosen in either list is chosen in both, set up as today.
    type->setCurrentIndex(2);
    QCOMPARE(model->currentText(), QStringLiteral("Koff"));
    QCOMPARE(Grid_column(Grid(), 0), (QStringList{"Koff", "Rfinal"}));
    model->setCurrentIndex(1);
    QCOMPARE(type->currentText(), QStringLiteral("Kon"));
    QCOMPARE(Grid_column(Grid(), 0), (QStringList{"Rmax", "Kon", "Koff", "Rini"}));
    QCOMPARE(Grid()->columnCount(), 7);

    // The model: its terms, the table of cycles, and a "Scope" column.
    model->setCurrentText(QStringLiteral("1:1"));
    for (const auto& [name, words] : terms) QVERIFY2(!Get<QComboBox>(name)->isHidden(), name);
    // A kinetic model is fitted to the rows of the sources table, so choosing one ticks the box
    // that shows it.
    QVERIFY(form->checkBox_Multi_source->isChecked());
    QCOMPARE(Grid()->columnCount(), 8);
    QCOMPARE(Grid()->horizontalHeaderItem(7)->text(), QStringLiteral("Scope"));

    // Back to a test type: its grid as before.
    model->setCurrentIndex(3);
    QCOMPARE(type->currentText(), QStringLiteral("Kon et Koff"));
    QCOMPARE(Grid()->columnCount(), 7);
    QCOMPARE(Grid_column(Grid(), 0), (QStringList{"Rmax", "Kon", "Koff", "Rini", "Rfinal"}));
    for (const auto& [name, words] : terms) QVERIFY2(Get<QComboBox>(name)->isHidden(), name);
    {
      // The lock is held in a block of its own: the handler takes the same mutex, and a message
      // raised by the next step while it was held would block for good.
      std::lock_guard lock(mutex);
      QVERIFY(messages.empty());
    }

    // The model fits the table's rows: without the table, the window goes back to the type it shows.
    model->setCurrentText(QStringLiteral("1:1"));
    QCOMPARE(Grid()->columnCount(), 8);
    // The other direction of that link: taking the table away drops the model, and the grid
    // returns to the five rows of the last test type.
    form->checkBox_Multi_source->setChecked(false);
    QCOMPARE(model->currentText(), QStringLiteral("Kon et Koff"));
    QCOMPARE(Grid()->columnCount(), 7);
    QCOMPARE(Grid_column(Grid(), 0), (QStringList{"Rmax", "Kon", "Koff", "Rini", "Rfinal"}));
    std::lock_guard lock(mutex);
    QVERIFY(messages.empty());
  }

  void grid_lists_the_parameters_per_cycle_with_their_scope() {
    Load_titration(QStringLiteral("local"));
    // With a local Rmax, the sheet's eight cycles give 2 + 8 = 10 rows, the shared rates ahead of
    // the ones per cycle.
    QStringList labels = {"Kon", "Koff"};
    QStringList scopes = {"global", "global"};
    for (int c = 1; c <= 8; ++c) {
      labels << QStringLiteral("Rmax (cycle %1)").arg(c);
      scopes << QStringLiteral("per cycle");
    }
    QCOMPARE(Grid_column(Grid(), 0), labels);
    QCOMPARE(Grid_column(Grid(), 7), scopes);
    // Columns 1 and 2 are the lower and upper bounds; nothing was typed yet, so these are the
    // defaults of the two rates.
    QCOMPARE(Cell(Grid(), 0, 1).toDouble(), 1e2);
    QCOMPARE(Cell(Grid(), 0, 2).toDouble(), 1e8);
    QCOMPARE(Cell(Grid(), 1, 1).toDouble(), 1e-6);
    QCOMPARE(Cell(Grid(), 1, 2).toDouble(), 1.0);

    // A term adds its rows; a bound typed stays through it, and "Defaults" puts it back.
    Grid()->item(Row_of("Rmax (cycle 3)"), 2)->setText(QStringLiteral("77"));
    Get<QComboBox>("comboBox_drift")->setCurrentText(QStringLiteral("local"));
    // The drift adds one row a cycle, 10 + 8 = 18, so the last index is 17.
    QCOMPARE(Grid()->rowCount(), 18);
    QCOMPARE(Cell(Grid(), 17, 0), QStringLiteral("drift (cycle 8)"));
    QCOMPARE(Cell(Grid(), 17, 7), QStringLiteral("per cycle"));
    QCOMPARE(Cell(Grid(), Row_of("Rmax (cycle 3)"), 2), QStringLiteral("77"));
    // Row 3's own default was overwritten by the 77, so an untouched cycle's bound is the
    // reference: the default ceiling is expected to be the same for all cycles.
    const QString default_max = Cell(Grid(), Row_of("Rmax (cycle 4)"), 2);
    Click("button_defaults");
    QCOMPARE(Cell(Grid(), Row_of("Rmax (cycle 3)"), 2), default_max);
    // Equal bounds fix a parameter.
    Grid()->item(Row_of("Koff"), 1)->setText(QStringLiteral("0.001"));
    // The scope turns to "fixed" once both bounds hold the same number, which is only after this
    // second cell is set.
    Grid()->item(Row_of("Koff"), 2)->setText(QStringLiteral("0.001"));
    QCOMPARE(Cell(Grid(), Row_of("Koff"), 7), QStringLiteral("fixed"));
    // Takes the grid back to ten rows; the equal bounds typed for Koff have to live through that
    // rebuild, as the fit below shows.
    Get<QComboBox>("comboBox_drift")->setCurrentText(QStringLiteral("none"));
    // The settings boxes are read as for the test types: one that does not read starts nothing.
    form->textBox_nb_iteration->setText(QStringLiteral("five"));
    Click("button_start");
    QVERIFY(!form->model_panel->Fit_running());
    QCOMPARE(form->button_start->text(), QStringLiteral("Evolve"));
    {
      std::lock_guard lock(mutex);
      // Exactly one message for the box that does not read. It is cleared so that the check at the
      // end covers the fit alone.
      QCOMPARE(messages.size(), std::size_t{1});
      messages.clear();
    }
    form->textBox_nb_iteration->setText(QStringLiteral("5"));
    Evolve();
    const int koff = Row_of("Koff");
    // The value column shows the number the parameter was held at, and where an error would stand
    // the grid says "fixed", since nothing was estimated.
    QCOMPARE(Cell(Grid(), koff, 3).toDouble(), 0.001);
    QCOMPARE(Cell(Grid(), koff, 4), QStringLiteral("fixed"));
    QCOMPARE(Cell(Grid(), koff, 7), QStringLiteral("fixed"));
    QCOMPARE(Grid()->rowCount(), 10);
    std::lock_guard lock(mutex);
    QVERIFY(messages.empty());
  }

  // A directive tessel-fit --print-directive writes, chosen as the directive file: its model, terms and
  // first line's bounds in the window; one whose model is unknown is refused with its file and line.
  void a_models_directive_sets_the_model_terms_and_bounds() {
    // Starts from a global Rmax so that the local one found later can only have come from the
    // directive.
    Load_titration(QStringLiteral("global"));
    const std::string path = dir->filePath(QStringLiteral("model.txt")).toStdString();
    {
      // Written in a block of its own so that the stream is closed, and its text on disk, before
      // the window reads the file.
      std::ofstream out(path);
      out << "model | 1:1\nterms | --rmax local --drift local\n"
             "Kon Max|Kon Min|Rmax_2 Max|Rmax_2 Min|Rmax_9 Max|Rmax_9 Min|Comment\n"
             "1000000|1000|500|10|5|1|first\n"
             "1e8|100||||||second\n";
    }
    // Replaces the chooser set by Load_titration, which would answer this title with no file.
    Brenvale::Set_file_chooser([&](const std::string& title) -> std::optional<std::string> {
      if (title == "Directive File") return path;
      return std::nullopt;
    });
    // Calls the handler directly because the dialog is opened from a text box and not from a
    // button.
    form->textBox_import_path_MouseClick();
    QCOMPARE(Get<QComboBox>("comboBox_model")->currentText(), QStringLiteral("1:1"));
    QCOMPARE(Get<QComboBox>("comboBox_rmax")->currentText(), QStringLiteral("local"));
    QCOMPARE(Get<QComboBox>("comboBox_drift")->currentText(), QStringLiteral("local"));
    // A term that the directive does not mention takes its default.
    QCOMPARE(Get<QComboBox>("comboBox_start")->currentText(), QStringLiteral("continuity"));
    // 2 rates, 8 Rmax and 8 drifts: the directive's terms have rebuilt the grid for the eight
    // cycles loaded.
    QCOMPARE(Grid()->rowCount(), 18);
    QCOMPARE(Cell(Grid(), Row_of("Kon"), 1).toDouble(), 1e3);
    QCOMPARE(Cell(Grid(), Row_of("Kon"), 2).toDouble(), 1e6);
    // Rmax_2 in the file is the row "Rmax (cycle 2)" of the grid. The file gives the maximum
    // before the minimum, so the values must be matched by column name, not by position.
    QCOMPARE(Cell(Grid(), Row_of("Rmax (cycle 2)"), 1).toDouble(), 10.0);
    QCOMPARE(Cell(Grid(), Row_of("Rmax (cycle 2)"), 2).toDouble(), 500.0);
    QCOMPARE(Cell(Grid(), Row_of("Koff"), 2).toDouble(), 1.0);  // left to the data
    QCOMPARE(form->textBox_import_path->text(), QString::fromStdString(path));
    QCOMPARE(form->model_panel->label_model_notes->text(),
             QString::fromStdString("The grid holds the bounds of line 4 of " + path + "; tessel-fit runs each of its 2 lines"));
    {
      std::lock_guard lock(mutex);
      QCOMPARE(messages.size(), std::size_t{1});
      // The sheet has eight cycles, so Rmax_9 has no row. The message drops those bounds, while
      // the line's other bounds were applied as checked above.
      QCOMPARE(messages[0], "Error: " + path + " line 4: Rmax_9: no such parameter of the model on the table's rows; "
                            "their bounds are left out");
      messages.clear();
    }
    {
      std::ofstream out(path);
      // The same path is written again with a model that is not in the list, so the refusal cannot
      // hang on the file's name.
      out << "model | 2:1\nterms |\nKon Max|Kon Min|Comment\n1e6|1e3|c\n";
    }
    form->textBox_import_path_MouseClick();
    // A refused directive leaves the box empty, so the path of the one accepted before does not
    // stay on show.
    QVERIFY(form->textBox_import_path->text().isEmpty());
    std::lock_guard lock(mutex);
    QCOMPARE(messages.size(), std::size_t{1});
    QCOMPARE(messages[0], "Error: " + path + " line 1: the model must be one of \"1:1\", \"heterogeneous ligand\", "
                          "\"two state\", \"bivalent analyte\", \"mass transport\", not \"2:1\"");
  }

  void model_fit_of_the_table_matches_tessel_fit() {
    Load_titration(QStringLiteral("local"));
    const std::string window_results = dir->filePath("window.csv").toStdString();
    form->textBox_saved_path->setText(QString::fromStdString(window_results));
    // The same number as --seed below. The fit's random search has to start alike in both programs
    // for their rows to be equal.
    form->Run_seed = 3;
    Click("button_start");
    // The fit runs on its own thread: the window answers at once.
    QCOMPARE(form->button_start->text(), QStringLiteral("Cancel"));
    QCOMPARE(form->label_etat_swarm->text(), QStringLiteral("Running..."));
    // The table and the model list are locked while the fit runs, so its input cannot change under
    // it; both checks are made right after the click, before any wait.
    QVERIFY(!form->sources_table->isEnabled());
    QVERIFY(!Get<QComboBox>("comboBox_model")->isEnabled());
    QTRY_COMPARE_WITH_TIMEOUT(form->label_etat_swarm->text(), QStringLiteral("Done..."), 120000);
    QVERIFY(form->sources_table->isEnabled());
    // The bar has to end full, whatever steps it was moved in.
    QCOMPARE(form->progressBar1->value(), 100);
    {
      std::lock_guard lock(mutex);
      QVERIFY(messages.empty());
    }

    std::vector<std::string> header;
    std::vector<std::vector<std::string>> rows;
    Compare_with_tessel_fit({QStringLiteral("--model"), QStringLiteral("1:1"), QStringLiteral("--rmax"),
                             QStringLiteral("local"), QStringLiteral("--seed"), QStringLiteral("3")},
                            window_results, 1, header, rows);
    // A failed check inside the helper returns from the helper only. Without this stop the test
    // would go on to rows[0] with no row there.
    if (QTest::currentTestFailed()) return;
    const std::vector<std::string>& a = rows[0];

    // The grid shows the figures of the fit's record, each parameter on its row.
    for (int c = 1; c <= 8; ++c) {
      // The record's column Rmax_1 is the grid's row "Rmax (cycle 1)"; the two names are built
      // side by side from the same number.
      const std::string name = "Rmax_" + std::to_string(c);
      const int row = Row_of(QStringLiteral("Rmax (cycle %1)").arg(c));
      QVERIFY(row >= 0);
      const double value = std::stod(a[Column(header, name)]);
      const double error = std::stod(a[Column(header, name + "_se")]);
      // The grid keeps the value in full, hence 1e-12, but rounds the error to a few digits, hence
      // the 5 % on the next line.
      QVERIFY2(std::abs(Cell(Grid(), row, 3).toDouble() - value) <= 1e-12 * std::abs(value), name.c_str());
      QVERIFY2(std::abs(Cell(Grid(), row, 4).toDouble() - error) <= 0.05 * error, name.c_str());
      QVERIFY(Cell(Grid(), row, 5).contains(QStringLiteral(" to ")));
    }
    for (const char* name : {"Kon", "Koff"}) {
      const double value = std::stod(a[Column(header, name)]);
      // Both rates are positive, so the value itself can scale the tolerance.
      QVERIFY(std::abs(Cell(Grid(), Row_of(QString::fromLatin1(name)), 3).toDouble() - value) <= 1e-12 * value);
    }
    const double ssr = std::stod(a[Column(header, "SSR")]);
    QVERIFY(std::abs(form->Fit_Square->text().toDouble() - ssr) <= 1e-6 * ssr);
    const double r_square = std::stod(a[Column(header, "R_square")]);
    QVERIFY(std::abs(form->Correlation_Coef->text().toDouble() - r_square) <= 1e-8);
    const double kd = std::stod(a[Column(header, "KD")]);
    const double kd_se = std::stod(a[Column(header, "KD_se")]);
    QVERIFY(form->KD_value->isVisible());
    // The text has the form "value ± error M", so splitting at the spaces gives parts 0 to 3, with
    // the two numbers at 0 and 2.
    const QStringList kd_parts = form->KD_value->text().split(QStringLiteral(" "));
    QCOMPARE(kd_parts.size(), 4);  // value ± error M
    QCOMPARE(kd_parts[1], QStringLiteral("±"));
    QCOMPARE(kd_parts[3], QStringLiteral("M"));
    QVERIFY(std::abs(kd_parts[0].toDouble() - kd) <= 1e-5 * kd);
    QVERIFY(std::abs(kd_parts[2].toDouble() - kd_se) <= 0.05 * kd_se);
    // The titration's KD is of the order of 1e-7 M.
    QVERIFY(kd > 1e-8 && kd < 1e-6);

    // The fit's notes, as its record gives them.
    const std::string notes = a[Column(header, "notes")];
    // The label is shown only when the record has notes; an empty record must not leave a bare
    // "Notes:" on the window.
    QCOMPARE(form->model_panel->label_model_notes->isVisible(), !notes.empty());
    if (!notes.empty()) QCOMPARE(form->model_panel->label_model_notes->text().toStdString(), "Notes: " + notes);

    // Each cycle's points and fitted curve, the legend entry, and their residuals under them.
    QCOMPARE(form->chart2->Series_count(), std::size_t{17});
    QCOMPARE(form->chart2->Series_name(0), std::string("2.771E-08 M"));
    QCOMPARE(form->chart2->Series_name(8), std::string("2.771E-08 M fit"));
    // One residual series for each of the 8 cycles, with one other series ahead of them, so the
    // first cycle's residuals are at index 1.
    QCOMPARE(form->chart_residuals->Series_count(), std::size_t{9});
    QCOMPARE(form->chart_residuals->Series_name(1), std::string("2.771E-08 M residuals"));
    const std::size_t points = form->chart2->Point_count(0);
    // One residual for each measured point of the cycle.
    QCOMPARE(form->chart_residuals->Point_count(1), points);
    QCOMPARE(Get<QTableWidget>("dataGridView_repetitions")->rowCount(), 1);
  }

  // "Compare models" fits every model ticked on the worker thread and lists them best first, the rows
  // and figures of tessel-fit --model "1:1,two state" with the same sheet and seed; choosing a row draws
  // that model's fit and shows its figures.
  void compare_models_matches_tessel_fit() {
    Load_titration(QStringLiteral("local"));
    auto* ticks = Get<QListWidget>("listWidget_compare_models");
    auto* compare = Get<QPushButton>("button_compare_models");
    QCOMPARE(compare->text(), QStringLiteral("Compare models"));
    QVERIFY(compare->isVisible());
    QStringList listed, ticked;
    // Collects both the models on offer and the ones ticked in one pass, as the list starts with a
    // tick at the model chosen.
    for (int i = 0; i < ticks->count(); ++i) {
      listed << ticks->item(i)->text();
      if (ticks->item(i)->checkState() == Qt::Checked) ticked << ticks->item(i)->text();
    }
    QCOMPARE(listed, (QStringList{"1:1", "heterogeneous ligand", "two state", "bivalent analyte", "mass transport"}));
    // The model chosen, until others are ticked; one model is no comparison.
    QCOMPARE(ticked, QStringList{"1:1"});
    // With one tick the button must answer with a message and start no thread.
    Click("button_compare_models");
    QVERIFY(!form->model_panel->Fit_running());
    {
      std::lock_guard lock(mutex);
      QCOMPARE(messages, std::vector<std::string>{"Error: Tick two models or more to compare them"});
      messages.clear();
    }
    // Adds to the tick already at 1:1, which makes the two models that the command line below
    // names.
    ticks->findItems(QStringLiteral("two state"), Qt::MatchExactly).constFirst()->setCheckState(Qt::Checked);

    const std::string window_results = dir->filePath("window.csv").toStdString();
    form->textBox_saved_path->setText(QString::fromStdString(window_results));
    form->Run_seed = 3;
    Click("button_compare_models");
    // A comparison borrows the start button for cancelling, so that button changes its text
    // although another was clicked.
    QCOMPARE(form->button_start->text(), QStringLiteral("Cancel"));
    QCOMPARE(form->label_etat_swarm->text(), QStringLiteral("Running..."));
    QVERIFY(!compare->isEnabled());
    QVERIFY(!ticks->isEnabled());
    QTRY_COMPARE_WITH_TIMEOUT(form->label_etat_swarm->text(), QStringLiteral("Done..."), 120000);
    QCOMPARE(form->button_start->text(), QStringLiteral("Evolve"));
    QVERIFY(compare->isEnabled());
    QCOMPARE(form->progressBar1->value(), 100);
    {
      std::lock_guard lock(mutex);
      QVERIFY(messages.empty());
    }

    // The same rows, in the same order, as tessel-fit appends them.
    std::vector<std::string> header;
    std::vector<std::vector<std::string>> rows;
    // One repetition of two models, hence two rows in each results file.
    Compare_with_tessel_fit({QStringLiteral("--model"), QStringLiteral("1:1,two state"), QStringLiteral("--rmax"),
                             QStringLiteral("local"), QStringLiteral("--seed"), QStringLiteral("3")},
                            window_results, 2, header, rows);
    if (QTest::currentTestFailed()) return;
    // Reads a cell of row r by its column's name and ends the program when there is no such
    // column, so a misspelt name cannot pass for an empty cell.
    const auto cell = [&](std::size_t r, const std::string& name) {
      const std::size_t c = Column(header, name);
      if (c >= header.size()) qFatal("no column %s", name.c_str());
      return rows[r][c];
    };
    // Two state contains 1:1: its row carries the F-test against it.
    QCOMPARE(cell(0, "rank"), std::string("1"));
    QCOMPARE(cell(1, "rank"), std::string("2"));
    // Which model ranks first is for the fits to decide, so the row is looked up instead of
    // assumed.
    const std::size_t two_state = cell(0, "model") == "two state" ? 0 : 1;
    QVERIFY(cell(two_state, "f_test").starts_with("1:1: F "));
    // With two rows, 1 - two_state is the other one; no simpler model was ticked for 1:1 to be
    // tested against, so its cell is empty.
    QCOMPARE(cell(1 - two_state, "f_test"), std::string());

    // The table: the models best first, with the figures of their rows.
    auto* table = Get<QTableWidget>("dataGridView_repetitions");
    QCOMPARE(Get<QLabel>("label_repetitions")->text(),
             QStringLiteral("Models compared, best first (choose one to draw its fit)"));
    QCOMPARE(Header_texts(table), (QStringList{"Rank", "Model", "Repetition", "Seed", "p", "Fit Square", "Chi-square",
                                                "AICc", "BIC", "F-test against simpler models", "Runs test p", "KD",
                                                "Notes"}));
    QCOMPARE(table->rowCount(), 2);
    for (int r = 0; r < 2; ++r) {
      const auto row = static_cast<std::size_t>(r);
      // Kept in a variable because QVERIFY2 takes a plain character pointer, which must stay valid
      // until the message is printed.
      const QByteArray trace = QByteArray::fromStdString(cell(row, "model"));
      QVERIFY2(Cell(table, r, 0).toStdString() == cell(row, "rank"), trace);
      QVERIFY2(Cell(table, r, 1).toStdString() == cell(row, "model"), trace);
      QVERIFY2(Cell(table, r, 2).toStdString() == cell(row, "repetition"), trace);
      QVERIFY2(Cell(table, r, 3).toStdString() == cell(row, "seed"), trace);
      QVERIFY2(Cell(table, r, 4).toStdString() == cell(row, "p"), trace);
      // Names, counts and tests are compared as text above; from here the table shows rounded
      // figures, so each column has a tolerance to match its digits. The KD in column 11 is
      // checked further down, in the table of constants.
      QVERIFY2(Near(Cell(table, r, 5), cell(row, "SSR"), 1e-6), trace);
      QVERIFY2(Near(Cell(table, r, 6), cell(row, "chi_square"), 1e-4), trace);
      QVERIFY2(Near(Cell(table, r, 7), cell(row, "aicc"), 1e-7), trace);
      QVERIFY2(Near(Cell(table, r, 8), cell(row, "bic"), 1e-7), trace);
      QVERIFY2(Cell(table, r, 9).toStdString() == cell(row, "f_test"), trace);
      QVERIFY2(Near(Cell(table, r, 10), cell(row, "runs_test_p"), 1e-2), trace);
      QVERIFY2(Cell(table, r, 12).toStdString() == cell(row, "notes"), trace);
    }
    QCOMPARE(form->model_panel->Fits().size(), std::size_t{2});
    QVERIFY(form->model_panel->Compared());

    // Each row drawn in turn: its curves, its read-outs and its figures beside the table.
    auto* constants = Get<QTableWidget>("dataGridView_constants");
    auto* goodness = Get<QTableWidget>("dataGridView_goodness");
    auto* correlations = Get<QTableWidget>("dataGridView_correlations");
    // Row 1 before row 0, so that both are reached by a change of selection even if the best model
    // was already selected when the comparison ended.
    for (const int r : {1, 0}) {
      const auto row = static_cast<std::size_t>(r);
      table->selectRow(r);
      // The panel's fits are in the table's order, so one index serves for the table, the records
      // and the rows of the results file.
      const Brenvale::Model_fit_record& record = form->model_panel->Fits()[row];
      const QByteArray trace = QByteArray::fromStdString(record.Model);
      QVERIFY2(record.Model == cell(row, "model"), trace);
      QVERIFY2(Near(form->Fit_Square->text(), cell(row, "SSR"), 1e-6), trace);
      QCOMPARE(form->chart2->Series_count(), std::size_t{17});
      QVERIFY2(Header_texts(constants) == (QStringList{"Constant", "Value", "Unit", "Std error", "t-value",
                                                        "95 % interval", "Correlated-noise 95 % interval", "At bound"}),
               trace);
      const std::size_t parameters = record.Parameters.size();
      // The fitted constants come first and the derived ones after them, a row each.
      QCOMPARE(constants->rowCount(), static_cast<int>(parameters + record.Derived_names.size()));
      for (std::size_t j = 0; j < parameters; ++j) {
        const int at = static_cast<int>(j);
        const std::string& name = record.Parameters[j].Name;
        const QByteArray which = trace + " " + QByteArray::fromStdString(name);
        QVERIFY2(Cell(constants, at, 0).toStdString() == record.Parameters[j].Label, which);
        QVERIFY2(Cell(constants, at, 2).toStdString() == record.Parameters[j].Unit, which);
        QVERIFY2(Near(Cell(constants, at, 1), cell(row, name), 1e-5), which);
        // A constant with no standard error in the record has no t-value or interval to compare
        // either, so the remaining checks are passed over.
        if (cell(row, name + "_se").empty()) continue;
        QVERIFY2(Near(Cell(constants, at, 3), cell(row, name + "_se"), 0.05), which);
        QVERIFY2(Near(Cell(constants, at, 4), cell(row, name + "_t"), 0.005), which);
        QVERIFY2(Near_range(Cell(constants, at, 5), cell(row, name + "_ci_low"), cell(row, name + "_ci_high"), 1e-5), which);
        QVERIFY2(Near_range(Cell(constants, at, 6), cell(row, name + "_ci_low_robust"),
                            cell(row, name + "_ci_high_robust"), 1e-5),
                 which);
        // The record writes "1" for a constant that ended at a bound; the table shows "yes" for it
        // and nothing otherwise.
        QVERIFY2(Cell(constants, at, 7).toStdString() == (cell(row, name + "_at_bound") == "1" ? "yes" : ""), which);
      }
      // KD with its interval and its correlated-noise interval.
      const int kd = static_cast<int>(parameters);
      QCOMPARE(Cell(constants, kd, 0), QStringLiteral("KD"));
      QCOMPARE(Cell(constants, kd, 2), QStringLiteral("M"));
      QVERIFY2(Near(Cell(constants, kd, 1), cell(row, "KD"), 1e-5), trace);
      QVERIFY2(Near_range(Cell(constants, kd, 5), cell(row, "KD_ci_low"), cell(row, "KD_ci_high"), 1e-5), trace);
      QVERIFY2(Near_range(Cell(constants, kd, 6), cell(row, "KD_ci_low_robust"), cell(row, "KD_ci_high_robust"), 1e-5),
               trace);

      const QStringList captions = Grid_column(goodness, 0);
      QCOMPARE(captions, (QStringList{"Fit Square (SSR, RU²)", "Chi-square per degree of freedom (RU²)",
                                      "Residual standard deviation (RU)", "R²", "Points n, fitted constants p",
                                      "Residuals' lag-1 autocorrelation", "Runs of the residuals' signs (expected)",
                                      "Runs test p"}));
      // The rows are addressed by number, in the order of the captions just checked; a row added
      // to that table shifts the indices used here.
      QVERIFY2(Near(Cell(goodness, 2, 1), cell(row, "residual_sd"), 1e-3), trace);
      QVERIFY2(Near(Cell(goodness, 3, 1), cell(row, "R_square"), 1e-8), trace);
      QVERIFY2(Cell(goodness, 4, 1).toStdString() == cell(row, "n") + ", " + cell(row, "p"), trace);
      QVERIFY2(Near(Cell(goodness, 5, 1), cell(row, "lag1_autocorrelation"), 1e-3), trace);
      QVERIFY2(Near(Cell(goodness, 7, 1), cell(row, "runs_test_p"), 1e-2), trace);

      // The correlations of every pair of constants, as the fit's own record has them.
      QCOMPARE(correlations->rowCount(), static_cast<int>(parameters));
      QCOMPARE(correlations->columnCount(), static_cast<int>(parameters));
      const auto& matrix = record.Fit.Statistics.Correlation;
      for (std::size_t i = 0; i < parameters; ++i) {
        QCOMPARE(correlations->verticalHeaderItem(static_cast<int>(i))->text().toStdString(), record.Parameters[i].Label);
        for (std::size_t j = 0; j < parameters; ++j) {
          const QString shown = Cell(correlations, static_cast<int>(i), static_cast<int>(j));
          // The matrix is one flat list stored row by row: with 10 constants the pair (1, 2) is at
          // 1 * 10 + 2 = 12.
          const std::optional<double>& value = matrix[i * parameters + j];
          // A pair without a correlation has to be shown as an empty cell, not as 0, which would
          // read as no correlation.
          QVERIFY2(value ? std::abs(shown.toDouble() - *value) <= 1e-4 : shown.isEmpty(), trace);
          // A correlation is the same both ways round, so the cells mirrored at the diagonal must
          // show the same text.
          QCOMPARE(shown, Cell(correlations, static_cast<int>(j), static_cast<int>(i)));
        }
      }

      // The residuals' caution on its line, the other notes under it.
      auto* caution = Get<QLabel>("label_fit_caution");
      auto* notes = Get<QLabel>("label_fit_notes");
      const std::string caution_text = caution->text().toStdString();
      QCOMPARE(!caution->isHidden(), !caution_text.empty());
      if (!caution_text.empty()) {
        QCOMPARE(caution_text,
                 std::string("The residuals are not independent (lag-1 autocorrelation and runs test): the standard "
                             "errors and intervals that assume independent noise are too narrow; use the "
                             "correlated-noise intervals"));
        QVERIFY2(cell(row, "notes").find(caution_text) != std::string::npos, trace);
      }
      // The caution has its own line, so it is cut from the record's notes before they are
      // compared with what the second label shows; a note shown twice or lost would fail here.
      const std::string others = Without(cell(row, "notes"), caution_text);
      QCOMPARE(!notes->isHidden(), !others.empty());
      QCOMPARE(notes->text().toStdString(), others.empty() ? std::string() : "Notes: " + others);

      // The grid lists the model chosen under "Model": its figures for its own row, none for another's.
      const int kon = Row_of(QStringLiteral("Kon"));
      QVERIFY(kon >= 0);
      // The grid still belongs to 1:1, the model chosen in the list. Figures of the two state fit
      // in its Kon row would be taken for 1:1's, so that row has to be blank while the other fit
      // is drawn.
      if (record.Model == "1:1") {
        QVERIFY2(Near(Cell(Grid(), kon, 3), cell(row, "Kon"), 1e-9), trace);
      } else {
        QVERIFY2(Cell(Grid(), kon, 3).isEmpty() && Cell(Grid(), kon, 4).isEmpty(), trace);
      }
    }
    std::lock_guard lock(mutex);
    QVERIFY(messages.empty());
  }

  // A comparison cancelled with "Cancel" reports nothing: the last table stays, and the window is idle.
  void compare_models_cancelled_keeps_the_last_table() {
    Load_titration(QStringLiteral("global"));
    auto* ticks = Get<QListWidget>("listWidget_compare_models");
    ticks->findItems(QStringLiteral("two state"), Qt::MatchExactly).constFirst()->setCheckState(Qt::Checked);
    form->Run_seed = 1;
    Click("button_compare_models");
    QTRY_COMPARE_WITH_TIMEOUT(form->label_etat_swarm->text(), QStringLiteral("Done..."), 120000);
    auto* table = Get<QTableWidget>("dataGridView_repetitions");
    QCOMPARE(table->rowCount(), 2);
    // A copy, not a reference: the panel's own list is what the next comparison might replace.
    const std::vector<Brenvale::Model_fit_record> first = form->model_panel->Fits();

    // Every point, four repetitions and a third model make the second comparison long enough that
    // the cancel normally arrives while it runs.
    form->numericUpDown1->setValue(1);
    form->textBox_Nb_test->setText(QStringLiteral("4"));
    ticks->findItems(QStringLiteral("mass transport"), Qt::MatchExactly).constFirst()->setCheckState(Qt::Checked);
    Click("button_compare_models");
    QCOMPARE(form->button_start->text(), QStringLiteral("Cancel"));
    Click("button_start");
    // Waits for the button and not for the state label, because the label may end at either of two
    // texts depending on how far the fits had gone.
    QTRY_VERIFY_WITH_TIMEOUT(form->button_start->text() == QStringLiteral("Evolve"), 120000);
    if (form->label_etat_swarm->text() == QStringLiteral("Cancelled...")) {
      QCOMPARE(form->model_panel->Fits().size(), first.size());
      for (std::size_t i = 0; i < first.size(); ++i) {
        // Exact equality is right here: these have to be the same records, not fits made again.
        QCOMPARE(form->model_panel->Fits()[i].Fit.Statistics.Ssr, first[i].Fit.Statistics.Ssr);
      }
      QCOMPARE(table->rowCount(), 2);
    } else {
      // It had ended before the cancel reached it: every fit of every model, ranked.
      QCOMPARE(form->label_etat_swarm->text(), QStringLiteral("Done..."));
      // 3 models of 4 repetitions each are 12 fits, one row for each.
      QCOMPARE(form->model_panel->Fits().size(), std::size_t{12});
      QCOMPARE(table->rowCount(), 12);
    }
    QCOMPARE(Get<QLabel>("label_repetitions")->text(),
             QStringLiteral("Models compared, best first (choose one to draw its fit)"));
    QVERIFY(Get<QPushButton>("button_compare_models")->isEnabled());
    QVERIFY(form->sources_table->isEnabled());
    std::lock_guard lock(mutex);
    QVERIFY(messages.empty());
  }

  // "Profile intervals" ticked: the fit's profile-likelihood intervals, as tessel-fit --profile gives them,
  // in the results file and in their own column of the figures.
  void profile_intervals_ticked_match_tessel_fit_profile() {
    // Rmax stays global, the default, so --rmax is not among the arguments below.
    Load_titration(QStringLiteral("global"));
    auto* profiles = Get<QCheckBox>("checkBox_profiles");
    QCOMPARE(profiles->text(), QStringLiteral("Profile intervals"));
    QVERIFY(!profiles->isChecked());
    // The counterpart of --profile; unticked by default, as just checked.
    profiles->setChecked(true);
    const std::string window_results = dir->filePath("window.csv").toStdString();
    form->textBox_saved_path->setText(QString::fromStdString(window_results));
    form->Run_seed = 2;
    Evolve();
    std::vector<std::string> header;
    std::vector<std::vector<std::string>> rows;
    Compare_with_tessel_fit({QStringLiteral("--model"), QStringLiteral("1:1"), QStringLiteral("--seed"),
                             QStringLiteral("2"), QStringLiteral("--profile")},
                            window_results, 1, header, rows);
    if (QTest::currentTestFailed()) return;
    const std::vector<std::string>& a = rows[0];
    auto* constants = Get<QTableWidget>("dataGridView_constants");
    // The profile column goes in at index 7 and pushes "At bound" to 8, so a column number that is
    // right without profiles may be wrong with them.
    QCOMPARE(Header_texts(constants), (QStringList{"Constant", "Value", "Unit", "Std error", "t-value", "95 % interval",
                                                    "Correlated-noise 95 % interval", "Profile 95 % interval",
                                                    "At bound"}));
    for (const char* name : {"Kon", "Koff"}) {
      const std::string low = a[Column(header, std::string(name) + "_ci_low_profile")];
      const std::string high = a[Column(header, std::string(name) + "_ci_high_profile")];
      // Both ends have to exist in the record first, or the range would be compared with "n/a".
      QVERIFY2(!low.empty() && !high.empty(), name);
      const int row = static_cast<int>(Grid_column(constants, 0).indexOf(QString::fromLatin1(name)));
      QVERIFY2(Near_range(Cell(constants, row, 7), low, high, 1e-5), name);
    }
    std::lock_guard lock(mutex);
    QVERIFY(messages.empty());
  }

  void evolve_twice_cancels_and_the_window_turns_idle() {
    Load_titration(QStringLiteral("global"));
    // All points and four repetitions, to keep the fit busy until the second click.
    form->numericUpDown1->setValue(1);
    form->textBox_Nb_test->setText(QStringLiteral("4"));
    form->Run_seed = 1;
    Click("button_start");
    QCOMPARE(form->button_start->text(), QStringLiteral("Cancel"));
    // The same button now reads "Cancel", so this click asks the fit to stop.
    Click("button_start");
    QTRY_VERIFY_WITH_TIMEOUT(form->button_start->text() == QStringLiteral("Evolve"), 120000);
    // However far the fit had gone, the window is idle and took no more than it reported.
    QVERIFY(form->label_etat_swarm->text() == QStringLiteral("Cancelled...") ||
            form->label_etat_swarm->text() == QStringLiteral("Done..."));
    // Four repetitions give at most four fits; how many were done before the cancel depends on
    // timing.
    QVERIFY(form->model_panel->Fits().size() <= 4);
    QVERIFY(form->sources_table->isEnabled());
    std::lock_guard lock(mutex);
    QVERIFY(messages.empty());
  }

  // The bundled kinetics examples were made with Kon 1e5 /M/s, Koff 1e-3 /s, Rmax 100 RU and noise of
  // 0.25 RU (examples/README.md): the fit finds them, within a few of its standard errors.
  void examples_fit_to_their_true_constants() {
    Get<QComboBox>("comboBox_model")->setCurrentText(QStringLiteral("1:1"));
    std::vector<Brenvale::Source_entry> entries;
    for (const char* c : {"1", "3", "10", "30", "100"}) {
      Brenvale::Source_entry entry;
      // The file's number in nM becomes molar by its exponent: "30" gives "30e-9", that is 3e-8 M.
      entry.Concentration = std::string(c) + "e-9";
      entry.Association = std::string(TESSEL_SOURCE_DIR) + "/examples/kinetics/assoc_" + c + "nM.txt";
      entry.Dissociation = std::string(TESSEL_SOURCE_DIR) + "/examples/kinetics/dissoc_" + c + "nM.txt";
      entries.push_back(entry);
    }
    // The rows are put into the table directly, with no sheet in between.
    form->sources_table->Set_entries(entries);
    // With a global Rmax there is one row for all cycles, and its label carries no cycle number.
    QCOMPARE(Grid_column(Grid(), 0), (QStringList{"Kon", "Koff", "Rmax"}));
    form->Run_seed = 1;
    Evolve();
    struct Truth {
      const char* label;
      double value;
    };
    for (const Truth& truth : {Truth{"Kon", 1e5}, Truth{"Koff", 1e-3}, Truth{"Rmax", 100.0}}) {
      const int row = Row_of(QString::fromLatin1(truth.label));
      const double value = Cell(Grid(), row, 3).toDouble();
      const double error = Cell(Grid(), row, 4).toDouble();
      // A missing error would read as 0, so it is required to be positive; the fitted value may
      // then lie up to 4 standard errors from the true one.
      QVERIFY2(error > 0.0 && std::abs(value - truth.value) < 4.0 * error, truth.label);
      QCOMPARE(Cell(Grid(), row, 7), QStringLiteral("global"));
    }
    const double kd = form->KD_value->text().split(QStringLiteral(" ")).at(0).toDouble();
    // KD is Koff / Kon = 1e-3 / 1e5 = 1e-8 M, and the shown value must be within 1 % of it.
    QVERIFY(std::abs(kd - 1e-8) < 0.01e-8);
    // Five cycles of 301 + 601 points, three constants: the residual spread is the noise's.
    const double ssr = form->Fit_Square->text().toDouble();
    // 5 * 902 = 4510 points less 3 constants leaves 4507 degrees of freedom; the root of SSR /
    // 4507 must lie between 0.24 and 0.26. This holds only if every point of the files was fitted.
    QVERIFY(std::abs(std::sqrt(ssr / (5 * 902 - 3)) - 0.25) < 0.01);
    std::lock_guard lock(mutex);
    QVERIFY(messages.empty());
  }

  void closing_during_a_model_fit_waits_for_it() {
    Load_titration(QStringLiteral("local"));
    form->numericUpDown1->setValue(1);
    // Fifty repetitions over all points, so that the fit is still running when the window is
    // closed.
    form->textBox_Nb_test->setText(QStringLiteral("50"));
    form->Run_seed = 1;
    Click("button_start");
    QVERIFY(form->model_panel->Fit_running());
    // The fit is told to stop and the window waits for it; nothing it posts reaches a closed window.
    form.reset();
    // Lets the event loop run for a moment, so that anything the fit had posted late would be
    // delivered now and show up here. The form is already gone, and the reset in cleanup then has
    // nothing to do.
    QTest::qWait(50);
    std::lock_guard lock(mutex);
    QVERIFY(messages.empty());
  }
};

QTEST_MAIN(Model_test)
#include "model_test.moc"
