#include "kinetics/heterogeneous_ligand.h"

#include <algorithm>
#include <cmath>

#include "kinetics/derived_constants.h"
#include "kinetics/model_layout.h"

// glibc declares its vector expm1 (libmvec) only under -ffast-math, which would also break the NaN
// and infinity comparisons; declaring it here is enough for the vectoriser (-fopenmp-simd
// -fno-math-errno on this file) to call it, as engine/models.cpp does for exp.
#pragma omp declare simd notinbranch
extern "C" double expm1(double) noexcept;

namespace Tessel::Kinetics {
namespace {

// rises[i] = -expm1(exponents[i]) for every i, in place, four at a time where the processor has AVX2:
// the two sites' exponentials at every point are most of a response's cost.
__attribute__((target_clones("avx2", "default")))
void Rises(double* values, std::size_t n) {
#pragma omp simd
  for (std::size_t i = 0; i < n; ++i) values[i] = -expm1(values[i]);
}

// Roles of site j (0 or 1) are kSite_roles * j + the site role; the instrument's follow.
enum Site_role { kKon, kKoff, kRmax, kS, kR0, kSite_roles };
enum Instrument_role { kRI = 2 * kSite_roles, kOffset, kDrift, kRoles };

// One site's 1:1 response at a cycle's concentration, with its derivatives by its own parameters.
struct Site {
  double ka, kd, rmax, s, r0;
  bool continuity;
  double conc, te;
  double k, fraction, fraction_ka, fraction_kd;
  double e_end, a_end, a_end_ka, a_end_kd;
  double r0_ka, r0_kd;
  int column[kSite_roles];  // of each site role in the cycle's Jacobian, -1 where absent

  void Prepare() {
    k = ka * conc + kd;
    fraction = k > 0.0 ? ka * conc / k : 0.0;
    fraction_ka = k > 0.0 ? conc * kd / (k * k) : 0.0;
    fraction_kd = k > 0.0 ? -ka * conc / (k * k) : 0.0;
    e_end = std::exp(-k * te);
    const double rise_end = -std::expm1(-k * te);
    a_end = fraction * rise_end;
    a_end_ka = fraction_ka * rise_end + fraction * te * conc * e_end;
    a_end_kd = fraction_kd * rise_end + fraction * te * e_end;
    if (continuity) {
      r0 = rmax * a_end + s * e_end;
      r0_ka = rmax * a_end_ka - s * te * conc * e_end;
      r0_kd = rmax * a_end_kd - s * te * e_end;
    } else {
      r0_ka = 0.0;
      r0_kd = 0.0;
    }
  }
};

// The name of site j's parameter: "Rmax1", "Rmax2".
std::string Site_name(const char* base, int j) {
  std::string name(base);
  name += static_cast<char>('1' + j);
  return name;
}

class Heterogeneous_ligand final : public Laid_out_model {
 public:
  Heterogeneous_ligand(const Terms& terms, std::shared_ptr<const Cycle_set> cycles, Phase_layout phases,
                       const std::vector<Parameter>* parameters)
      : Laid_out_model("heterogeneous ligand", terms, std::move(cycles), std::move(phases), kRoles) {
    Lay_out();
    Finish(parameters);
  }

  std::unique_ptr<Kinetic_model> On(std::shared_ptr<const Cycle_set> cycles) const override {
    return std::make_unique<Heterogeneous_ligand>(terms_, std::move(cycles), phases_, &Parameters());
  }

  void Evaluate(std::size_t c, const double* p, double* response, const Cycle_jacobian& jacobian) const override;
  void Advance(std::size_t j, const double* p, const int* column, std::size_t columns, double* x,
               double* gradient) const override;
  std::size_t States() const override { return 2; }

  // Site 1 is the one that dissociates more slowly: otherwise a fit could end with either site first,
  // and its constants would not name one site from one fit to the next.
  void Canonical_order(double* p, const double* min, const double* max) const override {
    const int koff1 = Role(0, kKoff);
    const int koff2 = Role(0, kSite_roles + kKoff);
    if (koff1 < 0 || koff2 < 0 || !(p[koff1] > p[koff2])) return;
    const auto pairs = Exchangeable();
    for (const auto& [a, b] : pairs) {
      if (min[a] != min[b] || max[a] != max[b]) return;
    }
    for (const auto& [a, b] : pairs) std::swap(p[a], p[b]);
  }

  std::vector<std::pair<std::size_t, std::size_t>> Exchangeable() const override {
    std::vector<std::pair<std::size_t, std::size_t>> pairs;
    for (std::size_t c = 0; c < cycles_->Cycles.size(); ++c) {
      for (int r = 0; r < kSite_roles; ++r) {
        const int a = Role(c, r);
        const int b = Role(c, kSite_roles + r);
        if ((a < 0) != (b < 0)) return {};
        if (a < 0) continue;
        const std::pair<std::size_t, std::size_t> pair{static_cast<std::size_t>(a), static_cast<std::size_t>(b)};
        if (std::find(pairs.begin(), pairs.end(), pair) == pairs.end()) pairs.push_back(pair);
      }
    }
    return pairs;
  }

 private:
  void Lay_out();
};

void Heterogeneous_ligand::Lay_out() {
  const std::size_t n = cycles_->Cycles.size();
  const bool any_association = Any(phases_.Association);
  int kons[2] = {-1, -1};
  int koffs[2] = {-1, -1};
  for (int j = 0; j < 2; ++j) {
    const int base = kSite_roles * j;
    if (any_association) {
      kons[j] = Add_global(Site_name("Kon", j), "1/(M*s)", Scale::Log, false, kKon_bounds);
      for (std::size_t c = 0; c < n; ++c) {
        if (phases_.Association[c]) Set(c, base + kKon, kons[j]);
      }
    }
    koffs[j] = Add_global(Site_name("Koff", j), "1/s", Scale::Log, false, kKoff_bounds);
    Set_all(base + kKoff, koffs[j]);
  }
  for (int j = 0; j < 2; ++j) {
    Add_scoped(kSite_roles * j + kRmax, terms_.Rmax == Rmax_scope::Local, Site_name("Rmax", j), "RU",
               Scale::Linear, true, scales_.Rmax, phases_.Association);
  }
  for (std::size_t c = 0; c < n; ++c) {
    if (!phases_.Dissociation[c] || (terms_.Start != Dissociation_start::Free && phases_.Association[c])) continue;
    for (int j = 0; j < 2; ++j) {
      Set(c, kSite_roles * j + kR0, Add_local(c, Site_name("R0", j), "RU", Scale::Linear, true, scales_.Level));
    }
  }
  for (std::size_t c = 0; c < n; ++c) {
    if (!Free_association_start(c)) continue;
    for (int j = 0; j < 2; ++j) {
      Set(c, kSite_roles * j + kS, Add_local(c, Site_name("S", j), "RU", Scale::Linear, true, scales_.Level));
    }
  }
  Add_instrument_terms(kRI, kOffset, kDrift);
  if (any_association) {
    // One KD per site: a single KD of two independent sites would describe neither.
    for (int j = 0; j < 2; ++j) {
      Derived_constant kd = Dissociation_constant_of(static_cast<std::size_t>(kons[j]), static_cast<std::size_t>(koffs[j]));
      kd.Name = Site_name("KD", j);
      derived_.push_back(std::move(kd));
    }
  }
}

void Heterogeneous_ligand::Advance(std::size_t j, const double* p, const int* column, std::size_t columns, double* x,
                                   double* gradient) const {
  const Cycle& cycle = cycles_->Cycles[j];
  const double start = cycle.Injection_start;
  const double end = cycle.Injection_end;
  const double last = cycle.T.back();
  const bool dissociation = phases_.Dissociation[j];
  for (int site = 0; site < 2; ++site) {
    const int base = kSite_roles * site;
    const auto at = [&](int role) { return Column_in(j, base + role, column); };
    double* g = gradient != nullptr ? gradient + static_cast<std::size_t>(site) * columns : nullptr;
    double& level = x[site];
    const auto restart = [&](int role) {
      Restart(j, base + role, static_cast<std::size_t>(site), p, column, columns, x, gradient);
    };
    if (Role(j, base + kS) >= 0) restart(kS);
    const double kd = Value_at(p, Role(j, base + kKoff));
    if (phases_.Association[j]) {
      const double conc = cycle.Concentration;
      const double ka = Value_at(p, Role(j, base + kKon));
      const double rmax = Value_at(p, Role(j, base + kRmax));
      const double tau = (dissociation ? end : last) - start;
      const double k = ka * conc + kd;
      const double fraction = k > 0.0 ? ka * conc / k : 0.0;
      const double e = std::exp(-k * tau);
      const double rise = -std::expm1(-k * tau);
      if (g != nullptr) {
        const double fraction_ka = k > 0.0 ? conc * kd / (k * k) : 0.0;
        const double fraction_kd = k > 0.0 ? -ka * conc / (k * k) : 0.0;
        for (std::size_t a = 0; a < columns; ++a) g[a] *= e;
        Add_column(g, at(kKon), rmax * (fraction_ka * rise + fraction * tau * conc * e) - level * tau * conc * e);
        Add_column(g, at(kKoff), rmax * (fraction_kd * rise + fraction * tau * e) - level * tau * e);
        Add_column(g, at(kRmax), fraction * rise);
      }
      level = rmax * fraction * rise + level * e;
    }
    if (dissociation) {
      if (Role(j, base + kR0) >= 0) restart(kR0);
      const double since = last - end;
      const double decay = std::exp(-kd * since);
      if (g != nullptr) {
        for (std::size_t a = 0; a < columns; ++a) g[a] *= decay;
        Add_column(g, at(kKoff), -since * level * decay);
      }
      level *= decay;
    }
  }
}

void Heterogeneous_ligand::Evaluate(std::size_t c, const double* p, double* response,
                                    const Cycle_jacobian& jacobian) const {
  const Cycle& cycle = cycles_->Cycles[c];
  const double start = cycle.Injection_start;
  const double end = cycle.Injection_end;
  const std::size_t columns = jacobian.Columns;
  // A later injection on its surface starts from what the earlier ones left on each site.
  const bool carried = Carried(c);
  double carried_start[2] = {0.0, 0.0};
  thread_local std::vector<double> carried_gradient;
  if (carried) {
    if (jacobian.Values != nullptr) carried_gradient.resize(2 * columns);
    Carried_start(c, p, carried_start, jacobian.Values != nullptr ? carried_gradient.data() : nullptr);
  }
  // The rate constants' columns, unless only the linear ones are wanted.
  const bool rates = !jacobian.Linear_only;
  Site sites[2];
  for (int j = 0; j < 2; ++j) {
    const int base = kSite_roles * j;
    Site& site = sites[j];
    site.ka = phases_.Association[c] ? Value_at(p, Role(c, base + kKon)) : 0.0;
    site.kd = Value_at(p, Role(c, base + kKoff));
    site.rmax = Value_at(p, Role(c, base + kRmax));
    site.s = carried ? carried_start[j] : Value_at(p, Role(c, base + kS));
    site.continuity = Role(c, base + kR0) < 0;
    site.r0 = Value_at(p, Role(c, base + kR0));
    site.conc = cycle.Concentration;
    site.te = end - start;
    site.Prepare();
    for (int r = 0; r < kSite_roles; ++r) site.column[r] = Column(c, base + r);
  }
  const bool instrument = Has_instrument();
  // Each site's exponential at the points of a block, from the injection start in the association and
  // from its end after it (1 + expm1 gives exp to within a rounding of 1, far below the noise): site j's
  // of point first + b at rises[j][b]. Blocks small enough to stay in the first-level cache, and on the
  // stack: a buffer of a whole curve per thread costs more in page faults and cache misses than it saves.
  constexpr std::size_t kBlock = 256;
  double rises[2][kBlock];
  const double* const gradient = carried_gradient.data();
  const std::size_t n = cycle.T.size();
  for (std::size_t first = 0; first < n; first += kBlock) {
    const std::size_t last = std::min(n, first + kBlock);
    for (std::size_t i = first; i < last; ++i) {
      const double t = cycle.T[i];
      const std::size_t b = i - first;
      switch (Phase_of(cycle, i)) {
        case Phase::Baseline:
          rises[0][b] = 0.0;
          rises[1][b] = 0.0;
          break;
        case Phase::Association:
          rises[0][b] = -sites[0].k * (t - start);
          rises[1][b] = -sites[1].k * (t - start);
          break;
        case Phase::Dissociation:
          rises[0][b] = -sites[0].kd * (t - end);
          rises[1][b] = -sites[1].kd * (t - end);
          break;
      }
    }
    Rises(rises[0], last - first);
    Rises(rises[1], last - first);
    for (std::size_t i = first; i < last; ++i) {
      const double t = cycle.T[i];
      const double since_start = t - start;
      double* row = jacobian.Values != nullptr ? jacobian.Values + i * columns : nullptr;
      if (row != nullptr) std::fill(row, row + columns, 0.0);
      const Phase phase = Phase_of(cycle, i);
      double y = instrument ? Instrument(c, phase, since_start, p, row) : 0.0;
      // Each site's start level's weight at this point.
      double weights[2] = {0.0, 0.0};
      for (int j = 0; j < 2; ++j) {
        const Site& s = sites[j];
        const auto col = [&s](int role) { return s.column[role]; };
        switch (phase) {
          case Phase::Baseline:
            y += s.s;
            weights[j] = 1.0;
            break;
          case Phase::Association: {
            const double rise = rises[j][i - first];
            const double e = 1.0 - rise;
            const double a = s.fraction * rise;
            y += s.rmax * a + s.s * e;
            weights[j] = e;
            if (row == nullptr) break;
            if (rates) {
              Set_column(row, col(kKon), s.rmax * (s.fraction_ka * rise + s.fraction * since_start * s.conc * e) -
                                             s.s * since_start * s.conc * e);
              Set_column(row, col(kKoff), s.rmax * (s.fraction_kd * rise + s.fraction * since_start * e) -
                                              s.s * since_start * e);
            }
            Set_column(row, col(kRmax), a);
            break;
          }
          case Phase::Dissociation: {
            const double since_end = t - end;
            const double e = 1.0 - rises[j][i - first];
            y += s.r0 * e;
            if (s.continuity) weights[j] = s.e_end * e;
            if (row == nullptr) break;
            if (rates) {
              Set_column(row, col(kKon), s.r0_ka * e);
              Set_column(row, col(kKoff), s.r0_kd * e - since_end * s.r0 * e);
            }
            if (s.continuity) Set_column(row, col(kRmax), s.a_end * e);
            Set_column(row, col(kR0), e);
            break;
          }
        }
        Set_column(row, col(kS), weights[j]);
      }
      if (carried) Add_carried(row, columns, gradient, 2, weights);
      response[i] = y;
    }
  }
}

}  // namespace

std::unique_ptr<Kinetic_model> Make_heterogeneous_ligand(const Terms& terms, std::shared_ptr<const Cycle_set> cycles) {
  Phase_layout phases = Phase_layout_of(*cycles);
  return std::make_unique<Heterogeneous_ligand>(terms, std::move(cycles), std::move(phases), nullptr);
}

}  // namespace Tessel::Kinetics
