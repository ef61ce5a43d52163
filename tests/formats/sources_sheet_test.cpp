// The sources sheet: the T200 example's cycles.tsv read as written, rows written and read back
// unchanged, the forms spreadsheets save it in, and the refusals with their exact messages.
#include "formats/sources_sheet.h"

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace Brenvale {
namespace {

const std::string kT200 = TESSEL_SOURCE_DIR "/tests/fixtures/t200/";
// The nine columns written for every sheet, even when their cells are empty. The string ends in
// LF, so a row can be appended directly; a test that expects more columns must cut that LF off
// first.
const std::string kHeader =
    "index\tcycle\tconc_ug_per_ml\tconc_mol_per_l\tassoc_file\tn_assoc\tdissoc_file\tn_dissoc\tdissoc_t0_in_export_s\n";

// Puts the FF FE mark first, then each 16-bit unit low byte first: U+00B5 becomes B5 00. The zero
// bytes survive because they are pushed into a std::string one at a time, not passed as a C
// string.
std::string Utf16le(std::u16string_view text) {
  std::string out = "\xFF\xFE";
  for (const char16_t c : text) {
    out.push_back(static_cast<char>(c & 0xFF));
    out.push_back(static_cast<char>(c >> 8));
  }
  return out;
}

// The second argument is the name that messages give the sheet, hence the "s.tsv" in the expected
// texts below.
Sources_sheet_read Read_text(const std::string& bytes) {
  std::istringstream in(bytes);
  return Read_sources_sheet(in, "s.tsv");
}

// Compares the nine columns of kHeader. Line is left out because rows built in memory have no
// place in a file, and so are the optional columns, which have their own tests. An unset field
// must come back unset, not as zero.
void Expect_same_row(const Source_row& a, const Source_row& b) {
  EXPECT_EQ(a.Index, b.Index);
  EXPECT_EQ(a.Cycle, b.Cycle);
  EXPECT_EQ(a.Concentration_label, b.Concentration_label);
  EXPECT_EQ(a.Concentration, b.Concentration);
  EXPECT_EQ(a.Assoc_file, b.Assoc_file);
  EXPECT_EQ(a.N_assoc, b.N_assoc);
  EXPECT_EQ(a.Dissoc_file, b.Dissoc_file);
  EXPECT_EQ(a.N_dissoc, b.N_dissoc);
  EXPECT_EQ(a.Dissoc_t0, b.Dissoc_t0);
}

TEST(SourcesSheet, TheT200ExampleAsWritten) {
  const Sources_sheet_read sheet = Read_sources_sheet_file(kT200 + "cycles.tsv");
  ASSERT_EQ(sheet.Message, "");
  ASSERT_EQ(sheet.Rows.size(), 8u);
  const double molar[] = {2.771e-08, 5.543e-08, 1.109e-07, 2.217e-07, 4.434e-07, 8.868e-07, 1.774e-06, 3.547e-06};
  const double label[] = {1.562, 3.125, 6.25, 12.5, 25, 50, 100, 200};
  const std::int64_t n_assoc[] = {1777, 1777, 1777, 1777, 1768, 1777, 1769, 1777};
  const std::int64_t n_dissoc[] = {5992, 5992, 5993, 5814, 5993, 5993, 5993, 5992};
  for (std::size_t k = 0; k < 8; ++k) {
    SCOPED_TRACE(k);
    const Source_row& row = sheet.Rows[k];
    EXPECT_EQ(row.Index, static_cast<std::int64_t>(k + 1));
    // The example's cycles run from 15 to 22 for indexes 1 to 8.
    EXPECT_EQ(row.Cycle, static_cast<std::int64_t>(k + 15));
    EXPECT_EQ(row.Concentration_label, label[k]);
    EXPECT_EQ(row.Concentration, molar[k]);
    EXPECT_TRUE(row.Assoc_file.starts_with("assoc_c" + std::to_string(k + 1) + "_"));
    EXPECT_TRUE(row.Dissoc_file.starts_with("dissoc_c" + std::to_string(k + 1) + "_"));
    EXPECT_EQ(row.N_assoc, n_assoc[k]);
    EXPECT_EQ(row.N_dissoc, n_dissoc[k]);
    EXPECT_EQ(row.Dissoc_t0, 181.04);
    EXPECT_EQ(row.Line, k + 2);
  }
  // Written again, the sheet is the example byte for byte.
  std::ostringstream out;
  Write_sources_sheet(out, sheet.Rows);
  // Binary mode keeps the line ends as stored, which a byte comparison needs on platforms that
  // translate them in text mode.
  std::ifstream in(kT200 + "cycles.tsv", std::ios::binary);
  std::ostringstream original;
  original << in.rdbuf();
  EXPECT_EQ(out.str(), original.str());
}

TEST(SourcesSheet, RowsWrittenReadBackUnchanged) {
  std::vector<Source_row> rows(3);
  rows[0].Index = 1;
  rows[0].Cycle = 15;
  rows[0].Concentration_label = 1.5625;
  // Expected below as 2.7712345678901233e-08. The last digit differs, but both texts name the same
  // double, so the value read back still compares equal.
  rows[0].Concentration = 2.7712345678901234e-08;
  rows[0].Assoc_file = "assoc c1.txt";
  rows[0].N_assoc = 1777;
  // The comma and the blanks need no quotes, since TAB is what separates cells.
  rows[0].Dissoc_file = "/data/run 3, chip 1/dissoc_c1.txt";
  rows[0].N_dissoc = 5992;
  rows[0].Dissoc_t0 = 181.04;
  rows[1].Concentration = 1e-9;
  // A TAB inside a cell forces quotes around it, and each inner quote is doubled; unquoted, the
  // name would spill into the next column.
  rows[1].Assoc_file = "tab\there \"quoted\" \xC2\xB5g.txt";
  rows[2].Dissoc_file = "only_dissociation.txt";  // no concentration: a "Koff" sheet
  std::ostringstream out;
  Write_sources_sheet(out, rows);
  // Unset fields become empty cells, with their TABs kept so that later cells stay under their
  // columns: the last row has six TABs before its file name and two after it.
  EXPECT_EQ(out.str(), kHeader +
                           "1\t15\t1.5625\t2.7712345678901233e-08\tassoc c1.txt\t1777\t/data/run 3, chip "
                           "1/dissoc_c1.txt\t5992\t181.04\n"
                           "\t\t\t1e-09\t\"tab\there \"\"quoted\"\" \xC2\xB5g.txt\"\t\t\t\t\n"
                           "\t\t\t\t\t\tonly_dissociation.txt\t\t\n");
  const Sources_sheet_read back = Read_text(out.str());
  ASSERT_EQ(back.Message, "");
  ASSERT_EQ(back.Rows.size(), rows.size());
  for (std::size_t k = 0; k < rows.size(); ++k) {
    SCOPED_TRACE(k);
    Expect_same_row(back.Rows[k], rows[k]);
  }
}

TEST(SourcesSheet, FormsASpreadsheetSavesItIn) {
  // assoc and molar run in parallel, one entry for each row expected from bytes.
  struct Case {
    const char* name;
    std::string bytes;
    std::vector<std::string> assoc;
    std::vector<double> molar;
  };
  // Columns are found by name, so order is free and unneeded ones may be absent. A trailing TAB in
  // the header adds no column, a line holding just a TAB counts as blank, and a row may stop
  // before its last columns. A lone B5 byte is not valid UTF-8, so it is read as Windows-1252;
  // that case and the UTF-16 one both come out as the UTF-8 bytes C2 B5. The UTF-16 text also ends
  // without a line end, and its last row still counts.
  const Case cases[] = {
      {"columns in another order, only those the fit needs", "assoc_file\tconc_mol_per_l\na.txt\t1e-8\nb.txt\t2e-8\n",
       {"a.txt", "b.txt"}, {1e-8, 2e-8}},
      {"decimal commas and CR LF", "conc_mol_per_l\tassoc_file\r\n1,5E-08\ta.txt\r\n", {"a.txt"}, {1.5e-8}},
      {"blank lines and a trailing TAB", "\nassoc_file\tconc_mol_per_l\t\n\na.txt\t1e-8\t\n\t\n", {"a.txt"}, {1e-8}},
      {"a short row", "conc_mol_per_l\tassoc_file\tn_assoc\n1e-8\ta.txt\n", {"a.txt"}, {1e-8}},
      {"UTF-16 with its mark", Utf16le(u"assoc_file\tconc_mol_per_l\n\u00b5.txt\t1"), {"\xC2\xB5.txt"}, {1}},
      {"Windows-1252", "assoc_file\tconc_mol_per_l\n\xB5.txt\t1\n", {"\xC2\xB5.txt"}, {1}},
      {"blanks around cells", " assoc_file \t conc_mol_per_l\n a.txt \t 1e-8 \n", {"a.txt"}, {1e-8}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Sources_sheet_read sheet = Read_text(c.bytes);
    ASSERT_EQ(sheet.Message, "");
    ASSERT_EQ(sheet.Rows.size(), c.assoc.size());
    for (std::size_t k = 0; k < c.assoc.size(); ++k) {
      EXPECT_EQ(sheet.Rows[k].Assoc_file, c.assoc[k]);
      EXPECT_EQ(sheet.Rows[k].Concentration, c.molar[k]);
    }
  }
}

TEST(SourcesSheet, RefusedSheetsWithTheirExactMessage) {
  // The list that two of the messages quote: the nine fixed columns, then the six optional ones,
  // in the order the writer uses. A new column has to be added here as well.
  const std::string columns =
      "index, cycle, conc_ug_per_ml, conc_mol_per_l, assoc_file, n_assoc, dissoc_file, n_dissoc, dissoc_t0_in_export_s, "
      "injection_start_s, injection_end_s, spot, surface, exclude_after_start_s, exclude_after_end_s";
  struct Case {
    const char* name;
    std::string bytes;
    std::string message;
  };
  const Case cases[] = {
      {"empty", "", "Error: s.tsv: empty file; expected a header naming the columns " + columns},
      {"unknown column", "assoc_file\tconc_mol_per_L\n",
       "Error: s.tsv, line 1: unknown column \"conc_mol_per_L\"; the columns are " + columns},
      {"column twice", "assoc_file\tconc_mol_per_l\tassoc_file\n",
       "Error: s.tsv, line 1: column \"assoc_file\" given twice"},
      {"no concentration column", "assoc_file\tdissoc_file\n", "Error: s.tsv, line 1: no column conc_mol_per_l"},
      {"no file column", "\nconc_mol_per_l\tindex\n", "Error: s.tsv, line 2: no column assoc_file or dissoc_file"},
      {"concentration not a number", kHeader + "1\t15\t1.5\tabc\ta.txt\t1\td.txt\t1\t181\n",
       "Error: s.tsv, line 2: column conc_mol_per_l: expected a number, found \"abc\""},
      {"concentration of zero", kHeader + "1\t15\t1.5\t0\ta.txt\t1\td.txt\t1\t181\n",
       "Error: s.tsv, line 2: column conc_mol_per_l: expected a concentration above 0, found \"0\""},
      {"negative concentration", "assoc_file\tconc_mol_per_l\na\t-1e-8\n",
       "Error: s.tsv, line 2: column conc_mol_per_l: expected a concentration above 0, found \"-1e-8\""},
      {"index not whole", kHeader + "1.5\t15\t1.5\t1e-8\ta.txt\t1\td.txt\t1\t181\n",
       "Error: s.tsv, line 2: column index: expected a whole number, found \"1.5\""},
      {"point count negative", kHeader + "\n1\t15\t1.5\t1e-8\ta.txt\t-1\td.txt\t1\t181\n",
       "Error: s.tsv, line 3: column n_assoc: expected a whole number, found \"-1\""},
      {"time not a number", kHeader + "1\t15\t1.5\t1e-8\ta.txt\t1\td.txt\t1\t181 s\n",
       "Error: s.tsv, line 2: column dissoc_t0_in_export_s: expected a number, found \"181 s\""},
      {"row with no file", "assoc_file\tdissoc_file\tconc_mol_per_l\n\t\t1e-8\n",
       "Error: s.tsv, line 2: no assoc_file and no dissoc_file"},
      {"more cells than columns", "assoc_file\tconc_mol_per_l\na.txt\t1e-8\tx\n",
       "Error: s.tsv, line 2: 3 cells, but the header has 2 columns"},
      {"injection ends before it starts", "assoc_file\tconc_mol_per_l\tinjection_start_s\tinjection_end_s\na\t1e-8\t5\t5\n",
       "Error: s.tsv, line 2: column injection_end_s: expected a time after injection_start_s, found \"5\""},
      {"exclusion window negative", "assoc_file\tconc_mol_per_l\texclude_after_start_s\na\t1e-8\t-0.5\n",
       "Error: s.tsv, line 2: column exclude_after_start_s: expected seconds, 0 or more, found \"-0.5\""},
      {"exclusion window not a number", "assoc_file\tconc_mol_per_l\texclude_after_end_s\na\t1e-8\tabout 1\n",
       "Error: s.tsv, line 2: column exclude_after_end_s: expected a number, found \"about 1\""},
      {"quote not closed", "assoc_file\tconc_mol_per_l\n\"a.txt\t1e-8\n", "Error: s.tsv, line 2: a quote is not closed"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Sources_sheet_read sheet = Read_text(c.bytes);
    EXPECT_EQ(sheet.Message, c.message);
    // A refusal returns no rows at all, so a caller cannot go on with part of a sheet.
    EXPECT_TRUE(sheet.Rows.empty());
  }
  // Failing to open the file is reported through the same Message field, with the full path and
  // the system's reason.
  EXPECT_EQ(Read_sources_sheet_file(kT200 + "no_such_sheet.tsv").Message,
            "Error: Cannot open file: " + kT200 + "no_such_sheet.tsv (No such file or directory)");
}

// The injection times, the spot and the surface are optional columns: read when given, written only
// when a row has them, so that a sheet without them keeps its layout.
TEST(SourcesSheet, OptionalInjectionSpotAndSurfaceColumns) {
  // The columns are shuffled on purpose, with the end time before the start time; the written
  // sheet below puts them back in the fixed order.
  const Sources_sheet_read sheet = Read_text(
      "spot\tassoc_file\tconc_mol_per_l\tinjection_end_s\tinjection_start_s\tsurface\n"
      "A1\ta.txt\t1e-8\t180.5\t0.25\ts1\n"
      "A2\tb.txt\t2e-8\t\t\t\n");
  ASSERT_EQ(sheet.Message, "");
  ASSERT_EQ(sheet.Rows.size(), 2u);
  EXPECT_EQ(sheet.Rows[0].Spot, "A1");
  EXPECT_EQ(sheet.Rows[0].Surface, "s1");
  EXPECT_EQ(sheet.Rows[0].Injection_start, 0.25);
  EXPECT_EQ(sheet.Rows[0].Injection_end, 180.5);
  EXPECT_EQ(sheet.Rows[1].Spot, "A2");
  // An empty time cell means no value, which is distinct from a time of 0.
  EXPECT_FALSE(sheet.Rows[1].Injection_start.has_value());
  std::ostringstream out;
  Write_sources_sheet(out, sheet.Rows);
  // One row with a value is enough to bring a column in; the second row then gets empty cells for
  // its times and surface. The exclusion columns stay out because neither row sets them.
  EXPECT_EQ(out.str(),
            "index\tcycle\tconc_ug_per_ml\tconc_mol_per_l\tassoc_file\tn_assoc\tdissoc_file\tn_dissoc\t"
            "dissoc_t0_in_export_s\tinjection_start_s\tinjection_end_s\tspot\tsurface\n"
            "\t\t\t1e-08\ta.txt\t\t\t\t\t0.25\t180.5\tA1\ts1\n"
            "\t\t\t2e-08\tb.txt\t\t\t\t\t\t\tA2\t\n");
  // Each row is rebuilt from its concentration and association file alone, which clears the
  // optional fields, and the header must then shrink back to the nine fixed columns.
  std::vector<Source_row> plain = sheet.Rows;
  for (Source_row& row : plain) {
    Source_row bare;
    bare.Concentration = row.Concentration;
    bare.Assoc_file = row.Assoc_file;
    row = bare;
  }
  std::ostringstream without;
  Write_sources_sheet(without, plain);
  EXPECT_EQ(without.str(), kHeader + "\t\t\t1e-08\ta.txt\t\t\t\t\n\t\t\t2e-08\tb.txt\t\t\t\t\n");
}

// The exclusion windows are optional columns too, after the others.
TEST(SourcesSheet, OptionalExclusionColumns) {
  const Sources_sheet_read sheet = Read_text(
      "exclude_after_end_s\tassoc_file\tconc_mol_per_l\texclude_after_start_s\n"
      "1\ta.txt\t1e-8\t0.3\n"
      "\tb.txt\t2e-8\t0\n");
  ASSERT_EQ(sheet.Message, "");
  ASSERT_EQ(sheet.Rows.size(), 2u);
  // The header gives the end window first, so a mix-up of the two columns would swap 0.3 and 1
  // here.
  EXPECT_EQ(sheet.Rows[0].Exclude_after_start, 0.3);
  EXPECT_EQ(sheet.Rows[0].Exclude_after_end, 1.0);
  // A window of 0 is a value and is written back as "0", while an empty cell stays unset and is
  // written empty.
  EXPECT_EQ(sheet.Rows[1].Exclude_after_start, 0.0);
  EXPECT_FALSE(sheet.Rows[1].Exclude_after_end.has_value());
  std::ostringstream out;
  Write_sources_sheet(out, sheet.Rows);
  // Cuts the LF from kHeader so that the two extra names continue the same line.
  EXPECT_EQ(out.str(), kHeader.substr(0, kHeader.size() - 1) +
                           "\texclude_after_start_s\texclude_after_end_s\n"
                           "\t\t\t1e-08\ta.txt\t\t\t\t\t0.3\t1\n"
                           "\t\t\t2e-08\tb.txt\t\t\t\t\t0\t\n");
}

TEST(SourcesSheet, FilesFoundFromTheSheetsFolder) {
  // A relative name is joined to the folder of the sheet, not to the working directory, and may
  // itself contain folders; an absolute path is kept as it is.
  EXPECT_EQ(Source_file_path("/data/run/cycles.tsv", "assoc_c1.txt"), "/data/run/assoc_c1.txt");
  EXPECT_EQ(Source_file_path("/data/run/cycles.tsv", "sub/assoc_c1.txt"), "/data/run/sub/assoc_c1.txt");
  EXPECT_EQ(Source_file_path("/data/run/cycles.tsv", "/elsewhere/a.txt"), "/elsewhere/a.txt");
  // A sheet path without a folder adds nothing in front of the name.
  EXPECT_EQ(Source_file_path("cycles.tsv", "a.txt"), "a.txt");
  EXPECT_EQ(Source_file_path("run/cycles.tsv", "a.txt"), "run/a.txt");
  // An empty name stays empty instead of becoming the folder "run/", so a row without that file
  // still shows as having none.
  EXPECT_EQ(Source_file_path("run/cycles.tsv", ""), "");
}

}  // namespace
}  // namespace Brenvale
