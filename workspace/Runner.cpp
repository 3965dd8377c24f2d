// Hidden start of outside programs and the wait for their end.
#include "Runner.h"

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <sched.h>
#include <signal.h>
#include <sys/epoll.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <iostream>

#include "Workspace.h"

extern char** environ;

namespace {

// Without a window: block until a child ends, report start failures on stderr.
class BlockingHost final : public RunnerHost {
 public:
  void WaitForAnyExit(int exitFd) override {
    pollfd p{exitFd, POLLIN, 0};
    while (::poll(&p, 1, -1) < 0 && errno == EINTR) {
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

void BlockingReap(pid_t pid) {
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
}

// A started tool of RunHiddenJobs, with the job it belongs to.
struct Child {
  std::size_t job;
  pid_t pid;
  int pidfd;  // -1 when the tool is not watched through the epoll set
};

// The tools under way. Each one's pidfd sits in one epoll set, so a single
// descriptor turns readable whenever any of them ends, and the set names the
// ones that did. The descriptors are closed whatever way the wait ends.
class Running {
 public:
  explicit Running(RunnerHost& host) : host_(host), exits_(::epoll_create1(EPOLL_CLOEXEC)) {}
  ~Running() {
    for (const Child& c : children_)
      if (c.pidfd >= 0) ::close(c.pidfd);
    if (exits_ >= 0) {
      host_.StopWatching(exits_);
      ::close(exits_);
    }
  }
  Running(const Running&) = delete;
  Running& operator=(const Running&) = delete;

  bool Empty() const { return children_.empty(); }
  std::size_t Size() const { return children_.size(); }
  const std::vector<Child>& Children() const { return children_; }
  int ExitFd() const { return exits_; }

  // Watches `pid` when the kernel gives a pidfd and the set takes it;
  // otherwise the child is only found ended by asking for it.
  void Add(std::size_t job, pid_t pid) {
    int pidfd = exits_ >= 0 ? static_cast<int>(::syscall(SYS_pidfd_open, pid, 0)) : -1;
    if (pidfd >= 0) {
      epoll_event event{};
      event.events = EPOLLIN;
      event.data.u64 = static_cast<std::uint64_t>(pid);
      if (::epoll_ctl(exits_, EPOLL_CTL_ADD, pidfd, &event) != 0) {
        ::close(pidfd);
        pidfd = -1;
      }
    }
    children_.push_back({job, pid, pidfd});
  }

  // The first child that nothing watches, if any.
  const Child* Unwatched() const {
    for (const Child& c : children_)
      if (c.pidfd < 0) return &c;
    return nullptr;
  }

  // Reaps the children that have ended, in the order they were started, and
  // returns their jobs. Only those the set reports (and unwatched ones) are
  // asked for, so a wait costs no call per running tool.
  std::vector<std::size_t> ReapEnded() {
    std::vector<pid_t> reported;
    if (exits_ >= 0) {
      epoll_event events[64];
      const int n = ::epoll_wait(exits_, events, 64, 0);
      for (int i = 0; i < n; ++i) reported.push_back(static_cast<pid_t>(events[i].data.u64));
    }
    std::vector<std::size_t> jobs;
    for (std::size_t i = 0; i < children_.size();) {
      const Child& c = children_[i];
      const bool asked = c.pidfd < 0 || std::find(reported.begin(), reported.end(), c.pid) !=
                                            reported.end();
      if (!asked || !Reaped(c.pid)) {
        ++i;
        continue;
      }
      jobs.push_back(Take(i).job);
    }
    return jobs;
  }

  Child Take(std::size_t i) {
    Child c = children_[i];
    children_.erase(children_.begin() + static_cast<std::ptrdiff_t>(i));
    if (c.pidfd >= 0) ::close(c.pidfd);  // closing it also leaves the set
    c.pidfd = -1;
    return c;
  }

  // Asks every tool to end, kills those still there after the grace time,
  // and reaps them all.
  void StopAll() {
    for (const Child& c : children_) ::kill(c.pid, SIGTERM);
    const auto deadline =
        std::chrono::steady_clock::now() + std::chrono::milliseconds(kToolStopGraceMs);
    while (!children_.empty()) {
      ReapEnded();
      if (children_.empty()) break;
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
          deadline - std::chrono::steady_clock::now());
      if (left.count() <= 0 || Unwatched()) break;
      pollfd p{exits_, POLLIN, 0};
      if (::poll(&p, 1, static_cast<int>(left.count()) + 1) < 0 && errno != EINTR) break;
    }
    for (const Child& c : children_) ::kill(c.pid, SIGKILL);  // not reaped yet: still ours
    while (!children_.empty()) {
      BlockingReap(children_.front().pid);
      Take(0);
    }
  }

 private:
  // True when the child has ended and is reaped (or cannot be waited for).
  static bool Reaped(pid_t pid) {
    int status = 0;
    const pid_t done = ::waitpid(pid, &status, WNOHANG);
    return done == pid || (done < 0 && errno != EINTR);
  }

  RunnerHost& host_;
  int exits_;
  std::vector<Child> children_;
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
  running.Add(job, pid);
  return true;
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
  Running running(host);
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
    while (!stop && !error && begun < count && running.Size() < limit &&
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
  while (!running.Empty()) {
    if (host.QuitRequested()) {
      cutOff = true;
      break;
    }
    if (const Child* unwatched = running.Unwatched()) {
      BlockingReap(unwatched->pid);  // nothing tells when this one ends: block on it
    } else {
      host.WaitForAnyExit(running.ExitFd());
    }
    const std::vector<std::size_t> ended = running.ReapEnded();
    for (std::size_t job : ended) follow(job, true);
    if (!ended.empty()) fill();
  }

  if (cutOff) {
    // The runs under way count as ended, as for RunHiddenAndWait; nothing
    // that follows them can start any more.
    std::vector<std::size_t> jobs;
    for (const Child& c : running.Children()) jobs.push_back(c.job);
    if (host.StopToolsOnQuit()) running.StopAll();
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
