// Instrument exports read whole: each layout from a small hand-made file (tests/fixtures/exports), the
// measured Biacore T200 export against a plain reading of its cells, the legends' cycle and
// concentration, the refusals with their exact messages, and the helpers the readers share.
#include "formats/instrument_export.h"

#include <charconv>
#include <cmath>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "formats/delimited_text.h"

namespace Brenvale {
namespace {

const std::string kExports = TESSEL_SOURCE_DIR "/tests/fixtures/exports/";
const std::string kT200 = TESSEL_SOURCE_DIR "/tests/fixtures/t200/";
// Shared end of two refusals, the one for an empty file and the one for a first line that fits no
// layout.
const std::string kExpected =
    "expected a header of <legend>_X and <legend>_Y column pairs, a header Label,X1,Y1,X2,Y2,..., or a time and a "
    "response on each line";

// Binary mode keeps CR LF as it stands, which both the size check and the plain reading depend on.
std::string Read_bytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

// Reads from memory under the name x.txt, which is why the expected messages begin with it.
Export_read Read_text(const std::string& bytes, const Export_limits& limits = {}) {
  std::istringstream in(bytes);
  return Read_instrument_export(in, "x.txt", Point_locale(), limits);
}

// What one curve should come out as. An empty optional means that the legend must yield no value,
// which is checked just like a number.
struct Expected_curve {
  std::string legend;
  std::vector<double> x;
  std::vector<double> y;
  bool fitted;
  std::optional<std::int64_t> cycle;
  std::optional<double> concentration;
};

struct Layout_case {
  const char* file;
  Export_layout layout;
  char separator;
  char decimal;
  std::vector<Expected_curve> curves;
};

TEST(InstrumentExport, EachLayoutFromItsHandMadeFile) {
  // Separator and decimal sign are detected from each file, while the locale passed in is the
  // point one throughout, also for decimal_comma.csv. A file of two plain columns has no legend,
  // so its curve takes the file's name. "Flow cell 2, 10 nM" yields no concentration, although the
  // legends that open with "Cycle:" give theirs from the end of the text.
  const Layout_case cases[] = {
      {"windows1252_ragged.txt",
       Export_layout::Paired_columns,
       '\t',
       '.',
       {// Legends lose the blank before _X; a time without its response is no point; µ comes out as UTF-8.
        {"Cycle: 3  AE.A244  6.25", {-0.96, 0.04, 1.04, 2.04}, {0.0125, 0.5, 1.25, 1.75}, false, 3, 6.25},
        {"Cycle: 4  AE.A244  25 \u00b5g", {-1.06, -0.06, 1.94, 2.94}, {-2.5e-3, 7.59959e-4, 3.5, 4.25}, false, 4, 25},
        {"Cycle: 5  AE.A244  50 \u00b5", {-0.96, 0.0399933, 1.04, 2.04}, {0.25, 1.5, 2.75, 4}, false, 5, 50}}},
      {"decimal_comma.csv",
       Export_layout::Paired_columns,
       ';',
       ',',
       {{"Cycle=1_Fc=4-3", {0, 0.5, 1}, {0.5, 0.75, 1}, false, 1, std::nullopt},
        {"Cycle=2_Fc=4-3", {0, 0.5, 1}, {1.25, 0.15, -2}, false, 2, std::nullopt}}},
      {"utf16_run_layout.txt",
       Export_layout::Paired_columns,
       '\t',
       '.',
       {{"Run 1; Ch 1; Cy 6; RefSub; gp120; conc=0.0585", {0, 0.5}, {0.1, 0.3}, false, 6, 0.0585},
        {"Run 1; Ch 1; Cy 7; RefSub; gp120; conc=0.117", {0, 0.5}, {0.2, 0.6}, false, 7, 0.117}}},
      {"fitted_curves.csv",
       Export_layout::Paired_columns,
       ',',
       '.',
       {{"Flow cell 2, 10 nM", {0, 10, 20}, {1.5, 2.5, 3}, false, std::nullopt, std::nullopt},
        {"Flow cell 2, 10 nM fitted curve", {0, 10}, {1.4, 2.6}, true, std::nullopt, std::nullopt},
        {"Flow cell 2, 20 nM", {0, 10, 20}, {3, 5.5, 6}, false, std::nullopt, std::nullopt}}},
      {"curve_rows.csv",
       Export_layout::Curve_rows,
       ',',
       '.',
       {{"Cycle: 2  AE.A244  12.5", {0, 1, 2}, {0.5, 1.5, 2.5}, false, 2, 12.5},
        {"Cycle: 3  AE.A244  25", {0, 1}, {1, 2}, false, 3, 25},
        {"Cycle: 3  AE.A244  25 fitted curve", {0, 1}, {0.9, 2.1}, true, 3, 25}}},
      {"two_columns.txt",
       Export_layout::Two_columns,
       '\t',
       '.',
       {{"two_columns.txt", {0, 0.5, 1}, {0.5, 0.75, 1.25}, false, std::nullopt, std::nullopt}}},
  };
  for (const Layout_case& c : cases) {
    SCOPED_TRACE(c.file);
    const Export_read read = Read_instrument_export_file(kExports + c.file, Point_locale());
    ASSERT_EQ(read.Message, "");
    EXPECT_EQ(read.Layout, c.layout);
    EXPECT_EQ(read.Separator, c.separator);
    EXPECT_EQ(read.Decimal, c.decimal);
    // Has to hold before the loop, which indexes both lists with the same k.
    ASSERT_EQ(read.Curves.size(), c.curves.size());
    for (std::size_t k = 0; k < c.curves.size(); ++k) {
      SCOPED_TRACE(k);
      const Export_curve& curve = read.Curves[k];
      const Expected_curve& want = c.curves[k];
      EXPECT_EQ(curve.Legend, want.legend);
      // The vectors are compared exactly, with no tolerance: each parsed number must be the same
      // double that the compiler makes of the literal.
      EXPECT_EQ(curve.X, want.x);
      EXPECT_EQ(curve.Y, want.y);
      EXPECT_EQ(curve.Fitted, want.fitted);
      EXPECT_EQ(curve.Cycle, want.cycle);
      EXPECT_EQ(curve.Concentration, want.concentration);
    }
  }
}

// The measured export read the plainest way: CR LF lines, TAB cells, pairs of columns, C-locale numbers.
std::vector<Export_curve> Plain_reading(const std::string& bytes) {
  // The table is built in full before the curves, because the number of curves comes from the
  // width of the first row. Nothing of the reader under test is called here, so the two results
  // can differ.
  std::vector<std::vector<std::string>> rows;
  std::size_t start = 0;
  while (start < bytes.size()) {
    // Relies on every line ending in CR LF, the last one included, because the next start is
    // computed from the place found.
    const std::size_t end = bytes.find("\r\n", start);
    const std::string line = bytes.substr(start, end - start);
    start = end + 2;
    std::vector<std::string> cells;
    std::size_t from = 0;
    for (std::size_t tab; (tab = line.find('\t', from)) != std::string::npos; from = tab + 1) {
      cells.push_back(line.substr(from, tab - from));
    }
    // What follows the last TAB is a cell too, so a line ending in a TAB gets an empty last cell.
    cells.push_back(line.substr(from));
    rows.push_back(cells);
  }
  // Two columns per curve: curve c takes cells 2c and 2c + 1, so curve 3 is in columns 6 and 7
  // counted from 0.
  std::vector<Export_curve> curves(rows[0].size() / 2);
  const auto value = [](const std::string& text) {
    double v = 0.0;
    // from_chars ignores the locale. It leaves v at 0.0 when the text is no number.
    std::from_chars(text.data(), text.data() + text.size(), v);
    return v;
  };
  for (std::size_t r = 1; r < rows.size(); ++r) {
    // The second condition lets a row be shorter than the header, in which case the curves on the
    // right get no point from it.
    for (std::size_t c = 0; c < curves.size() && 2 * c + 1 < rows[r].size(); ++c) {
      // A pair with an empty cell is skipped whole, so X and Y stay equally long.
      if (rows[r][2 * c].empty() || rows[r][2 * c + 1].empty()) continue;
      curves[c].X.push_back(value(rows[r][2 * c]));
      curves[c].Y.push_back(value(rows[r][2 * c + 1]));
    }
  }
  return curves;
}

TEST(InstrumentExport, MeasuredT200ExportAgreesWithAPlainReadingOfItsCells) {
  const std::string bytes = Read_bytes(kT200 + "raw_T200_chip1_channel2.txt");
  // Pins the fixture to its exact bytes. A missing file, or one whose line ends were converted,
  // fails here and not later as a puzzling difference between curves.
  ASSERT_EQ(bytes.size(), 1024899u);
  const Export_read read = Read_instrument_export_file(kT200 + "raw_T200_chip1_channel2.txt", Point_locale());
  ASSERT_EQ(read.Message, "");
  EXPECT_EQ(read.Layout, Export_layout::Paired_columns);
  EXPECT_EQ(read.Separator, '\t');
  const std::vector<Export_curve> plain = Plain_reading(bytes);
  ASSERT_EQ(read.Curves.size(), 8u);
  ASSERT_EQ(plain.size(), 8u);
  const char* const labels[] = {"1.562", "3.125", "6.25", "12.5", "25 \u00b5g", "50 \u00b5g", "100 \u00b5", "200 \u00b5"};
  const double concentrations[] = {1.562, 3.125, 6.25, 12.5, 25, 50, 100, 200};
  // Rows with a time but no response (README beside the export): cycles 18, 19 and 21.
  const std::size_t missing[] = {0, 0, 0, 179, 9, 0, 8, 0};
  for (std::size_t k = 0; k < 8; ++k) {
    SCOPED_TRACE(k);
    const Export_curve& curve = read.Curves[k];
    // Cycles run from 15 to 22, so index 3 is cycle 18, the one that lacks 179 responses.
    EXPECT_EQ(curve.Legend, "Cycle: " + std::to_string(15 + k) + "  AE.A244  " + labels[k]);
    EXPECT_EQ(curve.Cycle, static_cast<std::int64_t>(15 + k));
    EXPECT_EQ(curve.Concentration, concentrations[k]);
    EXPECT_FALSE(curve.Fitted);
    EXPECT_EQ(curve.X, plain[k].X);
    EXPECT_EQ(curve.Y, plain[k].Y);
    // About 840 s at 10 Hz, less the missing responses.
    EXPECT_NEAR(static_cast<double>(curve.X.size() + missing[k]), 8403.0, 1.0);
  }
}

// Legends and point counts of unusual but accepted files. The point counts show what is dropped:
// the case with a NaN response has two rows and one point, and a file with only a header gives its
// curves with no points at all.
TEST(InstrumentExport, CellsTheLayoutsAllow) {
  struct Case {
    const char* name;
    std::string bytes;
    std::vector<std::string> legends;
    std::vector<std::size_t> points;
  };
  const Case cases[] = {
      {"lower-case suffixes", "a_x\ta_y\n1\t2\n", {"a"}, {1}},
      {"header with a trailing separator", "A_X\tA_Y\t\n1\t2\t\n", {"A"}, {1}},
      {"blank lines before the header and between rows", "\n\nA_X\tA_Y\n1\t2\n\n3\t4\n", {"A"}, {2}},
      {"NaN response is no point", "A_X\tA_Y\n1\tNaN\n2\t3\n", {"A"}, {1}},
      {"quoted legend holding the separator", "\"A;1_X\";\"A;1_Y\"\n1;2\n", {"A;1"}, {1}},
      {"quoted cell with blanks", "A_X,A_Y\n \"1.5\" , 2\n", {"A"}, {1}},
      {"blanks around the suffix", " A _X\t A _Y \n1\t2\n", {"A"}, {1}},
      {"integers only", "A_X;A_Y\n1;2\n", {"A"}, {1}},
      {"header only", "A_X\tA_Y\tB_X\tB_Y\n", {"A", "B"}, {0, 0}},
      {"same legend twice", "A_X\tA_Y\tA_X\tA_Y\n1\t2\t3\t4\n", {"A", "A"}, {1, 1}},
      {"rows with an empty label", "Label,X1,Y1\n,1,2\n", {""}, {1}},
      {"rows header in any case", "label;x1;y1\nA;1;2\n", {"A"}, {1}},
      {"a UTF-8 legend stays UTF-8", "\xC2\xB5M_X\t\xC2\xB5M_Y\n1\t2\n", {"\xC2\xB5M"}, {1}},
      {"a Windows-1252 euro sign", "\x80_X\t\x80_Y\n1\t2\n", {"\xE2\x82\xAC"}, {1}},
      // A terminal escape sequence in a legend would reach the listing, the messages and the workbench raw.
      {"control characters", "\"A\x1B[2J\x07\"_X,\"A\x1B[2J\x07\"_Y\n1,2\n", {"A\uFFFD[2J\uFFFD"}, {1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Export_read read = Read_text(c.bytes);
    ASSERT_EQ(read.Message, "");
    ASSERT_EQ(read.Curves.size(), c.legends.size());
    for (std::size_t k = 0; k < c.legends.size(); ++k) {
      EXPECT_EQ(read.Curves[k].Legend, c.legends[k]);
      EXPECT_EQ(read.Curves[k].X.size(), c.points[k]);
    }
  }
}

TEST(InstrumentExport, RefusedFilesWithTheirExactMessage) {
  // A curve per row: a header of 2 MiB is longer than a plain text line may be, not the end of the file.
  Export_limits two_mib;
  // 2u << 20 is 2097152 bytes, the number that the message of the last case must name.
  two_mib.Max_line_bytes = 2u << 20;
  std::string rows_header = "Label";
  for (int k = 1; rows_header.size() <= (2u << 20); ++k) rows_header += ",X" + std::to_string(k) + ",Y" + std::to_string(k);

  Export_limits small;
  // Limits small enough to reach by hand. A row of 8 digits, a TAB and 8 digits has 17 bytes and
  // breaks the line limit of 16, in a file of 26 bytes that stays below 64.
  small.Max_file_bytes = 64;
  small.Max_line_bytes = 16;
  struct Case {
    const char* name;
    std::string bytes;
    std::string message;
    Export_limits limits;
  };
  const Case cases[] = {
      {"empty file", "", "Error: x.txt: empty file; " + kExpected, {}},
      {"blank lines only", "\n  \r\n\t\n", "Error: x.txt: empty file; " + kExpected, {}},
      {"a header of words", "Time\tRU\n1\t2\n", "Error: x.txt, line 1: not an instrument export: " + kExpected, {}},
      {"a single paired column", "\nA_X\n1\n", "Error: x.txt, line 2: not an instrument export: " + kExpected, {}},
      {"pair of two legends", "A_X\tB_Y\n",
       "Error: x.txt, line 1: column 2 (\"B_Y\"): expected \"A_Y\" after column 1 (\"A_X\")", {}},
      {"two X columns", "A_X\tA_X\n", "Error: x.txt, line 1: column 2 (\"A_X\"): expected \"A_Y\" after column 1 (\"A_X\")",
       {}},
      {"Y before X", "A_Y\tA_X\n", "Error: x.txt, line 1: column 1 (\"A_Y\"): expected a <legend>_X column", {}},
      {"X without its Y", "A_X\tA_Y\tB_X\n", "Error: x.txt, line 1: column 3 (\"B_X\"): no \"B_Y\" column after it", {}},
      {"a cell that is no number", "A_X\tA_Y\n0\t1\n1\tabc\n",
       "Error: x.txt, line 3: column 2 (\"A_Y\"): expected a number, found \"abc\"", {}},
      {"a time that is no number", "A_X\tA_Y\n1 s\t1\n",
       "Error: x.txt, line 2: column 1 (\"A_X\"): expected a number, found \"1 s\"", {}},
      {"a grouped number", "A_X;A_Y\n1.000,5;1\n",
       "Error: x.txt, line 2: column 1 (\"A_X\"): expected a number, found \"1.000,5\"", {}},
      {"a number beyond the double range", "A_X\tA_Y\n0\t1e400\n",
       "Error: x.txt, line 2: column 2 (\"A_Y\"): expected a number, found \"1e400\"", {}},
      {"NaN time", "A_X\tA_Y\nNaN\t1\n", "Error: x.txt, line 2: column 1 (\"A_X\"): expected a number, found \"NaN\"", {}},
      {"a response without its time", "A_X\tA_Y\n\t1\n",
       "Error: x.txt, line 2: column 2 (\"A_Y\"): a response without a time", {}},
      {"more cells than columns", "A_X\tA_Y\n0\t1\t2\n",
       "Error: x.txt, line 2: 3 cells, but the header on line 1 has 2 columns", {}},
      {"points then commas", "A_X;A_Y\n0.5;1\n1,5;2\n",
       "Error: x.txt, line 3: decimal comma in \"1,5\", but line 2 has a decimal point", {}},
      {"commas then points", "A_X;A_Y\n0,5;1\n1;2.5\n",
       "Error: x.txt, line 3: decimal point in \"2.5\", but line 2 has a decimal comma", {}},
      {"a quote not closed", "A_X,A_Y\n\"0,1\n", "Error: x.txt, line 2: a quote is not closed", {}},
      {"rows header out of order", "Label,X1,Y2\n", "Error: x.txt, line 1: column 3 (\"Y2\"): expected \"Y1\"", {}},
      {"rows header without its last Y", "Label,X1,Y1,X2\n",
       "Error: x.txt, line 1: column 4 (\"X2\"): no \"Y2\" column after it", {}},
      {"row longer than its header", "Label,X1,Y1\nA,1,2,3\n",
       "Error: x.txt, line 2: 4 cells, but the header on line 1 has 3 columns", {}},
      {"row response without time", "Label,X1,Y1\nA,,2\n",
       "Error: x.txt, line 2: column 3 (\"Y1\"): a response without a time", {}},
      {"two columns, a response that is no number", "0\t1\n1\tabc\n",
       "Error: x.txt, line 2: field 2: expected a number, found \"abc\"", {}},
      {"two columns, no response", "0\t1\n\n2\n", "Error: x.txt, line 3: field 2: expected a number, found nothing", {}},
      {"two columns, a time that is no number", "\n0\t1\nx\t2\n",
       "Error: x.txt, line 3: field 1: expected a number, found \"x\"", {}},
      {"larger than the limit", "A_X\tA_Y\n" + std::string(40, '1') + "\t1\n" + std::string(40, '1') + "\t1\n",
       "Error: x.txt: larger than 64 bytes", small},
      {"a line longer than the limit", "A_X\tA_Y\n12345678\t12345678\n",
       "Error: x.txt, line 2: longer than 16 bytes", small},
      {"a header longer than the limit", rows_header + "\nA,1,2\n", "Error: x.txt, line 1: longer than 2097152 bytes",
       two_mib},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Export_read read = Read_text(c.bytes, c.limits);
    EXPECT_EQ(read.Message, c.message);
    // Nothing is half-loaded.
    EXPECT_TRUE(read.Curves.empty());
  }
}

// A curve per row holds a whole curve on one line: one of more than a text file's 1 MiB still reads.
TEST(InstrumentExport, ARowLongerThanATextLineReads) {
  std::string header = "Label";
  std::string row = "A";
  std::size_t points = 0;
  // Grows the row to just over 1.5 MiB (1572864 bytes). From the tenth point on, a header pair is
  // longer than its two cells, 4 + 2d characters against 5 + d for a number of d digits, so the
  // header becomes the longer line and has to be accepted as well.
  while (row.size() <= (3u << 20) / 2) {
    ++points;
    header += ",X" + std::to_string(points) + ",Y" + std::to_string(points);
    row += "," + std::to_string(points) + ",1.5";
  }
  const Export_read read = Read_text(header + "\n" + row + "\n");
  ASSERT_EQ(read.Message, "");
  ASSERT_EQ(read.Curves.size(), 1u);
  EXPECT_EQ(read.Curves[0].X.size(), points);
}

// The header takes 8 bytes and the row 4. A limit of 12 therefore accepts the file and 11 refuses
// it: the limit itself is still allowed.
TEST(InstrumentExport, FileAtExactlyTheLimitReads) {
  Export_limits limits;
  limits.Max_file_bytes = 12;
  EXPECT_EQ(Read_text("A_X\tA_Y\n1\t2\n", limits).Message, "");
  limits.Max_file_bytes = 11;
  EXPECT_EQ(Read_text("A_X\tA_Y\n1\t2\n", limits).Message, "Error: x.txt: larger than 11 bytes");
}

// Without a header the file is read as a time and a response per line, with numbers in the locale
// passed in. Under the comma locale "0,5" is 0.5, and the comma is reported as the decimal sign.
TEST(InstrumentExport, TwoColumnFilesReadInTheUsersLocaleAsTheCurveReaderDoes) {
  std::istringstream in("0,5\t1,25\n1,5\t2\n");
  const Export_read read = Read_instrument_export(in, "curve.txt", Comma_locale());
  ASSERT_EQ(read.Message, "");
  EXPECT_EQ(read.Layout, Export_layout::Two_columns);
  EXPECT_EQ(read.Decimal, ',');
  ASSERT_EQ(read.Curves.size(), 1u);
  EXPECT_EQ(read.Curves[0].X, (std::vector<double>{0.5, 1.5}));
  EXPECT_EQ(read.Curves[0].Y, (std::vector<double>{1.25, 2}));
}

TEST(InstrumentExport, MissingFileNamesIt) {
  const Export_read read = Read_instrument_export_file(kExports + "no_such_export.txt", Point_locale());
  EXPECT_EQ(read.Message, "Error: Cannot open file: " + kExports + "no_such_export.txt (No such file or directory)");
  EXPECT_TRUE(read.Curves.empty());
}

TEST(InstrumentExport, CycleAndConcentrationFromTheLegend) {
  struct Case {
    const char* legend;
    std::optional<std::int64_t> cycle;
    std::optional<double> concentration;
  };
  // The last word counts as a concentration only if it is a number, with or without a unit after
  // it. "2G12" starts with a digit but is a name, so it gives none, and "Fc=4-3" gives none
  // either. A named value such as "conc=" is found in either case of its letters and may use a
  // decimal comma.
  const Case cases[] = {
      {"Cycle: 15  AE.A244  1.562", 15, 1.562},
      {"Cycle: 17  AE.A244  6.25 ", 17, 6.25},
      {"Cycle: 19  AE.A244  25 \u00b5g", 19, 25},
      {"Cycle: 21  AE.A244  100 \u00b5", 21, 100},
      {"Cycle: 4  HIV gp120  0,5", 4, 0.5},
      {"Cycle: 5  Buffer", 5, std::nullopt},
      {"Cycle: 6  2G12", 6, std::nullopt},
      {"Cycle: 7  AE.A244  2G12", 7, std::nullopt},
      {"Cycle=1_Fc=4-3", 1, std::nullopt},
      {"Cycle=12_Fc=2-1_Conc=5e-9", 12, 5e-9},
      {"Run 1; Ch 1; Cy 6; RefSub; name; conc=0.0585", 6, 0.0585},
      {"Run 2; Ch 3; Cy 12; conc=1,5e-8", 12, 1.5e-8},
      {"cycle 3; concentration 25 nM", 3, 25},
      {"Run 1; Ch 1; Cy x; conc=abc", std::nullopt, std::nullopt},
      {"Sample A", std::nullopt, std::nullopt},
      {"", std::nullopt, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.legend);
    Export_curve curve;
    curve.Legend = c.legend;
    // Starting from 99 shows that the parser clears both values when the legend has none, instead
    // of leaving what was there.
    curve.Cycle = 99;
    curve.Concentration = 99.0;
    Parse_legend(curve);
    EXPECT_EQ(curve.Cycle, c.cycle);
    EXPECT_EQ(curve.Concentration, c.concentration);
  }
}

TEST(DelimitedText, PlainNumbers) {
  struct Case {
    const char* text;
    std::optional<double> value;
    char decimal;
  };
  // The third value is the decimal sign found, or 0 when the text has none, as in "+3" and "1E+2".
  // A number too small for a double becomes 0, but one too large is refused. Two different signs,
  // as in "1.000,5" and "1,000.5", are refused too, so grouped numbers are never guessed at.
  const Case cases[] = {
      {"1.5", 1.5, '.'},     {"1,5", 1.5, ','},         {" -2.5e-3 ", -2.5e-3, '.'}, {"+3", 3, 0},
      {"7.59959e-4", 7.59959e-4, '.'}, {".5", 0.5, '.'}, {"5.", 5, '.'},          {"1E+2", 100, 0},
      {"1e-400", 0, 0},      {"1e400", std::nullopt, 0}, {"1.000,5", std::nullopt, 0}, {"1,000.5", std::nullopt, 0},
      {"NaN", std::nullopt, 0}, {"inf", std::nullopt, 0}, {"", std::nullopt, 0},    {".", std::nullopt, 0},
      {"1e", std::nullopt, 0}, {"--1", std::nullopt, 0}, {"1 2", std::nullopt, 0},   {"0x10", std::nullopt, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const auto number = Parse_plain_number(c.text);
    ASSERT_EQ(number.has_value(), c.value.has_value());
    // A refusal that was expected leaves no number to compare.
    if (!number) continue;
    EXPECT_EQ(number->Value, *c.value);
    EXPECT_EQ(number->Decimal, c.decimal);
  }
}

TEST(DelimitedText, CellsWithQuotingAndBack) {
  using Cells = std::vector<std::string>;
  struct Case {
    const char* name;
    std::string line;
    char separator;
    std::optional<Cells> cells;
  };
  // A quote opens a quoted cell only at the cell's start, after optional blanks that are dropped.
  // Within a plain cell it is an ordinary character, so a"b stays as it is. Text after the closing
  // quote is appended to the cell. An empty line has one empty cell, not none. A quote left open
  // makes the split fail, shown here by an empty optional.
  const Case cases[] = {
      {"plain", "a\tb\t", '\t', Cells{"a", "b", ""}},
      {"empty line", "", ',', Cells{""}},
      {"quoted separator", "\"a,b\",c", ',', Cells{"a,b", "c"}},
      {"doubled quote", "\"say \"\"hi\"\"\",x", ',', Cells{"say \"hi\"", "x"}},
      {"blanks before a quote", "  \"a\";b", ';', Cells{"a", "b"}},
      {"text after the closing quote", "\"a\" b,c", ',', Cells{"a b", "c"}},
      {"quote inside a plain cell", "a\"b,c", ',', Cells{"a\"b", "c"}},
      {"a quoted TAB", "\"a\tb\"\tc", '\t', Cells{"a\tb", "c"}},
      {"not closed", "\"a,b", ',', std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Cells cells;
    const bool closed = Split_delimited(c.line, c.separator, cells);
    ASSERT_EQ(closed, c.cells.has_value());
    if (!closed) continue;
    EXPECT_EQ(cells, *c.cells);
    // What Join writes, Split reads back.
    Cells again;
    // The cells are compared after the round trip, not the line, because quoting that was not
    // needed is not written back.
    ASSERT_TRUE(Split_delimited(Join_delimited(cells, c.separator), c.separator, again));
    EXPECT_EQ(again, cells);
  }
  // Cells holding the separator, a quote or a line break are quoted, with inner quotes doubled. A
  // blank alone needs no quoting.
  EXPECT_EQ(Join_delimited({"a b", "c\td", "e\"f", "g\nh"}, '\t'), "a b\t\"c\td\"\t\"e\"\"f\"\t\"g\nh\"");
}

TEST(DelimitedText, NumbersWrittenWithTheirOwnDigits) {
  EXPECT_EQ(Shortest_text(2.04), "2.04");
  EXPECT_EQ(Shortest_text(7.59959e-4), "0.000759959");
  // Negative zero is written without its sign.
  EXPECT_EQ(Shortest_text(-0.0), "0");
  EXPECT_EQ(Shortest_text(1e21), "1e+21");
  EXPECT_EQ(Scientific_text(2.771e-08), "2.771e-08");
  EXPECT_EQ(Scientific_text(3.547e-06), "3.547e-06");
  struct Case {
    double value;
    int fraction_digits;
  };
  // The number of decimals needed to write the value in full. 7.59959e-4 is 0.000759959 and needs
  // 9, and 1.5e-20 needs 21, one more than its exponent because of the second digit. Whole numbers
  // need none, even 1e21.
  const Case cases[] = {{25, 0}, {0, 0}, {181.04, 2}, {2.03999, 5}, {0.0399933, 7}, {7.59959e-4, 9}, {-0.5, 1},
                        {1e21, 0}, {1.5e-20, 21}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    EXPECT_EQ(Fraction_digits(c.value), c.fraction_digits);
  }
  // As doubles the difference is slightly less than 0.1, and rounding to two decimals hides that.
  EXPECT_EQ(Fixed_text(181.14 - 181.04, 2), "0.10");
  // A negative value that rounds to zero loses its minus sign, while -0.25 below keeps it.
  EXPECT_EQ(Fixed_text(-1e-12, 3), "0.000");
  EXPECT_EQ(Fixed_text(-0.25, 3), "-0.250");
  // 1e300 written without an exponent has 301 digits, so the function must not rely on a short
  // fixed buffer.
  EXPECT_EQ(Fixed_text(1e300, 0).size(), 301u);
}

TEST(DelimitedText, EncodingsOfTheLines) {
  EXPECT_TRUE(Is_valid_utf8("a\xC2\xB5\xE2\x82\xAC\xF0\x9F\x98\x80"));
  // In order: a continuation byte without a lead, overlong forms of two and three bytes, a
  // surrogate, a code point above U+10FFFF, a sequence cut short, and a byte that can never lead.
  for (const char* bad : {"\xB5", "\xC0\xAF", "\xE0\x80\xAF", "\xED\xA0\x80", "\xF4\x90\x80\x80", "\xC2", "\xF8"}) {
    SCOPED_TRACE(bad);
    EXPECT_FALSE(Is_valid_utf8(bad));
  }
  // Byte \x81 has no character in Windows-1252 and comes out as the control code U+0081, so the
  // conversion has no failing input here.
  EXPECT_EQ(Windows_1252_to_utf8("\xB5g \x80 \x9F \x81"), "\xC2\xB5g \xE2\x82\xAC \xC5\xB8 \xC2\x81");

  // Each line on its own: a valid UTF-8 line stays, a Windows-1252 one is converted.
  std::istringstream in("\xC2\xB5\r\n\xB5\n");
  Decoded_line_reader reader(in, 1000, 100);
  std::string line;
  ASSERT_EQ(reader.Next_line(line), Decoded_line_reader::Status::Line);
  // The CR before the line feed is removed along with it.
  EXPECT_EQ(line, "\xC2\xB5");
  ASSERT_EQ(reader.Next_line(line), Decoded_line_reader::Status::Line);
  // The lone byte B5 is no valid UTF-8, so this line is converted and ends up equal to the first
  // one.
  EXPECT_EQ(line, "\xC2\xB5");
  EXPECT_EQ(reader.Line_number(), 2u);
  EXPECT_EQ(reader.Next_line(line), Decoded_line_reader::Status::End);

  // UTF-16 big-endian with its mark.
  std::istringstream utf16(std::string("\xFE\xFF\0A\0_\0X\0\t\0A\0_\0Y\0\n\0" "1\0\t\0" "2", 24));
  // The length of 24 is the mark and eleven characters of two bytes each. It has to be given
  // because the text is full of null bytes. The literal is split before the digits, since \0
  // followed by 1 would be read as one octal escape. The last line has no line end and must still
  // be read.
  const Export_read read = Read_instrument_export(utf16, "be.txt", Point_locale());
  ASSERT_EQ(read.Message, "");
  ASSERT_EQ(read.Curves.size(), 1u);
  EXPECT_EQ(read.Curves[0].Legend, "A");
  EXPECT_EQ(read.Curves[0].Y, (std::vector<double>{2}));
}

}  // namespace
}  // namespace Brenvale
