// Loading measured curve files into the parameter store, window-free: the window passes its values,
// the load fills the store and the reader state, reports through the messages and says what to draw.
#pragma once

#include <array>
#include <cstdint>
#include <istream>
#include <optional>
#include <string>
#include <vector>

#include "store/tot_data.h"

namespace Brenvale {

// Reader state of the two file slots, owned by the window and kept between loads.
struct Reader_state {
  std::array<std::string, 2> path_map;           // slot 0: the only curve, or the "Kon" curve; slot 1: "Koff"
  std::array<std::uint32_t, 2> saut_data{0, 0};  // read step of each slot
  std::array<std::uint32_t, 2> nb_ligne_data{0, 0};  // line count of the file last read into each slot
};

// The window values a load reads.
struct Data_load_inputs {
  bool Multi_source = false;       // "Multi source" ticked and more than one source
  std::uint32_t No_source = 1;     // "No source load", from 1
  int Slot = 0;                    // position in the path attribution list; -1 when none is chosen
  std::string Path_text;           // path box
  std::string Concentration_text;  // "Concentration (M)" box
  std::uint32_t Step = 1;          // "Pass over Data", 1 to 10000
  int Type_test_selection = -1;    // test type list position 0..3; -1 when none is chosen
};

struct Chart_point {
  double X = 0.0;
  double Y = 0.0;
};

// What the window does after a load.
struct Data_load_result {
  bool Success = false;        // the load ran to its end without a message; on failure the chart stays as it is
  bool Replace_chart = false;  // remove every series of the Graph chart and draw Series_name with Points
  std::string Series_name;     // "Series1", or "Kon" for the two-curve load
  std::vector<Chart_point> Points;
  bool Clear_path_and_concentration = false;  // multi-source: clear the path box and the concentration box
  bool Step_source_selector = false;          // multi-source: step "No source load" up by one (up to its maximum)
};

// One curve as read from the lines of a file.
struct Curve_read {
  std::vector<double> X;      // floor(lines / step) + 1 entries, starting from the given previous values
  std::vector<double> Y;
  std::uint32_t Nb_value = 0;  // points stored: used lines that are not blank
  std::uint16_t Error_code = 0;  // 0, or 42 (field 1) / 43 (field 2) for the first line that does not read
  std::string Error_text;        // the failing field's text ("" when field 2 is missing)
  std::uint64_t Error_line = 0;  // the failing line, from 1
  std::string Message;           // the file could not be opened again, or its lines changed since their count
};

// Reads the used lines (index multiple of step) into the curve; stops at the first failing line.
// Blanks before field 1 are no field: a line that starts with a SPACE or a TAB is read from its first
// other character, and a blank line holds no point.
Curve_read Read_curve_lines(const std::vector<std::string>& lines, std::uint32_t step, const list_donnee& previous,
                            const Number_locale& locale);

// Reads the file, whose lines were counted at line_count, into lists that start from the previous
// values; it is opened again, so one that has gone or whose line count changed gives Message. last_x,
// when given, receives field 1 of the file's last line.
Curve_read Read_curve_file(const std::string& path, std::uint32_t line_count, std::uint32_t step,
                           std::vector<double> previous_X, std::vector<double> previous_Y, const Number_locale& locale,
                           std::string* last_x = nullptr);

// One curve file counted and read into curve as a load reads it (lists sized from the line count, read
// step step, points from its used lines); line_count gets its lines and last_x, when given, field 1 of
// its last line. False after a message naming the file (and the line that does not read).
bool Load_curve_file(Tot_data& store, const std::string& path, std::uint32_t step, list_donnee& curve,
                     std::uint32_t& line_count, std::string* last_x = nullptr);

// A curve file's points and field 1 of its last line, read without a message.
struct Quiet_curve {
  std::vector<double> X;
  std::vector<double> Y;
  std::string Last_x;
};

// The curve file counted and read exactly as Load_curve_file reads it, on any thread, the store
// untouched: none when anything stops it (Load_curve_file then says what).
std::optional<Quiet_curve> Read_curve_file_quietly(const std::string& path, std::uint32_t step,
                                                   const Number_locale& locale);

// The load of the load button.
Data_load_result Load_data_file(Tot_data& store, Reader_state& state, const Data_load_inputs& inputs);

// Number of sources set to n: resizes the blocks to n and sets Nb_bloc_donnee.
void Set_number_of_sources(Tot_data& store, std::uint32_t n);

// "Multi source" ticked: one block.
void Multi_source_switched_on(Tot_data& store);

// Path label after choosing a slot: "Kon file path" / "Koff file path" for a "Kon et Koff" selection,
// nothing (label unchanged) otherwise.
std::optional<std::string> Path_label_for_slot(int Type_test_selection, int Slot);

}  // namespace Brenvale
