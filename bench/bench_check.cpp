// The recordings check alone, as `parlanda-cli check` runs it:
//   parlanda-bench-check [--json] RECORDINGS
#include <iostream>
#include <string>
#include <vector>

#include "CheckCommand.h"

int main(int argc, char** argv) {
  const std::vector<std::string> args(argv + 1, argv + argc);
  return RunCheck(args, std::cout, std::cerr);
}
