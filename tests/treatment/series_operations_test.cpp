// The workbench's series operations on small hand-made series whose results are worked out by hand
// (means, sample deviations, interpolated values), the two-column file read back by the curve reader,
// names and the one-step undo.
#include "treatment/series_operations.h"

#include <cmath>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "formats/data_load.h"
#include "formats/text_file.h"
#include "tests/support/temp_files.h"

namespace Brenvale {
namespace {

using Brenvale::testing::Temp_folder;

// Nb_Point is a count stored beside the points, so it is taken from the list itself and cannot
// disagree with it. It is read after the move, from the list's new place.
Data_series_point Series(const std::string& name, std::vector<Point_value> points) {
  Data_series_point s;
  s.Nom_serie = name;
  s.Coordinate = std::move(points);
  s.Nb_Point = static_cast<std::int32_t>(s.Coordinate.size());
  return s;
}

// Checks that the stored count agrees with the list as well as the points themselves, so an
// operation that changes Coordinate but forgets Nb_Point fails here. Values may differ by a few
// units in the last place, which the square roots need. A wrong length ends only this helper, and
// the calling test goes on.
void Expect_points(const Data_series_point& series, const std::vector<Point_value>& expected) {
  ASSERT_EQ(series.Coordinate.size(), expected.size()) << series.Nom_serie;
  EXPECT_EQ(series.Nb_Point, static_cast<std::int32_t>(expected.size()));
  for (std::size_t k = 0; k < expected.size(); ++k) {
    SCOPED_TRACE(k);
    EXPECT_DOUBLE_EQ(series.Coordinate[k].X, expected[k].X);
    EXPECT_DOUBLE_EQ(series.Coordinate[k].Y, expected[k].Y);
  }
}

TEST(SeriesOperations, InterpolationIsLinearBetweenNeighboursInOrderOfTime) {
  // Given out of order, with two points at t = 4.
  const std::vector<Point_value> points = {{2, 20}, {0, 0}, {1, 10}, {4, 6}, {4, 9}, {3, 0}};
  struct Case {
    double x;
    std::optional<double> y;
  };
  // The points are taken in order of time, not as listed: 2.25 lies between (2, 20) and (3, 0), so
  // the response is 20 - 0.25 * 20 = 15. Outside the first and last times there is no value;
  // nothing is extrapolated.
  const Case cases[] = {
      {0.5, 5.0},           {2.5, 10.0},          {2.25, 15.0}, {1.0, 10.0},  // a point's own response
      {0.0, 0.0},           {3.5, 3.0},           {4.0, 6.0},                 // the first of two at one time
      {-0.1, std::nullopt}, {4.01, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.x);
    EXPECT_EQ(Interpolate(points, c.x), c.y);
  }
  EXPECT_EQ(Interpolate({}, 0.0), std::nullopt);
}

TEST(SeriesOperations, MeanAndSampleDeviationPointByPoint) {
  const Data_series_point a = Series("a", {{0, 1}, {1, 2}, {2, 3}});
  const Data_series_point b = Series("b", {{0, 3}, {1, 4}, {2, 8}});
  const Data_series_point c = Series("c", {{0, 2}, {1, 0}, {2, 1}});
  const Series_result two = Mean_and_deviation({&a, &b}, "m", "m SD");
  ASSERT_EQ(two.Message, "");
  ASSERT_EQ(two.Series.size(), 2u);
  // The series share the same times, so their responses are used as they stand.
  EXPECT_FALSE(two.Interpolated);
  EXPECT_EQ(two.Series[0].Nom_serie, "m");
  EXPECT_EQ(two.Series[1].Nom_serie, "m SD");
  Expect_points(two.Series[0], {{0, 2}, {1, 3}, {2, 5.5}});
  // Two values: the deviation is |a - b| / sqrt(2).
  Expect_points(two.Series[1], {{0, std::sqrt(2.0)}, {1, std::sqrt(2.0)}, {2, 5.0 / std::sqrt(2.0)}});

  const Series_result three = Mean_and_deviation({&a, &b, &c}, "m3", "m3 SD");
  ASSERT_EQ(three.Message, "");
  // (1, 3, 2): mean 2, squares 1 + 1 + 0; (2, 4, 0): mean 2, 0 + 4 + 4; (3, 8, 1): mean 4, 1 + 16 + 9.
  Expect_points(three.Series[0], {{0, 2}, {1, 2}, {2, 4}});
  // The sums of squares 2, 8 and 26 are divided by n - 1 = 2, which gives 1, 4 and 13 before the
  // root. Dividing by n = 3 would be the population deviation.
  Expect_points(three.Series[1], {{0, 1}, {1, 2}, {2, std::sqrt(13.0)}});
}

TEST(SeriesOperations, OtherGridsAreInterpolatedOntoTheFirstAndTimesOutsideDropped) {
  const Data_series_point first = Series("first", {{0, 0}, {1, 10}, {2, 20}, {3, 30}});
  const Data_series_point other = Series("other", {{2.5, 25}, {0.5, 5}});  // out of order
  const Common_grid grid = On_first_grid({&first, &other});
  EXPECT_TRUE(grid.Interpolated);
  // The first series gives the times. The other one covers 0.5 to 2.5, so 0 and 3 are dropped and
  // 1 and 2 remain.
  ASSERT_EQ(grid.X, (std::vector<double>{1, 2}));
  EXPECT_EQ(grid.Y[0], (std::vector<double>{10, 20}));
  // The other series has no point at 1 or 2. On its line from (0.5, 5) to (2.5, 25) the responses
  // there are 10 and 20.
  EXPECT_EQ(grid.Y[1], (std::vector<double>{10, 20}));

  const Series_result mean = Mean_and_deviation({&first, &other}, "m", "m SD");
  ASSERT_EQ(mean.Message, "");
  EXPECT_TRUE(mean.Interpolated);
  Expect_points(mean.Series[0], {{1, 10}, {2, 20}});
  // Both series lie on the same line, so the deviation is zero wherever they are compared.
  Expect_points(mean.Series[1], {{1, 0}, {2, 0}});
}

TEST(SeriesOperations, SubtractionAndAdditionOnTheAffectedGrid) {
  const Data_series_point signal = Series("signal", {{0, 5}, {1, 7}, {2, 12}});
  const Data_series_point blank = Series("blank", {{0, 1}, {1, 2}, {2, 4}});
  const Series_result difference = Combine(signal, blank, Arithmetic::Subtraction, "s - b");
  ASSERT_EQ(difference.Message, "");
  EXPECT_EQ(difference.Series.at(0).Nom_serie, "s - b");
  Expect_points(difference.Series.at(0), {{0, 4}, {1, 5}, {2, 8}});
  const Series_result sum = Combine(signal, blank, Arithmetic::Addition, "s + b");
  Expect_points(sum.Series.at(0), {{0, 6}, {1, 9}, {2, 16}});
  // A reference read at half-way times: 1.5 at t = 0.5, 3 at t = 1.5.
  const Data_series_point reference = Series("ref", {{0.5, 1.5}, {1.5, 3}});
  const Series_result interpolated = Combine(signal, reference, Arithmetic::Subtraction, "s - r");
  EXPECT_TRUE(interpolated.Interpolated);
  // Of the signal's times only 1 lies within 0.5 to 1.5. The reference there is halfway between
  // 1.5 and 3, which is 2.25.
  Expect_points(interpolated.Series.at(0), {{1, 7 - 2.25}});
}

TEST(SeriesOperations, RefusalsSayWhy) {
  const Number_locale point = Point_locale();
  const Data_series_point a = Series("a.txt", {{0, 1}, {1, 2}, {2, 3}});
  const Data_series_point late = Series("late.txt", {{5, 1}, {6, 2}});
  // An export curve of empty cells, or a series emptied by "Delete Select".
  const Data_series_point empty = Series("emptied", {});
  struct Case {
    const char* what;
    Series_result result;
    const char* message;
  };
  // The time messages name the series whose times are used first, then the one that does not cover
  // them. An empty series is named itself, whichever side it is on, instead of being reported as a
  // lack of common times. A cut at 2 is refused because the last point, at 2, belongs to the first
  // part and leaves the second empty. Index 7 is past the three points, so it selects nothing.
  const Case cases[] = {
      {"one series", Mean_and_deviation({&a}, "m", "s"),
       "Error: A mean and a standard deviation need at least two series"},
      {"no common time", Mean_and_deviation({&a, &late}, "m", "s"),
       "Error: No time of a.txt lies within the times of late.txt"},
      {"subtraction", Combine(a, late, Arithmetic::Subtraction, "d"),
       "Error: No time of a.txt lies within the times of late.txt"},
      {"mean of an empty series", Mean_and_deviation({&a, &empty}, "m", "s"), "Error: The series emptied holds no point"},
      {"mean from an empty series", Mean_and_deviation({&empty, &a}, "m", "s"),
       "Error: The series emptied holds no point"},
      {"minus an empty series", Combine(a, empty, Arithmetic::Subtraction, "d"),
       "Error: The series emptied holds no point"},
      {"plus an empty series", Combine(a, empty, Arithmetic::Addition, "d"), "Error: The series emptied holds no point"},
      {"an empty series plus", Combine(empty, a, Arithmetic::Addition, "d"), "Error: The series emptied holds no point"},
      {"cut before", Cut_at(a, -0.5, "x", "y", point), "Error: No point of a.txt at or before the time -0.5"},
      {"cut after", Cut_at(a, 2, "x", "y", point), "Error: No point of a.txt after the time 2"},
      {"cut comma", Cut_at(a, 2.5, "x", "y", Comma_locale()), "Error: No point of a.txt after the time 2,5"},
      {"copy reversed", Copy_range(a, 2, 1, "c", point), "Error: The range starts at 2, after its end 1"},
      {"copy empty", Copy_range(a, 0.2, 0.8, "c", point), "Error: No point of a.txt from the time 0.2 to 0.8"},
      {"assemble nothing", Assemble({}, "n"), "Error: The list holds no series to assemble"},
      {"select nothing", Select_points(a, {7}, "s"), "Error: No point of a.txt is selected"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(c.result.Message, c.message);
    // A refusal hands back no series at all, so the first part of a failed cut is not returned on
    // its own.
    EXPECT_TRUE(c.result.Series.empty());
  }
}

TEST(SeriesOperations, AGridOfAnEmptySeriesHasNoPoint) {
  const Data_series_point a = Series("a", {{0, 1}, {1, 2}});
  const Data_series_point empty = Series("empty", {});
  // An empty series on either side leaves no common time, and the grid comes back empty without a
  // message of its own.
  EXPECT_TRUE(On_first_grid({&a, &empty}).X.empty());
  EXPECT_TRUE(On_first_grid({&empty, &a}).X.empty());
}

TEST(SeriesOperations, CutCopyAssembleShiftSelectAndRemove) {
  const Data_series_point run = Series("run", {{0, 1}, {10, 5}, {20, 9}, {30, 7}, {40, 6}});
  const Series_result cut = Cut_at(run, 20, "run assoc", "run dissoc", Point_locale());
  ASSERT_EQ(cut.Message, "");
  ASSERT_EQ(cut.Series.size(), 2u);
  EXPECT_EQ(cut.Series[0].Nom_serie, "run assoc");
  // The point at the cut time itself goes to the first part.
  Expect_points(cut.Series[0], {{0, 1}, {10, 5}, {20, 9}});
  // The dissociation starts at time 0.
  EXPECT_EQ(cut.Series[1].Nom_serie, "run dissoc");
  // The second part is shifted by its own first time, 30, not by the cut time: 30 and 40 become 0
  // and 10. Subtracting 20 would have given 10 and 20.
  Expect_points(cut.Series[1], {{0, 7}, {10, 6}});

  // Both ends of the range are included, and the copied points keep their times.
  Expect_points(Copy_range(run, 10, 30, "c", Point_locale()).Series.at(0), {{10, 5}, {20, 9}, {30, 7}});

  const Data_series_point tail = Series("tail", {{50, 4}});
  // The series are joined in list order without sorting or merging, so one listed twice appears
  // twice and the times may run backwards.
  Expect_points(Assemble({&run, &tail, &run}, "all").Series.at(0),
                {{0, 1}, {10, 5}, {20, 9}, {30, 7}, {40, 6}, {50, 4}, {0, 1}, {10, 5}, {20, 9}, {30, 7}, {40, 6}});

  Data_series_point moved = run;
  // Shift changes the series in place, hence the copy, and subtracts both amounts: time 0 becomes
  // 0 - 10 = -10 and response 1 becomes 1 - 2.5 = -1.5.
  Shift(moved, 10, 2.5);
  Expect_points(moved, {{-10, -1.5}, {0, 2.5}, {10, 6.5}, {20, 4.5}, {30, 3.5}});

  // A plain mean of the responses, (1 + 2 + 6) / 3; the spacing of the times gives no weight.
  EXPECT_EQ(Mean_response({{0, 1}, {1, 2}, {2, 6}}), 3.0);
  EXPECT_EQ(Mean_response({}), std::nullopt);

  // Indices in any order, repeated or past the end.
  const std::vector<std::size_t> picked = {3, 1, 3, 99};
  // Of 3, 1, 3 and 99 there remain the points 1 and 3, once each and in the order of the series,
  // not of the list.
  Expect_points(Select_points(run, picked, "sel").Series.at(0), {{10, 5}, {30, 7}});
  Data_series_point spiked = run;
  // The return value counts the points really removed, so the repeated index and the one past the
  // end do not add to it. Erasing one index after another without care would shift the later
  // points and remove the wrong ones.
  EXPECT_EQ(Remove_points(spiked, picked), 2u);
  Expect_points(spiked, {{0, 1}, {20, 9}, {40, 6}});
}

TEST(SeriesOperations, FileTextIsReadBackByTheCurveReaderExactly) {
  // The sum 0.1 + 0.2 needs 17 significant digits to come back as the same double, the small
  // negative value needs an exponent, and 1e6 has to be written out as 1000000.
  const Data_series_point s = Series("s", {{0, 0.1 + 0.2}, {1.5, -2.771e-08}, {1e6, 123456.5}});
  struct Case {
    const char* name;
    Number_locale locale;
    const char* text;
  };
  const Case cases[] = {
      {"point", Point_locale(), "0\t0.30000000000000004\n1.5\t-2.771E-08\n1000000\t123456.5\n"},
      {"comma", Comma_locale(), "0\t0,30000000000000004\n1,5\t-2,771E-08\n1000000\t123456,5\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string text = Series_file_text(s, c.locale);
    EXPECT_EQ(text, c.text);
    std::istringstream in(text);
    const Curve_read read = Read_curve_lines(Read_text_lines(in), 1, list_donnee{}, c.locale);
    ASSERT_EQ(read.Error_code, 0);
    ASSERT_EQ(read.Nb_value, 3u);
    for (std::size_t k = 0; k < 3; ++k) {
      // Plain equality on purpose: writing and reading back must give the same doubles, not merely
      // close ones.
      EXPECT_EQ(read.X[k], s.Coordinate[k].X);
      EXPECT_EQ(read.Y[k], s.Coordinate[k].Y);
    }
  }
  Temp_folder folder;
  const std::string path = folder.path("out.txt");
  EXPECT_EQ(Write_series_file(path, s, Point_locale()), "");
  std::ifstream in(path, std::ios::binary);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), cases[0].text);
  // Folders that do not exist are not created; the write is refused.
  const std::string message = Write_series_file(folder.path("no/such/folder/out.txt"), s, Point_locale());
  // Only the start is compared, as the system's reason follows the path.
  EXPECT_TRUE(message.starts_with("Error: Cannot write the file " + folder.path("no/such/folder/out.txt"))) << message;
}

TEST(SeriesOperations, NamesAreMadeUniqueByANumber) {
  Class_All_series_in_treatement store;
  for (const char* name : {"a", "a 2", "b"}) Add_series(store, Series(name, {}));
  EXPECT_TRUE(Series_name_taken(store, "a 2"));
  EXPECT_FALSE(Series_name_taken(store, "c"));
  EXPECT_EQ(Unique_series_name(store, "c"), "c");
  EXPECT_EQ(Unique_series_name(store, "b"), "b 2");
  // Numbering starts at 2 and passes over names in use: "a" and "a 2" are both taken, so the
  // result is "a 3".
  EXPECT_EQ(Unique_series_name(store, "a"), "a 3");
}

TEST(SeriesOperations, UndoPutsBackTheSeriesChangedInPlaceAndFollowsDeletions) {
  Class_All_series_in_treatement store;
  for (const char* name : {"a", "b", "c"}) Add_series(store, Series(name, {{0, 1}, {1, 2}}));
  Series_undo undo;
  EXPECT_FALSE(undo.Available());
  // With nothing recorded, Undo answers -1 in place of a series position.
  EXPECT_EQ(undo.Undo(store), -1);

  // Record has to come before the change, because it keeps the points as they are at that moment.
  // Called after Shift, it would put back the moved points.
  undo.Record(store, 2, "Move");
  Shift(store.Serie[2], 1, 1);
  // Set after the record, so that the check below can tell whether Undo restores only the points
  // or the drawing flag too.
  store.Serie[2].En_graphique = true;
  EXPECT_EQ(undo.Operation(), "Move");
  // A series before it goes: the record follows its series to position 1.
  Delete_imported_series(store, 0);
  // The undo does not watch the store, so the caller has to report a deletion with the position
  // the series had. Otherwise the record would still say 2, which after the deletion is past the
  // last series.
  undo.Series_removed(0);
  EXPECT_EQ(undo.Index(), 1);
  // The return value is the position of the series put back, counted after the deletion.
  EXPECT_EQ(undo.Undo(store), 1);
  Expect_points(store.Serie[1], {{0, 1}, {1, 2}});
  EXPECT_TRUE(store.Serie[1].En_graphique);  // drawn as it is now
  // There is one step only: the record is used up by the undo.
  EXPECT_FALSE(undo.Available());

  // The series itself goes: nothing is left to undo.
  undo.Record(store, 0, "Delete Select");
  // With its series gone the record must be dropped. Kept, it would put the old points into
  // whichever series had moved to position 0.
  undo.Series_removed(0);
  EXPECT_FALSE(undo.Available());
  // One after it goes: the record stays where it is.
  undo.Record(store, 0, "Delete Select");
  undo.Series_removed(1);
  EXPECT_EQ(undo.Index(), 0);
}

}  // namespace
}  // namespace Brenvale
