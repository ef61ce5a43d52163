// Fits "Kon et Koff" to the bundled kinetics examples through the engine alone and prints the
// fitted constants, their error and the time taken.

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "engine/abatur.h"
#include "engine/data_analyse.h"
#include "engine/swarm.h"

namespace {

namespace fs = std::filesystem;
using Set = Tessel::Data_analyse::Ensemble_X_et_Y;

// X TAB Y per line; the window's own reader lives in the parameter layer.
bool Read_curve(const fs::path& path, Set& set) {
  std::ifstream in(path);
  if (!in) {
    return false;
  }
  std::vector<double> x;
  std::vector<double> y;
  double a = 0.0;
  double b = 0.0;
  // Stops at the first text that is not a number, keeping the pairs read so far; a file that
  // starts with a heading therefore gives no points and a false return.
  while (in >> a >> b) {
    x.push_back(a);
    y.push_back(b);
  }
  // The set is sized first because the copies below write through its iterators and do not extend
  // it.
  set.resize_X_Y_Z(static_cast<std::int32_t>(x.size()));
  std::copy(x.begin(), x.end(), set.X.begin());
  std::copy(y.begin(), y.end(), set.Y.begin());
  return !x.empty();
}

struct Pair {
  double concentration = 0.0;  // mol/L
  fs::path association;
  fs::path dissociation;
};

// Lists the association files that have a dissociation file of the same concentration text. For
// assoc_25nM.txt the text between prefix and suffix is "25", the partner is dissoc_25nM.txt and
// the concentration 2.5e-8 mol/L.
std::vector<Pair> Find_pairs(const fs::path& kinetics) {
  std::vector<Pair> pairs;
  const std::string prefix = "assoc_";
  const std::string suffix = "nM.txt";
  for (const auto& entry : fs::directory_iterator(kinetics)) {
    const std::string file = entry.path().filename().string();
    // The strict length test leaves at least one character for the concentration and keeps the
    // subtraction below from wrapping around.
    if (file.size() <= prefix.size() + suffix.size() || file.rfind(prefix, 0) != 0 ||
        file.compare(file.size() - suffix.size(), suffix.size(), suffix) != 0) {
      continue;
    }
    const std::string nanomolar =
        file.substr(prefix.size(), file.size() - prefix.size() - suffix.size());
    const fs::path dissociation = kinetics / ("dissoc_" + nanomolar + suffix);
    char* end = nullptr;
    const double value = std::strtod(nanomolar.c_str(), &end);
    // The whole text must be a number: "25b" stops strtod at the b and the file is skipped, as is
    // one without its partner.
    if (end == nanomolar.c_str() || *end != '\0' || !fs::exists(dissociation)) {
      continue;
    }
    pairs.push_back({value * 1e-9, entry.path(), dissociation});
  }
  // Directory order is unspecified; sorting makes the block order follow the concentration.
  std::sort(pairs.begin(), pairs.end(),
            [](const Pair& a, const Pair& b) { return a.concentration < b.concentration; });
  return pairs;
}

void Set_up(Tessel::Data_analyse& job) {
  job.Type_test = 3;
  job.nb_Var = 5;
  // Five variables, so each list of bounds and flags below holds five entries in the same order.
  job.Resize_nb_variable(5);
  // Rmax, Kon, Koff, Rini, Rfinal, as in examples/directives/kon_koff.txt.
  job.All_val_Min = {1.0, 1e2, 1e-6, -5.0, -50.0};
  job.All_val_Max = {500.0, 1e8, 1.0, 5.0, 50.0};
  job.Val_variable = {true, true, true, true, true};
  job.Const_social = {0.5F, 1.5F, 2.5F};
  job.Const_cognitive = {0.5F, 1.5F, 2.5F};
  job.Const_constriction = {0.5F, 0.729F, 0.9F};
  job.Inertia_max = 0.9F;
  job.Inertia_Min = 0.4F;
  // Allocate_swarm creates this many particle slots per swarm, here 20, each vector holding five
  // values.
  job.Nb_Parti_par_Swarm_max = 20;
  job.Nb_Parti_par_Swarm_Min = 4;
  job.Nb_Parti_par_Swarm_Initial = 8;
  job.Nb_Swarm_max = 20;
  job.Nb_Swarm_Initial = 10;
  job.Chance_mutation = 10;
  job.Nb_itera_no_new = 20;
  job.Pourcent_Mutation = 1;
  job.Pourcent_Mutation_Genesis = 10;
  job.Nb_Itera_Max = 500;
}

}  // namespace

int main(int argc, char** argv) {
  const fs::path examples = argc > 1 ? fs::path(argv[1]) : fs::path("examples");
  const std::vector<Pair> pairs = Find_pairs(examples / "kinetics");
  if (pairs.empty()) {
    std::fprintf(stderr, "engine_demo: no assoc_*nM.txt / dissoc_*nM.txt pairs in %s\n",
                 (examples / "kinetics").string().c_str());
    return 1;
  }

  auto job = std::make_unique<Tessel::Data_analyse>();
  job->Size_set_val = 2;
  job->Nb_bloc_donnee = static_cast<std::uint32_t>(pairs.size());
  job->Resize_Bloc_set_val(job->Nb_bloc_donnee);
  for (std::uint32_t b = 0; b < job->Nb_bloc_donnee; ++b) {
    // Each block needs its two sets before they are indexed below: 0 takes the association curve,
    // 1 the dissociation curve.
    job->Resize_set_val_in_Bloc_set_val(b, 2);
    auto& block = job->Bloc_set_val[b];
    if (!Read_curve(pairs[b].association, block[0]) || !Read_curve(pairs[b].dissociation, block[1])) {
      std::fprintf(stderr, "engine_demo: cannot read the curves of %g M\n", pairs[b].concentration);
      return 1;
    }
    // Set after Read_curve, which resizes the set; the concentration is stored once, in the
    // association set.
    block[0].Z[0] = pairs[b].concentration;
  }
  Set_up(*job);

  // Taken from the clock, so it changes between runs; printing it records which seed a result came
  // from.
  const std::uint32_t seed = Tessel::Clock_seed();
  std::printf("Fitting \"Kon et Koff\" on %zu association/dissociation pairs (seed %u)...\n",
              pairs.size(), seed);
  Tessel::Abatur(job, seed);

  // Results follow the variable order of Set_up, so the indices below must change with it.
  const std::vector<double>& r = job->All_val_Result;
  std::printf("Rmax   %.6g RU\n", r[0]);
  std::printf("Kon    %.6g /M/s\n", r[1]);
  std::printf("Koff   %.6g /s\n", r[2]);
  // The ratio of Koff in /s to Kon in /M/s is in M: 1e-3 over 1e5 gives 1e-8 M.
  std::printf("KD     %.6g M\n", r[2] / r[1]);
  std::printf("Rini   %.6g RU\n", r[3]);
  std::printf("Rfinal %.6g RU\n", r[4]);
  std::printf("Fit Square %.6g\n", job->Fit_Result);
  std::printf("Time   %.3f s\n", job->Duration_Result);
  return 0;
}
