/*
 * Sizes the store's lists, all through one shared helper, and records which model variables are
 * fitted. A new parameter set starts with empty bound, result and flag lists, so change_type_test
 * must run on it before Is_variable has an entry to write.
 */
#include "store/tot_data.h"

#include <vector>

#include "store/test_catalogue.h"

namespace Brenvale {
namespace {

// Shrinks from the end or grows with new entries; entries below size_need keep their content.
template <typename T>
void Resize_list(std::vector<T>& list, std::uint32_t size_need) {
  if (list.size() > size_need) {
    list.erase(list.begin() + static_cast<std::ptrdiff_t>(size_need), list.end());
  } else if (list.size() < size_need) {
    // Reserving the final size once spares the loop repeated reallocation; growth still
    // invalidates references into the list.
    if (list.capacity() < size_need) list.reserve(size_need);
    while (list.size() < size_need) list.push_back(T{});
  }
}

}  // namespace

// Nb_value is left alone, so the caller keeps it in step with the lists.
void list_donnee::change_size_list_Cli_val(std::vector<double>& Cli_val, std::uint32_t size_need) {
  Resize_list(Cli_val, size_need);
}

void Rep_donnee_class::change_size_list_Rep_donnee_in_Bloc_donnee(std::uint32_t size_need) {
  Resize_list(Rep_donnee, size_need);
}

void Variable::change_size_list_All_val(std::vector<double>& All_val, std::uint32_t size_need) {
  Resize_list(All_val, size_need);
}

void Variable::change_size_list_All_val(std::vector<bool>& All_val, std::uint32_t size_need) {
  Resize_list(All_val, size_need);
}

void Variable::change_type_test(std::int16_t type_test) {
  const Test_type_row* row = Find_test_type(type_test);
  if (row == nullptr) return;
  const auto n = static_cast<std::uint16_t>(row->Variables.size());
  // Entries survive by position, not by variable: after a change of type, entry j belongs to
  // whatever the new type lists at j.
  change_size_list_All_val(All_val_Min, n);
  change_size_list_All_val(All_val_Max, n);
  change_size_list_All_val(All_val_Result, n);
  change_size_list_All_val(Val_variable, n);
  nb_Var = n;
}

void Variable::Is_variable(const std::string& string_A, const std::string& String_B,
                           std::int32_t No_dans_sequence) {
  // An index outside the flags would write past the list: ignored instead.
  if (No_dans_sequence < 0 || static_cast<std::size_t>(No_dans_sequence) >= Val_variable.size()) return;
  // The texts are compared, not their values: "1" against "1.0" counts as fitted, "1" against "1"
  // as fixed.
  Val_variable[static_cast<std::size_t>(No_dans_sequence)] = string_A != String_B;
}

Tot_data::Tot_data() : Locale_nombre(Number_locale_from_environment()) {}

void Tot_data::change_size_list_Central_variable(std::vector<Variable>& list, std::uint32_t size_need) {
  Resize_list(list, size_need);
}

void Tot_data::change_size_Bloc_donnee(std::vector<Rep_donnee_class>& list, std::uint32_t size_need) {
  Resize_list(list, size_need);
}

}  // namespace Brenvale
