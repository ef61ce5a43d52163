// The built-in settings and bounds: the bounds that follow the data, the largest response they are
// taken from, their parameter set against the value rules, and the directive file that holds them.
#include "store/defaults.h"

#include <cmath>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/message_capture.h"
#include "formats/directive_import.h"

namespace Brenvale {
namespace {

using Brenvale::testing::Message_capture;

TEST(Defaults, BoundsFollowTheLargestResponseRoundedAwayFromZero) {
  struct Case {
    Test_type type;
    // Empty means that no curve is loaded, which differs from a largest response of 0: the first
    // uses 100, the second 1.
    std::optional<double> largest;
    std::vector<double> min;
    std::vector<double> max;
  };
  // The response is rounded up to two significant digits, so 98.348 becomes 99 and 1234.5 becomes
  // 1300. Plus and minus that value bound the last variable, or the last two for Kon_et_Koff. Ten
  // times the value is the upper bound of the first variable, except for Koff, which starts with a
  // fixed range. The other ranges do not depend on the data.
  const Case cases[] = {
      // No curve yet: a nominal largest response of 100.
      {Test_type::Kd, std::nullopt, {0, 1e-12, -100}, {1000, 1e-3, 100}},
      {Test_type::Kd, 98.348, {0, 1e-12, -99}, {990, 1e-3, 99}},
      {Test_type::Kd, 100.0, {0, 1e-12, -100}, {1000, 1e-3, 100}},
      {Test_type::Kon, 0.0123, {0, 1e2, 1e-6, -0.013}, {0.13, 1e8, 1.0, 0.013}},
      {Test_type::Koff, 1234.5, {1e-6, -1300}, {1.0, 1300}},
      {Test_type::Kon_et_Koff, 87.8112, {0, 1e2, 1e-6, -88, -88}, {880, 1e8, 1.0, 88, 88}},
      // Curves of zeros would give a range of zero, which holds a variable fixed.
      {Test_type::Kd, 0.0, {0, 1e-12, -1}, {10, 1e-3, 1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(Test_type_of(c.type).Name) + " " + (c.largest ? std::to_string(*c.largest) : "none"));
    const std::vector<Bound_pair> bounds = Default_bounds(c.type, c.largest);
    ASSERT_EQ(bounds.size(), c.min.size());
    for (std::size_t j = 0; j < bounds.size(); ++j) {
      // The doubles nearest to their decimal texts, so the grid shows them as written here.
      EXPECT_EQ(bounds[j].Min, c.min[j]) << j;
      EXPECT_EQ(bounds[j].Max, c.max[j]) << j;
    }
  }
  // The texts take the locale's decimal mark. A small bound is written with an exponent, 1E-06,
  // while 1e8 appears in full.
  const auto texts = Default_bound_texts(Test_type::Kon, 0.0123, Comma_locale());
  ASSERT_EQ(texts.size(), 4u);
  EXPECT_EQ(texts[0], (std::pair<std::string, std::string>{"0", "0,13"}));
  EXPECT_EQ(texts[1], (std::pair<std::string, std::string>{"100", "100000000"}));
  EXPECT_EQ(texts[2], (std::pair<std::string, std::string>{"1E-06", "1"}));
  EXPECT_EQ(texts[3], (std::pair<std::string, std::string>{"-0,013", "0,013"}));
}

// With points below y.size(), the entries past that count are spare, as after a load whose list is
// longer than its point count. X is a constant 1.0, which must not influence the largest response.
list_donnee Curve(const std::vector<double>& y, std::uint32_t points) {
  list_donnee curve;
  curve.Cli_Val_X.assign(y.size(), 1.0);
  curve.Cli_Val_Y = y;
  curve.Nb_value = points;
  return curve;
}

TEST(Defaults, LargestResponseOfTheDataSources) {
  Tot_data store;
  EXPECT_FALSE(Largest_response(store));
  store.change_size_Bloc_donnee(store.Rep_Bloc_donnee, 3);
  // Three blocks exist but two count as sources, so the third can hold values that must be
  // ignored.
  store.Nb_bloc_donnee = 2;
  EXPECT_FALSE(Largest_response(store));
  store.Rep_Bloc_donnee[0].Rep_donnee = {Curve({1.0, -7.5, 3.0}, 3)};
  // Entries beyond a curve's point count, and blocks beyond the source count, hold no point.
  store.Rep_Bloc_donnee[1].Rep_donnee = {Curve({2.0, 4.0}, 2), Curve({6.0, 100.0}, 1)};
  store.Rep_Bloc_donnee[2].Rep_donnee = {Curve({1000.0}, 1)};
  // 7.5 is the magnitude of -7.5. The 100 lies past its curve's point count and the 1000 in the
  // block past the source count.
  EXPECT_EQ(Largest_response(store), 7.5);
  store.Rep_Bloc_donnee[1].Rep_donnee[1].Nb_value = 2;
  EXPECT_EQ(Largest_response(store), 100.0);
  // Zeros are data: the answer is 0.0, not the empty result of a store without points.
  store.Rep_Bloc_donnee[0].Rep_donnee = {Curve({0.0, -0.0}, 2)};
  store.Rep_Bloc_donnee[1].Rep_donnee.clear();
  EXPECT_EQ(Largest_response(store), 0.0);
}

TEST(Defaults, ParameterSetOfEachTypePassesEveryValueRule) {
  for (const Test_type_row& type : Test_types()) {
    SCOPED_TRACE(type.Name);
    Message_capture messages;
    Tot_data store;
    store.Central_variable = {Default_parameter_set(type.Type, 42.0)};
    const Variable& set = store.Central_variable[0];
    for (const Field_code_row& code : Field_codes()) {
      if (!code.Has_rules) continue;
      // Index 0 is the only set in the store; the rules run on it code by code, and the label
      // printed on failure names the setting that broke one.
      store.Return_Obj_name_and_spe_test(Code_number(code.Code), true, 0);
      EXPECT_FALSE(store.Erreur_detecte) << code.Label << ": " << store.String_dans_Box;
    }
    EXPECT_TRUE(messages.shown.empty());
    ASSERT_EQ(set.nb_Var, type.Variables.size());
    ASSERT_EQ(set.Val_variable.size(), type.Variables.size());
    for (std::size_t j = 0; j < type.Variables.size(); ++j) {
      EXPECT_TRUE(set.Val_variable[j]);
      // Strictly smaller, since equal bounds would mark the variable as fixed while the line above
      // expects it to be fitted.
      EXPECT_LT(set.All_val_Min[j], set.All_val_Max[j]);
    }
    EXPECT_EQ(set.Commentaire, "built-in defaults");
  }
}

// A newline at the end of the text adds no empty last line, so the count checked below is that of
// the lines written.
std::vector<std::string> Lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

TEST(Defaults, DirectiveFileReadsBackWithTheSameValues) {
  for (const Number_locale& locale : {Point_locale(), Comma_locale()}) {
    for (const Test_type_row& type : Test_types()) {
      SCOPED_TRACE(std::string(type.Name) + " decimal " + locale.Decimal_separator);
      // The built-in set, and one with its second variable fixed, other settings and an awkward comment.
      Variable changed = Default_parameter_set(type.Type, 87.8112);
      changed.Social_Initial = 1.25f;
      changed.Nb_Itera_Max = 300;
      changed.Ratio_initial_explo = 7;
      // Only the bounds change; Val_variable in the written set still says fitted. The reader must
      // work out from the equal bounds that the variable is fixed. Index 1 exists for every type,
      // as the shortest, Koff, has two variables.
      changed.All_val_Min[1] = changed.All_val_Max[1] = 0.5;
      changed.Commentaire = "run 2 | cell A";
      const std::vector<Variable> sets = {Default_parameter_set(type.Type, std::nullopt), changed};
      const std::string text = Directive_file_text(Type_number(type.Type), sets, locale);
      ASSERT_TRUE(text.ends_with("\n"));

      Message_capture messages;
      Tot_data store;
      store.Locale_nombre = locale;
      const std::vector<std::string> lines = Lines_of(text);
      ASSERT_EQ(lines.size(), 4u) << text;
      // The lines are selected first and read afterwards from the same list; both steps must
      // accept them before the store is compared.
      ASSERT_TRUE(Select_directive_lines(store, lines, "").Accepted) << text;
      ASSERT_TRUE(Read_directive_lines(store, lines)) << text;
      EXPECT_TRUE(messages.shown.empty());
      EXPECT_EQ(store.Type_test, Type_number(type.Type));
      ASSERT_EQ(store.Central_variable.size(), 2u);
      for (std::size_t k = 0; k < 2; ++k) {
        SCOPED_TRACE(k);
        const Variable& read = store.Central_variable[k];
        const Variable& written = sets[k];
        for (const Setting_column& column : Setting_columns()) {
          // A column refers to its setting through one of two member pointers, so a null
          // Single_member means that Unsigned_member is the one to follow.
          if (column.Single_member != nullptr) {
            EXPECT_EQ(read.*column.Single_member, written.*column.Single_member) << Field_code_of(column.Code).Label;
          } else {
            EXPECT_EQ(read.*column.Unsigned_member, written.*column.Unsigned_member)
                << Field_code_of(column.Code).Label;
          }
        }
        // Compared exactly, so the written texts need enough digits to give back the same doubles.
        EXPECT_EQ(read.All_val_Min, written.All_val_Min);
        EXPECT_EQ(read.All_val_Max, written.All_val_Max);
        std::vector<bool> fitted(type.Variables.size(), true);
        if (k == 1) fitted[1] = false;  // equal bounds are written as equal texts
        EXPECT_EQ(read.Val_variable, fitted);
      }
      EXPECT_EQ(store.Central_variable[0].Commentaire, "built-in defaults");
      // The bar comes back as a space; with the spaces on either side of it, that makes three.
      EXPECT_EQ(store.Central_variable[1].Commentaire, "run 2   cell A");
    }
  }
}

}  // namespace
}  // namespace Brenvale
