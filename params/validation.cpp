#include "params/tot_data.h"

namespace Brenvale {

void Tot_data::Return_Obj_name_and_spe_test(std::uint16_t, bool, std::uint32_t) { Erreur_detecte = false; }
void Tot_data::Test_erreur_TryParce_fail(std::uint16_t, bool, std::uint32_t) { Erreur_detecte = false; }
void Tot_data::Test_erreur_speci(std::uint16_t, bool, std::uint32_t) {}

}  // namespace Brenvale
