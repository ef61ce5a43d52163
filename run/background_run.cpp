#include "run/background_run.h"

#include <sched.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <fstream>
#include <sstream>
#include <thread>

#include "engine/abatur.h"
#include "engine/job_statistics.h"
#include "engine/birth.h"
#include "engine/refine.h"
#include "engine/swarm.h"
#include "store/messages.h"
#include "store/test_catalogue.h"
#include "run/results_file.h"

namespace Brenvale {

namespace {

const char* const kNoConcentration = "Error: Concentration must be > 0 M ";

// Message naming the file that a curve of a block comes from.
std::string No_file_message(const Test_type_row& type, std::size_t curve) {
  return std::string(type.Data_sets[curve].No_file_message);
}

// Points a curve really holds: its count, never beyond its lists.
std::size_t Curve_points(const list_donnee& curve) {
  return std::min<std::size_t>({curve.Nb_value, curve.Cli_Val_X.size(), curve.Cli_Val_Y.size()});
}

void Copy_curve(const list_donnee& curve, Tessel::Data_analyse::Ensemble_X_et_Y& set) {
  const std::size_t n = Curve_points(curve);
  set.resize_X_Y_Z(static_cast<std::int32_t>(n));
  std::copy_n(curve.Cli_Val_X.begin(), n, set.X.begin());
  std::copy_n(curve.Cli_Val_Y.begin(), n, set.Y.begin());
}

// The refusal of a time curve whose times go back (a file written in reverse order): its model starts at
// the first point, so such a curve would fit to other constants. Concentrations of "Kd" may come in any order.
std::optional<std::string> Times_go_back(const Test_type_row& type, std::size_t curve, const list_donnee& points,
                                         std::uint32_t block, std::uint32_t blocks, const Number_locale& locale) {
  if (type.Type == Test_type::Kd) return std::nullopt;
  const std::size_t n = Curve_points(points);
  for (std::size_t k = 1; k < n; ++k) {
    if (!(points.Cli_Val_X[k] < points.Cli_Val_X[k - 1])) continue;
    const std::string source = blocks > 1 ? " of source " + std::to_string(block + 1) : "";
    return "Error: The times of the " + std::string(type.Data_sets[curve].Name) + " curve" + source +
           " go back from " + Format_double(points.Cli_Val_X[k - 1], locale) + " to " +
           Format_double(points.Cli_Val_X[k], locale) + ": sort its file by time ";
  }
  return std::nullopt;
}

// Responses whose squares leave the range of doubles: a sum of squared residuals of 0 (1e-200) or one
// that overflows (1e150) would be reported as a fit. Every fit in this range was checked to reach the
// constants of the same curve in RU.
constexpr double kSmallest_response = 1e-100;
constexpr double kLargest_response = 1e100;

double Concentration(const list_donnee& curve) {
  return curve.Cli_Val_Z.empty() ? 0.0 : curve.Cli_Val_Z[0];
}

void Show_run_message(Tot_data& store, Run_sink& sink, const std::string& text) {
  store.String_dans_Box = text;
  sink.Show_message(text);
  store.Erreur_detecte = false;
}

bool Cancelled(const Run_inputs& inputs) {
  return inputs.cancel && inputs.cancel->load(std::memory_order_relaxed);
}

std::atomic<std::uint64_t> last_clock_ticks{0};

}  // namespace

void Run_sink::Show_message(const std::string& text) { Brenvale::Show_message(text); }

unsigned Usable_cores() {
  cpu_set_t set;
  if (sched_getaffinity(0, sizeof(set), &set) == 0 && CPU_COUNT(&set) > 0) {
    return static_cast<unsigned>(CPU_COUNT(&set));
  }
  return std::max(1U, std::thread::hardware_concurrency());
}

std::uint32_t Variable_count(std::uint16_t type_test) {
  const Test_type_row* type = Find_test_type(type_test);
  return type != nullptr ? static_cast<std::uint32_t>(type->Variables.size()) : 0;
}

std::optional<std::string> Response_scale_problem(double largest, const Number_locale& locale) {
  // Curves that are all zero are left to the fit, as their bounds are.
  if (!(largest > 0.0) || (largest >= kSmallest_response && largest <= kLargest_response)) return std::nullopt;
  return "Error: The largest response is " + Format_double(largest, locale) +
         ": give the responses in other units, so that the largest lies between " +
         Format_double(kSmallest_response, locale) + " and " + Format_double(kLargest_response, locale) + " ";
}

std::optional<std::string> Build_job_data(const Run_inputs& inputs, Tessel::Data_analyse& job) {
  const Tot_data& store = *inputs.store;
  const std::uint16_t type_test = store.Type_test;
  const Test_type_row* type = Find_test_type(type_test);
  if (type == nullptr) {
    return "Error: Unknown test type " + std::to_string(type_test) + " ";
  }
  const std::size_t curves = type->Data_sets.size();
  job.Type_test = Type_number(type->Type);
  job.Resize_Bloc_set_val(store.Nb_bloc_donnee);
  job.Nb_bloc_donnee = store.Nb_bloc_donnee;
  job.Size_set_val = static_cast<std::int32_t>(curves);
  // Without any block the engine would fit nothing and report it as a result.
  if (store.Nb_bloc_donnee == 0) {
    return No_file_message(*type, 0);
  }
  for (std::uint32_t b = 0; b < store.Nb_bloc_donnee; ++b) {
    if (curves > 1) {
      // Multi-source loads clear both paths after each source: there only the points below are checked.
      for (std::size_t slot = 0; slot < curves && inputs.source_number <= 1; ++slot) {
        if (inputs.reader.path_map[slot].empty()) {
          return No_file_message(*type, slot);
        }
      }
    } else if (!inputs.data_path_present && inputs.source_number <= 1) {
      return No_file_message(*type, 0);
    }
    const Rep_donnee_class* block = b < store.Rep_Bloc_donnee.size() ? &store.Rep_Bloc_donnee[b] : nullptr;
    for (std::size_t c = 0; c < curves; ++c) {
      if (block == nullptr || block->Rep_donnee.size() <= c || Curve_points(block->Rep_donnee[c]) == 0) {
        return No_file_message(*type, c);
      }
    }
    for (std::size_t c = 0; c < curves; ++c) {
      if (auto back = Times_go_back(*type, c, block->Rep_donnee[c], b, store.Nb_bloc_donnee, store.Locale_nombre))
        return back;
    }
    job.Resize_set_val_in_Bloc_set_val(b, static_cast<std::uint32_t>(curves));
    for (std::size_t c = 0; c < curves; ++c) {
      Copy_curve(block->Rep_donnee[c], job.Bloc_set_val[b][c]);
    }
    if (type->Concentration) {
      const double concentration = Concentration(block->Rep_donnee[0]);
      // A curve loaded without its concentration would be fitted as if no analyte flowed.
      if (!(concentration > 0.0)) {
        return std::string(kNoConcentration);
      }
      job.Bloc_set_val[b][0].Z[0] = concentration;
    }
  }
  double largest = 0.0;
  for (const auto& block : job.Bloc_set_val) {
    for (const auto& set : block) {
      for (const double y : set.Y) largest = std::max(largest, std::abs(y));
    }
  }
  if (auto problem = Response_scale_problem(largest, store.Locale_nombre)) return problem;
  for (std::size_t slot = 0; slot < curves; ++slot) {
    if (inputs.reader.saut_data[slot] == 0) {
      return "Error: Pass over Data of the " + std::string(type->Data_sets[slot].Name) +
             " file is 0, load the file again ";
    }
  }
  return std::nullopt;
}

void Write_settings_and_bounds(const Variable& set, std::uint16_t type_test, Tessel::Data_analyse& job) {
  const std::uint32_t n = Variable_count(type_test);
  // The engine indexes every per-variable vector by nb_Var, so it must be the type's count.
  job.nb_Var = n;
  job.Chance_mutation = set.Chance_mutation;
  job.Pourcent_Mutation = set.Pourcent_Mutation;
  job.Pourcent_Mutation_Genesis = set.Pourcent_Mutation_Genesis;
  job.Nb_itera_no_new = set.Nb_itera_no_new;
  job.Nb_Swarm_max = set.Nb_Swarm_max;
  job.Nb_Swarm_Initial = set.Nb_Swarm_Initial;
  job.Nb_Parti_par_Swarm_Initial = set.Nb_Parti_par_Swarm_Initial;
  job.Nb_Parti_par_Swarm_Min = set.Nb_Parti_par_Swarm_Min;
  job.Nb_Parti_par_Swarm_max = set.Nb_Parti_par_Swarm_max;
  job.Nb_Itera_Max = set.Nb_Itera_Max;
  job.Inertia_max = set.Inertia_max;
  job.Inertia_Min = set.Inertia_Min;
  job.Const_social = {set.Social_Min, set.Social_Initial, set.Social_Max};
  job.Const_cognitive = {set.Cognitive_Min, set.Cognitive_Initial, set.Cognitive_max};
  job.Const_constriction = {set.Contriction_Min, set.Contriction_Initial, set.Contriction_max};
  job.Resize_nb_variable(n);
  for (std::uint32_t i = 0; i < n; ++i) {
    job.All_val_Max[i] = i < set.All_val_Max.size() ? set.All_val_Max[i] : 0.0;
    job.All_val_Min[i] = i < set.All_val_Min.size() ? set.All_val_Min[i] : 0.0;
    job.Val_variable[i] = i < set.Val_variable.size() && set.Val_variable[i];
  }
}

void Read_results(const Tessel::Data_analyse& job, std::uint16_t type_test, Variable& set) {
  const std::uint32_t n = Variable_count(type_test);
  if (set.All_val_Result.size() < n) {
    set.change_size_list_All_val(set.All_val_Result, n);
  }
  for (std::uint32_t i = 0; i < n && i < job.All_val_Result.size(); ++i) {
    set.All_val_Result[i] = job.All_val_Result[i];
  }
  set.Meilleur_type_de_warm_Result = job.Meilleur_type_de_warm_Result != 0;
  set.Social_Result = job.Social_Result;
  set.Cognitive_Result = job.Cognitive_Result;
  set.Contriction_Result = job.Contriction_Result;
  set.Nb_Parti_Vivante_Result = job.Nb_Parti_Vivante_Result;
  set.Nb_Parti_Morte_Result = job.Nb_Parti_Morte_Result;
  set.Nb_Tour_depuis_Purge_Result = job.Nb_Tour_depuis_Purge_Result;
  set.Nb_Tour_Vivant_Result = job.Nb_Tour_Vivant_Result;
  set.Duration_Result = job.Duration_Result;
  set.Fit_Result = job.Fit_Result;
  set.R_square = job.R_square;
}

std::int32_t Parameter_set_for_repetition(std::int32_t r, std::int32_t total, bool directive_run,
                                          std::int32_t nb_ligne_in_import) {
  return (directive_run && nb_ligne_in_import == total) ? r : 0;
}

std::uint32_t Repetition_seed(const std::optional<std::uint32_t>& base, std::int32_t r) {
  if (base) {
    return *base + static_cast<std::uint32_t>(r);
  }
  using Ticks = std::chrono::duration<std::int64_t, std::ratio<1, 10000000>>;
  const auto now = static_cast<std::uint64_t>(
      std::chrono::duration_cast<Ticks>(std::chrono::system_clock::now().time_since_epoch()).count());
  // Two repetitions within one clock tick, or on two threads, must not share a seed.
  std::uint64_t last = last_clock_ticks.load();
  std::uint64_t next = 0;
  do {
    next = std::max(now, last + 1);
  } while (!last_clock_ticks.compare_exchange_weak(last, next));
  return static_cast<std::uint32_t>(next);
}

double Engine_memory_need(const Tessel::Data_analyse& job) {
  // Every heap block costs its bytes rounded up to 16 and a header of 16 bytes.
  const auto block = [](double bytes) { return bytes <= 0.0 ? 0.0 : std::ceil(bytes / 16.0) * 16.0 + 16.0; };
  const double nb_var = job.nb_Var;
  const double swarms = job.Nb_Swarm_max;
  const double particles = job.Nb_Parti_par_Swarm_max;
  const double values = block(nb_var * sizeof(double));
  const double particle = sizeof(Tessel::Particle) + 6.0 * values;
  const double swarm = sizeof(Tessel::Swarm) + 2.0 * values + block(particles * particle);
  const double candidates = std::max(particles, swarms);
  const double scratch = 2.0 * (block(candidates * sizeof(double)) + block(candidates * sizeof(std::int32_t)) +
                                block(candidates * sizeof(double)));
  const double genesis_pairs = block(static_cast<double>(job.Nb_Parti_par_Swarm_Initial) * sizeof(Tessel::Index_pair));
  // The list of living particles a fit on several threads hands out.
  const double living = block(swarms * particles * sizeof(Tessel::Index_pair));
  return block(swarms * sizeof(Tessel::Swarm)) + swarms * (swarm - sizeof(Tessel::Swarm)) + scratch + genesis_pairs +
         living;
}

double Data_memory_need(const Tessel::Data_analyse& job) {
  using Set = Tessel::Data_analyse::Ensemble_X_et_Y;
  const auto doubles = [](const std::vector<double>& values) {
    return static_cast<double>(values.capacity()) * sizeof(double);
  };
  const Block_list& blocks = job.Blocks();
  double bytes = static_cast<double>(blocks.capacity()) * sizeof(std::vector<Set>);
  for (const auto& block : blocks) {
    bytes += static_cast<double>(block.capacity()) * sizeof(Set);
    for (const Set& set : block) {
      bytes += doubles(set.X) + doubles(set.Y) + doubles(set.Z);
    }
  }
  return bytes;
}

double Physical_memory_bytes() {
  const long pages = sysconf(_SC_PHYS_PAGES);
  const long page_size = sysconf(_SC_PAGESIZE);
  if (pages <= 0 || page_size <= 0) {
    return 0.0;
  }
  return static_cast<double>(pages) * static_cast<double>(page_size);
}

Memory_limit Smallest_memory_limit(double physical_bytes, double address_space_bytes, double cgroup_bytes) {
  Memory_limit limit;
  const auto take = [&limit](double bytes, Memory_limit::Kind kind) {
    if (bytes > 0.0 && (limit.Bytes <= 0.0 || bytes < limit.Bytes)) {
      limit.Bytes = bytes;
      limit.Source = kind;
    }
  };
  take(physical_bytes, Memory_limit::Kind::Physical);
  take(address_space_bytes, Memory_limit::Kind::Address_space);
  take(cgroup_bytes, Memory_limit::Kind::Cgroup);
  return limit;
}

double Cgroup_limit_bytes(const std::string& text) {
  std::istringstream in(text);
  std::string word;
  in >> word;
  if (word.empty() || word.find_first_not_of("0123456789") != std::string::npos) {
    return 0.0;  // "max", or nothing readable
  }
  const double bytes = std::strtod(word.c_str(), nullptr);
  // cgroup v1 writes "no limit" as a number near 2^63.
  return bytes >= 9e18 ? 0.0 : bytes;
}

namespace {

std::string File_text(const std::string& path) {
  std::ifstream in(path);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// The smallest memory.max of the process's control group and of the groups above it (cgroup v2), or
// the memory controller's limit of cgroup v1; 0 when there is none.
double Cgroup_memory_limit() {
  double smallest = 0.0;
  const auto take = [&smallest](double bytes) {
    if (bytes > 0.0 && (smallest <= 0.0 || bytes < smallest)) smallest = bytes;
  };
  std::istringstream groups(File_text("/proc/self/cgroup"));
  std::string line;
  while (std::getline(groups, line)) {
    if (line.rfind("0::", 0) != 0) continue;
    std::string group = line.substr(3);
    for (;;) {
      take(Cgroup_limit_bytes(File_text("/sys/fs/cgroup" + group + "/memory.max")));
      if (group.empty() || group == "/") break;
      group = group.substr(0, group.rfind('/'));
    }
  }
  take(Cgroup_limit_bytes(File_text("/sys/fs/cgroup/memory/memory.limit_in_bytes")));
  return smallest;
}

}  // namespace

Memory_limit Process_memory_limit() {
  double address_space = 0.0;
  struct rlimit limit {};
  if (getrlimit(RLIMIT_AS, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY) {
    address_space = static_cast<double>(limit.rlim_cur);
  }
  return Smallest_memory_limit(Physical_memory_bytes(), address_space, Cgroup_memory_limit());
}

std::optional<std::string> Engine_memory_check(const Tessel::Data_analyse& job, const Memory_limit& limit,
                                               std::uint32_t jobs) {
  const double each = Engine_memory_need(job);
  const double data = Data_memory_need(job);
  const double need = data + each * std::max<std::uint32_t>(jobs, 1);
  // An unknown limit (0) lets the run go, as before the check.
  if (limit.Bytes <= 0.0 || need <= limit.Bytes) {
    return std::nullopt;
  }
  const auto gigabytes = [](double bytes) {
    const double tenths = std::ceil(bytes / 1e8);
    const auto whole = static_cast<unsigned long long>(tenths / 10.0);
    return std::to_string(whole) + "." + std::to_string(static_cast<int>(tenths - 10.0 * static_cast<double>(whole)));
  };
  std::string text = "Error: Not enough memory for this run: Max Nb Swarm " + std::to_string(job.Nb_Swarm_max) +
                     " x Max Nb Parti/Swarm " + std::to_string(job.Nb_Parti_par_Swarm_max) + " need " +
                     gigabytes(each) + " GB";
  if (jobs > 1) {
    text += " for each of " + std::to_string(jobs) + " jobs at once";
  }
  // Data of less than a tenth of a gigabyte would only clutter the text.
  const bool data_shown = data >= 1e8;
  if (data_shown) {
    text += " and " + gigabytes(data) + " GB for the data" + (jobs > 1 ? " they share" : "");
  }
  if (jobs > 1 || data_shown) {
    text += ", " + gigabytes(need) + " GB in all";
  }
  return text + Memory_limit_text(limit) + " ";
}

std::string Memory_limit_text(const Memory_limit& limit) {
  if (limit.Bytes <= 0.0) return {};
  const double tenths = std::ceil(limit.Bytes / 1e8);
  const auto whole = static_cast<unsigned long long>(tenths / 10.0);
  const std::string gigabytes =
      std::to_string(whole) + "." + std::to_string(static_cast<int>(tenths - 10.0 * static_cast<double>(whole)));
  switch (limit.Source) {
    case Memory_limit::Kind::Physical:
      return ", this computer has " + gigabytes + " GB";
    case Memory_limit::Kind::Address_space:
      return ", this process may use " + gigabytes + " GB (address space limit, ulimit -v)";
    case Memory_limit::Kind::Cgroup:
      return ", this process may use " + gigabytes + " GB (memory.max of its control group)";
  }
  return {};
}

std::string Results_file_failure_message(const std::string& path, std::int32_t lines_written,
                                         const std::string& reason) {
  return "Error: Results file cannot be written: " + path + (reason.empty() ? "" : " (" + reason + ")") +
         " ; result lines written by this run: " + std::to_string(lines_written) + " ";
}

std::string Fit_not_finite_message(std::int32_t r, double fit) {
  return "Error: Repetition " + std::to_string(static_cast<std::int64_t>(r) + 1) + " found no finite Fit Square (" +
         (std::isnan(fit) ? "NaN" : "Infinity") +
         "): the bounds or the measured values are too large for the model ";
}

Block_list Thinned_blocks(const Block_list& blocks, std::size_t max_points) {
  Block_list thinned(blocks.size());
  for (std::size_t b = 0; b < blocks.size(); ++b) {
    thinned[b].resize(blocks[b].size());
    for (std::size_t s = 0; s < blocks[b].size(); ++s) {
      const Tessel::Data_analyse::Ensemble_X_et_Y& set = blocks[b][s];
      Tessel::Data_analyse::Ensemble_X_et_Y& copy = thinned[b][s];
      const auto n = static_cast<std::size_t>(std::max<std::int32_t>(set.Taille_x_y, 0));
      if (n <= max_points || max_points < 2) {
        copy = set;
        continue;
      }
      copy.resize_X_Y_Z(static_cast<std::int32_t>(max_points));
      copy.Z = set.Z;
      for (std::size_t k = 0; k < max_points; ++k) {
        // Rounded to the nearest point, so the spacing stays even and the last point is the curve's last.
        const std::size_t i = (k * (n - 1) + (max_points - 1) / 2) / (max_points - 1);
        copy.X[k] = set.X[i];
        copy.Y[k] = set.Y[i];
      }
    }
  }
  return thinned;
}

std::shared_ptr<const Block_list> Swarm_curves(const Block_list& blocks, std::size_t swarm_points) {
  bool longer = false;
  for (const auto& block : blocks) {
    for (const auto& set : block) {
      longer = longer || set.Taille_x_y > static_cast<std::int64_t>(swarm_points);
    }
  }
  if (swarm_points == 0 || !longer) {
    return nullptr;
  }
  return std::make_shared<const Block_list>(Thinned_blocks(blocks, swarm_points));
}

Repetition_fit::Repetition_fit(bool refine, std::size_t swarm_points, unsigned threads)
    : refine_(refine), swarm_points_(swarm_points), threads_(threads) {}

void Repetition_fit::Share_swarm_curves(std::shared_ptr<const Block_list> curves) {
  swarm_blocks_ = std::move(curves);
  thinned_ = true;
}

Tessel::Run_end Repetition_fit::Run(std::unique_ptr<Tessel::Data_analyse>& job, std::uint32_t seed,
                                    const std::atomic<bool>* cancel) {
  if (threads_ > 1 && !pool_) {
    pool_ = std::make_unique<Tessel::Work_pool>(threads_);
  }
  const auto swarm = [&] {
    return pool_ ? Tessel::Abatur(job, seed, cancel, *pool_) : Tessel::Abatur(job, seed, cancel);
  };
  if (!refine_) {
    const Tessel::Run_end end = swarm();
    if (end == Tessel::Run_end::Completed) {
      Tessel::Statistics_options options;
      options.Pool = pool_.get();
      options.Profiles = profiles_;
      Set_fit_statistics(*job, options);
    }
    return end;
  }
  if (!thinned_) {
    swarm_blocks_ = Swarm_curves(job->Blocks(), swarm_points_);
    thinned_ = true;
  }
  Tessel::Run_end end = Tessel::Run_end::Completed;
  if (swarm_blocks_) {
    // The swarm only has to find the basin; the record reads its own curves again whatever happens.
    struct Lend_back {
      Tessel::Data_analyse& job;
      const Block_list* own;
      ~Lend_back() { job.Borrowed_blocks = own; }
    };
    const Lend_back restore{*job, job->Borrowed_blocks};
    job->Borrowed_blocks = swarm_blocks_.get();
    end = swarm();
  } else {
    end = swarm();
  }
  if (end == Tessel::Run_end::Completed) {
    Tessel::Refine_outcome outcome = Tessel::Refine_result(*job, {}, pool_.get());
    std::vector<Tessel::Bound_widening> widened;
    if (!built_in_.empty()) {
      widened = Widen_built_in_bounds(*job, built_in_, pool_.get(), outcome);
    }
    Tessel::Statistics_options options;
    options.Pool = pool_.get();
    options.Profiles = profiles_;
    // A search with no free variable made no step and has nothing to converge.
    Set_fit_statistics(*job, options, outcome.Search.Evaluations == 0 || outcome.Search.Converged, widened);
  }
  return end;
}

void Use_built_in_bounds(const Run_inputs& inputs, Repetition_fit& fit) {
  // A directive file's bounds are typed, whatever their numbers.
  fit.Set_built_in_bounds(inputs.directive_run ? std::vector<Built_in_bound>{} : inputs.built_in_bounds);
}

void Repetition_fit::Set_built_in_bounds(std::vector<Built_in_bound> bounds) { built_in_ = std::move(bounds); }

void Repetition_fit::Set_profiles(bool profiles) { profiles_ = profiles; }

std::vector<Tessel::Bound_widening> Widen_built_in_bounds(Tessel::Data_analyse& job,
                                                          const std::vector<Built_in_bound>& bounds,
                                                          Tessel::Work_pool* pool, Tessel::Refine_outcome& outcome) {
  std::vector<Tessel::Bound_widening> widened;
  const std::size_t nb = std::min({static_cast<std::size_t>(job.nb_Var), bounds.size(), job.All_val_Result.size(),
                                   job.All_val_Min.size(), job.All_val_Max.size(), job.Val_variable.size()});
  for (int round = 0; round < kMax_widenings; ++round) {
    const std::vector<Tessel::Variable_fit> variables = Tessel::Variable_fits(job, job.All_val_Result);
    bool any = false;
    for (std::size_t v = 0; v < nb; ++v) {
      const Tessel::Variable_fit& variable = variables[v];
      if (!variable.Free) continue;
      const int side = Tessel::Bound_reached(variable);
      const double factor = variable.Log_scale ? 100.0 : 10.0;
      double& max = job.All_val_Max[v];
      double& min = job.All_val_Min[v];
      if (side > 0 && bounds[v].Max && max > 0.0) {
        widened.push_back({v, true, max, max * factor});
        max *= factor;
        any = true;
      } else if (side < 0 && bounds[v].Min && min != 0.0) {
        const double to = min > 0.0 ? min / factor : min * factor;
        widened.push_back({v, false, min, to});
        min = to;
        any = true;
      }
    }
    if (!any) break;
    // Refined from the vector at the old bound, which the wider search only has to leave.
    outcome = Tessel::Refine_result(job, {}, pool);
  }
  return widened;
}

void Set_fit_statistics(Tessel::Data_analyse& job, const Tessel::Statistics_options& options,
                        std::optional<bool> converged, const std::vector<Tessel::Bound_widening>& widened) {
  job.Statistics.reset();
  if (!std::isfinite(job.Fit_Result) || job.All_val_Result.size() < job.nb_Var) {
    return;
  }
  auto statistics = std::make_shared<Tessel::Job_statistics>(Tessel::Statistics_of(job, job.All_val_Result, options));
  statistics->Refinement_converged = converged;
  statistics->Widened = widened;
  job.R_square = statistics->Fit.R_square.value_or(0.0);
  job.Statistics = std::move(statistics);
}

Fit_record Make_fit_record(std::int32_t r, std::int32_t k, std::uint32_t seed, const Tessel::Data_analyse& job,
                           const Variable& set, std::uint32_t n) {
  Fit_record record;
  record.Repetition = r + 1;
  record.Parameter_set = k;
  record.Seed = seed;
  record.Commentaire = set.Commentaire;
  record.Values.assign(set.All_val_Result.begin(),
                       set.All_val_Result.begin() + std::min<std::size_t>(n, set.All_val_Result.size()));
  if (job.Statistics) {
    record.Statistics = *job.Statistics;
  } else {
    record.Statistics.Fit.Ssr = job.Fit_Result;
  }
  record.Duration_Result = job.Duration_Result;
  return record;
}

void Run_analysis(const Run_inputs& inputs, Run_sink& sink) {
  if (Cancelled(inputs) || inputs.store == nullptr) {
    return;
  }
  Tot_data& store = *inputs.store;
  auto job = std::make_unique<Tessel::Data_analyse>();
  if (const auto message = Build_job_data(inputs, *job)) {
    Show_run_message(store, sink, *message);
    return;
  }
  const std::int32_t total = store.Nb_itera_a_faire;
  if (total <= 0) {
    return;
  }
  const std::int32_t last_set = Parameter_set_for_repetition(total - 1, total, inputs.directive_run,
                                                             store.nb_ligne_in_import);
  if (store.Central_variable.size() <= static_cast<std::size_t>(last_set)) {
    Show_run_message(store, sink, "Error: No parameter set for repetition " + std::to_string(last_set + 1) + " ");
    return;
  }
  const std::uint16_t type_test = store.Type_test;
  const std::uint32_t n = Variable_count(type_test);
  std::array<std::int32_t, 2> progress = {total, 0};
  std::int32_t lines_written = 0;
  const Memory_limit memory_limit = Process_memory_limit();
  Repetition_fit fit(inputs.refine, kSwarm_points_per_curve, inputs.threads);
  Use_built_in_bounds(inputs, fit);
  fit.Set_profiles(inputs.profiles);
  for (std::int32_t r = 0; r < total; ++r) {
    const auto k = static_cast<std::size_t>(
        Parameter_set_for_repetition(r, total, inputs.directive_run, store.nb_ligne_in_import));
    Variable& set = store.Central_variable[k];
    Write_settings_and_bounds(set, type_test, *job);
    sink.Show_bounds(std::vector<double>(job->All_val_Min.begin(), job->All_val_Min.begin() + n),
                     std::vector<double>(job->All_val_Max.begin(), job->All_val_Max.begin() + n));
    if (Cancelled(inputs)) {
      return;
    }
    // Settings pass the window's rules up to 4294967295 swarm slots of 2147483647 particles: such a job
    // would exhaust the machine inside the engine, so it stops here with what it would need.
    if (const auto message = Engine_memory_check(*job, memory_limit)) {
      Show_run_message(store, sink, *message);
      return;
    }
    const std::uint32_t seed = Repetition_seed(inputs.seed, r);
    job->Statistics.reset();
    if (inputs.engine) {
      inputs.engine(job, seed);
    } else {
      fit.Run(job, seed, inputs.cancel.get());
    }
    if (Cancelled(inputs)) {
      return;
    }
    // A row of infinities is no result: it is not saved, and the run says why it stops.
    if (!std::isfinite(job->Fit_Result)) {
      Show_run_message(store, sink, Fit_not_finite_message(r, job->Fit_Result));
      return;
    }
    // A fit from another engine call than the run's own gets its statistics here, while the data are at hand.
    if (!job->Statistics && !job->Blocks().empty()) {
      Tessel::Statistics_options options;
      options.Profiles = inputs.profiles;
      Set_fit_statistics(*job, options);
    }
    Read_results(*job, type_test, set);
    const Fit_record record = Make_fit_record(r, static_cast<std::int32_t>(k), seed, *job, set, n);
    if (store.Sauvegarde) {
      std::string reason;
      if (!Save_result_line(store, static_cast<std::int32_t>(k), type_test, inputs.directive_run, &reason)) {
        Show_run_message(store, sink, Results_file_failure_message(store.saved_path, lines_written, reason));
        return;
      }
      ++lines_written;
    } else {
      sink.Show_results(std::vector<double>(set.All_val_Result.begin(), set.All_val_Result.begin() + n));
    }
    if (Cancelled(inputs)) {
      return;
    }
    sink.Report_fit(record);
    progress[1] = r + 1;
    sink.Report_progress(progress);
  }
}

void Copy_run_results(const Tot_data& run_store, Tot_data& store) {
  const std::size_t sets = std::min(run_store.Central_variable.size(), store.Central_variable.size());
  for (std::size_t k = 0; k < sets; ++k) {
    const Variable& from = run_store.Central_variable[k];
    Variable& to = store.Central_variable[k];
    to.All_val_Result = from.All_val_Result;
    to.Meilleur_type_de_warm_Result = from.Meilleur_type_de_warm_Result;
    to.Social_Result = from.Social_Result;
    to.Cognitive_Result = from.Cognitive_Result;
    to.Contriction_Result = from.Contriction_Result;
    to.Nb_Parti_Vivante_Result = from.Nb_Parti_Vivante_Result;
    to.Nb_Parti_Morte_Result = from.Nb_Parti_Morte_Result;
    to.Nb_Tour_depuis_Purge_Result = from.Nb_Tour_depuis_Purge_Result;
    to.Nb_Tour_Vivant_Result = from.Nb_Tour_Vivant_Result;
    to.Duration_Result = from.Duration_Result;
    to.Fit_Result = from.Fit_Result;
    to.R_square = from.R_square;
  }
}

}  // namespace Brenvale
