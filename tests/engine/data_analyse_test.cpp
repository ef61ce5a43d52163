/*
 * Pins down how the job record starts out and how its resize methods treat existing contents.
 * Variables, blocks and data sets are sized separately: blocks come first, then the data sets
 * inside one block, then the points of a set. Growing keeps the old values and fills with zeros,
 * which later code can rely on.
 */
#include "engine/data_analyse.h"

#include <gtest/gtest.h>

namespace Tessel {
namespace {

TEST(DataAnalyse, FreshRecordHoldsZeroTriplesAndNothingElse) {
  const Data_analyse job;
  const std::vector<float> zeros = {0.0F, 0.0F, 0.0F};
  EXPECT_EQ(job.Const_social, zeros);
  EXPECT_EQ(job.Const_cognitive, zeros);
  EXPECT_EQ(job.Const_constriction, zeros);
  EXPECT_TRUE(job.Bloc_set_val.empty());
  EXPECT_TRUE(job.All_val_Min.empty());
  EXPECT_TRUE(job.All_val_Max.empty());
  EXPECT_TRUE(job.Val_variable.empty());
  EXPECT_TRUE(job.All_val_Result.empty());
  EXPECT_EQ(job.Fit_Result, 0.0);
  EXPECT_EQ(job.R_square, 0.0);
  EXPECT_EQ(job.Duration_Result, 0.0);
  EXPECT_EQ(job.Nb_Parti_Vivante_Result, 0);
  EXPECT_EQ(job.Nb_Tour_Vivant_Result, 0);
  EXPECT_EQ(job.Nb_Itera_Max, 0U);
  EXPECT_EQ(job.Nb_Swarm_max, 0U);
  EXPECT_EQ(job.Spare_int, 0);
  EXPECT_EQ(job.nb_Var, 0U);
  EXPECT_EQ(job.Meilleur_type_de_warm_Result, 0);
}

TEST(DataAnalyse, ResizeNbVariableKeepsValuesAndLeavesNbVar) {
  Data_analyse job;
  // nb_Var is set by the caller and is not tied to the vector lengths: after growing to 5 entries
  // it must still read 3.
  job.nb_Var = 3;
  job.Resize_nb_variable(3);
  job.All_val_Min = {1.0, 2.0, 3.0};
  job.All_val_Max = {4.0, 5.0, 6.0};
  job.All_val_Result = {7.0, 8.0, 9.0};
  job.Val_variable = {true, false, true};

  job.Resize_nb_variable(5);
  EXPECT_EQ(job.All_val_Min, (std::vector<double>{1.0, 2.0, 3.0, 0.0, 0.0}));
  EXPECT_EQ(job.All_val_Max, (std::vector<double>{4.0, 5.0, 6.0, 0.0, 0.0}));
  EXPECT_EQ(job.All_val_Result, (std::vector<double>{7.0, 8.0, 9.0, 0.0, 0.0}));
  EXPECT_EQ(job.Val_variable, (std::vector<bool>{true, false, true, false, false}));
  EXPECT_EQ(job.nb_Var, 3U);
}

TEST(DataAnalyse, ResizeXYZTruncatesOrGrowsAndKeepsOneZ) {
  struct Case {
    std::int32_t before;
    std::int32_t after;
  };
  // The cases cover growth from nothing, truncation and an unchanged size. For 6 -> 2, X keeps {1,
  // 2} and Y keeps {-1, -2}.
  for (const Case c : {Case{0, 4}, Case{6, 2}, Case{3, 3}}) {
    SCOPED_TRACE(testing::Message() << c.before << " -> " << c.after);
    Data_analyse::Ensemble_X_et_Y set;
    set.resize_X_Y_Z(c.before);
    for (std::int32_t k = 0; k < c.before; ++k) {
      // Starting from 1 keeps stored values apart from the zeros that fill new places.
      set.X[static_cast<std::size_t>(k)] = k + 1.0;
      set.Y[static_cast<std::size_t>(k)] = -(k + 1.0);
    }
    // Valid even after a resize to 0 points, because Z gets its single element whatever the size.
    set.Z[0] = 5.0;
    set.resize_X_Y_Z(c.after);
    ASSERT_EQ(set.X.size(), static_cast<std::size_t>(c.after));
    ASSERT_EQ(set.Y.size(), static_cast<std::size_t>(c.after));
    EXPECT_EQ(set.Taille_x_y, c.after);
    EXPECT_EQ(set.Z, std::vector<double>{5.0});
    for (std::int32_t k = 0; k < c.after; ++k) {
      const double expected = k < c.before ? k + 1.0 : 0.0;
      EXPECT_EQ(set.X[static_cast<std::size_t>(k)], expected);
      // For new places this compares with -0.0, which equals 0.0.
      EXPECT_EQ(set.Y[static_cast<std::size_t>(k)], -expected);
    }
  }
}

TEST(DataAnalyse, BlocksAndDataSetsResize) {
  Data_analyse job;
  job.Resize_Bloc_set_val(3);
  ASSERT_EQ(job.Bloc_set_val.size(), 3U);
  EXPECT_TRUE(job.Bloc_set_val[2].empty());
  // The arguments are the block's index and its new number of data sets, so block 0 must stay
  // empty.
  job.Resize_set_val_in_Bloc_set_val(1, 2);
  ASSERT_EQ(job.Bloc_set_val[1].size(), 2U);
  EXPECT_EQ(job.Bloc_set_val[1][1].Taille_x_y, 0);
  EXPECT_TRUE(job.Bloc_set_val[1][1].X.empty());
  // Z stays empty until resize_X_Y_Z is called on the set; reading Z[0] before that would be out
  // of range.
  EXPECT_TRUE(job.Bloc_set_val[1][1].Z.empty());
  EXPECT_TRUE(job.Bloc_set_val[0].empty());
}

}  // namespace
}  // namespace Tessel
