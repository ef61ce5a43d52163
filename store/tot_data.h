// The window's parameter store: parameter sets, measured curves, run options, and the field
// validation that checks every typed or read value and reports it through the message service.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "store/numbers.h"

namespace Brenvale {

// One measured curve.
class list_donnee {
 public:
  std::vector<double> Cli_Val_X;
  std::vector<double> Cli_Val_Y;
  std::vector<double> Cli_Val_Z;  // entry 0: analyte concentration in mol/L (Kon curves)
  std::uint32_t Nb_value = 0;      // points held in Cli_Val_X and Cli_Val_Y; the lists may be longer

  // Brings the list to exactly size_need entries; new entries are 0.0, old ones keep their value.
  void change_size_list_Cli_val(std::vector<double>& Cli_val, std::uint32_t size_need);
};

// One data source: one curve, or two for "Kon et Koff" (0 association, 1 dissociation).
class Rep_donnee_class {
 public:
  std::vector<list_donnee> Rep_donnee;
  // Time of the association file's last line, used or not: the chart draws the dissociation after it.
  // Set by a two-curve load; without one, the chart takes the association's last stored time.
  std::optional<double> Temps_fin_association;

  // Brings Rep_donnee to exactly size_need curves; new curves are empty.
  void change_size_list_Rep_donnee_in_Bloc_donnee(std::uint32_t size_need);
};

// One parameter set: optimisation settings, bounds of the model variables, engine results.
class Variable {
 public:
  float Social_Max = 0.0f;
  float Social_Min = 0.0f;
  float Social_Initial = 0.0f;
  float Cognitive_max = 0.0f;
  float Cognitive_Min = 0.0f;
  float Cognitive_Initial = 0.0f;
  float Contriction_max = 0.0f;
  float Contriction_Min = 0.0f;
  float Contriction_Initial = 0.0f;
  float Exploration_Max = 0.0f;
  float Exploration_Min = 0.0f;
  float Exploration_Initial = 0.0f;
  std::uint32_t Nb_Parti_par_Swarm_max = 0;
  std::uint32_t Nb_Parti_par_Swarm_Min = 0;
  std::uint32_t Nb_Parti_par_Swarm_Initial = 0;
  std::uint32_t Nb_Swarm_max = 0;
  std::uint32_t Nb_Swarm_Initial = 0;
  float Inertia_max = 0.0f;
  float Inertia_Min = 0.0f;
  std::uint32_t Chance_mutation = 0;
  std::uint32_t Ratio_initial_explo = 0;
  std::uint32_t nb_itera_explo_inertia = 0;
  std::uint32_t Nb_itera_no_new = 0;
  std::uint32_t Pourcent_Mutation = 0;
  std::uint32_t Pourcent_Mutation_Genesis = 0;
  std::uint16_t nb_Var = 0;
  std::uint32_t Nb_Itera_Max = 0;
  std::vector<double> All_val_Min;
  std::vector<double> All_val_Max;
  std::vector<double> All_val_Result;
  std::vector<bool> Val_variable;  // true: fitted, false: held fixed
  bool Meilleur_type_de_warm_Result = false;
  float Social_Result = 0.0f;
  float Cognitive_Result = 0.0f;
  float Contriction_Result = 0.0f;
  std::int32_t Nb_Parti_Vivante_Result = 0;
  std::int32_t Nb_Parti_Morte_Result = 0;
  std::int32_t Nb_Tour_depuis_Purge_Result = 0;
  std::int32_t Nb_Tour_Vivant_Result = 0;
  double Duration_Result = 0.0;
  double Fit_Result = 0.0;
  double R_square = 0.0;
  std::string Commentaire;

  // Brings the list to exactly size_need entries; new entries are 0.0.
  void change_size_list_All_val(std::vector<double>& All_val, std::uint32_t size_need);
  // Brings the list to exactly size_need entries; new entries are false.
  void change_size_list_All_val(std::vector<bool>& All_val, std::uint32_t size_need);

  // Sizes the bound, result and flag lists and nb_Var for a test type (0..3); other values do nothing.
  void change_type_test(std::int16_t type_test);

  // Holds variable No_dans_sequence fixed when the two bound texts are identical, fitted otherwise.
  void Is_variable(const std::string& string_A, const std::string& String_B, std::int32_t No_dans_sequence);
};

// The parameter store; the window keeps exactly one.
class Tot_data {
 public:
  Tot_data();

  std::string saved_path;
  std::vector<Variable> Central_variable;
  std::uint16_t Type_test = 0;  // 0 "Kd", 1 "Kon", 2 "Koff", 3 "Kon et Koff"
  std::uint32_t Nb_bloc_donnee = 0;
  std::vector<Rep_donnee_class> Rep_Bloc_donnee;
  std::int16_t Nb_set_value = 0;
  std::int32_t Nb_itera_a_faire = 0;
  bool Sauvegarde = false;
  bool Est_importer = false;
  std::int32_t nb_ligne_in_import = 0;
  bool Erreur_detecte = false;

 private:
  std::uint16_t Type_de_Objet = 0;  // 1 unsigned 32-bit, 2 single, 3 double
  std::uint16_t Objet_en_Erreur = 0;
  double valeur_double_en_test = 0.0;
  float valeur_single_en_test = 0.0f;

 public:
  std::string Text_a_analyser;
  // Where Text_a_analyser was read ("line 4 of d.txt"), named in its message; empty for a window field.
  std::string Lieu_du_texte;

 private:
  std::string Obj_name;

 public:
  std::string String_dans_Box = "none";

  // Numeric conventions for every number this store's users read or write; the user's locale at start.
  Number_locale Locale_nombre;

  // Brings the list to exactly size_need parameter sets; new ones are default sets.
  void change_size_list_Central_variable(std::vector<Variable>& Central_variable, std::uint32_t size_need);
  // Brings the list to exactly size_need data source blocks; new ones hold no curve.
  void change_size_Bloc_donnee(std::vector<Rep_donnee_class>& Rep_Bloc_donnee, std::uint32_t size_need);

  // Lowers Erreur_detecte, takes label and kind of the field code and, when asked, applies its rules
  // to parameter set Itera_a_test (a failing rule raises Erreur_detecte and sets String_dans_Box).
  void Return_Obj_name_and_spe_test(std::uint16_t No_de_objet_tester, bool Is_test_specific,
                                    std::uint32_t Itera_a_test);

  // Reports Text_a_analyser, which did not read as a value of the field's kind; Erreur_detecte ends lowered.
  void Test_erreur_TryParce_fail(std::uint16_t No_de_objet_tester, bool Provien_du_fichier_Import,
                                 std::uint32_t Itera_a_test);

  // Code 0: shows String_dans_Box and raises Erreur_detecte. Other codes: applies the field's rules
  // (to set Itera_a_test for file input, set 0 for window input) and shows the failure, if any.
  void Test_erreur_speci(std::uint16_t No_de_objet_tester, bool Provien_du_fichier_Import,
                         std::uint32_t Itera_a_test);
};

}  // namespace Brenvale
