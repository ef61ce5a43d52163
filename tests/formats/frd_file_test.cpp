// The Octet .frd reader on the measured files of tests/fixtures/octet: every step's arrays against the
// independent decode of decode_steps.py (steps.tsv), the cycles paired from them, the empty file's
// message, and base64 against worked examples.
#include "formats/frd_file.h"

#include <cstring>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "formats/instrument_export.h"

namespace Brenvale {
namespace {

// The path is joined to the macro as adjacent string literals, so TESSEL_SOURCE_DIR has to expand
// to a quoted literal.
const std::string kOctet = TESSEL_SOURCE_DIR "/tests/fixtures/octet/";

// FNV-1a 64 of the doubles' little-endian bytes, as decode_steps.py computes it.
std::string Digest(const std::vector<double>& values) {
  std::uint64_t h = 0xCBF29CE484222325ull;
  for (const double v : values) {
    unsigned char bytes[8];
    // Hashing the bytes compares values bit for bit: 0.0 and -0.0 give different digests although
    // they compare equal. The bytes are taken in the machine's own order, which is the
    // little-endian one on a little-endian host.
    std::memcpy(bytes, &v, 8);
    for (const unsigned char b : bytes) {
      // FNV-1a mixes the byte in before it multiplies. The other order is a different hash and
      // would match no digest in steps.tsv.
      h ^= b;
      h *= 0x100000001B3ull;
    }
  }
  // Sixteen hexadecimal digits and the closing null. The zero padding keeps a hash with leading
  // zeros equal to the text in the table.
  char text[17];
  std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(h));
  return text;
}

// One row of steps.tsv. The digests stand for the full arrays, while first_x and last_y are kept
// as numbers so that the cycle test can compute with them.
struct Expected_step {
  std::string type;
  std::size_t points = 0;
  std::string x_digest;
  std::string y_digest;
  double first_x = 0.0;
  double last_y = 0.0;
};

// steps.tsv: file, step, type, points, x_digest, y_digest, first_x, last_y.
std::map<std::string, std::vector<Expected_step>> Expected_steps() {
  // A table that cannot be opened gives an empty map, which the check for four files then turns
  // into a failure.
  std::ifstream in(kOctet + "steps.tsv");
  std::map<std::string, std::vector<Expected_step>> steps;
  std::string line;
  // Drops the row of column names, whose texts would make std::stod throw.
  std::getline(in, line);
  while (std::getline(in, line)) {
    std::istringstream cells(line);
    std::string file, step, first_x, last_y;
    Expected_step e;
    std::getline(cells, file, '\t');
    std::getline(cells, step, '\t');
    std::getline(cells, e.type, '\t');
    cells >> e.points;
    // The extraction above stops at the TAB after the number. Without skipping it, the next
    // getline would return an empty x_digest and shift the cells that follow.
    cells.ignore();
    std::getline(cells, e.x_digest, '\t');
    std::getline(cells, e.y_digest, '\t');
    std::getline(cells, first_x, '\t');
    std::getline(cells, last_y, '\t');
    e.first_x = std::stod(first_x);
    e.last_y = std::stod(last_y);
    // Rows are appended in table order, so index k holds step k + 1 of its file.
    steps[file].push_back(e);
  }
  return steps;
}

Frd_read Read_file(const std::string& name) {
  std::ifstream in(kOctet + name, std::ios::binary);
  return Read_frd(in, name);
}

TEST(FrdFile, EveryStepEqualsAnIndependentDecode) {
  const auto expected = Expected_steps();
  ASSERT_EQ(expected.size(), 4u);
  for (const auto& [file, steps] : expected) {
    SCOPED_TRACE(file);
    const Frd_read read = Read_file(file);
    // An empty message means that the file was read. A failed read ends the test here with its
    // reason in the output.
    ASSERT_EQ(read.Message, "");
    ASSERT_EQ(read.Steps.size(), steps.size());
    for (std::size_t k = 0; k < steps.size(); ++k) {
      SCOPED_TRACE("step " + std::to_string(k + 1));
      const Frd_step& s = read.Steps[k];
      EXPECT_EQ(s.Type, steps[k].type);
      // The sizes are asserted before the values, since front() and back() must not be called on
      // an empty vector.
      ASSERT_EQ(s.X.size(), steps[k].points);
      ASSERT_EQ(s.Y.size(), steps[k].points);
      EXPECT_EQ(Digest(s.X), steps[k].x_digest);
      EXPECT_EQ(Digest(s.Y), steps[k].y_digest);
      EXPECT_EQ(s.X.front(), steps[k].first_x);
      EXPECT_EQ(s.Y.back(), steps[k].last_y);
    }
  }
}

TEST(FrdFile, StepsDescribeTheirSampleAndConcentration) {
  const Frd_read read = Read_file("230309_001.frd");
  ASSERT_EQ(read.Message, "");
  EXPECT_EQ(read.Sensor, "A1");
  EXPECT_EQ(read.Sensor_role, "LIGAND");
  // Indices count from 0, so this is the ninth step of the file and the association below is the
  // twelfth.
  const Frd_step& loading = read.Steps[8];
  EXPECT_EQ(loading.Type, "LOADING");
  EXPECT_EQ(loading.Sample, "reg");
  EXPECT_EQ(loading.Concentration, 12.0);
  EXPECT_EQ(loading.Concentration_unit, "\u00b5g/ml");
  EXPECT_EQ(loading.Molar_concentration, 12000.0);
  EXPECT_EQ(loading.Molar_unit, "nM");
  const Frd_step& association = read.Steps[11];
  EXPECT_EQ(association.Type, "ASSOC");
  EXPECT_EQ(association.Sample, "wt");
  EXPECT_EQ(association.Concentration, 130.0);
  // -1 is how the file says "none".
  EXPECT_FALSE(association.Molar_concentration.has_value());
  EXPECT_FALSE(association.Molecular_weight.has_value());
}

// Each association step followed by a dissociation step is one cycle, from the baseline before it, with
// the injection at 0 and its end where the dissociation starts.
TEST(FrdFile, AssociationAndDissociationStepsPairIntoCycles) {
  const auto expected = Expected_steps().at("230309_001.frd");
  const Frd_read read = Read_file("230309_001.frd");
  const std::vector<Export_curve> cycles = Frd_cycles(read);
  std::size_t pairs = 0;
  // Stopping one step early keeps expected[k + 1] inside the vector.
  for (std::size_t k = 0; k + 1 < expected.size(); ++k) {
    if (expected[k].type != "ASSOC" || expected[k + 1].type != "DISASSOC") continue;
    SCOPED_TRACE("cycle " + std::to_string(pairs + 1));
    ASSERT_LT(pairs, cycles.size());
    // The index is used before it is increased, so from here on pairs is the cycle's number
    // counted from 1, as the next check needs.
    const Export_curve& c = cycles[pairs++];
    EXPECT_EQ(c.Cycle, static_cast<std::int64_t>(pairs));
    const double t0 = expected[k].first_x;
    ASSERT_EQ(expected[k - 1].type, "BASELINE");
    // The cycle joins the points of the baseline, the association and the dissociation without
    // dropping any at the seams.
    EXPECT_EQ(c.X.size(), expected[k - 1].points + expected[k].points + expected[k + 1].points);
    // Times are shifted by the start of the association, so the baseline's first time is moved by
    // t0 as well.
    EXPECT_EQ(c.X.front(), expected[k - 1].first_x - t0);
    EXPECT_EQ(c.Y.back(), expected[k + 1].last_y);
    EXPECT_EQ(c.Injection_start, 0.0);
    EXPECT_EQ(c.Injection_end, expected[k + 1].first_x - t0);
    EXPECT_EQ(c.Concentration, 130.0);
    EXPECT_EQ(c.Concentration_unit, "\u00b5g/ml");
  }
  EXPECT_EQ(pairs, 9u);
  // Steps that form no pair must not add cycles of their own.
  EXPECT_EQ(cycles.size(), pairs);
}

TEST(FrdFile, FilesThatDoNotReadSayWhy) {
  // Goes through the general export reader, so the test also covers its handing of an .frd file to
  // the reader of this format.
  const Export_read empty = Read_instrument_export_file(kOctet + "empty_file.frd", Point_locale());
  EXPECT_EQ(empty.Message, "Error: " + kOctet +
                               "empty_file.frd: empty file; an .frd file is an XML document of the instrument's steps "
                               "(<ExperimentResults>)");
  EXPECT_TRUE(empty.Curves.empty());
  struct Case {
    const char* name;
    std::string bytes;
    std::string message;
  };
  // Common opening of the cases with a fault inside <KineticsData>. Some of them leave out the
  // closing </ExperimentResults>, and the fault of the step is still what gets reported.
  const std::string head = "<?xml version=\"1.0\"?><ExperimentResults><KineticsData>";
  const Case cases[] = {
      {"not XML", "<html>", "Error: s.frd: not an .frd file: no <ExperimentResults> element"},
      {"no steps", "<?xml version=\"1.0\"?><ExperimentResults></ExperimentResults>",
       "Error: s.frd: no <KineticsData> element: the file holds no steps"},
      {"empty kinetics", head + "</KineticsData></ExperimentResults>",
       "Error: s.frd: no <Step> in <KineticsData>: the file holds no steps"},
      {"no responses", head + "<Step><StepType>ASSOC</StepType><AssayXData>AAAAAA==</AssayXData></Step></KineticsData>",
       "Error: s.frd: step 1 (ASSOC): no <AssayYData> element"},
      {"not base64", head + "<Step><StepType>ASSOC</StepType><AssayXData>AA*A</AssayXData></Step></KineticsData>",
       "Error: s.frd: step 1 (ASSOC): <AssayXData> is not base64 of 4-byte floats"},
      {"points disagree",
       head + "<Step><StepType>BASELINE</StepType><AssayXData Points=\"2\">AAAAAA==</AssayXData>"
              "<AssayYData>AAAAAA==</AssayYData></Step></KineticsData>",
       "Error: s.frd: step 1 (BASELINE): <AssayXData> holds 1 values, but its Points says 2"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::istringstream in(c.bytes);
    const Frd_read read = Read_frd(in, "s.frd");
    EXPECT_EQ(read.Message, c.message);
    EXPECT_TRUE(read.Steps.empty());
  }
}

// Four characters give three bytes, and each = takes one away. Line breaks are skipped. Refused
// are text after the padding ("TQ=x"), a single character, whose 6 bits cannot fill a byte, and a
// character outside the alphabet. Empty text decodes to an empty string, which is not the same as
// a refusal. The case that starts with zero bytes gives its length of 4, because a plain literal
// would end at the first of them.
TEST(FrdFile, Base64WorkedExamples) {
  struct Case {
    const char* text;
    std::optional<std::string> bytes;
  };
  const Case cases[] = {
      {"", std::string()},
      {"TWFu", std::string("Man")},
      {"TWE=", std::string("Ma")},
      {"TQ==", std::string("M")},
      {"TW\nFu\r\n", std::string("Man")},
      {"AACAPw==", std::string("\x00\x00\x80\x3f", 4)},  // 1.0f, little-endian
      {"TQ=x", std::nullopt},
      {"T", std::nullopt},
      {"TW%u", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(Decode_base64(c.text), c.bytes);
  }
}

}  // namespace
}  // namespace Brenvale
