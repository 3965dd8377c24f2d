// Hidden start of outside programs and the wait for their end.
#include "Runner.h"

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <sched.h>
#include <signal.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <iostream>

#include "Workspace.h"

extern char** environ;

namespace {

// Without a window: block until the child ends, report start failures on stderr.
class BlockingHost final : public RunnerHost {
 public:
  void ProcessMessages() override {}
  void WaitForAnyExit(const std::vector<int>& pidfds) override {
    std::vector<pollfd> p;
    for (int fd : pidfds) p.push_back({fd, POLLIN, 0});
    while (::poll(p.data(), p.size(), -1) < 0 && errno == EINTR) {
    }
  }
  bool QuitRequested() const override { return false; }
  void ReportStartFailure(const std::string& program, const std::string& reason) override {
    std::cerr << "Impossibile avviare " << program << ": " << reason << '\n';
  }
};

BlockingHost g_blockingHost;
RunnerHost* g_host = &g_blockingHost;
std::string g_interpreter;

bool EndsWithBat(const std::string& file) {
  if (file.size() < 4) return false;
  std::string tail = file.substr(file.size() - 4);
  for (char& c : tail) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return tail == ".bat";
}

std::string Unquote(const std::string& file) {
  if (file.size() >= 2 && file.front() == '"' && file.back() == '"')
    return file.substr(1, file.size() - 2);
  return file;
}

// Starts argv[0] with no input, its output discarded, every signal at its
// default action and none blocked. Returns the child's pid, or -1 with the
// reason in err when it could not be started.
//
// This is what posix_spawn does, less the separate stack it maps and unmaps
// for every child: the tools are started over a hundred times per command. The
// child shares the parent's memory until execve, so it only makes system calls
// on what is prepared here; the parent waits meanwhile.
pid_t SpawnHidden(char* const argv[], int& err) {
  sigset_t all;
  sigset_t previous;
  sigfillset(&all);
  // No handler of this process may run in the child.
  ::pthread_sigmask(SIG_BLOCK, &all, &previous);
  volatile int childErr = 0;
  const pid_t pid = ::vfork();
  if (pid == 0) {
    for (int sig = 1; sig < NSIG; ++sig) {
      struct sigaction action {};
      if (::sigaction(sig, nullptr, &action) != 0 || action.sa_handler == SIG_DFL) continue;
      action.sa_handler = SIG_DFL;
      action.sa_flags = 0;
      ::sigaction(sig, &action, nullptr);
    }
    const int modes[] = {O_RDONLY, O_WRONLY, O_WRONLY};
    for (int target = 0; target < 3; ++target) {
      const int fd = ::open("/dev/null", modes[target]);
      if (fd < 0) {
        childErr = errno;
        ::_exit(127);
      }
      if (fd != target) {
        ::dup2(fd, target);
        ::close(fd);
      }
    }
    sigset_t none;
    sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
    ::execve(argv[0], argv, environ);
    childErr = errno;
    ::_exit(127);
  }
  const int forkErr = errno;
  ::pthread_sigmask(SIG_SETMASK, &previous, nullptr);
  if (pid < 0) {
    err = forkErr;
    return -1;
  }
  if (childErr != 0) {
    // It never ran: reap it here.
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    err = childErr;
    return -1;
  }
  return pid;
}

// A started tool of RunHiddenJobs, with the job it belongs to.
struct Child {
  std::size_t job;
  pid_t pid;
  int pidfd;  // -1 when the kernel gave none
};

// The tools under way; their pidfds are closed whatever way the wait ends.
struct Running {
  std::vector<Child> children;
  ~Running() {
    for (const Child& c : children)
      if (c.pidfd >= 0) ::close(c.pidfd);
  }
  Child Take(std::size_t i) {
    Child c = children[i];
    children.erase(children.begin() + static_cast<std::ptrdiff_t>(i));
    if (c.pidfd >= 0) ::close(c.pidfd);
    c.pidfd = -1;
    return c;
  }
};

// Starts `run` hidden for `job` and adds it to `running`. False when it did
// not start: the host has reported why, or the quit request has been made
// (nothing is started then, and there is nobody left to tell).
bool StartHidden(RunnerHost& host, const HiddenRun& run, std::size_t job, Running& running) {
  if (host.QuitRequested()) return false;
  const std::string program = Unquote(run.file);
  std::vector<std::string> args;
  if (EndsWithBat(program)) {
    // A missing script is reported like a missing program.
    if (::access(program.c_str(), R_OK) != 0) {
      host.ReportStartFailure(program, std::strerror(errno));
      return false;
    }
    args.push_back(CommandInterpreter());
    args.push_back(program);
  } else {
    args.push_back(program);
  }
  for (auto& a : SplitCommandLine(run.parameters)) args.push_back(std::move(a));

  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);

  int err = 0;
  const pid_t pid = SpawnHidden(argv.data(), err);
  if (pid < 0) {
    host.ReportStartFailure(argv[0], std::strerror(err));
    return false;
  }
  const int pidfd = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
  running.children.push_back({job, pid, pidfd});
  return true;
}

// True when the child has ended and is reaped (or cannot be waited for).
bool Reaped(pid_t pid) {
  int status = 0;
  const pid_t done = ::waitpid(pid, &status, WNOHANG);
  return done == pid || (done < 0 && errno != EINTR);
}

void BlockingReap(pid_t pid) {
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
}

}  // namespace

void SetRunnerHost(RunnerHost* host) { g_host = host ? host : &g_blockingHost; }
RunnerHost& CurrentRunnerHost() { return *g_host; }

void SetCommandInterpreter(const std::string& path) { g_interpreter = path; }
std::string CommandInterpreter() {
  return g_interpreter.empty() ? AppFolder() + "parlanda-cmd" : g_interpreter;
}

std::vector<std::string> SplitCommandLine(const std::string& parameters) {
  std::vector<std::string> args;
  std::string current;
  bool inArg = false;
  bool inQuotes = false;
  for (char c : parameters) {
    if (c == '"') {
      // Quotes only group: `"a b"c` is the one argument `a bc`, `""` an empty one.
      inQuotes = !inQuotes;
      inArg = true;
    } else if (!inQuotes && (c == ' ' || c == '\t')) {
      if (inArg) args.push_back(current);
      current.clear();
      inArg = false;
    } else {
      current += c;
      inArg = true;
    }
  }
  if (inArg) args.push_back(current);
  return args;
}

int ParallelJobs() {
  if (const char* value = std::getenv("PARLANDA_JOBS"); value && *value) {
    char* end = nullptr;
    errno = 0;
    const long n = std::strtol(value, &end, 10);
    if (errno == 0 && *end == '\0' && n >= 1) return static_cast<int>(std::min(n, 1024L));
  }
  cpu_set_t set;
  CPU_ZERO(&set);
  if (::sched_getaffinity(0, sizeof set, &set) == 0 && CPU_COUNT(&set) >= 1) return CPU_COUNT(&set);
  const long online = ::sysconf(_SC_NPROCESSORS_ONLN);
  return online >= 1 ? static_cast<int>(online) : 1;
}

std::size_t RunHiddenJobs(std::size_t count, const std::function<HiddenRun(std::size_t)>& first,
                          const std::function<JobStep(std::size_t, bool)>& ended,
                          int maxRunning) {
  RunnerHost& host = *g_host;
  const std::size_t limit = static_cast<std::size_t>(std::max(1, maxRunning));
  Running running;
  std::size_t begun = 0;
  bool stop = false;
  std::exception_ptr error;

  // After a run of `job` (or a failed start): the job's next runs, until one
  // starts or the job is over. After the quit request, the job is over once
  // it has been told that its next run did not start.
  auto follow = [&](std::size_t job, bool started) {
    bool refused = false;
    while (!error) {
      JobStep step;
      try {
        step = ended(job, started);
      } catch (...) {
        error = std::current_exception();
        return;
      }
      if (step.stopStarting) stop = true;
      if (!step.next || refused || StartHidden(host, *step.next, job, running)) return;
      started = false;
      refused = host.QuitRequested();
    }
  };
  // Begins jobs in order while there is room.
  auto fill = [&] {
    while (!stop && !error && begun < count && running.children.size() < limit &&
           !host.QuitRequested()) {
      const std::size_t job = begun++;
      HiddenRun run;
      try {
        run = first(job);
      } catch (...) {
        error = std::current_exception();
        return;
      }
      if (!StartHidden(host, run, job, running)) follow(job, false);
    }
  };

  fill();
  bool cutOff = false;
  while (!running.children.empty()) {
    host.ProcessMessages();
    bool someEnded = false;
    for (std::size_t i = 0; i < running.children.size();) {
      if (!Reaped(running.children[i].pid)) {
        ++i;
        continue;
      }
      const Child done = running.Take(i);
      someEnded = true;
      follow(done.job, true);
    }
    if (someEnded) {
      fill();
      continue;
    }
    if (host.QuitRequested()) {
      cutOff = true;
      break;
    }
    std::vector<int> pidfds;
    pid_t withoutFd = -1;
    for (const Child& c : running.children) {
      if (c.pidfd < 0) withoutFd = c.pid;
      pidfds.push_back(c.pidfd);
    }
    if (withoutFd >= 0)
      BlockingReap(withoutFd);  // no pidfd to wait on: block on that child
    else
      host.WaitForAnyExit(pidfds);
  }

  if (cutOff) {
    if (host.StopToolsOnQuit()) {
      for (const Child& c : running.children) ::kill(c.pid, SIGTERM);
      for (const Child& c : running.children) BlockingReap(c.pid);
    }
    // The runs under way count as ended, as for RunHiddenAndWait; nothing
    // that follows them can start any more.
    std::vector<std::size_t> jobs;
    while (!running.children.empty()) jobs.push_back(running.Take(0).job);
    for (std::size_t job : jobs) follow(job, true);
  }
  if (error) std::rethrow_exception(error);
  return begun;
}

bool RunHiddenAndWait(const std::string& file, const std::string& parameters) {
  bool started = false;
  RunHiddenJobs(
      1, [&](std::size_t) { return HiddenRun{file, parameters}; },
      [&](std::size_t, bool ran) {
        started = ran;
        return JobStep{};
      },
      1);
  return started;
}
