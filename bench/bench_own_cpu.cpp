// Runs a program and reports its wall time and the CPU time of the program
// itself, without the tools it starts: the figures are read from the ended
// process before it is reaped, when its own and its children's times are
// still told apart. The scheduler's count (nanoseconds, /proc/<pid>/schedstat)
// is used where it is kept, since the times in /proc/<pid>/stat come in whole
// clock ticks (10 ms) and a short run's figure would be off by as much.
//   parlanda-bench-own-cpu [--discard-output] PROGRAM [ARGS...]
// prints "wall_s", "cpu_s", "status"; with --discard-output the program's own
// standard output and error go to /dev/null.
#include <fcntl.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>

namespace {

double Now() {
  timespec t{};
  ::clock_gettime(CLOCK_MONOTONIC, &t);
  return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
}

}  // namespace

int main(int argc, char** argv) {
  const bool discard = argc > 1 && std::strcmp(argv[1], "--discard-output") == 0;
  if (discard) {
    --argc;
    ++argv;
  }
  if (argc < 2) {
    std::fputs("usage: parlanda-bench-own-cpu [--discard-output] PROGRAM [ARGS...]\n", stderr);
    return 2;
  }
  const double start = Now();
  const pid_t pid = ::fork();
  if (pid < 0) return 1;
  if (pid == 0) {
    if (discard) {
      const int null = ::open("/dev/null", O_WRONLY);
      ::dup2(null, 1);
      ::dup2(null, 2);
    }
    ::execvp(argv[1], argv + 1);
    std::perror(argv[1]);
    ::_exit(127);
  }
  siginfo_t info{};
  if (::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOWAIT) != 0) return 1;
  const double wall = Now() - start;
  // Fields 14 and 15 of /proc/<pid>/stat: user and system time of the process alone.
  std::ifstream statFile("/proc/" + std::to_string(pid) + "/stat");
  std::string stat((std::istreambuf_iterator<char>(statFile)), std::istreambuf_iterator<char>());
  std::istringstream fields(stat.substr(stat.rfind(')') + 2));
  std::string field;
  unsigned long long user = 0, system = 0;
  for (int i = 3; i <= 15 && fields >> field; ++i) {
    if (i == 14) user = std::stoull(field);
    if (i == 15) system = std::stoull(field);
  }
  const double ticks = double(::sysconf(_SC_CLK_TCK));
  double cpu = double(user + system) / ticks;
  // The first field: time spent running, in nanoseconds. Only the main
  // thread is left of an ended process, so the larger of the two counts is
  // the closer one when a program has had other threads.
  std::ifstream schedFile("/proc/" + std::to_string(pid) + "/schedstat");
  unsigned long long runNs = 0;
  if (schedFile >> runNs) cpu = std::max(cpu, double(runNs) / 1e9);
  int status = 0;
  ::waitpid(pid, &status, 0);
  std::printf("wall_s %.3f\ncpu_s %.4f\nstatus %d\n", wall, cpu,
              WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status));
  return 0;
}
