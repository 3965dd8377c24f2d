// The least a program can do to run a list of tools side by side. Each line
// of standard input is one run: the program and its arguments separated by
// tabs, the last argument being the file the run consumes. At most JOBS runs
// go at once (vfork and exec with no input or output, a pidfd per run, poll),
// and each run's file is deleted once it has ended. An empty line waits for
// every run before it, so a job of several steps (decode everything, then
// encode everything) is one process, as it is in the program.
//   parlanda-bench-bare-loop [--posix-spawn] JOBS < runs
// With --posix-spawn the tools are started by the C library's posix_spawn
// (input and output to /dev/null through file actions) instead of vfork: the
// least a driver spends that starts its tools the way the program does.
// Prints "loop_wall_s" and "loop_cpu_s": the wall and own CPU time of the
// loop alone (its tools' not counted), measured inside the process from the
// first start to the last end. A process's start and exit come on top; run
// it under parlanda-bench-own-cpu to count those too, as for any program.
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <sstream>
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

// One run as read: its argument vector, or none for a wait for all earlier runs.
using Command = std::vector<std::string>;

struct Run {
  pid_t pid;
  int pidfd;
  std::string file;
};

pid_t Start(Command& command, bool posixSpawn) {
  std::vector<char*> argv;
  for (std::string& arg : command) argv.push_back(arg.data());
  argv.push_back(nullptr);
  if (posixSpawn) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = -1;
    const int err = ::posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    return err == 0 ? pid : -1;
  }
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

// Waits until at least one run has ended, reaps those that have and deletes their files.
void ReapSome(std::vector<Run>& running) {
  std::vector<pollfd> fds;
  for (const Run& r : running) fds.push_back({r.pidfd, POLLIN, 0});
  if (::poll(fds.data(), fds.size(), -1) < 0) return;
  for (std::size_t i = fds.size(); i-- > 0;) {
    if (fds[i].revents == 0) continue;
    int status = 0;
    ::waitpid(running[i].pid, &status, 0);
    ::close(running[i].pidfd);
    ::unlink(running[i].file.c_str());
    running.erase(running.begin() + static_cast<std::ptrdiff_t>(i));
  }
}

}  // namespace

int main(int argc, char** argv) {
  const bool posixSpawn = argc == 3 && std::string(argv[1]) == "--posix-spawn";
  if (argc != 2 && !posixSpawn) {
    std::fputs("usage: parlanda-bench-bare-loop [--posix-spawn] JOBS < runs\n", stderr);
    return 2;
  }
  const std::size_t jobs = static_cast<std::size_t>(std::max(1, std::atoi(argv[argc - 1])));
  std::vector<Command> commands;
  for (std::string line; std::getline(std::cin, line);) {
    Command command;
    std::istringstream fields(line);
    for (std::string field; std::getline(fields, field, '\t');) command.push_back(field);
    if (command.size() == 1) {
      std::fputs("parlanda-bench-bare-loop: a run needs a program and a file\n", stderr);
      return 2;
    }
    commands.push_back(std::move(command));
  }

  const auto start = std::chrono::steady_clock::now();
  const double cpuBefore = CpuSeconds();
  std::vector<Run> running;
  for (Command& command : commands) {
    const std::size_t room = command.empty() ? 1 : jobs;
    while (running.size() >= room) ReapSome(running);
    if (command.empty()) continue;
    const pid_t pid = Start(command, posixSpawn);
    if (pid < 0) return 1;
    running.push_back({pid, static_cast<int>(::syscall(SYS_pidfd_open, pid, 0)), command.back()});
  }
  while (!running.empty()) ReapSome(running);
  const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  std::printf("loop_wall_s %.3f\nloop_cpu_s %.4f\n", wall, CpuSeconds() - cpuBefore);
  return 0;
}
