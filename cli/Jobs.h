// The jobs of parlanda-cli: the window's create, convert and extract flows
// over the same stages, and the pack listing.
#pragma once

#include <string>

#include "Arguments.h"
#include "JobConsole.h"

// Runs the job of `options` in the scratch folder, which exists and is empty.
// Errors raised by the stages outside their guards (FileError) pass on.
Outcome RunJob(const CliOptions& options, Console& console);

// The pack listing on standard output; exit status 0 or 1 as Outcome. It
// reads the pack where it is; only its fallback through the splitter takes
// the program folder's lock and uses the scratch folder.
Outcome RunInfo(const std::string& pack, Console& console);

// Removes the scratch folder with everything in it.
void ClearScratch();
