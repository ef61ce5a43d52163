// The catalogue of the four test types and of the field codes: every fact about a type or a code is
// written here once, and the store, the readers, the run, the batch tool and the window read it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace Brenvale {

class Variable;

// The test types, with the numbers that directive files, Tot_data::Type_test and the job record store.
enum class Test_type : std::uint16_t { Kd = 0, Kon = 1, Koff = 2, Kon_et_Koff = 3 };

// The stored number of a test type.
constexpr std::uint16_t Type_number(Test_type type) { return static_cast<std::uint16_t>(type); }

// The field codes of the validation, named after the value each one labels; 0 is a caller's message.
enum class Field_code : std::uint16_t {
  Caller_message = 0,
  Social_Max = 1,
  Social_Min = 2,
  Social_Initial = 3,
  Cognitive_max = 4,
  Cognitive_Min = 5,
  Cognitive_Initial = 6,
  Contriction_max = 7,
  Contriction_Min = 8,
  Contriction_Initial = 9,
  Nb_Parti_par_Swarm_max = 10,
  Nb_Parti_par_Swarm_Min = 11,
  Nb_Parti_par_Swarm_Initial = 12,
  Nb_Swarm_max = 13,
  Nb_Swarm_Initial = 14,
  Inertia_max = 15,
  Inertia_Min = 16,
  Chance_mutation = 17,
  Ratio_initial_explo = 18,  // also labels nb_itera_explo_inertia
  Nb_itera_no_new = 19,
  Pourcent_Mutation = 20,
  Pourcent_Mutation_Genesis = 21,
  Nb_Itera_Max = 22,
  Rmax_Min = 27,
  Kd_Min = 28,
  Rkd_Min = 29,
  Kon_Min = 31,
  Koff_Min = 32,
  Rini_Min = 33,
  Rfinal_Min = 34,
  Rmax_Max = 35,
  Kd_Max = 36,
  Rkd_Max = 37,
  Kon_Max = 38,
  Koff_Max = 39,
  Rini_Max = 40,
  Rfinal_Max = 41,
  Time_val = 42,
  Signal_val = 43,
};

// The number the validation operations take for a field code.
constexpr std::uint16_t Code_number(Field_code code) { return static_cast<std::uint16_t>(code); }

// Kinds of field values, with the numbers of the store's Type_de_Objet.
enum class Field_kind : std::uint16_t { Unsigned = 1, Single = 2, Double = 3 };

// One value kind: the range its texts must read in, as the message for a refused text words it.
struct Field_kind_row {
  Field_kind Kind;
  std::string_view Range_from_file;  // for a text read from a file
  std::string_view Range_in_window;  // for a text typed in the window
};

// One field code: the label its messages show and the kind of its value.
struct Field_code_row {
  Field_code Code;
  std::string_view Label;
  Field_kind Kind;
  bool Has_rules;  // the validation has value rules for it
};

// One setting of a parameter set: the member it fills; the member's type is its code's kind.
struct Setting_column {
  Field_code Code;
  float Variable::*Single_member;            // single-precision settings
  std::uint32_t Variable::*Unsigned_member;  // unsigned settings
};

// The model variables.
enum class Model_variable_id { Rmax, Kd, Rkd, Kon, Koff, Rini, Rfinal };

// One model variable: its name and the field codes of its two bounds.
struct Model_variable {
  Model_variable_id Id;
  std::string_view Name;
  Field_code Max_code;
  Field_code Min_code;
  std::string_view Directive_bound_message;  // a directive line whose upper bound is below the lower one
};

// A model variable as a test type lists it.
struct Type_variable {
  const Model_variable* Variable;
  std::string_view Grid_bound_message;  // the window's grid row whose Max is below its Min
};

// One data set of every block, read from the file of its path attribution slot.
struct File_slot {
  std::string_view Name;             // entry of the path attribution list
  std::string_view Path_label;       // label of the path box while this slot is chosen
  std::string_view No_file_message;  // the run's message when this slot has no file
};

// The test type's pieces of the results file layouts (placeholders of the results file writer).
struct Results_file_pieces {
  std::string_view Bound_names;  // directive run header: names of the bounds
  std::string_view Result_names;
  std::string_view First_bounds;  // first result line of a new file
  std::string_view First_results;
  std::string_view Appended_bounds;  // appended result lines
  std::string_view Appended_results;
};

// One test type.
struct Test_type_row {
  Test_type Type;
  std::string_view Name;                     // as the window lists it and the results file names it
  std::span<const Type_variable> Variables;  // model variables in list order: grid rows, bounds, results
  std::span<const File_slot> Data_sets;      // data sets per block, each with its file slot
  bool Concentration;                        // data set 0 is an association curve with its concentration
  std::string_view Load_button_text;
  std::string_view Path_label;          // path label of the set-up, before a slot is chosen
  std::string_view Result_series_name;  // the fitted curve's series on the "Graph" chart
  Results_file_pieces Results_file;
};

// Every test type, in the order of their numbers.
std::span<const Test_type_row> Test_types();

// The row of a test type.
const Test_type_row& Test_type_of(Test_type type);

// The row of a stored number (or of a list position), nullptr for a number that is no test type.
const Test_type_row* Find_test_type(std::int64_t number);

// Position of a model variable in the type's list, or -1 when the type has no such variable.
int Variable_position(const Test_type_row& row, Model_variable_id id);

// Names of the model variables of a test type, in list order (empty for a number that is no type).
std::vector<std::string> Variable_names(std::uint16_t type_test);

// Entries of the path attribution list of a test type.
std::vector<std::string> Path_attribution(const Test_type_row& row);

// Directive data lines: columns 0 to 22 hold the settings, then each variable's upper and lower
// bound, then the comment.
constexpr std::size_t Setting_column_count = 23;
constexpr std::size_t Upper_bound_column(std::size_t j) { return Setting_column_count + 2 * j; }
constexpr std::size_t Lower_bound_column(std::size_t j) { return Setting_column_count + 2 * j + 1; }
constexpr std::size_t Comment_column(const Test_type_row& row) { return Upper_bound_column(row.Variables.size()); }

// The settings in the order of a directive line's columns 0 to 22.
std::span<const Setting_column> Setting_columns();

// The setting a field code labels (for code 18 the first of its two), or nullptr.
const Setting_column* Setting_of_code(Field_code code);

// Every field code, in increasing order.
std::span<const Field_code_row> Field_codes();

// The row of a field code number, or nullptr for a number without one.
const Field_code_row* Find_field_code(std::uint16_t number);

// The row of a field code other than Caller_message, which has none.
const Field_code_row& Field_code_of(Field_code code);

// The row of a value kind.
const Field_kind_row& Field_kind_of(Field_kind kind);

// The row of a kind number, or nullptr for a number that is no kind.
const Field_kind_row* Find_field_kind(std::uint16_t number);

}  // namespace Brenvale
