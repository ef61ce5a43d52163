// Standard error of a batch fit: the program's messages, and a progress bar (repetitions done of
// total, elapsed time) kept below them while standard error is a terminal.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>

namespace Brenvale::Cli {

class Progress_display {
 public:
  // With show_bar false only messages are written.
  explicit Progress_display(bool show_bar);
  ~Progress_display();
  Progress_display(const Progress_display&) = delete;
  Progress_display& operator=(const Progress_display&) = delete;

  // Starts the bar and its clock.
  void Start(std::int32_t total);
  void Update(std::int32_t done, std::int32_t total);
  // Leaves the bar's last state on its own line.
  void Finish();
  // One message on its own line; safe from any thread.
  void Message(const std::string& text);

 private:
  void Draw_locked();
  void Clear_locked();
  void Tick();

  const bool show_bar_;
  std::mutex mutex_;
  std::condition_variable wake_;
  bool running_ = false;
  bool drawn_ = false;
  std::int32_t done_ = 0;
  std::int32_t total_ = 0;
  std::chrono::steady_clock::time_point start_;
  std::thread ticker_;
};

// The bar's text for a state, without line control characters.
std::string Progress_text(std::int32_t done, std::int32_t total, double elapsed_seconds);

}  // namespace Brenvale::Cli
