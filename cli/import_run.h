// What tessel-import does once its command line is read: list the curves of an export, or cut
// them into association and dissociation files with their sources sheet.
#pragma once

#include <ostream>

#include "cli/batch.h"
#include "cli/import_options.h"

namespace Brenvale::Cli {

// The listing or the files go to out and the folder; messages, one per line, to err. Nothing is written
// to the folder unless every chosen curve was cut.
Exit_status Run_import(const Import_options& options, std::ostream& out, std::ostream& err);

}  // namespace Brenvale::Cli
