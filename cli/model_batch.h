// tessel-fit --model: a kinetic model fitted to every cycle of each spot at once, repetitions and spots
// spread over the jobs, each fit's row printed (or appended to the results file) in order as it is done,
// and with --report the folder of fits.csv, residuals.csv, a picture per spot and report.html.
#pragma once

#include <atomic>
#include <memory>
#include <ostream>

#include "cli/batch.h"
#include "cli/options.h"
#include "cli/progress.h"

namespace Brenvale::Cli {

// Runs the model fits of options (options.Models given); the table goes to out when there is no results
// file; messages and the progress bar go through display. finish and cancel as for Run_batch.
Exit_status Run_model_batch(const Options& options, Progress_display& display, std::ostream& out,
                            const std::shared_ptr<std::atomic<bool>>& cancel,
                            const std::shared_ptr<std::atomic<bool>>& finish);

}  // namespace Brenvale::Cli
