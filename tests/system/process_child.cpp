// The program the process tests start. Modes:
//   args ARG...          prints its working folder, then each argument in brackets
//   fail CODE TEXT       writes TEXT on its error output and exits with CODE
//   sleep MS FILE        waits MS milliseconds, then makes FILE
//   tree MS FILE MARK    starts "sleep MS FILE", makes MARK, then waits a minute
//   stopself MS FILE     starts "sleep MS FILE", makes the stop request to
//                        itself, stops what it started and ends as stopped
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "Process.h"
#include "StopRequest.h"

namespace {

void Sleep(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

void Touch(const std::string& path) { std::ofstream(path, std::ios::binary) << "x"; }

// Starts this program again as "sleep MS FILE"; false when it did not start.
bool StartSleeper(ProcessSet& set, const char* self, const std::string& ms,
                  const std::string& file) {
  ProgramStart start;
  start.argv = {self, "sleep", ms, file};
  int pid = 0;
  std::error_code error;
  if (set.Start(start, pid, error) == 0) {
    std::fprintf(stderr, "process_child: cannot start: error %d\n", error.value());
    return false;
  }
  return true;
}

std::string Self(const char* argv0) {
  std::string self = std::filesystem::absolute(argv0).string();
  const std::string suffix = kProgramSuffix;
  if (self.size() < suffix.size() || self.compare(self.size() - suffix.size(), suffix.size(), suffix) != 0)
    self += suffix;
  return self;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string mode = argc > 1 ? argv[1] : "";
  if (mode == "args") {
    std::printf("%s\n", std::filesystem::current_path().string().c_str());
    for (int i = 2; i < argc; ++i) std::printf("[%s]\n", argv[i]);
    return 0;
  }
  if (mode == "fail" && argc == 4) {
    std::fputs(argv[3], stderr);
    return std::atoi(argv[2]);
  }
  if (mode == "sleep" && argc == 4) {
    Sleep(std::atoi(argv[2]));
    Touch(argv[3]);
    return 0;
  }
  if (mode == "tree" && argc == 5) {
    ProcessSet set;
    if (!StartSleeper(set, Self(argv[0]).c_str(), argv[2], argv[3])) return 2;
    Touch(argv[4]);
    Sleep(60000);
    return 0;
  }
  if (mode == "stopself" && argc == 4) {
    StopRequest stop;
    ProcessSet set;
    if (!StartSleeper(set, Self(argv[0]).c_str(), argv[2], argv[3])) return 2;
    RaiseStopRequest();
    stop.WaitForExitOrStop(set.Watch());
    if (!stop.Requested()) return 3;
    set.StopAll(1000);
    EndBySignal(stop.Signal());
  }
  std::fprintf(stderr, "process_child: unknown mode\n");
  return 2;
}
