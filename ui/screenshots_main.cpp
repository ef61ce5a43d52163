// Screenshots for the documentation: fits the bundled "Kd" example through the window's own
// handlers, then saves a PNG of each tab; then the kinetics examples with the "1:1" model, its settings
// and its graph, and compared with "two state". Usage: brenvale_screenshots <examples folder> <output folder>
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QListWidget>
#include <QPixmap>
#include <QTabWidget>
#include <QTableWidget>

#include <cstdio>
#include <string>
#include <vector>

#include "treatment/sources_table.h"
#include "store/test_catalogue.h"
#include "ui/MyForm.h"
#include "ui/model_panel.h"
#include "ui/sources_table.h"

namespace {

// Keeps the event loop turning for the given time, so that paints, layouts and signals queued by a
// fit's thread are delivered. Each processEvents call is limited to about 10 ms, so the time is
// checked often; a time of 0 would process nothing.
void Settle(int milliseconds = 50) {
  QElapsedTimer timer;
  timer.start();
  while (timer.elapsed() < milliseconds) QApplication::processEvents(QEventLoop::AllEvents, 10);
}

// The wait between the change of tab and the grab lets the new page be laid out and painted before
// its picture is taken. Paths written go to standard output, failures to standard error.
bool Save_tab(Brenvale::MyForm& form, int tab, const QString& path) {
  form.tabControl1->setCurrentIndex(tab);
  Settle();
  if (!form.grab().save(path)) {
    std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
    return false;
  }
  std::printf("%s\n", qPrintable(path));
  return true;
}

}  // namespace

// Returns 2 for a wrong number of arguments, 1 when the output folder or a picture cannot be
// written, and 0 otherwise. QApplication takes its own options, such as -platform, out of argc
// before the count is checked, so they can be given besides the two folders.
int main(int argc, char** argv) {
  QApplication app(argc, argv);
  if (argc != 3) {
    std::fprintf(stderr, "usage: brenvale_screenshots <examples folder> <output folder>\n");
    return 2;
  }
  const QString examples = QString::fromLocal8Bit(argv[1]);
  const QDir out(QString::fromLocal8Bit(argv[2]));
  // mkpath also succeeds when the folder is already there, so a second run writes over the
  // pictures of the first.
  if (!QDir().mkpath(out.path())) return 1;

  Brenvale::MyForm form;
  // A fixed seed: the pictures change only when the window does.
  form.Run_seed = 1;
  form.show();
  Settle();

  // The example directive kd.txt's settings, typed as a user would.
  const char* settings[][2] = {
      {"textBox_Max_const_social", "2.5"},       {"textBox_Min_const_social", "0.5"},
      {"textBox_Initial_const_social", "1.5"},   {"textBox_Max_const_cognitive", "2.5"},
      {"textBox_Min_const_cognitive", "0.5"},    {"textBox_Initial_const_cognitive", "1.5"},
      {"textBox_Max_const_constriction", "0.9"}, {"textBox_Min_const_constriction", "0.5"},
      {"textBox_Initial_const_constriction", "0.729"}, {"textBox_max_inertia_weight", "0.9"},
      {"textBox_Min_inertia_weight", "0.4"},     {"textBox_nb_max_parti_par_swarm", "20"},
      {"textBox_limit_min_parti_par_swarm", "4"}, {"textBox_nb_ini_particule_par_swarm", "8"},
      {"textBox_nb_max_swarm", "20"},            {"textBox_nb_ini_swarm", "10"},
      {"textBox_augment_score_best_G", "10"},    {"textBox_nb_itera_sans_Best_G", "20"},
      {"textBox_pourcent_mutation", "1"},        {"textBox_pourcent_muta_genesis", "10"},
      {"textBox_nb_iteration", "300"},
  };
  for (const auto& [name, text] : settings) {
    // Each name in the list must be the objectName of a QLineEdit of the window: the box found is
    // used directly, so a box renamed there has to be renamed here.
    form.findChild<QLineEdit*>(QString::fromLatin1(name))->setText(QString::fromLatin1(text));
  }
  // The type is chosen before the bounds are typed, because the loop below writes into cells that
  // must already exist in columns 1 and 2 of three rows.
  form.comboBox_type_test->setCurrentIndex(Brenvale::Type_number(Brenvale::Test_type::Kd));
  const char* bounds[3][2] = {{"1", "500"}, {"1e-11", "1e-5"}, {"-10", "10"}};
  for (int row = 0; row < 3; ++row) {
    form.dataGridView_variable->item(row, 1)->setText(QString::fromLatin1(bounds[row][0]));
    form.dataGridView_variable->item(row, 2)->setText(QString::fromLatin1(bounds[row][1]));
  }
  form.textBox_file_path->setText(examples + QStringLiteral("/kd/steady_state.txt"));
  form.button_load_path_Click();
  // The run goes on after this returns. The loop that follows waits in 20 ms turns of the event
  // loop instead of blocking, so the window can still handle what the run sends it.
  form.button_start_Click();
  while (form.Run_active()) Settle(20);

  // Treatment tab: one association curve, some points selected, a rectangle being drawn.
  form.textBox_file_loc_treate->setText(examples + QStringLiteral("/kinetics/assoc_10nM.txt"));
  form.button_import_file_traitement_Click();
  form.listBox_serie_active->setCurrentRow(0);
  form.button_show_clear_Click();
  form.comboBox_Function->setCurrentIndex(0);
  // The tab is shown and settled before any pixel is computed: Value_to_pixel depends on the
  // chart's size on screen, and the mouse positions below come from it.
  form.tabControl1->setCurrentIndex(2);
  Settle();
  Brenvale::Chart& chart = *form.chart1;
  const QPoint from = chart.Value_to_pixel(60.0, 13.0).toPoint();
  const QPoint to = chart.Value_to_pixel(120.0, 3.0).toPoint();
  form.chart1_MouseDown(from, Qt::LeftButton);
  form.chart1_MouseMove(to, Qt::LeftButton);
  form.chart1_MouseUp(to, Qt::LeftButton);
  // The first press, move and release complete one selection. This second press and move have no
  // release, so the rectangle is still being drawn when the tab is saved.
  form.chart1_MouseDown(from, Qt::LeftButton);
  form.chart1_MouseMove(to, Qt::LeftButton);

  bool saved = Save_tab(form, 0, out.filePath(QStringLiteral("tab_swarm.png")));
  // Save_tab stands before "&& saved" so that it runs even after an earlier failure; the other way
  // round, one failed picture would skip all those after it.
  saved = Save_tab(form, 1, out.filePath(QStringLiteral("tab_graph.png"))) && saved;
  saved = Save_tab(form, 2, out.filePath(QStringLiteral("tab_treatment.png"))) && saved;

  // The "1:1" model on the five kinetics examples, one Rmax per cycle.
  form.model_panel->comboBox_model->setCurrentText(QStringLiteral("1:1"));
  std::vector<Brenvale::Source_entry> entries;
  for (const char* c : {"1", "3", "10", "30", "100"}) {
    Brenvale::Source_entry entry;
    // The same text gives the number and the file names: "3" becomes the concentration 3e-9 and
    // the files assoc_3nM.txt and dissoc_3nM.txt.
    entry.Concentration = std::string(c) + "e-9";
    entry.Association = (examples + QStringLiteral("/kinetics/assoc_%1nM.txt").arg(QString::fromLatin1(c))).toStdString();
    entry.Dissociation = (examples + QStringLiteral("/kinetics/dissoc_%1nM.txt").arg(QString::fromLatin1(c))).toStdString();
    entries.push_back(entry);
  }
  form.sources_table->Set_entries(entries);
  form.model_panel->term_lists[0]->setCurrentText(QStringLiteral("local"));
  // The button is the one that started the Kd run, but with a model chosen it starts the panel's
  // fit, so the wait is on Fit_running and not on Run_active.
  form.button_start_Click();
  while (form.model_panel->Fit_running()) Settle(20);
  saved = Save_tab(form, 0, out.filePath(QStringLiteral("tab_model.png"))) && saved;
  saved = Save_tab(form, 1, out.filePath(QStringLiteral("tab_model_graph.png"))) && saved;

  // "1:1" compared with "two state" on the same cycles.
  form.model_panel->listWidget_compare_models->findItems(QStringLiteral("two state"), Qt::MatchExactly)
      .constFirst()
      ->setCheckState(Qt::Checked);
  // The box is ticked first because the comparison fits the models ticked at the moment of the
  // click.
  form.model_panel->button_compare_models_Click();
  while (form.model_panel->Fit_running()) Settle(20);
  saved = Save_tab(form, 1, out.filePath(QStringLiteral("tab_model_compare.png"))) && saved;
  return saved ? 0 : 1;
}
