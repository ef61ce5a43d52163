/*
 * Builds noiseless binding curves from a fixed set of constants and packs them into jobs that a
 * fit can run on. True_constants decides both how many variables a job has and their order, so the
 * bounds set in Synthetic_job must list them the same way. Synthetic_job sizes the variables, the
 * blocks and the sets inside a block before it writes to them, then finishes with Modest_settings.
 * Points_job fills the same structures from the caller's points but sets neither bounds nor
 * optimiser settings. One_particle_at sizes a swarm from a copy of a job.
 */
#include "test_support.h"

#include <cmath>

namespace Tessel::Testing {
namespace {

constexpr double kRmax = 100.0;
constexpr double kKon = 1e5;
constexpr double kKoff = 1e-3;
// 1e-3 / 1e5 = 1e-8, which equals the first concentration below, so the plateau there is half of
// kRmax.
constexpr double kKd = kKoff / kKon;
constexpr double kRkd = 2.0;
constexpr double kRini = 1.5;
constexpr double kRfinal = 3.0;
// One, three and ten times kKd, giving plateaus of 50, 75 and about 90.9 above the baseline. The
// kinetic types get one block per entry.
const std::vector<double> kConcentrations = {1e-8, 3e-8, 1e-7};

using Set = Data_analyse::Ensemble_X_et_Y;

// Samples the model at 0, dx, ..., (n - 1) * dx. With 151 points 4.0 apart the last one is at 600,
// the time from which Dissociation takes its start.
void Fill(Set& set, std::int32_t n, double dx, double (*model)(double, double), double c) {
  set.resize_X_Y_Z(n);
  set.Z[0] = c;
  for (std::int32_t k = 0; k < n; ++k) {
    set.X[static_cast<std::size_t>(k)] = dx * k;
    set.Y[static_cast<std::size_t>(k)] = model(dx * k, c);
  }
}

double Association(double t, double c) {
  // Plateau reached at large t. At t = 0 the exponential is 1, so the curve starts at kRini
  // whatever the concentration.
  const double req = kRmax * c / (kKd + c);
  return kRini + req * (1.0 - std::exp(-(kKon * c + kKoff) * t));
}

// Each dissociation starts where its association ends, 600 s later.
double Dissociation(double t, double c) {
  // At t = 0 this equals Association(600.0, c), so the two curves join. The concentration acts
  // through that starting value alone; the decay rate is kKoff for all of them.
  return kRfinal + (Association(600.0, c) - kRfinal) * std::exp(-kKoff * t);
}

}  // namespace

std::vector<double> True_constants(std::uint32_t type_test) {
  switch (type_test) {
    case 0:
      return {kRmax, kKd, kRkd};
    case 1:
      return {kRmax, kKon, kKoff, kRini};
    case 2:
      return {kKoff, kRfinal};
    default:
      return {kRmax, kKon, kKoff, kRini, kRfinal};
  }
}

void Modest_settings(Data_analyse& job) {
  job.Const_social = {0.5F, 1.5F, 2.5F};
  job.Const_cognitive = {0.5F, 1.5F, 2.5F};
  job.Const_constriction = {0.5F, 0.729F, 0.9F};
  job.Inertia_max = 0.9F;
  job.Inertia_Min = 0.4F;
  job.Nb_Parti_par_Swarm_max = 12;
  job.Nb_Parti_par_Swarm_Min = 3;
  job.Nb_Parti_par_Swarm_Initial = 6;
  job.Nb_Swarm_max = 12;
  job.Nb_Swarm_Initial = 6;
  job.Chance_mutation = 10;
  job.Nb_itera_no_new = 10;
  job.Pourcent_Mutation = 1;
  job.Pourcent_Mutation_Genesis = 10;
  job.Nb_Itera_Max = 300;
}

void Recovery_settings(Data_analyse& job) {
  // Has to come first: the lines after it replace part of what it sets, while coefficients,
  // inertia and mutation settings stay as they are there.
  Modest_settings(job);
  job.Nb_Parti_par_Swarm_max = 20;
  job.Nb_Parti_par_Swarm_Min = 4;
  job.Nb_Parti_par_Swarm_Initial = 8;
  job.Nb_Swarm_max = 20;
  job.Nb_Swarm_Initial = 10;
  job.Nb_itera_no_new = 20;
  job.Nb_Itera_Max = 400;
}

std::unique_ptr<Data_analyse> Synthetic_job(std::uint32_t type_test) {
  auto job = std::make_unique<Data_analyse>();
  job->Type_test = type_test;
  const std::vector<double> truth = True_constants(type_test);
  job->nb_Var = static_cast<std::uint32_t>(truth.size());
  job->Resize_nb_variable(job->nb_Var);
  for (std::size_t v = 0; v < truth.size(); ++v) {
    job->Val_variable[v] = true;
  }
  switch (type_test) {
    case 0:
      // Same order as True_constants. For type 0 the true values 100, 1e-8 and 2 lie strictly
      // inside these bounds.
      job->All_val_Min = {1.0, 1e-10, -10.0};
      job->All_val_Max = {500.0, 1e-6, 10.0};
      break;
    case 1:
      job->All_val_Min = {1.0, 1e2, 1e-6, -5.0};
      job->All_val_Max = {500.0, 1e8, 1.0, 5.0};
      break;
    case 2:
      job->All_val_Min = {1e-6, -50.0};
      job->All_val_Max = {1.0, 50.0};
      break;
    default:
      job->All_val_Min = {1.0, 1e2, 1e-6, -5.0, -50.0};
      job->All_val_Max = {500.0, 1e8, 1.0, 5.0, 50.0};
      break;
  }

  // A steady-state curve already runs over concentration in X, so one block holds it; the kinetic
  // types need a block for each concentration.
  const bool steady_state = type_test == 0;
  job->Nb_bloc_donnee = steady_state ? 1U : static_cast<std::uint32_t>(kConcentrations.size());
  job->Size_set_val = type_test == 3 ? 2 : 1;
  job->Resize_Bloc_set_val(job->Nb_bloc_donnee);
  for (std::uint32_t b = 0; b < job->Nb_bloc_donnee; ++b) {
    job->Resize_set_val_in_Bloc_set_val(b, static_cast<std::uint32_t>(job->Size_set_val));
    auto& block = job->Bloc_set_val[b];
    const double c = kConcentrations[b];
    switch (type_test) {
      case 0: {
        Set& set = block[0];
        set.resize_X_Y_Z(10);
        set.Z[0] = 0.0;
        for (std::size_t k = 0; k < 10; ++k) {
          // Doubles from 0.5e-9 up to 0.5e-9 * 512 = 2.56e-7, so the points lie on both sides of
          // kKd, from a twentieth of it to about 26 times it.
          set.X[k] = 0.5e-9 * std::pow(2.0, static_cast<double>(k));
          set.Y[k] = kRmax * set.X[k] / (set.X[k] + kKd) + kRkd;
        }
        break;
      }
      case 1:
        Fill(block[0], 151, 4.0, Association, c);
        break;
      case 2:
        Fill(block[0], 151, 4.0, Dissociation, c);
        // Fill stored c here. A dissociation set carries zero instead, though c has already shaped
        // its starting level.
        block[0].Z[0] = 0.0;
        break;
      default:
        Fill(block[0], 151, 4.0, Association, c);
        Fill(block[1], 151, 4.0, Dissociation, c);
        block[1].Z[0] = 0.0;
        break;
    }
  }
  Modest_settings(*job);
  return job;
}

std::unique_ptr<Data_analyse> Points_job(std::uint32_t type_test, const std::vector<double>& x,
                                         const std::vector<double>& y, double concentration,
                                         const std::vector<double>& x1,
                                         const std::vector<double>& y1) {
  auto job = std::make_unique<Data_analyse>();
  job->Type_test = type_test;
  job->nb_Var = static_cast<std::uint32_t>(True_constants(type_test).size());
  job->Resize_nb_variable(job->nb_Var);
  job->Nb_bloc_donnee = 1;
  job->Resize_Bloc_set_val(1);
  job->Resize_set_val_in_Bloc_set_val(0, type_test == 3 ? 2U : 1U);
  Set& set = job->Bloc_set_val[0][0];
  // Sized from x alone, so y is expected to hold as many points.
  set.resize_X_Y_Z(static_cast<std::int32_t>(x.size()));
  set.X = x;
  set.Y = y;
  set.Z[0] = concentration;
  if (type_test == 3) {
    Set& second = job->Bloc_set_val[0][1];
    second.resize_X_Y_Z(static_cast<std::int32_t>(x1.size()));
    second.X = x1;
    second.Y = y1;
  }
  return job;
}

std::vector<Swarm> One_particle_at(const Data_analyse& job, const std::vector<double>& position) {
  std::vector<Swarm> swarms(1);
  // Sized through a copy, so the caller's job keeps its own particle limit and variable count.
  Data_analyse sizing = job;
  sizing.Nb_Parti_par_Swarm_max = 1;
  sizing.nb_Var = static_cast<std::uint32_t>(position.size());
  Allocate_swarm(swarms[0], sizing);
  swarms[0].Particles[0].Position = position;
  swarms[0].Particles[0].Alive = true;
  // The living count and both Alive flags are set by hand and have to agree.
  swarms[0].Nb_Parti_Vivante = 1;
  swarms[0].Alive = true;
  return swarms;
}

}  // namespace Tessel::Testing
