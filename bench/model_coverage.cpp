// How often the kinetic models' 95 % intervals contain the constants the data were made with: titrations
// of every model (bench/model_truths.h) with white noise at 1 Hz and with AR(1) noise of lag-1
// correlation 0.95 and 0.99 at 10 Hz, fitted as tessel-fit --model fits them; for every constant and
// derived constant, the coverage of the asymptotic and of the correlated-noise interval, with its binomial
// standard error, and the ratio of the mean standard error to the spread of the estimates; then how many
// draws recover every constant within 3 standard errors. --single-cycle puts the five injections on one
// surface (single-cycle kinetics), with white noise at 1 Hz.
//
// Usage: model_coverage [--draws N] [--threads N] [--model NAME] [--noise white|0.95|0.99] [--seed S]
//        [--dump NAME] (one line per draw of that quantity: value, errors, whether each interval holds it)
//        [--profile] (fits with the profiles, whose correlated-noise intervals of the shared parameters
//        follow the SSR: a refit per step, so several times slower) [--single-cycle]
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "bench/model_truths.h"
#include "kinetics/global_fit.h"
#include "run/model_fit.h"

namespace {

using namespace Tessel::Kinetics;

struct Noise_case {
  const char* Name;
  double Step;  // s
  double Lag1;
};

// One quantity's interval of one fit.
struct Estimate {
  double Value = NAN;
  double Error = NAN;
  double Robust_error = NAN;
  bool Asymptotic = false;  // the interval holds the truth
  bool Robust = false;
  bool Converged = true;
};

}  // namespace

int main(int argc, char** argv) {
  int draws = 200;
  unsigned threads = std::max(1U, std::thread::hardware_concurrency());
  std::string only;
  std::string only_noise;
  std::string dump;
  std::uint32_t first_seed = 7000;
  bool profile = false;
  bool single_cycle = false;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--profile") == 0) {
      profile = true;
      continue;
    }
    if (std::strcmp(argv[i], "--single-cycle") == 0) {
      single_cycle = true;
      continue;
    }
    if (i + 1 >= argc) break;
    if (std::strcmp(argv[i], "--draws") == 0) draws = std::atoi(argv[i + 1]);
    if (std::strcmp(argv[i], "--threads") == 0) threads = static_cast<unsigned>(std::atoi(argv[i + 1]));
    if (std::strcmp(argv[i], "--model") == 0) only = argv[i + 1];
    if (std::strcmp(argv[i], "--noise") == 0) only_noise = argv[i + 1];
    if (std::strcmp(argv[i], "--seed") == 0) first_seed = static_cast<std::uint32_t>(std::atol(argv[i + 1]));
    if (std::strcmp(argv[i], "--dump") == 0) dump = argv[i + 1];
    ++i;
  }
  // On one surface only white noise at 1 Hz.
  if (single_cycle) only_noise = "white";
  const Noise_case cases[] = {{"white, 1 Hz", 1.0, 0.0}, {"AR(1) 0.95, 10 Hz", 0.1, 0.95}, {"AR(1) 0.99, 10 Hz", 0.1, 0.99}};
  std::printf(
      "model | noise | constant | draws | asymptotic coverage (SE) | correlated-noise coverage (SE) | mean SE / spread | "
      "mean correlated-noise SE / spread | without an error | not converged\n");
  for (const Bench::Truth& truth : Bench::Truths()) {
    if (!only.empty() && truth.Model != only) continue;
    for (const Noise_case& noise : cases) {
      if (!only_noise.empty() && (only_noise == "white") != (noise.Lag1 == 0.0)) continue;
      if (!only_noise.empty() && noise.Lag1 != 0.0 && std::atof(only_noise.c_str()) != noise.Lag1) continue;
      const std::string noise_name = std::string(noise.Name) + (single_cycle ? ", one surface" : "");
      const auto titration = [&](std::uint32_t seed) {
        return Bench::Make_titration(truth, seed, noise.Step, noise.Lag1, single_cycle);
      };
      // The quantities: every parameter, then every derived constant.
      const auto shape = Model_named(truth.Model)->Make({}, titration(1));
      std::vector<std::string> names;
      for (const Parameter& parameter : shape->Parameters()) names.push_back(parameter.Name);
      for (const Derived_constant& derived : shape->Derived()) names.push_back(derived.Name);
      const std::size_t nq = names.size();
      std::vector<Estimate> estimates(static_cast<std::size_t>(draws) * nq);
      std::atomic<int> next{0};
      std::atomic<int> recovered{0};  // draws with every constant within 3 standard errors
      std::vector<std::thread> pool;
      for (unsigned w = 0; w < threads; ++w) {
        pool.emplace_back([&] {
          for (int d = next++; d < draws; d = next++) {
            const auto model =
                Model_named(truth.Model)->Make({}, titration(first_seed + static_cast<std::uint32_t>(d)));
            const std::vector<double> p = Bench::Truth_vector(truth, *model);
            Global_fit_options options;
            options.Swarm = Brenvale::Model_swarm_settings();
            options.Seed = 1;
            options.Profile = profile;
            const Global_fit_result fit = Fit_global(*model, Default_bounds_of(*model), options);
            const std::size_t np = p.size();
            bool within = true;
            for (std::size_t q = 0; q < np; ++q) {
              const auto& se = fit.Statistics.Constants[q].Standard_error;
              within = within && se && std::abs(fit.Values[q] - p[q]) < 3.0 * *se;
            }
            recovered += within;
            for (std::size_t q = 0; q < nq; ++q) {
              Estimate& e = estimates[static_cast<std::size_t>(d) * nq + q];
              double truth_value = 0.0;
              std::optional<double> low, high, se;
              const Tessel::Quantity_intervals* r = nullptr;
              if (q < np) {
                truth_value = p[q];
                e.Value = fit.Values[q];
                low = fit.Statistics.Constants[q].Interval_low;
                high = fit.Statistics.Constants[q].Interval_high;
                se = fit.Statistics.Constants[q].Standard_error;
                r = &fit.Intervals[q];
              } else {
                const std::size_t k = q - np;
                std::vector<double> gradient(model->Derived()[k].Uses.size());
                truth_value = model->Derived()[k].Value(p.data(), gradient.data());
                e.Value = fit.Derived[k].Value;
                low = fit.Derived[k].Interval_low;
                high = fit.Derived[k].Interval_high;
                se = fit.Derived[k].Standard_error;
                r = &fit.Derived_intervals[k];
              }
              e.Error = se.value_or(NAN);
              e.Robust_error = r->Robust_error.value_or(NAN);
              e.Converged = fit.Converged;
              e.Asymptotic = low && high && *low <= truth_value && truth_value <= *high;
              e.Robust = r->Low_robust && r->High_robust && *r->Low_robust <= truth_value && truth_value <= *r->High_robust;
            }
          }
        });
      }
      for (std::thread& thread : pool) thread.join();
      for (std::size_t q = 0; q < nq; ++q) {
        double mean = 0.0, se = 0.0, robust_se = 0.0;
        int asymptotic = 0, robust = 0, with_error = 0, with_robust = 0, unconverged = 0;
        for (int d = 0; d < draws; ++d) {
          const Estimate& e = estimates[static_cast<std::size_t>(d) * nq + q];
          if (names[q] == dump) {
            std::printf("%s | %s | %s | draw %d | %.6g | %.4g | %.4g | %d | %d | %d\n", truth.Model.c_str(),
                        noise_name.c_str(), names[q].c_str(), d, e.Value, e.Error, e.Robust_error, e.Asymptotic,
                        e.Robust, e.Converged);
          }
          mean += e.Value;
          if (std::isfinite(e.Error)) {
            se += e.Error;
            ++with_error;
          }
          if (std::isfinite(e.Robust_error)) {
            robust_se += e.Robust_error;
            ++with_robust;
          }
          asymptotic += e.Asymptotic;
          robust += e.Robust;
          unconverged += e.Converged ? 0 : 1;
        }
        mean /= draws;
        se /= std::max(with_error, 1);
        robust_se /= std::max(with_robust, 1);
        double spread = 0.0;
        for (int d = 0; d < draws; ++d) {
          const double x = estimates[static_cast<std::size_t>(d) * nq + q].Value - mean;
          spread += x * x;
        }
        spread = std::sqrt(spread / (draws - 1));
        const auto rate = [draws](int count) { return static_cast<double>(count) / draws; };
        const auto binomial = [draws](double p) { return std::sqrt(p * (1.0 - p) / draws); };
        const double a = rate(asymptotic);
        const double r = rate(robust);
        std::printf("%s | %s | %s | %d | %.3f (%.3f) | %.3f (%.3f) | %.2f | %.2f | %d | %d\n", truth.Model.c_str(),
                    noise_name.c_str(), names[q].c_str(), draws, a, binomial(a), r, binomial(r), se / spread,
                    robust_se / spread, draws - with_error, unconverged);
      }
      std::printf("%s | %s | every constant within 3 SE | %d | %d of %d draws\n", truth.Model.c_str(),
                  noise_name.c_str(), draws, recovered.load(), draws);
      std::fflush(stdout);
    }
  }
  return 0;
}
