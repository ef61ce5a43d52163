// Reading an instrument export that holds every cycle of a run in one file: paired X/Y text exports,
// row-per-sensorgram CSV, or the program's own two-column curve files, told apart by their content.
#pragma once

#include <cstdint>
#include <istream>
#include <optional>
#include <string>
#include <vector>

#include "store/numbers.h"

namespace Brenvale {

enum class Export_layout {
  Paired_columns,  // a header of <legend>_X, <legend>_Y column pairs, one pair per curve
  Curve_rows,      // a header Label,X1,Y1,X2,Y2,... and one curve per row
  Two_columns,     // the program's own curve file: time and response, no header
  Octet_frd,       // an Octet .frd file: one sensor's steps, paired into association-dissociation cycles
};

// One curve of an export, in file order.
struct Export_curve {
  std::string Legend;  // UTF-8, without the _X/_Y suffix and the blanks around it
  std::vector<double> X;
  std::vector<double> Y;
  bool Fitted = false;  // the legend says "fitted curve": a model's output, not a measurement
  std::optional<std::int64_t> Cycle;    // as the legend gives it
  std::optional<double> Concentration;  // as the legend gives it, in the unit of the instrument's run
  std::string Concentration_unit;       // as the legend or the file gives it ("nM", "µg/ml", "µg"); empty: none
  std::optional<double> Molar_concentration;  // mol/L, when the file states it
  // The injection's start and end, when the file states them (an .frd file's step times).
  std::optional<double> Injection_start;
  std::optional<double> Injection_end;
};

// What was read; on failure Curves is empty and Message says why.
struct Export_read {
  Export_layout Layout = Export_layout::Paired_columns;
  char Separator = '\t';  // of the cells; TAB for the two-column layout
  char Decimal = '.';     // decimal separator the numbers were written with
  std::vector<Export_curve> Curves;
  std::string Message;  // names the file, the line and what was expected
  std::string Listing;  // for a file of steps (.frd): its steps, one line each, as tessel-import lists them
};

// Bounds on what a reader takes in: a larger file or a longer line is refused with a message. A line
// is held whole while it is read, so the file bound also bounds one line's memory.
struct Export_limits {
  std::uint64_t Max_file_bytes = 256ull << 20;  // the T200 export of 8 cycles is 1 MiB
  std::size_t Max_line_bytes = 64u << 20;       // a curve-per-row CSV holds a whole curve on one line
};

// Reads an export from a stream. name is the file as messages give it; locale reads the numbers of the
// two-column layout, as the program's curve reader does; the other layouts find their decimal
// separator in their cells.
Export_read Read_instrument_export(std::istream& in, const std::string& name, const Number_locale& locale,
                                   const Export_limits& limits = {});

// Opens the file and reads it.
Export_read Read_instrument_export_file(const std::string& path, const Number_locale& locale);

// Cycle and concentration as the known layouts of legends give them (`Cycle: 15  AE.A244  1.562`,
// `Cycle=1_Fc=4-3`, `Run 1; Ch 1; Cy 6; RefSub; name; conc=0.0585`), into the curve's fields.
void Parse_legend(Export_curve& curve);

}  // namespace Brenvale
