// The data file load on measured Biacore T200 curves (tests/fixtures/t200): every file loads with its
// point count, its points as a plain stream reads them, its gaps in time, and each pair as one
// "Kon et Koff" source with its concentration.
#include <cstdint>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/message_capture.h"
#include "formats/data_load.h"

namespace Brenvale {
namespace {

using Brenvale::testing::Message_capture;

const std::string kFixtures = TESSEL_SOURCE_DIR "/tests/fixtures/t200/";

struct Real_file {
  const char* name;
  std::uint32_t points;  // from the source's table
  double last_x;
  // The one stretch of missing points: last time before it and first time after it; 0 and 0 for none.
  double gap_from;
  double gap_to;
};

const Real_file kAssociation[] = {
    {"assoc_c1_1.562ugml.txt", 1777, 179.64, 0, 0},  {"assoc_c2_3.125ugml.txt", 1777, 179.64, 0, 0},
    {"assoc_c3_6.25ugml.txt", 1777, 179.64, 0, 0},   {"assoc_c4_12.5ugml.txt", 1777, 179.64, 0, 0},
    {"assoc_c5_25ugml.txt", 1768, 179.64, 97.94, 98.94}, {"assoc_c6_50ugml.txt", 1777, 179.64, 0, 0},
    {"assoc_c7_100ugml.txt", 1769, 179.64, 171.54, 172.44}, {"assoc_c8_200ugml.txt", 1777, 179.64, 0, 0},
};

const Real_file kDissociation[] = {
    {"dissoc_c1_1.562ugml.txt", 5992, 599.10, 0, 0}, {"dissoc_c2_3.125ugml.txt", 5992, 599.10, 0, 0},
    {"dissoc_c3_6.25ugml.txt", 5993, 599.20, 0, 0},  {"dissoc_c4_12.5ugml.txt", 5814, 599.20, 219.80, 237.80},
    {"dissoc_c5_25ugml.txt", 5993, 599.20, 0, 0},    {"dissoc_c6_50ugml.txt", 5993, 599.20, 0, 0},
    {"dissoc_c7_100ugml.txt", 5993, 599.20, 0, 0},   {"dissoc_c8_200ugml.txt", 5992, 599.10, 0, 0},
};

// Concentrations in mol/L as the association files' "Concentration (M)" box gets them.
const char* const kConcentration[] = {"2.771e-08", "5.543e-08", "1.109e-07", "2.217e-07",
                                      "4.434e-07", "8.868e-07", "1.774e-06", "3.547e-06"};

// The file's points as the C++ stream reads them, the reference the load must agree with.
void Stream_points(const std::string& path, std::vector<double>& x, std::vector<double>& y) {
  std::ifstream in(path);
  double a = 0.0;
  double b = 0.0;
  while (in >> a >> b) {
    x.push_back(a);
    y.push_back(b);
  }
}

class RealDataLoad : public ::testing::Test {
 protected:
  RealDataLoad() { store.Locale_nombre = Point_locale(); }

  Data_load_result Load(const std::string& name, int slot, int type_selection, std::uint32_t step = 1,
                        const std::string& concentration = "") {
    Data_load_inputs in;
    in.Path_text = kFixtures + name;
    in.Slot = slot;
    in.Step = step;
    in.Type_test_selection = type_selection;
    in.Concentration_text = concentration;
    return Load_data_file(store, state, in);
  }

  const list_donnee& Curve(std::size_t c) const { return store.Rep_Bloc_donnee.at(0).Rep_donnee.at(c); }

  Message_capture messages;
  Tot_data store;
  Reader_state state;
};

TEST_F(RealDataLoad, EveryFileLoadsWithItsPointsAndItsGaps) {
  std::vector<const Real_file*> files;
  for (const Real_file& f : kAssociation) files.push_back(&f);
  for (const Real_file& f : kDissociation) files.push_back(&f);
  for (const Real_file* f : files) {
    SCOPED_TRACE(f->name);
    store = Tot_data();
    store.Locale_nombre = Point_locale();
    state = Reader_state();
    const auto result = Load(f->name, 0, 2);
    ASSERT_TRUE(result.Success);
    EXPECT_TRUE(messages.shown.empty());
    EXPECT_EQ(state.nb_ligne_data[0], f->points);
    const list_donnee& curve = Curve(0);
    ASSERT_EQ(curve.Nb_value, f->points);
    ASSERT_EQ(result.Points.size(), f->points);

    std::vector<double> x;
    std::vector<double> y;
    Stream_points(kFixtures + f->name, x, y);
    ASSERT_EQ(x.size(), f->points);
    for (std::uint32_t k = 0; k < f->points; ++k) {
      ASSERT_EQ(curve.Cli_Val_X[k], x[k]) << "point " << k;
      ASSERT_EQ(curve.Cli_Val_Y[k], y[k]) << "point " << k;
    }
    EXPECT_EQ(curve.Cli_Val_X[f->points - 1], f->last_x);

    // 10 Hz throughout, but for the rows that had a time and no response in the export.
    std::vector<std::pair<double, double>> gaps;
    for (std::uint32_t k = 1; k < f->points; ++k) {
      const double dt = curve.Cli_Val_X[k] - curve.Cli_Val_X[k - 1];
      ASSERT_GT(dt, 0.05) << "point " << k;
      if (dt > 0.15) gaps.emplace_back(curve.Cli_Val_X[k - 1], curve.Cli_Val_X[k]);
    }
    if (f->gap_to == 0) {
      EXPECT_TRUE(gaps.empty());
    } else {
      ASSERT_EQ(gaps.size(), 1u);
      EXPECT_EQ(gaps[0].first, f->gap_from);
      EXPECT_EQ(gaps[0].second, f->gap_to);
    }
  }
}

TEST_F(RealDataLoad, EachCycleIsOneKonEtKoffSourceWithItsConcentration) {
  for (std::size_t i = 0; i < std::size(kAssociation); ++i) {
    SCOPED_TRACE(kAssociation[i].name);
    store = Tot_data();
    store.Locale_nombre = Point_locale();
    state = Reader_state();
    ASSERT_TRUE(Load(kAssociation[i].name, 0, 3, 1, kConcentration[i]).Success);
    const auto result = Load(kDissociation[i].name, 1, 3);
    ASSERT_TRUE(result.Success);
    EXPECT_TRUE(messages.shown.empty());
    EXPECT_EQ(store.Nb_set_value, 2);
    EXPECT_EQ(Curve(0).Nb_value, kAssociation[i].points);
    EXPECT_EQ(Curve(1).Nb_value, kDissociation[i].points);
    EXPECT_EQ(Curve(0).Cli_Val_Z[0], std::stod(kConcentration[i]));
    // Drawn as one sensorgram: the dissociation follows the association's last time.
    ASSERT_EQ(result.Points.size(), kAssociation[i].points + kDissociation[i].points);
    EXPECT_EQ(result.Points[kAssociation[i].points].X, 179.64);
    EXPECT_EQ(result.Points.back().X, kDissociation[i].last_x + 179.64);
  }
}

TEST_F(RealDataLoad, ReadStepKeepsEveryNthPoint) {
  struct Case {
    const Real_file& file;
    std::uint32_t step;
  };
  const Case cases[] = {{kAssociation[0], 10}, {kAssociation[4], 7}, {kDissociation[3], 10}, {kDissociation[7], 20}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.file.name) + " step " + std::to_string(c.step));
    store = Tot_data();
    store.Locale_nombre = Point_locale();
    state = Reader_state();
    ASSERT_TRUE(Load(c.file.name, 0, 2, c.step).Success);
    std::vector<double> x;
    std::vector<double> y;
    Stream_points(kFixtures + c.file.name, x, y);
    // No blank lines in these files: every used line is a point.
    const std::uint32_t kept = (c.file.points - 1) / c.step + 1;
    ASSERT_EQ(Curve(0).Nb_value, kept);
    for (std::uint32_t k = 0; k < kept; ++k) {
      ASSERT_EQ(Curve(0).Cli_Val_X[k], x[k * c.step]) << "point " << k;
      ASSERT_EQ(Curve(0).Cli_Val_Y[k], y[k * c.step]) << "point " << k;
    }
  }
}

}  // namespace
}  // namespace Brenvale
