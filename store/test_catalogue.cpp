/*
 * Holds the constant tables that describe the four test types, the field codes, the number kinds
 * and the swarm settings, with the lookups over them. A test type's row ties together its
 * variables, file slots, labels and output format strings, and the variables are shared constants
 * to which the types' lists point. Test types are reached by using their number as an index, field
 * codes and kinds by a linear search. The lookups hand out pointers, references and spans into
 * these static tables, which callers neither free nor change, while the two name lists are fresh
 * copies.
 */
#include "store/test_catalogue.h"

#include <array>

#include "store/tot_data.h"

namespace Brenvale {
namespace {

using enum Field_code;

// The code of the maximum stands before that of the minimum in each of these initialisers. Both
// have the same type, so swapping them would still compile.
constexpr Model_variable kRmax{Model_variable_id::Rmax, "Rmax", Rmax_Max, Rmax_Min, "Error: Rmax max =< Rmax min"};
constexpr Model_variable kKd{Model_variable_id::Kd, "Kd", Kd_Max, Kd_Min, "Error: Kd max =< Kd min"};
constexpr Model_variable kRkd{Model_variable_id::Rkd, "Rkd", Rkd_Max, Rkd_Min, "Error: Rkd max =< Rkd min"};
constexpr Model_variable kKon{Model_variable_id::Kon, "Kon", Kon_Max, Kon_Min, "Error: Kon max =< Kon min"};
constexpr Model_variable kKoff{Model_variable_id::Koff, "Koff", Koff_Max, Koff_Min, "Error: Koff max =< Koff min"};
constexpr Model_variable kRini{Model_variable_id::Rini, "Rini", Rini_Max, Rini_Min, "Error: Rini max =< Rini min"};
constexpr Model_variable kRfinal{Model_variable_id::Rfinal, "Rfinal", Rfinal_Max, Rfinal_Min,
                                 "Error: Rfinal max =< Rfinal min"};

// The window's grid messages are worded per test type, "Kon" naming its Rmax "Rax".
constexpr Type_variable kKdVariables[] = {
    {&kRmax, "Error: Rmax max =< Rmax min"},
    {&kKd, "Error: Kd max =< Kd min"},
    {&kRkd, "Error: Rkd max =< Rkd min"},
};
// The order of the entries is the variable's position in this type, as Variable_position returns
// it: Rmax 0, Kon 1, Koff 2, Rini 3. Inserting or moving an entry shifts the positions after it.
constexpr Type_variable kKonVariables[] = {
    {&kRmax, "Error: Rax max <= Rax min"},
    {&kKon, "Error: Kon max <= Kon min"},
    {&kKoff, "Error: Koff max <= Koff min"},
    {&kRini, "Error: Rini max <= Rini min"},
};
// Koff is at position 0 here but at 2 in the two lists that begin with Rmax and Kon, so a position
// found for one test type must not be reused for another.
constexpr Type_variable kKoffVariables[] = {
    {&kKoff, "Error: Koff max <= Koff min"},
    {&kRfinal, "Error: Rfinal max <= Rfinal min"},
};
// clang-format off
constexpr Type_variable kKonKoffVariables[] = {
    {&kRmax, "Error: Rmax max <= Rmax min"},
    {&kKon, "Error: Kon max <= Kon min"},
    {&kKoff, "Error: Koff max <= Koff min"},
    {&kRini, "Error: Rini max <= Rini min"},
    {&kRfinal, "Error: Rfinal max <= Rfinal min"},
};
// clang-format on

constexpr File_slot kKdSlot{"Kd", "Kd file path", "Error: No Kd file path "};
constexpr File_slot kKonSlot{"Kon", "Kon file path", "Error: No Kon file path "};
constexpr File_slot kKoffSlot{"Koff", "Koff file path", "Error: No Koff file path "};
constexpr File_slot kKdSlots[] = {kKdSlot};
constexpr File_slot kKonSlots[] = {kKonSlot};
constexpr File_slot kKoffSlots[] = {kKoffSlot};
// The order here is the order of the names from Path_attribution: "Kon", then "Koff".
constexpr File_slot kKonKoffSlots[] = {kKonSlot, kKoffSlot};

// The six format strings of a row are tied to its number of variables. The first takes three
// arguments per variable, the third and fifth two, the fourth and sixth one, and the second one
// per variable plus one more. Kd with three variables thus takes 9, 4, 6, 3, 6 and 3 arguments,
// and Kon et Koff with five takes 15, 6, 10, 5, 10 and 5. A variable added to a type's list needs
// places in all six.
constexpr std::array<Test_type_row, 4> kTestTypes = {{
    {Test_type::Kd,
     "Kd",
     kKdVariables,
     kKdSlots,
     false,
     "Load Path",
     "Kd file path",
     "Series1 result kd",
     {
         "Variable| {0}: {1,-11} | {2,-11} | {3}: {4,-11} | {5,-11} | {6}: {7,-11} | {8,-11} |",
         "{0,-9}  {1,-11} | {2,-11}      | {3,-11}",
         "        | {0,-11}       | {1,-11} | {2,-11}      | {3,-11} | {4,-11}       | {5,-11} | ",
         "| {0,-11}       | {1,-11}| {2,-11}",
         "        | {0,-11}| {1,-11}| {2,-11}| {3,-11}| {4,-11}| {5,-11}|  ",
         "           | {0,-11}| {1,-11}| {2,-11}",
     }},
    {Test_type::Kon,
     "Kon",
     kKonVariables,
     kKonSlots,
     true,
     "Load Path + (M)",
     "Kon file path",
     "Series1 result",
     {
         "Variable| {0}: {1,-11} | {2,-11} | {3}: {4,-11} | {5,-11} | {6}: {7,-11} | {8,-11} | {9}: "
         "{10,-11} | {11,-11} | ",
         " {0,-9}  {1,-11} | {2,-11}     | {3,-11}         | {4,-11}      ",
         "        | {0,-11}       | {1,-11} | {2,-11}      | {3,-11} | {4,-11}       | {5,-11} | "
         "{6,-11}       | {7,-11} |  ",
         "| {0,-11}       | {1,-11}| {2,-11}| {3,-11}",
         "        | {0,-11}| {1,-11}| {2,-11}| {3,-11}| {4,-11}| {5,-11}| {6,-11}| {7,-11}|  ",
         "           | {0,-11}| {1,-11}| {2,-11}| {3,-11}",
     }},
    {Test_type::Koff,
     "Koff",
     kKoffVariables,
     kKoffSlots,
     false,
     "Load Path",
     "Koff file path",
     "Series1 result",
     {
         "Variable| {0}: {1,-11} | {2,-11} | {3}: {4,-11} | {5,-11} | ",
         " {0,-9}  {1,-11} | {2,-11}     ",
         "        | {0,-11}       | {1,-11} | {2,-11}      | {3,-11} |  ",
         "| {0,-11}       | {1,-11}",
         "        | {0,-11}| {1,-11}| {2,-11}| {3,-11}|  ",
         "           | {0,-11}| {1,-11}",
     }},
    // Until a slot is chosen the label names neither file; choosing one names it ("Kon file path").
    {Test_type::Kon_et_Koff,
     "Kon et Koff",
     kKonKoffVariables,
     kKonKoffSlots,
     true,
     "Load Path + (M)",
     "File path",
     "Series1 result",
     {
         "Variable| {0}: {1,-11} | {2,-11} | {3}: {4,-11} | {5,-11} | {6}: {7,-11} | {8,-11} | {9}: "
         "{10,-11} | {11,-11} | {12}: {13,-11} | {14,-11} | ",
         " {0,-9}  {1,-11} | {2,-11}     | {3,-11}         | {4,-11}      | {5,-11}",
         "        | {0,-11}       | {1,-11} | {2,-11}      | {3,-11} | {4,-11}       | {5,-11} | "
         "{6,-11}       | {7,-11} | {8,-11} | {9,-11} |  ",
         "| {0,-11}       | {1,-11}| {2,-11}| {3,-11}| {4,-11}",
         "        | {0,-11}| {1,-11}| {2,-11}| {3,-11}| {4,-11}| {5,-11}| {6,-11}| {7,-11}| {8,-11}| "
         "{9,-11}|  ",
         "           | {0,-11}| {1,-11}| {2,-11}| {3,-11}| {4,-11}",
     }},
}};

// Compares each row's number with its index. Being constexpr, it can run while compiling and costs
// nothing at run time.
constexpr bool Numbers_follow_positions() {
  for (std::size_t i = 0; i < kTestTypes.size(); ++i) {
    if (Type_number(kTestTypes[i].Type) != i) return false;
  }
  return true;
}
// Test_type_of and Find_test_type index the table without looking at the row's Type. With this
// check, a row moved out of place stops the build instead of silently giving one type the
// variables and files of another.
static_assert(Numbers_follow_positions(), "a test type's row sits at its stored number");

// Each kind has two wordings, the first for a value in an importation text and the second without
// that mention. Rows are found by their Kind, so their order is free.
constexpr Field_kind_row kFieldKinds[] = {
    {Field_kind::Unsigned,
     " In Importation text Need to be a NUMBER between 0 and 4,294,967,295 with NO decimal. Currently:",
     " Need to be a NUMBER between 0 and 4,294,967,295 with NO decimal. Currently:"},
    {Field_kind::Single, " In Importation text Need to be a NUMBER between \u00b13.4e-38 to \u00b13,4e38. Currently:",
     " Need to be a NUMBER between \u00b13.4e-38 to \u00b13,4e38. Currently:"},
    {Field_kind::Double,
     " In Importation text Need to be a NUMBER between \u00b11.7e-308 and \u00b11.7e308. Currently:",
     " Need to be a NUMBER between -1.7e308 and + 1.7e308. Currently:"},
};

constexpr Field_kind kUnsigned = Field_kind::Unsigned;
constexpr Field_kind kSingle = Field_kind::Single;
constexpr Field_kind kDouble = Field_kind::Double;

// Rows are found by their code, so this order need not match the setting columns: the inertia rows
// come after the swarm counts here but before them there. A label can differ widely from its
// code's name, as with Chance_mutation, shown as " +Score BestG", so search by code rather than by
// label.
constexpr Field_code_row kFieldCodes[] = {
    {Social_Max, "Max Social constant", kSingle, false},
    {Social_Min, "Min Social constant", kSingle, true},
    {Social_Initial, "Initial Social constant", kSingle, true},
    {Cognitive_max, "Max Cognitive constant", kSingle, false},
    {Cognitive_Min, "Min Cognitive constant", kSingle, true},
    {Cognitive_Initial, "Initial Cognitive constant", kSingle, true},
    {Contriction_max, "Max Constriction constant", kSingle, false},
    {Contriction_Min, "Min Constriction constant", kSingle, true},
    {Contriction_Initial, "Initial Constriction constant", kSingle, true},
    {Nb_Parti_par_Swarm_max, "Max Nb Parti/Swarm", kUnsigned, true},
    {Nb_Parti_par_Swarm_Min, "Min Nb Parti/Swarm", kUnsigned, true},
    {Nb_Parti_par_Swarm_Initial, "Initial Nb Parti/Swarm", kUnsigned, true},
    {Nb_Swarm_max, "Max Nb Swarm", kUnsigned, false},
    {Nb_Swarm_Initial, "Initial Nb Swarm", kUnsigned, true},
    {Inertia_max, "Inertia Max", kSingle, false},
    {Inertia_Min, "Inertia Min", kSingle, true},
    {Chance_mutation, " +Score BestG", kUnsigned, false},
    {Ratio_initial_explo, " +Score BBestG", kUnsigned, false},
    {Nb_itera_no_new, "Nb Itera no New", kUnsigned, true},
    {Pourcent_Mutation, "% Mutation", kUnsigned, true},
    {Pourcent_Mutation_Genesis, "% Mutation Genesis", kUnsigned, true},
    {Nb_Itera_Max, "Nb Max Itera", kUnsigned, true},
    {Rmax_Min, "Rmax Min", kDouble, false},
    {Kd_Min, "Kd Min", kDouble, false},
    {Rkd_Min, "Rkd Min", kDouble, false},
    {Kon_Min, "Kon Min", kDouble, false},
    {Koff_Min, "Koff Min", kDouble, false},
    {Rini_Min, "Rini Min", kDouble, false},
    {Rfinal_Min, "Rfinal Min", kDouble, false},
    {Rmax_Max, "Rmax Max", kDouble, false},
    {Kd_Max, "Kd Max", kDouble, false},
    {Rkd_Max, "Rkd Max", kDouble, false},
    {Kon_Max, "Kon Max", kDouble, false},
    {Koff_Max, "Koff Max", kDouble, false},
    {Rini_Max, "Rini Max", kDouble, false},
    {Rfinal_Max, "Rfinal Max", kDouble, false},
    {Time_val, "Time val", kDouble, false},
    {Signal_val, "Signal val", kDouble, false},
};

// Fills the float member pointer and leaves the other null. Exactly one of the two is set in a
// column, which tells a reader of the table the type of the setting and where it lives in a
// Variable.
constexpr Setting_column Single_setting(Field_code code, float Variable::*member) { return {code, member, nullptr}; }

// The counterpart for whole-number settings: here the float pointer is the null one.
constexpr Setting_column Unsigned_setting(Field_code code, std::uint32_t Variable::*member) {
  return {code, nullptr, member};
}

// The index of an entry is its column number in a directive line, from Social_Max at 0 to
// Nb_Itera_Max at 22, so a moved entry makes existing lines read into other members. Too few
// entries would still compile, the array filling its tail with empty columns, so
// Setting_column_count must change together with the list. Columns 17 and 18 share the code
// Ratio_initial_explo but fill different members.
const std::array<Setting_column, Setting_column_count> kSettingColumns = {{
    Single_setting(Social_Max, &Variable::Social_Max),
    Single_setting(Social_Min, &Variable::Social_Min),
    Single_setting(Social_Initial, &Variable::Social_Initial),
    Single_setting(Cognitive_max, &Variable::Cognitive_max),
    Single_setting(Cognitive_Min, &Variable::Cognitive_Min),
    Single_setting(Cognitive_Initial, &Variable::Cognitive_Initial),
    Single_setting(Contriction_max, &Variable::Contriction_max),
    Single_setting(Contriction_Min, &Variable::Contriction_Min),
    Single_setting(Contriction_Initial, &Variable::Contriction_Initial),
    Single_setting(Inertia_max, &Variable::Inertia_max),
    Single_setting(Inertia_Min, &Variable::Inertia_Min),
    Unsigned_setting(Nb_Parti_par_Swarm_max, &Variable::Nb_Parti_par_Swarm_max),
    Unsigned_setting(Nb_Parti_par_Swarm_Min, &Variable::Nb_Parti_par_Swarm_Min),
    Unsigned_setting(Nb_Parti_par_Swarm_Initial, &Variable::Nb_Parti_par_Swarm_Initial),
    Unsigned_setting(Nb_Swarm_max, &Variable::Nb_Swarm_max),
    Unsigned_setting(Nb_Swarm_Initial, &Variable::Nb_Swarm_Initial),
    Unsigned_setting(Chance_mutation, &Variable::Chance_mutation),
    Unsigned_setting(Ratio_initial_explo, &Variable::Ratio_initial_explo),
    Unsigned_setting(Ratio_initial_explo, &Variable::nb_itera_explo_inertia),
    Unsigned_setting(Nb_itera_no_new, &Variable::Nb_itera_no_new),
    Unsigned_setting(Pourcent_Mutation, &Variable::Pourcent_Mutation),
    Unsigned_setting(Pourcent_Mutation_Genesis, &Variable::Pourcent_Mutation_Genesis),
    Unsigned_setting(Nb_Itera_Max, &Variable::Nb_Itera_Max),
}};

}  // namespace

std::span<const Test_type_row> Test_types() { return kTestTypes; }

// Does no range check, so the type must be one of the four enumerators. A number read from a file
// or a directive goes through Find_test_type first.
const Test_type_row& Test_type_of(Test_type type) { return kTestTypes[Type_number(type)]; }

// Turns a stored number into its row, or null when there is none: 0 to 3 give a row, -1 and 4 give
// null.
const Test_type_row* Find_test_type(std::int64_t number) {
  // The negative test comes before the conversion to std::size_t, which would turn -1 into a huge
  // index.
  if (number < 0 || number >= static_cast<std::int64_t>(kTestTypes.size())) return nullptr;
  return &kTestTypes[static_cast<std::size_t>(number)];
}

// The position depends on the row: Rini is 3 in Kon, and -1 in Kd, which does not fit it. Callers
// must test for -1 before using the result as an index.
int Variable_position(const Test_type_row& row, Model_variable_id id) {
  for (std::size_t j = 0; j < row.Variables.size(); ++j) {
    if (row.Variables[j].Variable->Id == id) return static_cast<int>(j);
  }
  return -1;
}

// The names come in list order, so they line up with the positions from Variable_position: type Kd
// gives "Rmax", "Kd", "Rkd". An unknown number gives an empty list, not an error.
std::vector<std::string> Variable_names(std::uint16_t type_test) {
  std::vector<std::string> names;
  if (const Test_type_row* row = Find_test_type(type_test)) {
    for (const Type_variable& v : row->Variables) names.emplace_back(v.Variable->Name);
  }
  return names;
}

// Gives one name per file slot, in slot order, so an entry's index is also that of its slot in
// Data_sets.
std::vector<std::string> Path_attribution(const Test_type_row& row) {
  std::vector<std::string> entries;
  for (const File_slot& slot : row.Data_sets) entries.emplace_back(slot.Name);
  return entries;
}

std::span<const Setting_column> Setting_columns() { return kSettingColumns; }

// Returns the first column with the code, so Ratio_initial_explo gives column 17; column 18 is
// reached only by walking Setting_columns. Codes that are not settings, such as Rmax_Min or
// Time_val, give null.
const Setting_column* Setting_of_code(Field_code code) {
  for (const Setting_column& column : kSettingColumns) {
    if (column.Code == code) return &column;
  }
  return nullptr;
}

std::span<const Field_code_row> Field_codes() { return kFieldCodes; }

// Takes a plain number so that a value not yet known to be a code can be tested: null means that
// no row has it.
const Field_code_row* Find_field_code(std::uint16_t number) {
  for (const Field_code_row& row : kFieldCodes) {
    if (Code_number(row.Code) == number) return &row;
  }
  return nullptr;
}

// Dereferences the search result unchecked, so every code passed here must have a row in
// kFieldCodes. A new enumerator needs its row before it is used.
const Field_code_row& Field_code_of(Field_code code) { return *Find_field_code(Code_number(code)); }

// Relies in the same way on a row in kFieldKinds, which has one for Unsigned, Single and Double.
const Field_kind_row& Field_kind_of(Field_kind kind) { return *Find_field_kind(static_cast<std::uint16_t>(kind)); }

// Compares the number with each row's Kind instead of indexing, so it holds whatever values the
// enumerators have, and gives null for a number that is no kind.
const Field_kind_row* Find_field_kind(std::uint16_t number) {
  for (const Field_kind_row& row : kFieldKinds) {
    if (static_cast<std::uint16_t>(row.Kind) == number) return &row;
  }
  return nullptr;
}

}  // namespace Brenvale
