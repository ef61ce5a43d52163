// The series workbench and the sources table driven through the window's controls on the offscreen
// platform: zoom and unzoom, a selection saved and deleted with its undo, mean, subtraction, cut,
// copy, paste and move, export to a file and to the sources table, the table's sheet round trip, and
// a multi-source fit from the table against tessel-fit --sources on the same sheet.
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QDir>
#include <QProcess>
#include <QPushButton>
#include <QSpinBox>
#include <QStandardItemModel>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTest>

#include <fstream>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "treatment/axis_zoom.h"
#include "store/messages.h"
#include "treatment/series_operations.h"
#include "formats/sources_sheet.h"
#include "ui/MyForm.h"
#include "ui/import_step.h"
#include "ui/sources_table.h"
#include "tests/support/csv_cells.h"
#include "ui/toolkit.h"
#include "ui/workbench.h"

using Brenvale::Chart_point;
using Brenvale::MyForm;
using Brenvale::Point_value;

namespace {

// The build supplies this path as a macro, so the examples and fixtures are found whatever folder
// the test is started from.
const std::string source_dir = TESSEL_SOURCE_DIR;
// Built from source_dir and so defined after it: globals of one source file are initialised in the
// order they are written. The closing slash lets a test append a bare file name.
const std::string t200 = source_dir + "/tests/fixtures/t200/";

// Binary mode keeps line ends as they are on disk, so two files can be compared byte for byte. A
// file that cannot be opened reads as an empty string, not as an error.
std::string Read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

// Splits at line feeds and drops one carriage return before each, so both kinds of line end
// compare equal. Empty lines inside the text are kept, while a final line feed adds no extra
// entry: "a\r\n\nb\n" gives "a", "" and "b".
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(line);
  }
  return lines;
}

// Empty fields are kept so that positions stay aligned with the header: "a||b" gives three fields,
// and an empty line gives one empty field.
std::vector<std::string> Fields(const std::string& line) {
  std::vector<std::string> fields;
  std::size_t start = 0;
  while (true) {
    const std::size_t bar = line.find('|', start);
    // On the last field bar is npos, so the length is far larger than what is left and substr
    // stops at the end of the line. That is why the field is stored before the test for the end.
    fields.push_back(line.substr(start, bar - start));
    if (bar == std::string::npos) return fields;
    start = bar + 1;
  }
}

// The order of the list is kept, so comparing with an expected QStringList checks positions as
// well as names. The tests choose entries by those positions.
QStringList Entries(const QComboBox* list) {
  QStringList entries;
  for (int i = 0; i < list->count(); ++i) entries << list->itemText(i);
  return entries;
}

}  // namespace

// Qt Test runs each private slot as a test, with init before it and cleanup after it, so a test
// starts with a new window, an empty message list and its own folder. Series positions and chart
// positions used in a test come from the imports made in that same test.
class Workbench_test : public QObject {
  Q_OBJECT

 private:
  std::unique_ptr<MyForm> form;
  // Texts the program reported through its message handler, in order, since the last
  // Take_messages. A check that the list is empty catches a message no step expected.
  std::vector<std::string> messages;
  // The temporary folder is deleted with its contents when this object goes, so files written by
  // one test cannot be met by another.
  std::unique_ptr<QTemporaryDir> dir;

  // Looks through the window's whole tree of children for an object with this name and this type.
  // A misspelt name or a wrong type ends the run at once with the name printed, so callers can use
  // the pointer without a null check.
  template <class T>
  T* Get(const char* name) {
    T* control = form->findChild<T*>(QString::fromLatin1(name));
    if (control == nullptr) qFatal("no control %s", name);
    return control;
  }
  // Replaces the whole text in one step, which signals textChanged but not textEdited. Tests that
  // need the control to see separate key presses use QTest::keyClicks instead.
  void Type(const char* name, const QString& text) { Get<QLineEdit>(name)->setText(text); }
  // Sends a mouse press and release to the button instead of calling its slot, so a disabled
  // button does not react, as it would not for a user.
  void Click(const char* name) { QTest::mouseClick(Get<QPushButton>(name), Qt::LeftButton); }
  // For buttons already held by pointer, such as those of the import step, which the tests reach
  // through the step's own members.
  static void Click2(QPushButton* button) { QTest::mouseClick(button, Qt::LeftButton); }
  // The name matters beyond the file: a series imported from it carries the file name, so
  // Write("low.txt", ...) followed by Import gives a series called "low.txt".
  std::string Write(const char* name, const std::string& text) {
    const std::string path = dir->filePath(QString::fromLatin1(name)).toStdString();
    // The stream is a temporary, destroyed at the end of this statement, so the file is flushed
    // and closed before its path is handed to an import.
    std::ofstream(path, std::ios::binary) << text;
    return path;
  }
  Brenvale::Class_All_series_in_treatement& Store() { return form->Imported_Series_in_treatement; }
  // Gives the first series of that name as a reference into the window's own store. Use it at
  // once, since a later step that adds or removes series may leave it dangling; Points takes a
  // copy instead. An unknown name ends the run.
  const Brenvale::Data_series_point& Named(const std::string& name) {
    for (const auto& s : Store().Serie) {
      if (s.Nom_serie == name) return s;
    }
    qFatal("no series %s", name.c_str());
  }
  // Takes the user's route, path box then button, so a failed import shows up in messages and not
  // as a return value.
  void Import(const std::string& path) {
    Type("textBox_file_loc_treate", QString::fromStdString(path));
    Click("button_import_file_traitement");
  }
  // The row is a position in the list of series, not on the chart. With checkBox_multi_seri_graph
  // ticked, a second call adds its series to the chart and leaves the first one drawn.
  void Show(int row) {
    auto* list = Get<QListWidget>("listBox_serie_active");
    // Without this the earlier row could stay selected beside the new one, and the click would act
    // on both.
    list->clearSelection();
    list->item(row)->setSelected(true);
    Click("button_show_clear");
    // Lets pending events, repaints among them, run before a test reads axes or turns values into
    // pixels.
    QApplication::processEvents();
  }
  // Returns a copy, so a list taken before a delete, a move or an undo keeps its old points.
  std::vector<Point_value> Points(const std::string& name) { return Named(name).Coordinate; }
  // A drag on chart1 from one pair of axis values to another.
  void Drag(double x1, double y1, double x2, double y2) {
    Brenvale::Chart& chart = *form->chart1;
    // The conversion uses the axes as they are now, so the series must be shown first. Rounding to
    // whole pixels moves a corner by up to half a pixel in each direction, so rectangles are drawn
    // well clear of the points they should take or leave.
    const QPoint a = chart.Value_to_pixel(x1, y1).toPoint();
    const QPoint b = chart.Value_to_pixel(x2, y2).toPoint();
    QWidget* view = chart.Widget();
    QTest::mousePress(view, Qt::LeftButton, Qt::NoModifier, a);
    // A move halfway makes the gesture a drag and not just a press and a release; the release then
    // sets the far corner.
    QTest::mouseMove(view, (a + b) / 2);
    QTest::mouseRelease(view, Qt::LeftButton, Qt::NoModifier, b);
  }
  // The order is X minimum, X maximum, Y minimum, Y maximum. Boxes and Box_texts use the same
  // order, so their results can be compared entry by entry.
  std::array<double, 4> Axes() {
    const Brenvale::Chart& chart = *form->chart1;
    return {chart.Axis_minimum(Brenvale::Chart_axis::X), chart.Axis_maximum(Brenvale::Chart_axis::X),
            chart.Axis_minimum(Brenvale::Chart_axis::Y), chart.Axis_maximum(Brenvale::Chart_axis::Y)};
  }
  // Object names are matched with their case: the last box ends in a capital Y, unlike the other Y
  // box.
  QStringList Boxes() {
    return {Get<QLineEdit>("textBox_min_axe_x")->text(), Get<QLineEdit>("textBox_max_axe_x")->text(),
            Get<QLineEdit>("textBox_min_axe_y")->text(), Get<QLineEdit>("textBox_max_axe_Y")->text()};
  }
  // The expected texts come from the program's own formatting function, so the tests check that
  // the boxes follow the axes without fixing how many digits an automatic axis shows.
  QStringList Box_texts(const std::array<double, 4>& axes) {
    QStringList texts;
    for (const std::string& t :
         Brenvale::Axis_box_texts({axes[0], axes[1], axes[2], axes[3]}, Brenvale::Point_locale())) {
      texts << QString::fromStdString(t);
    }
    return texts;
  }
  // Coordinates must be equal to the last bit, with no tolerance. Expected values are therefore
  // written as exact numbers or as the same sum and division, such as 8.5 / 3. The size test comes
  // first so that the loop stays inside both lists.
  static bool Same(const std::vector<Point_value>& a, const std::vector<Point_value>& b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
      if (a[i].X != b[i].X || a[i].Y != b[i].Y) return false;
    }
    return true;
  }
  // Swapping with an empty list empties messages in the same step, so the next check sees just
  // what was reported after this one.
  std::vector<std::string> Take_messages() {
    std::vector<std::string> taken;
    taken.swap(messages);
    return taken;
  }
  // A table widget has no item object for a cell that was never filled, so a missing item and a
  // blank one both read as an empty string.
  QString Table_cell(int row, int column) {
    const QTableWidgetItem* item = form->sources_table->dataGridView_sources->item(row, column);
    return item != nullptr ? item->text() : QString();
  }

 private slots:
  void init() {
    messages.clear();
    // Set before the window is built, so that a message raised during its construction is caught
    // too.
    Brenvale::Set_message_handler([this](const std::string& text) { messages.push_back(text); });
    dir = std::make_unique<QTemporaryDir>();
    QVERIFY(dir->isValid());
    form = std::make_unique<MyForm>();
    form->show();
    // Pixel positions and mouse events need a window that is laid out and on screen, so the test
    // waits for the platform to report it.
    QVERIFY(QTest::qWaitForWindowExposed(form.get()));
    // The workbench is on the third tab. Its controls count as visible just while that tab is
    // current, which the isVisible checks rely on; tests of the settings switch to tab 0
    // themselves.
    form->tabControl1->setCurrentIndex(2);
  }

  void cleanup() {
    // The window goes first, while the message handler is still in place and the test's folder
    // still exists.
    form.reset();
    dir.reset();
    Brenvale::Set_message_handler(nullptr);
    // Some choosers hold references to locals of the test that set them, and those are gone once
    // the test has returned, so none may be left for the next test.
    Brenvale::Set_file_chooser(nullptr);
  }

  // An instrument export: each measured curve a series named by its legend, in every list.
  void import_of_an_instrument_export() {
    Import(t200 + "raw_T200_chip1_channel2.txt");
    QVERIFY(messages.empty());
    // Names are compared exactly, double spaces and shortened units included, and in file order,
    // because later steps choose a curve by its position.
    const QStringList legends = {"Cycle: 15  AE.A244  1.562", "Cycle: 16  AE.A244  3.125", "Cycle: 17  AE.A244  6.25",
                                 "Cycle: 18  AE.A244  12.5",  "Cycle: 19  AE.A244  25 µg", "Cycle: 20  AE.A244  50 µg",
                                 "Cycle: 21  AE.A244  100 µ", "Cycle: 22  AE.A244  200 µ"};
    QCOMPARE(Entries(Get<QComboBox>("comboBox_imported_graph_data")), legends);
    QCOMPARE(Get<QListWidget>("listBox_serie_active")->count(), 8);
    QCOMPARE(Entries(Get<QComboBox>("comboBox_aritmetic_Affected_select")), legends);
    QCOMPARE(Store().Serie.at(3).Coordinate.size(), std::size_t{8224});
    // Times before the injection stay negative; the import does not shift a curve to start at
    // zero.
    QCOMPARE(Store().Serie.at(0).Coordinate.front().X, -60.06);
    // A successful import empties the path box, ready for the next file.
    QVERIFY(Get<QLineEdit>("textBox_file_loc_treate")->text().isEmpty());
  }

  // "Zoom" to the rectangle, "UnZoom" back to the automatic axes; then to typed boxes and back.
  void zoom_round_trip() {
    Import(source_dir + "/examples/kinetics/assoc_10nM.txt");
    Show(0);
    // Kept as the reference for each return to the automatic axes further down.
    const std::array<double, 4> automatic = Axes();
    QCOMPARE(Boxes(), Box_texts(automatic));

    // With no rectangle drawn and the zoom type box not ticked there is nothing to zoom to, so the
    // click must give a message and leave the axes alone.
    Click("button_zoom_select");
    QCOMPARE(Take_messages(), std::vector<std::string>{
                                  "Error: Draw a rectangle on the chart first, or tick Zoom Type and type the axes"});

    // The rectangle's corners, in pixels, turn back into the values they were drawn from.
    Brenvale::Chart& chart = *form->chart1;
    // This corner is not rounded to whole pixels, so the way back must be accurate to 1e-9. The
    // drag below goes through whole pixels and gets a wider tolerance.
    const QPointF corner = chart.Value_to_pixel(60.0, 13.0);
    const Chart_point back = chart.Pixel_to_value(corner);
    QVERIFY(std::abs(back.X - 60.0) < 1e-9 && std::abs(back.Y - 13.0) < 1e-9);
    // Drawn from the upper left to the lower right, so the first Y is the larger. The zoom has to
    // sort the corners: X from 60 to 120 and Y from 3 to 13.
    Drag(60.0, 13.0, 120.0, 3.0);
    Click("button_zoom_select");
    const std::array<double, 4> zoomed = Axes();
    // Within the half pixel the mouse positions were rounded to.
    const double x_pixel = (automatic[1] - automatic[0]) / chart.Widget()->width();
    const double y_pixel = (automatic[3] - automatic[2]) / chart.Widget()->height();
    QVERIFY2(std::abs(zoomed[0] - 60.0) < x_pixel && std::abs(zoomed[1] - 120.0) < x_pixel, "x");
    QVERIFY2(std::abs(zoomed[2] - 3.0) < y_pixel && std::abs(zoomed[3] - 13.0) < y_pixel, "y");
    QCOMPARE(Boxes(), Box_texts(zoomed));
    // Each drawn point inside the axes is inside the plot now.
    QVERIFY(messages.empty());

    Click("button_unzoom");
    // Exact equality on purpose: the earlier axes must come back as they were, not recalculated to
    // something close.
    QCOMPARE(Axes(), automatic);
    QCOMPARE(Boxes(), Box_texts(automatic));

    // Typed axes, in two steps back.
    Get<QCheckBox>("checkBox_zoom_type")->setChecked(true);
    Type("textBox_min_axe_x", "10");
    Type("textBox_max_axe_x", "200");
    Type("textBox_min_axe_y", "0");
    Type("textBox_max_axe_Y", "20");
    Click("button_zoom_select");
    QCOMPARE(Axes(), (std::array<double, 4>{10, 200, 0, 20}));
    QCOMPARE(Boxes(), (QStringList{"10", "200", "0", "20"}));
    // The Y boxes are not touched and still hold 0 and 20 from the zoom before, so the new zoom
    // keeps that range.
    Type("textBox_min_axe_x", "50");
    Type("textBox_max_axe_x", "100");
    Click("button_zoom_select");
    QCOMPARE(Axes(), (std::array<double, 4>{50, 100, 0, 20}));
    // A maximum of -1 lies below the minimum of 0. The refused zoom must neither change the axes
    // nor add a step to go back through, which is why the next UnZoom lands on 10 to 200.
    Type("textBox_max_axe_Y", "-1");
    Click("button_zoom_select");
    QCOMPARE(Take_messages(), std::vector<std::string>{"Error: Min Axe Y must be below Man Axe Y"});
    QCOMPARE(Axes(), (std::array<double, 4>{50, 100, 0, 20}));
    Click("button_unzoom");
    QCOMPARE(Axes(), (std::array<double, 4>{10, 200, 0, 20}));
    Click("button_unzoom");
    QCOMPARE(Axes(), automatic);
    // One click more than there are zooms: with nothing left to undo the automatic axes stay and
    // no message appears.
    Click("button_unzoom");
    QCOMPARE(Axes(), automatic);
    QVERIFY(messages.empty());
  }

  // "Save Select" keeps the points inside the rectangle as a new series, "Delete Select" takes them
  // out of the chosen one, "Undo" puts them back.
  void save_and_delete_a_selection() {
    const std::string path = Write("run1.txt", "0\t0\n1\t10\n2\t20\n3\t30\n4\t0\n");
    Import(path);
    // A second series that the deletion must leave alone; its 301 points are counted afterwards.
    Import(source_dir + "/examples/kinetics/assoc_1nM.txt");
    Show(0);
    Click("button_save_select");
    QCOMPARE(Take_messages(), std::vector<std::string>{
                                  "Error: No point selected: draw a rectangle around points of a series on the chart"});

    // X from 0.5 to 2.5 and Y from 5 to 25 hold (1, 10) and (2, 20) and leave out (0, 0) and (3,
    // 30). The edges lie well between points, so pixel rounding cannot change the result.
    Drag(0.5, 25.0, 2.5, 5.0);  // points 1 and 2
    QCOMPARE(form->selectedPoints.size(), std::size_t{2});
    Type("textBox2", "spike");
    Click("button_save_select");
    QVERIFY(messages.empty());
    QVERIFY(Same(Points("spike"), {{1, 10}, {2, 20}}));
    QCOMPARE(Entries(Get<QComboBox>("comboBox_imported_graph_data")),
             (QStringList{"run1.txt", "assoc_1nM.txt", "spike"}));
    QCOMPARE(Get<QListWidget>("listBox_serie_active")->item(2)->text(), QStringLiteral("spike"));
    QCOMPARE(Entries(Get<QComboBox>("comboBox_export_data")).last(), QStringLiteral("spike"));
    // The original stays as it was.
    QVERIFY(Same(Points("run1.txt"), {{0, 0}, {1, 10}, {2, 20}, {3, 30}, {4, 0}}));
    // Saving keeps the selection, so this second click gets as far as the name check and reports
    // the duplicate instead of a missing selection.
    Click("button_save_select");
    QCOMPARE(Take_messages(), std::vector<std::string>{"Error: A series named spike exists already"});
    // With no name typed, the new series is named after its source with " selection" added.
    Type("textBox2", "");
    Click("button_save_select");
    QVERIFY(Same(Points("run1.txt selection"), {{1, 10}, {2, 20}}));

    // Saving a selection adds a series and changes no existing one, so it leaves nothing to undo.
    QVERIFY(!Get<QPushButton>("button_undo")->isEnabled());
    Click("button_delete_");
    const std::vector<Point_value> kept = {{0, 0}, {3, 30}, {4, 0}};
    QVERIFY(Same(Points("run1.txt"), kept));
    // The count is stored apart from the list of points, so a deletion has to keep the two in
    // step.
    QCOMPARE(Named("run1.txt").Nb_Point, 3);
    QCOMPARE(form->chart1->Point_count(0), std::size_t{3});
    // The former point 3, (3, 30), has moved up to index 1 on the chart.
    QCOMPARE(form->chart1->Point(0, 1).Y, 30.0);
    // The other series are untouched.
    QCOMPARE(Named("assoc_1nM.txt").Coordinate.size(), std::size_t{301});
    // The selection went with its points.
    Click("button_delete_");
    QCOMPARE(Take_messages(), std::vector<std::string>{
                                  "Error: No point selected: draw a rectangle around points of a series on the chart"});

    // The refused second deletion must not have used up or replaced the undo step of the first.
    QVERIFY(Get<QPushButton>("button_undo")->isEnabled());
    Click("button_undo");
    QVERIFY(Same(Points("run1.txt"), {{0, 0}, {1, 10}, {2, 20}, {3, 30}, {4, 0}}));
    QCOMPARE(form->chart1->Point_count(0), std::size_t{5});
    // One step was recorded and it has been taken back, so the button is off again.
    QVERIFY(!Get<QPushButton>("button_undo")->isEnabled());
    QVERIFY(messages.empty());
  }

  // The selection is on the series chosen in the series list when it is drawn.
  void selection_on_the_chosen_drawn_series() {
    Import(Write("low.txt", "0\t0\n1\t1\n2\t2\n"));
    Import(Write("high.txt", "0\t10\n1\t11\n2\t12\n"));
    Get<QCheckBox>("checkBox_multi_seri_graph")->setChecked(true);
    Show(0);
    Show(1);  // high.txt stays chosen, at chart position 1
    // X from 0.5 to 1.5 and Y from 10.5 to 12.5 hold just (1, 11) of high.txt.
    Drag(0.5, 12.5, 1.5, 10.5);
    QCOMPARE(form->selectedPoints.size(), std::size_t{1});
    // The first index is the series' position on the chart and the second its point, so this is
    // the selected (1, 11).
    QCOMPARE(form->chart1->Point_colour_of(1, 1), Brenvale::Point_colour::Red);
    Click("button_delete_");
    QVERIFY(Same(Points("high.txt"), {{0, 10}, {2, 12}}));
    QVERIFY(Same(Points("low.txt"), {{0, 0}, {1, 1}, {2, 2}}));
    QCOMPARE(form->chart1->Point_count(1), std::size_t{2});
    QCOMPARE(form->chart1->Point_count(0), std::size_t{3});
  }

  // Replicates on one grid and one on another, interpolated onto the first one's.
  void mean_and_standard_deviation() {
    // r1 and r2 share the same times, so their mean needs no interpolation.
    Import(Write("r1.txt", "0\t1\n1\t2\n2\t3\n3\t4\n"));
    Import(Write("r2.txt", "0\t3\n1\t4\n2\t8\n3\t6\n"));
    // The line rises by 10 over 2 time units, 5 per unit: half a unit after the start gives 2.5,
    // one and a half units give 7.5.
    Import(Write("r3.txt", "0.5\t0\n2.5\t10\n"));  // 2.5 at t = 1, 7.5 at t = 2
    QComboBox* chooser = Get<QComboBox>("comboBox_Function");
    chooser->setCurrentIndex(0);
    Click("button1");
    QCOMPARE(Take_messages(), std::vector<std::string>{"Error: Tick at least two series under \"Selected datas\""});
    // The check boxes of this list are items of its model, not widgets, so they are ticked through
    // the model. The cast gives null if the list has another kind of model.
    auto* ticks = qobject_cast<QStandardItemModel*>(Get<QComboBox>("comboBox_mean_pan_data_selec")->model());
    QVERIFY(ticks != nullptr);
    QCOMPARE(ticks->rowCount(), 3);
    ticks->item(0)->setCheckState(Qt::Checked);
    ticks->item(1)->setCheckState(Qt::Checked);
    // The closed list shows the ticked names through its placeholder text, joined by a comma.
    QCOMPARE(Get<QComboBox>("comboBox_mean_pan_data_selec")->placeholderText(), QStringLiteral("r1.txt, r2.txt"));
    Type("textBox3", "rep");
    Click("button1");
    QVERIFY(messages.empty());
    // Point by point: (1 + 3) / 2 = 2, (2 + 4) / 2 = 3, (3 + 8) / 2 = 5.5 and (4 + 6) / 2 = 5.
    QVERIFY(Same(Points("rep"), {{0, 2}, {1, 3}, {2, 5.5}, {3, 5}}));
    const std::vector<Point_value> deviation = Points("rep SD");
    // Sample deviation, dividing by n - 1. For two values that differ by d the variance is d * d /
    // 2, so a difference of 2 gives the root of 2, and 3 against 8 gives the root of 12.5.
    const double expected[] = {std::sqrt(2.0), std::sqrt(2.0), std::sqrt(12.5), std::sqrt(2.0)};
    QCOMPARE(deviation.size(), std::size_t{4});
    // QCOMPARE allows doubles a tiny relative difference, which suits results that went through a
    // square root.
    for (std::size_t k = 0; k < 4; ++k) QCOMPARE(deviation[k].Y, expected[k]);

    ticks->item(2)->setCheckState(Qt::Checked);
    // With no name typed, the result is named after the first ticked series: "r1.txt mean", and
    // "r1.txt mean SD" for the deviation.
    Type("textBox3", "");
    Click("button1");
    // (2, 4, 2.5) at t = 1, (3, 8, 7.5) at t = 2; times 0 and 3 are outside r3's.
    QVERIFY(Same(Points("r1.txt mean"), {{1, 8.5 / 3}, {2, 18.5 / 3}}));
    QCOMPARE(Points("r1.txt mean SD").size(), std::size_t{2});
    QVERIFY(messages.empty());
  }

  // A blank subtracted from a signal into a new series; either is left as it was.
  void subtraction_of_a_blank() {
    Import(Write("signal.txt", "0\t5\n1\t7\n2\t12\n"));
    Import(Write("blank.txt", "0\t1\n1\t2\n2\t4\n"));
    Get<QComboBox>("comboBox_Function")->setCurrentIndex(1);
    Click("button_aritmetic_work");
    QCOMPARE(Take_messages(),
             std::vector<std::string>{
                 "Error: Choose a series under \"Selected affected\" and one under \"Selected affectant\""});
    // The affected series is the one subtracted from and the affectant the one taken away: 5 - 1 =
    // 4, 7 - 2 = 5, 12 - 4 = 8. Swapping the two would change the sign.
    Get<QComboBox>("comboBox_aritmetic_Affected_select")->setCurrentIndex(0);
    Get<QComboBox>("comboBox_aritmetic_Affectant_select")->setCurrentIndex(1);
    Click("button_aritmetic_work");
    // The series are checked before the operation, so this message appears once both of them are
    // chosen.
    QCOMPARE(Take_messages(), std::vector<std::string>{"Error: Choose \"Subtraction\" or \"Addition\""});
    Get<QComboBox>("comboBox_add_sub_multi_divide")->setCurrentIndex(0);
    Click("button_aritmetic_work");
    QVERIFY(Same(Points("signal.txt - blank.txt"), {{0, 4}, {1, 5}, {2, 8}}));
    Get<QComboBox>("comboBox_add_sub_multi_divide")->setCurrentIndex(1);
    Type("textBox_name_aritmetic_treated_data", "sum");
    Click("button_aritmetic_work");
    QVERIFY(Same(Points("sum"), {{0, 6}, {1, 9}, {2, 16}}));
    QVERIFY(Same(Points("signal.txt"), {{0, 5}, {1, 7}, {2, 12}}));
    QVERIFY(Same(Points("blank.txt"), {{0, 1}, {1, 2}, {2, 4}}));
    QVERIFY(messages.empty());
  }

  // Cut at the injection end into an association and a dissociation starting at time 0; copy a
  // range; paste two series in order; move to time and response zero, with an undo.
  void cut_copy_paste_and_move() {
    Import(Write("cycle.txt", "-10\t2\n0\t2\n10\t6\n20\t9\n30\t7\n40\t6\n"));
    Get<QComboBox>("comboBox_Function")->setCurrentIndex(2);
    // One list switches between the four operations, and each shows its own boxes; the visibility
    // checks below follow that change.
    auto* operation = Get<QComboBox>("comboBox_cut_copy_paste_move");
    QCOMPARE(Entries(operation), (QStringList{"Cut", "Copy", "Paste", "Move"}));
    QCOMPARE(operation->currentIndex(), 0);
    QVERIFY(Get<QLineEdit>("textBox_cut_time")->isVisible());
    QVERIFY(!Get<QListWidget>("checkedListBox_Assemble")->isVisible());
    auto* data = Get<QComboBox>("comboBox_select_value_to_assemble");
    Click("button_execute_assemble");
    QCOMPARE(Take_messages(), std::vector<std::string>{"Error: Choose a series under \"Data to Add\""});
    data->setCurrentIndex(0);
    Click("button_execute_assemble");
    QCOMPARE(Take_messages(), std::vector<std::string>{"Error: Cut time is empty"});
    // The point at 20 stays in the association. The later points, at 30 and 40, form the
    // dissociation, shifted so that its first point is time 0: they become 0 and 10, not 10 and 20
    // as counting from the cut time would give.
    Type("textBox_cut_time", "20");
    Click("button_execute_assemble");
    QVERIFY(Same(Points("cycle.txt assoc"), {{-10, 2}, {0, 2}, {10, 6}, {20, 9}}));
    QVERIFY(Same(Points("cycle.txt dissoc"), {{0, 7}, {10, 6}}));
    // A typed name replaces the series name in front of " assoc" and " dissoc"; the points are the
    // same.
    Type("textBox_name_of_assemble_data", "c1");
    Click("button_execute_assemble");
    QVERIFY(Same(Points("c1 assoc"), Points("cycle.txt assoc")));

    operation->setCurrentIndex(1);
    QVERIFY(Get<QLineEdit>("textBox_copy_from")->isVisible());
    QVERIFY(!Get<QLineEdit>("textBox_cut_time")->isVisible());
    // Both limits belong to the range, so the points at 0 and at 30 are copied. Unlike the
    // dissociation of a cut, a copy keeps its times.
    Type("textBox_copy_from", "0");
    Type("textBox_copy_to", "30");
    Type("textBox_name_of_assemble_data", "");
    Click("button_execute_assemble");
    QVERIFY(Same(Points("cycle.txt copy"), {{0, 2}, {10, 6}, {20, 9}, {30, 7}}));

    operation->setCurrentIndex(2);
    QVERIFY(Get<QListWidget>("checkedListBox_Assemble")->isVisible());
    // The cut appended its results after cycle.txt, so position 1 is the association and position
    // 2 the dissociation. They are added in the wrong order so that the swap has something to put
    // right.
    data->setCurrentIndex(2);  // the dissociation, then the association
    Click("button_add_data_to_list_assemble");
    data->setCurrentIndex(1);
    Click("button_add_data_to_list_assemble");
    auto* list = Get<QListWidget>("checkedListBox_Assemble");
    QCOMPARE(list->count(), 2);
    // The swap acts on the selected entry: the dissociation, at the top, changes places with the
    // association.
    list->item(0)->setSelected(true);
    Click("button_assemble_Swarp_value");
    QCOMPARE(list->item(0)->text(), QStringLiteral("cycle.txt assoc"));
    Type("textBox_name_of_assemble_data", "joined");
    Click("button_execute_assemble");
    // Pasting puts the series one after the other and neither sorts nor shifts: after 20 the times
    // start again at 0.
    QVERIFY(Same(Points("joined"), {{-10, 2}, {0, 2}, {10, 6}, {20, 9}, {0, 7}, {10, 6}}));
    Click("button_delete_assemble_list");
    QCOMPARE(list->count(), 0);

    // Move: time zero at the injection start, response zero at the baseline's mean.
    operation->setCurrentIndex(3);
    // A move changes the chosen series in place and makes no new one, so there is no name to give.
    QVERIFY(!Get<QLineEdit>("textBox_name_of_assemble_data")->isVisible());
    data->setCurrentIndex(0);
    Show(0);
    Drag(-12.0, 4.0, 5.0, 0.0);  // the two baseline points
    Click("button_baseline_mean");
    // The selected points (-10, 2) and (0, 2) have a mean response of 2, which goes into the box
    // as text for the move to use.
    QCOMPARE(Get<QLineEdit>("textBox_move_response_zero")->text(), QStringLiteral("2"));
    Type("textBox_move_time_zero", "-10");
    Click("button_execute_assemble");
    // The typed values become the new zeros, so -10 is subtracted from each time and 2 from each
    // response: (-10, 2) becomes (0, 0) and (40, 6) becomes (50, 4).
    const std::vector<Point_value> moved = {{0, 0}, {10, 0}, {20, 4}, {30, 7}, {40, 5}, {50, 4}};
    QVERIFY(Same(Points("cycle.txt"), moved));
    QCOMPARE(form->chart1->Point(0, 5).X, 50.0);
    Click("button_undo");
    QVERIFY(Same(Points("cycle.txt"), {{-10, 2}, {0, 2}, {10, 6}, {20, 9}, {30, 7}, {40, 6}}));
    QVERIFY(messages.empty());
  }

  // A series written as the program's own curve file, and a pair handed to the sources table.
  void export_to_a_file_and_to_the_sources_table() {
    Import(Write("a.txt", "0\t0.5\n1\t1.25\n2\t2\n"));
    Import(Write("d.txt", "0\t2\n1\t1.5\n"));
    Get<QComboBox>("comboBox_Function")->setCurrentIndex(3);
    const std::string out = dir->filePath("out.txt").toStdString();
    // Stands in for the file dialogs and answers by title. Returning nothing acts as a cancelled
    // dialog, so a dialog with an unexpected title gets no path.
    Brenvale::Set_file_chooser([&](const std::string& title) -> std::optional<std::string> {
      if (title != "Save Series") return std::nullopt;
      return out;
    });
    Click("button_export_file");
    QCOMPARE(Take_messages(), std::vector<std::string>{"Error: Choose a series under \"Data\""});
    Get<QComboBox>("comboBox_export_data")->setCurrentIndex(0);
    Click("button_export_file");
    // The file has one point per line, time and response separated by a tab, with plain line feeds
    // and no header.
    QCOMPARE(Read_file(out), std::string("0\t0.5\n1\t1.25\n2\t2\n"));
    // The settings tab's reader reads it back.
    form->comboBox_type_test->setCurrentIndex(0);
    Get<QLineEdit>("textBox_file_path")->setText(QString::fromStdString(out));
    Click("button_load_path");
    QCOMPARE(form->All_data_pass.Rep_Bloc_donnee.at(0).Rep_donnee.at(0).Nb_value, 3u);
    QCOMPARE(form->All_data_pass.Rep_Bloc_donnee.at(0).Rep_donnee.at(0).Cli_Val_Y.at(1), 1.25);

    form->comboBox_type_test->setCurrentIndex(3);
    Click("button_export_sources");
    QCOMPARE(Take_messages(),
             std::vector<std::string>{"Error: Choose a series under \"Association\", \"Dissociation\" or both"});
    // These two lists begin with a blank entry meaning no series, so their positions are one
    // higher than in comboBox_export_data: a.txt is 1 here and 0 there.
    QCOMPARE(Entries(Get<QComboBox>("comboBox_export_assoc")), (QStringList{"", "a.txt", "d.txt"}));
    Get<QComboBox>("comboBox_export_assoc")->setCurrentIndex(1);
    Get<QComboBox>("comboBox_export_dissoc")->setCurrentIndex(2);
    Type("textBox_export_concentration", "1e-8");
    Click("button_export_sources");
    QVERIFY(messages.empty());
    QVERIFY(form->checkBox_Multi_source->isChecked());
    QCOMPARE(form->sources_table->Row_count(), 1);
    QCOMPARE(Table_cell(0, 0), QStringLiteral("1e-8"));
    // The "series: " prefix marks a cell filled from an imported series; a cell loaded from disk
    // holds a file path instead.
    QCOMPARE(Table_cell(0, 1), QStringLiteral("series: a.txt"));
    QCOMPARE(Table_cell(0, 2), QStringLiteral("series: d.txt"));
    // Within a source's block, entry 0 is the association and entry 1 the dissociation. The
    // reference is used before the second export, which adds a block and could move this one.
    const Brenvale::Rep_donnee_class& block = form->All_data_pass.Rep_Bloc_donnee.at(0);
    QCOMPARE(form->All_data_pass.Nb_bloc_donnee, 1u);
    QCOMPARE(block.Rep_donnee.at(0).Nb_value, 3u);
    QCOMPARE(block.Rep_donnee.at(1).Nb_value, 2u);
    QCOMPARE(block.Rep_donnee.at(1).Cli_Val_Y.at(1), 1.5);
    // The concentration typed for the source is stored with its points, in the Z values.
    QCOMPARE(block.Rep_donnee.at(0).Cli_Val_Z.at(0), 1e-8);
    // A second pair goes into a new row.
    Get<QComboBox>("comboBox_export_dissoc")->setCurrentIndex(0);
    // The dissociation list is back on its blank entry, so this row holds an association alone,
    // and both source counters must follow to 2.
    Click("button_export_sources");
    QCOMPARE(form->sources_table->Row_count(), 2);
    QCOMPARE(Get<QSpinBox>("numericUpDown_nb_source")->value(), 2);
    QCOMPARE(Get<QSpinBox>("numericUpDown_no_source_load")->value(), 2);
    QCOMPARE(Table_cell(1, 2), QString());
  }

  // After a single-source "Kon et Koff" load, the first multi-source load pairs nothing old.
  void multi_source_starts_from_an_empty_table() {
    form->tabControl1->setCurrentIndex(0);
    form->comboBox_type_test->setCurrentIndex(3);
    const std::string kinetics = source_dir + "/examples/kinetics/";
    Type("textBox_concentration", "1e-8");
    Type("textBox_file_path", QString::fromStdString(kinetics + "assoc_10nM.txt"));
    Click("button_load_path");
    // Entry 0 sends the next loaded file to the association and entry 1 to the dissociation.
    form->comboBox_path_attribu->setCurrentIndex(1);
    Type("textBox_file_path", QString::fromStdString(kinetics + "dissoc_10nM.txt"));
    Click("button_load_path");
    QCOMPARE(form->chart2->Series_name(0), std::string("1E-08 M"));
    // Both phases of the source are drawn as one series, so the counts of the two files add up.
    QCOMPARE(form->chart2->Point_count(0), std::size_t{301 + 601});

    form->checkBox_Multi_source->setChecked(true);
    QVERIFY(form->sources_table->isVisible());
    QCOMPARE(form->sources_table->Row_count(), 1);
    QCOMPARE(form->All_data_pass.Nb_bloc_donnee, 1u);
    // Ticking the box must drop the curves of the single-source load. Otherwise the old
    // dissociation would be paired with the next association.
    QVERIFY(form->All_data_pass.Rep_Bloc_donnee.at(0).Rep_donnee.empty());
    Get<QSpinBox>("numericUpDown_nb_source")->setValue(2);
    form->comboBox_path_attribu->setCurrentIndex(0);
    Type("textBox_concentration", "1e-7");
    Type("textBox_file_path", QString::fromStdString(kinetics + "assoc_100nM.txt"));
    Click("button_load_path");
    QVERIFY(messages.empty());
    // The cell keeps the concentration as it was typed, while the chart's legend below shows it
    // formatted as 1E-07.
    QCOMPARE(Table_cell(0, 0), QStringLiteral("1e-7"));
    QCOMPARE(Table_cell(0, 1), QString::fromStdString(kinetics + "assoc_100nM.txt"));
    QCOMPARE(Table_cell(0, 2), QString());
    // Only the new association is in: drawn alone, no dissociation beside it.
    QCOMPARE(form->chart2->Series_count(), std::size_t{1});
    QCOMPARE(form->chart2->Series_name(0), std::string("1E-07 M"));
    QCOMPARE(form->chart2->Point_count(0), std::size_t{301});
    const Brenvale::Rep_donnee_class& block = form->All_data_pass.Rep_Bloc_donnee.at(0);
    QCOMPARE(block.Rep_donnee.at(1).Nb_value, 0u);
    // Still on this source until its dissociation is given.
    QCOMPARE(Get<QSpinBox>("numericUpDown_no_source_load")->value(), 1);
    QVERIFY(!Get<QLineEdit>("textBox_file_path")->text().isEmpty());

    // "Evolve" names the source that lacks its dissociation.
    Click("button_start");
    // The message is compared to the last character, its closing space included.
    QCOMPARE(Take_messages(), std::vector<std::string>{"Source 1 of 2: Error: No Koff file path "});
    QVERIFY(!form->Run_active());
  }

  // A sheet loaded into the table, edited with add, remove and clear, and saved again.
  void sources_table_round_trip_with_a_sheet() {
    form->tabControl1->setCurrentIndex(0);
    form->comboBox_type_test->setCurrentIndex(3);
    form->checkBox_Multi_source->setChecked(true);
    const std::string saved = dir->filePath("saved.tsv").toStdString();
    Brenvale::Set_file_chooser([&](const std::string& title) -> std::optional<std::string> {
      if (title == "Sources Sheet") return t200 + "cycles.tsv";
      if (title == "Save Sources Sheet") return saved;
      return std::nullopt;
    });
    Click("button_load_sources_sheet");
    QVERIFY(messages.empty());
    Brenvale::Sources_table& table = *form->sources_table;
    // Loading a sheet fills the table and also reads the curve files it names, which the block
    // counts and point counts below confirm.
    QCOMPARE(table.Row_count(), 8);
    QCOMPARE(Get<QSpinBox>("numericUpDown_nb_source")->value(), 8);
    QCOMPARE(Table_cell(0, 0), QStringLiteral("2.771E-08"));
    QCOMPARE(Table_cell(7, 1), QString::fromStdString(t200 + "assoc_c8_200ugml.txt"));
    QCOMPARE(form->All_data_pass.Nb_bloc_donnee, 8u);
    QCOMPARE(form->All_data_pass.Rep_Bloc_donnee.at(3).Rep_donnee.at(1).Nb_value, 5814u);
    QCOMPARE(form->All_data_pass.Rep_Bloc_donnee.at(7).Rep_donnee.at(0).Cli_Val_Z.at(0), 3.547e-06);

    Click("button_add_source");
    QCOMPARE(table.Row_count(), 9);
    QCOMPARE(form->All_data_pass.Nb_bloc_donnee, 9u);
    // The new row becomes the chosen source, so the next load would go into it.
    QCOMPARE(Get<QSpinBox>("numericUpDown_no_source_load")->value(), 9);
    // The blank row is no source of the sheet.
    Click("button_save_sources_sheet");
    QVERIFY(messages.empty());
    const Brenvale::Sources_sheet_read original = Brenvale::Read_sources_sheet_file(t200 + "cycles.tsv");
    Brenvale::Sources_sheet_read read = Brenvale::Read_sources_sheet_file(saved);
    QCOMPARE(read.Message, std::string());
    QCOMPARE(read.Rows.size(), std::size_t{8});
    for (std::size_t k = 0; k < 8; ++k) {
      const Brenvale::Source_row& a = original.Rows[k];
      const Brenvale::Source_row& b = read.Rows[k];
      QCOMPARE(b.Index, a.Index);
      QCOMPARE(b.Cycle, a.Cycle);
      QCOMPARE(b.Concentration_label, a.Concentration_label);
      QCOMPARE(b.Concentration, a.Concentration);
      // File names in a sheet are resolved against the sheet's own folder. The saved sheet lies in
      // the temporary folder, so its entries may be written differently but must lead to the same
      // files.
      QCOMPARE(Brenvale::Source_file_path(saved, b.Assoc_file), t200 + a.Assoc_file);
      QCOMPARE(Brenvale::Source_file_path(saved, b.Dissoc_file), t200 + a.Dissoc_file);
      QCOMPARE(b.N_assoc, a.N_assoc);
      QCOMPARE(b.N_dissoc, a.N_dissoc);
      QCOMPARE(b.Dissoc_t0, a.Dissoc_t0);
    }

    // Remove the chosen source: its block goes with it, the others keep their places.
    table.Choose_row(8);
    Click("button_remove_source");
    QCOMPARE(table.Row_count(), 8);
    table.Choose_row(1);
    Click("button_remove_source");
    QCOMPARE(table.Row_count(), 7);
    QCOMPARE(form->All_data_pass.Nb_bloc_donnee, 7u);
    QCOMPARE(Table_cell(1, 1), QString::fromStdString(t200 + "assoc_c3_6.25ugml.txt"));
    QCOMPARE(form->All_data_pass.Rep_Bloc_donnee.at(1).Rep_donnee.at(0).Cli_Val_Z.at(0), 1.109e-07);
    // An edited cell loads its row again.
    table.dataGridView_sources->item(0, 0)->setText(QStringLiteral("3e-8"));
    QCOMPARE(form->All_data_pass.Rep_Bloc_donnee.at(0).Rep_donnee.at(0).Cli_Val_Z.at(0), 3e-8);
    Click("button_clear_sources");
    // A cleared table keeps one blank row with its block, the same state as when multi-source is
    // first ticked.
    QCOMPARE(table.Row_count(), 1);
    QCOMPARE(Table_cell(0, 1), QString());
    QCOMPARE(form->All_data_pass.Nb_bloc_donnee, 1u);
    QCOMPARE(Get<QSpinBox>("numericUpDown_nb_source")->value(), 1);
    QVERIFY(messages.empty());
  }

  // The table's sources fitted by the window give the results file lines of tessel-fit --sources on
  // the same sheet, seed and step, every figure but the duration.
  // "Save report..." writes the last run's report folder as tessel-fit --report writes it for the same
  // data, directive and seed: the same files, the same tables and page (durations apart).
  void save_report_writes_the_folder_tessel_fit_writes() {
    const std::string data = source_dir + "/examples/kd/steady_state.txt";
    const std::string directive = source_dir + "/examples/directives/kd.txt";
    const std::string window_report = dir->filePath("window_report").toStdString();
    const std::string batch_report = dir->filePath("batch_report").toStdString();
    form->tabControl1->setCurrentIndex(0);
    Brenvale::Set_file_chooser([&](const std::string& title) -> std::optional<std::string> {
      if (title == "Directive File") return directive;
      if (title == "Report Folder") return window_report;
      return std::nullopt;
    });
    // Pressed before a run exists, so it must give a message and not write a folder.
    Click("button_save_report");
    QCOMPARE(messages, (std::vector<std::string>{"Error: No fit to report: press Evolve first"}));
    messages.clear();
    // A click in this box opens the directive file dialog, which the chooser above answers.
    QTest::mouseClick(Get<QLineEdit>("textBox_import_path"), Qt::LeftButton);
    Type("textBox_file_path", QString::fromStdString(data));
    Click("button_load_path");
    // Three tests and seed 4 match --repeat 3 and --seed 4 in the call below. The fits are random
    // searches, so both sides need the same seed to give the same figures.
    Type("textBox_Nb_test", "3");
    form->Run_seed = 4;
    Click("button_start");
    // Keeps handling events while it waits, so the run can report its progress and finish; it
    // gives up after two minutes.
    QTRY_COMPARE_WITH_TIMEOUT(form->label_etat_swarm->text(), QStringLiteral("Done..."), 120000);
    Click("button_save_report");
    QVERIFY(messages.empty());

    QProcess fit;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // A fixed locale gives the child process a decimal point and UTF-8 whatever the machine is set
    // to. The rest of the environment is passed on unchanged.
    environment.insert(QStringLiteral("LC_ALL"), QStringLiteral("C.UTF-8"));
    fit.setProcessEnvironment(environment);
    fit.start(QStringLiteral(TESSEL_FIT_PATH),
              {QStringLiteral("--data"), QString::fromStdString(data), QStringLiteral("--seed"), QStringLiteral("4"),
               QStringLiteral("--repeat"), QStringLiteral("3"), QStringLiteral("--quiet"), QStringLiteral("--report"),
               QString::fromStdString(batch_report), QString::fromStdString(directive)});
    // Also false when the program could not be started or ran too long, so the exit code is read
    // just after a real finish.
    QVERIFY(fit.waitForFinished(120000));
    QCOMPARE(fit.exitCode(), 0);

    // Sorted names, so the comparison does not depend on the order in which the file system lists
    // them.
    const auto names = [](const std::string& folder) {
      QStringList list = QDir(QString::fromStdString(folder)).entryList(QDir::Files);
      list.sort();
      return list;
    };
    QCOMPARE(names(window_report), names(batch_report));
    QVERIFY(names(window_report).contains(QStringLiteral("report.html")));
    QCOMPARE(Read_file(window_report + "/residuals.csv"), Read_file(batch_report + "/residuals.csv"));
    QCOMPARE(Read_file(window_report + "/report.html"), Read_file(batch_report + "/report.html"));
    // fits.csv cell by cell, by column name, the durations apart.
    const std::vector<std::string> window = Lines(Read_file(window_report + "/fits.csv"));
    const std::vector<std::string> batch = Lines(Read_file(batch_report + "/fits.csv"));
    // The header line and one line for each of the three repeats.
    QCOMPARE(window.size(), std::size_t{4});
    QCOMPARE(batch.size(), window.size());
    QCOMPARE(window[0], batch[0]);
    const auto cells = Brenvale::testing::Csv_cells;
    const std::vector<std::string> header = cells(window[0]);
    for (std::size_t r = 1; r < window.size(); ++r) {
      const std::vector<std::string> a = cells(window[r]);
      const std::vector<std::string> b = cells(batch[r]);
      // Both widths are checked before the inner loop, which indexes the two rows by the header's
      // columns.
      QCOMPARE(a.size(), header.size());
      QCOMPARE(b.size(), header.size());
      for (std::size_t c = 0; c < header.size(); ++c) {
        // Elapsed time differs from run to run, so this column alone is left out.
        if (header[c] == "duration_s") continue;
        QVERIFY2(a[c] == b[c], qPrintable(QString::fromStdString(header[c] + ": " + a[c] + " / " + b[c])));
      }
    }
  }

  void multi_source_fit_from_the_table_matches_tessel_fit() {
    std::string directive;
    {
      const std::vector<std::string> lines = Lines(Read_file(t200 + "kon_koff.txt"));
      // Keeps the first three lines of the fixture, which gives a single fit and so a single
      // result line. With fewer lines, at throws and the test fails here.
      directive = Write("kon_koff_1.txt", lines.at(0) + "\n" + lines.at(1) + "\n" + lines.at(2) + "\n");
    }
    const std::string window_results = dir->filePath("window.txt").toStdString();
    const std::string batch_results = dir->filePath("batch.txt").toStdString();
    form->tabControl1->setCurrentIndex(0);
    Brenvale::Set_file_chooser([&](const std::string& title) -> std::optional<std::string> {
      if (title == "Directive File") return directive;
      if (title == "Sources Sheet") return t200 + "cycles.tsv";
      return std::nullopt;
    });
    QTest::mouseClick(Get<QLineEdit>("textBox_import_path"), Qt::LeftButton);
    // Loading the directive has set the test type, so the multi-source box can be ticked next
    // without choosing a type.
    QCOMPARE(form->comboBox_type_test->currentIndex(), 3);
    form->checkBox_Multi_source->setChecked(true);
    // The same step as --step 20 in the call below; with another value the two fits would use
    // different points and could not agree.
    form->numericUpDown1->setValue(20);
    Click("button_load_sources_sheet");
    Type("textBox_saved_path", QString::fromStdString(window_results));
    form->Run_seed = 1;
    Click("button_start");
    QTRY_COMPARE_WITH_TIMEOUT(form->label_etat_swarm->text(), QStringLiteral("Done..."), 120000);
    QVERIFY(messages.empty());

    QProcess fit;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("LC_ALL"), QStringLiteral("C.UTF-8"));
    fit.setProcessEnvironment(environment);
    fit.start(QStringLiteral(TESSEL_FIT_PATH),
              {QStringLiteral("--sources"), QString::fromStdString(t200 + "cycles.tsv"), QStringLiteral("--step"),
               QStringLiteral("20"), QStringLiteral("--seed"), QStringLiteral("1"), QStringLiteral("--quiet"),
               QStringLiteral("--results"), QString::fromStdString(batch_results), QString::fromStdString(directive)});
    QVERIFY(fit.waitForFinished(120000));
    QCOMPARE(fit.exitCode(), 0);

    const std::vector<std::string> window = Lines(Read_file(window_results));
    const std::vector<std::string> batch = Lines(Read_file(batch_results));
    QCOMPARE(window.size(), std::size_t{3});  // the type line, the header, the fit's line
    QCOMPARE(batch.size(), window.size());
    const std::vector<std::string> header = Fields(window[1]);
    // Starts one past the last column to mean not found, which the check after the loop turns into
    // a failure.
    std::size_t duration = header.size();
    for (std::size_t f = 0; f < header.size(); ++f) {
      if (header[f].find("Duration") != std::string::npos) duration = f;
    }
    QVERIFY(duration < header.size());
    for (std::size_t l = 0; l < window.size(); ++l) {
      const std::vector<std::string> a = Fields(window[l]);
      const std::vector<std::string> b = Fields(batch[l]);
      QCOMPARE(a.size(), b.size());
      for (std::size_t f = 0; f < a.size(); ++f) {
        // The duration is skipped just on the fit's line, so the type line and the header must
        // agree in full.
        if (l == 2 && f == duration) continue;
        QVERIFY2(a[f] == b[f], qPrintable(QString::fromStdString("line " + std::to_string(l) + " field " +
                                                                 std::to_string(f) + ": " + a[f] + " / " + b[f])));
      }
    }
    // The fit took the eight sources: its Kon is of the titration's order.
    const std::vector<std::string> line = Fields(window[2]);
    // The constant is counted from the end of the line, the sixth field from last.
    QVERIFY(std::stod(line.at(line.size() - 6)) > 1000.0);
  }

  // The T200 export to a finished global fit through the import step, every click counted on the real
  // controls: at most 10 clicks, one file dialog and one typed number (the molecular weight the legends'
  // µg/mL call for). The fit equals tessel-fit's on the sheet the step wrote.
  void import_step_from_the_export_to_a_global_fit() {
    int clicks = 0;
    int dialogs = 0;
    int typed = 0;
    // Buttons go through this helper so that none is pressed without being counted. Choices made
    // in other ways add to the counter by hand.
    const auto click = [&](QAbstractButton* control) {
      QTest::mouseClick(control, Qt::LeftButton);
      ++clicks;
    };
    const std::string raw = t200 + "raw_T200_chip1_channel2.txt";
    Brenvale::Set_file_chooser([&](const std::string& title) -> std::optional<std::string> {
      // Counted before the title is looked at, so a dialog that gets no file counts as well.
      ++dialogs;
      if (title == "Instrument Export") return raw;
      return std::nullopt;
    });
    form->tabControl1->setCurrentIndex(0);
    form->comboBox_type_test->setCurrentIndex(3);  // "Kon et Koff": open the list, choose
    // The index is set directly, but a user would click to open the list and again to choose.
    clicks += 2;
    // The window is not shown: the box is ticked from the keyboard, as a click ticks it.
    QTest::keyClick(form->checkBox_Multi_source, Qt::Key_Space);
    ++clicks;
    QVERIFY(form->checkBox_Multi_source->isChecked());
    click(Get<QPushButton>("button_import_export"));
    // The step is a child of the window, so it is found by name while it is open and no longer
    // found once it is closed.
    auto* step = form->findChild<Brenvale::Import_step*>(QStringLiteral("import_step"));
    QVERIFY(step != nullptr);
    // The export is read in the background, so the test polls until the step has finished with it.
    QTRY_VERIFY_WITH_TIMEOUT(step->Ready(), 10000);
    // The window stayed responsive: the export was read off its thread.
    QCOMPARE(step->tableWidget_import_curves->rowCount(), 8);
    QCOMPARE(step->tableWidget_import_curves->item(4, 3)->text(), QStringLiteral("25 \u00b5g"));
    QVERIFY(step->label_import_state->text().contains(QStringLiteral("give the molecular weight")));
    // While the weight is missing, OK may be enabled just under a state that begins with a
    // warning.
    QVERIFY(!step->button_import_ok->isEnabled() || step->label_import_state->text().startsWith(QStringLiteral("Warning")));
    // The edges found are shown, and the exclusion windows' defaults.
    QCOMPARE(step->textBox_exclude_after_start->text(), QStringLiteral("0.5"));
    QCOMPARE(step->textBox_exclude_after_end->text(), QStringLiteral("1"));
    QVERIFY(std::abs(step->textBox_injection_start->text().toDouble()) <= 0.1);
    QVERIFY(std::abs(step->textBox_injection_end->text().toDouble() - 180.0) <= 0.1);
    // Typed key by key, so the step sees partial numbers such as 5 and 56 on the way. The wait
    // that follows lets it finish with the full value.
    QTest::keyClicks(step->textBox_molecular_weight, QStringLiteral("56400"));
    ++typed;
    QTRY_VERIFY_WITH_TIMEOUT(step->Ready(), 10000);
    QVERIFY2(step->label_import_state->text() == QStringLiteral("8 cycles to cut"),
             qPrintable(step->label_import_state->text()));
    // 1.562 µg/mL of 56400 g/mol.
    QCOMPARE(step->tableWidget_import_curves->item(0, 4)->text(), QStringLiteral("2.7695E-08"));
    step->textBox_import_folder->setText(dir->filePath(QStringLiteral("cycles")));  // not counted: a test folder
    click(step->button_import_ok);
    // Waits because the step may be destroyed in a later turn of the event loop and not within the
    // click itself.
    QTRY_VERIFY(form->findChild<Brenvale::Import_step*>(QStringLiteral("import_step")) == nullptr);
    auto* table = Get<QTableWidget>("dataGridView_sources");
    QCOMPARE(table->rowCount(), 8);
    // 0.2 g/L over 56400 g/mol. The table carries the full precision into the fit, while the step
    // showed five figures.
    QCOMPARE(table->item(7, 0)->text(), QStringLiteral("3.546099290780142E-06"));  // 200 µg/mL
    form->Run_seed = 1;
    click(Get<QPushButton>("button_start"));
    QTRY_COMPARE_WITH_TIMEOUT(form->label_etat_swarm->text(), QStringLiteral("Done..."), 120000);
    QVERIFY2(messages.empty(), messages.empty() ? "" : messages.front().c_str());
    // This route takes six: two for the type, one each for the multi-source box, the import
    // button, OK and the start button.
    QVERIFY(clicks <= 10);
    QCOMPARE(dialogs, 1);
    QCOMPARE(typed, 1);

    const std::vector<double> result = form->All_data_pass.Central_variable.at(0).All_val_Result;
    QCOMPARE(result.size(), std::size_t{5});
    // The constants of the hand-cut files (tests/fixtures/t200/README.md): Kon 1940.9 /M/s, Koff 1.983e-4 /s.
    QVERIFY2(std::abs(result[1] / 1940.9 - 1.0) < 0.01, qPrintable(QString::number(result[1])));
    QVERIFY2(std::abs(result[2] / 1.98319e-4 - 1.0) < 0.03, qPrintable(QString::number(result[2])));
    QProcess fit;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("LC_ALL"), QStringLiteral("C.UTF-8"));
    fit.setProcessEnvironment(environment);
    // Fits the sheet that the step wrote, with the test type named directly instead of a directive
    // file.
    fit.start(QStringLiteral(TESSEL_FIT_PATH),
              {QStringLiteral("--sources"), dir->filePath(QStringLiteral("cycles/cycles.tsv")), QStringLiteral("--type"),
               QStringLiteral("Kon et Koff"), QStringLiteral("--seed"), QStringLiteral("1"), QStringLiteral("--quiet")});
    QVERIFY(fit.waitForFinished(120000));
    QCOMPARE(fit.exitCode(), 0);
    const std::vector<std::string> rows = Lines(fit.readAllStandardOutput().toStdString());
    QCOMPARE(rows.size(), std::size_t{2});
    const std::vector<std::string> cells = Fields(rows[1]);
    // Compared as a ratio within 1e-6, since these figures were printed as text and read back.
    QVERIFY(std::abs(std::stod(cells.at(4)) / result[1] - 1.0) < 1e-6);
    QVERIFY(std::abs(std::stod(cells.at(6)) / result[2] - 1.0) < 1e-6);
  }

  // An Octet .frd file through the import step: its cycles from its steps, the reference sensor's file
  // subtracted, every cycle into the table with the injection times the file states.
  void import_step_of_an_octet_file_with_its_reference_sensor() {
    const std::string octet = source_dir + "/tests/fixtures/octet/";
    Brenvale::Set_file_chooser([&](const std::string& title) -> std::optional<std::string> {
      if (title == "Instrument Export") return octet + "230309_001.frd";
      return std::nullopt;
    });
    form->comboBox_type_test->setCurrentIndex(3);
    form->checkBox_Multi_source->setChecked(true);
    Click("button_import_export");
    auto* step = form->findChild<Brenvale::Import_step*>(QStringLiteral("import_step"));
    QVERIFY(step != nullptr);
    QTRY_VERIFY_WITH_TIMEOUT(step->Ready(), 10000);
    QCOMPARE(step->tableWidget_import_curves->rowCount(), 9);
    QCOMPARE(step->textBox_injection_start->text(), QStringLiteral("0"));
    // The dissociation step starts 300.00003 s after the association on the file's float32 clock.
    QCOMPARE(step->textBox_injection_end->text(), QStringLiteral("300.00003"));
    // Entry 0 means no reference curve and entry 1 is the first curve. Choosing a curve and naming
    // a file together is refused at once, without waiting for a new reading.
    step->comboBox_reference->setCurrentIndex(1);
    QTest::keyClicks(step->textBox_reference_file, QString::fromStdString(octet + "230309_008.frd"));
    QCOMPARE(step->label_import_state->text(), QStringLiteral("Error: Choose a reference curve or a reference file, not both"));
    // Clears the conflict from the curve's side; the reference file already typed stays and is the
    // one subtracted.
    step->comboBox_reference->setCurrentIndex(0);
    QTest::keyClicks(step->textBox_molecular_weight, QStringLiteral("150000"));
    QTRY_VERIFY_WITH_TIMEOUT(step->Ready(), 10000);
    QVERIFY2(step->label_import_state->text() == QStringLiteral("9 cycles to cut"), qPrintable(step->label_import_state->text()));
    step->textBox_import_folder->setText(dir->filePath(QStringLiteral("octet")));
    Click2(step->button_import_ok);
    QCOMPARE(Get<QTableWidget>("dataGridView_sources")->rowCount(), 9);
    const std::vector<std::string> sheet = Lines(Read_file(dir->filePath(QStringLiteral("octet/cycles.tsv")).toStdString()));
    // One header line and one line for each of the nine cycles.
    QCOMPARE(sheet.size(), std::size_t{10});
    QVERIFY(sheet[0].find("injection_start_s\tinjection_end_s\texclude_after_start_s\texclude_after_end_s") !=
            std::string::npos);
    QVERIFY(messages.empty());
  }

  // A curve-per-row CSV, which carries no injection times: a sample sheet gives them, and the
  // concentrations, by label.
  void import_step_of_a_row_export_with_its_sample_sheet() {
    const std::string rows = source_dir + "/tests/fixtures/exports/curve_rows.csv";
    // Each row is matched to its curve by the label, so the two cycles can have different
    // injection ends, 1.5 and 0.5.
    const std::string sheet = Write("samples.csv",
                                    "label,conc_mol_per_l,injection_start_s,injection_end_s\n"
                                    "Cycle: 2  AE.A244  12.5,2e-8,0,1.5\n"
                                    "Cycle: 3  AE.A244  25,4e-8,0,0.5\n");
    Brenvale::Set_file_chooser([&](const std::string& title) -> std::optional<std::string> {
      if (title == "Instrument Export") return rows;
      return std::nullopt;
    });
    form->comboBox_type_test->setCurrentIndex(3);
    form->checkBox_Multi_source->setChecked(true);
    Click("button_import_export");
    auto* step = form->findChild<Brenvale::Import_step*>(QStringLiteral("import_step"));
    QVERIFY(step != nullptr);
    QTRY_VERIFY_WITH_TIMEOUT(step->Ready(), 10000);
    // Too short a curve for its edges to be found: the step says so and OK waits.
    QVERIFY2(step->label_import_state->text().contains(QStringLiteral("no injection start found in the data")),
             qPrintable(step->label_import_state->text()));
    QVERIFY(!step->button_import_ok->isEnabled());
    // The path arrives one character at a time and names no complete file until the last key,
    // hence the wait before the state is read.
    QTest::keyClicks(step->textBox_sample_sheet, QString::fromStdString(sheet));
    QTRY_VERIFY_WITH_TIMEOUT(step->Ready(), 10000);
    // These curves of two or three points lie within the default windows: they would leave nothing.
    QVERIFY(step->label_import_state->text().startsWith(QString::fromStdString(
        "Warning: " + rows + ", curve 1 (\"Cycle: 2  AE.A244  12.5\"): the exclusion windows leave no point of "
                             "the dissociation\n")));
    // With both windows at 0 no points are left out around the edges, which is what lets such
    // short curves be cut.
    for (QLineEdit* window : {step->textBox_exclude_after_start, step->textBox_exclude_after_end}) {
      window->clear();
      QTest::keyClicks(window, QStringLiteral("0"));
    }
    QTRY_VERIFY_WITH_TIMEOUT(step->Ready(), 10000);
    QVERIFY2(step->label_import_state->text() == QStringLiteral("2 cycles to cut"), qPrintable(step->label_import_state->text()));
    // Taken from the sample sheet, which states mol/L, so no molecular weight has to be typed
    // here.
    QCOMPARE(step->tableWidget_import_curves->item(1, 4)->text(), QStringLiteral("4E-08"));
    step->textBox_import_folder->setText(dir->filePath(QStringLiteral("rows")));
    Click2(step->button_import_ok);
    auto* table = Get<QTableWidget>("dataGridView_sources");
    QCOMPARE(table->rowCount(), 2);
    QCOMPARE(table->item(0, 0)->text(), QStringLiteral("2E-08"));
    QVERIFY2(messages.empty(), messages.empty() ? "" : messages.front().c_str());
  }
};

// Provides the main function, with a QApplication for the widgets, and runs the slots of the
// class. The .moc file is included below because a class with Q_OBJECT is defined in this source
// file and not in a header.
QTEST_MAIN(Workbench_test)
#include "workbench_test.moc"
