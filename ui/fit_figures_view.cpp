/*
 * Builds a tabbed panel of three read-only tables with two text notes under them, and refills it
 * from a set of ready-made texts. The constructor makes the widgets once; Show then passes through
 * Fill for each table and hides a note that has no text. Nothing is computed or kept here besides
 * the widgets, so what is on screen is what the last Show was given.
 */
#include "ui/fit_figures_view.h"

#include <QHeaderView>
#include <QLabel>
#include <QTabWidget>
#include <QTableWidget>
#include <QVBoxLayout>

namespace Brenvale {
namespace {

QString Q(const std::string& text) { return QString::fromStdString(text); }

QTableWidget* New_table(QWidget* parent, const char* name) {
  auto* table = new QTableWidget(0, 0, parent);
  table->setObjectName(QString::fromLatin1(name));
  table->setEditTriggers(QAbstractItemView::NoEditTriggers);
  table->setWordWrap(false);
  table->horizontalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
  return table;
}

// Replaces the table's whole content; the header decides the width. With three captions, a row of
// five texts loses its last two, and a row of two leaves its third cell without an item.
void Fill(QTableWidget* table, const std::vector<std::string>& header,
          const std::vector<std::vector<std::string>>& rows) {
  // Columns sized to their contents once at the end rather than at every cell written (the matrix of a
  // model with a few constants per cycle has hundreds).
  QHeaderView* columns = table->horizontalHeader();
  columns->setSectionResizeMode(QHeaderView::Interactive);
  // clear() takes the header labels away too but keeps the table's size, so the counts and labels
  // have to be set again after it.
  table->clear();
  table->setColumnCount(static_cast<int>(header.size()));
  table->setRowCount(static_cast<int>(rows.size()));
  QStringList labels;
  for (const std::string& text : header) labels << Q(text);
  table->setHorizontalHeaderLabels(labels);
  for (std::size_t r = 0; r < rows.size(); ++r) {
    for (std::size_t c = 0; c < rows[r].size() && c < header.size(); ++c) {
      // The table owns the item from here on and deletes it at the next clear().
      table->setItem(static_cast<int>(r), static_cast<int>(c), new QTableWidgetItem(Q(rows[r][c])));
    }
  }
  columns->setSectionResizeMode(QHeaderView::ResizeToContents);
}

QLabel* New_note(QWidget* parent, const char* name) {
  auto* label = new QLabel(parent);
  label->setObjectName(QString::fromLatin1(name));
  label->setWordWrap(true);
  label->setTextInteractionFlags(Qt::TextSelectableByMouse);
  // A hidden label takes no room in the layout; Show makes it visible once it has text.
  label->hide();
  return label;
}

}  // namespace

Fit_figures_view::Fit_figures_view(QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("fit_figures"));
  tabWidget_figures = new QTabWidget(this);
  tabWidget_figures->setObjectName(QStringLiteral("tabWidget_figures"));
  dataGridView_constants = New_table(tabWidget_figures, "dataGridView_constants");
  dataGridView_constants->verticalHeader()->hide();
  dataGridView_goodness = New_table(tabWidget_figures, "dataGridView_goodness");
  dataGridView_goodness->verticalHeader()->hide();
  // Keeps its vertical header, unlike the two tables above, because Show writes the constants'
  // names there.
  dataGridView_correlations = New_table(tabWidget_figures, "dataGridView_correlations");
  tabWidget_figures->addTab(dataGridView_constants, QStringLiteral("Constants"));
  tabWidget_figures->addTab(dataGridView_goodness, QStringLiteral("Goodness of fit"));
  tabWidget_figures->addTab(dataGridView_correlations, QStringLiteral("Correlations"));
  label_fit_caution = New_note(this, "label_fit_caution");
  label_fit_notes = New_note(this, "label_fit_notes");
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(tabWidget_figures, 1);
  layout->addWidget(label_fit_caution);
  layout->addWidget(label_fit_notes);
}

void Fit_figures_view::Show(const Fit_figures& figures) {
  Fill(dataGridView_constants, figures.Header, figures.Constants);
  std::vector<std::vector<std::string>> goodness;
  for (const auto& [caption, figure] : figures.Goodness) goodness.push_back({caption, figure});
  Fill(dataGridView_goodness, {"Figure", "Value"}, goodness);
  Fill(dataGridView_correlations, figures.Correlation_names, figures.Correlations);
  QStringList names;
  for (const std::string& name : figures.Correlation_names) names << Q(name);
  // Has to follow Fill, which clears the row labels and sets the row count that these labels need.
  dataGridView_correlations->setVerticalHeaderLabels(names);
  label_fit_caution->setText(Q(figures.Caution));
  label_fit_caution->setVisible(!figures.Caution.empty());
  QString notes;
  // The separator goes in once some text is there: "a" and "b" give "a; b", shown below as "Notes:
  // a; b".
  for (const std::string& note : figures.Notes) notes += (notes.isEmpty() ? QString() : QStringLiteral("; ")) + Q(note);
  label_fit_notes->setText(notes.isEmpty() ? QString() : QStringLiteral("Notes: ") + notes);
  label_fit_notes->setVisible(!notes.isEmpty());
}

void Fit_figures_view::Clear() { Show(Fit_figures{}); }

}  // namespace Brenvale
