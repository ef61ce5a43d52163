// A fixed set of helper threads that share the calls of one loop with the calling thread: the
// engine's error evaluations of many particles at once. Started once and reused; a loop allocates
// nothing and creates no thread.
#pragma once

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
  explicit Work_pool(unsigned threads);
  ~Work_pool();
  Work_pool(const Work_pool&) = delete;
  Work_pool& operator=(const Work_pool&) = delete;

  // Threads that run a loop, the caller included; at least 1.
  unsigned Threads() const { return static_cast<unsigned>(helpers_.size()) + 1U; }

  // Calls task(context, i) once for every i from 0 to count - 1, on the helpers and the caller, in
  // no set order; returns once every call has returned. The calls must not throw, and must not call
  // For_each of this pool. One caller at a time.
  void For_each(std::size_t count, void (*task)(void*, std::size_t), void* context);

  // For_each with a callable f(i), which must outlive the call.
  template <class Function>
  void For_each(std::size_t count, Function& f) {
    For_each(
        count, [](void* c, std::size_t i) { (*static_cast<Function*>(c))(i); }, &f);
  }

 private:
  void Help();
  void Take_calls();

  std::vector<std::thread> helpers_;
  std::mutex mutex_;
  std::condition_variable started_;   // a loop was posted, or the pool stops
  std::condition_variable finished_;  // the last helper left the loop
  std::uint64_t loop_ = 0;            // number of the loop posted last
  bool stopping_ = false;
  void (*task_)(void*, std::size_t) = nullptr;
  void* context_ = nullptr;
  std::size_t count_ = 0;
  std::atomic<std::size_t> next_{0};  // next index to hand out
  std::size_t helpers_busy_ = 0;      // helpers still inside the current loop; under mutex_
};

}  // namespace Tessel
