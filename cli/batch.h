// One batch fit as the window would run it: directive selection, the data loads, the start
// checks and the background run, with repetitions spread over several threads when asked.
#pragma once

#include <atomic>
#include <memory>
#include <ostream>

#include "cli/options.h"
#include "cli/progress.h"
#include "cli/report.h"

namespace Brenvale::Cli {

enum Exit_status : int {
  Exit_done = 0,         // every repetition ran
  Exit_message = 1,      // a message stopped the run
  Exit_usage = 2,        // the command line is wrong
  Exit_cancelled = 130,  // interrupted (SIGINT or SIGTERM)
};

// Runs the fit; the table goes to out, a row at a time, when there is no results file; messages and
// the progress bar go through display. Raising finish starts no more repetition: those under way
// finish and are kept, then the run ends as cancelled (unless none was left). cancel is the run's own
// flag, also raised when the run stops early.
Exit_status Run_batch(const Options& options, Progress_display& display, std::ostream& out,
                      const std::shared_ptr<std::atomic<bool>>& cancel,
                      const std::shared_ptr<std::atomic<bool>>& finish, const Report_pictures& pictures = {});

// Writes a directive's text (--print-directive) to out; the message when out cannot take it.
Exit_status Print_directive_text(const std::string& text, std::ostream& out);

}  // namespace Brenvale::Cli
