// Ctrl-C and SIGTERM in a batch fit: the first lets the repetitions under way finish and keeps them,
// the second ends the program at once. Only the main thread takes them, so no line it writes is cut.
#pragma once

#include <csignal>

#include <atomic>

namespace Brenvale::Cli {

// Installs the handlers: the first signal raises finish, the second raises cancel and exits with
// status 130. Both flags must live until the program ends. Also makes a write past a file size
// limit fail with an error instead of killing the program, so the results file can take it back.
void Install_stop_signal_handlers(std::atomic<bool>& finish, std::atomic<bool>& cancel);

// While it lives, threads created by this thread block SIGINT and SIGTERM, so these reach the main thread.
class Stop_signals_blocked {
 public:
  Stop_signals_blocked();
  ~Stop_signals_blocked();
  Stop_signals_blocked(const Stop_signals_blocked&) = delete;
  Stop_signals_blocked& operator=(const Stop_signals_blocked&) = delete;

 private:
  sigset_t previous_;  // the thread's signal mask before
};

}  // namespace Brenvale::Cli
