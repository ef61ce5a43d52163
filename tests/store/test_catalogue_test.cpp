// The catalogue against the program's own tables: test types with their numbers, variables, data sets,
// directive columns, window set-up and messages; field codes with their labels, kinds and ranges.
#include "store/test_catalogue.h"

#include <algorithm>
#include <functional>
#include <span>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/test_models.h"
#include "store/tot_data.h"

namespace Brenvale {
namespace {

using Names = std::vector<std::string>;

// The pointer to member selects which text of the slot is collected, so one helper serves both the
// labels and the messages. The result keeps the order of the slots and holds strings, which
// compare directly with a Names list.
std::vector<std::string> Texts(std::span<const File_slot> slots, std::string_view File_slot::*member) {
  std::vector<std::string> texts;
  for (const File_slot& slot : slots) texts.emplace_back(slot.*member);
  return texts;
}

// A type's number is also its index in Test_types(), so inserting or reordering rows would change
// the meaning of the numbers. The lookups by number, by enumerator and by index must all lead to
// the same row.
TEST(Test_catalogue, EachTypeHasItsNumberNameVariablesAndDataSets) {
  struct Case {
    std::int64_t number;
    Test_type type;
    const char* name;
    Names variables;
    std::size_t data_sets;
    // Holds for the types with an association curve, 1 and 3; the model test below ties the same
    // flag to the engine's first curve.
    bool concentration;
  };
  const Case cases[] = {
      {0, Test_type::Kd, "Kd", {"Rmax", "Kd", "Rkd"}, 1, false},
      {1, Test_type::Kon, "Kon", {"Rmax", "Kon", "Koff", "Rini"}, 1, true},
      {2, Test_type::Koff, "Koff", {"Koff", "Rfinal"}, 1, false},
      {3, Test_type::Kon_et_Koff, "Kon et Koff", {"Rmax", "Kon", "Koff", "Rini", "Rfinal"}, 2, true},
  };
  ASSERT_EQ(Test_types().size(), 4u);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Test_type_row* row = Find_test_type(c.number);
    ASSERT_NE(row, nullptr);
    // Addresses are compared, not contents: the lookups must return the table's own row and not a
    // copy of it.
    EXPECT_EQ(row, &Test_type_of(c.type));
    EXPECT_EQ(row, &Test_types()[static_cast<std::size_t>(c.number)]);
    EXPECT_EQ(row->Type, c.type);
    EXPECT_EQ(Type_number(c.type), c.number);
    EXPECT_EQ(row->Name, c.name);
    EXPECT_EQ(Variable_names(static_cast<std::uint16_t>(c.number)), c.variables);
    EXPECT_EQ(row->Variables.size(), c.variables.size());
    EXPECT_EQ(row->Data_sets.size(), c.data_sets);
    EXPECT_EQ(row->Concentration, c.concentration);
  }
  // The cast to 16 bits turns -1 into 65535, so Variable_names gets 65535 for both the first and
  // the last number. A number without a row must give null or an empty list, never the row of
  // another type.
  for (const std::int64_t number : {-1LL, 4LL, 65535LL}) {
    SCOPED_TRACE(number);
    EXPECT_EQ(Find_test_type(number), nullptr);
    EXPECT_TRUE(Variable_names(static_cast<std::uint16_t>(number)).empty());
  }
}

// The engine fits each type with its model's definition: its variables must be the catalogue's, in the
// catalogue's order, and each curve must take the variables of its own model by name.
TEST(Test_catalogue, EachTypesModelTakesTheCataloguesVariables) {
  // The variables each curve model takes, in the order it takes them, written out here so that the
  // comparison does not lean on the catalogue. The empty list after the switch is for a value
  // outside the three enumerators.
  const auto model_names = [](Tessel::Curve_model model) -> Names {
    switch (model) {
      case Tessel::Curve_model::Affinity: return {"Rmax", "Kd", "Rkd"};
      case Tessel::Curve_model::Association: return {"Rmax", "Kon", "Koff", "Rini"};
      case Tessel::Curve_model::Dissociation: return {"Koff", "Rfinal"};
    }
    return {};
  };
  for (const Test_type_row& row : Test_types()) {
    SCOPED_TRACE(std::string(row.Name));
    const Tessel::Test_model* model = Tessel::Find_test_model(Type_number(row.Type));
    ASSERT_NE(model, nullptr);
    EXPECT_EQ(model->Type_test, Type_number(row.Type));
    const Names names = Variable_names(Type_number(row.Type));
    // The sizes must agree before the loop, since v indexes the names and the engine's variables
    // alike.
    ASSERT_EQ(model->Nb_variables, names.size());
    for (std::size_t v = 0; v < names.size(); ++v) {
      SCOPED_TRACE(names[v]);
      // Exactly three names count as rate constants. A new variable of that sort has to be added
      // to this condition as well as to the engine's definition.
      EXPECT_EQ(model->Is_rate_constant(v), names[v] == "Kd" || names[v] == "Kon" || names[v] == "Koff");
    }
    // The engine needs one curve for each data set of the catalogue: two for type 3 and one for
    // each of the others.
    ASSERT_EQ(model->Nb_curves, row.Data_sets.size());
    for (const Tessel::Curve_definition& curve : model->Data_sets()) {
      Names taken;
      // Used() gives positions in the type's variable list, which are turned into names here. In
      // type 3 the dissociation curve must give positions 2 and 4, that is Koff and Rfinal. A
      // position past the end becomes "?", so the comparison fails with a readable list instead of
      // reading outside the vector.
      for (const std::uint8_t v : curve.Used()) taken.push_back(v < names.size() ? names[v] : "?");
      EXPECT_EQ(taken, model_names(curve.Model));
    }
    // The first curve decides: type 3 also has a dissociation curve, but needs a concentration
    // because its association curve comes first.
    EXPECT_EQ(row.Concentration, model->Curves[0].Model == Tessel::Curve_model::Association);
    const int kon = Variable_position(row, Model_variable_id::Kon);
    // Has_kd follows the presence of Kon, not of a variable called Kd. Type 0 fits Kd directly and
    // so must answer false, while types 1 and 3 answer true.
    EXPECT_EQ(model->Has_kd(), kon >= 0);
    if (model->Has_kd()) {
      // These members are positions in the variable list, 1 for Kon and 2 for Koff in both types
      // that have them. They are compared only when Has_kd() holds.
      EXPECT_EQ(model->Kon, kon);
      EXPECT_EQ(model->Koff, Variable_position(row, Model_variable_id::Koff));
    }
  }
  EXPECT_EQ(Tessel::Find_test_model(4), nullptr);
}

TEST(Test_catalogue, ChangeTypeTestSizesTheListsFromTheCatalogue) {
  const std::uint16_t counts[] = {3, 4, 2, 5};
  Variable set;
  // One object goes through the types from 3 down to 0, so its lists shrink from 5 to 2, grow to 4
  // and shrink to 3. The counter is signed because the loop ends when it reaches -1.
  for (std::int16_t type = 3; type >= 0; --type) {
    SCOPED_TRACE(type);
    set.change_type_test(type);
    EXPECT_EQ(set.nb_Var, counts[type]);
    EXPECT_EQ(set.All_val_Min.size(), counts[type]);
    EXPECT_EQ(set.All_val_Max.size(), counts[type]);
    EXPECT_EQ(set.All_val_Result.size(), counts[type]);
    EXPECT_EQ(set.Val_variable.size(), counts[type]);
  }
  // The loop ended on type 0, so an unknown type must leave its count of 3 in place.
  set.change_type_test(4);
  EXPECT_EQ(set.nb_Var, 3u);
}

TEST(Test_catalogue, WindowSetUpAndFileSlotsOfEachType) {
  struct Case {
    Test_type type;
    const char* load_button;
    // The choices offered for a loaded path, one for each data set and in the same order; only
    // type 3 has two.
    Names entries;
    // For the types with one data set this equals the slot's own label. Type 3 has the neutral
    // "File path" here, while its two slots keep labels of their own.
    const char* setup_label;
    Names slot_labels;
    // One message for each file slot. The comparison is exact, so the space at the end of each
    // text counts.
    Names no_file_messages;
    const char* result_series;
  };
  const Case cases[] = {
      {Test_type::Kd,
       "Load Path",
       {"Kd"},
       "Kd file path",
       {"Kd file path"},
       {"Error: No Kd file path "},
       "Series1 result kd"},
      {Test_type::Kon,
       "Load Path + (M)",
       {"Kon"},
       "Kon file path",
       {"Kon file path"},
       {"Error: No Kon file path "},
       "Series1 result"},
      {Test_type::Koff,
       "Load Path",
       {"Koff"},
       "Koff file path",
       {"Koff file path"},
       {"Error: No Koff file path "},
       "Series1 result"},
      {Test_type::Kon_et_Koff,
       "Load Path + (M)",
       {"Kon", "Koff"},
       "File path",
       {"Kon file path", "Koff file path"},
       {"Error: No Kon file path ", "Error: No Koff file path "},
       "Series1 result"},
  };
  for (const Case& c : cases) {
    const Test_type_row& row = Test_type_of(c.type);
    SCOPED_TRACE(std::string(row.Name));
    EXPECT_EQ(row.Load_button_text, c.load_button);
    EXPECT_EQ(Path_attribution(row), c.entries);
    EXPECT_EQ(row.Path_label, c.setup_label);
    // The same helper reads two different members of the slots; the lists must match in length and
    // order too.
    EXPECT_EQ(Texts(row.Data_sets, &File_slot::Path_label), c.slot_labels);
    EXPECT_EQ(Texts(row.Data_sets, &File_slot::No_file_message), c.no_file_messages);
    EXPECT_EQ(row.Result_series_name, c.result_series);
  }
}

TEST(Test_catalogue, BoundsOfEachVariableWithTheirCodesLabelsAndMessages) {
  struct Case {
    Model_variable_id id;
    const char* name;
    // The distance between the two codes is not constant: Rmax has 35 and 27, eight apart, but Kon
    // has 38 and 31, seven apart, because 30 is not a field code. One code therefore cannot be
    // computed from the other with a fixed offset.
    std::uint16_t max_code;
    std::uint16_t min_code;
    // This message belongs to the variable and is the same in each type that uses it, unlike the
    // grid messages, which are held per type.
    const char* directive_message;
  };
  const Case cases[] = {
      {Model_variable_id::Rmax, "Rmax", 35, 27, "Error: Rmax max =< Rmax min"},
      {Model_variable_id::Kd, "Kd", 36, 28, "Error: Kd max =< Kd min"},
      {Model_variable_id::Rkd, "Rkd", 37, 29, "Error: Rkd max =< Rkd min"},
      {Model_variable_id::Kon, "Kon", 38, 31, "Error: Kon max =< Kon min"},
      {Model_variable_id::Koff, "Koff", 39, 32, "Error: Koff max =< Koff min"},
      {Model_variable_id::Rini, "Rini", 40, 33, "Error: Rini max =< Rini min"},
      {Model_variable_id::Rfinal, "Rfinal", 41, 34, "Error: Rfinal max =< Rfinal min"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Counts the types that hold the variable. Without the check after the loop, a variable
    // missing from all the types would pass with nothing compared.
    std::size_t seen = 0;
    for (const Test_type_row& row : Test_types()) {
      const int j = Variable_position(row, c.id);
      // A negative position means that this type does not have the variable; it must be skipped
      // before j is cast to an index.
      if (j < 0) continue;
      ++seen;
      const Model_variable& variable = *row.Variables[static_cast<std::size_t>(j)].Variable;
      EXPECT_EQ(variable.Name, c.name);
      EXPECT_EQ(Code_number(variable.Max_code), c.max_code);
      EXPECT_EQ(Code_number(variable.Min_code), c.min_code);
      EXPECT_EQ(variable.Directive_bound_message, c.directive_message);
      // The labels are built from the variable's name, so renaming a variable means changing its
      // two field labels as well.
      EXPECT_EQ(Field_code_of(variable.Max_code).Label, std::string(c.name) + " Max");
      EXPECT_EQ(Field_code_of(variable.Min_code).Label, std::string(c.name) + " Min");
    }
    EXPECT_GT(seen, 0u);
  }
}

// The texts depend on the type as well as on the variable: Rmax is worded with "=<" in type 0 and
// with "<=" in type 3. One text shared between the types would therefore change what is shown.
TEST(Test_catalogue, GridMessagesOfTheWindowPerType) {
  const std::vector<Names> messages = {
      {"Error: Rmax max =< Rmax min", "Error: Kd max =< Kd min", "Error: Rkd max =< Rkd min"},
      {"Error: Rax max <= Rax min", "Error: Kon max <= Kon min", "Error: Koff max <= Koff min",
       "Error: Rini max <= Rini min"},
      {"Error: Koff max <= Koff min", "Error: Rfinal max <= Rfinal min"},
      {"Error: Rmax max <= Rmax min", "Error: Kon max <= Kon min", "Error: Koff max <= Koff min",
       "Error: Rini max <= Rini min", "Error: Rfinal max <= Rfinal min"},
  };
  for (std::size_t t = 0; t < messages.size(); ++t) {
    SCOPED_TRACE(t);
    Names shown;
    // The messages are read in the order of the type's variables, so the position in the list ties
    // each text to its variable.
    for (const Type_variable& v : Test_types()[t].Variables) shown.emplace_back(v.Grid_bound_message);
    EXPECT_EQ(shown, messages[t]);
  }
}

TEST(Test_catalogue, DirectiveColumnsOfTheBoundsAndTheComment) {
  // Type 2 "Koff": 23, 24 Koff; 25, 26 Rfinal; 27 the comment.
  EXPECT_EQ(Upper_bound_column(0), 23u);
  // Bounds come in pairs from column 23 on, the upper one first: variable j has its upper bound at
  // 23 + 2j and its lower bound at 24 + 2j.
  EXPECT_EQ(Lower_bound_column(0), 24u);
  EXPECT_EQ(Upper_bound_column(1), 25u);
  EXPECT_EQ(Lower_bound_column(1), 26u);
  // The comment follows the last pair of bounds, at 23 + 2n for n variables. The types have 3, 4,
  // 2 and 5 of them, which gives 29, 31, 27 and 33.
  const std::size_t comments[] = {29, 31, 27, 33};
  for (std::size_t t = 0; t < 4; ++t) {
    SCOPED_TRACE(t);
    EXPECT_EQ(Comment_column(Test_types()[t]), comments[t]);
  }
}

// The entries are in column order, which is not code order: codes 15 and 16 come before 10 to 14,
// and 18 stands twice. Moving an entry would shift which column fills which member.
TEST(Test_catalogue, SettingColumnsFillTheirMembersWithTheirCodes) {
  struct Case {
    std::uint16_t code;
    Field_kind kind;
    // Reads back the member that the column must fill. It returns a double so that the float and
    // the unsigned members fit one signature; the test values 7.5 and 7 are exact in both.
    std::function<double(const Variable&)> member;
  };
  const Case columns[] = {
      {1, Field_kind::Single, [](const Variable& v) { return v.Social_Max; }},
      {2, Field_kind::Single, [](const Variable& v) { return v.Social_Min; }},
      {3, Field_kind::Single, [](const Variable& v) { return v.Social_Initial; }},
      {4, Field_kind::Single, [](const Variable& v) { return v.Cognitive_max; }},
      {5, Field_kind::Single, [](const Variable& v) { return v.Cognitive_Min; }},
      {6, Field_kind::Single, [](const Variable& v) { return v.Cognitive_Initial; }},
      {7, Field_kind::Single, [](const Variable& v) { return v.Contriction_max; }},
      {8, Field_kind::Single, [](const Variable& v) { return v.Contriction_Min; }},
      {9, Field_kind::Single, [](const Variable& v) { return v.Contriction_Initial; }},
      {15, Field_kind::Single, [](const Variable& v) { return v.Inertia_max; }},
      {16, Field_kind::Single, [](const Variable& v) { return v.Inertia_Min; }},
      {10, Field_kind::Unsigned, [](const Variable& v) { return v.Nb_Parti_par_Swarm_max; }},
      {11, Field_kind::Unsigned, [](const Variable& v) { return v.Nb_Parti_par_Swarm_Min; }},
      {12, Field_kind::Unsigned, [](const Variable& v) { return v.Nb_Parti_par_Swarm_Initial; }},
      {13, Field_kind::Unsigned, [](const Variable& v) { return v.Nb_Swarm_max; }},
      {14, Field_kind::Unsigned, [](const Variable& v) { return v.Nb_Swarm_Initial; }},
      {17, Field_kind::Unsigned, [](const Variable& v) { return v.Chance_mutation; }},
      {18, Field_kind::Unsigned, [](const Variable& v) { return v.Ratio_initial_explo; }},
      {18, Field_kind::Unsigned, [](const Variable& v) { return v.nb_itera_explo_inertia; }},
      {19, Field_kind::Unsigned, [](const Variable& v) { return v.Nb_itera_no_new; }},
      {20, Field_kind::Unsigned, [](const Variable& v) { return v.Pourcent_Mutation; }},
      {21, Field_kind::Unsigned, [](const Variable& v) { return v.Pourcent_Mutation_Genesis; }},
      {22, Field_kind::Unsigned, [](const Variable& v) { return v.Nb_Itera_Max; }},
  };
  // Both the table and the constant must match before the loop, which indexes the two lists
  // together.
  ASSERT_EQ(Setting_columns().size(), std::size(columns));
  ASSERT_EQ(Setting_column_count, std::size(columns));
  for (std::size_t f = 0; f < std::size(columns); ++f) {
    SCOPED_TRACE(f);
    const Setting_column& column = Setting_columns()[f];
    EXPECT_EQ(Code_number(column.Code), columns[f].code);
    EXPECT_EQ(Field_code_of(column.Code).Kind, columns[f].kind);
    // A new object for each column keeps a value written by an earlier column from hiding a write
    // to the wrong member.
    Variable set;
    if (columns[f].kind == Field_kind::Single) {
      // One of the two member pointers is set, the one that fits the kind of the field, and the
      // other is null. The assertion stops the test before a null pointer is applied to the
      // object.
      ASSERT_NE(column.Single_member, nullptr);
      EXPECT_EQ(column.Unsigned_member, nullptr);
      set.*column.Single_member = 7.5f;
      EXPECT_EQ(columns[f].member(set), 7.5);
    } else {
      ASSERT_NE(column.Unsigned_member, nullptr);
      EXPECT_EQ(column.Single_member, nullptr);
      set.*column.Unsigned_member = 7u;
      EXPECT_EQ(columns[f].member(set), 7.0);
    }
  }
  // Code 18 labels two settings; the first is the one a window field would fill.
  EXPECT_EQ(Setting_of_code(Field_code::Ratio_initial_explo), &Setting_columns()[17]);
  // The bounds have field codes but are not settings, so the lookup gives null for them.
  EXPECT_EQ(Setting_of_code(Field_code::Rmax_Max), nullptr);
}

// This is the whole table of codes: 1 to 22, 27 to 29 and 31 to 43. Two labels, those of 17 and
// 18, begin with a space, which is part of the text and ends up in the messages.
TEST(Test_catalogue, FieldCodesWithTheirLabelsKindsAndRules) {
  struct Case {
    std::uint16_t code;
    const char* label;
    Field_kind kind;
  };
  const Field_kind u = Field_kind::Unsigned;
  const Field_kind s = Field_kind::Single;
  const Field_kind d = Field_kind::Double;
  const Case cases[] = {
      {1, "Max Social constant", s},
      {2, "Min Social constant", s},
      {3, "Initial Social constant", s},
      {4, "Max Cognitive constant", s},
      {5, "Min Cognitive constant", s},
      {6, "Initial Cognitive constant", s},
      {7, "Max Constriction constant", s},
      {8, "Min Constriction constant", s},
      {9, "Initial Constriction constant", s},
      {10, "Max Nb Parti/Swarm", u},
      {11, "Min Nb Parti/Swarm", u},
      {12, "Initial Nb Parti/Swarm", u},
      {13, "Max Nb Swarm", u},
      {14, "Initial Nb Swarm", u},
      {15, "Inertia Max", s},
      {16, "Inertia Min", s},
      {17, " +Score BestG", u},
      {18, " +Score BBestG", u},
      {19, "Nb Itera no New", u},
      {20, "% Mutation", u},
      {21, "% Mutation Genesis", u},
      {22, "Nb Max Itera", u},
      {27, "Rmax Min", d},
      {28, "Kd Min", d},
      {29, "Rkd Min", d},
      {31, "Kon Min", d},
      {32, "Koff Min", d},
      {33, "Rini Min", d},
      {34, "Rfinal Min", d},
      {35, "Rmax Max", d},
      {36, "Kd Max", d},
      {37, "Rkd Max", d},
      {38, "Kon Max", d},
      {39, "Koff Max", d},
      {40, "Rini Max", d},
      {41, "Rfinal Max", d},
      {42, "Time val", d},
      {43, "Signal val", d},
  };
  // Codes 1, 4, 7, 13 and 15 are maximums without a rule of their own; they are compared when the
  // minimum or initial value that depends on them is tested. Code 10 is the one maximum that has a
  // rule.
  const std::vector<std::uint16_t> with_rules = {2, 3, 5, 6, 8, 9, 10, 11, 12, 14, 16, 19, 20, 21, 22};
  ASSERT_EQ(Field_codes().size(), std::size(cases));
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    const Case& c = cases[i];
    SCOPED_TRACE(c.code);
    const Field_code_row* row = Find_field_code(c.code);
    ASSERT_NE(row, nullptr);
    // The rows are in code order with the gaps left out, so index and code drift apart: code 1 is
    // at index 0, but code 27 is at index 22.
    EXPECT_EQ(row, &Field_codes()[i]);
    EXPECT_EQ(Code_number(row->Code), c.code);
    EXPECT_EQ(row->Label, c.label);
    EXPECT_EQ(row->Kind, c.kind);
    EXPECT_EQ(row->Has_rules, std::find(with_rules.begin(), with_rules.end(), c.code) != with_rules.end());
  }
  // The gaps inside the table are tried as well as both sides of it, since a lookup that used the
  // code as an index would return a neighbouring row for them.
  for (const std::uint16_t code : {0, 23, 24, 25, 26, 30, 44, 65535}) {
    SCOPED_TRACE(code);
    EXPECT_EQ(Find_field_code(code), nullptr);
  }
}

TEST(Test_catalogue, RangeOfEachKindAsTheMessagesWordIt) {
  struct Case {
    std::uint16_t number;
    Field_kind kind;
    // Each text starts with a space because it is joined directly to the field's label, and ends
    // with a colon because the rejected text follows.
    const char* from_file;
  };
  const Case cases[] = {
      {1, Field_kind::Unsigned,
       " In Importation text Need to be a NUMBER between 0 and 4,294,967,295 with NO decimal. Currently:"},
      {2, Field_kind::Single,
       " In Importation text Need to be a NUMBER between \u00b13.4e-38 to \u00b13,4e38. Currently:"},
      {3, Field_kind::Double,
       " In Importation text Need to be a NUMBER between \u00b11.7e-308 and \u00b11.7e308. Currently:"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.number);
    const Field_kind_row* row = Find_field_kind(c.number);
    ASSERT_NE(row, nullptr);
    EXPECT_EQ(row, &Field_kind_of(c.kind));
    EXPECT_EQ(row->Range_from_file, c.from_file);
  }
  // The window has its own wording. For doubles it gives the limits as -1.7e308 and + 1.7e308,
  // where the text for files uses a plus-minus sign and also names the smallest magnitude.
  EXPECT_EQ(Field_kind_of(Field_kind::Unsigned).Range_in_window,
            " Need to be a NUMBER between 0 and 4,294,967,295 with NO decimal. Currently:");
  EXPECT_EQ(Field_kind_of(Field_kind::Double).Range_in_window,
            " Need to be a NUMBER between -1.7e308 and + 1.7e308. Currently:");
  // The kinds are numbered 1 to 3; the numbers just outside give null.
  EXPECT_EQ(Find_field_kind(0), nullptr);
  EXPECT_EQ(Find_field_kind(4), nullptr);
}

}  // namespace
}  // namespace Brenvale
