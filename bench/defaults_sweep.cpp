// How the built-in settings (store/defaults.h) were chosen: fits of random synthetic data sets of
// every test type, of the bundled examples and of the measured T200 titration, with the built-in
// bounds and candidate swarm sizes and iteration counts, each followed by the refinement as a run
// does it (Repetition_fit). For each candidate: how many fits reach their set's least-squares minimum
// and the median time of a fit. A set's minimum is the lowest Fit Square of the refinement from the
// constants the set was made with, of long swarm runs and of every candidate's fits.
// Not a Google Benchmark: a table of counts, run once (bench/README.md).
// Usage: defaults_sweep [--sets N] [--two-sites N] [--seeds S] [--random-starts N] [--threads T]
//        [--types 0123] [--only TEXT] [--candidates LIST] [--fixtures FOLDER] [--examples FOLDER]
// --sets: synthetic sets per type; --two-sites: sets of two binding sites per kinetic type;
// --random-starts: the refinement alone from N random starts per set; --only: sets whose name holds TEXT.
// LIST: candidates separated by commas, each "Pmax/Pmin/Pini/Smax/Sini/NoNew/Iterations", or
// "defaults" for the built-in settings of each type (default: those and three around them).

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <memory>
#include <mutex>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "engine/data_analyse.h"
#include "engine/refine.h"
#include "store/defaults.h"
#include "store/test_catalogue.h"
#include "run/background_run.h"

namespace {

using Brenvale::Test_type;
using Tessel::Data_analyse;
using Set = Data_analyse::Ensemble_X_et_Y;
using Block_list = Brenvale::Block_list;

// One data set to fit: its curves, the type, and the constants it was made with (empty for measured data).
struct Data_set {
  std::string name;
  Test_type type = Test_type::Kd;
  Block_list blocks;
  std::vector<double> truth;
  double minimum = INFINITY;
};

// Swarm sizes and iterations of one candidate; the other settings are the built-in ones.
struct Candidate {
  std::string name;
  bool defaults = false;  // the built-in settings of the set's type
  std::uint32_t parti_max = 0, parti_min = 0, parti_ini = 0, swarm_max = 0, swarm_ini = 0, no_new = 0, iterations = 0;
};

// ---------------------------------------------------------------------------------------------
// Synthetic sets

double Log_uniform(std::mt19937_64& rng, double low, double high) {
  return std::pow(10.0, std::uniform_real_distribution<double>(std::log10(low), std::log10(high))(rng));
}

double Uniform(std::mt19937_64& rng, double low, double high) {
  return std::uniform_real_distribution<double>(low, high)(rng);
}

Set Curve(const std::vector<double>& x, const std::vector<double>& y, double z = 0.0) {
  Set set;
  set.resize_X_Y_Z(static_cast<std::int32_t>(x.size()));
  set.X = x;
  set.Y = y;
  set.Z[0] = z;
  return set;
}

std::vector<double> Times(double duration) {
  std::vector<double> t;
  for (int k = 0; k <= static_cast<int>(duration); ++k) t.push_back(k);  // 1 Hz
  return t;
}

// Five concentrations in a three-fold series, the highest 2 to 30 times KD, raised where needed so that
// its association, over 300 s, comes to at least 40 % of its plateau: the titration an experimenter runs.
std::vector<double> Concentrations(std::mt19937_64& rng, double kon, double koff) {
  const double kd = koff / kon;
  double top = kd * Log_uniform(rng, 2.0, 30.0);
  const double kobs_needed = -std::log(1.0 - 0.4) / 300.0;
  if (kon * top + koff < kobs_needed) top = (kobs_needed - koff) / kon;
  std::vector<double> c;
  for (int i = 4; i >= 0; --i) c.push_back(top / std::pow(3.0, i));
  return c;
}

// A kinetic set: Kon 1e3-1e7 /M/s, Koff 1e-5-1e-1 /s, Rmax 10-1000 RU, levels within 2 % of Rmax,
// Gaussian noise of 0.1-2 % of Rmax; association 300 s and dissociation 600 s at 1 Hz (4,510 points).
// With two sites, a second interaction (Kon and Koff each up to a hundred times off, 20-80 % of the
// first's Rmax) adds its response: data that one site does not describe, as measured curves often are.
Data_set Kinetic_set(std::mt19937_64& rng, Test_type type, int index, bool two_sites) {
  const double kon = Log_uniform(rng, 1e3, 1e7);
  const double koff = Log_uniform(rng, 1e-5, 1e-1);
  const double rmax = Log_uniform(rng, 10.0, 1000.0);
  const double rini = Uniform(rng, -0.02, 0.02) * rmax;
  const double rfinal = Uniform(rng, -0.02, 0.02) * rmax;
  const double sigma = Log_uniform(rng, 1e-3, 2e-2) * rmax;
  const double kon2 = two_sites ? kon * Log_uniform(rng, 1e-2, 1e2) : kon;
  const double koff2 = two_sites ? koff * Log_uniform(rng, 1e-2, 1e2) : koff;
  const double rmax2 = two_sites ? rmax * Uniform(rng, 0.2, 0.8) : 0.0;
  std::normal_distribution<double> noise(0.0, sigma);
  const std::vector<double> c = Concentrations(rng, kon, koff);
  Data_set set;
  set.type = type;
  set.name = std::string(Brenvale::Test_type_of(type).Name) + (two_sites ? " two sites " : " synthetic ") +
             std::to_string(index);
  const std::vector<double> ta = Times(300.0);
  const std::vector<double> td = Times(600.0);
  // Response of one site during the association at time t, and its dissociation from there.
  const auto association = [&](double on, double off, double r, double molar, double t) {
    return r * molar / (off / on + molar) * (1.0 - std::exp(-(on * molar + off) * t));
  };
  for (double molar : c) {
    std::vector<double> ya;
    for (double t : ta) {
      ya.push_back(rini + association(kon, koff, rmax, molar, t) + association(kon2, koff2, rmax2, molar, t) +
                   noise(rng));
    }
    // The dissociation starts from the association's noiseless end.
    const double end1 = association(kon, koff, rmax, molar, ta.back());
    const double end2 = association(kon2, koff2, rmax2, molar, ta.back());
    std::vector<double> yd;
    for (double t : td) {
      yd.push_back(rfinal + (rini + end1 - rfinal) * std::exp(-koff * t) + end2 * std::exp(-koff2 * t) + noise(rng));
    }
    std::vector<Set> block;
    if (type == Test_type::Koff) {
      block.push_back(Curve(td, yd));
    } else {
      block.push_back(Curve(ta, ya, molar));
      if (type == Test_type::Kon_et_Koff) block.push_back(Curve(td, yd));
    }
    set.blocks.push_back(std::move(block));
  }
  if (two_sites) return set;  // no constants of the fitted model
  switch (type) {
    case Test_type::Kon:
      set.truth = {rmax, kon, koff, rini};
      break;
    case Test_type::Koff:
      set.truth = {koff, rfinal};
      break;
    default:
      set.truth = {rmax, kon, koff, rini, rfinal};
      break;
  }
  return set;
}

// A steady-state set: Kd 1e-10-1e-5 M, Rmax 10-1000 RU, offset within 5 % of Rmax, noise 0.1-2 % of
// Rmax; ten concentrations in a two-fold series, the highest 3 to 30 times Kd.
Data_set Affinity_set(std::mt19937_64& rng, int index) {
  const double kd = Log_uniform(rng, 1e-10, 1e-5);
  const double rmax = Log_uniform(rng, 10.0, 1000.0);
  const double rkd = Uniform(rng, -0.05, 0.05) * rmax;
  const double sigma = Log_uniform(rng, 1e-3, 2e-2) * rmax;
  std::normal_distribution<double> noise(0.0, sigma);
  const double top = kd * Log_uniform(rng, 3.0, 30.0);
  std::vector<double> x;
  std::vector<double> y;
  for (int i = 9; i >= 0; --i) {
    const double molar = top / std::pow(2.0, i);
    x.push_back(molar);
    y.push_back(rmax * molar / (molar + kd) + rkd + noise(rng));
  }
  Data_set set;
  set.type = Test_type::Kd;
  set.name = "Kd synthetic " + std::to_string(index);
  set.blocks.push_back({Curve(x, y)});
  set.truth = {rmax, kd, rkd};
  return set;
}

// ---------------------------------------------------------------------------------------------
// Measured and bundled sets

struct Xy {
  std::vector<double> x;
  std::vector<double> y;
};

// Lines 0, step, 2 step ... of a two-column file, as "Pass over Data" reads them.
Xy Read_curve(const std::string& path, std::size_t step) {
  Xy curve;
  std::ifstream in(path);
  double x = 0.0;
  double y = 0.0;
  for (std::size_t line = 0; in >> x >> y; ++line) {
    if (line % step != 0) continue;
    curve.x.push_back(x);
    curve.y.push_back(y);
  }
  if (curve.x.empty()) std::fprintf(stderr, "defaults_sweep: no points in %s\n", path.c_str());
  return curve;
}

struct Pair_file {
  std::string association;
  std::string dissociation;
  double molar = 0.0;
};

Data_set Pairs_set(const std::string& name, Test_type type, const std::vector<Pair_file>& pairs, std::size_t step) {
  Data_set set;
  set.name = name;
  set.type = type;
  for (const Pair_file& pair : pairs) {
    std::vector<Set> block;
    if (type != Test_type::Koff) {
      const Xy a = Read_curve(pair.association, step);
      block.push_back(Curve(a.x, a.y, pair.molar));
    }
    if (type != Test_type::Kon) {
      const Xy d = Read_curve(pair.dissociation, step);
      block.push_back(Curve(d.x, d.y));
    }
    set.blocks.push_back(std::move(block));
  }
  return set;
}

std::vector<Pair_file> T200_pairs(const std::string& folder) {
  std::vector<Pair_file> pairs;
  std::ifstream table(folder + "/cycles.tsv");
  std::string line;
  std::getline(table, line);
  while (std::getline(table, line)) {
    std::istringstream cells(line);
    std::string index, cycle, ug, molar, association, n_association, dissociation;
    if (cells >> index >> cycle >> ug >> molar >> association >> n_association >> dissociation) {
      pairs.push_back({folder + "/" + association, folder + "/" + dissociation, std::stod(molar)});
    }
  }
  return pairs;
}

std::vector<Pair_file> Example_pairs(const std::string& folder) {
  std::vector<Pair_file> pairs;
  for (int nm : {1, 3, 10, 30, 100}) {
    const std::string c = std::to_string(nm) + "nM.txt";
    pairs.push_back({folder + "/kinetics/assoc_" + c, folder + "/kinetics/dissoc_" + c, nm * 1e-9});
  }
  return pairs;
}

Data_set Single_curve_set(const std::string& name, const std::string& path) {
  Data_set set;
  set.name = name;
  set.type = Test_type::Kd;
  const Xy curve = Read_curve(path, 1);
  set.blocks.push_back({Curve(curve.x, curve.y)});
  return set;
}

// ---------------------------------------------------------------------------------------------
// Fits

double Largest_response(const Block_list& blocks) {
  double largest = 0.0;
  for (const auto& block : blocks) {
    for (const Set& s : block) {
      for (double y : s.Y) largest = std::max(largest, std::fabs(y));
    }
  }
  return largest;
}

std::unique_ptr<Data_analyse> Job(const Data_set& set, const Brenvale::Variable& parameters) {
  auto job = std::make_unique<Data_analyse>();
  job->Type_test = Brenvale::Type_number(set.type);
  job->Bloc_set_val = set.blocks;
  job->Nb_bloc_donnee = static_cast<std::uint32_t>(set.blocks.size());
  job->Size_set_val = static_cast<std::int32_t>(set.blocks.front().size());
  Brenvale::Write_settings_and_bounds(parameters, Brenvale::Type_number(set.type), *job);
  return job;
}

Brenvale::Variable Parameters(const Data_set& set, const Candidate& candidate) {
  Brenvale::Variable v = Brenvale::Default_parameter_set(set.type, Largest_response(set.blocks));
  if (!candidate.defaults) {
    v.Nb_Parti_par_Swarm_max = candidate.parti_max;
    v.Nb_Parti_par_Swarm_Min = candidate.parti_min;
    v.Nb_Parti_par_Swarm_Initial = candidate.parti_ini;
    v.Nb_Swarm_max = candidate.swarm_max;
    v.Nb_Swarm_Initial = candidate.swarm_ini;
    v.Nb_itera_no_new = candidate.no_new;
    v.Nb_Itera_Max = candidate.iterations;
  }
  return v;
}

struct Fit_outcome {
  double fit_square = 0.0;
  double seconds = 0.0;
};

Fit_outcome Fit(const Data_set& set, const Candidate& candidate, std::uint32_t seed) {
  auto job = Job(set, Parameters(set, candidate));
  Brenvale::Repetition_fit fit(true);
  const auto started = std::chrono::steady_clock::now();
  fit.Run(job, seed);
  const std::chrono::duration<double> spent = std::chrono::steady_clock::now() - started;
  return {job->Fit_Result, spent.count()};
}

// The refinement from the constants the set was made with, moved into the bounds.
double Refined_truth(const Data_set& set) {
  if (set.truth.empty()) return INFINITY;
  auto job = Job(set, Parameters(set, Candidate{"", true}));
  job->All_val_Result = set.truth;
  for (std::size_t v = 0; v < set.truth.size(); ++v) {
    job->All_val_Result[v] = std::clamp(set.truth[v], job->All_val_Min[v], job->All_val_Max[v]);
  }
  Tessel::Refine_result(*job);
  return job->Fit_Result;
}

// The refinement alone from a start drawn uniformly in the bounds, rate constants on a logarithmic scale.
double Refined_random_start(const Data_set& set, std::uint64_t seed) {
  auto job = Job(set, Parameters(set, Candidate{"", true}));
  std::mt19937_64 rng(seed);
  job->All_val_Result.assign(job->nb_Var, 0.0);
  for (std::size_t v = 0; v < job->nb_Var; ++v) {
    const double lo = job->All_val_Min[v];
    const double hi = job->All_val_Max[v];
    job->All_val_Result[v] = Tessel::Is_rate_constant(job->Type_test, v) ? Log_uniform(rng, lo, hi)
                                                                         : Uniform(rng, lo, hi);
  }
  Tessel::Refine_result(*job);
  return job->Fit_Result;
}

// Runs task(i) for i in [0, count) on threads threads.
template <class Task>
void In_parallel(std::size_t count, unsigned threads, Task task) {
  std::atomic<std::size_t> next{0};
  std::vector<std::thread> pool;
  for (unsigned t = 0; t < threads; ++t) {
    pool.emplace_back([&] {
      for (std::size_t i = next++; i < count; i = next++) task(i);
    });
  }
  for (std::thread& thread : pool) thread.join();
}

Candidate Parse_candidate(const std::string& text) {
  if (text == "defaults") return {"defaults", true};
  Candidate c;
  c.name = text;
  if (std::sscanf(text.c_str(), "%u/%u/%u/%u/%u/%u/%u", &c.parti_max, &c.parti_min, &c.parti_ini, &c.swarm_max,
                  &c.swarm_ini, &c.no_new, &c.iterations) != 7) {
    std::fprintf(stderr, "defaults_sweep: a candidate is Pmax/Pmin/Pini/Smax/Sini/NoNew/Iterations, not %s\n",
                 text.c_str());
    std::exit(2);
  }
  return c;
}

// The built-in settings, the smallest run (one particle, one iteration), the fewest particles the
// window allows with one iteration, and more iterations.
std::vector<Candidate> Default_candidates() {
  std::vector<Candidate> candidates = {{"defaults", true}};
  for (const char* text : {"1/1/1/1/1/1/1", "4/3/4/5/5/1/1", "4/3/4/5/5/10/20"}) {
    candidates.push_back(Parse_candidate(text));
  }
  return candidates;
}

}  // namespace

int main(int argc, char** argv) {
  int sets_per_type = 100;
  std::uint32_t random_starts = 0;
  int two_site_sets = 0;
  std::string only;  // sets whose name holds this text
  std::uint32_t seeds = 10;
  unsigned threads = 6;
  std::string types = "0123";
  std::string fixtures = TESSEL_T200_DIR;
  std::string examples = TESSEL_EXAMPLES_DIR;
  std::vector<Candidate> candidates = Default_candidates();
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string option = argv[i];
    const std::string value = argv[i + 1];
    if (option == "--sets") {
      sets_per_type = std::stoi(value);
    } else if (option == "--seeds") {
      seeds = static_cast<std::uint32_t>(std::stoul(value));
    } else if (option == "--random-starts") {
      random_starts = static_cast<std::uint32_t>(std::stoul(value));
    } else if (option == "--only") {
      only = value;
    } else if (option == "--two-sites") {
      two_site_sets = std::stoi(value);
    } else if (option == "--threads") {
      threads = static_cast<unsigned>(std::stoul(value));
    } else if (option == "--types") {
      types = value;
    } else if (option == "--fixtures") {
      fixtures = value;
    } else if (option == "--examples") {
      examples = value;
    } else if (option == "--candidates") {
      candidates.clear();
      std::istringstream list(value);
      std::string text;
      while (std::getline(list, text, ',')) candidates.push_back(Parse_candidate(text));
    } else {
      std::fprintf(stderr, "defaults_sweep: unknown option %s\n", option.c_str());
      return 2;
    }
  }

  // Every set, its type's fits counted apart.
  std::vector<Data_set> sets;
  std::mt19937_64 rng(20240611);
  const auto wanted = [&](Test_type type) {
    return types.find(char('0' + Brenvale::Type_number(type))) != std::string::npos;
  };
  const std::vector<Pair_file> t200 = T200_pairs(fixtures);
  const std::vector<Pair_file> bundled = Example_pairs(examples);
  if (wanted(Test_type::Kd)) {
    sets.push_back(Single_curve_set("Kd example", examples + "/kd/steady_state.txt"));
    sets.push_back(Single_curve_set("Kd T200 179 s", fixtures + "/steady_state_179s.txt"));
    for (int i = 0; i < sets_per_type; ++i) sets.push_back(Affinity_set(rng, i));
  }
  for (Test_type type : {Test_type::Kon, Test_type::Koff, Test_type::Kon_et_Koff}) {
    if (!wanted(type)) continue;
    const std::string name(Brenvale::Test_type_of(type).Name);
    sets.push_back(Pairs_set(name + " example", type, bundled, 1));
    sets.push_back(Pairs_set(name + " T200 step 10", type, t200, 10));
    if (type == Test_type::Kon_et_Koff) sets.push_back(Pairs_set(name + " T200 step 1", type, t200, 1));
    for (int i = 0; i < sets_per_type; ++i) sets.push_back(Kinetic_set(rng, type, i, false));
    for (int i = 0; i < two_site_sets; ++i) sets.push_back(Kinetic_set(rng, type, i, true));
  }

  if (!only.empty()) {
    std::erase_if(sets, [&](const Data_set& set) { return set.name.find(only) == std::string::npos; });
  }

  // Long swarm runs and the refinement from the truth first: each set's minimum.
  const Candidate reference = Parse_candidate("20/4/8/20/10/20/300");
  const std::uint32_t reference_seeds = 3;
  std::mutex lock;
  In_parallel(sets.size() * (reference_seeds + 1), threads, [&](std::size_t i) {
    Data_set& set = sets[i / (reference_seeds + 1)];
    const std::uint32_t r = static_cast<std::uint32_t>(i % (reference_seeds + 1));
    const double found = r == 0 ? Refined_truth(set) : Fit(set, reference, 1000 + r).fit_square;
    std::lock_guard guard(lock);
    set.minimum = std::min(set.minimum, found);
  });

  // Every candidate on every set with every seed.
  const std::size_t per_set = candidates.size() * seeds;
  std::vector<Fit_outcome> outcomes(sets.size() * per_set);
  In_parallel(outcomes.size(), threads, [&](std::size_t i) {
    const Data_set& set = sets[i / per_set];
    const Candidate& candidate = candidates[(i % per_set) / seeds];
    outcomes[i] = Fit(set, candidate, static_cast<std::uint32_t>(1 + i % seeds));
  });
  int below_reference = 0;
  for (std::size_t s = 0; s < sets.size(); ++s) {
    for (std::size_t k = 0; k < per_set; ++k) {
      const double found = outcomes[s * per_set + k].fit_square;
      if (found < sets[s].minimum * (1.0 - 1e-9)) ++below_reference;
      sets[s].minimum = std::min(sets[s].minimum, found);
    }
  }
  std::printf("%d fits went more than 1e-9 below the long runs' and the refined truth's minimum\n", below_reference);

  // The refinement alone from random starts: how often one start is enough.
  std::vector<double> random_found(sets.size() * random_starts);
  In_parallel(random_found.size(), threads,
              [&](std::size_t i) { random_found[i] = Refined_random_start(sets[i / random_starts], 7000 + i); });

  for (Test_type type : {Test_type::Kd, Test_type::Kon, Test_type::Koff, Test_type::Kon_et_Koff}) {
    if (!wanted(type)) continue;
    if (random_starts > 0) {
      int starts = 0;
      int reached = 0;
      for (std::size_t s = 0; s < sets.size(); ++s) {
        if (sets[s].type != type) continue;
        for (std::uint32_t k = 0; k < random_starts; ++k) {
          ++starts;
          reached += random_found[s * random_starts + k] <= sets[s].minimum * (1.0 + 1e-6);
        }
      }
      std::printf("\n\"%s\": the refinement alone from a random start reaches the minimum in %d of %d starts\n",
                  std::string(Brenvale::Test_type_of(type).Name).c_str(), reached, starts);
    }
    std::printf("\n\"%s\": %d synthetic sets, the example and T200, %u seeds each\n",
                std::string(Brenvale::Test_type_of(type).Name).c_str(), sets_per_type, seeds);
    std::printf("%-22s %9s %9s %11s %10s %8s  %s\n", "candidate", "at 1e-6", "at 1e-9", "worst", "median ms", "min ms",
                "sets missed");
    for (std::size_t c = 0; c < candidates.size(); ++c) {
      int fits = 0;
      int at6 = 0;
      int at9 = 0;
      double worst = 0.0;
      std::vector<double> seconds;
      std::string missed;
      for (std::size_t s = 0; s < sets.size(); ++s) {
        if (sets[s].type != type) continue;
        bool miss = false;
        for (std::uint32_t k = 0; k < seeds; ++k) {
          const Fit_outcome& o = outcomes[s * per_set + c * seeds + k];
          const double excess = (o.fit_square - sets[s].minimum) / sets[s].minimum;
          ++fits;
          at6 += excess <= 1e-6;
          at9 += excess <= 1e-9;
          miss = miss || excess > 1e-6;
          worst = std::max(worst, excess);
          seconds.push_back(o.seconds);
        }
        if (miss && missed.size() < 200) missed += (missed.empty() ? "" : "; ") + sets[s].name;
      }
      if (seconds.empty()) continue;
      std::sort(seconds.begin(), seconds.end());
      std::printf("%-22s %4d/%-4d %4d/%-4d %11.3g %10.2f %8.2f  %s\n", candidates[c].name.c_str(), at6, fits, at9, fits,
                  worst, seconds[seconds.size() / 2] * 1e3, seconds.front() * 1e3, missed.c_str());
    }
  }
  return 0;
}
