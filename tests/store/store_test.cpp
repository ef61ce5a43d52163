/*
 * Pins down how the store's data types behave without a window or a file: default values, list
 * resizing, sizing by test type and the choice of fitted variables. The resizers take the list as
 * an argument, even when it is a member of the object they are called on, so the tests can run
 * them on local vectors as well. Each test builds its own objects, and no state passes from one
 * test to the next.
 */
#include "store/tot_data.h"

#include <gtest/gtest.h>

namespace Brenvale {
namespace {

TEST(Store, StartsWithTheInitialValues) {
  const Tot_data store;
  EXPECT_TRUE(store.saved_path.empty());
  EXPECT_TRUE(store.Central_variable.empty());
  EXPECT_TRUE(store.Rep_Bloc_donnee.empty());
  EXPECT_EQ(store.Type_test, 0);
  EXPECT_EQ(store.Nb_bloc_donnee, 0u);
  EXPECT_EQ(store.Nb_set_value, 0);
  EXPECT_EQ(store.Nb_itera_a_faire, 0);
  EXPECT_FALSE(store.Sauvegarde);
  EXPECT_FALSE(store.Est_importer);
  EXPECT_EQ(store.nb_ligne_in_import, 0);
  EXPECT_FALSE(store.Erreur_detecte);
  // "none" stands for no message yet; the validation tests read it as proof that no rule has
  // written here.
  EXPECT_EQ(store.String_dans_Box, "none");
  const Variable v;
  EXPECT_EQ(v.nb_Var, 0);
  EXPECT_EQ(v.Nb_Itera_Max, 0u);
  EXPECT_TRUE(v.All_val_Min.empty() && v.Val_variable.empty());
  const list_donnee curve;
  EXPECT_TRUE(curve.Cli_Val_X.empty() && curve.Cli_Val_Y.empty() && curve.Cli_Val_Z.empty());
  EXPECT_EQ(curve.Nb_value, 0u);
}

TEST(Store, ResizeKeepsTheFirstEntriesAndAddsNewOnes) {
  Variable v;
  std::vector<double> values{1, 2, 3, 4, 5};
  // Shrinking to 2 drops 3, 4 and 5, so growing back to 3 must append a fresh 0 and not bring back
  // the old 3.
  v.change_size_list_All_val(values, 2);
  v.change_size_list_All_val(values, 3);
  EXPECT_EQ(values, (std::vector<double>{1, 2, 0}));
  v.change_size_list_All_val(values, 3);
  EXPECT_EQ(values, (std::vector<double>{1, 2, 0}));
  v.change_size_list_All_val(values, 0);
  EXPECT_TRUE(values.empty());

  // All flags start true, so a stale entry would show as true where the new one must be false.
  std::vector<bool> flags{true, true, true, true, true};
  v.change_size_list_All_val(flags, 2);
  v.change_size_list_All_val(flags, 3);
  EXPECT_EQ(flags, (std::vector<bool>{true, true, false}));

  Tot_data store;
  store.change_size_list_Central_variable(store.Central_variable, 5);
  // The marks run from 10 to 14. After shrinking to 2 and growing to 3, index 1 still holds 11,
  // while index 2 must read 0 and not its former 12.
  for (std::size_t i = 0; i < 5; ++i) store.Central_variable[i].Nb_Itera_Max = static_cast<std::uint32_t>(i + 10);
  store.change_size_list_Central_variable(store.Central_variable, 2);
  store.change_size_list_Central_variable(store.Central_variable, 3);
  ASSERT_EQ(store.Central_variable.size(), 3u);
  EXPECT_EQ(store.Central_variable[1].Nb_Itera_Max, 11u);
  EXPECT_EQ(store.Central_variable[2].Nb_Itera_Max, 0u);

  store.change_size_Bloc_donnee(store.Rep_Bloc_donnee, 2);
  store.Rep_Bloc_donnee[0].change_size_list_Rep_donnee_in_Bloc_donnee(2);
  // This reference may dangle once one of the lists above it is resized, so the final check starts
  // from the store again.
  list_donnee& curve = store.Rep_Bloc_donnee[0].Rep_donnee[1];
  curve.change_size_list_Cli_val(curve.Cli_Val_X, 4);
  curve.Cli_Val_X[3] = 7.5;
  // Dropping the second block must keep the first with its nested curves, and asking for the two
  // curves it already has must not clear them.
  store.change_size_Bloc_donnee(store.Rep_Bloc_donnee, 1);
  store.Rep_Bloc_donnee[0].change_size_list_Rep_donnee_in_Bloc_donnee(2);
  EXPECT_EQ(store.Rep_Bloc_donnee[0].Rep_donnee[1].Cli_Val_X, (std::vector<double>{0, 0, 0, 7.5}));
  EXPECT_EQ(store.Nb_bloc_donnee, 0u);  // counts are the caller's
}

TEST(Store, ChangeTypeTestSizesTheFourListsAndNbVar) {
  struct Case {
    std::int16_t type;
    std::uint16_t expected;
  };
  const Case cases[] = {{0, 3}, {1, 4}, {2, 2}, {3, 5}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.type);
    Variable v;
    // Type 3 has the longest lists, five entries, so the cases shrink or keep them and the 9.0 at
    // index 0 has to survive.
    v.change_type_test(3);
    v.All_val_Max[0] = 9.0;
    v.change_type_test(c.type);
    EXPECT_EQ(v.nb_Var, c.expected);
    EXPECT_EQ(v.All_val_Min.size(), c.expected);
    EXPECT_EQ(v.All_val_Max.size(), c.expected);
    EXPECT_EQ(v.All_val_Result.size(), c.expected);
    EXPECT_EQ(v.Val_variable.size(), c.expected);
    EXPECT_EQ(v.All_val_Max[0], 9.0);
  }
  Variable v;
  v.change_type_test(1);
  // Numbers outside 0 to 3 leave the lists alone, so the four entries of type 1 remain.
  v.change_type_test(4);
  v.change_type_test(-1);
  EXPECT_EQ(v.nb_Var, 4);
  EXPECT_EQ(v.All_val_Min.size(), 4u);
}

// The texts are compared, not their values: "1" and "1.0" differ and mark the variable as fitted,
// while two identical texts, even empty ones, do not.
TEST(Store, IsVariableComparesTheBoundTextsCharacterForCharacter) {
  struct Case {
    const char* upper;
    const char* lower;
    bool fitted;
  };
  const Case cases[] = {{"0", "0", false}, {"0", "0.0", true}, {"1", "1.0", true}, {"1e-5", "1e-5", false},
                        {"1e-5", "0.00001", true}, {"", "", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.upper) + " / " + c.lower);
    Variable v;
    v.change_type_test(0);
    // The flag starts at the opposite of the expected result, so a call that wrote nothing would
    // fail in both directions.
    v.Val_variable[1] = !c.fitted;
    v.Is_variable(c.upper, c.lower, 1);
    EXPECT_EQ(v.Val_variable[1], c.fitted);
  }
  Variable v;
  v.change_type_test(2);
  // Type 2 has two variables, so 2 is the first index past the end. The texts differ, so a stray
  // write would turn a flag true.
  v.Is_variable("1", "2", 2);  // outside the list: ignored
  v.Is_variable("1", "2", -1);
  EXPECT_EQ(v.Val_variable, (std::vector<bool>{false, false}));
}

}  // namespace
}  // namespace Brenvale
