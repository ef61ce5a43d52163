// The "Graph" tab's figures of the fit drawn: its constants with their errors, t-values and intervals,
// the goodness of fit with the residuals' tests, the correlations of the constants, the residuals'
// caution and the notes, each table filled from run/fit_figures' texts.
#pragma once

#include <QWidget>

#include "run/fit_figures.h"

class QLabel;
class QTabWidget;
class QTableWidget;

namespace Brenvale {

class Fit_figures_view : public QWidget {
  Q_OBJECT

 public:
  explicit Fit_figures_view(QWidget* parent);

  QTabWidget* tabWidget_figures = nullptr;
  QTableWidget* dataGridView_constants = nullptr;
  QTableWidget* dataGridView_goodness = nullptr;
  QTableWidget* dataGridView_correlations = nullptr;
  QLabel* label_fit_caution = nullptr;
  QLabel* label_fit_notes = nullptr;

  // The figures of the fit drawn replace those shown.
  void Show(const Fit_figures& figures);
  // No fit drawn: every table empty.
  void Clear();
};

}  // namespace Brenvale
