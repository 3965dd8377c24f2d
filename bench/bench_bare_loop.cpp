// The least a program can do to run a list of tools side by side: for each
// file named on standard input (one per line), `TOOL ARGS... FILE` with no
// input or output, at most JOBS at once (vfork and exec, a pidfd per run,
// poll), and the file deleted once its run has ended. Prints its wall time
// and its own CPU time (the tools' not counted), the floor under what any
// driver of these tools spends on this machine:
//   parlanda-bench-bare-loop JOBS TOOL [ARGS...] < files
#include <fcntl.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <string>
#include <vector>

extern char** environ;

namespace {

double CpuSeconds() {
  rusage self{};
  getrusage(RUSAGE_SELF, &self);
  return double(self.ru_utime.tv_sec + self.ru_stime.tv_sec) +
         double(self.ru_utime.tv_usec + self.ru_stime.tv_usec) / 1e6;
}

struct Run {
  pid_t pid;
  int pidfd;
  std::string file;
};

pid_t Start(std::vector<char*>& argv) {
  const pid_t pid = ::vfork();
  if (pid == 0) {
    const int null = ::open("/dev/null", O_RDWR);
    ::dup2(null, 0);
    ::dup2(null, 1);
    ::dup2(null, 2);
    ::execve(argv[0], argv.data(), environ);
    ::_exit(127);
  }
  return pid;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fputs("usage: parlanda-bench-bare-loop JOBS TOOL [ARGS...] < files\n", stderr);
    return 2;
  }
  const std::size_t jobs = std::max(1, std::atoi(argv[1]));
  std::vector<std::string> files;
  for (std::string line; std::getline(std::cin, line);)
    if (!line.empty()) files.push_back(line);

  const auto start = std::chrono::steady_clock::now();
  const double cpuBefore = CpuSeconds();
  std::vector<Run> running;
  std::size_t next = 0;
  while (next < files.size() || !running.empty()) {
    while (next < files.size() && running.size() < jobs) {
      std::vector<char*> args(argv + 2, argv + argc);
      args.push_back(files[next].data());
      args.push_back(nullptr);
      const pid_t pid = Start(args);
      if (pid < 0) return 1;
      running.push_back({pid, static_cast<int>(::syscall(SYS_pidfd_open, pid, 0)), files[next]});
      ++next;
    }
    std::vector<pollfd> fds;
    for (const Run& r : running) fds.push_back({r.pidfd, POLLIN, 0});
    if (::poll(fds.data(), fds.size(), -1) < 0) continue;
    for (std::size_t i = fds.size(); i-- > 0;) {
      if (fds[i].revents == 0) continue;
      int status = 0;
      ::waitpid(running[i].pid, &status, 0);
      ::close(running[i].pidfd);
      ::unlink(running[i].file.c_str());
      running.erase(running.begin() + static_cast<std::ptrdiff_t>(i));
    }
  }
  const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  std::printf("wall_s %.3f\ncpu_s %.4f\n", wall, CpuSeconds() - cpuBefore);
  return 0;
}
