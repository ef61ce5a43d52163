// The analysis job record: measured curves, bounds and settings go into the engine through it,
// and the best variable vector, its error and the best swarm's statistics come back out.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

namespace Tessel {

struct Job_statistics;

// A cost the engine minimises in place of the test type's error function: a model defined outside
// the engine, searched over nb_Var values. Called from several threads at once.
class Objective {
 public:
  virtual ~Objective() = default;
  // The error at position (nb_Var values); +infinity or NaN for a position the model cannot take.
  virtual double Error(const double* position) const = 0;
  // Points one evaluation reads, for deciding when a loop of evaluations is worth the threads.
  virtual std::int64_t Points() const = 0;
};

struct Data_analyse {
  // One measured curve.
  struct Ensemble_X_et_Y {
    std::vector<double> X;  // concentration (test type 0) or time (1 to 3)
    std::vector<double> Y;  // measured response
    std::vector<double> Z;  // Z[0]: analyte concentration of an association curve
    std::int32_t Taille_x_y = 0;  // points the engine reads; 0 or less skips the curve

    // Sizes X and Y to taille_x_y points (new ones 0.0), Z to one element, and sets Taille_x_y.
    void resize_X_Y_Z(std::int32_t taille_x_y);
  };

  using Block_list = std::vector<std::vector<Ensemble_X_et_Y>>;

  Block_list Bloc_set_val;  // In: blocks of data sets, unless Borrowed_blocks is set
  // In: blocks kept by another owner, which the engine reads in place of Bloc_set_val, so that
  // records fitted at once share one copy of the data; they must outlive every call on the record.
  const Block_list* Borrowed_blocks = nullptr;
  std::vector<double> All_val_Min;                         // In: lower bound per variable
  std::vector<double> All_val_Max;                         // In: upper bound per variable
  std::vector<float> Const_social = {0.0F, 0.0F, 0.0F};        // In: minimum, initial, maximum
  std::vector<float> Const_cognitive = {0.0F, 0.0F, 0.0F};     // In: minimum, initial, maximum
  std::vector<float> Const_constriction = {0.0F, 0.0F, 0.0F};  // In: minimum, initial, maximum
  std::vector<bool> Val_variable;      // In: true for a fitted variable, false for a fixed one
  std::vector<double> All_val_Result;  // Out: best variable vector
  double Fit_Result = 0.0;             // Out: error of All_val_Result
  double R_square = 0.0;               // never written by the engine
  double Duration_Result = 0.0;        // Out: seconds taken by the engine call
  float Social_Result = 0.0F;          // Out: mean social coefficient of the best swarm
  float Cognitive_Result = 0.0F;       // Out: mean cognitive coefficient of the best swarm
  float Contriction_Result = 0.0F;     // Out: constriction factor of the best swarm
  float Inertia_max = 0.0F;            // In: inertia weight of the first iteration
  float Inertia_Min = 0.0F;            // In: inertia weight of the last iteration
  std::int32_t Nb_Parti_Vivante_Result = 0;      // Out: living particles of the best swarm
  std::int32_t Nb_Parti_Morte_Result = 0;        // Out: particles the best swarm lost to purges
  std::int32_t Nb_Tour_depuis_Purge_Result = 0;  // Out: stall counter of the best swarm
  std::int32_t Nb_Tour_Vivant_Result = 0;        // Out: iterations the best swarm had lived
  std::int32_t Size_set_val = 0;                 // In, informative: data sets per block
  std::uint32_t Nb_bloc_donnee = 0;              // In: number of blocks
  std::uint32_t Nb_Parti_par_Swarm_max = 0;      // In: particle slots per swarm
  std::uint32_t Nb_Itera_Max = 0;                // In: iterations of one run
  std::uint32_t Nb_Swarm_Initial = 0;            // In: swarms created at the start
  std::uint32_t Nb_Swarm_max = 0;                // In: swarm slots
  std::uint32_t Nb_Parti_par_Swarm_Initial = 0;  // In: particles of a new swarm
  std::uint32_t Nb_itera_no_new = 0;             // In: stall threshold before a purge
  std::uint32_t Nb_Parti_par_Swarm_Min = 0;      // In: particle floor of a purged swarm
  std::uint32_t Pourcent_Mutation = 0;           // In: mutation amplitude at a birth, percent
  std::uint32_t Pourcent_Mutation_Genesis = 0;   // In: amplitude at start and genesis, percent
  std::uint32_t Chance_mutation = 0;             // In: mutation probability, percent
  std::int32_t Spare_int = 0;                    // unused
  std::uint32_t Type_test = 0;                   // In: 0 Kd, 1 Kon, 2 Koff, 3 Kon et Koff
  // In: when set, the error the engine minimises in place of Type_test's; it must outlive every call.
  const Objective* Cost = nullptr;
  std::uint32_t nb_Var = 0;                      // In: number of variables
  std::uint8_t Meilleur_type_de_warm_Result = 0; // Out: 1 constricted best swarm, 0 not
  // Out of the run layer, not the engine: the statistics of All_val_Result on every point, once a fit
  // is done; they travel with the record when its data sets are dropped.
  std::shared_ptr<const Job_statistics> Statistics;

  // The blocks the engine reads: Borrowed_blocks when set, Bloc_set_val otherwise.
  const Block_list& Blocks() const;
  // Sets the number of blocks; new blocks hold no data set.
  void Resize_Bloc_set_val(std::uint32_t nb_bloc_set_val);
  // Sets the number of data sets of one block; new ones are empty.
  void Resize_set_val_in_Bloc_set_val(std::uint32_t no_Bloc_set_val, std::uint32_t size_set_val);
  // Sizes bounds, results (new 0.0) and free flags (new false); nb_Var is left to the caller.
  void Resize_nb_variable(std::uint32_t nb_variable);
};

}  // namespace Tessel
