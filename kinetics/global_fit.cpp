#include "kinetics/global_fit.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <limits>
#include <memory>
#include <span>
#include <utility>

#include "engine/abatur.h"
#include "engine/intervals.h"
#include "engine/job_statistics.h"
#include "engine/models.h"
#include "kinetics/box_least_squares.h"
#include "kinetics/dense_least_squares.h"
#include "kinetics/swarm_candidates.h"

namespace Tessel::Kinetics {
namespace {

bool Fixed(const Parameter_bounds& b) { return b.Min == b.Max; }

bool Log_search(const Parameter& parameter, const Parameter_bounds& b) {
  return parameter.Search == Scale::Log && b.Min > 0.0;
}

std::string Number_text(double value) {
  char buffer[32];
  std::snprintf(buffer, sizeof buffer, "%.3g", value);
  return buffer;
}

// The largest cycle's points and Jacobian columns, for buffers sized once.
struct Sizes {
  std::size_t Points = 0;
  std::size_t Columns = 0;
};

Sizes Largest_cycle(const Kinetic_model& model) {
  Sizes sizes;
  const std::vector<Cycle>& cycles = model.Cycles().Cycles;
  for (std::size_t c = 0; c < cycles.size(); ++c) {
    sizes.Points = std::max(sizes.Points, cycles[c].T.size());
    sizes.Columns = std::max(sizes.Columns, model.Cycle_parameters(c).size());
  }
  return sizes;
}

// The cost the swarm minimises: for its position (the free nonlinear parameters, log10 for a rate
// constant), the sum of squares with the free linear parameters solved exactly within their bounds.
class Projected_cost final : public Objective {
 public:
  Projected_cost(const Kinetic_model& model, const std::vector<Parameter_bounds>& bounds)
      : model_(model), sizes_(Largest_cycle(model)) {
    const std::vector<Parameter>& parameters = model.Parameters();
    base_.assign(parameters.size(), 0.0);
    linear_of_.assign(parameters.size(), -1);
    for (std::size_t j = 0; j < parameters.size(); ++j) {
      if (Fixed(bounds[j])) {
        base_[j] = bounds[j].Min;
      } else if (parameters[j].Linear) {
        linear_of_[j] = static_cast<int>(linear_.size());
        linear_.push_back(j);
        lower_.push_back(bounds[j].Min);
        upper_.push_back(bounds[j].Max);
      } else {
        searched_.push_back(j);
        log_.push_back(Log_search(parameters[j], bounds[j]));
      }
    }
    const std::size_t cycles = model.Cycles().Cycles.size();
    cycle_linear_.resize(cycles);
    for (std::size_t c = 0; c < cycles; ++c) {
      const std::vector<std::size_t>& used = model.Cycle_parameters(c);
      for (std::size_t a = 0; a < used.size(); ++a) {
        if (linear_of_[used[a]] >= 0) cycle_linear_[c].push_back({a, static_cast<std::size_t>(linear_of_[used[a]])});
      }
    }
    points_ = static_cast<std::int64_t>(model.Cycles().Points());
  }

  // The parameters the swarm searches, in its position's order.
  const std::vector<std::size_t>& Searched() const { return searched_; }
  bool Log(std::size_t i) const { return log_[i]; }

  double Error(const double* position) const override {
    Scratch& s = Scratch_for_thread();
    return Solve(position, s, nullptr);
  }

  std::int64_t Points() const override { return points_; }

  // The full parameter vector at position, linear ones solved; returns the sum of squares.
  double Complete(const double* position, std::vector<double>& p) const {
    Scratch& s = Scratch_for_thread();
    p.assign(base_.size(), 0.0);
    return Solve(position, s, &p);
  }

  // The position of the searched parameters of p.
  std::vector<double> Position_of(const std::vector<double>& p) const {
    std::vector<double> position(searched_.size());
    for (std::size_t i = 0; i < searched_.size(); ++i) {
      position[i] = log_[i] ? std::log10(p[searched_[i]]) : p[searched_[i]];
    }
    return position;
  }

 private:
  struct Scratch {
    std::vector<double> P, Response, Jacobian, A, B, X;
    Box_workspace Box;
  };

  Scratch& Scratch_for_thread() const {
    // One per thread, grown to the largest fit it served: a swarm's evaluations allocate nothing.
    thread_local Scratch scratch;
    const std::size_t m = linear_.size();
    if (scratch.Response.size() < sizes_.Points) scratch.Response.resize(sizes_.Points);
    if (scratch.Jacobian.size() < sizes_.Points * sizes_.Columns) scratch.Jacobian.resize(sizes_.Points * sizes_.Columns);
    if (scratch.A.size() < m * m) scratch.A.resize(m * m);
    if (scratch.B.size() < m) {
      scratch.B.resize(m);
      scratch.X.resize(m);
    }
    if (scratch.P.size() < base_.size()) scratch.P.resize(base_.size());
    scratch.Box.Reserve(m);
    return scratch;
  }

  double Solve(const double* position, Scratch& s, std::vector<double>* out) const {
    const std::size_t m = linear_.size();
    std::copy(base_.begin(), base_.end(), s.P.begin());
    for (std::size_t i = 0; i < searched_.size(); ++i) {
      s.P[searched_[i]] = log_[i] ? std::pow(10.0, position[i]) : position[i];
    }
    std::fill_n(s.A.begin(), m * m, 0.0);
    std::fill_n(s.B.begin(), m, 0.0);
    double yy = 0.0;
    const std::vector<Cycle>& cycles = model_.Cycles().Cycles;
    for (std::size_t c = 0; c < cycles.size(); ++c) {
      const Cycle& cycle = cycles[c];
      const std::size_t columns = model_.Cycle_parameters(c).size();
      // Free linear parameters are 0 in P, so the response is that of the fixed ones alone.
      model_.Evaluate(c, s.P.data(), s.Response.data(), {s.Jacobian.data(), columns, true});
      const auto& lin = cycle_linear_[c];
      for (std::size_t k = 0; k < cycle.T.size(); ++k) {
        const double target = cycle.Y[k] - s.Response[k];
        yy += target * target;
        const double* row = s.Jacobian.data() + k * columns;
        for (std::size_t a = 0; a < lin.size(); ++a) {
          const double ja = row[lin[a].first];
          const std::size_t la = lin[a].second;
          s.B[la] += ja * target;
          for (std::size_t b = 0; b <= a; ++b) {
            s.A[la * m + lin[b].second] += ja * row[lin[b].first];
          }
        }
      }
    }
    // Each cycle's columns are ascending, so one triangle holds every sum: mirror it.
    for (std::size_t i = 0; i < m; ++i) {
      for (std::size_t j = 0; j < i; ++j) {
        const double v = s.A[i * m + j] + s.A[j * m + i];
        s.A[i * m + j] = v;
        s.A[j * m + i] = v;
      }
    }
    const double value = Solve_box_least_squares(m, s.A.data(), s.B.data(), lower_.data(), upper_.data(), s.X.data(), s.Box);
    if (out != nullptr) {
      std::copy(s.P.begin(), s.P.begin() + static_cast<std::ptrdiff_t>(base_.size()), out->begin());
      for (std::size_t a = 0; a < m; ++a) (*out)[linear_[a]] = s.X[a];
    }
    const double ssr = yy + value;
    if (!std::isfinite(ssr)) return std::numeric_limits<double>::infinity();
    return std::max(ssr, 0.0);
  }

  const Kinetic_model& model_;
  Sizes sizes_;
  std::vector<double> base_;
  std::vector<int> linear_of_;
  std::vector<std::size_t> linear_;
  std::vector<double> lower_, upper_;
  std::vector<std::size_t> searched_;
  std::vector<bool> log_;
  std::vector<std::vector<std::pair<std::size_t, std::size_t>>> cycle_linear_;  // (column, linear index)
  std::int64_t points_ = 0;
};

// Every free parameter refined together, rate constants on the natural log of their value. Each cycle
// sums its own share of the normal equations, on the pool's threads when there is enough to sum, and the
// shares are added in cycle order: the sums are the same for any number of threads.
class Full_problem final : public Dense_problem {
 public:
  Full_problem(const Kinetic_model& model, const std::vector<Parameter_bounds>& bounds, const std::vector<double>& p,
               Work_pool* pool = nullptr)
      : model_(model), pool_(pool), base_(p), free_of_(p.size(), -1) {
    const std::vector<Parameter>& parameters = model.Parameters();
    for (std::size_t j = 0; j < parameters.size(); ++j) {
      if (Fixed(bounds[j])) continue;
      free_of_[j] = static_cast<int>(free_.size());
      free_.push_back(j);
      const bool log = Log_search(parameters[j], bounds[j]);
      log_.push_back(log);
      lower_.push_back(log ? std::log(bounds[j].Min) : bounds[j].Min);
      upper_.push_back(log ? std::log(bounds[j].Max) : bounds[j].Max);
      min_.push_back(bounds[j].Min);
      max_.push_back(bounds[j].Max);
    }
    const std::vector<Cycle>& cycles = model.Cycles().Cycles;
    shares_.resize(cycles.size());
    for (std::size_t c = 0; c < cycles.size(); ++c) {
      Share& share = shares_[c];
      const std::vector<std::size_t>& used = model.Cycle_parameters(c);
      share.Response.resize(cycles[c].T.size());
      share.Jacobian.resize(cycles[c].T.size() * used.size());
      for (std::size_t a = 0; a < used.size(); ++a) {
        const int f = free_of_[used[a]];
        if (f >= 0) share.Slot.emplace_back(a, static_cast<std::size_t>(f));
      }
      share.JtJ.resize(share.Slot.size() * share.Slot.size());
      share.Jtr.resize(share.Slot.size());
    }
    p_.resize(p.size());
    threaded_ = pool_ != nullptr && pool_->Threads() > 1 && cycles.size() > 1 &&
                static_cast<std::int64_t>(model.Cycles().Points()) >= kParallel_min_points;
  }

  std::size_t N() const { return free_.size(); }
  const std::vector<double>& Lower() const { return lower_; }
  const std::vector<double>& Upper() const { return upper_; }

  std::vector<double> Unknowns_of(const std::vector<double>& p) const {
    std::vector<double> u(free_.size());
    for (std::size_t i = 0; i < free_.size(); ++i) u[i] = log_[i] ? std::log(p[free_[i]]) : p[free_[i]];
    return u;
  }

  // A log unknown on its bound gives the bound itself, not its exponential's rounding.
  std::vector<double> Parameters_of(const double* u) const {
    std::vector<double> p = base_;
    for (std::size_t i = 0; i < free_.size(); ++i) {
      double& value = p[free_[i]];
      value = log_[i] ? std::exp(u[i]) : u[i];
      if (u[i] <= lower_[i]) value = min_[i];
      if (u[i] >= upper_[i]) value = max_[i];
    }
    return p;
  }

  void Accumulate(const double* u, Dense_normal_equations& sums) const override {
    std::copy(base_.begin(), base_.end(), p_.begin());
    for (std::size_t i = 0; i < free_.size(); ++i) p_[free_[i]] = log_[i] ? std::exp(u[i]) : u[i];
    auto task = [this](std::size_t c) { Sum_cycle(c); };
    if (threaded_) {
      pool_->For_each(shares_.size(), task);
    } else {
      for (std::size_t c = 0; c < shares_.size(); ++c) task(c);
    }
    const std::size_t n = free_.size();
    for (const Share& share : shares_) {
      sums.Sum_squares += share.Ssr;
      const std::size_t nf = share.Slot.size();
      for (std::size_t a = 0; a < nf; ++a) {
        const std::size_t ia = share.Slot[a].second;
        sums.Jtr[ia] += share.Jtr[a];
        for (std::size_t b = 0; b <= a; ++b) sums.JtJ[ia * n + share.Slot[b].second] += share.JtJ[a * nf + b];
      }
    }
    for (std::size_t i = 0; i < n; ++i) {
      for (std::size_t j = 0; j < i; ++j) {
        const double v = sums.JtJ[i * n + j] + sums.JtJ[j * n + i];
        sums.JtJ[i * n + j] = v;
        sums.JtJ[j * n + i] = v;
      }
    }
  }

 private:
  // One cycle's share of the sums over its free columns, and its buffers.
  struct Share {
    std::vector<double> Response, Jacobian, JtJ, Jtr;
    std::vector<std::pair<std::size_t, std::size_t>> Slot;  // (column, free unknown)
    double Ssr = 0.0;
  };

  void Sum_cycle(std::size_t c) const {
    Share& share = shares_[c];
    const Cycle& cycle = model_.Cycles().Cycles[c];
    const std::vector<std::size_t>& used = model_.Cycle_parameters(c);
    const std::size_t columns = used.size();
    model_.Evaluate(c, p_.data(), share.Response.data(), {share.Jacobian.data(), columns});
    const std::size_t nf = share.Slot.size();
    // The sums grow in the thread's own memory and are written to the share once: the shares' small
    // buffers of different cycles may lie on one cache line, and writing them at every point from
    // several threads made the refinement up to twice as slow, by where the heap had put them.
    thread_local std::vector<double> gradient, jtj, jtr;
    if (jtj.size() < nf * nf) jtj.resize(nf * nf);
    if (jtr.size() < nf) {
      jtr.resize(nf);
      gradient.resize(nf);
    }
    // The chain rule of a log unknown: dp/du = p.
    for (std::size_t a = 0; a < nf; ++a) {
      gradient[a] = log_[share.Slot[a].second] ? p_[used[share.Slot[a].first]] : 1.0;
    }
    std::fill(jtj.begin(), jtj.begin() + static_cast<std::ptrdiff_t>(nf * nf), 0.0);
    std::fill(jtr.begin(), jtr.begin() + static_cast<std::ptrdiff_t>(nf), 0.0);
    double ssr = 0.0;
    for (std::size_t k = 0; k < cycle.T.size(); ++k) {
      const double r = share.Response[k] - cycle.Y[k];
      ssr += r * r;
      const double* row = share.Jacobian.data() + k * columns;
      for (std::size_t a = 0; a < nf; ++a) {
        const double ja = row[share.Slot[a].first] * gradient[a];
        jtr[a] += ja * r;
        for (std::size_t b = 0; b <= a; ++b) jtj[a * nf + b] += ja * row[share.Slot[b].first] * gradient[b];
      }
    }
    std::copy(jtj.begin(), jtj.begin() + static_cast<std::ptrdiff_t>(nf * nf), share.JtJ.begin());
    std::copy(jtr.begin(), jtr.begin() + static_cast<std::ptrdiff_t>(nf), share.Jtr.begin());
    share.Ssr = ssr;
  }

  const Kinetic_model& model_;
  Work_pool* pool_;
  bool threaded_ = false;
  std::vector<double> base_;
  std::vector<int> free_of_;
  std::vector<std::size_t> free_;
  std::vector<bool> log_;
  std::vector<double> lower_, upper_;
  std::vector<double> min_, max_;  // the bounds in the parameters' own units
  // One refinement at a time uses these.
  mutable std::vector<double> p_;
  mutable std::vector<Share> shares_;
};

// Every point's residual and Jacobian row (in the parameters' own units), kept from the statistics' pass
// for the passes of the residual tests and the correlated-noise term. A row holds its cycle's columns
// alone: the other parameters do not move its response.
struct Point_cache {
  std::size_t N = 0;  // parameters
  struct Curve {
    std::size_t Begin = 0;  // its points, as indices of Residuals
    std::size_t End = 0;
    std::size_t Rows = 0;  // where its first row starts in Rows
    const std::vector<std::size_t>* Columns = nullptr;  // the parameters of its row's values
  };
  std::vector<Curve> Curves;   // each cycle's association curve, then its dissociation curve
  std::vector<double> Rows;    // each cycle's points x its columns, cycle after cycle
  std::vector<double> Residuals;
  std::vector<double> Jtj;     // N x N
};

// Each cycle's share of the statistics' sums, over its own columns.
struct Cycle_sums {
  double Ssr = 0.0;
  double Sum_y = 0.0;
  double Sum_yy = 0.0;
  std::vector<double> Jtj;  // columns x columns
};

// The statistics at p: J'J of every parameter in its own units over every point.
Fit_statistics Statistics_at(const Kinetic_model& model, const std::vector<Parameter_bounds>& bounds,
                             const std::vector<double>& p, Point_cache& cache, Work_pool* pool) {
  const std::vector<Parameter>& parameters = model.Parameters();
  const std::size_t n = parameters.size();
  Normal_sums sums;
  sums.Jtj.assign(n * n, 0.0);
  const std::vector<Cycle>& cycles = model.Cycles().Cycles;
  cache.N = n;
  cache.Curves.clear();
  std::vector<std::size_t> first(cycles.size() + 1, 0);
  std::vector<std::size_t> first_row(cycles.size() + 1, 0);
  for (std::size_t c = 0; c < cycles.size(); ++c) {
    const std::vector<std::size_t>* columns = &model.Cycle_parameters(c);
    first[c + 1] = first[c] + cycles[c].T.size();
    first_row[c + 1] = first_row[c] + cycles[c].T.size() * columns->size();
    const std::size_t split = cycles[c].Association_points;
    if (split > 0 && split < cycles[c].T.size()) {
      cache.Curves.push_back({first[c], first[c] + split, first_row[c], columns});
      cache.Curves.push_back({first[c] + split, first[c + 1], first_row[c] + split * columns->size(), columns});
    } else {
      cache.Curves.push_back({first[c], first[c + 1], first_row[c], columns});
    }
  }
  cache.Rows.resize(first_row.back());
  cache.Residuals.resize(first.back());
  // Each cycle sums its own share into its own rows of the cache, on the pool's threads when there is
  // enough to sum; the shares are added in cycle order, so that the sums are the same for any number of
  // threads.
  std::vector<Cycle_sums> shares(cycles.size());
  auto sum_cycle = [&](std::size_t c) {
    const Cycle& cycle = cycles[c];
    const std::vector<std::size_t>& used = model.Cycle_parameters(c);
    const std::size_t columns = used.size();
    std::vector<double> response(cycle.T.size());
    std::vector<double> jacobian(cycle.T.size() * columns);
    model.Evaluate(c, p.data(), response.data(), {jacobian.data(), columns});
    // Summed here and written to the share once: the shares of neighbouring cycles lie on one cache line.
    std::vector<double> jtj(columns * columns, 0.0);
    double ssr = 0.0;
    double sum_y = 0.0;
    double sum_yy = 0.0;
    for (std::size_t k = 0; k < cycle.T.size(); ++k) {
      const double r = cycle.Y[k] - response[k];
      ssr += r * r;
      sum_y += cycle.Y[k];
      sum_yy += cycle.Y[k] * cycle.Y[k];
      const double* row = jacobian.data() + k * columns;
      for (std::size_t a = 0; a < columns; ++a) {
        for (std::size_t b = 0; b < columns; ++b) jtj[a * columns + b] += row[a] * row[b];
      }
      cache.Residuals[first[c] + k] = r;
    }
    Cycle_sums& share = shares[c];
    share.Jtj = std::move(jtj);
    share.Ssr = ssr;
    share.Sum_y = sum_y;
    share.Sum_yy = sum_yy;
    std::copy(jacobian.begin(), jacobian.end(), cache.Rows.begin() + static_cast<std::ptrdiff_t>(first_row[c]));
  };
  if (pool != nullptr && pool->Threads() > 1 && cycles.size() > 1 &&
      static_cast<std::int64_t>(model.Cycles().Points()) >= kParallel_min_points) {
    pool->For_each(cycles.size(), sum_cycle);
  } else {
    for (std::size_t c = 0; c < cycles.size(); ++c) sum_cycle(c);
  }
  double sum_y = 0.0;
  double sum_yy = 0.0;
  for (std::size_t c = 0; c < cycles.size(); ++c) {
    const Cycle_sums& share = shares[c];
    const std::vector<std::size_t>& used = model.Cycle_parameters(c);
    const std::size_t columns = used.size();
    sums.Ssr += share.Ssr;
    sum_y += share.Sum_y;
    sum_yy += share.Sum_yy;
    for (std::size_t a = 0; a < columns; ++a) {
      for (std::size_t b = 0; b < columns; ++b) sums.Jtj[used[a] * n + used[b]] += share.Jtj[a * columns + b];
    }
    sums.Points += cycles[c].T.size();
  }
  cache.Jtj = sums.Jtj;
  if (sums.Points > 0) {
    const double mean = sum_y / static_cast<double>(sums.Points);
    sums.Sst = std::max(0.0, sum_yy - mean * sum_y);
  }
  sums.Syy = sum_yy;
  std::vector<Variable_fit> variables(n);
  for (std::size_t j = 0; j < n; ++j) {
    variables[j].Value = p[j];
    variables[j].Min = bounds[j].Min;
    variables[j].Max = bounds[j].Max;
    variables[j].Free = !Fixed(bounds[j]);
    variables[j].Log_scale = Log_search(parameters[j], bounds[j]) && bounds[j].Max > 0.0;
  }
  return Statistics_from_sums(variables, sums);
}

// Calls sink with every point's Jacobian row and residual from the cache, each cycle's association
// curve and dissociation curve apart.
void Visit_points(const Point_cache& cache, Point_sink& sink) {
  const bool rows = sink.Wants_rows();
  for (const Point_cache::Curve& curve : cache.Curves) {
    const std::size_t points = curve.End - curve.Begin;
    const std::span<const double> curve_rows(cache.Rows.data() + curve.Rows, rows ? points * curve.Columns->size() : 0);
    sink.Curve(curve_rows, std::span<const double>(cache.Residuals.data() + curve.Begin, points), cache.N,
               *curve.Columns);
  }
}

// The tests of the residuals for structure, from the same visit.
class Diagnosis_sink final : public Point_sink {
 public:
  void Point(std::span<const double> /*row*/, std::optional<double> residual) override {
    tests_.Add(residual.value_or(std::numeric_limits<double>::quiet_NaN()));
  }
  void End_curve() override { tests_.End_curve(); }
  bool Wants_rows() const override { return false; }
  void Curve(std::span<const double> /*rows*/, std::span<const double> residuals, std::size_t /*nb*/,
             std::span<const std::size_t> /*columns*/) override {
    for (const double r : residuals) tests_.Add(r);
    tests_.End_curve();
  }
  Residual_diagnostics Result() const { return tests_.Result(); }

 private:
  Residual_tests tests_;
};

// The residual tests, and the intervals that hold for serially correlated noise: the sandwich of the
// normal matrix's inverse around the correlated-noise middle term, never narrower than the white-noise one.
void Correlated_noise_intervals(const Kinetic_model& model, const std::vector<Parameter_bounds>& bounds,
                                const std::vector<double>& p, const Point_cache& cache, Global_fit_result& result) {
  const std::vector<Parameter>& parameters = model.Parameters();
  const std::size_t n = parameters.size();
  Diagnosis_sink diagnosis;
  Visit_points(cache, diagnosis);
  result.Residuals = diagnosis.Result();
  result.Intervals.assign(n, {});
  result.Derived_intervals.assign(model.Derived().size(), {});
  const Fit_statistics& s = result.Statistics;
  std::vector<std::size_t> active;
  for (std::size_t j = 0; j < n; ++j) {
    if (s.Constants[j].Standard_error) active.push_back(j);
  }
  if (active.empty() || !s.Chi_square) return;
  std::vector<double> inverse;
  std::string why;
  if (!Invert_normal_matrix(cache.Jtj, n, active, inverse, why)) return;
  const Point_pass pass = [&](Point_sink& sink) { Visit_points(cache, sink); };
  const Correlated_noise noise = Correlated_noise_meat(pass, n, s.Free_variables);
  if (noise.Meat.empty()) return;
  const std::size_t m = active.size();
  std::vector<double> block(m * m);
  for (std::size_t i = 0; i < m; ++i) {
    for (std::size_t j = 0; j < m; ++j) block[i * m + j] = noise.Meat[active[i] * n + active[j]];
  }
  const std::vector<double> robust = Sandwich(inverse, block, m);
  const double dof = static_cast<double>(s.Points) - static_cast<double>(s.Free_variables);
  const double t = Student_t_quantile(0.975, dof);
  for (std::size_t i = 0; i < m; ++i) {
    const std::size_t j = active[i];
    const double white = *s.Constants[j].Standard_error;
    const double variance = std::max(robust[i * m + i], white * white);
    if (!(variance > 0.0) || !std::isfinite(variance)) continue;
    Set_robust_interval(result.Intervals[j], p[j], std::sqrt(variance), t, Log_search(parameters[j], bounds[j]));
  }
  for (std::size_t d = 0; d < model.Derived().size(); ++d) {
    const Derived_constant& constant = model.Derived()[d];
    if (d >= result.Derived.size() || !result.Derived[d].Standard_error) continue;
    std::vector<double> gradient(constant.Uses.size());
    const double value = constant.Value(p.data(), gradient.data());
    // The gradient over the active constants; fixed ones and those at a bound count as known.
    std::vector<double> g(m, 0.0);
    for (std::size_t a = 0; a < constant.Uses.size(); ++a) {
      const auto at = std::find(active.begin(), active.end(), constant.Uses[a]);
      if (at != active.end()) g[static_cast<std::size_t>(at - active.begin())] = gradient[a];
    }
    double variance = 0.0;
    for (std::size_t i = 0; i < m; ++i) {
      for (std::size_t j = 0; j < m; ++j) variance += g[i] * robust[i * m + j] * g[j];
    }
    const double white = *result.Derived[d].Standard_error;
    variance = std::max(variance, white * white);
    if (variance > 0.0 && std::isfinite(variance)) Set_robust_interval(result.Derived_intervals[d], value, std::sqrt(variance), t, value > 0.0);
  }
}

// The model with one derived constant held at a value: the parameter it is solved for follows from the
// others (log Koff = log KD + log Kon for KD), so that a refit of the rest keeps the constant where it
// is held. Its cycles depend on the others through the solved one by the chain rule. Not shared between
// threads: its evaluations use buffers of its own.
class Held_derived_model final : public Kinetic_model {
 public:
  Held_derived_model(const Kinetic_model& model, const Derived_constant& constant, std::size_t solved, double value,
                     std::unique_ptr<Kinetic_model> owned = nullptr)
      : owned_(std::move(owned)),
        model_(owned_ ? *owned_ : model),
        constant_(constant),
        solved_(solved),
        value_(value) {
    const std::size_t cycles = model_.Cycles().Cycles.size();
    columns_.resize(cycles);
    for (std::size_t c = 0; c < cycles; ++c) {
      std::vector<std::size_t> used;
      bool depends = false;
      for (const std::size_t j : model_.Cycle_parameters(c)) {
        if (j == solved_) {
          depends = true;
        } else {
          used.push_back(j);
        }
      }
      if (depends) {
        for (const std::size_t j : constant_.Uses) {
          if (j != solved_) used.push_back(j);
        }
      }
      std::sort(used.begin(), used.end());
      used.erase(std::unique(used.begin(), used.end()), used.end());
      columns_[c] = std::move(used);
    }
    const Sizes sizes = Largest_cycle(model_);
    jacobian_.resize(sizes.Points * sizes.Columns);
    q_.resize(model_.Parameters().size());
    gradient_.resize(constant_.Uses.size());
    follows_.resize(constant_.Uses.size());
  }

  const std::string& Name() const override { return model_.Name(); }
  const std::vector<Parameter>& Parameters() const override { return model_.Parameters(); }
  const std::vector<std::size_t>& Cycle_parameters(std::size_t c) const override { return columns_[c]; }
  const std::vector<Derived_constant>& Derived() const override { return model_.Derived(); }
  const Cycle_set& Cycles() const override { return model_.Cycles(); }
  std::unique_ptr<Kinetic_model> On(std::shared_ptr<const Cycle_set> cycles) const override {
    return std::make_unique<Held_derived_model>(model_, constant_, solved_, value_, model_.On(std::move(cycles)));
  }

  // p with the solved parameter set so that the constant has its held value; false when it cannot be.
  bool Complete(double* p) const {
    double* gradient = gradient_.data();
    std::size_t at = 0;
    while (constant_.Uses[at] != solved_) ++at;
    // The constant is a power of the solved parameter (KD is proportional to Koff): Newton's step on the
    // logarithms is exact for it, and a few more settle any other.
    for (int step = 0; step < 60; ++step) {
      const double current = constant_.Value(p, gradient);
      const double elasticity = gradient[at] * p[solved_] / current;
      if (!(current > 0.0) || !std::isfinite(current) || !(std::abs(elasticity) > 0.0) || !std::isfinite(elasticity)) {
        return false;
      }
      if (std::abs(current / value_ - 1.0) <= 1e-15) break;
      p[solved_] *= std::pow(value_ / current, 1.0 / elasticity);
      if (!(p[solved_] > 0.0) || !std::isfinite(p[solved_])) return false;
    }
    constant_.Value(p, gradient);
    // How the solved parameter follows each other one with the constant held.
    for (std::size_t a = 0; a < constant_.Uses.size(); ++a) follows_[a] = a == at ? 0.0 : -gradient[a] / gradient[at];
    return true;
  }

  void Evaluate(std::size_t c, const double* p, double* response, const Cycle_jacobian& jacobian) const override {
    std::copy(p, p + q_.size(), q_.begin());
    const std::size_t points = model_.Cycles().Cycles[c].T.size();
    if (!Complete(q_.data())) {
      std::fill_n(response, points, std::numeric_limits<double>::quiet_NaN());
      return;
    }
    if (jacobian.Values == nullptr) {
      model_.Evaluate(c, q_.data(), response, {});
      return;
    }
    const std::vector<std::size_t>& inner = model_.Cycle_parameters(c);
    const std::vector<std::size_t>& outer = columns_[c];
    model_.Evaluate(c, q_.data(), response, {jacobian_.data(), inner.size()});
    const auto column_of = [&](std::size_t j) {
      return static_cast<std::size_t>(std::lower_bound(outer.begin(), outer.end(), j) - outer.begin());
    };
    std::fill_n(jacobian.Values, points * jacobian.Columns, 0.0);
    for (std::size_t a = 0; a < inner.size(); ++a) {
      if (inner[a] == solved_) {
        for (std::size_t u = 0; u < constant_.Uses.size(); ++u) {
          if (constant_.Uses[u] == solved_) continue;
          const std::size_t to = column_of(constant_.Uses[u]);
          for (std::size_t k = 0; k < points; ++k) {
            jacobian.Values[k * jacobian.Columns + to] += jacobian_[k * inner.size() + a] * follows_[u];
          }
        }
      } else {
        const std::size_t to = column_of(inner[a]);
        for (std::size_t k = 0; k < points; ++k) {
          jacobian.Values[k * jacobian.Columns + to] += jacobian_[k * inner.size() + a];
        }
      }
    }
  }

 private:
  std::unique_ptr<Kinetic_model> owned_;
  const Kinetic_model& model_;
  const Derived_constant& constant_;
  std::size_t solved_;
  double value_;
  std::vector<std::vector<std::size_t>> columns_;
  mutable std::vector<double> jacobian_, q_, gradient_, follows_;
};

// The parameter a derived constant is solved for while it is held: of the free rate constants it uses,
// the one it depends on most strongly (on the log scales), the later on a tie (Koff for KD); none when
// none is free.
std::optional<std::size_t> Solved_parameter(const Kinetic_model& model, const Derived_constant& constant,
                                            const std::vector<Parameter_bounds>& bounds, const std::vector<double>& p) {
  std::vector<double> gradient(constant.Uses.size());
  const double value = constant.Value(p.data(), gradient.data());
  std::optional<std::size_t> best;
  double strongest = 0.0;
  for (std::size_t a = 0; a < constant.Uses.size(); ++a) {
    const std::size_t j = constant.Uses[a];
    if (Fixed(bounds[j]) || !Log_search(model.Parameters()[j], bounds[j]) || !(p[j] > 0.0)) continue;
    const double elasticity = std::abs(gradient[a] * p[j] / value);
    if (std::isfinite(elasticity) && elasticity > 0.0 && elasticity >= strongest) {
      strongest = elasticity;
      best = j;
    }
  }
  return best;
}

// The range a derived constant takes within the bounds of the parameters it uses: the least and the
// largest of its values at the corners of their box (fixed ones at their value).
std::pair<double, double> Derived_range(const Derived_constant& constant, const std::vector<Parameter_bounds>& bounds,
                                        std::vector<double> p) {
  double low = std::numeric_limits<double>::infinity();
  double high = -low;
  std::vector<double> gradient(constant.Uses.size());
  const std::size_t corners = std::size_t{1} << constant.Uses.size();
  for (std::size_t corner = 0; corner < corners; ++corner) {
    for (std::size_t a = 0; a < constant.Uses.size(); ++a) {
      const Parameter_bounds& b = bounds[constant.Uses[a]];
      p[constant.Uses[a]] = (corner >> a) & 1U ? b.Max : b.Min;
    }
    const double value = constant.Value(p.data(), gradient.data());
    if (!std::isfinite(value)) continue;
    low = std::min(low, value);
    high = std::max(high, value);
  }
  return {low, high};
}

// The refit of a profile with one quantity held at a value: parameter j, or a derived constant with the
// parameter it is solved for following the others. start is the warm start: each refit begins where the
// one before ended.
Held_refit Held_quantity_refit(const Kinetic_model& model, const std::vector<Parameter_bounds>& bounds,
                               std::optional<std::size_t> parameter, const Derived_constant* constant,
                               std::size_t solved, std::vector<double>& start) {
  if (parameter) {
    const std::size_t j = *parameter;
    return [&model, &bounds, &start, j](double value) -> std::optional<double> {
      std::vector<Parameter_bounds> held = bounds;
      held[j] = {value, value, true};
      start[j] = value;
      const double ssr = Refine_from(model, held, start);
      if (!std::isfinite(ssr)) return std::nullopt;
      return ssr;
    };
  }
  return [&model, &bounds, &start, constant, solved](double value) -> std::optional<double> {
    const Held_derived_model held_model(model, *constant, solved, value);
    std::vector<double> trial = start;
    if (!held_model.Complete(trial.data())) return std::nullopt;
    // The solved parameter follows the others: out of the refit's unknowns, free of its own bounds.
    std::vector<Parameter_bounds> held = bounds;
    held[solved] = {trial[solved], trial[solved], true};
    const double ssr = Refine_from(held_model, held, trial);
    if (!std::isfinite(ssr) || !held_model.Complete(trial.data())) return std::nullopt;
    start = std::move(trial);
    return ssr;
  };
}

// One end of one quantity's profile: a rate constant (a parameter) or a derived constant.
struct Profile_task {
  std::optional<std::size_t> Parameter;
  std::optional<std::size_t> Derived;
  std::size_t Solved = 0;  // the parameter a derived constant is solved for
  Profile_search Search;
  int Direction = 0;
  Profile_end End;
};

// The task's search towards each end: the lower, then the upper.
void Add_both_ends(std::vector<Profile_task>& tasks, Profile_task task) {
  for (const int direction : {-1, 1}) {
    task.Direction = direction;
    tasks.push_back(task);
  }
}

// Finds the end of every task, each from p with its own warm start, on the pool's threads.
void Run_profile_tasks(const Kinetic_model& model, const std::vector<Parameter_bounds>& bounds,
                       const std::vector<double>& p, Work_pool* pool, std::vector<Profile_task>& tasks) {
  auto run = [&](std::size_t i) {
    Profile_task& task = tasks[i];
    std::vector<double> start = p;
    const Derived_constant* constant = task.Derived ? &model.Derived()[*task.Derived] : nullptr;
    task.End = Profile_end_of(Held_quantity_refit(model, bounds, task.Parameter, constant, task.Solved, start),
                              task.Search, task.Direction);
  };
  if (pool != nullptr && pool->Threads() > 1 && tasks.size() > 1) {
    pool->For_each(tasks.size(), run);
  } else {
    for (std::size_t i = 0; i < tasks.size(); ++i) run(i);
  }
}

// The profile-likelihood interval of every free rate constant and every derived constant (KD): each end
// where the SSR, refitted with the constant held (and for a derived constant the parameter it is solved
// for following the others), has risen by s² t(n-p)² above the minimum. Every end is its own search with
// its own warm start (the refit of the held value before), on the pool's threads.
void Profile_intervals(const Kinetic_model& model, const std::vector<Parameter_bounds>& bounds,
                       const std::vector<double>& p, Work_pool* pool, Global_fit_result& result) {
  const std::vector<Parameter>& parameters = model.Parameters();
  const Fit_statistics& s = result.Statistics;
  if (!s.Chi_square) return;
  const double dof = static_cast<double>(s.Points) - static_cast<double>(s.Free_variables);
  const double t = Student_t_quantile(0.975, dof);
  Profile_search common;
  common.Log_scale = true;
  common.Ssr_min = s.Ssr;
  common.Rise = *s.Chi_square * t * t;
  std::vector<Profile_task> tasks;
  for (std::size_t j = 0; j < parameters.size(); ++j) {
    if (parameters[j].Search != Scale::Log || Fixed(bounds[j]) || !Log_search(parameters[j], bounds[j])) continue;
    Profile_task task;
    task.Parameter = j;
    task.Search = common;
    task.Search.Estimate = p[j];
    task.Search.Min = bounds[j].Min;
    task.Search.Max = bounds[j].Max;
    const auto& se = s.Constants[j].Standard_error;
    task.Search.Step = se && p[j] > 0.0 ? *se / p[j] : 0.0;
    Add_both_ends(tasks, task);
  }
  for (std::size_t d = 0; d < model.Derived().size() && d < result.Derived.size(); ++d) {
    const Derived_constant& constant = model.Derived()[d];
    const std::optional<std::size_t> solved = Solved_parameter(model, constant, bounds, p);
    const double value = result.Derived[d].Value;
    if (!solved || !(value > 0.0)) continue;
    const auto [low, high] = Derived_range(constant, bounds, p);
    if (!(low > 0.0) || !(high < std::numeric_limits<double>::infinity())) continue;
    Profile_task task;
    task.Derived = d;
    task.Solved = *solved;
    task.Search = common;
    task.Search.Estimate = value;
    task.Search.Min = low;
    task.Search.Max = high;
    const auto& se = result.Derived[d].Standard_error;
    task.Search.Step = se ? *se / value : 0.0;
    Add_both_ends(tasks, task);
  }
  Run_profile_tasks(model, bounds, p, pool, tasks);
  for (const Profile_task& task : tasks) {
    Quantity_intervals& q = task.Parameter ? result.Intervals[*task.Parameter]
                                           : result.Derived_intervals[*task.Derived];
    (task.Direction < 0 ? q.Low_profile : q.High_profile) = task.End.Value;
    (task.Direction < 0 ? q.Low_beyond_bound : q.High_beyond_bound) = task.End.Beyond_bound;
  }
  // A constant whose interval reaches a bound is not determined by the data on that side.
  const auto note = [&](const std::string& name, const Quantity_intervals& q) {
    if (!q.Low_beyond_bound && !q.High_beyond_bound) return;
    std::string where;
    if (q.Low_beyond_bound && q.High_beyond_bound) {
      where = "both its bounds " + Number_text(*q.Low_profile) + " and " + Number_text(*q.High_profile);
    } else {
      where = std::string("its ") + (q.Low_beyond_bound ? "lower" : "upper") + " bound " +
              Number_text(q.Low_beyond_bound ? *q.Low_profile : *q.High_profile);
    }
    result.Notes.push_back(name + " is not determined by these data (its profile interval reaches " + where + ")");
  };
  for (std::size_t j = 0; j < parameters.size(); ++j) note(parameters[j].Label, result.Intervals[j]);
  for (std::size_t d = 0; d < model.Derived().size() && d < result.Derived_intervals.size(); ++d) {
    note(model.Derived()[d].Name, result.Derived_intervals[d]);
  }
}

// With the profiles, the correlated-noise interval of every shared parameter follows the SSR as well: its
// ends are the held values where the refitted SSR has risen by s² t² times the parameter's correlated-noise
// variance over its asymptotic one (the profile of a likelihood that takes the noise for independent,
// adjusted by that ratio); for one at a bound, which has neither, by the largest ratio of the others. The
// covariance's interval is symmetric and misses where the SSR is far from quadratic (a transport rate that
// the data barely tell from infinite).
void Correlated_noise_profiles(const Kinetic_model& model, const std::vector<Parameter_bounds>& bounds,
                               const std::vector<double>& p, Work_pool* pool, Global_fit_result& result) {
  const std::vector<Parameter>& parameters = model.Parameters();
  const Fit_statistics& s = result.Statistics;
  if (!s.Chi_square) return;
  const double dof = static_cast<double>(s.Points) - static_cast<double>(s.Free_variables);
  const double t = Student_t_quantile(0.975, dof);
  std::vector<double> ratio(parameters.size(), 0.0);
  double largest = 0.0;
  for (std::size_t j = 0; j < parameters.size(); ++j) {
    const std::optional<double>& se = s.Constants[j].Standard_error;
    const std::optional<double>& robust = result.Intervals[j].Robust_error;
    if (se && robust && *se > 0.0) ratio[j] = (*robust / *se) * (*robust / *se);
    largest = std::max(largest, ratio[j]);
  }
  if (!(largest > 0.0)) return;
  std::vector<Profile_task> tasks;
  for (std::size_t j = 0; j < parameters.size(); ++j) {
    if (parameters[j].Cycle >= 0 || Fixed(bounds[j])) continue;
    Profile_task task;
    task.Parameter = j;
    Profile_search& search = task.Search;
    search.Estimate = p[j];
    search.Min = bounds[j].Min;
    search.Max = bounds[j].Max;
    search.Log_scale = Log_search(parameters[j], bounds[j]);
    const std::optional<double>& se = result.Intervals[j].Robust_error;
    search.Step = se ? (search.Log_scale && p[j] > 0.0 ? t * *se / p[j] : t * *se) : 0.0;
    search.Ssr_min = s.Ssr;
    search.Rise = *s.Chi_square * t * t * (ratio[j] > 0.0 ? ratio[j] : largest);
    Add_both_ends(tasks, task);
  }
  // Each derived constant (KD) held as its own profile holds it, the rise scaled by its own ratio.
  for (std::size_t d = 0; d < model.Derived().size() && d < result.Derived.size(); ++d) {
    const Derived_constant& constant = model.Derived()[d];
    const double value = result.Derived[d].Value;
    const std::optional<double>& se = result.Derived[d].Standard_error;
    const std::optional<double>& robust = result.Derived_intervals[d].Robust_error;
    const std::optional<std::size_t> solved = Solved_parameter(model, constant, bounds, p);
    if (!solved || !(value > 0.0) || !se || !robust || !(*se > 0.0)) continue;
    const auto [low, high] = Derived_range(constant, bounds, p);
    if (!(low > 0.0) || !(high < std::numeric_limits<double>::infinity())) continue;
    Profile_task task;
    task.Derived = d;
    task.Solved = *solved;
    Profile_search& search = task.Search;
    search.Estimate = value;
    search.Min = low;
    search.Max = high;
    search.Log_scale = true;
    search.Step = t * *robust / value;
    search.Ssr_min = s.Ssr;
    search.Rise = *s.Chi_square * t * t * (*robust / *se) * (*robust / *se);
    Add_both_ends(tasks, task);
  }
  Run_profile_tasks(model, bounds, p, pool, tasks);
  for (std::size_t k = 0; k + 1 < tasks.size(); k += 2) {
    // Both ends or neither: an interval with one end is no interval.
    if (!tasks[k].End.Value || !tasks[k + 1].End.Value) continue;
    Quantity_intervals& q = tasks[k].Parameter ? result.Intervals[*tasks[k].Parameter]
                                               : result.Derived_intervals[*tasks[k].Derived];
    q.Low_robust = tasks[k].End.Value;
    q.High_robust = tasks[k + 1].End.Value;
  }
}

// The permutation of the searched coordinates that the model's exchangeable pairs make, so that a
// position and its sites-swapped form are one start; none where the pairs' bounds differ (then the
// sites are not the same, as for the canonical order).
std::vector<std::size_t> Searched_exchange(const Kinetic_model& model, const Projected_cost& cost,
                                           const std::vector<Parameter_bounds>& bounds) {
  const std::vector<std::size_t>& searched = cost.Searched();
  std::vector<std::size_t> exchange(searched.size());
  for (std::size_t i = 0; i < exchange.size(); ++i) exchange[i] = i;
  for (const auto& [a, b] : model.Exchangeable()) {
    if (bounds[a].Min != bounds[b].Min || bounds[a].Max != bounds[b].Max) return {};
    const auto ia = std::find(searched.begin(), searched.end(), a);
    const auto ib = std::find(searched.begin(), searched.end(), b);
    if (ia == searched.end() || ib == searched.end()) continue;
    std::swap(exchange[static_cast<std::size_t>(ia - searched.begin())],
              exchange[static_cast<std::size_t>(ib - searched.begin())]);
  }
  return exchange;
}

// Two starts of the refinement closer than this share of the searched range in every parameter are one.
constexpr double kStart_separation = 0.1;

// Runs the swarm over the searched parameters; its best position, then the next best ones apart from
// it and each other, up to the options' starts; none when cancelled.
std::optional<std::vector<std::vector<double>>> Swarm_search(const Kinetic_model& model, const Projected_cost& cost,
                                                             const Global_fit_options& options,
                                                             const std::vector<Parameter_bounds>& bounds) {
  auto job = std::make_unique<Data_analyse>(options.Swarm);
  job->Bloc_set_val.clear();
  job->Borrowed_blocks = nullptr;
  job->Nb_bloc_donnee = 0;
  job->Statistics.reset();
  const std::size_t n = cost.Searched().size();
  job->nb_Var = static_cast<std::uint32_t>(n);
  job->Resize_nb_variable(static_cast<std::uint32_t>(n));
  for (std::size_t i = 0; i < n; ++i) {
    const Parameter_bounds& b = bounds[cost.Searched()[i]];
    job->All_val_Min[i] = cost.Log(i) ? std::log10(b.Min) : b.Min;
    job->All_val_Max[i] = cost.Log(i) ? std::log10(b.Max) : b.Max;
    job->Val_variable[i] = true;
  }
  const Candidate_archive archive(cost, n);
  job->Cost = &archive;
  const Run_end end = options.Pool != nullptr ? Abatur(job, options.Seed, options.Cancel, *options.Pool)
                                              : Abatur(job, options.Seed, options.Cancel, 1U);
  if (end == Run_end::Cancelled) return std::nullopt;
  std::vector<double> best(job->All_val_Result.begin(), job->All_val_Result.begin() + static_cast<std::ptrdiff_t>(n));
  return archive.Distinct({std::move(best)}, std::max<std::size_t>(options.Refinement_starts, 1), job->All_val_Min,
                          job->All_val_Max, kStart_separation, Searched_exchange(model, cost, bounds));
}

// Whether the value lies on a bound, within the statistics' own tolerance.
int Bound_side(const Parameter& parameter, const Parameter_bounds& b, double value) {
  if (Fixed(b)) return 0;
  if (Log_search(parameter, b) && value > 0.0) {
    const double range = std::log(b.Max) - std::log(b.Min);
    if (std::log(value) - std::log(b.Min) <= At_bound_tolerance * range) return -1;
    if (std::log(b.Max) - std::log(value) <= At_bound_tolerance * range) return 1;
    return 0;
  }
  // Towards an infinite bound the tolerance is none: only the bound itself counts.
  const double width = b.Max - b.Min;
  const double tolerance = std::isfinite(width) ? At_bound_tolerance * width : 0.0;
  if (std::isfinite(b.Min) && value - b.Min <= tolerance) return -1;
  if (std::isfinite(b.Max) && b.Max - value <= tolerance) return 1;
  return 0;
}

// Widens the default bound on the given side: a hundredfold for a rate constant, tenfold otherwise; a
// bound of 0 is a physical limit and stays. Returns false when it cannot widen.
bool Widen(const Parameter& parameter, Parameter_bounds& b, int side) {
  double& bound = side < 0 ? b.Min : b.Max;
  if (bound == 0.0 || b.Typed) return false;
  const double factor = parameter.Search == Scale::Log ? 100.0 : 10.0;
  if (parameter.Search == Scale::Log && bound > 0.0) {
    bound = side < 0 ? bound / factor : bound * factor;
  } else {
    bound *= factor;
  }
  return std::isfinite(bound);
}

// Every free parameter refined together on every point from p, the refinement's outcome in result;
// returns the sum of squares (the search returns the lowest point it found, its start included).
double Refine_on_every_point(const Kinetic_model& model, const std::vector<Parameter_bounds>& bounds,
                             const Global_fit_options& options, std::vector<double>& p, Global_fit_result& result) {
  const Full_problem problem(model, bounds, p, options.Pool);
  std::vector<double> u = problem.Unknowns_of(p);
  const Dense_outcome outcome = Minimise_dense(problem, problem.N(), u.data(), problem.Lower().data(),
                                               problem.Upper().data(), options.Refinement);
  result.Converged = outcome.Converged;
  result.Refine_iterations = outcome.Iterations;
  p = problem.Parameters_of(u.data());
  return outcome.Sum_squares;
}

// Exchangeable parameters (two sites) in the model's one order, so that a name means one thing.
void In_canonical_order(const Kinetic_model& model, const std::vector<Parameter_bounds>& bounds, std::vector<double>& p) {
  std::vector<double> min(bounds.size());
  std::vector<double> max(bounds.size());
  for (std::size_t j = 0; j < bounds.size(); ++j) {
    min[j] = bounds[j].Min;
    max[j] = bounds[j].Max;
  }
  model.Canonical_order(p.data(), min.data(), max.data());
}

// One pass: swarm, projection and refinement within the bounds; with an earlier pass's values (in
// narrower bounds), the refinement also starts from them, so that widening never loses a minimum.
bool Fit_once(const Kinetic_model& model, const Kinetic_model& swarm_model, const std::vector<Parameter_bounds>& bounds,
              const Global_fit_options& options, const std::vector<double>& earlier, Global_fit_result& result,
              double& ssr) {
  const Projected_cost swarm_cost(swarm_model, bounds);
  const Projected_cost full_cost(model, bounds);
  std::vector<double> position;
  std::vector<std::vector<double>> starts;
  if (!swarm_cost.Searched().empty()) {
    auto found = Swarm_search(swarm_model, swarm_cost, options, bounds);
    if (!found) return false;
    starts = std::move(*found);
    position = starts.front();
    if (!earlier.empty()) starts.push_back(swarm_cost.Position_of(earlier));
  }
  std::vector<double> p;
  result.Converged = true;
  result.Refine_iterations = 0;
  if (options.Refine && (&swarm_model != &model || starts.size() > 1) && !position.empty()) {
    // The minimum of the thinned curves first, where a pass costs little: the refinement on every point
    // then starts beside its own minimum and needs a few passes instead of many. Each start is refined
    // there, and the lowest goes on: a swarm's best may lie in a poorer basin than its runners-up. The
    // starts are refined at once on the fit's threads, each on its own.
    std::vector<std::pair<double, std::vector<double>>> ends(starts.size());
    auto refine = [&](std::size_t i) {
      std::vector<double> q;
      swarm_cost.Complete(starts[i].data(), q);
      const Full_problem thinned(swarm_model, bounds, q);
      std::vector<double> u = thinned.Unknowns_of(q);
      const Dense_outcome outcome = Minimise_dense(thinned, thinned.N(), u.data(), thinned.Lower().data(),
                                                   thinned.Upper().data(), options.Refinement);
      ends[i] = {outcome.Sum_squares, thinned.Parameters_of(u.data())};
    };
    if (options.Cancel != nullptr && options.Cancel->load(std::memory_order_relaxed)) return false;
    if (options.Pool != nullptr && options.Pool->Threads() > 1 && starts.size() > 1) {
      options.Pool->For_each(starts.size(), refine);
    } else {
      for (std::size_t i = 0; i < starts.size(); ++i) refine(i);
    }
    // The first of equal ones, so that the choice does not depend on the threads.
    const auto sum = [&](std::size_t i) {
      return std::isfinite(ends[i].first) ? ends[i].first : std::numeric_limits<double>::infinity();
    };
    std::size_t lowest = 0;
    for (std::size_t i = 1; i < ends.size(); ++i) {
      if (sum(i) < sum(lowest)) lowest = i;
    }
    position = full_cost.Position_of(ends[lowest].second);
  }
  ssr = full_cost.Complete(position.data(), p);
  if (options.Refine) {
    if (options.Cancel != nullptr && options.Cancel->load(std::memory_order_relaxed)) return false;
    ssr = Refine_on_every_point(model, bounds, options, p, result);
  }
  result.Values = std::move(p);
  In_canonical_order(model, bounds, result.Values);
  return true;
}

// The sum of squares per degree of freedom; 0 where there is none.
double Noise_variance(const Kinetic_model& model, const std::vector<Parameter_bounds>& bounds, double ssr) {
  const auto free = static_cast<std::size_t>(std::count_if(bounds.begin(), bounds.end(),
                                                           [](const Parameter_bounds& b) { return !Fixed(b); }));
  const std::size_t points = model.Cycles().Points();
  return points > free ? ssr / static_cast<double>(points - free) : 0.0;
}

}  // namespace

std::vector<Parameter_bounds> Default_bounds_of(const Kinetic_model& model) {
  std::vector<Parameter_bounds> bounds;
  for (const Parameter& parameter : model.Parameters()) bounds.push_back({parameter.Min, parameter.Max, false});
  return bounds;
}

double Sum_of_squares(const Kinetic_model& model, const std::vector<double>& p) {
  const Sizes sizes = Largest_cycle(model);
  std::vector<double> response(sizes.Points);
  double sum = 0.0;
  const std::vector<Cycle>& cycles = model.Cycles().Cycles;
  for (std::size_t c = 0; c < cycles.size(); ++c) {
    model.Evaluate(c, p.data(), response.data(), {});
    for (std::size_t k = 0; k < cycles[c].T.size(); ++k) {
      const double r = cycles[c].Y[k] - response[k];
      sum += r * r;
    }
  }
  return sum;
}

std::vector<double> Fitted_curve(const Kinetic_model& model, std::size_t c, const std::vector<double>& p) {
  std::vector<double> response(model.Cycles().Cycles[c].T.size());
  model.Evaluate(c, p.data(), response.data(), {});
  return response;
}

std::vector<double> Curve_at(const Kinetic_model& model, std::size_t c, const std::vector<double>& p,
                             const std::vector<double>& times, std::size_t association_points) {
  auto cycles = std::make_shared<Cycle_set>(model.Cycles());
  Cycle& cycle = cycles->Cycles[c];
  cycle.T = times;
  cycle.Y.assign(times.size(), 0.0);
  cycle.Association_points = std::min(association_points, times.size());
  const std::unique_ptr<Kinetic_model> drawn = model.On(cycles);
  return Fitted_curve(*drawn, c, p);
}

double Refine_from(const Kinetic_model& model, const std::vector<Parameter_bounds>& bounds, std::vector<double>& p) {
  const Full_problem problem(model, bounds, p);
  std::vector<double> u = problem.Unknowns_of(p);
  const Dense_outcome outcome =
      Minimise_dense(problem, problem.N(), u.data(), problem.Lower().data(), problem.Upper().data());
  p = problem.Parameters_of(u.data());
  return outcome.Sum_squares;
}

double Project_linear(const Kinetic_model& model, const std::vector<Parameter_bounds>& bounds, std::vector<double>& p) {
  const Projected_cost cost(model, bounds);
  const std::vector<double> position = cost.Position_of(p);
  return cost.Complete(position.data(), p);
}

Global_fit_result Fit_global(const Kinetic_model& model, std::vector<Parameter_bounds> bounds,
                             const Global_fit_options& options) {
  const auto start = std::chrono::steady_clock::now();
  Global_fit_result result;
  std::unique_ptr<Kinetic_model> thinned;
  if (options.Swarm_points > 0 && options.Refine) {
    thinned = model.On(std::make_shared<Cycle_set>(Thinned(model.Cycles(), options.Swarm_points)));
  }
  const Kinetic_model& swarm_model = thinned ? *thinned : model;
  const std::vector<Parameter>& parameters = model.Parameters();
  const auto exchangeable = model.Exchangeable();
  std::vector<double> earlier;
  double earlier_ssr = std::numeric_limits<double>::infinity();
  for (std::uint32_t round = 0;; ++round) {
    double ssr = 0.0;
    if (!Fit_once(model, swarm_model, bounds, options, earlier, result, ssr)) {
      result.Cancelled = true;
      break;
    }
    // Wider bounds hold the earlier minimum too: a pass that ends higher goes on from it instead, on
    // every point, into the room the widening made.
    if (!earlier.empty() && !(ssr <= earlier_ssr)) {
      result.Values = earlier;
      ssr = earlier_ssr;
      if (options.Refine) {
        if (options.Cancel != nullptr && options.Cancel->load(std::memory_order_relaxed)) {
          result.Cancelled = true;
          break;
        }
        ssr = Refine_on_every_point(model, bounds, options, result.Values, result);
        In_canonical_order(model, bounds, result.Values);
      }
    }
    const double gain = earlier.empty() ? std::numeric_limits<double>::infinity() : earlier_ssr - ssr;
    earlier = result.Values;
    earlier_ssr = ssr;
    // A default bound that a value ends on may cut off the minimum: widen it and fit again. Once a
    // widening lowered the sum of squares by less than the noise's variance, the data cannot tell the
    // bound from beyond it (ktr towards no transport limit, a second step switched off): another
    // widening would only search further along a direction they do not determine.
    bool widened = false;
    if (round < options.Widenings && !(gain < Noise_variance(model, bounds, ssr))) {
      std::vector<bool> done(parameters.size(), false);
      for (std::size_t j = 0; j < parameters.size(); ++j) {
        const int side = Bound_side(parameters[j], bounds[j], result.Values[j]);
        if (side == 0 || done[j]) continue;
        const double old = side < 0 ? bounds[j].Min : bounds[j].Max;
        if (!Widen(parameters[j], bounds[j], side)) continue;
        widened = true;
        done[j] = true;
        const double now = side < 0 ? bounds[j].Min : bounds[j].Max;
        // Its twin of an exchangeable pair follows, so that the next pass may find the sites either way.
        std::string twin;
        for (const auto& [a, b] : exchangeable) {
          const std::size_t k = a == j ? b : b == j ? a : j;
          double& bound = side < 0 ? bounds[k].Min : bounds[k].Max;
          if (k == j || done[k] || bounds[k].Typed || bound != old) continue;
          bound = now;
          done[k] = true;
          twin = ", with " + parameters[k].Label + "'s,";
        }
        result.Notes.push_back(parameters[j].Label + " reached its default bound " + Number_text(old) +
                               ": widened to " + Number_text(now) + twin + " and fitted again");
      }
    }
    if (!widened) break;
  }
  result.Bounds = bounds;
  if (!result.Cancelled) {
    Point_cache cache;
    result.Statistics = Statistics_at(model, bounds, result.Values, cache, options.Pool);
    result.Notes.insert(result.Notes.end(), result.Statistics.Notes.begin(), result.Statistics.Notes.end());
    for (std::size_t j = 0; j < parameters.size(); ++j) {
      const int side = Bound_side(parameters[j], bounds[j], result.Values[j]);
      if (side != 0) {
        result.Notes.push_back(parameters[j].Label + " is at its " + (side < 0 ? "lower" : "upper") + " bound " +
                               Number_text(side < 0 ? bounds[j].Min : bounds[j].Max) +
                               ": not determined by these data within the bounds");
      }
    }
    for (const Derived_constant& constant : model.Derived()) {
      result.Derived.push_back(Derived_statistics_of(constant, result.Values, result.Statistics));
    }
    Correlated_noise_intervals(model, bounds, result.Values, cache, result);
    if (options.Profile) {
      Profile_intervals(model, bounds, result.Values, options.Pool, result);
      Correlated_noise_profiles(model, bounds, result.Values, options.Pool, result);
    }
    if (const std::string caution = Residual_caution(result.Residuals); !caution.empty()) {
      result.Notes.push_back(caution);
    }
    for (const Derived_constant& constant : model.Derived()) {
      double highest = 0.0;
      for (const Cycle& cycle : model.Cycles().Cycles) highest = std::max(highest, cycle.Concentration);
      const std::size_t d = static_cast<std::size_t>(&constant - model.Derived().data());
      if (constant.Name.starts_with("KD") && result.Derived[d].Value > 10.0 * highest) {
        result.Notes.push_back(constant.Name + " above 10 x the highest concentration is not determined");
      }
    }
    // Constants the data cannot tell apart: their errors are large and mean little.
    const std::size_t n = parameters.size();
    for (std::size_t i = 0; i < n; ++i) {
      for (std::size_t j = i + 1; j < n; ++j) {
        const std::optional<double>& r = result.Statistics.Correlation[i * n + j];
        if (r && std::abs(*r) > kIndistinct_correlation) {
          result.Notes.push_back(parameters[i].Label + " and " + parameters[j].Label +
                                 " are not separately determined by these data (correlation " + Number_text(*r) + ")");
        }
      }
    }
    if (!result.Converged) result.Notes.push_back("not converged");
  }
  result.Duration = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  return result;
}

}  // namespace Tessel::Kinetics
