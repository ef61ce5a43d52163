#include "engine/intervals.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace Tessel {
namespace {

// Two-sided p-value of a standard normal z.
double Normal_two_sided(double z) { return std::erfc(std::abs(z) / std::numbers::sqrt2); }

// Largest prewhitening coefficient: nearer 1 the filter's start-up term divides by almost nothing.
constexpr double kMax_lag1 = 0.999;

}  // namespace

void Residual_tests::Add(double r) {
  const double previous = previous_;
  previous_ = r;
  if (!std::isfinite(r)) return;
  squares_ += r * r;
  if (std::isfinite(previous)) lagged_ += r * previous;
  if (r == 0.0) return;
  const int sign = r > 0.0 ? 1 : -1;
  (sign > 0 ? positive_ : negative_) += 1;
  if (sign != last_sign_) ++runs_;
  last_sign_ = sign;
}

void Residual_tests::End_curve() {
  const double np = static_cast<double>(positive_);
  const double nm = static_cast<double>(negative_);
  const double n = np + nm;
  residuals_ += positive_ + negative_;
  if (n > 1.0) {
    expected_ += 2.0 * np * nm / n + 1.0;
    variance_ += 2.0 * np * nm * (2.0 * np * nm - n) / (n * n * (n - 1.0));
  } else if (n == 1.0) {
    expected_ += 1.0;
  }
  positive_ = 0;
  negative_ = 0;
  last_sign_ = 0;
  previous_ = std::nan("");
}

Residual_diagnostics Residual_tests::Result() const {
  Residual_tests copy = *this;
  copy.End_curve();
  Residual_diagnostics out;
  out.Residuals = copy.residuals_;
  out.Runs = copy.runs_;
  if (copy.squares_ > 0.0) {
    out.Lag1_autocorrelation = copy.lagged_ / copy.squares_;
  }
  if (out.Residuals > 0) {
    out.Expected_runs = copy.expected_;
  }
  if (copy.variance_ > 0.0) {
    out.Runs_z = (static_cast<double>(out.Runs) - copy.expected_) / std::sqrt(copy.variance_);
    out.Runs_p_value = Normal_two_sided(*out.Runs_z);
  }
  // Both tests at the 1 % level, so that white noise is flagged in about 2 % of fits.
  const bool runs = out.Runs_p_value && *out.Runs_p_value < 0.01;
  const bool lag1 =
      out.Lag1_autocorrelation && out.Residuals > 0 &&
      std::abs(*out.Lag1_autocorrelation) * std::sqrt(static_cast<double>(out.Residuals)) > 2.576;
  out.Structure = runs || lag1;
  return out;
}

Residual_diagnostics Diagnose_residuals(const std::vector<std::span<const double>>& curves) {
  Residual_tests tests;
  for (std::span<const double> curve : curves) {
    for (const double r : curve) tests.Add(r);
    tests.End_curve();
  }
  return tests.Result();
}

std::string Residual_caution(const Residual_diagnostics& diagnostics) {
  if (!diagnostics.Structure) return {};
  return "The residuals are not independent (lag-1 autocorrelation and runs test): the standard errors and "
         "intervals that assume independent noise are too narrow; use the correlated-noise intervals";
}

Profile_end Profile_end_of(const Held_refit& refit, const Profile_search& search, int direction) {
  Profile_end end;
  const bool log_scale = search.Log_scale && search.Min > 0.0 && search.Estimate > 0.0;
  const auto to_u = [log_scale](double v) { return log_scale ? std::log(v) : v; };
  const auto to_value = [log_scale](double u) { return log_scale ? std::exp(u) : u; };
  const double d = direction < 0 ? -1.0 : 1.0;
  const double limit_value = d < 0 ? search.Min : search.Max;
  const double u0 = to_u(search.Estimate);
  const double limit = to_u(limit_value);
  if (!(search.Rise > 0.0) || !std::isfinite(search.Rise) || !std::isfinite(u0) ||
      !(d * (limit - u0) >= 0.0)) {
    return end;
  }
  if (d * (limit - u0) == 0.0) {
    end.Value = limit_value;
    end.Beyond_bound = true;
    return end;
  }
  double step = search.Step > 0.0 && std::isfinite(search.Step) ? search.Step
                                                                : 0.1 * std::abs(limit - u0);
  if (!std::isfinite(step) || step <= 0.0) step = 0.1 * std::max(std::abs(u0), 1.0);
  const auto rise_at = [&](double u) -> std::optional<double> {
    ++end.Refits;
    const double value = u == limit ? limit_value : to_value(u);
    const std::optional<double> ssr = refit(value);
    if (!ssr || !std::isfinite(*ssr)) return std::nullopt;
    return std::max(*ssr - search.Ssr_min, 0.0);
  };

  // Out from the estimate until the rise is passed: the bracket [inside, outside].
  double inside = u0;
  double inside_rise = 0.0;
  double outside = u0;
  double outside_rise = 0.0;
  for (;;) {
    if (end.Refits >= search.Max_refits) return end;
    double u = inside + d * step;
    if (d * (u - limit) >= 0.0) u = limit;
    const std::optional<double> rise = rise_at(u);
    if (!rise) return end;
    if (*rise >= search.Rise) {
      outside = u;
      outside_rise = *rise;
      break;
    }
    if (u == limit) {
      end.Value = limit_value;
      end.Beyond_bound = true;
      return end;
    }
    // Near quadratic in the distance: a step that would reach the rise, within 1.5 to 4 times the
    // last.
    const double growth = *rise > 0.0 ? std::sqrt(search.Rise / *rise) * 1.1 : 4.0;
    step = std::abs(u - u0) * (std::clamp(growth, 1.5, 4.0) - 1.0);
    inside = u;
    inside_rise = *rise;
  }

  // The square root of the rise is nearly linear in the held value: regula falsi on it, halving
  // where it stalls (Illinois).
  const double target = std::sqrt(search.Rise);
  double fa = std::sqrt(inside_rise) - target;
  double fb = std::sqrt(outside_rise) - target;
  double a = inside;
  double b = outside;
  int side = 0;
  double best = b;
  double best_error = std::abs(outside_rise - search.Rise);
  while (end.Refits < search.Max_refits && best_error > 1e-3 * search.Rise &&
         std::abs(b - a) > 1e-12 * std::max(1.0, std::abs(a))) {
    double u = (a * fb - b * fa) / (fb - fa);
    if (!std::isfinite(u) || u <= std::min(a, b) || u >= std::max(a, b)) {
      u = 0.5 * (a + b);
    }
    const std::optional<double> rise = rise_at(u);
    if (!rise) return end;
    const double f = std::sqrt(*rise) - target;
    if (std::abs(*rise - search.Rise) < best_error) {
      best_error = std::abs(*rise - search.Rise);
      best = u;
    }
    if (f < 0.0) {
      a = u;
      fa = f;
      if (side == -1) fb *= 0.5;
      side = -1;
    } else {
      b = u;
      fb = f;
      if (side == 1) fa *= 0.5;
      side = 1;
    }
  }
  end.Value = best == limit ? limit_value : to_value(best);
  return end;
}

Profile_interval Profile_interval_of(const Held_refit& low, const Held_refit& high,
                                     const Profile_search& search) {
  return {Profile_end_of(low, search, -1), Profile_end_of(high, search, +1)};
}

void Point_sink::Curve(std::span<const double> rows, std::span<const double> residuals,
                       std::size_t nb, std::span<const std::size_t> columns) {
  const bool with_rows = !rows.empty();
  const std::size_t width = columns.empty() ? nb : columns.size();
  std::vector<double> row(with_rows && !columns.empty() ? nb : 0, 0.0);
  for (std::size_t k = 0; k < residuals.size(); ++k) {
    std::span<const double> given;
    if (with_rows && columns.empty()) {
      given = rows.subspan(k * nb, nb);
    } else if (with_rows) {
      for (std::size_t a = 0; a < width; ++a) row[columns[a]] = rows[k * width + a];
      given = row;
    }
    const double r = residuals[k];
    Point(given, std::isnan(r) ? std::nullopt : std::optional<double>(r));
  }
  End_curve();
}

namespace {

// Calls each(curve, k, row, residual) for every point of the pass, k counting within the curve.
template <class Each>
class Visiting_sink : public Point_sink {
 public:
  Visiting_sink(Each& each, bool rows) : each_(each), rows_(rows) {}
  bool Wants_rows() const override { return rows_; }
  void Point(std::span<const double> row, std::optional<double> residual) override {
    each_(curve_, k_++, row, residual ? *residual : std::nan(""));
  }
  void End_curve() override {
    if (k_ > 0) ++curve_;
    k_ = 0;
  }
  // The residuals alone, without a call per point.
  void Curve(std::span<const double> rows, std::span<const double> residuals, std::size_t nb,
             std::span<const std::size_t> columns) override {
    if (rows_) {
      Point_sink::Curve(rows, residuals, nb, columns);
      return;
    }
    for (const double r : residuals) each_(curve_, k_++, std::span<const double>(), r);
    End_curve();
  }
  std::size_t Curves() const { return curve_ + (k_ > 0 ? 1 : 0); }

 private:
  Each& each_;
  bool rows_;
  std::size_t curve_ = 0;
  std::size_t k_ = 0;
};

template <class Each>
std::size_t Visit(const Point_pass& pass, bool rows, Each each) {
  Visiting_sink<Each> sink(each, rows);
  pass(sink);
  return sink.Curves();
}

// The middle term's sum G = Σ_k b_k q_kᵀ over the rows b_k of each curve in turn, with
// q_k = γ(0) b_k / 2 + Σ_(1<=h<=L) γ(h) b_(k-h) + γ(L) S_k and S_k = ρ S_(k-1) + ρ b_(k-L-1) (the
// lags beyond the bandwidth, where γ falls as ρ^(h-L)). Rows come in blocks, each a run of the
// curve's rows: a block is laid out by column after the L + 1 rows before it, so that every lag is
// a plain offset and the sums run down columns; a column that is zero over the block (a parameter
// of another cycle) is passed over.
class Middle_term {
 public:
  Middle_term(std::size_t nb, std::size_t bandwidth, double rho)
      : nb_(nb),
        bandwidth_(bandwidth),
        history_(bandwidth + 1),
        rho_(rho),
        g_(nb * nb, 0.0),
        before_(nb * history_, 0.0),
        carried_(nb, 0.0),
        carried_active_(nb, 0.0),
        all_(nb) {
    for (std::size_t i = 0; i < nb; ++i) all_[i] = i;
  }

  // A new curve, with its autocovariances γ(0) to γ(L).
  void Start_curve(const double* weights) {
    weights_ = weights;
    std::fill(before_.begin(), before_.end(), 0.0);
    std::fill(carried_.begin(), carried_.end(), 0.0);
  }

  // The curve's next count rows, row-major, each of one value per entry of columns (the others 0);
  // every block of a curve has the same columns.
  void Add_rows(const double* rows, std::size_t count, std::span<const std::size_t> columns) {
    if (count == 0) return;
    const std::size_t width = columns.size();
    const std::size_t h = history_;
    const std::size_t length = h + count;
    work_.resize(width * length);
    q_.resize(width * count);
    active_.clear();
    for (std::size_t a = 0; a < width; ++a) {
      const std::size_t i = columns[a];
      double* e = &work_[a * length];
      std::copy_n(&before_[i * h], h, e);
      // Or-ed without a branch: most columns are looked through to their end.
      bool nonzero = carried_[i] != 0.0;
      for (std::size_t k = 0; k < h; ++k) nonzero |= e[k] != 0.0;
      for (std::size_t k = 0; k < count; ++k) {
        const double v = rows[k * width + a];
        e[h + k] = v;
        nonzero |= v != 0.0;
      }
      if (nonzero) active_.push_back(a);
    }
    const double half = 0.5 * weights_[0];
    for (const std::size_t a : active_) {
      const double* e = &work_[a * length];
      double* q = &q_[a * count];
      for (std::size_t k = 0; k < count; ++k) q[k] = half * e[h + k];
      for (std::size_t lag = 1; lag <= bandwidth_; ++lag) {
        const double w = weights_[lag];
        const double* lagged = e + h - lag;
        for (std::size_t k = 0; k < count; ++k) q[k] += w * lagged[k];
      }
    }
    // The carried sums are a recurrence down each column: the columns side by side, so that their
    // chains of dependent steps overlap.
    if (rho_ != 0.0) {
      const double tail = weights_[bandwidth_];
      const std::size_t m = active_.size();
      for (std::size_t x = 0; x < m; ++x) carried_active_[x] = carried_[columns[active_[x]]];
      for (std::size_t k = 0; k < count; ++k) {
        for (std::size_t x = 0; x < m; ++x) {
          const std::size_t a = active_[x];
          carried_active_[x] = rho_ * carried_active_[x] + rho_ * work_[a * length + k];
          q_[a * count + k] += tail * carried_active_[x];
        }
      }
      for (std::size_t x = 0; x < m; ++x) carried_[columns[active_[x]]] = carried_active_[x];
    }
    // Four partial sums per product, so that the additions do not wait on each other.
    for (const std::size_t a : active_) {
      const double* b = &work_[a * length + h];
      for (const std::size_t c : active_) {
        const double* q = &q_[c * count];
        double sum[4] = {0.0, 0.0, 0.0, 0.0};
        std::size_t k = 0;
        for (; k + 4 <= count; k += 4) {
          sum[0] += b[k] * q[k];
          sum[1] += b[k + 1] * q[k + 1];
          sum[2] += b[k + 2] * q[k + 2];
          sum[3] += b[k + 3] * q[k + 3];
        }
        for (; k < count; ++k) sum[0] += b[k] * q[k];
        g_[columns[a] * nb_ + columns[c]] += (sum[0] + sum[1]) + (sum[2] + sum[3]);
      }
    }
    // The last L + 1 rows for the next block.
    for (std::size_t a = 0; a < width; ++a) {
      std::copy_n(&work_[a * length + count], h, &before_[columns[a] * h]);
    }
  }

  // Every column in order, for rows of all nb values.
  std::span<const std::size_t> All() const { return all_; }

  // G + Gᵀ.
  std::vector<double> Sum() const {
    std::vector<double> meat(nb_ * nb_);
    for (std::size_t i = 0; i < nb_; ++i) {
      for (std::size_t j = 0; j < nb_; ++j) meat[i * nb_ + j] = g_[i * nb_ + j] + g_[j * nb_ + i];
    }
    return meat;
  }

 private:
  std::size_t nb_;
  std::size_t bandwidth_;
  std::size_t history_;  // L + 1 rows
  double rho_;
  const double* weights_ = nullptr;
  std::vector<double> g_;
  std::vector<double> before_;   // by column: the rows before the block, oldest first
  std::vector<double> carried_;  // S of the row before the block
  std::vector<double> carried_active_;
  std::vector<double> work_;  // by column of the block: the rows before, then the block
  std::vector<double> q_;
  std::vector<std::size_t> active_;  // the block's columns that are not all zero
  std::vector<std::size_t> all_;
};

// Feeds a pass's rows to the middle term: whole curves as they are, single points gathered in
// blocks.
class Middle_term_sink final : public Point_sink {
 public:
  Middle_term_sink(Middle_term& term, std::size_t nb, const std::vector<double>& near,
                   std::size_t lags)
      : term_(term), nb_(nb), near_(near), lags_(lags) {
    block_.reserve(kBlock * nb);
  }

  void Point(std::span<const double> row, std::optional<double> /*residual*/) override {
    Begin();
    for (std::size_t i = 0; i < nb_; ++i) block_.push_back(i < row.size() ? row[i] : 0.0);
    if (block_.size() == kBlock * nb_) Flush();
  }
  void End_curve() override {
    if (!started_) return;
    Flush();
    started_ = false;
    ++curve_;
  }
  void Curve(std::span<const double> rows, std::span<const double> residuals, std::size_t nb,
             std::span<const std::size_t> columns) override {
    const std::span<const std::size_t> used = columns.empty() ? term_.All() : columns;
    const bool inside = std::all_of(used.begin(), used.end(), [&](std::size_t i) { return i < nb_; });
    if (nb != nb_ || !inside || rows.size() != residuals.size() * used.size()) {
      Point_sink::Curve(rows, residuals, nb, columns);
      return;
    }
    if (!residuals.empty()) {
      Begin();
      Flush();
      term_.Add_rows(rows.data(), residuals.size(), used);
    }
    End_curve();
  }

 private:
  static constexpr std::size_t kBlock = 512;

  void Begin() {
    if (started_) return;
    started_ = true;
    term_.Start_curve(&near_[curve_ * lags_]);
  }
  void Flush() {
    term_.Add_rows(block_.data(), block_.size() / nb_, term_.All());
    block_.clear();
  }

  Middle_term& term_;
  std::size_t nb_;
  const std::vector<double>& near_;
  std::size_t lags_;
  std::vector<double> block_;
  std::size_t curve_ = 0;
  bool started_ = false;
};

}  // namespace

Correlated_noise Correlated_noise_meat(const Point_pass& pass, std::size_t nb, std::size_t fitted) {
  Correlated_noise out;
  // First pass: the residuals' lag-1 autocorrelation, pairs within a curve, and the curves'
  // lengths.
  double lagged = 0.0;
  double squares = 0.0;
  std::size_t present = 0;
  std::vector<std::size_t> lengths;
  {
    double previous = std::nan("");
    const std::size_t curves = Visit(
        pass, false, [&](std::size_t c, std::size_t k, std::span<const double>, double r) {
          if (c >= lengths.size()) lengths.resize(c + 1, 0);
          ++lengths[c];
          if (k == 0) previous = std::nan("");
          if (!std::isnan(r)) {
            ++present;
            squares += r * r;
            if (!std::isnan(previous)) lagged += r * previous;
          }
          previous = r;
        });
    lengths.resize(curves, 0);
  }
  const std::size_t curves = lengths.size();
  const std::size_t longest = curves > 0 ? *std::max_element(lengths.begin(), lengths.end()) : 0;
  if (!(squares > 0.0) || longest < 3 || present < 3 * curves) {
    return out;
  }
  // The sample autocorrelation of n residuals lies about (1 + 3ρ) / n below ρ. One that does not
  // differ from 0 at the 1 % level prewhitens nothing: the kernel takes what there is.
  double rho = lagged / squares;
  if (std::abs(rho) * std::sqrt(static_cast<double>(present)) < 2.576) {
    rho = 0.0;
  } else {
    rho += (1.0 + 3.0 * rho) * static_cast<double>(curves) / static_cast<double>(present);
  }
  rho = std::clamp(rho, -kMax_lag1, kMax_lag1);
  out.Lag1 = rho;

  // Prewhitened residuals e_k = r_k - ρ r_(k-1), none after a point without a residual; the first
  // of a curve scaled as the stationary start.
  const double start_scale = std::sqrt(1.0 - rho * rho);
  struct Whitening {
    double previous = std::nan("");
    double Next(std::size_t k, double r, double rho, double start_scale) {
      const double e = std::isnan(r) ? r : k == 0 ? r * start_scale : r - rho * previous;
      previous = r;
      return e;
    }
  };
  // Second pass: an AR(1) of what the filter left, for Andrews's bandwidth of the Bartlett kernel.
  double e_lagged = 0.0;
  double e_squares = 0.0;
  {
    Whitening white;
    double last_e = std::nan("");
    Visit(pass, false, [&](std::size_t, std::size_t k, std::span<const double>, double r) {
      const double e = white.Next(k, r, rho, start_scale);
      if (k == 0) last_e = std::nan("");
      if (!std::isnan(e)) {
        e_squares += e * e;
        if (!std::isnan(last_e)) e_lagged += e * last_e;
      }
      last_e = e;
    });
  }
  const double phi = e_squares > 0.0 ? std::clamp(e_lagged / e_squares, -0.97, 0.97) : 0.0;
  const double alpha = 4.0 * phi * phi / ((1.0 - phi) * (1.0 - phi) * (1.0 + phi) * (1.0 + phi));
  const double length = static_cast<double>(present) / static_cast<double>(curves);
  const auto bandwidth = static_cast<std::size_t>(
      std::min(std::floor(1.1447 * std::cbrt(alpha * length)), length / 4.0));
  out.Bandwidth = bandwidth;

  // Third pass: each curve's autocovariances of e up to the bandwidth, Bartlett-weighted.
  const std::size_t lags = bandwidth + 1;
  std::vector<double> gamma(curves * lags, 0.0);
  std::vector<std::size_t> counts(curves, 0);
  {
    Whitening white;
    std::vector<double> ring(lags, std::nan(""));
    Visit(pass, false, [&](std::size_t c, std::size_t k, std::span<const double>, double r) {
      const double e = white.Next(k, r, rho, start_scale);
      if (k == 0) std::fill(ring.begin(), ring.end(), std::nan(""));
      // One division per point: the ring is walked back from there.
      std::size_t at = k % lags;
      ring[at] = e;
      if (std::isnan(e)) return;
      ++counts[c];
      double* g = &gamma[c * lags];
      for (std::size_t lag = 0; lag <= bandwidth && lag <= k; ++lag) {
        const double before = ring[at];
        if (!std::isnan(before)) g[lag] += e * before;
        at = at == 0 ? lags - 1 : at - 1;
      }
    });
  }
  for (std::size_t c = 0; c < curves; ++c) {
    for (std::size_t lag = 0; lag < lags; ++lag) {
      gamma[c * lags + lag] *= counts[c] > 0
                                   ? (1.0 - static_cast<double>(lag) / static_cast<double>(lags)) /
                                         static_cast<double>(counts[c])
                                   : 0.0;
    }
  }

  // The noise's autocovariance at lag h is that of the AR(1) filter driven by e:
  // γ(h) = Σ_(|l|<=L) γ_e(l) ρ^|h-l| / (1 - ρ²); from the bandwidth L on it falls as ρ^(h-L) γ(L),
  // so that Σ_jk γ(|j-k|) b_j b_kᵀ needs the last L rows and one sum carried forward.
  const double scale = 1.0 / (1.0 - rho * rho);
  std::vector<double> near(curves * lags, 0.0);  // γ(h) for h = 0 to L
  for (std::size_t c = 0; c < curves; ++c) {
    const double* g = &gamma[c * lags];
    for (std::size_t h = 0; h < lags; ++h) {
      double sum = 0.0;
      for (std::size_t l = 0; l < lags; ++l) {
        sum += g[l] * std::pow(rho, std::abs(static_cast<double>(h) - static_cast<double>(l)));
        if (l > 0) sum += g[l] * std::pow(rho, static_cast<double>(h + l));
      }
      near[c * lags + h] = sum * scale;
    }
  }

  // Fourth pass: the middle term, lags up to the bandwidth from the rows before, the rest from
  // S_k = Σ_(j <= k-L-1) ρ^(k-j-L) b_j carried forward.
  {
    Middle_term term(nb, bandwidth, rho);
    Middle_term_sink sink(term, nb, near, lags);
    pass(sink);
    out.Meat = term.Sum();
  }
  out.Autocovariance = std::move(near);
  // The residuals spread less than the noise by the constants fitted to them.
  if (present > fitted) {
    const double correction = static_cast<double>(present) / static_cast<double>(present - fitted);
    for (double& entry : out.Meat) entry *= correction;
  }
  return out;
}

}  // namespace Tessel
