#include "cli/signals.h"

#include <pthread.h>
#include <unistd.h>

#include <csignal>
#include <cstring>

namespace Brenvale::Cli {

namespace {

std::atomic<bool>* finish_flag = nullptr;
std::atomic<bool>* cancel_flag = nullptr;
volatile std::sig_atomic_t signals_seen = 0;
bool error_is_terminal = false;  // the notice then first clears the progress bar's line

void Write_error(const char* text) {
  // write(2) is safe in a signal handler; a failure leaves nothing to do.
  const ssize_t ignored = ::write(STDERR_FILENO, text, std::strlen(text));
  static_cast<void>(ignored);
}

extern "C" void On_stop_signal(int /*signal*/) {
  signals_seen = signals_seen + 1;
  if (error_is_terminal) Write_error("\r\033[K");
  if (signals_seen == 1) {
    if (finish_flag != nullptr) finish_flag->store(true);
    Write_error("tessel-fit: interrupted: the repetitions under way finish and are kept; "
                "interrupt again to stop at once\n");
    return;
  }
  if (cancel_flag != nullptr) cancel_flag->store(true);
  Write_error("tessel-fit: stopped at once\n");
  // Only the main thread takes the signal, between two of its writes: every line it wrote is whole.
  _exit(130);
}

}  // namespace

void Install_stop_signal_handlers(std::atomic<bool>& finish, std::atomic<bool>& cancel) {
  finish_flag = &finish;
  cancel_flag = &cancel;
  error_is_terminal = isatty(STDERR_FILENO) == 1;
  struct sigaction action {};
  action.sa_handler = On_stop_signal;
  sigemptyset(&action.sa_mask);
  sigaddset(&action.sa_mask, SIGINT);
  sigaddset(&action.sa_mask, SIGTERM);
  sigaction(SIGINT, &action, nullptr);
  sigaction(SIGTERM, &action, nullptr);
  std::signal(SIGXFSZ, SIG_IGN);
}

Stop_signals_blocked::Stop_signals_blocked() {
  sigset_t block;
  sigemptyset(&block);
  sigaddset(&block, SIGINT);
  sigaddset(&block, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &block, &previous_);
}

Stop_signals_blocked::~Stop_signals_blocked() { pthread_sigmask(SIG_SETMASK, &previous_, nullptr); }

}  // namespace Brenvale::Cli
