// The window driven by its controls' object names on the offscreen platform: test type set-up,
// a refused field, a whole fit of the bundled example, cancellation, directive selection through
// the chooser, the treatment tab's import, show and rubber-band selection, and the message box.
#include <QApplication>
#include <QChart>
#include <QChartView>
#include <QCheckBox>
#include <QComboBox>
#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QSpinBox>
#include <QTabWidget>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QFileDialog>
#include <QDir>
#include <QTest>
#include <QThread>
#include <QTimer>
#include <QVBoxLayout>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstring>
#include <condition_variable>
#include <fstream>
#include <functional>
#include <memory>
#include <mutex>
#include <new>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "engine/abatur.h"
#include "engine/data_analyse.h"
#include "engine/intervals.h"
#include "store/messages.h"
#include "run/background_run.h"
#include "store/numbers.h"
#include "run/completion.h"
#include "run/fit_curves.h"
#include "run/fit_report.h"
#include "ui/MyForm.h"
#include "tests/support/csv_cells.h"
#include "ui/toolkit.h"

using Brenvale::Chart_point;
using Brenvale::MyForm;
using Brenvale::Point_colour;

namespace {

const std::string source_dir = TESSEL_SOURCE_DIR;

// Messages as the user would have seen them, from whichever thread asked.
class Message_log {
 public:
  void Install() {
    Brenvale::Set_message_handler([this](const std::string& text) {
      std::lock_guard lock(mutex_);
      texts_.push_back(text);
    });
  }
  void Clear() {
    std::lock_guard lock(mutex_);
    texts_.clear();
  }
  std::vector<std::string> Texts() const {
    std::lock_guard lock(mutex_);
    return texts_;
  }

 private:
  mutable std::mutex mutex_;
  std::vector<std::string> texts_;
};

QStringList Entries(const QComboBox* list) {
  QStringList entries;
  for (int i = 0; i < list->count(); ++i) entries << list->itemText(i);
  return entries;
}

QString Cell(const QTableWidget* grid, int row, int column) {
  const QTableWidgetItem* item = grid->item(row, column);
  return item != nullptr ? item->text() : QString();
}

QStringList Grid_column(const QTableWidget* grid, int column) {
  QStringList cells;
  for (int row = 0; row < grid->rowCount(); ++row) cells << Cell(grid, row, column);
  return cells;
}

// The built-in settings as the boxes show them, box by box.
const std::vector<std::pair<const char*, QString>> kDefault_boxes = {
    {"textBox_Max_const_social", "2.5"},
    {"textBox_Min_const_social", "0.5"},
    {"textBox_Initial_const_social", "1.5"},
    {"textBox_Max_const_cognitive", "2.5"},
    {"textBox_Min_const_cognitive", "0.5"},
    {"textBox_Initial_const_cognitive", "1.5"},
    {"textBox_Max_const_constriction", "0.9"},
    {"textBox_Min_const_constriction", "0.5"},
    {"textBox_Initial_const_constriction", "0.729"},
    {"textBox_max_inertia_weight", "0.9"},
    {"textBox_Min_inertia_weight", "0.4"},
    {"textBox_nb_max_parti_par_swarm", "4"},
    {"textBox_limit_min_parti_par_swarm", "3"},
    {"textBox_nb_ini_particule_par_swarm", "4"},
    {"textBox_nb_max_swarm", "5"},
    {"textBox_nb_ini_swarm", "5"},
    {"textBox_augment_score_best_G", "10"},
    {"textBox_nb_itera_sans_Best_G", "10"},
    {"textBox_pourcent_mutation", "1"},
    {"textBox_pourcent_muta_genesis", "10"},
    {"textBox_nb_iteration", "5"},
};

// The built-in bounds of each test type's grid rows before any curve is loaded: Rmax up to ten times,
// and the levels within, a largest response of 100.
struct Default_grid {
  QStringList min;
  QStringList max;
};
const Default_grid kDefault_grids[] = {
    {{"0", "1E-12", "-100"}, {"1000", "0.001", "100"}},
    {{"0", "100", "1E-06", "-100"}, {"1000", "100000000", "1", "100"}},
    {{"1E-06", "-100"}, {"1", "100"}},
    {{"0", "100", "1E-06", "-100", "-100"}, {"1000", "100000000", "1", "100", "100"}},
};

// Least-squares minimum of the bundled steady-state example with the built-in bounds, found by SciPy's
// least_squares from the example's true constants (examples/README.md).
constexpr double kKd_example_minimum = 0.2006765702557;

// An engine call the test steers: every call notes what its job held and may be held back until the
// test releases it; its results tell the calls apart (entry i: 1000 times the call's number, from 1,
// plus i, numbers the grid shows exactly).
class Test_engine {
 public:
  struct Call_seen {
    std::vector<double> min;
    std::vector<double> max;
    std::uint32_t iterations = 0;
    double data_sum = 0.0;  // every Y of every data set
  };

  Brenvale::Engine_call Call() {
    return [this](std::unique_ptr<Tessel::Data_analyse>& job, std::uint32_t) { Run(*job); };
  }
  // Calls from this number on (from 1) wait for Release().
  void Hold_from(int call) {
    std::lock_guard lock(mutex_);
    hold_from_ = call;
  }
  void Release() {
    std::lock_guard lock(mutex_);
    hold_from_ = 0;
    released_.notify_all();
  }
  void Sleep_each(std::chrono::milliseconds duration) { sleep_ = duration; }
  int Started() const { return started_.load(); }
  std::vector<Call_seen> Seen() const {
    std::lock_guard lock(mutex_);
    return seen_;
  }
  static std::vector<double> Results(const Call_seen& seen, int call) {
    std::vector<double> results;
    for (std::size_t i = 0; i < seen.min.size(); ++i) results.push_back(1000.0 * call + static_cast<double>(i));
    return results;
  }

 private:
  void Run(Tessel::Data_analyse& job) {
    Call_seen seen;
    seen.min.assign(job.All_val_Min.begin(), job.All_val_Min.begin() + job.nb_Var);
    seen.max.assign(job.All_val_Max.begin(), job.All_val_Max.begin() + job.nb_Var);
    seen.iterations = job.Nb_Itera_Max;
    for (const auto& block : job.Bloc_set_val) {
      for (const auto& set : block) {
        for (double y : set.Y) seen.data_sum += y;
      }
    }
    const int call = ++started_;
    {
      std::unique_lock lock(mutex_);
      seen_.push_back(seen);
      released_.wait(lock, [&] { return hold_from_ == 0 || call < hold_from_; });
    }
    std::this_thread::sleep_for(sleep_);
    job.All_val_Result = Results(seen, call);
    job.Fit_Result = call;
  }

  mutable std::mutex mutex_;
  std::condition_variable released_;
  int hold_from_ = 0;
  std::atomic<int> started_{0};
  std::chrono::milliseconds sleep_{0};
  std::vector<Call_seen> seen_;
};

// Sum of squared residuals of the "Kd" model r over a curve's points, and of the responses' deviations
// from their mean, written out here.
struct Kd_sums {
  double ssr = 0.0;
  double sst = 0.0;
};
Kd_sums Kd_sums_of(const Brenvale::list_donnee& curve, const std::vector<double>& r) {
  Kd_sums sums;
  double mean = 0.0;
  for (std::uint32_t i = 0; i < curve.Nb_value; ++i) mean += curve.Cli_Val_Y[i] / curve.Nb_value;
  for (std::uint32_t i = 0; i < curve.Nb_value; ++i) {
    const double x = curve.Cli_Val_X[i];
    const double residual = curve.Cli_Val_Y[i] - (r[2] + r[0] * x / (x + r[1]));
    sums.ssr += residual * residual;
    sums.sst += (curve.Cli_Val_Y[i] - mean) * (curve.Cli_Val_Y[i] - mean);
  }
  return sums;
}

// Every point of a chart series lies inside the axis ranges, none on an edge.
bool Inside_axes(const Brenvale::Chart& chart, std::size_t series) {
  for (std::size_t i = 0; i < chart.Point_count(series); ++i) {
    const Chart_point p = chart.Point(series, i);
    if (!(p.X > chart.Axis_minimum(Brenvale::Chart_axis::X) && p.X < chart.Axis_maximum(Brenvale::Chart_axis::X) &&
          p.Y > chart.Axis_minimum(Brenvale::Chart_axis::Y) && p.Y < chart.Axis_maximum(Brenvale::Chart_axis::Y))) {
      return false;
    }
  }
  return true;
}

// The measured T200 titration's cycles, from the fixture's table.
struct T200_cycle {
  std::string association;
  std::string dissociation;
  std::string molar;
};

std::vector<T200_cycle> T200_cycles() {
  const std::string folder = source_dir + "/tests/fixtures/t200/";
  std::vector<T200_cycle> cycles;
  std::ifstream table(folder + "cycles.tsv");
  std::string line;
  std::getline(table, line);  // header
  while (std::getline(table, line)) {
    std::istringstream cells(line);
    std::string index, biacore, ug_per_ml, molar, association, n_association, dissociation;
    if (cells >> index >> biacore >> ug_per_ml >> molar >> association >> n_association >> dissociation) {
      cycles.push_back({folder + association, folder + dissociation, molar});
    }
  }
  return cycles;
}

}  // namespace

class Window_test : public QObject {
  Q_OBJECT

 private:
  std::unique_ptr<MyForm> form;
  Message_log messages;
  // Outlives the window, whose runs may call it until the window is gone.
  std::shared_ptr<Test_engine> engine;

  // The window's next runs call the test's engine.
  Test_engine& Steer_engine() {
    engine = std::make_shared<Test_engine>();
    form->Run_engine = [keep = engine](std::unique_ptr<Tessel::Data_analyse>& job, std::uint32_t seed) {
      keep->Call()(job, seed);
    };
    return *engine;
  }

  std::vector<double> Result_column() {
    std::vector<double> values;
    auto* grid = Get<QTableWidget>("dataGridView_variable");
    for (int row = 0; row < grid->rowCount(); ++row) values.push_back(Cell(grid, row, 3).toDouble());
    return values;
  }

  template <class T>
  T* Get(const char* name) {
    T* control = form->findChild<T*>(QString::fromLatin1(name));
    if (control == nullptr) qFatal("no control %s", name);
    return control;
  }

  void Type(const char* name, const QString& text) { Get<QLineEdit>(name)->setText(text); }

  // The example directive kd.txt's settings, typed into the window, with few iterations.
  void Type_kd_settings(const QString& iterations) {
    Type("textBox_Max_const_social", "2.5");
    Type("textBox_Min_const_social", "0.5");
    Type("textBox_Initial_const_social", "1.5");
    Type("textBox_Max_const_cognitive", "2.5");
    Type("textBox_Min_const_cognitive", "0.5");
    Type("textBox_Initial_const_cognitive", "1.5");
    Type("textBox_Max_const_constriction", "0.9");
    Type("textBox_Min_const_constriction", "0.5");
    Type("textBox_Initial_const_constriction", "0.729");
    Type("textBox_max_inertia_weight", "0.9");
    Type("textBox_Min_inertia_weight", "0.4");
    Type("textBox_nb_max_parti_par_swarm", "20");
    Type("textBox_limit_min_parti_par_swarm", "4");
    Type("textBox_nb_ini_particule_par_swarm", "8");
    Type("textBox_nb_max_swarm", "20");
    Type("textBox_nb_ini_swarm", "10");
    Type("textBox_augment_score_best_G", "10");
    Type("textBox_nb_itera_sans_Best_G", "20");
    Type("textBox_pourcent_mutation", "1");
    Type("textBox_pourcent_muta_genesis", "10");
    Type("textBox_nb_iteration", iterations);
    Get<QComboBox>("comboBox_type_test")->setCurrentIndex(0);
    auto* grid = Get<QTableWidget>("dataGridView_variable");
    const char* bounds[3][2] = {{"1", "500"}, {"1e-11", "1e-5"}, {"-10", "10"}};
    for (int row = 0; row < 3; ++row) {
      grid->item(row, 1)->setText(QString::fromLatin1(bounds[row][0]));
      grid->item(row, 2)->setText(QString::fromLatin1(bounds[row][1]));
    }
  }

  void Load_kd_example() {
    Type("textBox_file_path", QString::fromStdString(source_dir + "/examples/kd/steady_state.txt"));
    QTest::mouseClick(Get<QPushButton>("button_load_path"), Qt::LeftButton);
  }

 private slots:
  void init() {
    messages.Clear();
    messages.Install();
    form = std::make_unique<MyForm>();
    form->show();
    QVERIFY(QTest::qWaitForWindowExposed(form.get()));
  }

  void cleanup() {
    // A test that failed while holding an engine call back must not leave the window waiting for it.
    if (engine) engine->Release();
    form.reset();
    engine.reset();
    Brenvale::Set_message_handler(nullptr);
    Brenvale::Set_file_chooser(nullptr);
  }

  void start_state() {
    QCOMPARE(form->windowTitle(), QStringLiteral("MyForm"));
    QCOMPARE(form->size(), QSize(1262, 868));
    auto* tabs = form->tabControl1;
    QCOMPARE(tabs->count(), 3);
    QCOMPARE(tabs->tabText(0), QStringLiteral("Swarm"));
    QCOMPARE(tabs->tabText(1), QStringLiteral("Graph"));
    QCOMPARE(tabs->tabText(2), QStringLiteral("tabPage2"));
    // A newcomer loads data and presses "Evolve": the first type is chosen, with the built-in settings.
    QCOMPARE(Get<QComboBox>("comboBox_type_test")->currentIndex(), 0);
    QCOMPARE(Entries(Get<QComboBox>("comboBox_path_attribu")), (QStringList{"Kd"}));
    QCOMPARE(Get<QComboBox>("comboBox_path_attribu")->currentIndex(), 0);
    QCOMPARE(Get<QLabel>("label_filepath")->text(), QStringLiteral("Kd file path"));
    auto* grid = Get<QTableWidget>("dataGridView_variable");
    QCOMPARE(Grid_column(grid, 0), (QStringList{"Rmax", "Kd", "Rkd"}));
    QCOMPARE(Grid_column(grid, 1), kDefault_grids[0].min);
    QCOMPARE(Grid_column(grid, 2), kDefault_grids[0].max);
    QCOMPARE(Grid_column(grid, 3), (QStringList{"", "", ""}));
    for (const auto& [name, text] : kDefault_boxes) QVERIFY2(Get<QLineEdit>(name)->text() == text, name);
    QCOMPARE(Get<QCheckBox>("checkBox_refine")->text(), QStringLiteral("Refine"));
    QVERIFY(Get<QCheckBox>("checkBox_refine")->isChecked());
    QCOMPARE(Get<QPushButton>("button_defaults")->text(), QStringLiteral("Defaults"));
    QVERIFY(!form->All_data_pass.Est_importer);
    QCOMPARE(Get<QLabel>("label_etat_swarm")->text(), QStringLiteral("En attente"));
    QCOMPARE(Get<QLabel>("Fit_Square")->text(), QStringLiteral("NaN"));
    QCOMPARE(Get<QLabel>("Correlation_Coef")->text(), QStringLiteral("NaN"));
    QCOMPARE(Get<QPushButton>("button_start")->text(), QStringLiteral("Evolve"));
    QCOMPARE(Get<QPushButton>("button_load_path")->text(), QStringLiteral("Load Path"));
    QVERIFY(Get<QSpinBox>("numericUpDown_nb_source")->isHidden());
    QVERIFY(Get<QSpinBox>("numericUpDown_no_source_load")->isHidden());
    QVERIFY(Get<QLineEdit>("textBox_concentration")->isHidden());
    QCOMPARE(form->chart2->Series_count(), std::size_t{1});
    QCOMPARE(form->chart2->Series_name(0), std::string("Series1"));
  }

  void test_type_handler_sets_up_each_type() {
    struct Case {
      int type;
      QStringList rows;
      bool concentration;
      QString load_button;
      QStringList entries;
      QString label;
    };
    // Koff straight after Kon et Koff shrinks the grid back to two rows.
    const Case cases[] = {
        {3, {"Rmax", "Kon", "Koff", "Rini", "Rfinal"}, true, "Load Path + (M)", {"Kon", "Koff"}, "Kon file path"},
        {2, {"Koff", "Rfinal"}, false, "Load Path", {"Koff"}, "Koff file path"},
        {0, {"Rmax", "Kd", "Rkd"}, false, "Load Path", {"Kd"}, "Kd file path"},
        {1, {"Rmax", "Kon", "Koff", "Rini"}, true, "Load Path + (M)", {"Kon"}, "Kon file path"},
    };
    auto* grid = Get<QTableWidget>("dataGridView_variable");
    for (const Case& c : cases) {
      const QByteArray trace = "type " + QByteArray::number(c.type);
      form->All_data_pass.Est_importer = true;
      grid->setRowCount(1);
      grid->setItem(0, 1, new QTableWidgetItem("typed"));
      Get<QComboBox>("comboBox_type_test")->setCurrentIndex(c.type);
      QVERIFY2(Grid_column(grid, 0) == c.rows, trace);
      // Typed bounds are lost: every row starts again at the type's built-in bounds.
      QVERIFY2(Grid_column(grid, 1) == kDefault_grids[c.type].min, trace);
      QVERIFY2(Grid_column(grid, 2) == kDefault_grids[c.type].max, trace);
      QVERIFY2(!(grid->item(0, 0)->flags() & Qt::ItemIsEditable), trace);
      QVERIFY2(Get<QLineEdit>("textBox_concentration")->isVisible() == c.concentration, trace);
      QVERIFY2(Get<QLabel>("label27")->isVisible() == c.concentration, trace);
      QVERIFY2(Get<QPushButton>("button_load_path")->text() == c.load_button, trace);
      QVERIFY2(Entries(Get<QComboBox>("comboBox_path_attribu")) == c.entries, trace);
      QVERIFY2(Get<QComboBox>("comboBox_path_attribu")->currentIndex() == 0, trace);
      QVERIFY2(Get<QLabel>("label_filepath")->text() == c.label, trace);
      QVERIFY2(!form->All_data_pass.Est_importer, trace);
    }
    // Slot 1 of a "Kon et Koff" test names the dissociation file.
    Get<QComboBox>("comboBox_type_test")->setCurrentIndex(3);
    Get<QComboBox>("comboBox_path_attribu")->setCurrentIndex(1);
    QCOMPARE(Get<QLabel>("label_filepath")->text(), QStringLiteral("Koff file path"));
  }

  void bad_field_is_refused_with_its_message() {
    Type_kd_settings("300");
    Type("textBox_pourcent_mutation", "12.5");
    QTest::mouseClick(Get<QPushButton>("button_start"), Qt::LeftButton);
    QCOMPARE(messages.Texts(),
             (std::vector<std::string>{"Erreur:% Mutation Need to be a NUMBER between 0 and 4,294,967,295 with NO "
                                       "decimal. Currently:12.5"}));
    QCOMPARE(Get<QLabel>("label_etat_swarm")->text(), QStringLiteral("En attente"));
    QCOMPARE(Get<QPushButton>("button_start")->text(), QStringLiteral("Evolve"));
    QVERIFY(!form->Run_active());
    QVERIFY(!form->All_data_pass.Erreur_detecte);
  }

  void whole_fit_of_the_example() {
    Type_kd_settings("300");
    Load_kd_example();
    QCOMPARE(form->chart2->Series_name(0), std::string("Source 1"));
    QCOMPARE(form->chart2->Point_count(0), std::size_t{10});
    QTest::mouseClick(Get<QPushButton>("button_start"), Qt::LeftButton);
    QCOMPARE(Get<QPushButton>("button_start")->text(), QStringLiteral("Cancel"));
    QTRY_COMPARE_WITH_TIMEOUT(Get<QLabel>("label_etat_swarm")->text(), QStringLiteral("Done..."), 60000);
    QCOMPARE(Get<QPushButton>("button_start")->text(), QStringLiteral("Evolve"));
    QCOMPARE(Get<QProgressBar>("progressBar1")->value(), 100);
    QVERIFY(messages.Texts().empty());

    // The grid shows the fit; the example's constants are Rmax 100, Kd 1e-8, Rkd 2.
    auto* grid = Get<QTableWidget>("dataGridView_variable");
    const std::vector<double> result = form->All_data_pass.Central_variable.at(0).All_val_Result;
    QCOMPARE(result.size(), std::size_t{3});
    // Six significant digits, as the interval beside it: the exact values are in the store.
    for (int row = 0; row < 3; ++row) {
      const double value = result[static_cast<std::size_t>(row)];
      QCOMPARE(Cell(grid, row, 3), QString::fromStdString(Brenvale::Format_general(value, 6, Brenvale::Point_locale())));
      bool read = false;
      QVERIFY(std::abs(Cell(grid, row, 3).toDouble(&read) - value) <= 5e-6 * std::abs(value));
      QVERIFY(read);
    }
    QVERIFY(std::abs(result[0] - 100.0) < 10.0);
    QVERIFY(result[1] > 5e-9 && result[1] < 2e-8);

    // The Graph chart: the measured points, the model's curve over their range on a logarithmic
    // concentration axis, and the residuals under it on the same axis.
    Brenvale::Chart& chart = *form->chart2;
    Brenvale::Chart& residuals = *form->chart_residuals;
    QCOMPARE(chart.Series_count(), std::size_t{3});
    QCOMPARE(chart.Series_name(0), std::string("Source 1"));
    QCOMPARE(chart.Series_name(1), std::string("Source 1 fit"));
    QCOMPARE(chart.Series_name(2), std::string("fit"));
    QCOMPARE(chart.Look_of(0).Style, Brenvale::Series_style::Points);
    QCOMPARE(chart.Look_of(1).Style, Brenvale::Series_style::Line);
    QVERIFY(chart.Look_of(0).In_legend && !chart.Look_of(1).In_legend && chart.Look_of(2).In_legend);
    QCOMPARE(chart.Look_of(1).Colour.hue(), chart.Look_of(0).Colour.hue());
    QCOMPARE(chart.Point_count(0), std::size_t{10});
    const Brenvale::list_donnee& data = form->All_data_pass.Rep_Bloc_donnee.at(0).Rep_donnee.at(0);
    const auto model = [&](double x) { return result[2] + result[0] * x / (x + result[1]); };
    QVERIFY(chart.Point_count(1) > 100);
    for (std::size_t i = 0; i < chart.Point_count(1); ++i) {
      const Chart_point fit = chart.Point(1, i);
      QVERIFY(std::abs(fit.Y - model(fit.X)) < 1e-9 * std::abs(model(fit.X)));
    }
    QCOMPARE(chart.Point(1, 0).X, data.Cli_Val_X[0]);
    QCOMPARE(chart.Point(1, chart.Point_count(1) - 1).X, data.Cli_Val_X[9]);
    QVERIFY(chart.Axis_logarithmic(Brenvale::Chart_axis::X));
    QCOMPARE(chart.Axis_title(Brenvale::Chart_axis::X), std::string("Concentration (M)"));
    QCOMPARE(chart.Axis_title(Brenvale::Chart_axis::Y), std::string("Response (RU)"));
    QVERIFY(Inside_axes(chart, 0));
    QCOMPARE(residuals.Series_count(), std::size_t{2});
    QCOMPARE(residuals.Series_name(1), std::string("Source 1 residuals"));
    QCOMPARE(residuals.Point_count(1), std::size_t{10});
    for (std::size_t i = 0; i < 10; ++i) {
      const Chart_point r = residuals.Point(1, i);
      QCOMPARE(r.X, data.Cli_Val_X[i]);
      QVERIFY(std::abs(r.Y - (data.Cli_Val_Y[i] - model(r.X))) < 1e-9);
    }
    QCOMPARE(residuals.Axis_title(Brenvale::Chart_axis::Y), std::string("Residual (RU)"));
    QVERIFY(residuals.Axis_logarithmic(Brenvale::Chart_axis::X));
    QCOMPARE(residuals.Axis_minimum(Brenvale::Chart_axis::X), chart.Axis_minimum(Brenvale::Chart_axis::X));
    QCOMPARE(residuals.Axis_maximum(Brenvale::Chart_axis::X), chart.Axis_maximum(Brenvale::Chart_axis::X));
    QVERIFY(Inside_axes(residuals, 1));
    // Shown, the two charts put one concentration at one pixel column, though their Y labels differ.
    form->tabControl1->setCurrentIndex(1);
    const auto column = [](const Brenvale::Chart& c, double x) {
      return c.Widget()->mapTo(c.Widget()->window(), c.Value_to_pixel(x, 0.0).toPoint()).x();
    };
    for (double x : {data.Cli_Val_X[0], data.Cli_Val_X[9]}) {
      QTRY_VERIFY(std::abs(column(chart, x) - column(residuals, x)) <= 1);
    }
    QVERIFY(column(chart, data.Cli_Val_X[9]) - column(chart, data.Cli_Val_X[0]) > 500);
    // Each measured point is painted as a marker of its source's colour, more than the line through it.
    QApplication::processEvents();
    const QImage painted = chart.Widget()->grab().toImage();
    const QColor colour = chart.Look_of(0).Colour;
    for (std::size_t i = 0; i < 10; ++i) {
      const QPoint centre = chart.Value_to_pixel(data.Cli_Val_X[i], data.Cli_Val_Y[i]).toPoint();
      int coloured = 0;
      for (int dy = -3; dy <= 3; ++dy) {
        for (int dx = -3; dx <= 3; ++dx) {
          const QColor c = painted.pixelColor(centre + QPoint(dx, dy));
          if (c.saturation() > 120 && std::abs(c.hue() - colour.hue()) < 15) ++coloured;
        }
      }
      QVERIFY2(coloured >= 25, qPrintable(QString("point %1: %2 pixels").arg(i).arg(coloured)));
    }

    // The read-outs: the fit's sum of squared residuals and R², from the data as written out here.
    const Kd_sums sums = Kd_sums_of(data, result);
    QVERIFY(std::abs(Get<QLabel>("Fit_Square")->text().toDouble() - sums.ssr) < 1e-6 * sums.ssr);
    QVERIFY(std::abs(Get<QLabel>("Correlation_Coef")->text().toDouble() - (1.0 - sums.ssr / sums.sst)) < 1e-8);
    QVERIFY(Get<QLabel>("KD_value")->isHidden() && Get<QLabel>("label_KD")->isHidden());
    for (int row = 0; row < 3; ++row) QVERIFY(!Cell(grid, row, 4).isEmpty());
    // The repetitions table: the one repetition, best.
    auto* table = Get<QTableWidget>("dataGridView_repetitions");
    QCOMPARE(table->rowCount(), 1);
    QCOMPARE(Cell(table, 0, 0), QStringLiteral("1"));
    QCOMPARE(Cell(table, 0, 1), QStringLiteral("best"));
    QCOMPARE(Cell(table, 0, 5), Get<QLabel>("Fit_Square")->text());

    // A second run replaces the series instead of adding more of the same names.
    QTest::mouseClick(Get<QPushButton>("button_start"), Qt::LeftButton);
    QTRY_COMPARE_WITH_TIMEOUT(Get<QPushButton>("button_start")->text(), QStringLiteral("Evolve"), 60000);
    QCOMPARE(chart.Series_count(), std::size_t{3});
    QCOMPARE(residuals.Series_count(), std::size_t{2});
  }

  // The grid's statistics columns of the best repetition: a standard error and a 95 % interval around
  // each value, and the mark of a value at its bound, which has no interval.
  void grid_shows_uncertainty_and_bounds() {
    Type_kd_settings("300");
    Load_kd_example();
    form->Run_engine = [](std::unique_ptr<Tessel::Data_analyse>& job, std::uint32_t) {
      job->All_val_Result = {500.0, 1e-8, 2.0};  // Rmax at its upper bound
    };
    QTest::mouseClick(Get<QPushButton>("button_start"), Qt::LeftButton);
    QTRY_COMPARE_WITH_TIMEOUT(Get<QLabel>("label_etat_swarm")->text(), QStringLiteral("Done..."), 10000);
    auto* grid = Get<QTableWidget>("dataGridView_variable");
    QCOMPARE(grid->columnCount(), 7);
    QStringList headers;
    for (int c = 0; c < 7; ++c) headers << grid->horizontalHeaderItem(c)->text();
    QCOMPARE(headers, (QStringList{"Variable", "Min", "Max", "Result", "Std error", "95 % interval", "At bound"}));
    QCOMPARE(Grid_column(grid, 6), (QStringList{"yes", "", ""}));
    QCOMPARE(Cell(grid, 0, 5), QString());
    const double values[3] = {500.0, 1e-8, 2.0};
    for (int row = 1; row < 3; ++row) {
      const QByteArray trace = "row " + QByteArray::number(row);
      bool read = false;
      const double error = Cell(grid, row, 4).toDouble(&read);
      QVERIFY2(read && error > 0.0, trace);
      const QStringList ends = Cell(grid, row, 5).split(QStringLiteral(" to "));
      QVERIFY2(ends.size() == 2, trace);
      QVERIFY2(ends[0].toDouble() < values[row] && values[row] < ends[1].toDouble(), trace);
    }
    // A value typed into the statistics columns is not kept: they are read-outs.
    QVERIFY(!(grid->item(0, 4)->flags() & Qt::ItemIsEditable));
  }

  // Beside the repetitions, the figures of the fit drawn: each constant's error, t-value and intervals,
  // the residuals' tests and the notes, as its fits.csv row has them; choosing another repetition shows
  // its figures, and another type clears them.
  void figures_of_the_fit_drawn_are_its_fits_csv_row() {
    Type_kd_settings("300");
    Type("textBox_Nb_test", "2");
    Load_kd_example();
    form->Run_seed = 4;
    // Each repetition ends somewhere else, so that the figures shown tell them apart.
    Get<QCheckBox>("checkBox_refine")->setChecked(false);
    form->Run_engine = [](std::unique_ptr<Tessel::Data_analyse>& job, std::uint32_t seed) {
      job->All_val_Result = {95.0 + seed, 1.1e-8, 2.0};
    };
    QTest::mouseClick(Get<QPushButton>("button_start"), Qt::LeftButton);
    QTRY_COMPARE_WITH_TIMEOUT(Get<QLabel>("label_etat_swarm")->text(), QStringLiteral("Done..."), 60000);
    QVERIFY(form->Run_fits.at(0).Values != form->Run_fits.at(1).Values);
    QCOMPARE(Get<QLabel>("label_repetitions")->text(), QStringLiteral("Repetitions, best first (choose one to draw its fit)"));
    const Brenvale::Test_type_row& type = Brenvale::Test_type_of(Brenvale::Test_type::Kd);
    auto* constants = Get<QTableWidget>("dataGridView_constants");
    auto* goodness = Get<QTableWidget>("dataGridView_goodness");
    auto* correlations = Get<QTableWidget>("dataGridView_correlations");
    auto* tabs = Get<QTabWidget>("tabWidget_figures");
    QCOMPARE(tabs->count(), 3);
    QCOMPARE(tabs->tabText(0), QStringLiteral("Constants"));
    QCOMPARE(tabs->tabText(1), QStringLiteral("Goodness of fit"));
    QCOMPARE(tabs->tabText(2), QStringLiteral("Correlations"));
    // A line of fits.csv, its line break left out.
    const auto split = [](const std::string& line) {
      return Brenvale::testing::Csv_cells(line.substr(0, line.find('\n')));
    };
    const std::vector<std::string> header = split(Brenvale::Fits_csv_header(type));
    // A figure shown with some digits against the exact one; "n/a" where the row has none.
    const auto near = [](const QString& shown, const std::string& exact, double relative) {
      if (exact.empty()) return shown == QStringLiteral("n/a");
      bool read = false;
      const double a = shown.toDouble(&read);
      return read && std::abs(a - std::stod(exact)) <= relative * std::abs(std::stod(exact));
    };
    QCOMPARE(form->Run_fits.size(), std::size_t{2});
    auto* table = Get<QTableWidget>("dataGridView_repetitions");
    for (const int r : {0, 1}) {
      table->selectRow(r);
      QVERIFY(form->Drawn_fit);
      const Brenvale::Fit_record& record = form->Run_fits[*form->Drawn_fit];
      QCOMPARE(Cell(table, r, 0), QString::number(record.Repetition));
      const std::vector<std::string> row = split(Brenvale::Fits_csv_row(type, record));
      QCOMPARE(row.size(), header.size());
      const auto cell = [&](const std::string& name) {
        for (std::size_t c = 0; c < header.size(); ++c) {
          if (header[c] == name) return row[c];
        }
        qFatal("no column %s", name.c_str());
      };
      QStringList columns;
      for (int c = 0; c < constants->columnCount(); ++c) columns << constants->horizontalHeaderItem(c)->text();
      QCOMPARE(columns, (QStringList{"Constant", "Value", "Unit", "Std error", "t-value", "95 % interval",
                                     "Correlated-noise 95 % interval", "At bound"}));
      QCOMPARE(Grid_column(constants, 0), (QStringList{"Rmax", "Kd", "Rkd"}));
      QCOMPARE(Grid_column(constants, 2), (QStringList{"RU", "M", "RU"}));
      for (int j = 0; j < 3; ++j) {
        const std::string name = Cell(constants, j, 0).toStdString();
        const QByteArray trace = QByteArray::number(r) + " " + QByteArray::fromStdString(name);
        QVERIFY2(near(Cell(constants, j, 1), cell(name), 1e-5), trace);
        QVERIFY2(near(Cell(constants, j, 3), cell(name + "_se"), 0.05), trace);
        QVERIFY2(near(Cell(constants, j, 4), cell(name + "_t"), 0.005), trace);
        const QStringList ends = Cell(constants, j, 5).split(QStringLiteral(" to "));
        QVERIFY2(ends.size() == 2 && near(ends[0], cell(name + "_ci_low"), 1e-5) &&
                     near(ends[1], cell(name + "_ci_high"), 1e-5),
                 trace);
        const QStringList robust = Cell(constants, j, 6).split(QStringLiteral(" to "));
        QVERIFY2(robust.size() == 2 && near(robust[0], cell(name + "_ci_low_robust"), 1e-5) &&
                     near(robust[1], cell(name + "_ci_high_robust"), 1e-5),
                 trace);
      }
      QVERIFY(near(Cell(goodness, 0, 1), cell("SSR"), 1e-6));
      QVERIFY(near(Cell(goodness, 2, 1), cell("residual_sd"), 1e-3));
      QVERIFY(near(Cell(goodness, 5, 1), cell("lag1_autocorrelation"), 1e-3));
      QVERIFY(near(Cell(goodness, 7, 1), cell("runs_test_p"), 1e-2));
      QCOMPARE(Cell(goodness, 4, 1).toStdString(), cell("n") + ", " + cell("p"));
      QCOMPARE(correlations->rowCount(), 3);
      for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 3; ++j) {
          const std::optional<double>& value = record.Statistics.Fit.Correlation[static_cast<std::size_t>(i * 3 + j)];
          QVERIFY(value ? std::abs(Cell(correlations, i, j).toDouble() - *value) <= 1e-4 : Cell(correlations, i, j).isEmpty());
        }
      }
      // Away from the minimum the residuals show structure: the caution on its line, the other notes
      // under it.
      const std::string caution = Tessel::Residual_caution(record.Statistics.Residuals);
      QVERIFY(!caution.empty());
      QCOMPARE(Get<QLabel>("label_fit_caution")->text().toStdString(), caution);
      QVERIFY(!Get<QLabel>("label_fit_caution")->isHidden());
      std::string notes = cell("notes");
      QVERIFY(notes.find(caution) != std::string::npos);
      for (const std::string& piece : {"; " + caution, caution + "; ", caution}) {
        if (const std::size_t at = notes.find(piece); at != std::string::npos) {
          notes.erase(at, piece.size());
          break;
        }
      }
      QCOMPARE(Get<QLabel>("label_fit_notes")->text().toStdString(), notes.empty() ? std::string() : "Notes: " + notes);
      QCOMPARE(Get<QLabel>("label_fit_notes")->isHidden(), notes.empty());
    }
    // Another type: no figure of this one's fit.
    Get<QComboBox>("comboBox_type_test")->setCurrentIndex(3);
    QCOMPARE(constants->rowCount(), 0);
    QCOMPARE(goodness->rowCount(), 0);
    QCOMPARE(correlations->rowCount(), 0);
    QVERIFY(messages.Texts().empty());
  }

  // "Profile intervals" ticked: a test type's fit gets its profile-likelihood intervals, in its fits.csv row
  // and in their own column of the figures.
  void profile_intervals_reach_the_figures() {
    Type_kd_settings("300");
    Load_kd_example();
    form->Run_seed = 2;
    Get<QCheckBox>("checkBox_profiles")->setChecked(true);
    QTest::mouseClick(Get<QPushButton>("button_start"), Qt::LeftButton);
    QTRY_COMPARE_WITH_TIMEOUT(Get<QLabel>("label_etat_swarm")->text(), QStringLiteral("Done..."), 60000);
    QVERIFY(messages.Texts().empty());
    QCOMPARE(form->Run_fits.size(), std::size_t{1});
    const Brenvale::Fit_record& record = form->Run_fits[0];
    auto* constants = Get<QTableWidget>("dataGridView_constants");
    QCOMPARE(constants->columnCount(), 9);
    QCOMPARE(constants->horizontalHeaderItem(7)->text(), QStringLiteral("Profile 95 % interval"));
    for (int j = 0; j < 3; ++j) {
      const Tessel::Quantity_intervals& q = record.Statistics.Intervals.at(static_cast<std::size_t>(j));
      QVERIFY(q.Low_profile && q.High_profile);
      const QStringList ends = Cell(constants, j, 7).split(QStringLiteral(" to "));
      QCOMPARE(ends.size(), 2);
      QVERIFY(std::abs(ends[0].toDouble() - *q.Low_profile) <= 1e-5 * std::abs(*q.Low_profile));
      QVERIFY(std::abs(ends[1].toDouble() - *q.High_profile) <= 1e-5 * std::abs(*q.High_profile));
    }
    // Unticked, the next run has none, and no such column.
    Get<QCheckBox>("checkBox_profiles")->setChecked(false);
    QTest::mouseClick(Get<QPushButton>("button_start"), Qt::LeftButton);
    QTRY_COMPARE_WITH_TIMEOUT(Get<QLabel>("label_etat_swarm")->text(), QStringLiteral("Done..."), 60000);
    QVERIFY(!form->Run_fits.at(0).Statistics.Intervals.at(0).Low_profile);
    QCOMPARE(constants->columnCount(), 8);
  }

  // A chart that follows another's X axis shows its range and scale and puts each X at the same pixel
  // column, whatever the width of either chart's Y labels; a logarithmic axis has room around its points.
  void charts_sharing_an_x_axis_line_up() {
    QWidget page;
    auto* layout = new QVBoxLayout(&page);
    Brenvale::Chart lead(&page, QStringLiteral("lead"));
    Brenvale::Chart follower(&page, QStringLiteral("follower"));
    layout->addWidget(lead.Widget());
    layout->addWidget(follower.Widget());
    page.resize(800, 600);
    page.show();
    QVERIFY(QTest::qWaitForWindowExposed(&page));
    lead.Add_points(0, {{2e-9, 1.0}, {3e-7, 2.0}});
    follower.Add_points(0, {{1e-9, -123456.7}, {1e-8, 123456.7}});
    follower.Follow_x_axis(&lead);
    lead.Set_axis_logarithmic(Brenvale::Chart_axis::X, true);
    QVERIFY(follower.Axis_logarithmic(Brenvale::Chart_axis::X));
    QCOMPARE(follower.Axis_minimum(Brenvale::Chart_axis::X), lead.Axis_minimum(Brenvale::Chart_axis::X));
    QCOMPARE(follower.Axis_maximum(Brenvale::Chart_axis::X), lead.Axis_maximum(Brenvale::Chart_axis::X));
    // Whole decades with a margin: 2e-9 to 3e-7 is shown from 1e-9 to 1e-6.
    QCOMPARE(lead.Axis_minimum(Brenvale::Chart_axis::X), 1e-9);
    QCOMPARE(lead.Axis_maximum(Brenvale::Chart_axis::X), 1e-6);
    const auto column = [&page](const Brenvale::Chart& c, double x) {
      return c.Widget()->mapTo(&page, c.Value_to_pixel(x, 0.0).toPoint()).x();
    };
    QTRY_VERIFY(std::abs(column(lead, 1e-8) - column(follower, 1e-8)) <= 1);
    QVERIFY(std::abs(column(lead, 1e-7) - column(follower, 1e-7)) <= 1);
    // Its own points still set its Y axis.
    QVERIFY(follower.Axis_maximum(Brenvale::Chart_axis::Y) > 123456.7);
    // Followed no more, it scales to its own points again.
    follower.Follow_x_axis(nullptr);
    follower.Set_axis_logarithmic(Brenvale::Chart_axis::X, false);
    QVERIFY(follower.Axis_maximum(Brenvale::Chart_axis::X) < 1e-7);
  }

  // "Defaults" puts back, for the chosen test type, every setting and bound the user changed; the
  // "Result" column stays.
  void defaults_button_restores_the_built_in_settings() {
    auto* grid = Get<QTableWidget>("dataGridView_variable");
    for (int type : {3, 0, 2, 1}) {
      const QByteArray trace = "type " + QByteArray::number(type);
      Get<QComboBox>("comboBox_type_test")->setCurrentIndex(type);
      for (const auto& [name, text] : kDefault_boxes) Type(name, "7");
      for (int row = 0; row < grid->rowCount(); ++row) {
        grid->item(row, 1)->setText("-3");
        grid->item(row, 2)->setText("x");
      }
      grid->setItem(0, 3, new QTableWidgetItem("42"));
      QTest::mouseClick(Get<QPushButton>("button_defaults"), Qt::LeftButton);
      for (const auto& [name, text] : kDefault_boxes) {
        QVERIFY2(Get<QLineEdit>(name)->text() == text, trace + " " + name);
      }
      QVERIFY2(Grid_column(grid, 1) == kDefault_grids[type].min, trace);
      QVERIFY2(Grid_column(grid, 2) == kDefault_grids[type].max, trace);
      QVERIFY2(Cell(grid, 0, 3) == QStringLiteral("42"), trace);
    }
    QVERIFY(messages.Texts().empty());
  }

  // Rmax and the levels are bounded from the largest response of the curves loaded: each load sets them
  // in the cells that still hold the defaults' own text, and leaves a cell the user typed in.
  void loaded_curves_set_the_bounds_that_depend_on_them() {
    auto* grid = Get<QTableWidget>("dataGridView_variable");
    Get<QComboBox>("comboBox_type_test")->setCurrentIndex(3);
    grid->item(4, 2)->setText("50");    // Rfinal Max, typed
    grid->item(1, 1)->setText("1000");  // Kon Min, typed: no bound of the data
    Type("textBox_concentration", "1e-7");
    Type("textBox_file_path", QString::fromStdString(source_dir + "/examples/kinetics/assoc_100nM.txt"));
    QTest::mouseClick(Get<QPushButton>("button_load_path"), Qt::LeftButton);
    // Its largest response is 87.8112 RU: Rmax up to ten times that, the levels within it, rounded
    // away from zero to two significant digits.
    QCOMPARE(Grid_column(grid, 1), (QStringList{"0", "1000", "1E-06", "-88", "-88"}));
    QCOMPARE(Grid_column(grid, 2), (QStringList{"880", "100000000", "1", "88", "50"}));
    Get<QComboBox>("comboBox_path_attribu")->setCurrentIndex(1);
    Type("textBox_file_path", QString::fromStdString(source_dir + "/examples/kinetics/dissoc_100nM.txt"));
    QTest::mouseClick(Get<QPushButton>("button_load_path"), Qt::LeftButton);
    QCOMPARE(Grid_column(grid, 2), (QStringList{"880", "100000000", "1", "88", "50"}));
    QTest::mouseClick(Get<QPushButton>("button_defaults"), Qt::LeftButton);
    QCOMPARE(Grid_column(grid, 1), (QStringList{"0", "100", "1E-06", "-88", "-88"}));
    QCOMPARE(Grid_column(grid, 2), (QStringList{"880", "100000000", "1", "88", "88"}));
    // Another test type takes its bounds from the same curves.
    Get<QComboBox>("comboBox_type_test")->setCurrentIndex(0);
    QCOMPARE(Grid_column(grid, 1), (QStringList{"0", "1E-12", "-88"}));
    QCOMPARE(Grid_column(grid, 2), (QStringList{"880", "0.001", "88"}));
    QVERIFY(messages.Texts().empty());
  }

  // A newcomer's fit: the data loaded, "Evolve" pressed, nothing typed. Every seed reaches the
  // least-squares minimum of the example.
  void data_and_evolve_alone_reach_the_minimum_of_the_example() {
    Load_kd_example();
    auto* grid = Get<QTableWidget>("dataGridView_variable");
    // The example's largest response is 98.348 RU.
    QCOMPARE(Grid_column(grid, 2), (QStringList{"990", "0.001", "99"}));
    for (std::uint32_t seed : {1u, 2u, 3u}) {
      form->Run_seed = seed;
      QTest::mouseClick(Get<QPushButton>("button_start"), Qt::LeftButton);
      QTRY_COMPARE_WITH_TIMEOUT(Get<QLabel>("label_etat_swarm")->text(), QStringLiteral("Done..."), 60000);
      const Brenvale::Variable& set = form->All_data_pass.Central_variable.at(0);
      QVERIFY2(set.Fit_Result >= kKd_example_minimum * (1 - 1e-9) && set.Fit_Result <= kKd_example_minimum * (1 + 1e-9),
               QByteArray::number(set.Fit_Result, 'g', 17));
      QCOMPARE(set.Nb_Itera_Max, 5u);
      const std::vector<double> shown = Result_column();
      QCOMPARE(shown.size(), std::size_t{3});
      // To the six digits the grid shows.
      for (std::size_t i = 0; i < 3; ++i) {
        QVERIFY(std::abs(shown[i] - set.All_val_Result[i]) <= 5e-6 * std::abs(set.All_val_Result[i]));
      }
      QVERIFY(std::abs(set.All_val_Result[0] - 100.0) < 1.0);
      QVERIFY(std::abs(set.All_val_Result[1] - 1e-8) < 1e-9);
    }
    QVERIFY(messages.Texts().empty());
  }

  // Without "Refine" the run shows the swarm's own figures: those of the engine alone with the seed.
  void refine_unticked_gives_the_swarms_own_figures() {
    Load_kd_example();
    form->Run_seed = 5;
    Get<QCheckBox>("checkBox_refine")->setChecked(false);
    QTest::mouseClick(Get<QPushButton>("button_start"), Qt::LeftButton);
    QTRY_COMPARE_WITH_TIMEOUT(Get<QLabel>("label_etat_swarm")->text(), QStringLiteral("Done..."), 60000);
    const Brenvale::Variable swarm = form->All_data_pass.Central_variable.at(0);

    // The same job handed to the engine directly.
    Brenvale::Run_inputs inputs;
    inputs.store = &form->All_data_pass;
    inputs.reader = form->Reader;
    inputs.data_path_present = true;
    auto job = std::make_unique<Tessel::Data_analyse>();
    QVERIFY(!Brenvale::Build_job_data(inputs, *job));
    Brenvale::Write_settings_and_bounds(swarm, 0, *job);
    Tessel::Abatur(job, 5);
    QCOMPARE(swarm.All_val_Result.size(), std::size_t{3});
    for (std::size_t i = 0; i < 3; ++i) {
      QVERIFY(std::memcmp(&swarm.All_val_Result[i], &job->All_val_Result[i], sizeof(double)) == 0);
    }
    QVERIFY(std::memcmp(&swarm.Fit_Result, &job->Fit_Result, sizeof(double)) == 0);

    // Ticked again, the same seed is refined to the minimum, below the swarm's own figure.
    Get<QCheckBox>("checkBox_refine")->setChecked(true);
    QTest::mouseClick(Get<QPushButton>("button_start"), Qt::LeftButton);
    QTRY_COMPARE_WITH_TIMEOUT(Get<QLabel>("label_etat_swarm")->text(), QStringLiteral("Done..."), 60000);
    const double refined = form->All_data_pass.Central_variable.at(0).Fit_Result;
    QVERIFY(refined <= kKd_example_minimum * (1 + 1e-9));
    QVERIFY(swarm.Fit_Result > refined);
  }

  void second_click_cancels_the_run() {
    Type_kd_settings("2000");
    Type("textBox_Nb_test", "1000");
    Load_kd_example();
    auto* start = Get<QPushButton>("button_start");
    QTest::mouseClick(start, Qt::LeftButton);
    QVERIFY(form->Run_active());
    QCOMPARE(Get<QLabel>("label_etat_swarm")->text(), QStringLiteral("Running..."));
    // The store stays as the run found it: its actions are kept back.
    for (const char* name : {"button_load_path", "textBox_import_path", "comboBox_type_test", "checkBox_Multi_source"}) {
      QVERIFY2(!Get<QWidget>(name)->isEnabled(), name);
    }
    QTRY_VERIFY_WITH_TIMEOUT(Get<QProgressBar>("progressBar1")->value() >= 0, 1000);
    QTest::mouseClick(start, Qt::LeftButton);
    QCOMPARE(start->text(), QStringLiteral("Cancel"));
    QCOMPARE(Get<QLabel>("label_etat_swarm")->text(), QStringLiteral("Running..."));
    // The window says the run was stopped, not that it is done.
    QTRY_COMPARE_WITH_TIMEOUT(Get<QLabel>("label_etat_swarm")->text(), QStringLiteral("Cancelled..."), 60000);
    QCOMPARE(start->text(), QStringLiteral("Evolve"));
    QVERIFY(!form->Run_active());
    QVERIFY(Get<QProgressBar>("progressBar1")->value() < 100);
    for (const char* name : {"button_load_path", "textBox_import_path", "comboBox_type_test", "checkBox_Multi_source"}) {
      QVERIFY2(Get<QWidget>(name)->isEnabled(), name);
    }
  }

  // Each run starts from an empty bar, and a "Cancel" pressed while the run was active starts no new
  // one when it is let go after the run has ended.
  void a_late_cancel_starts_no_run_and_each_run_starts_at_zero() {
    Type_kd_settings("300");
    Type("textBox_Nb_test", "2");
    Load_kd_example();
    Test_engine& run = Steer_engine();
    auto* start = Get<QPushButton>("button_start");
    auto* bar = Get<QProgressBar>("progressBar1");
    QTest::mouseClick(start, Qt::LeftButton);
    QTRY_COMPARE_WITH_TIMEOUT(Get<QLabel>("label_etat_swarm")->text(), QStringLiteral("Done..."), 10000);
    QCOMPARE(bar->value(), 100);

    run.Hold_from(3);
    QTest::mouseClick(start, Qt::LeftButton);
    QVERIFY(form->Run_active());
    QCOMPARE(bar->value(), 0);
    QTRY_COMPARE_WITH_TIMEOUT(run.Started(), 3, 10000);
    QTest::mousePress(start, Qt::LeftButton);  // "Cancel", pressed while the run is under way
    run.Release();
    QTRY_VERIFY_WITH_TIMEOUT(!form->Run_active(), 10000);
    QCOMPARE(start->text(), QStringLiteral("Evolve"));
    QTest::mouseRelease(start, Qt::LeftButton);  // let go after the run's end
    QVERIFY(!form->Run_active());
    QTest::qWait(50);
    QCOMPARE(run.Started(), 4);
    // The next click is an "Evolve" again.
    QTest::mouseClick(start, Qt::LeftButton);
    QVERIFY(form->Run_active());
    QTRY_VERIFY_WITH_TIMEOUT(!form->Run_active(), 10000);
  }

  // Memory that runs out in the run's thread is a message, and the window goes on: an exception leaving
  // that thread would end the program.
  void memory_that_runs_out_in_a_run_is_a_message() {
    Load_kd_example();
    form->Run_engine = [](std::unique_ptr<Tessel::Data_analyse>&, std::uint32_t) { throw std::bad_alloc(); };
    QTest::mouseClick(Get<QPushButton>("button_start"), Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(!form->Run_active(), 10000);
    const std::vector<std::string> texts = messages.Texts();
    QCOMPARE(texts.size(), std::size_t{1});
    QVERIFY2(texts[0].starts_with("Error: Not enough memory for this run, "), texts[0].c_str());
    QCOMPARE(Get<QPushButton>("button_start")->text(), QStringLiteral("Evolve"));
  }

  // Another test type: its bounds from the curves it fits, and no figure of the last type's run beside
  // its empty grid.
  void a_type_change_leaves_no_figure_of_the_last_type() {
    Load_kd_example();
    Test_engine& run = Steer_engine();
    QTest::mouseClick(Get<QPushButton>("button_start"), Qt::LeftButton);
    QTRY_COMPARE_WITH_TIMEOUT(Get<QLabel>("label_etat_swarm")->text(), QStringLiteral("Done..."), 10000);
    QCOMPARE(run.Started(), 1);
    QVERIFY(Get<QLabel>("Fit_Square")->text() != QStringLiteral("NaN"));
    QCOMPARE(Get<QTableWidget>("dataGridView_repetitions")->rowCount(), 1);

    Get<QComboBox>("comboBox_type_test")->setCurrentIndex(2);
    QCOMPARE(Get<QLabel>("Fit_Square")->text(), QStringLiteral("NaN"));
    QCOMPARE(Get<QLabel>("Correlation_Coef")->text(), QStringLiteral("NaN"));
    QVERIFY(!Get<QLabel>("KD_value")->isVisible());
    QCOMPARE(Get<QTableWidget>("dataGridView_repetitions")->rowCount(), 0);
    QVERIFY(form->Run_fits.empty());

    // "Kon et Koff" with a dissociation curve far above its association: "Kon" fits the association
    // alone, and bounds its levels from it (87.8112 RU), as tessel-fit --type Kon does.
    QTemporaryDir folder;
    const QString high = folder.filePath("high_dissoc.txt");
    {
      std::ofstream out(high.toStdString());
      out << "0\t500\n1\t400\n2\t300\n";
    }
    auto* grid = Get<QTableWidget>("dataGridView_variable");
    Get<QComboBox>("comboBox_type_test")->setCurrentIndex(3);
    Type("textBox_concentration", "1e-7");
    Type("textBox_file_path", QString::fromStdString(source_dir + "/examples/kinetics/assoc_100nM.txt"));
    QTest::mouseClick(Get<QPushButton>("button_load_path"), Qt::LeftButton);
    Get<QComboBox>("comboBox_path_attribu")->setCurrentIndex(1);
    Type("textBox_file_path", high);
    QTest::mouseClick(Get<QPushButton>("button_load_path"), Qt::LeftButton);
    QCOMPARE(Grid_column(grid, 2), (QStringList{"5000", "100000000", "1", "500", "500"}));
    Get<QComboBox>("comboBox_type_test")->setCurrentIndex(1);
    QCOMPARE(Grid_column(grid, 1), (QStringList{"0", "100", "1E-06", "-88"}));
    QCOMPARE(Grid_column(grid, 2), (QStringList{"880", "100000000", "1", "88"}));
    QVERIFY(messages.Texts().empty());
  }

  void closing_during_a_run_waits_for_it() {
    Type_kd_settings("2000");
    Type("textBox_Nb_test", "1000");
    Load_kd_example();
    QTest::mouseClick(Get<QPushButton>("button_start"), Qt::LeftButton);
    QVERIFY(form->Run_active());
    QTest::qWait(50);
    form.reset();  // must neither hang nor touch freed controls
  }

  // The run works on its own copy: the window's store gets the results once the run has ended, though
  // the grid shows each repetition's results as they come.
  void run_results_reach_the_store_at_completion() {
    Type_kd_settings("300");
    Type("textBox_Nb_test", "2");
    Load_kd_example();
    Test_engine& run = Steer_engine();
    run.Hold_from(2);
    QTest::mouseClick(Get<QPushButton>("button_start"), Qt::LeftButton);
    const std::vector<double> before = form->All_data_pass.Central_variable.at(0).All_val_Result;
    QTRY_COMPARE_WITH_TIMEOUT(Get<QProgressBar>("progressBar1")->value(), 50, 10000);
    QTRY_COMPARE_WITH_TIMEOUT(run.Started(), 2, 10000);
    const std::vector<Test_engine::Call_seen> seen = run.Seen();
    QCOMPARE(Result_column(), Test_engine::Results(seen.at(0), 1));
    QCOMPARE(form->All_data_pass.Central_variable.at(0).All_val_Result, before);
    QVERIFY(form->Run_active());

    run.Release();
    QTRY_COMPARE_WITH_TIMEOUT(Get<QLabel>("label_etat_swarm")->text(), QStringLiteral("Done..."), 10000);
    const Brenvale::Variable& set = form->All_data_pass.Central_variable.at(0);
    QCOMPARE(set.All_val_Result, Test_engine::Results(seen.at(1), 2));
    QCOMPARE(set.Fit_Result, 2.0);
    // The grid then shows the best repetition, here the first: the lower sum of squares on the data.
    const Brenvale::list_donnee& data = form->All_data_pass.Rep_Bloc_donnee.at(0).Rep_donnee.at(0);
    const double first = Kd_sums_of(data, Test_engine::Results(seen.at(0), 1)).ssr;
    const double second = Kd_sums_of(data, Test_engine::Results(seen.at(1), 2)).ssr;
    QVERIFY(first < second);
    QCOMPARE(Result_column(), Test_engine::Results(seen.at(0), 1));
    QCOMPARE(form->Run_fits.size(), std::size_t{2});
    QCOMPARE(form->Drawn_fit, std::optional<std::size_t>(0));
    auto* table = Get<QTableWidget>("dataGridView_repetitions");
    QCOMPARE(table->rowCount(), 2);
    QCOMPARE((QStringList{Cell(table, 0, 0), Cell(table, 0, 1), Cell(table, 1, 0), Cell(table, 1, 1)}),
             (QStringList{"1", "best", "2", ""}));

    // Choosing the other repetition draws its fit; the grid keeps the best.
    const auto fitted_y = [&] { return form->chart2->Point(1, 0).Y; };
    const double best_y = fitted_y();
    table->selectRow(1);
    QCOMPARE(form->Drawn_fit, std::optional<std::size_t>(1));
    const std::vector<double> r2 = Test_engine::Results(seen.at(1), 2);
    const double x0 = form->chart2->Point(1, 0).X;
    QVERIFY(std::abs(fitted_y() - (r2[2] + r2[0] * x0 / (x0 + r2[1]))) < 1e-9 * std::abs(fitted_y()));
    QVERIFY(fitted_y() != best_y);
    QCOMPARE(Result_column(), Test_engine::Results(seen.at(0), 1));

    // A new load draws the curves alone; the chosen repetition can then be drawn over them again.
    Load_kd_example();
    QCOMPARE(form->chart2->Series_count(), std::size_t{1});
    QCOMPARE(form->Drawn_fit, std::nullopt);
    QVERIFY(table->selectedItems().isEmpty());
    table->selectRow(1);
    QCOMPARE(form->Drawn_fit, std::optional<std::size_t>(1));
    QCOMPARE(form->chart2->Series_count(), std::size_t{3});
  }

  // What the window's store and fields hold after "Evolve" does not reach the run under way.
  void editing_the_window_during_a_run_does_not_change_it() {
    Type_kd_settings("300");
    Type("textBox_Nb_test", "3");
    Load_kd_example();
    Test_engine& run = Steer_engine();
    run.Hold_from(1);
    QTest::mouseClick(Get<QPushButton>("button_start"), Qt::LeftButton);
    QTRY_COMPARE_WITH_TIMEOUT(run.Started(), 1, 10000);
    const Test_engine::Call_seen first = run.Seen().at(0);
    QCOMPARE(first.min, (std::vector<double>{1, 1e-11, -10}));
    QCOMPARE(first.max, (std::vector<double>{500, 1e-5, 10}));
    QCOMPARE(first.iterations, 300u);

    Brenvale::Tot_data& store = form->All_data_pass;
    store.Central_variable.at(0).All_val_Max = {9.0, 9.0, 9.0};
    store.Central_variable.at(0).Nb_Itera_Max = 7;
    store.Nb_itera_a_faire = 50;
    for (double& y : store.Rep_Bloc_donnee.at(0).Rep_donnee.at(0).Cli_Val_Y) y = 0.0;
    store.Type_test = 2;
    Type("textBox_nb_iteration", "7");
    Get<QTableWidget>("dataGridView_variable")->item(0, 2)->setText("9");
    run.Release();
    QTRY_COMPARE_WITH_TIMEOUT(Get<QLabel>("label_etat_swarm")->text(), QStringLiteral("Done..."), 10000);

    const std::vector<Test_engine::Call_seen> seen = run.Seen();
    QCOMPARE(seen.size(), std::size_t{3});
    for (const Test_engine::Call_seen& call : seen) {
      QCOMPARE(call.min, first.min);
      QCOMPARE(call.max, first.max);
      QCOMPARE(call.iterations, 300u);
      QCOMPARE(call.data_sum, first.data_sum);
    }
    QCOMPARE(Get<QProgressBar>("progressBar1")->value(), 100);
    // The results come back; the window's own edits stay.
    QCOMPARE(store.Central_variable.at(0).All_val_Result, Test_engine::Results(first, 3));
    QCOMPARE(store.Central_variable.at(0).All_val_Max, (std::vector<double>{9.0, 9.0, 9.0}));
    QCOMPARE(store.Nb_itera_a_faire, 50);
  }

  // The run's reports come as queued calls, in the order the run made them, on the window thread.
  void progress_arrives_in_order_on_the_window_thread() {
    Type_kd_settings("300");
    Type("textBox_Nb_test", "20");
    Load_kd_example();
    Steer_engine();
    std::vector<std::array<std::int32_t, 2>> pairs;
    std::vector<QThread*> threads;
    form->Progress_bar1_update = [&](const std::array<std::int32_t, 2>& pair) {
      pairs.push_back(pair);
      threads.push_back(QThread::currentThread());
    };
    QTest::mouseClick(Get<QPushButton>("button_start"), Qt::LeftButton);
    QTRY_COMPARE_WITH_TIMEOUT(Get<QLabel>("label_etat_swarm")->text(), QStringLiteral("Done..."), 10000);
    std::vector<std::array<std::int32_t, 2>> expected;
    for (std::int32_t done = 1; done <= 20; ++done) expected.push_back({20, done});
    QCOMPARE(pairs, expected);
    QCOMPARE(threads, std::vector<QThread*>(20, QApplication::instance()->thread()));
  }

  // Closing waits only for the engine call under way, and runs no event loop meanwhile: a call
  // queued to another object is still waiting afterwards.
  void closing_mid_run_returns_with_the_engine_call_under_way() {
    Type_kd_settings("300");
    Type("textBox_Nb_test", "1000");
    Load_kd_example();
    Test_engine& run = Steer_engine();
    run.Sleep_each(std::chrono::milliseconds(300));
    QTest::mouseClick(Get<QPushButton>("button_start"), Qt::LeftButton);
    QTRY_COMPARE_WITH_TIMEOUT(run.Started(), 2, 10000);
    QObject probe;
    bool delivered = false;
    QMetaObject::invokeMethod(&probe, [&] { delivered = true; }, Qt::QueuedConnection);
    QElapsedTimer closing;
    closing.start();
    form.reset();
    // 1000 calls of 300 ms would take five minutes; the one under way ends within 300 ms.
    QVERIFY2(closing.elapsed() < 5000, QByteArray::number(closing.elapsed()));
    QCOMPARE(run.Started(), 2);
    QVERIFY(!delivered);
    QCoreApplication::processEvents();
    QVERIFY(delivered);
  }

  // The window's run is the run on its own: with the same seed, the same figures to the last bit.
  void same_seed_gives_the_same_fit_as_the_run_on_its_own() {
    Type_kd_settings("300");
    Type("textBox_Nb_test", "2");
    Load_kd_example();
    form->Run_seed = 7;
    QTest::mouseClick(Get<QPushButton>("button_start"), Qt::LeftButton);
    QTRY_COMPARE_WITH_TIMEOUT(Get<QLabel>("label_etat_swarm")->text(), QStringLiteral("Done..."), 60000);

    Brenvale::Tot_data alone = form->All_data_pass;
    alone.Central_variable.at(0).All_val_Result.assign(3, 0.0);
    alone.Central_variable.at(0).Fit_Result = 0.0;
    Brenvale::Run_inputs inputs;
    inputs.store = &alone;
    inputs.reader = form->Reader;
    inputs.data_path_present = true;
    inputs.seed = 7;
    Brenvale::Run_sink quiet;
    Brenvale::Run_analysis(inputs, quiet);
    const Brenvale::Variable& window = form->All_data_pass.Central_variable.at(0);
    const Brenvale::Variable& own = alone.Central_variable.at(0);
    QCOMPARE(window.All_val_Result.size(), std::size_t{3});
    for (std::size_t i = 0; i < 3; ++i) QVERIFY(std::memcmp(&window.All_val_Result[i], &own.All_val_Result[i], sizeof(double)) == 0);
    QVERIFY(std::memcmp(&window.Fit_Result, &own.Fit_Result, sizeof(double)) == 0);
    QCOMPARE(window.Social_Result, own.Social_Result);
    QCOMPARE(window.Cognitive_Result, own.Cognitive_Result);
    QCOMPARE(window.Contriction_Result, own.Contriction_Result);
    QCOMPARE(window.Meilleur_type_de_warm_Result, own.Meilleur_type_de_warm_Result);
    QCOMPARE(window.Nb_Parti_Vivante_Result, own.Nb_Parti_Vivante_Result);
    QCOMPARE(window.Nb_Parti_Morte_Result, own.Nb_Parti_Morte_Result);
    QCOMPARE(window.Nb_Tour_depuis_Purge_Result, own.Nb_Tour_depuis_Purge_Result);
    QCOMPARE(window.Nb_Tour_Vivant_Result, own.Nb_Tour_Vivant_Result);
  }

  // A run's message is a modal box on the window thread, while the window still says "Running...";
  // the window turns idle once the box is closed.
  void run_message_box_comes_before_the_idle_window() {
    Brenvale::Install_message_box();
    Type_kd_settings("300");  // no data loaded: the run stops with its data check
    QString text;
    QString label_while_shown;
    QString button_while_shown;
    QThread* shown_on = nullptr;
    QTimer closer;
    connect(&closer, &QTimer::timeout, [&] {
      auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
      if (box == nullptr) return;
      text = box->text();
      label_while_shown = Get<QLabel>("label_etat_swarm")->text();
      button_while_shown = Get<QPushButton>("button_start")->text();
      shown_on = QThread::currentThread();
      QTest::qWait(50);  // the run has long ended: the window must still wait for the box
      label_while_shown += " / " + Get<QLabel>("label_etat_swarm")->text();
      box->button(QMessageBox::Ok)->click();
    });
    closer.start(10);
    QTest::mouseClick(Get<QPushButton>("button_start"), Qt::LeftButton);
    QTRY_COMPARE_WITH_TIMEOUT(Get<QLabel>("label_etat_swarm")->text(), QStringLiteral("Done..."), 10000);
    QCOMPARE(text, QStringLiteral("Error: No Kd file path "));
    QCOMPARE(label_while_shown, QStringLiteral("Running... / Running..."));
    QCOMPARE(button_while_shown, QStringLiteral("Cancel"));
    QCOMPARE(shown_on, QApplication::instance()->thread());
    QCOMPARE(form->All_data_pass.String_dans_Box, std::string("Error: No Kd file path "));
    QVERIFY(!form->Run_active());
  }

  // The measured titration, 61,961 points: the result chart holds every point of the fit and draws a
  // few thousand; the series it replaces is deleted.
  void long_result_series_is_drawn_reduced_and_kept_whole() {
    const std::vector<T200_cycle> cycles = T200_cycles();
    QCOMPARE(cycles.size(), std::size_t{8});
    Brenvale::Set_file_chooser([&](const std::string&) {
      return std::optional<std::string>(source_dir + "/tests/fixtures/t200/kon_koff.txt");
    });
    QTest::mouseClick(Get<QLineEdit>("textBox_import_path"), Qt::LeftButton);
    Get<QCheckBox>("checkBox_Multi_source")->setChecked(true);
    Get<QSpinBox>("numericUpDown_nb_source")->setValue(8);
    for (const T200_cycle& c : cycles) {
      Get<QComboBox>("comboBox_path_attribu")->setCurrentIndex(0);
      Type("textBox_concentration", QString::fromStdString(c.molar));
      Type("textBox_file_path", QString::fromStdString(c.association));
      QTest::mouseClick(Get<QPushButton>("button_load_path"), Qt::LeftButton);
      Get<QComboBox>("comboBox_path_attribu")->setCurrentIndex(1);
      Type("textBox_file_path", QString::fromStdString(c.dissociation));
      QTest::mouseClick(Get<QPushButton>("button_load_path"), Qt::LeftButton);
    }
    QVERIFY(messages.Texts().empty());
    form->Run_engine = [](std::unique_ptr<Tessel::Data_analyse>& job, std::uint32_t) {
      job->All_val_Result = {127.69, 1940.9, 1.98319e-4, -0.316, -1.029};
    };
    Brenvale::Chart& chart = *form->chart2;
    auto* view = qobject_cast<QChartView*>(chart.Widget());
    QVERIFY(view != nullptr);
    form->tabControl1->setCurrentIndex(1);

    // Every point of a series kept, a few hundred drawn, in their order, with the first and the last.
    const auto kept_whole_drawn_reduced = [](const Brenvale::Chart& c, std::size_t series,
                                             const std::vector<Chart_point>& all, std::size_t most_drawn) {
      if (c.Point_count(series) != all.size()) return false;
      for (std::size_t i = 0; i < all.size(); ++i) {
        const Chart_point p = c.Point(series, i);
        if (p.X != all[i].X || p.Y != all[i].Y) return false;
      }
      const std::vector<Chart_point> drawn = c.Drawn_points(series);
      if (drawn.size() < 100 || drawn.size() > most_drawn) return false;
      std::size_t next = 0;
      for (const Chart_point& p : drawn) {
        while (next < all.size() && (all[next].X != p.X || all[next].Y != p.Y)) ++next;
        if (next == all.size()) return false;
        ++next;
      }
      return drawn.front().X == all.front().X && drawn.front().Y == all.front().Y && drawn.back().X == all.back().X &&
             drawn.back().Y == all.back().Y;
    };
    const std::vector<double> results = {127.69, 1940.9, 1.98319e-4, -0.316, -1.029};
    Brenvale::Chart& residuals = *form->chart_residuals;
    QPointer<QAbstractSeries> replaced;
    for (int fit = 1; fit <= 2; ++fit) {
      const QByteArray trace = "fit " + QByteArray::number(fit);
      QTest::mouseClick(Get<QPushButton>("button_start"), Qt::LeftButton);
      QTRY_COMPARE_WITH_TIMEOUT(Get<QLabel>("label_etat_swarm")->text(), QStringLiteral("Done..."), 10000);
      // Each cycle's data, fitted curve and residuals.
      QVERIFY2(chart.Series_count() == 8 + 8 + 1, trace);
      QVERIFY2(residuals.Series_count() == 1 + 8, trace);
      const Brenvale::Fit_curves curves = Brenvale::Fitted_curves(form->All_data_pass, results);
      std::size_t total = 0;
      for (std::size_t k = 0; k < 8; ++k) {
        const QByteArray cycle = trace + " cycle " + QByteArray::number(qulonglong(k + 1));
        const Brenvale::Rep_donnee_class& block = form->All_data_pass.Rep_Bloc_donnee.at(k);
        std::vector<Chart_point> measured;
        for (std::size_t c = 0; c < 2; ++c) {
          const Brenvale::list_donnee& curve = block.Rep_donnee.at(c);
          const double shift = c == 0 ? 0.0 : *block.Temps_fin_association;
          for (std::uint32_t i = 0; i < curve.Nb_value; ++i) {
            measured.push_back({shift + curve.Cli_Val_X[i], curve.Cli_Val_Y[i]});
          }
        }
        total += measured.size();
        const std::string label = Brenvale::Format_general(std::stod(cycles[k].molar), 4, Brenvale::Point_locale()) + " M";
        QVERIFY2(chart.Series_name(k) == label, qPrintable(cycle + " " + QByteArray::fromStdString(chart.Series_name(k))));
        QVERIFY2(kept_whole_drawn_reduced(chart, k, measured, 1500), cycle);
        QVERIFY2(chart.Series_name(8 + k) == label + " fit", cycle);
        QVERIFY2(chart.Point_count(8 + k) == curves.Sources[k].Fitted.size(), cycle);
        QVERIFY2(residuals.Series_name(1 + k) == label + " residuals", cycle);
        QVERIFY2(kept_whole_drawn_reduced(residuals, 1 + k, curves.Sources[k].Residuals, 1500), cycle);
      }
      QVERIFY2(total == 61961, trace);
      // The series of the first fit are deleted with it.
      QVERIFY2(replaced.isNull(), trace);
      for (QAbstractSeries* s : view->chart()->series()) {
        if (s->name() == QStringLiteral("2.771E-08 M fit")) replaced = s;
      }
      QVERIFY2(!replaced.isNull(), trace);
    }
    // "Kon et Koff": KD = Koff / Kon with its standard error, as "1.02179E-07 ± 2.9E-10 M".
    QVERIFY(!Get<QLabel>("KD_value")->isHidden() && !Get<QLabel>("label_KD")->isHidden());
    const QStringList kd = Get<QLabel>("KD_value")->text().split(QLatin1Char(' '));
    QCOMPARE(kd.size(), 4);
    QCOMPARE(kd[1], QStringLiteral("±"));
    QCOMPARE(kd[3], QStringLiteral("M"));
    QVERIFY(std::abs(kd[0].toDouble() / (results[2] / results[1]) - 1.0) < 1e-5);
    QVERIFY(kd[2].toDouble() > 0.0);
  }

  void data_load_controls_reach_the_store() {
    // Kon et Koff in two presses: slot 0 with its concentration, then slot 1.
    Get<QComboBox>("comboBox_type_test")->setCurrentIndex(3);
    Type("textBox_concentration", "1e-8");
    Type("textBox_file_path", QString::fromStdString(source_dir + "/examples/kinetics/assoc_10nM.txt"));
    QTest::mouseClick(Get<QPushButton>("button_load_path"), Qt::LeftButton);
    // Each source is named by its concentration.
    QCOMPARE(form->chart2->Series_name(0), std::string("1E-08 M"));
    QCOMPARE(form->chart2->Point_count(0), std::size_t{301});
    Get<QComboBox>("comboBox_path_attribu")->setCurrentIndex(1);
    Type("textBox_file_path", QString::fromStdString(source_dir + "/examples/kinetics/dissoc_10nM.txt"));
    QTest::mouseClick(Get<QPushButton>("button_load_path"), Qt::LeftButton);
    QCOMPARE(form->chart2->Series_count(), std::size_t{1});
    QCOMPARE(form->chart2->Series_name(0), std::string("1E-08 M"));
    QCOMPARE(form->chart2->Point_count(0), std::size_t{301 + 601});
    QCOMPARE(form->chart2->Axis_title(Brenvale::Chart_axis::X), std::string("Time (s)"));
    QVERIFY(!form->chart2->Axis_logarithmic(Brenvale::Chart_axis::X));
    QCOMPARE(form->All_data_pass.Rep_Bloc_donnee.at(0).Rep_donnee.at(1).Cli_Val_Z.at(0), 1e-8);
    QVERIFY(messages.Texts().empty());

    // Multi source: the source fields appear, and each load moves on to the next source.
    Get<QComboBox>("comboBox_type_test")->setCurrentIndex(0);
    Get<QCheckBox>("checkBox_Multi_source")->setChecked(true);
    for (const char* name : {"label_nb_source", "numericUpDown_nb_source", "label_no_source_load",
                             "numericUpDown_no_source_load"}) {
      QVERIFY2(Get<QWidget>(name)->isVisible(), name);
    }
    Get<QSpinBox>("numericUpDown_nb_source")->setValue(3);
    auto* source = Get<QSpinBox>("numericUpDown_no_source_load");
    QCOMPARE(source->maximum(), 3);
    QCOMPARE(form->All_data_pass.Nb_bloc_donnee, 3u);
    // Every source loaded so far is drawn, each in its own colour.
    const std::pair<int, std::size_t> steps[] = {{2, 1}, {3, 2}, {3, 3}};
    for (const auto& [expected, loaded] : steps) {
      Type("textBox_file_path", QString::fromStdString(source_dir + "/examples/kd/steady_state.txt"));
      QTest::mouseClick(Get<QPushButton>("button_load_path"), Qt::LeftButton);
      QCOMPARE(source->value(), expected);
      QVERIFY(Get<QLineEdit>("textBox_file_path")->text().isEmpty());
      QCOMPARE(form->chart2->Series_count(), loaded);
      for (std::size_t k = 0; k < loaded; ++k) {
        QCOMPARE(form->chart2->Series_name(k), "Source " + std::to_string(k + 1));
        QCOMPARE(form->chart2->Point_count(k), std::size_t{10});
        if (k > 0) QVERIFY(form->chart2->Look_of(k).Colour.hue() != form->chart2->Look_of(k - 1).Colour.hue());
      }
    }
    QVERIFY(form->chart2->Axis_logarithmic(Brenvale::Chart_axis::X));
    QCOMPARE(form->All_data_pass.Rep_Bloc_donnee.at(2).Rep_donnee.at(0).Nb_value, 10u);
    Get<QCheckBox>("checkBox_Multi_source")->setChecked(false);
    QVERIFY(source->isHidden());
    QVERIFY(messages.Texts().empty());
  }

  void directive_selected_through_the_chooser() {
    const std::string directives = source_dir + "/examples/directives/";
    std::vector<std::string> titles;
    std::string chosen;
    Brenvale::Set_file_chooser([&](const std::string& title) -> std::optional<std::string> {
      titles.push_back(title);
      return chosen;
    });
    // The window shows the directive's test type, whatever it showed before, with the set-up of that
    // choice; for "Kon et Koff" that names slot 0's file.
    struct Case {
      int shown_before;
      const char* file;
      int type;
      QStringList rows;
      QStringList entries;
      QString label;
      QString load_button;
      bool concentration;
    };
    const Case cases[] = {
        {-1, "kon_koff.txt", 3, {"Rmax", "Kon", "Koff", "Rini", "Rfinal"}, {"Kon", "Koff"}, "Kon file path",
         "Load Path + (M)", true},
        {0, "kon_koff.txt", 3, {"Rmax", "Kon", "Koff", "Rini", "Rfinal"}, {"Kon", "Koff"}, "Kon file path",
         "Load Path + (M)", true},
        {3, "kd.txt", 0, {"Rmax", "Kd", "Rkd"}, {"Kd"}, "Kd file path", "Load Path", false},
        {1, "koff.txt", 2, {"Koff", "Rfinal"}, {"Koff"}, "Koff file path", "Load Path", false},
        {2, "kon.txt", 1, {"Rmax", "Kon", "Koff", "Rini"}, {"Kon"}, "Kon file path", "Load Path + (M)", true},
    };
    for (const Case& c : cases) {
      const QByteArray trace = QByteArray(c.file) + " over type " + QByteArray::number(c.shown_before);
      Get<QComboBox>("comboBox_type_test")->setCurrentIndex(c.shown_before);
      chosen = directives + c.file;
      titles.clear();
      QTest::mouseClick(Get<QLineEdit>("textBox_import_path"), Qt::LeftButton);
      QVERIFY2(titles == std::vector<std::string>{"Directive File"}, trace);
      QVERIFY2(Get<QLineEdit>("textBox_import_path")->text() == QString::fromStdString(chosen), trace);
      QVERIFY2(Get<QComboBox>("comboBox_type_test")->currentIndex() == c.type, trace);
      QVERIFY2(Grid_column(Get<QTableWidget>("dataGridView_variable"), 0) == c.rows, trace);
      QVERIFY2(Entries(Get<QComboBox>("comboBox_path_attribu")) == c.entries, trace);
      QVERIFY2(Get<QComboBox>("comboBox_path_attribu")->currentIndex() == 0, trace);
      QVERIFY2(Get<QLabel>("label_filepath")->text() == c.label, trace);
      QVERIFY2(Get<QPushButton>("button_load_path")->text() == c.load_button, trace);
      QVERIFY2(Get<QLineEdit>("textBox_concentration")->isVisible() == c.concentration, trace);
      QVERIFY2(form->All_data_pass.Est_importer, trace);
      QVERIFY2(form->All_data_pass.Type_test == c.type, trace);
      QVERIFY2(form->All_data_pass.nb_ligne_in_import >= 1, trace);
    }
    const std::string path = directives + "kon_koff.txt";
    chosen = path;
    QTest::mouseClick(Get<QLineEdit>("textBox_import_path"), Qt::LeftButton);

    // A cancelled chooser changes nothing; another test type keeps the path but not the import.
    Brenvale::Set_file_chooser([](const std::string&) { return std::optional<std::string>(); });
    QTest::mouseClick(Get<QLineEdit>("textBox_import_path"), Qt::LeftButton);
    QCOMPARE(Get<QLineEdit>("textBox_import_path")->text(), QString::fromStdString(path));
    Get<QComboBox>("comboBox_type_test")->setCurrentIndex(2);
    QVERIFY(!form->All_data_pass.Est_importer);
    QCOMPARE(Get<QLineEdit>("textBox_import_path")->text(), QString::fromStdString(path));
  }

  // A directive selection sets the tab up as choosing its type in the list does; only the path label of
  // "Kon et Koff" differs while the list has no choice ("File path", not "Kon file path").
  void directive_selection_sets_up_as_the_type_list() {
    struct Setup {
      QStringList rows;
      bool concentration = false;
      QString load_button;
      QStringList entries;
      int chosen = -1;
      QString label;
      bool operator==(const Setup&) const = default;
    };
    const auto current = [this] {
      auto* grid = Get<QTableWidget>("dataGridView_variable");
      return Setup{Grid_column(grid, 0),
                   Get<QLineEdit>("textBox_concentration")->isVisible() && Get<QLabel>("label27")->isVisible(),
                   Get<QPushButton>("button_load_path")->text(),
                   Entries(Get<QComboBox>("comboBox_path_attribu")),
                   Get<QComboBox>("comboBox_path_attribu")->currentIndex(),
                   Get<QLabel>("label_filepath")->text()};
    };
    struct Case {
      int type;
      const char* file;
      const char* list_label;
      const char* directive_label;  // the directive shows its own type in the list, so the same label
    };
    const Case cases[] = {{0, "kd.txt", "Kd file path", "Kd file path"},
                          {1, "kon.txt", "Kon file path", "Kon file path"},
                          {2, "koff.txt", "Koff file path", "Koff file path"},
                          {3, "kon_koff.txt", "Kon file path", "Kon file path"}};
    auto* types = Get<QComboBox>("comboBox_type_test");
    std::string path;
    Brenvale::Set_file_chooser([&](const std::string&) -> std::optional<std::string> { return path; });
    for (const Case& c : cases) {
      const QByteArray trace = "type " + QByteArray::number(c.type);
      types->setCurrentIndex(c.type);
      const Setup from_list = current();
      QVERIFY2(from_list.label == QString::fromLatin1(c.list_label), trace);
      QVERIFY2(from_list.chosen == 0, trace);

      types->setCurrentIndex(-1);
      Get<QComboBox>("comboBox_path_attribu")->clear();
      path = source_dir + "/examples/directives/" + c.file;
      QTest::mouseClick(Get<QLineEdit>("textBox_import_path"), Qt::LeftButton);
      QVERIFY2(form->All_data_pass.Type_test == c.type, trace);
      Setup from_directive = current();
      QVERIFY2(from_directive.label == QString::fromLatin1(c.directive_label), trace);
      from_directive.label = from_list.label;
      QVERIFY2(from_directive == from_list, trace);
    }
    // With "Kon et Koff" chosen in the list, choosing slot 0 names the association file.
    types->setCurrentIndex(3);
    QTest::mouseClick(Get<QLineEdit>("textBox_import_path"), Qt::LeftButton);
    QCOMPARE(Get<QLabel>("label_filepath")->text(), QStringLiteral("Kon file path"));
    QVERIFY(messages.Texts().empty());
  }

  void treatment_tab_import_show_and_select() {
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const std::string path = dir.filePath("run1.txt").toStdString();
    {
      std::ofstream out(path);
      out << "0\t0\n1\t10\n2\t20\n3\t30\n4\tRU\n";
    }
    form->tabControl1->setCurrentIndex(2);
    Brenvale::Set_file_chooser([&](const std::string& title) -> std::optional<std::string> {
      if (title != "Data File") return std::nullopt;
      return path;
    });
    QTest::mouseClick(Get<QLineEdit>("textBox_file_loc_treate"), Qt::LeftButton);
    QTest::mouseClick(Get<QPushButton>("button_import_file_traitement"), Qt::LeftButton);
    QCOMPARE(Entries(Get<QComboBox>("comboBox_imported_graph_data")), QStringList{"run1.txt"});
    auto* series_list = Get<QListWidget>("listBox_serie_active");
    QCOMPARE(series_list->count(), 1);
    QCOMPARE(series_list->item(0)->text(), QStringLiteral("run1.txt"));
    QVERIFY(Get<QLineEdit>("textBox_file_loc_treate")->text().isEmpty());
    QVERIFY(messages.Texts().empty());

    series_list->setCurrentRow(0);
    QTest::mouseClick(Get<QPushButton>("button_show_clear"), Qt::LeftButton);
    Brenvale::Chart& chart = *form->chart1;
    QCOMPARE(chart.Series_count(), std::size_t{1});
    QCOMPARE(chart.Series_name(0), std::string("run1.txt"));
    QCOMPARE(chart.Axis_title(Brenvale::Chart_axis::X), std::string("Time (s)"));
    QCOMPARE(chart.Axis_title(Brenvale::Chart_axis::Y), std::string("Response (RU)"));
    QCOMPARE(chart.Point_count(0), std::size_t{5});
    QCOMPARE(chart.Point(0, 4).Y, 0.0);  // "RU" reads as nothing: Y stays 0.0, no message
    QCOMPARE(form->Imported_Series_in_treatement.Nb_Series_en_graphique, 1);
    QApplication::processEvents();

    // A rectangle around points 1 and 2, from pixel positions halfway to their neighbours.
    auto pixel = [&](std::size_t i) {
      const Chart_point p = chart.Point(0, i);
      return chart.Value_to_pixel(p.X, p.Y);
    };
    const QPointF before = (pixel(0) + pixel(1)) / 2;
    const QPointF after = (pixel(2) + pixel(3)) / 2;
    const QPoint top_left(static_cast<int>(before.x()), static_cast<int>(after.y()));
    const QPoint bottom_right(static_cast<int>(after.x()), static_cast<int>(before.y()));
    QWidget* view = chart.Widget();

    struct Drag {
      const char* name;
      QPoint press;
      QPoint release;
      std::vector<bool> selected;
    };
    const Drag drags[] = {
        {"top left to bottom right", top_left, bottom_right, {false, true, true, false, false}},
        {"bottom right to top left", bottom_right, top_left, {false, true, true, false, false}},
        {"press and release in place", top_left, top_left, {false, false, false, false, false}},
    };
    for (const Drag& drag : drags) {
      QTest::mousePress(view, Qt::LeftButton, Qt::NoModifier, drag.press);
      QTest::mouseMove(view, (drag.press + drag.release) / 2);
      const std::optional<QRect> outline = chart.Rectangle_outline();
      QVERIFY2(outline.has_value() || drag.press == drag.release, drag.name);
      QTest::mouseRelease(view, Qt::LeftButton, Qt::NoModifier, drag.release);
      QVERIFY2(!chart.Rectangle_outline().has_value(), drag.name);
      std::vector<Chart_point> expected;
      for (std::size_t i = 0; i < 5; ++i) {
        const Point_colour colour = drag.selected[i] ? Point_colour::Red : Point_colour::Black;
        QVERIFY2(chart.Point_colour_of(0, i) == colour, drag.name);
        if (drag.selected[i]) expected.push_back(chart.Point(0, i));
      }
      QVERIFY2(form->selectedPoints.size() == expected.size(), drag.name);
      for (std::size_t i = 0; i < expected.size(); ++i) {
        QVERIFY2(form->selectedPoints[i].X == expected[i].X && form->selectedPoints[i].Y == expected[i].Y, drag.name);
      }
      // And so they are painted: red markers where the points were chosen, black ones elsewhere.
      QApplication::processEvents();
      const QImage painted = view->grab().toImage();
      const auto painted_near = [&](std::size_t i, auto test) {
        const QPoint centre = pixel(i).toPoint();
        for (int dy = -2; dy <= 2; ++dy) {
          for (int dx = -2; dx <= 2; ++dx) {
            if (test(painted.pixelColor(centre + QPoint(dx, dy)))) return true;
          }
        }
        return false;
      };
      for (std::size_t i = 0; i < 4; ++i) {
        const bool red = painted_near(i, [](const QColor& c) { return c.red() > 200 && c.green() < 80 && c.blue() < 80; });
        const bool black = painted_near(i, [](const QColor& c) { return c.lightness() < 60; });
        QVERIFY2(drag.selected[i] ? red : black && !red, qPrintable(QByteArray(drag.name) + " point " + QByteArray::number(qulonglong(i))));
      }
    }

    // Not on "Multi serie on graph": a second series takes the place of the one drawn.
    Brenvale::Set_file_chooser([&](const std::string&) { return std::optional<std::string>(path); });
    QTest::mouseClick(Get<QLineEdit>("textBox_file_loc_treate"), Qt::LeftButton);
    QTest::mouseClick(Get<QPushButton>("button_import_file_traitement"), Qt::LeftButton);
    series_list->setCurrentRow(1);
    QTest::mouseClick(Get<QPushButton>("button_show_clear"), Qt::LeftButton);
    QCOMPARE(chart.Series_count(), std::size_t{1});
    QCOMPARE(chart.Series_name(0), form->Imported_Series_in_treatement.Serie.at(1).Nom_serie);
    QVERIFY(!form->Imported_Series_in_treatement.Serie.at(0).En_graphique);
    QCOMPARE(form->Imported_Series_in_treatement.Nb_Series_en_graphique, 1);
    // Showing the drawn one again clears the chart.
    series_list->setCurrentRow(1);
    QTest::mouseClick(Get<QPushButton>("button_show_clear"), Qt::LeftButton);
    QCOMPARE(chart.Series_name(0), std::string("Series1"));
    QCOMPARE(chart.Point_count(0), std::size_t{0});
    QCOMPARE(form->Imported_Series_in_treatement.Nb_Series_en_graphique, 0);
  }

  // The lists act only on what the user chose, and the drawn count follows the chart.
  void treatment_tab_delete_and_choices() {
    form->tabControl1->setCurrentIndex(2);
    const std::string kinetics = source_dir + "/examples/kinetics/";
    auto import = [&](const char* file) {
      Type("textBox_file_loc_treate", QString::fromStdString(kinetics + file));
      QTest::mouseClick(Get<QPushButton>("button_import_file_traitement"), Qt::LeftButton);
    };
    auto* loaded = Get<QComboBox>("comboBox_imported_graph_data");
    auto* series_list = Get<QListWidget>("listBox_serie_active");
    auto* show = Get<QPushButton>("button_show_clear");
    auto& store = form->Imported_Series_in_treatement;
    Brenvale::Chart& chart = *form->chart1;

    import("assoc_1nM.txt");
    import("assoc_3nM.txt");
    import("assoc_10nM.txt");
    QCOMPARE(loaded->currentIndex(), -1);
    QTest::mouseClick(Get<QPushButton>("button_delete_imported"), Qt::LeftButton);
    QCOMPARE(store.Nb_Series, 3);
    QCOMPARE(loaded->count(), 3);

    // A row that is current without being selected is not chosen.
    series_list->setCurrentRow(0, QItemSelectionModel::NoUpdate);
    QTest::mouseClick(show, Qt::LeftButton);
    QCOMPARE(chart.Series_name(0), std::string("Series1"));
    QCOMPARE(store.Nb_Series_en_graphique, 0);

    Get<QCheckBox>("checkBox_multi_seri_graph")->setChecked(true);
    for (int row : {0, 1}) {
      series_list->clearSelection();
      series_list->item(row)->setSelected(true);
      QTest::mouseClick(show, Qt::LeftButton);
    }
    QCOMPARE(store.Nb_Series_en_graphique, 2);
    QCOMPARE(chart.Series_count(), std::size_t{2});

    // Deleting a drawn series takes it off the chart once.
    loaded->setCurrentIndex(0);
    QTest::mouseClick(Get<QPushButton>("button_delete_imported"), Qt::LeftButton);
    QCOMPARE(Entries(loaded), (QStringList{"assoc_3nM.txt", "assoc_10nM.txt"}));
    QCOMPARE(series_list->count(), 2);
    QCOMPARE(store.Nb_Series, 2);
    QCOMPARE(store.Nb_Series_en_graphique, 1);
    QCOMPARE(chart.Series_count(), std::size_t{1});
    QCOMPARE(chart.Series_name(0), std::string("assoc_3nM.txt"));
    // The deleted entry was the choice: nothing is chosen now, so a second press deletes nothing.
    QCOMPARE(loaded->currentIndex(), -1);
    QTest::mouseClick(Get<QPushButton>("button_delete_imported"), Qt::LeftButton);
    QCOMPARE(store.Nb_Series, 2);
    QCOMPARE(series_list->selectedItems().size(), 1);
    QCOMPARE(series_list->selectedItems().constFirst()->text(), QStringLiteral("assoc_3nM.txt"));

    // Deleting the series chosen in both lists leaves neither with a choice.
    loaded->setCurrentIndex(0);
    QTest::mouseClick(Get<QPushButton>("button_delete_imported"), Qt::LeftButton);
    QCOMPARE(Entries(loaded), QStringList{"assoc_10nM.txt"});
    QVERIFY(series_list->selectedItems().isEmpty());
    QCOMPARE(store.Nb_Series_en_graphique, 0);
    QCOMPARE(chart.Series_name(0), std::string("Series1"));
    QTest::mouseClick(show, Qt::LeftButton);
    QCOMPARE(store.Nb_Series_en_graphique, 0);
  }

  void function_chooser_shows_one_panel() {
    const char* panels[] = {"panel_Func_mean", "panel_arritmetic_work_unique_multi", "panel_Assemble",
                            "panel_export_funct"};
    form->tabControl1->setCurrentIndex(2);
    // None before a function is chosen: the tab reads as a choice to make.
    for (const char* name : panels) QVERIFY2(!Get<QWidget>(name)->isVisible(), name);
    auto* chooser = Get<QComboBox>("comboBox_Function");
    QCOMPARE(Entries(chooser), (QStringList{"Mean | Standard deviation", "+ &  - & x & / | All & Unique ",
                                            "Cut | Copy | Paste | Move ", "Export"}));
    for (int chosen = 0; chosen < 4; ++chosen) {
      chooser->setCurrentIndex(chosen);
      for (int i = 0; i < 4; ++i) QVERIFY2(Get<QWidget>(panels[i])->isVisible() == (i == chosen), panels[i]);
    }
  }

  // A file dialog opens in the folder of the file chosen last, as the user goes on in one folder.
  void file_dialogs_open_in_the_last_folder() {
    QTemporaryDir folder;
    const QString chosen = folder.filePath(QStringLiteral("data.txt"));
    std::ofstream(chosen.toStdString()) << "0\t1\n";
    const auto answer = [](const std::function<void(QFileDialog&)>& act) {
      QTimer::singleShot(0, [act] {
        auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
        if (dialog == nullptr) qFatal("no file dialog open");
        act(*dialog);
      });
    };
    QString first_folder;
    answer([&](QFileDialog& dialog) {
      first_folder = dialog.directory().absolutePath();
      dialog.setDirectory(folder.path());
      dialog.selectFile(chosen);
      static_cast<QDialog&>(dialog).accept();
    });
    QCOMPARE(Brenvale::Qt_file_dialog("Data File"), std::optional<std::string>(chosen.toStdString()));
    QCOMPARE(first_folder, QDir::homePath());
    QString second_folder;
    answer([&](QFileDialog& dialog) {
      second_folder = dialog.directory().absolutePath();
      dialog.reject();
    });
    QCOMPARE(Brenvale::Qt_file_dialog("Directive File"), std::nullopt);
    QCOMPARE(second_folder, QDir(folder.path()).absolutePath());
  }

  void message_box_shows_on_the_window_thread() {
    Brenvale::Install_message_box();
    QThread* shown_on = nullptr;
    QString text;
    QString caption;
    int buttons = 0;
    // Closes the box once it is up, noting what it showed.
    QTimer closer;
    connect(&closer, &QTimer::timeout, [&] {
      auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
      if (box == nullptr) return;
      shown_on = QThread::currentThread();
      text = box->text();
      caption = box->windowTitle();
      buttons = static_cast<int>(box->buttons().size());
      box->button(QMessageBox::Ok)->click();
    });
    closer.start(10);
    std::atomic<bool> returned{false};
    std::thread worker([&] {
      Brenvale::Show_message("Error: No Kd file path ");
      returned = true;
    });
    QTRY_VERIFY_WITH_TIMEOUT(returned.load(), 10000);
    worker.join();
    QCOMPARE(shown_on, QApplication::instance()->thread());
    QCOMPARE(text, QStringLiteral("Error: No Kd file path "));
    QCOMPARE(caption, QString());
    QCOMPARE(buttons, 1);
  }
};

QTEST_MAIN(Window_test)
#include "window_test.moc"
