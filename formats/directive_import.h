// Directive files: the selection sets the test type and the parameter set count and says how the
// window is to be set up; the reading, at each start, fills one parameter set per data line.
#pragma once

#include <cstdint>
#include <istream>
#include <string>
#include <vector>

#include "store/test_catalogue.h"
#include "store/tot_data.h"

namespace Brenvale {

// What the window sets up after a selection.
struct Directive_selection {
  bool Accepted = false;  // false: a message was shown; clear the import box, nothing else changes
  std::uint16_t Type_test = 0;
  std::vector<std::string> Grid_rows;  // variable names, one grid row each; minimum and maximum cells "0"
  std::string Load_button_text;        // "Load Path" or "Load Path + (M)"
  bool Concentration_visible = false;  // concentration box and its label
  std::vector<std::string> Path_attribution;  // entries of the path attribution list; the first is chosen
  std::string Path_label;                     // after choosing the first entry
};

// Selection of the file at path; Nb_test_text is the "Nb Test" box, Type_test_selection the window's own
// test type list position (-1 none), which decides the path label for "Kon et Koff".
Directive_selection Select_directive_file(Tot_data& store, const std::string& path, const std::string& Nb_test_text,
                                          int Type_test_selection = -1);

// The same on lines already read.
Directive_selection Select_directive_lines(Tot_data& store, const std::vector<std::string>& lines,
                                           const std::string& Nb_test_text, int Type_test_selection = -1);

// A directive file of the parameter sets for a test type, numbers in the locale: the type line, a
// header line, one data line per set (the 23 settings, Max then Min of every variable, the comment),
// each line ending with LF. A variable's bounds are written as their values, so a fitted variable
// whose two bounds are equal reads back fixed; a | or a line break in a comment becomes a space.
std::string Directive_file_text(std::uint16_t type_test, const std::vector<Variable>& sets,
                                const Number_locale& locale);

// Reading at a start: fills the parameter sets from the file; false when a message was shown, and then
// the parameter sets are as they were before the call.
bool Read_directive_file(Tot_data& store, const std::string& path);

// The same on lines already read.
bool Read_directive_lines(Tot_data& store, const std::vector<std::string>& lines);

}  // namespace Brenvale
