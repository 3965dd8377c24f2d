// What every job of parlanda-cli talks to.
#include "JobConsole.h"

#include <cstdio>
#include <filesystem>
#include <system_error>

#include "Catalogue.h"
#include "Paths.h"

// Progress is finished before the quiet test, so a quiet job closes its progress display too.
void Console::Result(const std::string& text) const {
  progress.Finish();
  if (quiet) return;
  std::fputs((msgs.AsGiven(text) + "\n").c_str(), stdout);
  std::fflush(stdout);
}

bool OutputsFree(const std::vector<std::string>& outputs, const std::vector<std::string>& inputs,
                 bool overwrite, const Console& console) {
  namespace fs = std::filesystem;
  for (const std::string& output : outputs) {
    std::error_code ec;
    // symlink_status looks at the entry itself, so a link whose target is gone still counts as
    // being in the way.
    if (!fs::exists(fs::symlink_status(sys::FsPath(output), ec))) continue;
    for (const std::string& input : inputs) {
      // Tested before overwrite, so that --overwrite cannot replace a file the job still has to
      // read.
      if (fs::equivalent(sys::FsPath(output), sys::FsPath(input), ec)) {
        console.msgs.Fail(Fill(Tr("%1: è letto da questo lavoro e non viene mai sostituito"), {output}));
        return false;
      }
    }
    if (!overwrite) {
      console.msgs.Fail(Fill(Tr("%1: esiste già (--overwrite lo sostituisce)"), {output}));
      return false;
    }
  }
  return true;
}

bool OutputWords::Read(const std::string& arg) {
  // A lone "-" is an operand. Once "--" has been read, later words land here too, so "-- --quiet"
  // gives the operand "--quiet".
  if (optionsEnded || arg.size() < 2 || arg[0] != '-')
    operands.push_back(arg);
  else if (arg == "--")
    optionsEnded = true;
  else if (arg == "--quiet")
    quiet = true;
  else if (arg == "--overwrite")
    overwrite = true;
  else
    return false;
  return true;
}
