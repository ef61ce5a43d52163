// How often the intervals of a fit hold the truth: synthetic data of every test type made from known
// constants, noise drawn again and again, each draw refined to its least-squares minimum from the truth,
// and for every constant and KD the share of draws whose 95 % interval (asymptotic, profile-likelihood,
// correlated-noise) holds the true value, with its binomial standard error, and the mean standard error
// against the spread of the estimates. Noise: white, or AR(1) with a given lag-1 correlation on 10 Hz curves.
// Not a Google Benchmark: a table of counts, run once (bench/README.md).
// Usage: coverage_sweep [--draws N] [--threads T] [--types 0123] [--noise white|ar1] [--rho R] [--sigma S]
//        [--hz H] [--seed S]

#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "engine/data_analyse.h"
#include "engine/job_statistics.h"
#include "engine/refine.h"

namespace {

using Tessel::Data_analyse;
using Set = Data_analyse::Ensemble_X_et_Y;

// Both tables are indexed by the type number, 0 to 3, and a row of kNames lists its constants in
// the order Truth returns them. Rows shorter than five end in null pointers, so a lookup must stay
// below the size of Truth(type).
const char* const kTypes[] = {"Kd", "Kon", "Koff", "Kon et Koff"};
const char* const kNames[4][5] = {{"Rmax", "Kd", "Rkd"},
                                  {"Rmax", "Kon", "Koff", "Rini"},
                                  {"Koff", "Rfinal"},
                                  {"Rmax", "Kon", "Koff", "Rini", "Rfinal"}};

// rho takes effect only with ar1 and has to stay within -1 to 1, because the noise takes the
// square root of 1 - rho². hz divides the time index, so it must be positive; it leaves the "Kd"
// set unchanged.
struct Options {
  int draws = 400;
  unsigned threads = std::thread::hardware_concurrency();
  std::string types = "0123";
  bool ar1 = false;
  double rho = 0.95;
  double sigma = 0.5;
  double hz = 1.0;  // points per second of the kinetic curves
  std::uint32_t seed = 1;
};

// These give KD = 2e-3 / 1e5 = 2e-8 M. The three concentrations are a quarter, one and four times
// that, so the plateaus above kRini are 20, 50 and 80 % of kRmax.
constexpr double kRmax = 100.0, kKon = 1e5, kKoff = 2e-3, kRkd = 2.0, kRini = 1.5, kRfinal = 3.0;
const double kConcentrations[] = {5e-9, 2e-8, 8e-8};

// The order of the values is a contract: the bounds in Exact_job, the names in kNames and the
// fitted constants in Sweep are all matched to it by index.
std::vector<double> Truth(std::uint32_t type) {
  switch (type) {
    case 0:
      return {kRmax, kKoff / kKon, kRkd};
    case 1:
      return {kRmax, kKon, kKoff, kRini};
    case 2:
      return {kKoff, kRfinal};
    default:
      return {kRmax, kKon, kKoff, kRini, kRfinal};
  }
}

// expm1 keeps the digits that 1 - exp(-x) loses when x is small. At c = 5e-9 the observed rate is
// 5e-4 + 2e-3 = 2.5e-3 /s, so x is only 0.0025 after one second. After 300 s the response is 1.5 +
// 20 * (1 - exp(-0.75)), about 12.05.
double Association(double t, double c) {
  const double kd = kKoff / kKon;
  return kRini + kRmax * c / (kd + c) * -std::expm1(-(kKon * c + kKoff) * t);
}

// The job with exact responses: 12 concentrations for "Kd"; for kinetics association 300 s and
// dissociation 600 s at the given rate, three concentrations.
Data_analyse Exact_job(std::uint32_t type, double hz) {
  Data_analyse job;
  job.Type_test = type;
  const std::vector<double> truth = Truth(type);
  job.nb_Var = static_cast<std::uint32_t>(truth.size());
  job.Resize_nb_variable(job.nb_Var);
  for (std::size_t v = 0; v < truth.size(); ++v) job.Val_variable[v] = true;
  // Each pair of bounds encloses the true constants, which Sweep uses as the starting point;
  // changing a constant above means checking it against these ranges.
  switch (type) {
    case 0:
      job.All_val_Min = {0.0, 1e-12, -100.0};
      job.All_val_Max = {1000.0, 1e-3, 100.0};
      break;
    case 1:
      job.All_val_Min = {0.0, 1e2, 1e-6, -100.0};
      job.All_val_Max = {1000.0, 1e8, 1.0, 100.0};
      break;
    case 2:
      job.All_val_Min = {1e-6, -100.0};
      job.All_val_Max = {1.0, 100.0};
      break;
    default:
      job.All_val_Min = {0.0, 1e2, 1e-6, -100.0, -100.0};
      job.All_val_Max = {1000.0, 1e8, 1.0, 100.0, 100.0};
  }
  const std::uint32_t blocks = type == 0 ? 1 : 3;
  job.Nb_bloc_donnee = blocks;
  job.Resize_Bloc_set_val(blocks);
  for (std::uint32_t b = 0; b < blocks; ++b) {
    // A "Kon et Koff" block holds two curves of one concentration, the association at index 0 and
    // the dissociation at index 1; the other types hold one curve per block.
    job.Resize_set_val_in_Bloc_set_val(b, type == 3 ? 2 : 1);
    const double c = kConcentrations[b];
    const auto fill = [&](Set& set, double seconds, bool dissociation) {
      // The extra point includes both ends of the time range: 300 s at 1 Hz gives 301 points, at
      // 10 Hz 3001.
      const auto n = static_cast<std::int32_t>(seconds * hz) + 1;
      set.resize_X_Y_Z(n);
      set.Z[0] = dissociation ? 0.0 : c;
      for (std::int32_t k = 0; k < n; ++k) {
        const double t = k / hz;
        set.X[static_cast<std::size_t>(k)] = t;
        // The dissociation clock restarts at zero, and its first value equals the association
        // response at 300 s. This holds for "Koff" as well, where the association itself is not
        // part of the job.
        set.Y[static_cast<std::size_t>(k)] = dissociation
                                                 ? kRfinal + (Association(300.0, c) - kRfinal) * std::exp(-kKoff * t)
                                                 : Association(t, c);
      }
    };
    auto& block = job.Bloc_set_val[b];
    if (type == 0) {
      Set& set = block[0];
      set.resize_X_Y_Z(12);
      set.Z[0] = 0.0;
      for (std::size_t k = 0; k < 12; ++k) {
        // Doubling from 1 nM gives 2048 nM at k = 11, about 0.05 to 102 times KD, so the curve
        // covers both its foot and its plateau.
        set.X[k] = 1e-9 * std::pow(2.0, static_cast<double>(k));
        set.Y[k] = kRmax * set.X[k] / (set.X[k] + kKoff / kKon) + kRkd;
      }
    } else if (type == 1) {
      fill(block[0], 300.0, false);
    } else if (type == 2) {
      fill(block[0], 600.0, true);
    } else {
      fill(block[0], 300.0, false);
      fill(block[1], 600.0, true);
    }
  }
  return job;
}

// One quantity's totals over all draws. Draws counted in missing add nothing to the hits or sums,
// so averages divide by draws - missing. The workers update it under the mutex in Sweep.
struct Tally {
  int asymptotic = 0, profile = 0, robust = 0, draws = 0, missing = 0;
  double sum = 0.0, sum2 = 0.0, se = 0.0, robust_se = 0.0;
};

// The ends count as inside, and an interval lacking either bound counts as a miss.
bool Holds(std::optional<double> low, std::optional<double> high, double truth) {
  return low && high && *low <= truth && truth <= *high;
}

void Sweep(std::uint32_t type, const Options& options) {
  const Data_analyse exact = Exact_job(type, options.hz);
  const std::vector<double> truth = Truth(type);
  // KD is derived where both Kon and Koff are fitted. It takes one extra slot after the constants,
  // at index truth.size().
  const bool has_kd = type == 1 || type == 3;
  const std::size_t quantities = truth.size() + (has_kd ? 1 : 0);
  std::vector<Tally> tallies(quantities);
  std::mutex mutex;
  std::atomic<int> next{0};
  std::atomic<int> unconverged{0};
  double lag1 = 0.0;
  const auto work = [&]() {
    // The shared counter hands each draw to one thread, and a thread stops once its number reaches
    // the requested count.
    for (int d = next++; d < options.draws; d = next++) {
      // Seeding by draw number rather than by thread gives a draw the same noise whatever the
      // number of threads.
      std::mt19937_64 random(options.seed * 1000003ULL + static_cast<std::uint64_t>(d) * 7919ULL + type);
      std::normal_distribution<double> normal(0.0, 1.0);
      // A fresh copy of the exact curves, so noise does not build up from draw to draw.
      Data_analyse job = exact;
      for (auto& block : job.Bloc_set_val) {
        for (Set& set : block) {
          // A stationary AR(1) per curve, of marginal standard deviation sigma.
          double e = normal(random) * options.sigma;
          for (double& y : set.Y) {
            if (options.ar1) {
              y += e;
              // Scaling the new part by sqrt(1 - rho²) keeps the variance at sigma²: rho² sigma² +
              // (1 - rho²) sigma². With the defaults its standard deviation is about 0.312 * 0.5 =
              // 0.156. The current e is added first, so the first point already has the full
              // sigma.
              e = options.rho * e + std::sqrt(1.0 - options.rho * options.rho) * options.sigma * normal(random);
            } else {
              y += options.sigma * normal(random);
            }
          }
        }
      }
      // Refine_result starts from these values and leaves the refined ones in their place, which
      // the statistics then use.
      job.All_val_Result = truth;
      const Tessel::Refine_outcome outcome = Tessel::Refine_result(job);
      // Such a draw is only counted here; it still enters the tallies below.
      if (!outcome.Search.Converged) ++unconverged;
      const Tessel::Job_statistics s = Tessel::Statistics_of(job, job.All_val_Result);
      // Fitting and statistics run outside the lock, which covers just the shared sums.
      std::lock_guard<std::mutex> lock(mutex);
      lag1 += s.Residuals.Lag1_autocorrelation.value_or(0.0) / options.draws;
      for (std::size_t q = 0; q < quantities; ++q) {
        Tally& tally = tallies[q];
        const bool kd = q == truth.size();
        const double value = kd ? (s.KD ? s.KD->Value : NAN) : job.All_val_Result[q];
        const double true_value = kd ? kKoff / kKon : truth[q];
        const std::optional<double> se = kd ? (s.KD ? s.KD->Standard_error : std::nullopt)
                                            : s.Fit.Constants[q].Standard_error;
        const std::optional<double> low = kd ? (s.KD ? s.KD->Interval_low : std::nullopt)
                                             : s.Fit.Constants[q].Interval_low;
        const std::optional<double> high = kd ? (s.KD ? s.KD->Interval_high : std::nullopt)
                                              : s.Fit.Constants[q].Interval_high;
        const Tessel::Quantity_intervals qi = kd ? s.KD_intervals.value_or(Tessel::Quantity_intervals{})
                                                 : s.Intervals[q];
        ++tally.draws;
        // This test also catches an absent KD, whose value is NAN and would spoil the sums.
        if (!se) {
          ++tally.missing;
          continue;
        }
        tally.sum += value;
        tally.sum2 += value * value;
        tally.se += *se;
        tally.robust_se += qi.Robust_error.value_or(0.0);
        tally.asymptotic += Holds(low, high, true_value) ? 1 : 0;
        tally.profile += Holds(qi.Low_profile, qi.High_profile, true_value) ? 1 : 0;
        tally.robust += Holds(qi.Low_robust, qi.High_robust, true_value) ? 1 : 0;
      }
    }
  };
  std::vector<std::thread> threads;
  // hardware_concurrency may return 0, hence at least one worker.
  for (unsigned t = 0; t < std::max(1U, options.threads); ++t) threads.emplace_back(work);
  for (std::thread& t : threads) t.join();

  std::printf(
      "\n\"%s\", %s noise (sd %.3g RU%s), %d draws, mean lag-1 autocorrelation of the residuals %.3f, "
      "refinements not converged %d\n",
      kTypes[type], options.ar1 ? "AR(1)" : "white", options.sigma,
      options.ar1 ? (", lag-1 " + std::to_string(options.rho)).c_str() : "", options.draws, lag1, unconverged.load());
  std::printf("%-8s %22s %22s %22s %12s %12s\n", "constant", "asymptotic %", "profile %", "correlated-noise %",
              "SE/spread", "rSE/spread");
  for (std::size_t q = 0; q < quantities; ++q) {
    const Tally& t = tallies[q];
    const int n = t.draws - t.missing;
    const auto cell = [n](int hits) {
      const double p = n > 0 ? static_cast<double>(hits) / n : 0.0;
      char text[64];
      // The binomial error in percent: 380 hits in 400 draws print as 95.0 ± 1.1.
      std::snprintf(text, sizeof text, "%5.1f ± %3.1f", 100.0 * p, n > 0 ? 100.0 * std::sqrt(p * (1.0 - p) / n) : 0.0);
      return std::string(text);
    };
    const double mean = n > 0 ? t.sum / n : 0.0;
    // The sample standard deviation of the estimates. A mean standard error divided by it is near
    // 1 when the reported errors match the real scatter.
    const double spread = n > 1 ? std::sqrt((t.sum2 - n * mean * mean) / (n - 1)) : 0.0;
    std::printf("%-8s %22s %22s %22s %12.3f %12.3f%s\n", q < truth.size() ? kNames[type][q] : "KD",
                cell(t.asymptotic).c_str(), cell(t.profile).c_str(), cell(t.robust).c_str(),
                spread > 0.0 ? t.se / n / spread : 0.0, spread > 0.0 ? t.robust_se / n / spread : 0.0,
                t.missing > 0 ? (" (" + std::to_string(t.missing) + " without an error)").c_str() : "");
  }
}

}  // namespace

int main(int argc, char** argv) {
  Options options;
  // Arguments are read in pairs of key and value. Any --noise value other than ar1 selects white
  // noise.
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string key = argv[i];
    const std::string value = argv[i + 1];
    if (key == "--draws")
      options.draws = std::atoi(value.c_str());
    else if (key == "--threads")
      options.threads = static_cast<unsigned>(std::atoi(value.c_str()));
    else if (key == "--types")
      options.types = value;
    else if (key == "--noise")
      options.ar1 = value == "ar1";
    else if (key == "--rho")
      options.rho = std::atof(value.c_str());
    else if (key == "--sigma")
      options.sigma = std::atof(value.c_str());
    else if (key == "--hz")
      options.hz = std::atof(value.c_str());
    else if (key == "--seed")
      options.seed = static_cast<std::uint32_t>(std::atoi(value.c_str()));
    else {
      std::fprintf(stderr, "unknown option %s\n", key.c_str());
      return 2;
    }
  }
  for (const char c : options.types) {
    // The range check keeps the type a valid index into the name tables. Tables print in the order
    // of the digits, and a repeated digit runs its sweep again.
    if (c >= '0' && c <= '3') Sweep(static_cast<std::uint32_t>(c - '0'), options);
  }
  return 0;
}
