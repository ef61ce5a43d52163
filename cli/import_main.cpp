// tessel-import: lists the curves of an instrument export, or cuts them into the association and
// dissociation files tessel-fit and the window read, with their sources sheet.

#include <csignal>
#include <exception>
#include <iostream>

#include "cli/import_options.h"
#include "cli/import_run.h"

int main(int argc, char** argv) {
  using namespace Brenvale::Cli;
  // A file size limit is a write that fails with its message, as a full disk is, not a kill.
  std::signal(SIGXFSZ, SIG_IGN);
  const std::vector<std::string> arguments(argv + 1, argv + argc);
  const Import_parse_result parsed = Parse_import_command_line(arguments);
  if (parsed.Help) {
    std::cout << Import_usage_text();
    return Exit_done;
  }
  if (!parsed.Parsed) {
    std::cerr << "tessel-import: " << parsed.Error << '\n' << Import_usage_text();
    return Exit_usage;
  }
  try {
    return Run_import(*parsed.Parsed, std::cout, std::cerr);
  } catch (const std::exception& error) {
    std::cerr << "tessel-import: " << error.what() << '\n';
    return Exit_message;
  }
}
