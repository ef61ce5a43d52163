// The instrument export reader and the sources sheet reader on any bytes, with the user's locale and
// small memory bounds taken from the input. An export either reads whole or gives one message naming the
// file and nothing else; its curves cut into phases whose files read back as their points. A sheet that
// reads is written and read back unchanged.
#include <cmath>
#include <cstring>
#include <sstream>

#include "fuzz/fuzz_support.h"
#include "formats/delimited_text.h"
#include "formats/instrument_export.h"
#include "treatment/phase_cut.h"
#include "formats/sources_sheet.h"

using namespace Brenvale;
using Brenvale::fuzz::Check;

namespace {

// Compares the bytes, so 0 and -0 differ although == calls them equal. Two empty lists match
// without a call to memcmp, which must not be given the null pointer that data() may return for
// them.
bool Same_bits(const std::vector<double>& a, const std::vector<double>& b) {
  return a.size() == b.size() && (a.empty() || std::memcmp(a.data(), b.data(), a.size() * sizeof(double)) == 0);
}

// Values, not bits: a sheet writes -0 as 0.
bool Same_optional(const std::optional<double>& a, const std::optional<double>& b) {
  // The presence test comes first: once both are known to be present or both absent, testing a
  // alone is enough before either is dereferenced.
  return a.has_value() == b.has_value() && (!a || *a == *b);
}

// Reads the bytes twice under the same limits, then cuts each curve and reads each phase's text
// back. A refusal ends the check early, once the message is found to name the file and no curve to
// remain.
void Check_export(const std::string& bytes, const Number_locale& locale, const Export_limits& limits,
                  const Cut_windows& windows) {
  std::istringstream in(bytes);
  const Export_read read = Read_instrument_export(in, "fuzz.txt", locale, limits);
  if (!read.Message.empty()) {
    Check(read.Curves.empty(), "a refused export kept curves");
    Check(read.Message.rfind("Error: fuzz.txt", 0) == 0, "a message that does not name the file");
    Check(Is_valid_utf8(read.Message), "a message that is not UTF-8");
    return;
  }
  // The first reading has consumed its stream, so the second needs a new one over the same bytes.
  std::istringstream again(bytes);
  const Export_read second = Read_instrument_export(again, "fuzz.txt", locale, limits);
  Check(second.Message.empty() && second.Curves.size() == read.Curves.size(), "a second reading differs");
  for (std::size_t k = 0; k < read.Curves.size(); ++k) {
    const Export_curve& curve = read.Curves[k];
    // Must hold before the loop below, which indexes Y with the positions of X.
    Check(curve.X.size() == curve.Y.size(), "a curve with more times than responses");
    Check(Is_valid_utf8(curve.Legend), "a legend that is not UTF-8");
    Check(Same_bits(curve.X, second.Curves[k].X) && Same_bits(curve.Y, second.Curves[k].Y), "a second reading differs");
    for (std::size_t i = 0; i < curve.X.size(); ++i) {
      Check(std::isfinite(curve.X[i]) && std::isfinite(curve.Y[i]), "a point that is not finite");
    }

    const Curve_cut cut = Cut_curve(curve, windows, locale);
    // The windows come from the input and may miss the curve, so a refused cut is a normal
    // outcome: both texts must then be empty, and the next curve is tried.
    if (cut.Problem != Cut_problem::None) {
      Check(cut.Association.Text.empty() && cut.Dissociation.Text.empty(), "a refused cut kept points");
      continue;
    }
    for (const Phase* phase : {&cut.Association, &cut.Dissociation}) {
      Check(!phase->X.empty() && phase->X.size() == phase->Y.size(), "a phase without its points");
      // The phase file, read as the program's own curve file, gives the phase's points.
      std::istringstream file(phase->Text);
      // Uses the locale the cut wrote with, but not the input's limits: a 64-byte line bound is
      // meant for the export, not for the phase text.
      const Export_read back = Read_instrument_export(file, "phase.txt", locale);
      Check(back.Message.empty(), "a phase file that does not read");
      Check(back.Layout == Export_layout::Two_columns, "a phase file read as another layout");
      // Bit equality requires the text to carry enough digits to restore each double exactly.
      Check(back.Curves.size() == 1 && Same_bits(back.Curves[0].X, phase->X) && Same_bits(back.Curves[0].Y, phase->Y),
            "a phase file that reads as other points");
    }
    for (const double t : cut.Dissociation.X) Check(t >= 0.0, "a dissociation time before its first point");
  }
}

// Writes the parsed rows, not the original bytes, and reads that text again. The layout of the
// input may therefore change, but each field compared below must survive.
void Check_sheet(const std::string& bytes) {
  std::istringstream in(bytes);
  const Sources_sheet_read sheet = Read_sources_sheet(in, "sheet.tsv");
  if (!sheet.Message.empty()) {
    Check(sheet.Rows.empty(), "a refused sheet kept rows");
    Check(sheet.Message.rfind("Error: sheet.tsv", 0) == 0, "a sheet message that does not name the file");
    return;
  }
  std::ostringstream out;
  Write_sources_sheet(out, sheet.Rows);
  std::istringstream written(out.str());
  const Sources_sheet_read back = Read_sources_sheet(written, "sheet.tsv");
  Check(back.Message.empty(), "a written sheet that does not read");
  // Comes before the loop because back.Rows is indexed with the positions of sheet.Rows.
  Check(back.Rows.size() == sheet.Rows.size(), "a written sheet with other rows");
  for (std::size_t k = 0; k < sheet.Rows.size(); ++k) {
    const Source_row& a = sheet.Rows[k];
    const Source_row& b = back.Rows[k];
    Check(a.Index == b.Index && a.Cycle == b.Cycle && a.N_assoc == b.N_assoc && a.N_dissoc == b.N_dissoc,
          "a written sheet with other whole numbers");
    Check(Same_optional(a.Concentration, b.Concentration) && Same_optional(a.Concentration_label, b.Concentration_label) &&
              Same_optional(a.Dissoc_t0, b.Dissoc_t0) && Same_optional(a.Exclude_after_start, b.Exclude_after_start) &&
              Same_optional(a.Exclude_after_end, b.Exclude_after_end),
          "a written sheet with other numbers");
    Check(a.Assoc_file == b.Assoc_file && a.Dissoc_file == b.Dissoc_file, "a written sheet with other files");
  }
}

}  // namespace

// The order of the reads below is the input format: moving one gives saved inputs another meaning.
// Window bytes that depend on a flag are taken only when it is set, so the place where the file
// bytes begin varies with the flags.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  Brenvale::fuzz::Input in(data, size);
  const std::uint8_t flags = in.byte();
  const Number_locale locale = (flags & 1) != 0 ? Comma_locale() : Point_locale();
  Export_limits limits;
  limits.Max_file_bytes = 1u << 20;
  // Either 64 or 65536 bytes; the small bound lets a short input reach the refusal of a long line.
  limits.Max_line_bytes = (flags & 2) != 0 ? 64 : 64u << 10;
  // Windows in tenths of a second, the dissociation after the association as the command line asks.
  Cut_windows windows;
  // The signed byte gives -12.8 to 12.7 s, so a window may start before time zero.
  windows.Assoc_start = static_cast<std::int8_t>(in.byte()) / 10.0;
  // Adding 1 keeps the window at least 0.1 s long. With bytes 0xF6 (-10) and 49, it runs from -1.0
  // to 4.0.
  windows.Assoc_end = windows.Assoc_start + (1 + in.byte()) / 10.0;
  // A zero byte makes the dissociation start exactly where the association ends.
  windows.Dissoc_start = windows.Assoc_end + in.byte() / 10.0;
  if ((flags & 4) != 0) windows.Dissoc_end = windows.Dissoc_start + (1 + in.byte()) / 10.0;
  if ((flags & 8) != 0) windows.Baseline_seconds = (1 + in.byte()) / 10.0;
  // Drawn independently of the association window, so the baseline may end before, inside or after
  // it.
  if ((flags & 16) != 0) windows.Baseline_end = static_cast<std::int8_t>(in.byte()) / 10.0;
  const std::string bytes = in.rest();
  Check_export(bytes, locale, limits, windows);
  Check_sheet(bytes);
  return 0;
}
