// The window's import step: one instrument export read off the window thread, its curves listed with
// their cycle and concentration, the injection times found from the data (or typed), referencing and
// exclusion windows chosen, the cut drawn, and on OK every cycle cut into files and handed back as
// the rows of the sources table. The logic is treatment/cycle_import; this is its window.
#pragma once

#include <QDialog>

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "treatment/cycle_import.h"
#include "treatment/sources_table.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QTableWidget;

namespace Brenvale {

class Chart;

class Import_step : public QDialog {
  Q_OBJECT

 public:
  // Reads path in the background; on OK, accepted gets the rows for the sources table.
  Import_step(QWidget* parent, const std::string& path, const Number_locale& locale,
              std::function<void(const std::vector<Source_entry>&)> accepted);
  ~Import_step() override;

  QTableWidget* tableWidget_import_curves = nullptr;  // Use, Legend, Cycle, Concentration, mol/L
  QLineEdit* textBox_molecular_weight = nullptr;      // g/mol
  QCheckBox* checkBox_find_injection = nullptr;       // ticked: the injection times found from the data
  QLineEdit* textBox_injection_start = nullptr;
  QLineEdit* textBox_injection_end = nullptr;
  QComboBox* comboBox_reference = nullptr;  // "none", then the curves
  QComboBox* comboBox_blank = nullptr;
  QLineEdit* textBox_reference_file = nullptr;  // another sensor's export: its curve N from curve N
  QLineEdit* textBox_sample_sheet = nullptr;    // concentrations and injection times by curve label
  QLineEdit* textBox_zero_baseline = nullptr;  // seconds before the injection start; empty: none
  QCheckBox* checkBox_align_start = nullptr;
  QLineEdit* textBox_exclude_after_start = nullptr;
  QLineEdit* textBox_exclude_after_end = nullptr;
  QLineEdit* textBox_import_folder = nullptr;  // where the cut files and cycles.tsv go
  QLabel* label_import_state = nullptr;        // "Reading...", then the warnings or the message
  QPushButton* button_import_ok = nullptr;
  QPushButton* button_import_cancel = nullptr;
  std::unique_ptr<Chart> chart_import;

  // True once the export is read and the cut of the settings as they stand is shown.
  bool Ready() const;

  void button_import_ok_Click();

 private:
  void Export_read_done(std::shared_ptr<const Export_read> read);
  // Settings from the boxes; false after a message in the state label.
  bool Settings(Cycle_settings& settings);
  // Cuts again, off the window thread, with the settings as they stand.
  void Update_preview();
  void Preview_done(std::uint64_t generation, std::shared_ptr<const Prepared_cycles> cycles);
  void Draw_chosen_curve();
  void Run_in_background(std::function<void()> work);

  std::string path_;
  Number_locale locale_;
  std::function<void(const std::vector<Source_entry>&)> accepted_;
  std::shared_ptr<const Export_read> read_;
  std::shared_ptr<const Prepared_cycles> preview_;
  std::uint64_t generation_ = 0;  // of the latest preview asked for; older ones are dropped
  bool filling_ = false;          // the step's own writes to its boxes are no user edits
  std::mutex workers_mutex_;
  std::vector<std::thread> workers_;
};

}  // namespace Brenvale
