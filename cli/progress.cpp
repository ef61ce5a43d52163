/*
 * Keeps a one-line progress bar on standard error, redrawn in place, with messages printed above
 * it. Start resets the counts and launches a ticker thread that redraws the clock, Update stores
 * new counts, and Finish ends the line and joins the thread. One mutex guards the counts, the
 * flags and the output, and the functions ending in _locked expect the caller to hold it.
 */
#include "cli/progress.h"

#include <cstdio>

#include "cli/signals.h"

namespace Brenvale::Cli {

namespace {
constexpr int kBarWidth = 30;
}

Progress_display::Progress_display(bool show_bar) : show_bar_(show_bar) {}

// A std::thread destroyed while still joinable ends the program, so the ticker is joined here if
// Finish was not called before.
Progress_display::~Progress_display() { Finish(); }

void Progress_display::Start(std::int32_t total) {
  if (!show_bar_) {
    return;
  }
  std::lock_guard<std::mutex> lock(mutex_);
  // A second Start while the bar runs changes nothing: assigning a new thread over a joinable one
  // would terminate the program.
  if (running_) {
    return;
  }
  running_ = true;
  total_ = total;
  done_ = 0;
  start_ = std::chrono::steady_clock::now();
  Draw_locked();
  // The clock must move during a long engine call too; stop signals stay with the main thread.
  const Stop_signals_blocked blocked;
  ticker_ = std::thread([this] { Tick(); });
}

void Progress_display::Update(std::int32_t done, std::int32_t total) {
  if (!show_bar_) {
    return;
  }
  std::lock_guard<std::mutex> lock(mutex_);
  done_ = done;
  total_ = total;
  if (running_) {
    Draw_locked();
  }
}

void Progress_display::Finish() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!running_) {
      return;
    }
    // Cleared under the lock, but notified and joined after its release: Tick needs the mutex to
    // wake and see the flag, so joining while holding it would deadlock.
    running_ = false;
    if (drawn_) {
      Draw_locked();
      std::fputs("\n", stderr);
      drawn_ = false;
    }
  }
  wake_.notify_all();
  ticker_.join();
}

void Progress_display::Message(const std::string& text) {
  std::lock_guard<std::mutex> lock(mutex_);
  Clear_locked();
  std::fputs(text.c_str(), stderr);
  std::fputs("\n", stderr);
  if (running_) {
    Draw_locked();
  }
  std::fflush(stderr);
}

void Progress_display::Draw_locked() {
  const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
  // The carriage return goes back to the line start and the escape sequence erases what a longer
  // earlier text left behind.
  std::fprintf(stderr, "\r%s\033[K", Progress_text(done_, total_, elapsed).c_str());
  std::fflush(stderr);
  drawn_ = true;
}

void Progress_display::Clear_locked() {
  if (drawn_) {
    std::fputs("\r\033[K", stderr);
    drawn_ = false;
  }
}

void Progress_display::Tick() {
  std::unique_lock<std::mutex> lock(mutex_);
  while (running_) {
    wake_.wait_for(lock, std::chrono::seconds(1));
    // Tested again after the wait, because Finish may have ended the bar's line meanwhile and
    // another draw would leave a second bar below it.
    if (running_) {
      Draw_locked();
    }
  }
}

std::string Progress_text(std::int32_t done, std::int32_t total, double elapsed_seconds) {
  // The product is taken in 64 bits, since 100,000,000 repetitions times 30 would overflow 32.
  // Division rounds down: 7 of 20 fills 210 / 20 = 10 cells.
  const int filled = total > 0 ? static_cast<int>(static_cast<std::int64_t>(done) * kBarWidth / total) : 0;
  std::string bar(static_cast<std::size_t>(kBarWidth), ' ');
  for (int i = 0; i < filled && i < kBarWidth; ++i) {
    bar[static_cast<std::size_t>(i)] = '#';
  }
  // Fractions of a second are dropped; 3725 seconds read 1:02:05.
  const auto seconds = static_cast<long long>(elapsed_seconds);
  char text[128];
  std::snprintf(text, sizeof text, "[%s] %d/%d repetitions  %lld:%02lld:%02lld", bar.c_str(), done, total,
                seconds / 3600, seconds / 60 % 60, seconds % 60);
  return text;
}

}  // namespace Brenvale::Cli
