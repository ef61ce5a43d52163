#include "engine/refine.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <optional>
#include <span>

#include "engine/binding_models.h"
#include "engine/models.h"
#include "engine/swarm.h"
#include "engine/test_models.h"

namespace Tessel {
namespace {

using Set = Data_analyse::Ensemble_X_et_Y;
constexpr std::size_t N = kLsq_max_variables;

// Sums of one curve over the m variables it depends on; Jᵀ J as its upper triangle.
template <std::size_t M>
struct Curve_sums {
  std::array<double, M * M> jtj{};
  std::array<double, M> jtr{};
  double sum = 0.0;

  void Add(double residual, const std::array<double, M>& row) {
    sum += residual * residual;
    for (std::size_t i = 0; i < M; ++i) {
      jtr[i] += row[i] * residual;
      for (std::size_t j = i; j < M; ++j) {
        jtj[i * M + j] += row[i] * row[j];
      }
    }
  }

  // Adds these sums to those of the model, variable i here being variable index[i] there.
  void Add_to(Normal_equations& sums, const std::array<std::size_t, M>& index) const {
    sums.Sum_squares += sum;
    for (std::size_t i = 0; i < M; ++i) {
      sums.Jtr[index[i]] += jtr[i];
      for (std::size_t j = i; j < M; ++j) {
        sums.JtJ[index[i] * N + index[j]] += jtj[i * M + j];
        if (j != i) {
          sums.JtJ[index[j] * N + index[i]] += jtj[i * M + j];
        }
      }
    }
  }
};

// Points of one piece of the pass. A longer curve is cut into pieces of this many, whatever the
// number of threads, and their sums are added in curve and piece order, so that the result is the
// same for any number; a curve of one piece gives the sums of one loop over it.
constexpr std::int32_t kPiece_points = 32768;

// Most pieces summed at once; more wait for the next round.
constexpr std::size_t kRound_pieces = 64;

// One piece: points begin to end - 1 of a curve; the model's variables are index[0] to index[m - 1]
// of the position, in the model's order.
struct Piece {
  const Set* set = nullptr;
  Curve_model model = Curve_model::Affinity;
  std::size_t m = 0;
  std::array<std::size_t, 4> index{};
  std::int32_t begin = 0;
  std::int32_t end = 0;
  // Its sums, as Curve_sums<m> lays them out.
  std::array<double, N * N> jtj{};
  std::array<double, N> jtr{};
  double sum = 0.0;
};

template <class Model>
void Sum_piece(const Model& model, Piece& piece) {
  constexpr std::size_t M = Model::Nb_variables;
  Curve_sums<M> curve;
  std::array<double, M> row{};
  const Set& set = *piece.set;
  for (std::int32_t k = piece.begin; k < piece.end; ++k) {
    const double response = model.Gradient(set.X[static_cast<std::size_t>(k)], row);
    curve.Add(response - set.Y[static_cast<std::size_t>(k)], row);
  }
  std::copy(curve.jtj.begin(), curve.jtj.end(), piece.jtj.begin());
  std::copy(curve.jtr.begin(), curve.jtr.end(), piece.jtr.begin());
  piece.sum = curve.sum;
}

void Sum_piece(const double* p, Piece& piece) {
  const auto& i = piece.index;
  switch (piece.model) {
    case Curve_model::Affinity:
      Sum_piece(Affinity_model{p[i[0]], p[i[1]], p[i[2]]}, piece);
      break;
    case Curve_model::Association:
      Sum_piece(Association_model(p[i[0]], p[i[1]], p[i[2]], p[i[3]], piece.set->Z[0]), piece);
      break;
    case Curve_model::Dissociation:
      // Anchored on the curve's first response, whichever piece this is.
      Sum_piece(Dissociation_model(p[i[0]], p[i[1]], piece.set->Y[0]), piece);
      break;
  }
}

template <std::size_t M>
void Add_piece(const Piece& piece, Normal_equations& sums) {
  Curve_sums<M> curve;
  std::copy_n(piece.jtj.begin(), M * M, curve.jtj.begin());
  std::copy_n(piece.jtr.begin(), M, curve.jtr.begin());
  curve.sum = piece.sum;
  std::array<std::size_t, M> index{};
  std::copy_n(piece.index.begin(), M, index.begin());
  curve.Add_to(sums, index);
}

void Add_piece(const Piece& piece, Normal_equations& sums) {
  switch (piece.m) {
    case 2:
      Add_piece<2>(piece, sums);
      break;
    case 3:
      Add_piece<3>(piece, sums);
      break;
    case 4:
      Add_piece<4>(piece, sums);
      break;
    default:
      break;
  }
}

// The pieces of one pass, summed a round at a time, on the pool when a round is large enough.
class Pass {
 public:
  Pass(const double* p, Normal_equations& sums, Work_pool* pool) : p_(p), sums_(sums), pool_(pool) {}

  void Add_curve(const Set& set, const Curve_definition& curve) {
    const std::span<const std::uint8_t> index = curve.Used();
    for (std::int32_t begin = 0; begin < set.Taille_x_y; begin += kPiece_points) {
      if (count_ == kRound_pieces) {
        Finish();
      }
      Piece& piece = pieces_[count_++];
      piece.set = &set;
      piece.model = curve.Model;
      piece.m = index.size();
      std::copy(index.begin(), index.end(), piece.index.begin());
      piece.begin = begin;
      piece.end = std::min(set.Taille_x_y - begin, kPiece_points) + begin;
      points_ += piece.end - piece.begin;
    }
  }

  // Sums the pieces waiting and adds them in order.
  void Finish() {
    if (pool_ != nullptr && count_ > 1 && points_ >= kParallel_min_points) {
      auto task = [this](std::size_t k) { Sum_piece(p_, pieces_[k]); };
      pool_->For_each(count_, task);
    } else {
      for (std::size_t k = 0; k < count_; ++k) {
        Sum_piece(p_, pieces_[k]);
      }
    }
    for (std::size_t k = 0; k < count_; ++k) {
      Add_piece(pieces_[k], sums_);
    }
    count_ = 0;
    points_ = 0;
  }

 private:
  const double* p_;
  Normal_equations& sums_;
  Work_pool* pool_;
  std::array<Piece, kRound_pieces> pieces_{};
  std::size_t count_ = 0;
  std::int64_t points_ = 0;
};

// The refinement as a problem in the free variables only, rate constants as their logarithms; with a
// held quantity, that variable (or Koff, following Kon at a held KD) is not among them.
class Binding_problem : public Least_squares_problem {
 public:
  Binding_problem(const Data_analyse& job, const std::vector<double>& start, Work_pool* pool,
                  const Held_quantity* held = nullptr)
      : job_(job), pool_(pool) {
    const std::size_t nb_var = job.nb_Var;
    std::copy_n(start.begin(), nb_var, fixed_.begin());
    const Test_model* model = Find_test_model(job.Type_test);
    std::size_t tied = N;  // Koff when KD is held
    if (held != nullptr && held->Kd_ratio) {
      if (model == nullptr || !model->Has_kd()) {
        valid_ = false;
        return;
      }
      kon_variable_ = static_cast<std::size_t>(model->Kon);
      tied = static_cast<std::size_t>(model->Koff);
      ratio_ = held->Value;
    } else if (held != nullptr && held->Variable < nb_var) {
      fixed_[held->Variable] = held->Value;
    }
    for (std::size_t v = 0; v < nb_var; ++v) {
      double lo = job.All_val_Min[v];
      double hi = job.All_val_Max[v];
      const bool is_held = held != nullptr && !held->Kd_ratio && held->Variable == v;
      // A variable that cannot move is fixed, whatever its flag says.
      if (v == tied || is_held || !job.Val_variable[v] || !(lo < hi)) {
        continue;
      }
      if (v == kon_variable_) {
        // Kon keeps Koff = KD Kon within Koff's bounds.
        lo = std::max(lo, job.All_val_Min[tied] / ratio_);
        hi = std::min(hi, job.All_val_Max[tied] / ratio_);
        if (!(lo <= hi)) {
          valid_ = false;
          return;
        }
        kon_ = count_;
      }
      const std::size_t a = count_++;
      variable_[a] = v;
      lo_[a] = lo;
      hi_[a] = hi;
      log_scale_[a] = model != nullptr && model->Is_rate_constant(v) && lo > 0.0;
      lower_[a] = log_scale_[a] ? std::log(lo) : lo;
      upper_[a] = log_scale_[a] ? std::log(hi) : hi;
      const double value = std::clamp(start[v], lo, hi);
      start_[a] = log_scale_[a] ? std::log(value) : value;
    }
    if (tied != N && kon_ == N) {
      fixed_[tied] = ratio_ * fixed_[kon_variable_];
    }
    tied_ = tied;
  }

  bool Valid() const { return valid_; }
  std::size_t Count() const { return count_; }
  double* Start() { return start_.data(); }
  const double* Lower() const { return lower_.data(); }
  const double* Upper() const { return upper_.data(); }

  // The model's vector at u: a variable at a bound of the search is exactly at its bound, and none
  // leaves its bounds through the rounding of the logarithm.
  void To_model(const double* u, double* p) const {
    std::copy_n(fixed_.begin(), job_.nb_Var, p);
    for (std::size_t a = 0; a < count_; ++a) {
      double value = log_scale_[a] ? std::exp(u[a]) : u[a];
      if (u[a] <= lower_[a]) {
        value = lo_[a];
      } else if (u[a] >= upper_[a]) {
        value = hi_[a];
      }
      p[variable_[a]] = std::clamp(value, lo_[a], hi_[a]);
    }
    if (kon_ != N) {
      p[tied_] = ratio_ * p[kon_variable_];
    }
  }

  void Accumulate(const double* u, Normal_equations& sums) const override {
    std::array<double, N> p{};
    To_model(u, p.data());
    Normal_equations model;
    Model_normal_equations(job_, p.data(), model, pool_);
    sums.Clear();
    sums.Sum_squares = model.Sum_squares;
    // Column a of the change of variables: d p / d u_a, d/d(ln p) = p d/dp.
    std::array<std::array<double, N>, N> chain{};
    for (std::size_t a = 0; a < count_; ++a) {
      chain[a][variable_[a]] = log_scale_[a] ? p[variable_[a]] : 1.0;
      if (a == kon_) {
        chain[a][tied_] = ratio_ * chain[a][kon_variable_];
      }
    }
    for (std::size_t a = 0; a < count_; ++a) {
      double jtr = 0.0;
      for (std::size_t i = 0; i < N; ++i) jtr += model.Jtr[i] * chain[a][i];
      sums.Jtr[a] = jtr;
      for (std::size_t b = 0; b < count_; ++b) {
        double jtj = 0.0;
        for (std::size_t i = 0; i < N; ++i) {
          if (chain[a][i] == 0.0) continue;
          for (std::size_t j = 0; j < N; ++j) jtj += chain[a][i] * model.JtJ[i * N + j] * chain[b][j];
        }
        sums.JtJ[a * N + b] = jtj;
      }
    }
  }

 private:
  const Data_analyse& job_;
  Work_pool* pool_;
  bool valid_ = true;
  std::size_t count_ = 0;
  std::size_t kon_ = N;  // Kon's place among the free variables when Koff follows it
  std::size_t kon_variable_ = N;  // Kon and Koff in the model's vector when KD is held
  std::size_t tied_ = N;
  double ratio_ = 0.0;   // the held KD
  std::array<double, N> fixed_{};
  std::array<std::size_t, N> variable_{};
  std::array<bool, N> log_scale_{};
  std::array<double, N> lo_{};
  std::array<double, N> hi_{};
  std::array<double, N> lower_{};
  std::array<double, N> upper_{};
  std::array<double, N> start_{};
};

// One particle in one swarm, so that a vector is judged by the engine's own error function.
class Error_probe {
 public:
  explicit Error_probe(std::size_t nb_var) : swarms_(1) {
    swarms_[0].Particles.resize(1);
    swarms_[0].Particles[0].Position.resize(nb_var, 0.0);
  }

  double Error(const Data_analyse& job, const double* position) {
    Particle& particle = swarms_[0].Particles[0];
    std::copy_n(position, particle.Position.size(), particle.Position.begin());
    Evaluate_particle(swarms_, 0, 0, job);
    return particle.Error;
  }

 private:
  std::vector<Swarm> swarms_;
};

std::size_t Model_variables(std::uint32_t type_test) {
  const Test_model* model = Find_test_model(type_test);
  return model != nullptr ? model->Nb_variables : 0;
}

}  // namespace

bool Is_rate_constant(std::uint32_t type_test, std::size_t v) {
  const Test_model* model = Find_test_model(type_test);
  return model != nullptr && model->Is_rate_constant(v);
}

double Error_at(const Data_analyse& job, const std::vector<double>& position) {
  Error_probe probe(position.size());
  return probe.Error(job, position.data());
}

void Model_normal_equations(const Data_analyse& job, const double* p, Normal_equations& sums,
                            Work_pool* pool) {
  sums.Clear();
  const Test_model* model = Find_test_model(job.Type_test);
  if (model == nullptr) {
    return;
  }
  const Data_analyse::Block_list& blocks = job.Blocks();
  Pass pass(p, sums, pool);
  for (std::uint32_t b = 0; b < job.Nb_bloc_donnee; ++b) {
    const auto& block = blocks[b];
    for (std::size_t s = 0; s < model->Nb_curves; ++s) {
      pass.Add_curve(block[s], model->Curves[s]);
    }
  }
  pass.Finish();
}

std::optional<double> Refit_held(const Data_analyse& job, std::vector<double>& position, const Held_quantity& held,
                                 const Lsq_settings& settings) {
  const std::size_t nb_var = Model_variables(job.Type_test);
  if (nb_var == 0 || job.nb_Var != nb_var || position.size() < nb_var || job.All_val_Min.size() < nb_var ||
      job.All_val_Max.size() < nb_var || job.Val_variable.size() < nb_var) {
    return std::nullopt;
  }
  Binding_problem problem(job, position, nullptr, &held);
  if (!problem.Valid()) {
    return std::nullopt;
  }
  std::array<double, N> refitted{};
  if (problem.Count() > 0) {
    Minimise_bounded(problem, problem.Count(), problem.Start(), problem.Lower(), problem.Upper(), settings);
  }
  problem.To_model(problem.Start(), refitted.data());
  std::copy_n(refitted.begin(), nb_var, position.begin());
  const double error = Error_at(job, position);
  return std::isfinite(error) ? std::optional<double>(error) : std::nullopt;
}

Refine_outcome Refine_result(Data_analyse& job, const Lsq_settings& settings, Work_pool* pool) {
  Refine_outcome outcome;
  const std::size_t nb_var = Model_variables(job.Type_test);
  if (nb_var == 0 || job.nb_Var != nb_var || job.All_val_Result.size() < nb_var ||
      job.All_val_Min.size() < nb_var || job.All_val_Max.size() < nb_var || job.Val_variable.size() < nb_var) {
    return outcome;
  }
  const auto started = std::chrono::steady_clock::now();
  Error_probe probe(nb_var);
  outcome.Start_error = probe.Error(job, job.All_val_Result.data());
  outcome.Refined_error = outcome.Start_error;
  job.Fit_Result = outcome.Start_error;

  Binding_problem problem(job, job.All_val_Result, pool);
  if (problem.Count() > 0 && std::isfinite(outcome.Start_error)) {
    outcome.Search = Minimise_bounded(problem, problem.Count(), problem.Start(), problem.Lower(), problem.Upper(),
                                      settings);
    std::array<double, N> refined{};
    problem.To_model(problem.Start(), refined.data());
    outcome.Refined_error = probe.Error(job, refined.data());
    // Strictly lower by the engine's own sum, so that Fit_Result is always the error of the vector shown.
    if (outcome.Refined_error < outcome.Start_error) {
      std::copy_n(refined.begin(), nb_var, job.All_val_Result.begin());
      job.Fit_Result = outcome.Refined_error;
      outcome.Replaced = true;
    }
  }
  const std::chrono::duration<double> spent = std::chrono::steady_clock::now() - started;
  job.Duration_Result += spent.count();
  return outcome;
}

}  // namespace Tessel
