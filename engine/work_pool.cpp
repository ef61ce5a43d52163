#include "engine/work_pool.h"

#include <chrono>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

namespace Tessel {
namespace {

// How long a helper keeps watching for the next loop before it sleeps. A fit posts its loops a few
// hundred microseconds apart, with the bookkeeping between them; waking a sleeping thread can take
// as long (on a virtual machine, up to a millisecond), so a helper spins through that gap.
constexpr std::chrono::microseconds kSpin_before_sleep(2000);

constexpr std::uint64_t kIndex_mask = 0xFFFFFFFFULL;

void Relax() {
#if defined(__x86_64__) || defined(__i386__)
  _mm_pause();
#else
  std::this_thread::yield();
#endif
}

}  // namespace

Work_pool::Work_pool(unsigned threads) {
  const unsigned helpers = threads > 1U ? threads - 1U : 0U;
  helpers_.reserve(helpers);
  try {
    for (unsigned h = 0; h < helpers; ++h) {
      helpers_.emplace_back(&Work_pool::Help, this);
    }
  } catch (...) {
    // A thread that cannot start (its stack does not fit an address space limit): the ones started
    // are stopped and joined, as a running thread destroyed would end the program.
    Stop_helpers();
    throw;
  }
}

Work_pool::~Work_pool() { Stop_helpers(); }

void Work_pool::Stop_helpers() {
  {
    const std::lock_guard<std::mutex> lock(mutex_);
    stopping_.store(true);
  }
  wake_.notify_all();
  for (std::thread& helper : helpers_) {
    helper.join();
  }
  helpers_.clear();
}

std::uint64_t Work_pool::Take_calls() {
  std::uint64_t state = state_.load(std::memory_order_acquire);
  for (;;) {
    const Loop& loop = loops_[(state >> 32) & 1U];
    const auto task = loop.task.load(std::memory_order_relaxed);
    void* const context = loop.context.load(std::memory_order_relaxed);
    const std::size_t count = loop.count.load(std::memory_order_relaxed);
    const std::size_t i = state & kIndex_mask;
    if (i >= count) {
      return state >> 32;
    }
    // Taken only while that loop is still the current one, so the fields read above were its own: the
    // next loop with the same slot cannot be posted before this call has returned.
    if (!state_.compare_exchange_weak(state, state + 1, std::memory_order_acq_rel,
                                      std::memory_order_acquire)) {
      continue;
    }
    task(context, i);
    done_.fetch_add(1, std::memory_order_release);
    state = state_.load(std::memory_order_acquire);
  }
}

void Work_pool::Help() {
  for (;;) {
    // Nothing left in that loop: watch for the next one, which may already be posted, then sleep.
    const std::uint64_t idle_loop = Take_calls();
    const auto posted = [&] { return stopping_.load() || state_.load() >> 32 != idle_loop; };
    const auto sleep_at = std::chrono::steady_clock::now() + kSpin_before_sleep;
    for (int spins = 0; !posted(); ++spins) {
      if (spins % 64 != 63) {
        Relax();
        continue;
      }
      if (std::chrono::steady_clock::now() < sleep_at) {
        std::this_thread::yield();
        continue;
      }
      // Counted as a sleeper before the last look, so a loop posted after it wakes this helper.
      std::unique_lock<std::mutex> lock(mutex_);
      sleepers_.fetch_add(1);
      wake_.wait(lock, posted);
      sleepers_.fetch_sub(1);
      break;
    }
    if (stopping_.load()) {
      return;
    }
  }
}

void Work_pool::For_each(std::size_t count, void (*task)(void*, std::size_t), void* context) {
  if (helpers_.empty() || count <= 1) {
    for (std::size_t i = 0; i < count; ++i) {
      task(context, i);
    }
    return;
  }
  // The previous loop has returned whole, so no call reads the slot of the loop before it.
  const std::uint64_t next_loop = (state_.load(std::memory_order_relaxed) >> 32) + 1;
  Loop& loop = loops_[next_loop & 1U];
  loop.task.store(task, std::memory_order_relaxed);
  loop.context.store(context, std::memory_order_relaxed);
  loop.count.store(count, std::memory_order_relaxed);
  done_.store(0, std::memory_order_relaxed);
  state_.store(next_loop << 32, std::memory_order_seq_cst);
  if (sleepers_.load() > 0) {
    // Taking the mutex orders this after a sleeping helper's last look, or before its wait.
    { const std::lock_guard<std::mutex> lock(mutex_); }
    wake_.notify_all();
  }
  Take_calls();
  // Helpers late for this loop take nothing: only calls under way are waited for.
  for (int spins = 0; done_.load(std::memory_order_acquire) != count; ++spins) {
    if (spins < 256) {
      Relax();
    } else {
      std::this_thread::yield();
    }
  }
}

}  // namespace Tessel
