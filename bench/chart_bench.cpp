// The window's charts on the measured T200 titration (tests/fixtures/t200, 8 cycles, 61,961 points) on
// the offscreen platform: the completion of a "Kon et Koff" fit up to the painted Graph tab (result
// chart, residual chart and repetitions table), the
// memory after ten such fits, and the load of a 61,961-point curve file up to the painted chart.
// The fit itself is replaced by an engine call that writes the data's least-squares optimum at once,
// so the times are those of the window alone.
// Usage: chart_bench [benchmark options] [FIXTURE_FOLDER]
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QPixmap>
#include <QSpinBox>
#include <QTabWidget>
#include <QTemporaryDir>

#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "engine/data_analyse.h"
#include "store/messages.h"
#include "ui/MyForm.h"
#include "ui/toolkit.h"

namespace {

using Brenvale::MyForm;

std::string fixtures;

struct Cycle {
  std::string association;
  std::string dissociation;
  std::string molar;
};

// The cycles of cycles.tsv; empty when the table does not read.
std::vector<Cycle> Read_cycles(const std::string& folder) {
  std::vector<Cycle> cycles;
  std::ifstream table(folder + "/cycles.tsv");
  std::string line;
  std::getline(table, line);  // header
  while (std::getline(table, line)) {
    std::istringstream cells(line);
    std::string index, biacore, ug_per_ml, molar, association, n_association, dissociation;
    if (!(cells >> index >> biacore >> ug_per_ml >> molar >> association >> n_association >> dissociation)) continue;
    cycles.push_back({folder + "/" + association, folder + "/" + dissociation, molar});
  }
  return cycles;
}

// Resident memory of this process in bytes.
double Resident_bytes() {
  std::ifstream statm("/proc/self/statm");
  double pages = 0.0;
  double resident = 0.0;
  statm >> pages >> resident;
  return resident * static_cast<double>(sysconf(_SC_PAGESIZE));
}

// Delivers every pending event, then paints the Graph tab.
void Paint(MyForm& form) {
  QApplication::processEvents();
  QApplication::processEvents();
  const QPixmap picture = form.tabPage3->grab();
  benchmark::DoNotOptimize(picture.cacheKey());
}

// A window with the eight cycles loaded as eight "Kon et Koff" sources and the T200 directive selected,
// whose runs call an engine that writes the least-squares optimum of the README beside the data.
std::unique_ptr<MyForm> Titration_window(const std::vector<Cycle>& cycles) {
  auto form = std::make_unique<MyForm>();
  form->show();
  form->tabControl1->setCurrentIndex(1);
  const std::string directive = fixtures + "/kon_koff.txt";
  Brenvale::Set_file_chooser([directive](const std::string&) { return std::optional<std::string>(directive); });
  form->textBox_import_path_MouseClick();
  Brenvale::Set_file_chooser(nullptr);
  form->checkBox_Multi_source->setChecked(true);
  form->numericUpDown_nb_source->setValue(static_cast<int>(cycles.size()));
  for (const Cycle& c : cycles) {
    form->comboBox_path_attribu->setCurrentIndex(0);
    form->textBox_concentration->setText(QString::fromStdString(c.molar));
    form->textBox_file_path->setText(QString::fromStdString(c.association));
    form->button_load_path_Click();
    form->comboBox_path_attribu->setCurrentIndex(1);
    form->textBox_file_path->setText(QString::fromStdString(c.dissociation));
    form->button_load_path_Click();
  }
  form->Run_engine = [](std::unique_ptr<Tessel::Data_analyse>& job, std::uint32_t) {
    job->All_val_Result = {127.69, 1940.9, 1.98319e-4, -0.316, -1.029};
    job->Fit_Result = 36154.827;
  };
  Paint(*form);
  return form;
}

// One "Evolve" of the three directive lines, until the completion handler has run and the chart is painted.
void Fit_and_draw(MyForm& form) {
  form.button_start_Click();
  while (form.Run_active()) QApplication::processEvents(QEventLoop::WaitForMoreEvents);
  Paint(form);
}

void BM_Completion_T200(benchmark::State& state, const std::vector<Cycle>* cycles) {
  const auto form = Titration_window(*cycles);
  for (auto _ : state) Fit_and_draw(*form);
  // Points kept and drawn of every series of both charts.
  double points = 0.0;
  double drawn = 0.0;
  for (const Brenvale::Chart* chart : {form->chart2.get(), form->chart_residuals.get()}) {
    for (std::size_t s = 0; s < chart->Series_count(); ++s) {
      points += static_cast<double>(chart->Point_count(s));
      drawn += static_cast<double>(chart->Drawn_points(s).size());
    }
  }
  state.counters["points"] = points;
  state.counters["drawn"] = drawn;
}

void BM_Ten_fits_memory_T200(benchmark::State& state, const std::vector<Cycle>* cycles) {
  double first = 0.0;
  double tenth = 0.0;
  for (auto _ : state) {
    const auto form = Titration_window(*cycles);
    Fit_and_draw(*form);
    first = Resident_bytes();
    for (int fit = 2; fit <= 10; ++fit) Fit_and_draw(*form);
    tenth = Resident_bytes();
  }
  state.counters["rss_after_1st_MB"] = first / 1e6;
  state.counters["rss_after_10th_MB"] = tenth / 1e6;
  state.counters["growth_MB"] = (tenth - first) / 1e6;
}

// One curve file of every cycle's association and dissociation points end to end, times made increasing.
std::string Write_long_curve(const std::vector<Cycle>& cycles, const QTemporaryDir& dir) {
  const std::string path = dir.filePath(QStringLiteral("t200_end_to_end.txt")).toStdString();
  std::ofstream out(path);
  double offset = 0.0;
  for (const Cycle& c : cycles) {
    for (const std::string& file : {c.association, c.dissociation}) {
      std::ifstream in(file);
      double x = 0.0;
      double y = 0.0;
      double last = 0.0;
      while (in >> x >> y) {
        out << x + offset << '\t' << y << '\n';
        last = x;
      }
      offset += last + 1.0;
    }
  }
  return path;
}

void BM_Load_long_curve(benchmark::State& state, const std::vector<Cycle>* cycles) {
  QTemporaryDir dir;
  const std::string path = Write_long_curve(*cycles, dir);
  MyForm form;
  form.show();
  form.tabControl1->setCurrentIndex(1);
  form.comboBox_type_test->setCurrentIndex(2);
  for (auto _ : state) {
    form.textBox_file_path->setText(QString::fromStdString(path));
    form.button_load_path_Click();
    Paint(form);
  }
  state.counters["points"] = static_cast<double>(form.chart2->Point_count(0));
  state.counters["drawn"] = static_cast<double>(form.chart2->Drawn_points(0).size());
}

}  // namespace

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  fixtures = argc > 1 ? argv[1] : TESSEL_T200_DIR;
  const std::vector<Cycle> cycles = Read_cycles(fixtures);
  if (cycles.empty()) {
    std::fprintf(stderr, "chart_bench: no T200 cycles in %s\n", fixtures.c_str());
    return 1;
  }
  // A message box would wait for a click that never comes.
  Brenvale::Set_message_handler([](const std::string& text) { std::fprintf(stderr, "message: %s\n", text.c_str()); });
  benchmark::RegisterBenchmark("BM_Completion_T200", BM_Completion_T200, &cycles)
      ->Unit(benchmark::kMillisecond)
      ->UseRealTime()
      ->Iterations(1)
      ->Repetitions(5);
  benchmark::RegisterBenchmark("BM_Ten_fits_memory_T200", BM_Ten_fits_memory_T200, &cycles)
      ->Unit(benchmark::kMillisecond)
      ->UseRealTime()
      ->Iterations(1);
  benchmark::RegisterBenchmark("BM_Load_long_curve", BM_Load_long_curve, &cycles)
      ->Unit(benchmark::kMillisecond)
      ->UseRealTime()
      ->Iterations(1)
      ->Repetitions(5);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
