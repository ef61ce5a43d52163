/*
 * Feeds text to the series store through string streams, temporary files and fixture exports, then
 * reads back its Serie list and the counters held beside it. The tests check the numbers read, the
 * names series get, what an import returns, and what a refused import or deletion leaves as it
 * was. Nb_Series and Nb_Series_en_graphique are separate from the list, so a change to the list
 * has to be matched in them. Stores are local to a test, so the tests can run in any order.
 */
#include "treatment/series_store.h"

#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "tests/support/message_capture.h"
#include "tests/support/temp_files.h"

namespace Brenvale {
namespace {

using Brenvale::testing::Message_capture;
using Brenvale::testing::Temp_folder;

TEST(SeriesStore, NameIsThePartAfterTheLastSlashOrBackslash) {
  struct Case {
    const char* path;
    const char* name;
  };
  // The later of the two separators decides: "mixed/dir\x.dat" is cut at the backslash, and a path
  // ending in a separator has an empty name.
  const Case cases[] = {{"C:\\data\\run1.txt", "run1.txt"}, {"/home/lab/run 2.txt", "run 2.txt"},
                        {"mixed/dir\\x.dat", "x.dat"},     {"plain.txt", "plain.txt"},
                        {"folder/", ""}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(Series_name_of_path(c.path), c.name);
  }
}

TEST(SeriesStore, ImportKeepsOnePointPerLineAndZeroForFieldsThatDoNotRead) {
  Message_capture messages;
  Class_All_series_in_treatement store;
  // Five lines, five points: "abc" leaves Y at 0, the blank line is (0, 0), "x" zeroes X without
  // losing the 5 after it, and "7" counts although no newline ends it.
  std::istringstream first("1\t2\n3 abc\n\nx\t5\n7");
  EXPECT_EQ(Import_series(store, first, "a.txt", Point_locale()), 0);
  // The comma is the decimal sign here and the carriage return must not spoil the Y before it. The
  // result, 1, is the new series' index.
  std::istringstream second("0,5\t1,5\r\n");
  EXPECT_EQ(Import_series(store, second, "b.txt", Comma_locale()), 1);
  EXPECT_TRUE(messages.shown.empty());
  EXPECT_EQ(store.Nb_Series, 2);
  ASSERT_EQ(store.Serie.size(), 2u);
  const Data_series_point& a = store.Serie[0];
  EXPECT_EQ(a.Nom_serie, "a.txt");
  EXPECT_EQ(a.Nb_Point, 5);
  ASSERT_EQ(a.Coordinate.size(), 5u);
  const double expected[5][2] = {{1, 2}, {3, 0}, {0, 0}, {0, 5}, {7, 0}};
  for (std::size_t i = 0; i < 5; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(a.Coordinate[i].X, expected[i][0]);
    EXPECT_EQ(a.Coordinate[i].Y, expected[i][1]);
  }
  EXPECT_EQ(store.Serie[1].Coordinate[0].Y, 1.5);
  EXPECT_FALSE(store.Serie[1].En_graphique);
}

TEST(SeriesStore, FileImportNamesTheSeriesOrReportsTheFile) {
  Message_capture messages;
  Temp_folder folder;
  Class_All_series_in_treatement store;
  // UTF-16 little-endian text behind its byte order mark. The length 6 is given because the text
  // holds null bytes, and the literal is split so that "\0" and "2" are not read as one octal
  // escape.
  EXPECT_EQ(Import_series_file(store, folder.write("run1.txt", "\xFF\xFE" + std::string("1\0\t\0" "2\0", 6)),
                               Point_locale()),
            "run1.txt");
  ASSERT_EQ(store.Serie.size(), 1u);
  EXPECT_EQ(store.Serie[0].Coordinate[0].Y, 2.0);
  const std::string missing = folder.path("none.txt");
  EXPECT_EQ(Import_series_file(store, missing, Point_locale()), std::nullopt);
  EXPECT_EQ(messages.only(), "Error: Cannot open file: " + missing + " (No such file or directory)");
  EXPECT_EQ(store.Nb_Series, 1);
}

TEST(SeriesStore, DeleteRemovesTheChosenSeriesAndKeepsTheCountsTrue) {
  Class_All_series_in_treatement store;
  for (const char* name : {"a", "b", "c"}) {
    std::istringstream in("1\t1\n");
    Import_series(store, in, name, Point_locale());
  }
  // The flag and its counter are set together by hand, so that deleting this series has to bring
  // the counter from 1 back to 0.
  store.Serie[1].En_graphique = true;
  store.Nb_Series_en_graphique = 1;
  // Valid indices are 0 to 2, so 3 and -1 are the nearest ones outside.
  EXPECT_FALSE(Delete_imported_series(store, 3));
  EXPECT_FALSE(Delete_imported_series(store, -1));
  EXPECT_TRUE(Delete_imported_series(store, 1));
  EXPECT_EQ(store.Nb_Series, 2);
  EXPECT_EQ(store.Nb_Series_en_graphique, 0);
  EXPECT_EQ(store.Serie[1].Nom_serie, "c");
  std::istringstream in("5\t5\n");
  EXPECT_EQ(Import_series(store, in, "d", Point_locale()), 2);
  EXPECT_EQ(store.Serie[2].Nom_serie, "d");
}

TEST(SeriesStore, ResizeCountsAppendedPoints) {
  Data_series_point series;
  series.change_size_list_Coordinate(series.Coordinate, 4);
  EXPECT_EQ(series.Nb_Point, 4);
  series.Coordinate[1].X = 3.0;
  series.change_size_list_Coordinate(series.Coordinate, 2);
  series.change_size_list_Coordinate(series.Coordinate, 3);
  // 4 points appended first, then 1 when the list grows from 2 to 3: the shrink takes nothing off,
  // so Nb_Point is 5 while Coordinate holds 3.
  EXPECT_EQ(series.Nb_Point, 5);
  EXPECT_EQ(series.Coordinate[1].X, 3.0);
  Class_All_series_in_treatement store;
  store.change_size_list_Data_series_point(2);
  store.Serie[0].Nom_serie = "kept";
  store.Delete_serie(1);
  // An index past the end leaves the list alone.
  store.Delete_serie(5);
  ASSERT_EQ(store.Serie.size(), 1u);
  EXPECT_EQ(store.Serie[0].Nom_serie, "kept");
}

TEST(SeriesStore, AnExportGivesASeriesPerMeasuredCurveNamedByItsLegend) {
  const std::string exports = TESSEL_SOURCE_DIR "/tests/fixtures/exports/";
  struct Case {
    const char* file;
    std::vector<std::string> names;
    std::vector<std::size_t> points;
  };
  const Case cases[] = {
      {"fitted_curves.csv", {"Flow cell 2, 10 nM", "Flow cell 2, 20 nM"}, {3, 3}},
      {"curve_rows.csv", {"Cycle: 2  AE.A244  12.5", "Cycle: 3  AE.A244  25"}, {3, 2}},
      {"two_columns.txt", {"two_columns.txt"}, {4}},  // the import's own reading: its blank line is a point
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    Message_capture messages;
    Class_All_series_in_treatement store;
    EXPECT_EQ(Import_treatment_file(store, exports + c.file, Point_locale()), c.names);
    EXPECT_TRUE(messages.shown.empty());
    ASSERT_EQ(store.Serie.size(), c.names.size());
    EXPECT_EQ(store.Nb_Series, static_cast<std::int32_t>(c.names.size()));
    for (std::size_t k = 0; k < c.names.size(); ++k) {
      EXPECT_EQ(store.Serie[k].Nom_serie, c.names[k]);
      EXPECT_EQ(store.Serie[k].Coordinate.size(), c.points[k]);
      EXPECT_EQ(store.Serie[k].Nb_Point, static_cast<std::int32_t>(c.points[k]));
    }
  }
  // The points as the export gives them; a second import of the same export gets numbered names.
  Class_All_series_in_treatement store;
  Import_treatment_file(store, exports + "fitted_curves.csv", Point_locale());
  const std::vector<std::string> again = Import_treatment_file(store, exports + "fitted_curves.csv", Point_locale());
  EXPECT_EQ(again, (std::vector<std::string>{"Flow cell 2, 10 nM 2", "Flow cell 2, 20 nM 2"}));
  // Index 1 is still the first import's second curve, as the repeated import is appended behind
  // it.
  const std::vector<Point_value>& twenty = store.Serie[1].Coordinate;
  EXPECT_EQ(twenty[1].X, 10.0);
  EXPECT_EQ(twenty[1].Y, 5.5);
  EXPECT_EQ(twenty[2].Y, 6.0);
}

TEST(SeriesStore, AnExportOfFittedCurvesOnlyIsRefused) {
  Message_capture messages;
  Temp_folder folder;
  // Both columns carry the fitted curve's name, so no measured pair is left to import.
  const std::string path = folder.write("fits.txt", "A fitted curve_X\tA fitted curve_Y\n0\t1\n1\t2\n");
  Class_All_series_in_treatement store;
  EXPECT_TRUE(Import_treatment_file(store, path, Point_locale()).empty());
  EXPECT_EQ(messages.only(), "Error: " + path + " holds fitted curves only, no measured curve");
  EXPECT_TRUE(store.Serie.empty());
}

}  // namespace
}  // namespace Brenvale
