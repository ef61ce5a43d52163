/*
 * Sizes the job record's vectors in place, keeping the elements that still fit, and picks which
 * block list readers get.
 */
#include "engine/data_analyse.h"

namespace Tessel {

void Data_analyse::Ensemble_X_et_Y::resize_X_Y_Z(std::int32_t taille_x_y) {
  // A count of -3 gives empty X and Y, but Taille_x_y keeps the -3.
  const auto n = static_cast<std::size_t>(taille_x_y > 0 ? taille_x_y : 0);
  X.resize(n, 0.0);
  Y.resize(n, 0.0);
  Z.resize(1, 0.0);
  Taille_x_y = taille_x_y;
}

const Data_analyse::Block_list& Data_analyse::Blocks() const {
  // While a borrowed list is set, the Resize methods still change Bloc_set_val, so their effect
  // does not show here.
  return Borrowed_blocks != nullptr ? *Borrowed_blocks : Bloc_set_val;
}

void Data_analyse::Resize_Bloc_set_val(std::uint32_t nb_bloc_set_val) {
  Bloc_set_val.resize(nb_bloc_set_val);
}

void Data_analyse::Resize_set_val_in_Bloc_set_val(std::uint32_t no_Bloc_set_val,
                                                  std::uint32_t size_set_val) {
  Bloc_set_val[no_Bloc_set_val].resize(size_set_val);
}

void Data_analyse::Resize_nb_variable(std::uint32_t nb_variable) {
  All_val_Min.resize(nb_variable, 0.0);
  All_val_Max.resize(nb_variable, 0.0);
  All_val_Result.resize(nb_variable, 0.0);
  Val_variable.resize(nb_variable, false);
}

}  // namespace Tessel
