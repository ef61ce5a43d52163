// A fixed set of helper threads that share the calls of one loop with the calling thread: the
// engine's error evaluations of many particles at once. Started once and reused; a loop allocates
// nothing and creates no thread.
#pragma once

#include <array>
#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <thread>
#include <vector>

namespace Tessel {

class Work_pool {
 public:
  // A pool of threads threads, the caller of For_each included: threads - 1 helpers are started.
  explicit Work_pool(unsigned threads);  // throws std::system_error when a helper cannot start
  ~Work_pool();
  Work_pool(const Work_pool&) = delete;
  Work_pool& operator=(const Work_pool&) = delete;

  // Threads that run a loop, the caller included; at least 1.
  unsigned Threads() const { return static_cast<unsigned>(helpers_.size()) + 1U; }

  // Calls task(context, i) once for every i from 0 to count - 1, on the helpers and the caller, in
  // no set order; returns once every call has returned. count is below 2^32; the calls must not
  // throw, and must not call For_each of this pool. One caller at a time.
  void For_each(std::size_t count, void (*task)(void*, std::size_t), void* context);

  // For_each with a callable f(i), which must outlive the call.
  template <class Function>
  void For_each(std::size_t count, Function& f) {
    For_each(
        count, [](void* c, std::size_t i) { (*static_cast<Function*>(c))(i); }, &f);
  }

 private:
  // What one loop calls; two of them, so that a loop's are written while a helper late for the one
  // before may still read that one's.
  struct Loop {
    std::atomic<void (*)(void*, std::size_t)> task{nullptr};
    std::atomic<void*> context{nullptr};
    std::atomic<std::size_t> count{0};
  };

  void Help();
  // Stops the helpers and waits for them.
  void Stop_helpers();
  // Makes calls of the current loop until none is left to take; returns the number of the loop
  // found with none left.
  std::uint64_t Take_calls();

  std::vector<std::thread> helpers_;
  std::array<Loop, 2> loops_;
  // Number of the current loop in the high 32 bits, next index to hand out in the low 32: a call is
  // taken by one exchange that also checks which loop it belongs to.
  std::atomic<std::uint64_t> state_{0};
  std::atomic<std::size_t> done_{0};  // calls of the current loop that have returned
  std::atomic<bool> stopping_{false};
  // Helpers that found no call for a while sleep here rather than spin.
  std::mutex mutex_;
  std::condition_variable wake_;
  std::atomic<unsigned> sleepers_{0};
};

}  // namespace Tessel
