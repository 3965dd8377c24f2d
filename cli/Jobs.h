// The jobs of parlanda-cli: the window's create, convert and extract flows
// over the same stages, and the pack listing.
#pragma once

#include <string>
#include <vector>

#include "Arguments.h"
#include "Console.h"
#include "ConsoleHost.h"

enum class Outcome {
  Done,         // the job's files are written
  Failed,       // a failure line has been printed (unless the job was stopped meanwhile)
  Interrupted,  // a termination signal stopped the job before it wrote into DEST
};

// What a job talks to.
struct Console {
  ConsoleProgress& progress;
  ConsoleMessages& msgs;
  ConsoleHost& host;
  bool quiet;
  // The job's last line, on standard output (not when quiet).
  void Result(const std::string& text) const;
};

// Runs the job of `options` in the scratch folder, which exists and is empty.
// Errors raised by the stages outside their guards (FileError) pass on.
Outcome RunJob(const CliOptions& options, Console& console);

// True when the job may write every one of `outputs`. A file the job reads
// (`inputs`, compared by device and inode, links followed) is never
// replaced; any other existing entry only with `overwrite`. Otherwise one
// line names the first output in the way.
bool OutputsFree(const std::vector<std::string>& outputs, const std::vector<std::string>& inputs,
                 bool overwrite, const Console& console);

// The pack listing on standard output; exit status 0 or 1 as Outcome. It
// reads the pack where it is; only its fallback through the splitter takes
// the program folder's lock and uses the scratch folder.
Outcome RunInfo(const std::string& pack, Console& console);

// Removes the scratch folder with everything in it.
void ClearScratch();
