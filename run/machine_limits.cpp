/*
 * Estimates the memory a run will take, finds the tightest limit on the process and words the
 * refusal when the first exceeds the second. Sizes are bytes held in doubles, and a limit of 0
 * means unknown or not set, a convention that the limit readers, Smallest_memory_limit and
 * Engine_memory_check all rely on. The limits come from Linux interfaces: sysconf, getrlimit and
 * the control group files. Engine_memory_check takes its limit as an argument, so it can be tried
 * with any figure.
 */
#include "run/machine_limits.h"

#include <sched.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <sstream>
#include <thread>

#include "engine/birth.h"
#include "engine/swarm.h"

namespace Brenvale {

unsigned Usable_cores() {
  cpu_set_t set;
  // The affinity mask counts only the cores left to this process, which can be fewer than the
  // machine has. If the call fails, hardware_concurrency is used, and since that may return 0 the
  // result is raised to 1.
  if (sched_getaffinity(0, sizeof(set), &set) == 0 && CPU_COUNT(&set) > 0) {
    return static_cast<unsigned>(CPU_COUNT(&set));
  }
  return std::max(1U, std::thread::hardware_concurrency());
}

double Engine_memory_need(const Tessel::Data_analyse& job) {
  // Every heap block costs its bytes rounded up to 16 and a header of 16 bytes.
  const auto block = [](double bytes) { return bytes <= 0.0 ? 0.0 : std::ceil(bytes / 16.0) * 16.0 + 16.0; };
  const double nb_var = job.nb_Var;
  const double swarms = job.Nb_Swarm_max;
  const double particles = job.Nb_Parti_par_Swarm_max;
  // One array with a double per variable. With 5 variables it is 40 bytes, rounded up to 48, plus
  // the header: 64.
  const double values = block(nb_var * sizeof(double));
  const double particle = sizeof(Tessel::Particle) + 5.0 * values;
  const double swarm = sizeof(Tessel::Swarm) + 2.0 * values + block(particles * particle);
  // The work arrays are sized for the larger of the two counts, since they are taken to serve both
  // particles and swarms.
  const double candidates = std::max(particles, swarms);
  const double scratch = 2.0 * (block(candidates * sizeof(double)) + block(candidates * sizeof(std::int32_t)) +
                                block(candidates * sizeof(double)));
  const double genesis_pairs = block(static_cast<double>(job.Nb_Parti_par_Swarm_Initial) * sizeof(Tessel::Index_pair));
  // The list of living particles a fit on several threads hands out.
  const double living = block(swarms * particles * sizeof(Tessel::Index_pair));
  // The swarm objects sit in one block, counted first; their size is therefore subtracted from
  // each swarm's total so as not to count it twice.
  return block(swarms * sizeof(Tessel::Swarm)) + swarms * (swarm - sizeof(Tessel::Swarm)) + scratch + genesis_pairs +
         living;
}

double Data_memory_need(const Tessel::Data_analyse& job) {
  using Set = Tessel::Data_analyse::Ensemble_X_et_Y;
  // Capacity rather than size, because a vector holds its whole allocation even when part of it is
  // unused.
  const auto doubles = [](const std::vector<double>& values) {
    return static_cast<double>(values.capacity()) * sizeof(double);
  };
  const Tessel::Data_analyse::Block_list& blocks = job.Blocks();
  // Three levels are added up: the list of blocks, the sets of each block, and the values of each
  // set. Unlike the engine's estimate, this one leaves out rounding and headers.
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
  // sysconf returns -1 on failure; the 0 given back then makes Smallest_memory_limit ignore this
  // figure.
  if (pages <= 0 || page_size <= 0) {
    return 0.0;
  }
  return static_cast<double>(pages) * static_cast<double>(page_size);
}

Memory_limit Smallest_memory_limit(double physical_bytes, double address_space_bytes, double cgroup_bytes) {
  Memory_limit limit;
  const auto take = [&limit](double bytes, Memory_limit::Kind kind) {
    // A limit of 0 is skipped, and on a tie the earlier source stays. With 16e9 physical, no
    // address space limit and 2e9 for the control group, the result is 2e9 from Cgroup.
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
  // Only plain digits reach strtod, so signs, exponents and the locale's decimal separator play no
  // part.
  if (word.empty() || word.find_first_not_of("0123456789") != std::string::npos) {
    return 0.0;  // "max", or nothing readable
  }
  const double bytes = std::strtod(word.c_str(), nullptr);
  // cgroup v1 writes "no limit" as a number near 2^63.
  return bytes >= 9e18 ? 0.0 : bytes;
}

namespace {

// A file that cannot be opened gives an empty text, which Cgroup_limit_bytes reads as no limit.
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
    // The cgroup v2 entry starts with "0::"; lines of v1 controllers are skipped.
    if (line.rfind("0::", 0) != 0) continue;
    std::string group = line.substr(3);
    // A group is also bound by its parents, so the walk goes up to the root: "/a/b", then "/a",
    // then the empty path, which is read before the loop ends.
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
  // The soft limit is the one the kernel enforces; an infinite one leaves 0, that is, not set.
  if (getrlimit(RLIMIT_AS, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY) {
    address_space = static_cast<double>(limit.rlim_cur);
  }
  return Smallest_memory_limit(Physical_memory_bytes(), address_space, Cgroup_memory_limit());
}

std::optional<std::string> Engine_memory_check(const Tessel::Data_analyse& job, const Memory_limit& limit,
                                               std::uint32_t jobs) {
  const double each = Engine_memory_need(job);
  const double data = Data_memory_need(job);
  // The data is added once because the jobs share it, and 0 jobs count as 1. With 1 GB of data and
  // 2 GB for each of 3 jobs, the need is 7 GB.
  const double need = data + each * std::max<std::uint32_t>(jobs, 1);
  // An unknown limit (0) lets the run go, as before the check.
  if (limit.Bytes <= 0.0 || need <= limit.Bytes) {
    return std::nullopt;
  }
  // Rounds up to a tenth, so 2.01e9 bytes read "2.1". Building the text from two integers keeps
  // the point whatever the locale.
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
  // The total is given only when it differs from the first figure by more jobs or by data worth
  // showing.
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
  // Reached only by a value outside the enumeration.
  return {};
}

}  // namespace Brenvale
