/*
 * Keeps three things in step, row by row: the grid's texts, the sheet data in sheet_rows_ and the
 * store's block of curves, so row n of one belongs to row n of the others. Texts set by code go
 * through Write_row, which loads nothing, and then Load_row, which reads the row back from the
 * grid and fills its block; a cell typed by the user goes straight to Load_row. Before a run,
 * Fill_store loads every row again and Apply_to_run passes on the reader it obtained, so they are
 * called in that order. The step and the test type are asked of the context at each load, so a
 * load follows the current choice.
 */
#include "ui/sources_table.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QSignalBlocker>
#include <QTableWidget>
#include <QVBoxLayout>

#include <algorithm>

#include "store/messages.h"
#include "ui/import_step.h"
#include "ui/toolkit.h"

namespace Brenvale {

namespace {

QString Q(const std::string& text) { return QString::fromStdString(text); }
std::string S(const QString& text) { return text.toStdString(); }

// Write_row and Read_row both use the order concentration, association, dissociation; the headers
// have to follow it too.
constexpr int kColumns = 3;

// The sheet data is not looked at: a row with three empty cells counts as free even if its Sheet
// is filled.
bool Blank(const Source_entry& entry) {
  return entry.Concentration.empty() && entry.Association.empty() && entry.Dissociation.empty();
}

}  // namespace

// The grid starts with no rows and the store is not touched here; Start_empty or Set_entries makes
// the first row.
Sources_table::Sources_table(QWidget* parent, Context context) : QWidget(parent), context_(std::move(context)) {
  setObjectName(QStringLiteral("sources_table"));
  dataGridView_sources = new QTableWidget(0, kColumns, this);
  dataGridView_sources->setObjectName(QStringLiteral("dataGridView_sources"));
  QStringList headers;
  for (const std::string& header : Source_column_headers()) headers << Q(header);
  dataGridView_sources->setHorizontalHeaderLabels(headers);
  dataGridView_sources->horizontalHeader()->setSectionResizeMode(0, QHeaderView::ResizeToContents);
  dataGridView_sources->horizontalHeader()->setSectionResizeMode(1, QHeaderView::Stretch);
  dataGridView_sources->horizontalHeader()->setSectionResizeMode(2, QHeaderView::Stretch);
  dataGridView_sources->setSelectionBehavior(QAbstractItemView::SelectRows);
  dataGridView_sources->setSelectionMode(QAbstractItemView::SingleSelection);
  dataGridView_sources->setMinimumHeight(150);
  // A long path shows its end, the file's name, on one line.
  dataGridView_sources->setWordWrap(false);
  dataGridView_sources->setTextElideMode(Qt::ElideLeft);

  auto new_button = [this](const char* text, const char* name) {
    auto* button = new QPushButton(QString::fromLatin1(text), this);
    button->setObjectName(QString::fromLatin1(name));
    return button;
  };
  button_add_source = new_button("Add", "button_add_source");
  button_remove_source = new_button("Remove", "button_remove_source");
  button_clear_sources = new_button("Clear", "button_clear_sources");
  button_load_sources_sheet = new_button("Load Sheet", "button_load_sources_sheet");
  button_save_sources_sheet = new_button("Save Sheet", "button_save_sources_sheet");
  button_import_export = new_button("Import export...", "button_import_export");

  auto* buttons = new QHBoxLayout();
  buttons->addWidget(button_add_source);
  buttons->addWidget(button_remove_source);
  buttons->addWidget(button_clear_sources);
  buttons->addSpacing(12);
  buttons->addWidget(button_load_sources_sheet);
  buttons->addWidget(button_save_sources_sheet);
  buttons->addSpacing(12);
  buttons->addWidget(button_import_export);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(2);
  layout->addWidget(new QLabel(QStringLiteral("Data sources"), this));
  layout->addWidget(dataGridView_sources);
  layout->addLayout(buttons);

  connect(button_add_source, &QPushButton::clicked, this, &Sources_table::button_add_source_Click);
  connect(button_remove_source, &QPushButton::clicked, this, &Sources_table::button_remove_source_Click);
  connect(button_clear_sources, &QPushButton::clicked, this, &Sources_table::button_clear_sources_Click);
  connect(button_load_sources_sheet, &QPushButton::clicked, this, &Sources_table::button_load_sources_sheet_Click);
  connect(button_save_sources_sheet, &QPushButton::clicked, this, &Sources_table::button_save_sources_sheet_Click);
  connect(button_import_export, &QPushButton::clicked, this, &Sources_table::button_import_export_Click);
  // Qt sends itemChanged for items set by code as well as for typed ones. quiet_ tells them apart,
  // so a row written by Write_row is not loaded once per cell while it is half filled.
  connect(dataGridView_sources, &QTableWidget::itemChanged, this, [this](QTableWidgetItem* item) {
    if (!quiet_) Cell_changed(item->row());
  });
  // The signal also comes when only the column changes, and with row -1 when no cell is current;
  // neither is passed on.
  connect(dataGridView_sources, &QTableWidget::currentCellChanged, this, [this](int row, int, int previous_row, int) {
    if (row != previous_row && row >= 0) emit Row_chosen(row);
  });
}

// Blank rows are included, so an entry's index is its row and its block in the store.
std::vector<Source_entry> Sources_table::Entries() const {
  std::vector<Source_entry> entries;
  for (int row = 0; row < Row_count(); ++row) entries.push_back(Read_row(row));
  return entries;
}

int Sources_table::Row_count() const { return dataGridView_sources->rowCount(); }

// The row must already exist in the grid and in sheet_rows_, so callers resize both first. setItem
// takes ownership of the new item and deletes the one it replaces. quiet_ is set to false at the
// end, not put back to its earlier value, so calls must not be nested inside another quiet
// stretch.
void Sources_table::Write_row(int row, const Source_entry& entry) {
  quiet_ = true;
  const std::string* cells[kColumns] = {&entry.Concentration, &entry.Association, &entry.Dissociation};
  for (int column = 0; column < kColumns; ++column) {
    auto* item = new QTableWidgetItem(Q(*cells[column]));
    item->setToolTip(Q(*cells[column]));
    dataGridView_sources->setItem(row, column, item);
  }
  sheet_rows_[static_cast<std::size_t>(row)] = entry.Sheet;
  quiet_ = false;
}

Source_entry Sources_table::Read_row(int row) const {
  Source_entry entry;
  std::string* cells[kColumns] = {&entry.Concentration, &entry.Association, &entry.Dissociation};
  for (int column = 0; column < kColumns; ++column) {
    const QTableWidgetItem* item = dataGridView_sources->item(row, column);
    // Blanks typed around a path or a number are no part of it.
    if (item != nullptr) *cells[column] = S(item->text().trimmed());
  }
  // The sheet data is not shown in the grid, so it is fetched from beside it; a row beyond
  // sheet_rows_ keeps a default Sheet.
  if (row >= 0 && static_cast<std::size_t>(row) < sheet_rows_.size())
    entry.Sheet = sheet_rows_[static_cast<std::size_t>(row)];
  return entry;
}

// The result tells whether the load succeeded, while drawing depends on fill.Drawn, the caller's
// wish and a draw callback being set.
bool Sources_table::Load_row(int row, bool draw) {
  const Sources_fill fill = Load_source_entry(*context_.store, static_cast<std::size_t>(row),
                                              static_cast<std::size_t>(Row_count()), Read_row(row), *context_.series,
                                              context_.step(), context_.type());
  if (draw && fill.Drawn && context_.draw) context_.draw(fill.Series_name, fill.Points);
  return fill.Success;
}

void Sources_table::Cell_changed(int row) {
  // An item that is in no table reports row -1.
  if (row < 0 || row >= Row_count()) return;
  Load_row(row);
}

void Sources_table::Set_entries(const std::vector<Source_entry>& entries) {
  // Going through zero rows drops the old blocks as well, so no curve of the former sources stays
  // behind a new row.
  Set_row_count(0);
  // The table keeps at least one row to type in: with no entries, max(1, 0) gives one blank row,
  // which is written but not loaded.
  const int rows = std::max<int>(1, static_cast<int>(entries.size()));
  {
    const QSignalBlocker quiet(dataGridView_sources);
    dataGridView_sources->setRowCount(rows);
  }
  // Both the sheet data and the store's blocks get their new size before the loops, since
  // Write_row indexes the first and Load_row fills the second.
  sheet_rows_.assign(static_cast<std::size_t>(rows), Source_row{});
  Set_number_of_sources(*context_.store, static_cast<std::uint32_t>(rows));
  for (int row = 0; row < rows; ++row) {
    Write_row(row, row < static_cast<int>(entries.size()) ? entries[static_cast<std::size_t>(row)] : Source_entry{});
  }
  // Each load would replace the drawing of the one before: only the last row's is drawn.
  for (int row = 0; row < static_cast<int>(entries.size()); ++row) {
    // With five entries, rows 0 to 3 load without drawing and row 4 is drawn.
    Load_row(row, row + 1 == static_cast<int>(entries.size()));
  }
  emit Row_count_changed(rows);
  Choose_row(0);
}

// Goes down to zero rows before making one, because Set_row_count(1) on a table that has one row
// returns at once and would leave its old texts and curves. Row_count_changed is not emitted here;
// the caller does that.
void Sources_table::Start_empty() {
  {
    const QSignalBlocker quiet(dataGridView_sources);
    dataGridView_sources->setRowCount(0);
  }
  sheet_rows_.clear();
  Set_number_of_sources(*context_.store, 0);
  Set_row_count(1);
  Choose_row(0);
}

// Rows below both counts keep their texts and curves, and a negative n counts as 0. No
// Row_count_changed is emitted, so callers that need it emit it themselves.
void Sources_table::Set_row_count(int n) {
  n = std::max(n, 0);
  const int before = Row_count();
  if (n == before) return;
  {
    const QSignalBlocker quiet(dataGridView_sources);
    dataGridView_sources->setRowCount(n);
  }
  sheet_rows_.resize(static_cast<std::size_t>(n));
  // Going from 2 rows to 5 writes blanks in rows 2, 3 and 4; when the table shrinks, the loop does
  // not run.
  for (int row = before; row < n; ++row) Write_row(row, Source_entry{});
  // New blocks are empty; the blocks of removed rows go with them.
  Set_number_of_sources(*context_.store, static_cast<std::uint32_t>(n));
}

int Sources_table::Chosen_row() const { return dataGridView_sources->currentRow(); }

void Sources_table::Choose_row(int row) {
  if (row < 0 || row >= Row_count()) return;
  dataGridView_sources->setCurrentCell(row, 0);
}

// Puts one path into the chosen row, in the column that the slot means for the current test type.
// True needs both a successful load and an entry with every curve the type uses, so a row still
// lacking a curve gives false.
bool Sources_table::Load_path(int slot, const std::string& path, const std::string& concentration) {
  if (path.empty()) {
    Show_message("Error: File Path Empty ");
    return false;
  }
  const Test_type type = context_.type();
  const std::optional<Source_column> column = Column_of_slot(type, slot);
  if (!column) {
    Show_message("Error: No Path attribution chosen ");
    return false;
  }
  int row = Chosen_row();
  if (row < 0) {
    // With no row chosen the path goes to the first, which relies on the table having at least one
    // row.
    row = 0;
    Choose_row(row);
  }
  // Starting from the row as it stands keeps its other cells and its sheet data.
  Source_entry entry = Read_row(row);
  Cell(entry, *column) = path;
  // A test without a concentration does not read the box.
  if (!concentration.empty() && Test_type_of(type).Concentration) entry.Concentration = concentration;
  Write_row(row, entry);
  return Load_row(row) && Entry_has_every_curve(entry, type);
}

// Fills the first blank row, or appends one when none is left: with three filled rows the loop
// stops at 3 and the table grows to four.
void Sources_table::Add_series_source(const std::string& concentration, const std::string& association,
                                      const std::string& dissociation) {
  int row = 0;
  while (row < Row_count() && !Blank(Read_row(row))) ++row;
  if (row == Row_count()) {
    Set_row_count(row + 1);
    emit Row_count_changed(Row_count());
  }
  Source_entry entry;
  entry.Concentration = concentration;
  if (!association.empty()) entry.Association = Series_cell(association);
  if (!dissociation.empty()) entry.Dissociation = Series_cell(dissociation);
  Write_row(row, entry);
  Choose_row(row);
  Load_row(row);
}

bool Sources_table::Fill_store() {
  // The result is kept even when it fails, because Apply_to_run later takes the reader from it.
  last_fill_ = Fill_store_from_sources(*context_.store, Entries(), *context_.series, context_.step(), context_.type());
  return last_fill_.Success;
}

void Sources_table::Apply_to_run(Run_inputs& inputs) const {
  inputs.reader = last_fill_.Reader;
  inputs.data_path_present = true;
  // Every row counts here, blank ones too, to match the store's number of blocks.
  inputs.source_number = Row_count();
}

void Sources_table::button_add_source_Click() {
  Set_row_count(Row_count() + 1);
  emit Row_count_changed(Row_count());
  Choose_row(Row_count() - 1);
}

void Sources_table::button_remove_source_Click() {
  const int row = Chosen_row();
  if (row < 0 || row >= Row_count()) return;
  {
    // Removing a row moves the current cell; without the block, Row_chosen would go out while the
    // sheet data and the store still held the removed row.
    const QSignalBlocker quiet(dataGridView_sources);
    dataGridView_sources->removeRow(row);
  }
  sheet_rows_.erase(sheet_rows_.begin() + row);
  Tot_data& store = *context_.store;
  // The block is taken out at the same index, so later rows keep their curves without a new load:
  // after row 1 of three is removed, the old row 2 and its block are both number 1. The test
  // covers a store with fewer blocks than rows.
  if (static_cast<std::size_t>(row) < store.Rep_Bloc_donnee.size()) {
    store.Rep_Bloc_donnee.erase(store.Rep_Bloc_donnee.begin() + row);
  }
  Set_number_of_sources(store, static_cast<std::uint32_t>(Row_count()));
  if (Row_count() == 0) Set_row_count(1);
  emit Row_count_changed(Row_count());
  // The row that moved up is chosen, or the new last one: removing row 2 of three chooses row 1.
  Choose_row(std::min(row, Row_count() - 1));
}

void Sources_table::button_clear_sources_Click() {
  Start_empty();
  emit Row_count_changed(Row_count());
  Choose_row(0);
}

void Sources_table::button_load_sources_sheet_Click() {
  const std::optional<std::string> path = Choose_file("Sources Sheet");
  if (!path) return;
  const Sources_sheet_read sheet = Read_sources_sheet_file(*path);
  if (!sheet.Message.empty()) {
    Show_message(sheet.Message);
    return;
  }
  // A sheet that cannot be read or has no rows leaves the table as it was; otherwise its rows
  // replace all the present ones.
  if (sheet.Rows.empty()) {
    Show_message("Error: " + *path + ": no sources under the header");
    return;
  }
  Set_entries(Entries_from_sheet(sheet.Rows, *path, context_.store->Locale_nombre));
}

void Sources_table::button_import_export_Click() {
  const std::optional<std::string> path = Choose_file("Instrument Export");
  if (!path) return;
  // open() returns at once, so the dialog must outlive this call: it is made with new and deletes
  // itself on closing. As a child of the table it cannot outlive it, which keeps the captured this
  // valid.
  auto* step = new Import_step(this, *path, context_.store->Locale_nombre,
                               [this](const std::vector<Source_entry>& entries) { Set_entries(entries); });
  step->setAttribute(Qt::WA_DeleteOnClose);
  step->open();
}

void Sources_table::button_save_sources_sheet_Click() {
  const std::optional<std::string> path = Choose_file("Save Sources Sheet");
  if (!path) return;
  Save_sources_sheet(*path, Entries(), *context_.series, context_.store->Locale_nombre);
}

}  // namespace Brenvale
