// tessel-fit: runs a directive file against data files without the window, as its "Evolve" would.

#include <sched.h>
#include <unistd.h>

#include <cstdio>
#include <exception>
#include <iostream>
#include <thread>

#include "cli/batch.h"
#include "cli/options.h"
#include "cli/progress.h"
#include "cli/signals.h"

namespace {

// Cores this process may run on: a batch scheduler's CPU set, not the whole machine.
unsigned Usable_cores() {
  cpu_set_t set;
  if (sched_getaffinity(0, sizeof(set), &set) == 0 && CPU_COUNT(&set) > 0) {
    return static_cast<unsigned>(CPU_COUNT(&set));
  }
  return std::thread::hardware_concurrency();
}

}  // namespace

int main(int argc, char** argv) {
  using namespace Brenvale::Cli;
  const std::vector<std::string> arguments(argv + 1, argv + argc);
  const Parse_result parsed = Parse_command_line(arguments, Usable_cores());
  if (parsed.Help) {
    std::cout << Usage_text();
    return Exit_done;
  }
  if (!parsed.Parsed) {
    std::cerr << "tessel-fit: " << parsed.Error << '\n' << Usage_text();
    return Exit_usage;
  }

  auto cancel = std::make_shared<std::atomic<bool>>(false);
  auto finish = std::make_shared<std::atomic<bool>>(false);
  Install_stop_signal_handlers(*finish, *cancel);
  try {
    Progress_display display(!parsed.Parsed->Quiet && isatty(STDERR_FILENO) == 1);
    return Run_batch(*parsed.Parsed, display, std::cout, cancel, finish);
  } catch (const std::exception& error) {
    std::cerr << "tessel-fit: " << error.what() << '\n';
    return Exit_message;
  }
}
