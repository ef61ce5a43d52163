// tessel-fit: runs a directive file against data files without the window, as its "Evolve" would.

#include <unistd.h>

#include <cstdio>
#include <exception>
#include <iostream>

#include "cli/batch.h"
#include "cli/options.h"
#include "cli/progress.h"
#include "cli/signals.h"
#include "run/background_run.h"

int main(int argc, char** argv) {
  using namespace Brenvale::Cli;
  const std::vector<std::string> arguments(argv + 1, argv + argc);
  const Parse_result parsed = Parse_command_line(arguments, Brenvale::Usable_cores());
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
