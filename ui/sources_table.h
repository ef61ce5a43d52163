// The settings tab's table of data sources in multi-source mode: a row per source with its
// concentration, association and dissociation curve, editable, with add, remove and clear, and a sources
// sheet to load into it or save from it. The store's blocks follow the rows; the fit takes exactly them.
#pragma once

#include <QWidget>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "treatment/sources_table.h"
#include "run/background_run.h"

class QPushButton;
class QTableWidget;

namespace Brenvale {

class Sources_table : public QWidget {
  Q_OBJECT

 public:
  // What the table reads from its window when it loads rows.
  struct Context {
    Tot_data* store = nullptr;
    const Class_All_series_in_treatement* series = nullptr;
    std::function<Test_type()> type;      // the test type the rows are loaded for
    std::function<std::uint32_t()> step;  // "Pass over Data"
    // Draws a loaded row's curves on the "Graph" chart, as a load does.
    std::function<void(const std::string& name, const std::vector<Chart_point>& points)> draw;
  };

  Sources_table(QWidget* parent, Context context);

  QTableWidget* dataGridView_sources = nullptr;
  QPushButton* button_add_source = nullptr;
  QPushButton* button_remove_source = nullptr;
  QPushButton* button_clear_sources = nullptr;
  QPushButton* button_load_sources_sheet = nullptr;
  QPushButton* button_save_sources_sheet = nullptr;
  QPushButton* button_import_export = nullptr;  // "Import export...": the import step

  // The rows as the table shows them.
  std::vector<Source_entry> Entries() const;
  // Replaces the rows (at least one) and loads each into its block.
  void Set_entries(const std::vector<Source_entry>& entries);
  int Row_count() const;
  // One empty row and one empty block: the start of multi-source mode.
  void Start_empty();
  // Empty rows added at the end, or the last rows removed, to n rows (at least 1).
  void Set_row_count(int n);
  // The row the load button fills (from 0); -1 when none.
  int Chosen_row() const;
  void Choose_row(int row);

  // The load button in multi-source mode: the path into the slot's cell of the chosen row, the
  // concentration too when given, then that row loaded. True when the row then has every curve.
  bool Load_path(int slot, const std::string& path, const std::string& concentration);
  // A source of workbench series (either may be empty) with its concentration, into the first blank
  // row or a new one; that row is chosen.
  void Add_series_source(const std::string& concentration, const std::string& association,
                         const std::string& dissociation);

  // "Evolve": fills the store's blocks with exactly the rows; false after a message.
  bool Fill_store();
  // The run's view of the sources the last Fill_store loaded (reader state, path and source count).
  void Apply_to_run(Run_inputs& inputs) const;

  void button_add_source_Click();
  void button_remove_source_Click();
  void button_clear_sources_Click();
  void button_load_sources_sheet_Click();
  void button_save_sources_sheet_Click();
  // Chooses an instrument export and opens the import step on it; its OK fills the rows.
  void button_import_export_Click();

 signals:
  // The number of rows changed (add, remove, clear, a sheet).
  void Row_count_changed(int rows);
  // The user chose another row.
  void Row_chosen(int row);

 private:
  void Write_row(int row, const Source_entry& entry);
  Source_entry Read_row(int row) const;
  // Loads one row into its block and, when draw, draws it.
  bool Load_row(int row, bool draw = true);
  void Cell_changed(int row);
  Context context_;
  std::vector<Source_row> sheet_rows_;  // per row: the sheet line it came from
  Sources_fill last_fill_;
  bool quiet_ = false;  // the table's own writes are no user edits
};

}  // namespace Brenvale
