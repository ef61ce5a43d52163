// tessel-import from the injection edges: the measured T200 export cut on the edges it finds, against
// the hand cut of tests/fixtures/t200; exclusion windows as tessel-fit applies them, against files with
// those points taken out by hand; reference and blank subtraction; the Octet .frd files listed and cut.
#include "cli_test_support.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "formats/frd_file.h"

namespace {

using cli_test::Lines;
using cli_test::Outcome;
using cli_test::Read_file;
using cli_test::Split;
using cli_test::Temp_folder;

const std::string kT200 = TESSEL_SOURCE_DIR "/tests/fixtures/t200/";
const std::string kOctet = TESSEL_SOURCE_DIR "/tests/fixtures/octet/";
const std::string kExamples = TESSEL_SOURCE_DIR "/examples/";
const std::string kT200_molar = "2.771e-08,5.543e-08,1.109e-07,2.217e-07,4.434e-07,8.868e-07,1.774e-06,3.547e-06";

Outcome Run_import(const Temp_folder& folder, const std::vector<std::string>& arguments) {
  return cli_test::Run_program(TESSEL_IMPORT_PATH, folder, arguments, {"LC_ALL=C"});
}

struct Points {
  std::vector<double> t;
  std::vector<double> y;
};

Points Read_points(const std::string& path) {
  Points p;
  std::istringstream in(Read_file(path));
  double t = 0, y = 0;
  while (in >> t >> y) {
    p.t.push_back(t);
    p.y.push_back(y);
  }
  return p;
}

// The sheet's rows as cells, under its header's names.
std::vector<std::vector<std::string>> Sheet_rows(const std::string& path, std::vector<std::string>& header) {
  const auto lines = Lines(Read_file(path));
  header = Split(lines.at(0), "\t");
  std::vector<std::vector<std::string>> rows;
  for (std::size_t k = 1; k < lines.size(); ++k) rows.push_back(Split(lines[k], "\t"));
  return rows;
}

std::size_t Column(const std::vector<std::string>& header, const std::string& name) {
  for (std::size_t k = 0; k < header.size(); ++k) {
    if (header[k] == name) return k;
  }
  ADD_FAILURE() << "no column " << name;
  return 0;
}

// The edges found equal the injection times of the hand cut (0 and 180 s) within one sample (0.1 s),
// and with its margins as exclusion windows (2.0 s after the start, 1.0 s after the end) the first
// association and dissociation points the fit keeps are the hand cut's within one sample.
TEST(TesselImportCycles, MeasuredT200CutOnTheEdgesItFinds) {
  Temp_folder folder;
  const std::string out = folder.Path("auto");
  const Outcome cut = Run_import(
      folder, {"--assoc", "auto", "--dissoc", "auto", "--exclude-after-start", "2.0", "--exclude-after-end", "1.0",
               "--conc", kT200_molar, "--out", out, kT200 + "raw_T200_chip1_channel2.txt"});
  ASSERT_EQ(cut.status, 0) << cut.err;
  EXPECT_EQ(cut.err, "");
  std::vector<std::string> header;
  const auto rows = Sheet_rows(out + "/cycles.tsv", header);
  ASSERT_EQ(rows.size(), 8u);
  EXPECT_EQ(header.back(), "exclude_after_end_s");
  std::vector<std::string> hand_header;
  const auto hand = Sheet_rows(kT200 + "cycles.tsv", hand_header);
  for (std::size_t r = 0; r < rows.size(); ++r) {
    SCOPED_TRACE("cycle " + std::to_string(r + 1));
    const double start = std::stod(rows[r][Column(header, "injection_start_s")]);
    const double end = std::stod(rows[r][Column(header, "injection_end_s")]);
    EXPECT_NEAR(start, 0.0, 0.1);
    EXPECT_NEAR(end, 180.0, 0.1);
    EXPECT_EQ(rows[r][Column(header, "exclude_after_start_s")], "2");
    EXPECT_EQ(rows[r][Column(header, "exclude_after_end_s")], "1");
    // The association from the injection start to its end, as the export has it.
    const Points assoc = Read_points(out + "/" + rows[r][Column(header, "assoc_file")]);
    EXPECT_GE(assoc.t.front(), start);
    EXPECT_LT(assoc.t.back(), end);
    std::size_t kept = 0;
    while (kept < assoc.t.size() && assoc.t[kept] < start + 2.0) ++kept;
    const Points hand_assoc = Read_points(kT200 + hand[r][Column(hand_header, "assoc_file")]);
    EXPECT_NEAR(assoc.t[kept], hand_assoc.t.front(), 0.1 + 1e-6);
    // The dissociation from the injection end; its first kept point at the export's time of the hand cut's.
    const Points dissoc = Read_points(out + "/" + rows[r][Column(header, "dissoc_file")]);
    const double t0 = std::stod(rows[r][Column(header, "dissoc_t0_in_export_s")]);
    EXPECT_GE(t0, end);
    std::size_t first = 0;
    while (first < dissoc.t.size() && dissoc.t[first] + t0 < end + 1.0) ++first;
    EXPECT_NEAR(dissoc.t[first] + t0, std::stod(hand[r][Column(hand_header, "dissoc_t0_in_export_s")]), 0.1 + 1e-6);
  }
}

// A fit of a sheet with exclusion windows is the fit of the same files with those points deleted by
// hand (and the dissociation restarted at 0, as a cut starts it).
TEST(TesselImportCycles, ExclusionWindowsLeavePointsOutOfTheFit) {
  Temp_folder folder;
  std::string sheet =
      "assoc_file\tdissoc_file\tconc_mol_per_l\tdissoc_t0_in_export_s\tinjection_start_s\t"
      "injection_end_s\texclude_after_start_s\texclude_after_end_s\n";
  std::string trimmed = "assoc_file\tdissoc_file\tconc_mol_per_l\n";
  for (const char* nm : {"10", "100"}) {
    const std::string a = kExamples + "kinetics/assoc_" + nm + "nM.txt";
    const std::string d = kExamples + "kinetics/dissoc_" + nm + "nM.txt";
    // Association 0..300 s, the dissociation's 0 at 300 s; 3 s after the start and 4 s after the end go.
    sheet += a + "\t" + d + "\t" + nm + "e-9\t300\t0\t300\t3\t4\n";
    const Points assoc = Read_points(a);
    const Points dissoc = Read_points(d);
    std::string assoc_text, dissoc_text;
    for (std::size_t i = 0; i < assoc.t.size(); ++i) {
      if (assoc.t[i] >= 3.0 && assoc.t[i] < 300.0)
        assoc_text += std::to_string(assoc.t[i]) + "\t" + std::to_string(assoc.y[i]) + "\n";
    }
    double first = -1;
    for (std::size_t i = 0; i < dissoc.t.size(); ++i) {
      if (dissoc.t[i] + 300.0 < 304.0) continue;
      if (first < 0) first = dissoc.t[i];
      dissoc_text += std::to_string(dissoc.t[i] - first) + "\t" + std::to_string(dissoc.y[i]) + "\n";
    }
    trimmed += folder.Write(std::string("a") + nm + ".txt", assoc_text) + "\t" +
               folder.Write(std::string("d") + nm + ".txt", dissoc_text) + "\t" + nm + "e-9\n";
  }
  const std::vector<std::string> common = {"--seed", "5", "--jobs", "1", "--quiet", "--type", "Kon et Koff"};
  std::vector<std::string> windows = {"--sources", folder.Write("windows.tsv", sheet)};
  windows.insert(windows.end(), common.begin(), common.end());
  std::vector<std::string> by_hand = {"--sources", folder.Write("hand.tsv", trimmed)};
  by_hand.insert(by_hand.end(), common.begin(), common.end());
  const Outcome a = cli_test::Run_fit(folder, windows, {"LC_ALL=C"});
  const Outcome b = cli_test::Run_fit(folder, by_hand, {"LC_ALL=C"});
  ASSERT_EQ(a.status, 0) << a.err;
  ASSERT_EQ(b.status, 0) << b.err;
  const auto rows_a = Lines(a.out);
  const auto rows_b = Lines(b.out);
  ASSERT_EQ(rows_a.size(), 2u);
  ASSERT_EQ(rows_b.size(), 2u);
  EXPECT_EQ(rows_a[1].substr(0, rows_a[1].rfind(" | ")), rows_b[1].substr(0, rows_b[1].rfind(" | ")));
  // And they differ from the fit of every point.
  std::string all = "assoc_file\tdissoc_file\tconc_mol_per_l\n";
  for (const char* nm : {"10", "100"}) {
    all += kExamples + "kinetics/assoc_" + nm + "nM.txt\t" + kExamples + "kinetics/dissoc_" + nm + "nM.txt\t" + nm +
           "e-9\n";
  }
  std::vector<std::string> every = {"--sources", folder.Write("all.tsv", all)};
  every.insert(every.end(), common.begin(), common.end());
  const Outcome c = cli_test::Run_fit(folder, every, {"LC_ALL=C"});
  ASSERT_EQ(c.status, 0) << c.err;
  EXPECT_NE(Lines(c.out).at(1).substr(0, Lines(c.out).at(1).rfind(" | ")), rows_a[1].substr(0, rows_a[1].rfind(" | ")));
}

// Reference and blank subtraction by number, against the differences of the cut curves worked here.
TEST(TesselImportCycles, ReferenceAndBlankByCurveNumber) {
  Temp_folder folder;
  const std::string raw = kT200 + "raw_T200_chip1_channel2.txt";
  const std::string plain = folder.Path("plain");
  const std::string referenced = folder.Path("referenced");
  const std::vector<std::string> cut = {"--assoc", "2.0,179.7", "--dissoc", "181.0", "--curves", "3,8"};
  auto with = [&](std::vector<std::string> more) {
    std::vector<std::string> all = cut;
    all.insert(all.end(), more.begin(), more.end());
    return all;
  };
  ASSERT_EQ(Run_import(folder, with({"--out", plain, raw})).status, 0);
  ASSERT_EQ(Run_import(folder, {"--assoc", "2.0,179.7", "--dissoc", "181.0", "--curves", "1,2", "--out",
                                folder.Path("refs"), raw})
                .status,
            0);
  const Outcome double_referenced = Run_import(folder,
                                               with({"--reference", "1", "--blank", "2", "--out", referenced, raw}));
  ASSERT_EQ(double_referenced.status, 0) << double_referenced.err;
  // The curves share their times (within float noise) but for cycles 1 and 3 starting 0.1 s apart; the
  // references are read at each time by interpolation, so compare where the grids meet.
  for (const char* n : {"3", "8"}) {
    SCOPED_TRACE(n);
    const Points sample = Read_points(plain + "/assoc_c" + n + ".txt");
    const Points reference = Read_points(folder.Path("refs") + "/assoc_c1.txt");
    const Points blank = Read_points(folder.Path("refs") + "/assoc_c2.txt");
    const Points out = Read_points(referenced + "/assoc_c" + n + ".txt");
    ASSERT_EQ(out.t.size(), sample.t.size());
    std::size_t compared = 0;
    for (std::size_t i = 0; i < out.t.size(); ++i) {
      for (std::size_t j = 0; j < reference.t.size() && j < blank.t.size(); ++j) {
        if (std::fabs(reference.t[j] - out.t[i]) < 1e-3 && std::fabs(blank.t[j] - out.t[i]) < 1e-3) {
          // (sample - reference) - (blank - reference) = sample - blank, to the interpolation's few µs.
          EXPECT_NEAR(out.y[i], sample.y[i] - blank.y[j], 1e-3);
          ++compared;
          break;
        }
      }
      if (compared > 50) break;
    }
    EXPECT_GT(compared, 50u);
  }
  const Outcome same = Run_import(folder, with({"--reference", "1", "--blank", "1", "--out", referenced, raw}));
  EXPECT_EQ(same.status, 2);
  EXPECT_TRUE(same.err.starts_with("tessel-import: --reference and --blank name the same curve\n"));
  const Outcome chosen = Run_import(folder, with({"--reference", "3", "--out", referenced, raw}));
  EXPECT_EQ(chosen.status, 2);
  EXPECT_TRUE(chosen.err.starts_with("tessel-import: --reference curve 3 is also one of --curves\n"));
}

TEST(TesselImportCycles, OctetFilesListedByStepAndCutIntoCycles) {
  Temp_folder folder;
  const Outcome listing = Run_import(folder, {kOctet + "230309_001.frd"});
  ASSERT_EQ(listing.status, 0) << listing.err;
  const auto lines = Lines(listing.out);
  ASSERT_EQ(lines.size(), 115u);
  EXPECT_EQ(lines[8],
            "9\tLOADING\tLoadingShort\treg\t12 \u00b5g/ml\t12000 nM\t450\t286.9969787597656\t376.7959899902344\t");
  EXPECT_EQ(lines[11],
            "12\tASSOC\tAssociation\twt\t130 \u00b5g/ml\t\t1500\t476.9950256347656\t776.7950439453125\tcycle 1");
  EXPECT_EQ(lines[12],
            "13\tDISASSOC\tDissociation\tpbs tween bsa\t\t\t1800\t776.9950561523438\t1136.7950439453125\tcycle 1");

  const Outcome empty = Run_import(folder, {kOctet + "empty_file.frd"});
  EXPECT_EQ(empty.status, 1);
  EXPECT_EQ(empty.err, "Error: " + kOctet +
                           "empty_file.frd: empty file; an .frd file is an XML document of the instrument's steps "
                           "(<ExperimentResults>)\n");

  // Cut on the step times the file states, the reference sensor's cycle subtracted.
  const std::string out = folder.Path("octet");
  const Outcome cut = Run_import(
      folder, {"--assoc", "auto", "--dissoc", "auto", "--reference-file", kOctet + "230309_008.frd", "--mw", "150000",
               "--out", out, kOctet + "230309_001.frd"});
  ASSERT_EQ(cut.status, 0) << cut.err;
  std::vector<std::string> header;
  const auto rows = Sheet_rows(out + "/cycles.tsv", header);
  ASSERT_EQ(rows.size(), 9u);
  EXPECT_EQ(rows[0][Column(header, "injection_start_s")], "0");
  EXPECT_EQ(rows[0][Column(header, "n_assoc")], "1500");
  EXPECT_EQ(rows[0][Column(header, "n_dissoc")], "1800");
  EXPECT_EQ(rows[0][Column(header, "conc_ug_per_ml")], "130");
  // 130 µg/mL of 150 kDa.
  EXPECT_NEAR(std::stod(rows[0][Column(header, "conc_mol_per_l")]), 130e-3 / 150000, 1e-20);
  // Against the two files' own arrays: sample minus reference where their times meet.
  std::ifstream a_in(kOctet + "230309_001.frd", std::ios::binary), r_in(kOctet + "230309_008.frd", std::ios::binary);
  const Brenvale::Frd_read a = Brenvale::Read_frd(a_in, "a");
  const Brenvale::Frd_read r = Brenvale::Read_frd(r_in, "r");
  const Brenvale::Frd_step& sa = a.Steps[11];
  const Brenvale::Frd_step& sr = r.Steps[11];
  ASSERT_EQ(sa.Type, "ASSOC");
  const Points assoc = Read_points(out + "/assoc_c1.txt");
  std::size_t compared = 0;
  for (std::size_t i = 0; i < sa.X.size() && i < sr.X.size() && i < assoc.t.size(); ++i) {
    if (sa.X[i] != sr.X[i]) continue;
    EXPECT_NEAR(assoc.y[i], sa.Y[i] - sr.Y[i], 1e-9);
    ++compared;
  }
  EXPECT_GT(compared, 100u);
}

}  // namespace

namespace {

// A curve-per-row CSV carries no injection times or concentrations: a sample sheet gives them by label.
TEST(TesselImportCycles, SampleSheetGivesARowExportItsTimesAndConcentrations) {
  Temp_folder folder;
  const std::string rows = TESSEL_SOURCE_DIR "/tests/fixtures/exports/curve_rows.csv";
  const std::string sheet = folder.Write("samples.tsv",
                                         "label\tinjection_end_s\tconc_mol_per_l\tinjection_start_s\n"
                                         "Cycle: 2  AE.A244  12.5\t1.5\t2e-8\t0\n"
                                         "Cycle: 3  AE.A244  25\t0.5\t4e-8\t0\n");
  const std::string out = folder.Path("rows");
  const Outcome cut = Run_import(
      folder, {"--assoc", "auto", "--dissoc", "auto", "--curves", "1,2", "--samples", sheet, "--out", out, rows});
  ASSERT_EQ(cut.status, 0) << cut.err;
  EXPECT_EQ(cut.err, "");
  EXPECT_EQ(Read_file(out + "/cycles.tsv"),
            "index\tcycle\tconc_ug_per_ml\tconc_mol_per_l\tassoc_file\tn_assoc\tdissoc_file\tn_dissoc\t"
            "dissoc_t0_in_export_s\tinjection_start_s\tinjection_end_s\n"
            "1\t2\t12.5\t2e-08\tassoc_c1.txt\t2\tdissoc_c1.txt\t1\t2\t0\t1.5\n"
            "2\t3\t25\t4e-08\tassoc_c2.txt\t1\tdissoc_c2.txt\t1\t1\t0\t0.5\n");
  struct Case {
    const char* name;
    std::string bytes;
    std::string err;
  };
  const Case cases[] = {
      {"a label no curve has", "label,conc_mol_per_l\nCycle 9,1e-8\n",
       "Error: " + folder.Path("bad.csv") + ", line 2: no curve of the export is labelled \"Cycle 9\"\n"},
      {"no label column", "conc_mol_per_l\n1e-8\n", "Error: " + folder.Path("bad.csv") + ", line 1: no column label\n"},
      {"unknown column", "label\tconc\n",
       "Error: " + folder.Path("bad.csv") +
           ", line 1: unknown column \"conc\"; the columns are label, conc_mol_per_l, injection_start_s, injection_end_s\n"},
      {"not a number", "label,injection_start_s\nCycle: 2  AE.A244  12.5,soon\n",
       "Error: " + folder.Path("bad.csv") + ", line 2: column injection_start_s: expected a number, found \"soon\"\n"},
      {"empty", "",
       "Error: " + folder.Path("bad.csv") +
           ": empty file; expected a header naming the columns label, conc_mol_per_l, injection_start_s, "
           "injection_end_s\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string bad = folder.Write("bad.csv", c.bytes);
    const Outcome refused = Run_import(folder,
                                       {"--assoc", "auto", "--dissoc", "auto", "--samples", bad, "--out", out, rows});
    EXPECT_EQ(refused.status, 1);
    EXPECT_EQ(refused.err, c.err);
  }
}

}  // namespace
