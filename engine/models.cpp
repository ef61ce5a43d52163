#include "engine/models.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "engine/binding_models.h"
#include "engine/test_models.h"

// glibc declares its vector exp (libmvec) only under -ffast-math, which would also break the
// exact infinity and NaN comparisons of the optimiser; declaring it here is enough for the
// vectoriser (-fopenmp-simd -fno-math-errno on this file) to call it.
#pragma omp declare simd notinbranch
extern "C" double exp(double) noexcept;

namespace Tessel {
namespace {

using Set = Data_analyse::Ensemble_X_et_Y;

// Sum of the squared residuals of one curve against response; inlined into each loop below so
// that the vectoriser sees the whole model, exponential included.
template <class Response>
[[gnu::always_inline]] inline double Sum_squares(const double* x, const double* y, std::int32_t n,
                                                 Response response) {
  double sum = 0.0;
#pragma omp simd reduction(+ : sum)
  for (std::int32_t k = 0; k < n; ++k) {
    const double residual = y[k] - response(x[k]);
    sum += residual * residual;
  }
  return sum;
}

// A kinetic curve whose exponentials reach Exponent_of_zero takes the vanishing exponential, with
// the same values. Times run one way along a curve, so its ends hold its lowest exponent; were they
// not sorted, the plain exponential would still be exact, only slower.
template <class Model>
[[gnu::always_inline]] inline double Sum_kinetic(const Model& model, const double* x,
                                                 const double* y, std::int32_t n) {
  if (std::min(model.Exponent(x[0]), model.Exponent(x[n - 1])) < Exponent_of_zero) {
    return Sum_squares(x, y, n,
                       [&model](double t) { return model.Response(t, Vanishing_exponential{}); });
  }
  return Sum_squares(x, y, n, [&model](double t) { return model.Response(t); });
}

// The terms of one curve, compiled for AVX2 and for any x86-64 and picked at load time. The model
// is built inside, so that only the values its loop reads are kept, in registers.
__attribute__((target_clones("avx2", "default")))
double Affinity_terms(const Set& set, double rmax, double kd, double rkd) {
  if (set.Taille_x_y <= 0) {
    return 0.0;
  }
  const Affinity_model model{rmax, kd, rkd};
  return Sum_squares(set.X.data(), set.Y.data(), set.Taille_x_y,
                     [&model](double c) { return model.Response(c); });
}

__attribute__((target_clones("avx2", "default")))
double Association_terms(const Set& set, double rmax, double kon, double koff, double rini) {
  if (set.Taille_x_y <= 0) {
    return 0.0;
  }
  const Association_model model(rmax, kon, koff, rini, set.Z[0]);
  return Sum_kinetic(model, set.X.data(), set.Y.data(), set.Taille_x_y);
}

__attribute__((target_clones("avx2", "default")))
double Dissociation_terms(const Set& set, double koff, double rfinal) {
  if (set.Taille_x_y <= 0) {
    return 0.0;
  }
  // Anchored on the first measured response, whatever its time.
  const Dissociation_model model(koff, rfinal, set.Y[0]);
  return Sum_kinetic(model, set.X.data(), set.Y.data(), set.Taille_x_y);
}

thread_local std::uint64_t evaluations = 0;

void Store_error(Particle& particle, double error) {
  ++evaluations;
  // A NaN could never be replaced by the strict comparisons of the optimiser.
  particle.Error = std::isnan(error) ? std::numeric_limits<double>::infinity() : error;
}

Particle& Particle_at(std::vector<Swarm>& Swarms, std::int32_t no_swarm,
                      std::int32_t no_particle) {
  return Swarms[static_cast<std::size_t>(no_swarm)].Particles[static_cast<std::size_t>(no_particle)];
}

}  // namespace

namespace {

// The error of a test type's model at p: each block's curves in data-set order, block after block.
double Test_model_error(const Test_model& model, const double* p, const Data_analyse& job) {
  const Data_analyse::Block_list& blocks = job.Blocks();
  double error = 0.0;
  for (std::uint32_t b = 0; b < job.Nb_bloc_donnee; ++b) {
    const auto& block = blocks[b];
    for (std::size_t s = 0; s < model.Nb_curves; ++s) {
      const auto& v = model.Curves[s].Variables;
      switch (model.Curves[s].Model) {
        case Curve_model::Affinity:
          error += Affinity_terms(block[s], p[v[0]], p[v[1]], p[v[2]]);
          break;
        case Curve_model::Association:
          error += Association_terms(block[s], p[v[0]], p[v[1]], p[v[2]], p[v[3]]);
          break;
        case Curve_model::Dissociation:
          error += Dissociation_terms(block[s], p[v[0]], p[v[1]]);
          break;
      }
    }
  }
  return error;
}

}  // namespace

std::uint64_t Evaluations_on_this_thread() { return evaluations; }

std::int64_t Points_per_evaluation(const Data_analyse& job) {
  if (job.Cost != nullptr) {
    return job.Cost->Points();
  }
  const Test_model* model = Find_test_model(job.Type_test);
  const std::size_t curves = model != nullptr ? model->Nb_curves : 0;
  const Data_analyse::Block_list& blocks = job.Blocks();
  std::int64_t points = 0;
  for (std::uint32_t b = 0; b < job.Nb_bloc_donnee; ++b) {
    for (std::size_t c = 0; c < curves; ++c) {
      points += std::max<std::int32_t>(blocks[b][c].Taille_x_y, 0);
    }
  }
  return points;
}

namespace {

// Whether a loop of count evaluations goes to the pool.
bool On_pool(const Parallel_evaluation& evaluation, std::int64_t count) {
  return evaluation.Pool != nullptr && evaluation.Pool->Threads() > 1 && count > 1 &&
         count * evaluation.Points >= evaluation.Min_points;
}

// Runs the loop on the pool; the helpers' evaluations are counted on the calling thread.
template <class Task>
void Pool_loop(const Parallel_evaluation& evaluation, std::size_t count, std::int64_t evaluated,
               Task& task) {
  const std::uint64_t before = evaluations;
  evaluation.Pool->For_each(count, task);
  evaluations = before + static_cast<std::uint64_t>(evaluated);
}

}  // namespace

void Evaluate_particles(std::vector<Swarm>& Swarms, std::int32_t no_swarm, std::int32_t first,
                        std::int32_t count, const Data_analyse& job,
                        const Parallel_evaluation& evaluation) {
  if (!On_pool(evaluation, count)) {
    for (std::int32_t k = 0; k < count; ++k) {
      Evaluate_particle(Swarms, no_swarm, first + k, job);
    }
    return;
  }
  auto task = [&](std::size_t k) {
    Evaluate_particle(Swarms, no_swarm, first + static_cast<std::int32_t>(k), job);
  };
  Pool_loop(evaluation, static_cast<std::size_t>(count), count, task);
}

void Evaluate_living_particles(std::vector<Swarm>& Swarms, const Data_analyse& job,
                               const Parallel_evaluation& evaluation) {
  std::int64_t living = 0;
  std::size_t slots = 0;
  for (const Swarm& swarm : Swarms) {
    if (swarm.Alive) {
      slots = std::max(slots, swarm.Particles.size());
      for (const Particle& particle : swarm.Particles) {
        living += particle.Alive ? 1 : 0;
      }
    }
  }
  const auto visit = [&](std::size_t s, std::size_t p) {
    Swarm& swarm = Swarms[s];
    if (!swarm.Alive || p >= swarm.Particles.size() || !swarm.Particles[p].Alive) {
      return;
    }
    Evaluate_particle(Swarms, static_cast<std::int32_t>(s), static_cast<std::int32_t>(p), job);
    swarm.Particles[p].Evaluated = true;
  };
  if (!On_pool(evaluation, living)) {
    for (std::size_t s = 0; s < Swarms.size(); ++s) {
      for (std::size_t p = 0; Swarms[s].Alive && p < Swarms[s].Particles.size(); ++p) {
        visit(s, p);
      }
    }
    return;
  }
  std::vector<Index_pair>* list = evaluation.Living;
  if (list == nullptr || list->capacity() < static_cast<std::size_t>(living)) {
    auto task = [&](std::size_t i) { visit(i / slots, i % slots); };
    Pool_loop(evaluation, Swarms.size() * slots, living, task);
    return;
  }
  list->clear();
  for (std::size_t s = 0; s < Swarms.size(); ++s) {
    for (std::size_t p = 0; Swarms[s].Alive && p < Swarms[s].Particles.size(); ++p) {
      if (Swarms[s].Particles[p].Alive) {
        list->push_back({static_cast<std::int32_t>(s), static_cast<std::int32_t>(p)});
      }
    }
  }
  auto task = [&](std::size_t i) {
    const Index_pair& at = (*list)[i];
    visit(static_cast<std::size_t>(at[0]), static_cast<std::size_t>(at[1]));
  };
  Pool_loop(evaluation, list->size(), living, task);
}

void Evaluate_particle(std::vector<Swarm>& Swarms, std::int32_t no_swarm, std::int32_t no_particle,
                       const Data_analyse& job) {
  Particle& particle = Particle_at(Swarms, no_swarm, no_particle);
  if (job.Cost != nullptr) {
    Store_error(particle, job.Cost->Error(particle.Position.data()));
    return;
  }
  const Test_model* model = Find_test_model(job.Type_test);
  // No model: no position can be a result, so none ever replaces the start's.
  Store_error(particle, model != nullptr ? Test_model_error(*model, particle.Position.data(), job)
                                         : std::numeric_limits<double>::infinity());
}

}  // namespace Tessel
