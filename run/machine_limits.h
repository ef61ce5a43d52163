// What the machine lets a run use: the cores of the process, and the memory an engine call needs
// against the smallest of the machine's memory, the address space limit and the control group's.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "engine/data_analyse.h"

namespace Brenvale {

// Cores this process may run on (its CPU affinity), at least 1.
unsigned Usable_cores();

// Bytes one engine call allocates for the job's swarm and particle slots, computed from its settings
// without allocating (a double: 4294967295 swarm slots of 2147483647 particles overflow any integer).
double Engine_memory_need(const Tessel::Data_analyse& job);

// Bytes the data sets the job reads (its own or those it borrows) take on the heap.
double Data_memory_need(const Tessel::Data_analyse& job);

// Physical memory of the machine in bytes.
double Physical_memory_bytes();

// The memory a process may use and which limit sets it.
struct Memory_limit {
  enum class Kind { Physical, Address_space, Cgroup };
  double Bytes = 0.0;  // 0: unknown
  Kind Source = Kind::Physical;
};

// The smallest of the limits given (0 or negative: that limit is not set).
Memory_limit Smallest_memory_limit(double physical_bytes, double address_space_bytes, double cgroup_bytes);

// The limit of a cgroup memory.max or memory.limit_in_bytes file's text ("max" or bytes); 0 for none.
double Cgroup_limit_bytes(const std::string& text);

// The limit of Engine_memory_need for this process: the machine's memory, the address space limit
// (RLIMIT_AS, ulimit -v) and the memory.max of its control group, whichever is smallest.
Memory_limit Process_memory_limit();

// The limit as the memory messages name it: ", this process may use 2.0 GB (address space limit,
// ulimit -v)" and the like; empty for an unknown limit.
std::string Memory_limit_text(const Memory_limit& limit);

// The message that stops a run when jobs engine calls at once, which share one copy of the data,
// would need more than the limit, or nothing; the message names the limit.
std::optional<std::string> Engine_memory_check(const Tessel::Data_analyse& job, const Memory_limit& limit,
                                               std::uint32_t jobs = 1);

}  // namespace Brenvale
