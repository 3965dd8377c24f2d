// What every job of parlanda-cli talks to, and how it ends.
#pragma once

#include <string>
#include <vector>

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

// True when the job may write every one of `outputs`. A file the job reads
// (`inputs`, compared as the same file, links followed) is never
// replaced; any other existing entry only with `overwrite`. Otherwise one
// line names the first output in the way.
bool OutputsFree(const std::vector<std::string>& outputs, const std::vector<std::string>& inputs,
                 bool overwrite, const Console& console);

// The words every job that writes a file reads alike: an operand (every
// word after "--", and any that is not an option), "--", --quiet and
// --overwrite. True when `arg` was one of them.
struct OutputWords {
  std::vector<std::string> operands;
  bool optionsEnded = false;
  bool quiet = false;
  bool overwrite = false;
  bool Read(const std::string& arg);
};
