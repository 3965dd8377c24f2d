// What every job of parlanda-cli talks to.
#include "JobConsole.h"

#include <cstdio>
#include <filesystem>
#include <system_error>

void Console::Result(const std::string& text) const {
  progress.Finish();
  if (quiet) return;
  std::fputs((text + "\n").c_str(), stdout);
  std::fflush(stdout);
}

bool OutputsFree(const std::vector<std::string>& outputs, const std::vector<std::string>& inputs,
                 bool overwrite, const Console& console) {
  namespace fs = std::filesystem;
  for (const std::string& output : outputs) {
    std::error_code ec;
    if (!fs::exists(fs::symlink_status(output, ec))) continue;
    for (const std::string& input : inputs) {
      if (fs::equivalent(output, input, ec)) {
        console.msgs.Fail(output + ": is read by this job and is never replaced");
        return false;
      }
    }
    if (!overwrite) {
      console.msgs.Fail(output + ": already exists (--overwrite replaces it)");
      return false;
    }
  }
  return true;
}
