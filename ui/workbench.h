// The series workbench of the treatment tab ("tabPage2"): zoom, saving and deleting a selection, mean
// and standard deviation, subtraction and addition, cut, copy, paste and move, and export to a file or
// to the sources table. It gathers the tab's control values, calls the window-free series operations
// and shows what they return; every change makes new series or changes the chosen one, with an undo.
#pragma once

#include <QObject>
#include <QPoint>

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "treatment/axis_zoom.h"
#include "treatment/series_operations.h"

class QBoxLayout;
class QComboBox;
class QLineEdit;
class QPushButton;
class QWidget;

namespace Brenvale {

class MyForm;

class Workbench : public QObject {
 public:
  // Adds its controls to the form's treatment tab (the undo button to the row of the selection
  // buttons) and connects the tab's buttons.
  Workbench(MyForm& form, QBoxLayout* selection_buttons);

  // Selection row.
  QPushButton* button_undo = nullptr;
  // "Cut | Copy | Paste | Move " panel: the operation and its fields.
  QComboBox* comboBox_cut_copy_paste_move = nullptr;
  QLineEdit* textBox_cut_time = nullptr;
  QLineEdit* textBox_copy_from = nullptr;
  QLineEdit* textBox_copy_to = nullptr;
  QLineEdit* textBox_move_time_zero = nullptr;
  QLineEdit* textBox_move_response_zero = nullptr;
  QPushButton* button_baseline_mean = nullptr;
  // "Export" panel.
  QComboBox* comboBox_export_data = nullptr;
  QPushButton* button_export_file = nullptr;
  QComboBox* comboBox_export_assoc = nullptr;
  QComboBox* comboBox_export_dissoc = nullptr;
  QLineEdit* textBox_export_concentration = nullptr;
  QPushButton* button_export_sources = nullptr;

  // The form's store gained a last series of that name.
  void Series_added(const std::string& name);
  // The form's store lost series index.
  void Series_removed(int index);
  // Series were drawn or cleared: the selection is gone and the boxes show the axes.
  void Chart_changed();
  // The chart position the rectangle selects on: the series chosen in the series list when it is
  // drawn, else position 0.
  std::size_t Selection_position() const;
  // The rectangle from corner a to corner b selected the points at indices of chart position position.
  void Selection_made(std::size_t position, std::vector<std::size_t> indices, QPoint a, QPoint b);

  void button_zoom_select_Click();
  void button_unzoom_Click();
  void button_save_select_Click();
  void button_delete__Click();
  void button_undo_Click();
  void button1_Click();
  void button_aritmetic_work_Click();
  void comboBox_cut_copy_paste_move_SelectedIndexChanged();
  void button_add_data_to_list_assemble_Click();
  void button_assemble_Swarp_value_Click();
  void button_delete_assemble_list_Click();
  void button_baseline_mean_Click();
  void button_execute_assemble_Click();
  void button_export_file_Click();
  void button_export_sources_Click();

 private:
  void Build_assemble_panel();
  void Build_export_panel();
  // The store position of the entry chosen in a list of series; -1 when none.
  int Chosen_series(const QComboBox* list, bool blank_first = false) const;
  // The name typed, or the default made unique; nothing after a message when the typed one is taken.
  // The name is the typed one, or fallback, followed by suffix.
  std::optional<std::string> New_name(const QLineEdit* box, const std::string& fallback,
                                      const std::string& suffix = std::string()) const;
  // Adds the results as new series, each in every list.
  void Add_results(Series_result&& result);
  // Draws series index again wherever it is drawn.
  void Redraw_series(int index);
  void Show_axes();
  void Apply_limits(const std::optional<Axis_limits>& limits);
  void Clear_selection();
  void Update_mean_caption();
  std::optional<double> Read_number(const QLineEdit* box, const std::string& caption, bool empty_is_zero) const;

  MyForm& form_;
  // The fields of each operation of the "Cut | Copy | Paste | Move " panel, shown with it.
  QWidget* cut_fields_ = nullptr;
  QWidget* copy_fields_ = nullptr;
  QWidget* move_fields_ = nullptr;
  Series_undo undo_;
  Zoom_history zoom_;
  std::optional<Axis_limits> limits_;     // the axes set by a zoom; none: automatic scaling
  std::optional<Axis_limits> rectangle_;  // the last rectangle drawn on the chart, in axis values
  int selection_series_ = -1;             // store position of the series the selection is on
  std::vector<std::size_t> selection_indices_;
};

}  // namespace Brenvale
