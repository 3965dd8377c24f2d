// What every job of parlanda-cli talks to.
#include "JobConsole.h"

#include <sys/stat.h>

#include <cstdio>
#include <utility>

void Console::Result(const std::string& text) const {
  progress.Finish();
  if (quiet) return;
  std::fputs((text + "\n").c_str(), stdout);
  std::fflush(stdout);
}

bool OutputsFree(const std::vector<std::string>& outputs, const std::vector<std::string>& inputs,
                 bool overwrite, const Console& console) {
  std::vector<std::pair<dev_t, ino_t>> read;
  for (const std::string& input : inputs) {
    struct stat st {};
    if (::stat(input.c_str(), &st) == 0) read.emplace_back(st.st_dev, st.st_ino);
  }
  for (const std::string& output : outputs) {
    struct stat st {};
    if (::lstat(output.c_str(), &st) != 0) continue;
    if (::stat(output.c_str(), &st) == 0) {
      for (const auto& [dev, ino] : read) {
        if (st.st_dev == dev && st.st_ino == ino) {
          console.msgs.Fail(output + ": is read by this job and is never replaced");
          return false;
        }
      }
    }
    if (!overwrite) {
      console.msgs.Fail(output + ": already exists (--overwrite replaces it)");
      return false;
    }
  }
  return true;
}
