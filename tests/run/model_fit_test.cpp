// The rows of a sources sheet as cycles: the injection's default start and end, the dissociation moved
// onto the association file's axis, spots apart, surfaces chained in row order, the read step, and the
// messages of rows that cannot be cycles.
#include "run/model_fit.h"

#include <gtest/gtest.h>

#include "tests/support/message_capture.h"
#include "tests/support/temp_files.h"

namespace Brenvale {
namespace {

Source_row Row(const std::string& assoc, const std::string& dissoc, std::optional<double> conc, std::string spot = "",
               std::string surface = "") {
  Source_row row;
  row.Assoc_file = assoc;
  row.Dissoc_file = dissoc;
  row.Concentration = conc;
  row.Spot = std::move(spot);
  row.Surface = std::move(surface);
  return row;
}

TEST(ModelFitCycles, RowsBecomeCyclesOnTheAssociationFilesAxis) {
  testing::Temp_folder folder;
  folder.write("a.txt", "2\t1\n3\t2\n4\t3\n5\t4\n");
  folder.write("d.txt", "0\t4\n1\t3\n2\t2\n");
  const std::string sheet = folder.path("sheet.tsv");
  std::vector<Source_row> rows = {Row("a.txt", "d.txt", 1e-8, "A"), Row("a.txt", "d.txt", 2e-8, "B"),
                                  Row("a.txt", "d.txt", 3e-8, "A", "s"), Row("", "d.txt", std::nullopt, "A", "s"),
                                  Row("a.txt", "", 4e-8, "A", "s")};
  rows[0].Dissoc_t0 = 6.0;
  rows[1].Injection_start = 2.5;
  rows[1].Injection_end = 4.5;
  rows[0].Line = 2;
  const auto spots = Read_spot_cycles(rows, sheet, 1, Point_locale());
  ASSERT_TRUE(spots.has_value());
  ASSERT_EQ(spots->size(), 2u);
  EXPECT_EQ((*spots)[0].Spot, "A");
  EXPECT_EQ((*spots)[1].Spot, "B");
  const auto& a = (*spots)[0].Cycles->Cycles;
  ASSERT_EQ(a.size(), 4u);
  // Without injection columns: from the association file's time 0 to where the dissociation's lies.
  EXPECT_EQ(a[0].Injection_start, 0.0);
  EXPECT_EQ(a[0].Injection_end, 6.0);
  EXPECT_EQ(a[0].T, (std::vector<double>{2, 3, 4, 5, 6, 7, 8}));
  EXPECT_EQ(a[0].Y, (std::vector<double>{1, 2, 3, 4, 4, 3, 2}));
  EXPECT_EQ(a[0].Association_points, 4u);
  EXPECT_EQ(a[0].Concentration, 1e-8);
  EXPECT_EQ(a[0].Label, sheet + ", line 2");
  // Without dissoc_t0_in_export_s the dissociation starts at the association file's last time.
  EXPECT_EQ(a[1].Injection_end, 5.0);
  EXPECT_EQ(a[1].T.back(), 7.0);
  // A dissociation alone starts at its own time 0; the surface chains the rows of spot A that name it.
  EXPECT_EQ(a[2].Injection_end, 0.0);
  EXPECT_EQ(a[2].Association_points, 0u);
  EXPECT_EQ(a[0].Previous, -1);
  EXPECT_EQ(a[1].Previous, -1);
  EXPECT_EQ(a[2].Previous, 1);
  EXPECT_EQ(a[3].Previous, 2);
  const auto& b = (*spots)[1].Cycles->Cycles;
  ASSERT_EQ(b.size(), 1u);
  EXPECT_EQ(b[0].Injection_start, 2.5);
  EXPECT_EQ(b[0].Injection_end, 4.5);
  EXPECT_EQ((*spots)[1].Sources, (std::vector<std::string>{sheet + ", line 0"}));

  // Every second line from the first; the association still ends at its file's last line.
  const auto stepped = Read_spot_cycles({Row("a.txt", "d.txt", 1e-8)}, sheet, 2, Point_locale());
  ASSERT_TRUE(stepped.has_value());
  EXPECT_EQ((*stepped)[0].Cycles->Cycles[0].T, (std::vector<double>{2, 4, 5, 7}));
  EXPECT_EQ((*stepped)[0].Cycles->Cycles[0].Injection_end, 5.0);
}

// The sheet's exclusion windows leave out the points just after the injection's start and end, by the
// one rule every fit follows.
TEST(ModelFitCycles, ExclusionWindowsLeaveOutTheSpikes) {
  testing::Temp_folder folder;
  folder.write("a.txt", "0\t1\n0.5\t9\n1\t2\n1.5\t3\n2\t4\n");
  folder.write("d.txt", "0\t9\n0.5\t9\n1\t3\n1.5\t2\n");
  Source_row row = Row("a.txt", "d.txt", 1e-8);
  row.Dissoc_t0 = 2.0;
  row.Exclude_after_start = 0.6;
  row.Exclude_after_end = 1.0;
  const auto spots = Read_spot_cycles({row}, folder.path("sheet.tsv"), 1, Point_locale());
  ASSERT_TRUE(spots.has_value());
  const auto& cycle = (*spots)[0].Cycles->Cycles[0];
  // Start 0 to 0.6 and end 2 to 3 left out, whichever file the point came from.
  EXPECT_EQ(cycle.T, (std::vector<double>{1, 1.5, 3, 3.5}));
  EXPECT_EQ(cycle.Y, (std::vector<double>{2, 3, 3, 2}));
  EXPECT_EQ(cycle.Association_points, 2u);
}

TEST(ModelFitCycles, RowsThatCannotBeCyclesSayWhy) {
  testing::Temp_folder folder;
  folder.write("a.txt", "0\t1\n1\t2\n");
  folder.write("empty.txt", "\n");
  const std::string sheet = folder.path("sheet.tsv");
  struct Case {
    const char* name;
    Source_row row;
    std::string message;
  };
  Source_row backwards = Row("a.txt", "", 1e-8);
  backwards.Injection_start = 5.0;
  backwards.Injection_end = 5.0;
  const Case cases[] = {
      {"no concentration", Row("a.txt", "", std::nullopt),
       "Error: " + sheet + ", line 0: the association needs its conc_mol_per_l, and the cell is empty"},
      {"an injection that ends where it starts", backwards,
       "Error: " + sheet + ", line 0: the injection ends at 5 s, not after its start at 5 s"},
      {"a missing file", Row("gone.txt", "", 1e-8), "Error: Cannot open file: " + folder.path("gone.txt") +
                                                       " (No such file or directory)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testing::Message_capture messages;
    EXPECT_FALSE(Read_spot_cycles({c.row}, sheet, 1, Point_locale()).has_value());
    EXPECT_EQ(messages.only(), c.message);
  }
}

// The files are read all at once, yet what is wrong is said for the first row that fails, once, as
// reading row by row says it; a row before it that fails without a file still comes first.
TEST(ModelFitCycles, FilesReadAtOnceFailInRowOrder) {
  testing::Temp_folder folder;
  folder.write("a.txt", "0\t1\n1\t2\n");
  folder.write("d.txt", "0\t2\n1\t1\n");
  folder.write("bad.txt", "0\t1\n1\tx\n");
  const std::string sheet = folder.path("sheet.tsv");
  struct Case {
    const char* name;
    std::vector<Source_row> rows;
    std::string message;
  };
  const std::string gone = "Error: Cannot open file: " + folder.path("gone.txt") + " (No such file or directory)";
  const Case cases[] = {
      {"a missing file before a line that does not read",
       {Row("a.txt", "d.txt", 1e-8), Row("gone.txt", "d.txt", 2e-8), Row("bad.txt", "d.txt", 3e-8)},
       gone},
      {"a missing dissociation after good rows",
       {Row("a.txt", "d.txt", 1e-8), Row("a.txt", "d.txt", 2e-8), Row("a.txt", "gone.txt", 3e-8),
        Row("bad.txt", "gone.txt", 4e-8)},
       gone},
      {"a row without its concentration before a missing file",
       {Row("a.txt", "d.txt", 1e-8), Row("a.txt", "d.txt", std::nullopt), Row("gone.txt", "d.txt", 3e-8)},
       "Error: " + sheet + ", line 0: the association needs its conc_mol_per_l, and the cell is empty"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testing::Message_capture messages;
    EXPECT_FALSE(Read_spot_cycles(c.rows, sheet, 1, Point_locale()).has_value());
    EXPECT_EQ(messages.only(), c.message);
  }
  // A file that does not read says which line, as a file read alone does.
  std::string alone;
  {
    testing::Message_capture messages;
    EXPECT_FALSE(Read_spot_cycles({Row("bad.txt", "", 1e-8)}, sheet, 1, Point_locale()).has_value());
    alone = messages.only();
  }
  EXPECT_NE(alone.find("line 2"), std::string::npos) << alone;
  testing::Message_capture messages;
  EXPECT_FALSE(Read_spot_cycles({Row("a.txt", "d.txt", 1e-8), Row("bad.txt", "d.txt", 2e-8)}, sheet, 1, Point_locale())
                   .has_value());
  EXPECT_EQ(messages.only(), alone);
}

}  // namespace
}  // namespace Brenvale
