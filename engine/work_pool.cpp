#include "engine/work_pool.h"

namespace Tessel {

Work_pool::Work_pool(unsigned threads) {
  const unsigned helpers = threads > 1U ? threads - 1U : 0U;
  helpers_.reserve(helpers);
  for (unsigned h = 0; h < helpers; ++h) {
    helpers_.emplace_back(&Work_pool::Help, this);
  }
}

Work_pool::~Work_pool() {
  {
    const std::lock_guard<std::mutex> lock(mutex_);
    stopping_ = true;
  }
  started_.notify_all();
  for (std::thread& helper : helpers_) {
    helper.join();
  }
}

void Work_pool::Take_calls() {
  for (;;) {
    const std::size_t i = next_.fetch_add(1, std::memory_order_relaxed);
    if (i >= count_) {
      return;
    }
    task_(context_, i);
  }
}

void Work_pool::Help() {
  std::uint64_t seen = 0;
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    started_.wait(lock, [&] { return stopping_ || loop_ != seen; });
    if (stopping_) {
      return;
    }
    seen = loop_;
    // The loop's fields were written under the mutex and stay until every helper has left it.
    lock.unlock();
    Take_calls();
    lock.lock();
    if (--helpers_busy_ == 0) {
      finished_.notify_one();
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
  {
    const std::lock_guard<std::mutex> lock(mutex_);
    task_ = task;
    context_ = context;
    count_ = count;
    next_.store(0, std::memory_order_relaxed);
    helpers_busy_ = helpers_.size();
    ++loop_;
  }
  started_.notify_all();
  Take_calls();
  std::unique_lock<std::mutex> lock(mutex_);
  finished_.wait(lock, [&] { return helpers_busy_ == 0; });
}

}  // namespace Tessel
