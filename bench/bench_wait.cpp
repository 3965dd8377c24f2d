// Waits for `sleep SECONDS` through the runner, once with the event-loop wait
// the window uses and once with the plain blocking wait, and prints for each
// the process's own CPU time and the wall time of the wait, in microseconds:
//   eventloop <cpu_us> <wall_us>
//   blocking <cpu_us> <wall_us>
#include <QCoreApplication>
#include <QTimer>

#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <string>

#include "EventLoopHost.h"
#include "Runner.h"

namespace {

long long CpuMicros() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return (usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1000000LL + usage.ru_utime.tv_usec +
         usage.ru_stime.tv_usec;
}

void Measure(const char* label, const std::string& seconds) {
  const long long cpu0 = CpuMicros();
  const auto wall0 = std::chrono::steady_clock::now();
  if (!RunHidden({"/bin/sleep", seconds}).started) {
    std::fprintf(stderr, "cannot start /bin/sleep\n");
    std::exit(1);
  }
  const long long wall =
      std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - wall0)
          .count();
  std::printf("%s %lld %lld\n", label, CpuMicros() - cpu0, wall);
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  const std::string seconds = argc > 1 ? argv[1] : "2";
  EventLoopHost host;
  // A window keeps timers running; so does this one, as the wait must serve them.
  QTimer tick;
  tick.start(100);
  SetRunnerHost(&host);
  Measure("eventloop", seconds);
  SetRunnerHost(nullptr);
  Measure("blocking", seconds);
  return 0;
}
