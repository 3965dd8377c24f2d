// What every job of parlanda-cli talks to.
#include "JobConsole.h"

#include <sys/stat.h>

#include <cstdio>
#include <utility>

#include "Catalogue.h"

void Console::Result(const std::string& text) const {
  progress.Finish();
  if (quiet) return;
  std::fputs((msgs.AsGiven(text) + "\n").c_str(), stdout);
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
          console.msgs.Fail(Fill(Tr("%1: è letto da questo lavoro e non viene mai sostituito"), {output}));
          return false;
        }
      }
    }
    if (!overwrite) {
      console.msgs.Fail(Fill(Tr("%1: esiste già (--overwrite lo sostituisce)"), {output}));
      return false;
    }
  }
  return true;
}
