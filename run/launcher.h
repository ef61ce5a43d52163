// The start button's logic: fills the parameter store from the window's field texts or the selected
// directive file, checks every value in the program's order with its messages, and says whether the
// background run may start.
#pragma once

#include <atomic>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "store/test_catalogue.h"
#include "store/tot_data.h"

namespace Brenvale {

// Texts of one row of the variable grid, as typed.
struct Grid_row_texts {
  std::string Min;  // column 1
  std::string Max;  // column 2
};

// The window's fields the launcher reads, as typed.
struct Launcher_fields {
  std::string textBox_import_path;
  std::string textBox_Max_const_social;
  std::string textBox_Min_const_social;
  std::string textBox_Initial_const_social;
  std::string textBox_Max_const_cognitive;
  std::string textBox_Min_const_cognitive;
  std::string textBox_Initial_const_cognitive;
  std::string textBox_Max_const_constriction;
  std::string textBox_Min_const_constriction;
  std::string textBox_Initial_const_constriction;
  std::string textBox_max_inertia_weight;
  std::string textBox_Min_inertia_weight;
  std::string textBox_nb_max_parti_par_swarm;
  std::string textBox_limit_min_parti_par_swarm;
  std::string textBox_nb_ini_particule_par_swarm;
  std::string textBox_nb_max_swarm;
  std::string textBox_nb_ini_swarm;
  std::string textBox_augment_score_best_G;
  std::string textBox_nb_itera_sans_Best_G;
  std::string textBox_pourcent_mutation;
  std::string textBox_pourcent_muta_genesis;
  std::string textBox_nb_iteration;
  int comboBox_type_test = -1;  // 0 "Kd" .. 3 "Kon et Koff"; -1 when nothing is chosen
  std::vector<Grid_row_texts> dataGridView_variable;  // rows in the test type's variable order
  std::string textBox_saved_path;
  std::string textBox_Nb_test;
};

// The fields as they stand with the built-in settings and bounds of a test type (store/defaults.h),
// numbers in the locale; the paths and "Nb Test" are left empty.
Launcher_fields Default_fields(Test_type type, std::optional<double> largest_response, const Number_locale& locale);

// What the window shows after a click while idle.
struct Launch_outcome {
  bool Start_run = false;                // capture Run_inputs and start the background run
  std::vector<std::string> Label_texts;  // every text label_etat_swarm takes, in order; the last stays
  std::string button_start = "Evolve";   // "Cancel" when the run starts
};

// A click on "Evolve": the window branch, or the directive branch when textBox_import_path is not
// empty, then the common tail. Messages go through the store's validation; a failed check leaves the
// values stored before it, lowers Erreur_detecte and starts nothing.
Launch_outcome Prepare_run(Tot_data& store, const Launcher_fields& fields);

// A click on "Cancel" while a run is active: raises the flag; returns the button's text, "Evolve" when
// the run has already ended, else "Cancel" until the completion handler resets it.
std::string Request_cancellation(std::atomic<bool>& cancel, bool run_still_active);

}  // namespace Brenvale
