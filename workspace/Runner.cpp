// Hidden start of outside programs and the wait for their end.
#include "Runner.h"

#include <fcntl.h>
#include <poll.h>
#include <sched.h>
#include <spawn.h>
#include <signal.h>
#include <sys/epoll.h>
#include <sys/mman.h>
#include <sys/stat.h>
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
#include <memory>
#include <utility>

#include "Catalogue.h"
#include "ProgramFile.h"
#include "UniqueFd.h"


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
    std::cerr << Fill(Tr("Impossibile avviare %1: %2"), {program, reason}) << '\n';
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

// The signals this process was started with ignored (under nohup, or in the
// background of a script), noted before main runs and sets up its own.
sigset_t SignalsIgnoredAtStart() {
  sigset_t ignored;
  sigemptyset(&ignored);
  for (int sig = 1; sig < NSIG; ++sig) {
    struct sigaction action {};
    if (::sigaction(sig, nullptr, &action) == 0 && action.sa_handler == SIG_IGN)
      sigaddset(&ignored, sig);
  }
  return ignored;
}
const sigset_t g_ignoredAtStart = SignalsIgnoredAtStart();

// Every signal but those ignored at start: a tool gets them at their default
// action, whatever this process set up for itself.
sigset_t SignalsToDefault() {
  sigset_t defaults;
  sigemptyset(&defaults);
  for (int sig = 1; sig < NSIG; ++sig)
    if (sigismember(&g_ignoredAtStart, sig) != 1) sigaddset(&defaults, sig);
  return defaults;
}

// A file in memory for a program's output: the program writes into it
// without this process being woken, and it is read once the program has
// ended. No other child inherits it. Invalid when the system gives none.
UniqueFd OutputFile(const char* name) { return UniqueFd(::memfd_create(name, MFD_CLOEXEC)); }

// Keeps the last line of a program's error output: lines end at LF or CR
// (a progress counter), empty ones do not count, and a line is kept to its
// first kMaxLine bytes.
class LastLine {
 public:
  void Add(const char* data, std::size_t size) {
    for (std::size_t i = 0; i < size; ++i) {
      const char c = data[i];
      if (c == '\n' || c == '\r') {
        if (!partial_.empty()) last_ = std::move(partial_);
        partial_.clear();
      } else if (partial_.size() < kMaxLine) {
        partial_ += c;
      }
    }
  }
  std::string Text() const { return partial_.empty() ? last_ : partial_; }

 private:
  static constexpr std::size_t kMaxLine = 4096;
  std::string last_;
  std::string partial_;
};

// Starts argv[0] in `folder` (the current one when empty) with no input, its
// output going to `out` (or discarded), its error output to `err`, signals as SignalsToDefault leaves them and none
// blocked. Returns the child's pid, or -1 with the reason in err when it could
// not be started.
pid_t SpawnHidden(char* const argv[], const std::string& folder, int out, int errOut, int& err) {
  static const sigset_t defaults = SignalsToDefault();
  posix_spawn_file_actions_t actions;
  posix_spawnattr_t attr;
  posix_spawn_file_actions_init(&actions);
  posix_spawnattr_init(&attr);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  if (out >= 0)
    posix_spawn_file_actions_adddup2(&actions, out, 1);
  else
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  if (errOut >= 0)
    posix_spawn_file_actions_adddup2(&actions, errOut, 2);
  else
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  if (!folder.empty()) posix_spawn_file_actions_addchdir_np(&actions, folder.c_str());
  sigset_t none;
  sigemptyset(&none);
  posix_spawnattr_setsigmask(&attr, &none);
  posix_spawnattr_setsigdefault(&attr, &defaults);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
  // The user's own environment: the tools speak the language it asks for.
  const std::vector<std::string> environment = ChildEnvironment();
  std::vector<char*> envp;
  for (const std::string& entry : environment) envp.push_back(const_cast<char*>(entry.c_str()));
  envp.push_back(nullptr);
  pid_t pid = -1;
  err = ::posix_spawn(&pid, argv[0], &actions, &attr, argv, envp.data());
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attr);
  return err == 0 ? pid : -1;
}

bool BlockingReap(pid_t pid, int& status) {
  while (::waitpid(pid, &status, 0) < 0)
    if (errno != EINTR) return false;
  return true;
}

// A started tool of RunHiddenJobs, with the job it belongs to and the files
// its outputs go to.
struct Child {
  std::size_t job = 0;
  pid_t pid = -1;
  std::uint64_t id = 0;  // names its pidfd in the epoll set
  UniqueFd pidfd;        // readable once the tool has ended
  UniqueFd out;          // the file its standard output goes to, when captured
  UniqueFd err;          // the file its error output goes to
  RunResult result;
};

// The tools under way. Each one's pidfd sits in one epoll set, so a single
// descriptor turns readable whenever any of them ends, and the set names the
// ones that did; what they write goes to files and wakes nobody. The
// descriptors are closed whatever way the wait ends.
class Running {
 public:
  explicit Running(RunnerHost& host)
      : host_(host), exits_(::epoll_create1(EPOLL_CLOEXEC)), setupError_(errno) {}
  ~Running() {
    children_.clear();
    if (exits_.Get() >= 0) host_.StopWatching(exits_.Get());
  }
  Running(const Running&) = delete;
  Running& operator=(const Running&) = delete;

  bool Empty() const { return children_.empty(); }
  std::size_t Size() const { return children_.size(); }
  int ExitFd() const { return exits_.Get(); }
  std::vector<std::size_t> Jobs() const {
    std::vector<std::size_t> jobs;
    for (const auto& c : children_) jobs.push_back(c->job);
    return jobs;
  }

  // Watches the child through its pidfd. Returns 0, or the errno that says
  // why the kernel gives no pidfd or the set does not take it (or there is
  // no set): nothing would then tell when the child ends, and it is left to
  // the caller.
  int Add(std::size_t job, pid_t pid, UniqueFd out, UniqueFd err) {
    if (exits_.Get() < 0) return setupError_;
    auto c = std::make_unique<Child>();
    c->job = job;
    c->pid = pid;
    c->id = nextId_++;
    c->out = std::move(out);
    c->err = std::move(err);
    c->result.started = true;
    c->pidfd = UniqueFd(static_cast<int>(::syscall(SYS_pidfd_open, pid, 0)));
    if (c->pidfd.Get() < 0 || !Watch(c->pidfd.Get(), c->id)) return errno;
    children_.push_back(std::move(c));
    return 0;
  }

  // Reaps the tools that the set reports ended, in the order they were
  // started, and returns them with what they wrote. Only those are asked
  // for, so a wait costs no call per running tool.
  std::vector<std::unique_ptr<Child>> ReapEnded() {
    std::vector<std::uint64_t> exited;
    epoll_event events[64];
    const int n = ::epoll_wait(exits_.Get(), events, 64, 0);
    for (int i = 0; i < n; ++i) exited.push_back(events[i].data.u64);
    std::vector<std::unique_ptr<Child>> ended;
    for (std::size_t i = 0; i < children_.size();) {
      Child& c = *children_[i];
      const bool asked = std::find(exited.begin(), exited.end(), c.id) != exited.end();
      if (!asked || !Reaped(c)) {
        ++i;
        continue;
      }
      ended.push_back(Take(i));
    }
    return ended;
  }

  // Asks every tool to end, kills those still there after the grace time,
  // reaps them all and returns them.
  std::vector<std::unique_ptr<Child>> StopAll() {
    std::vector<std::unique_ptr<Child>> stopped;
    for (const auto& c : children_) ::kill(c->pid, SIGTERM);
    const auto deadline =
        std::chrono::steady_clock::now() + std::chrono::milliseconds(kToolStopGraceMs);
    while (!children_.empty()) {
      for (auto& c : ReapEnded()) stopped.push_back(std::move(c));
      if (children_.empty()) break;
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
          deadline - std::chrono::steady_clock::now());
      if (left.count() <= 0) break;
      pollfd p{exits_.Get(), POLLIN, 0};
      if (::poll(&p, 1, static_cast<int>(left.count()) + 1) < 0 && errno != EINTR) break;
    }
    for (const auto& c : children_) ::kill(c->pid, SIGKILL);  // not reaped yet: still ours
    while (!children_.empty()) {
      Child& c = *children_.front();
      c.result.ended = BlockingReap(c.pid, c.result.status);
      stopped.push_back(Take(0));
    }
    return stopped;
  }

 private:
  bool Watch(int fd, std::uint64_t id) {
    epoll_event event{};
    event.events = EPOLLIN;
    event.data.u64 = id;
    return ::epoll_ctl(exits_.Get(), EPOLL_CTL_ADD, fd, &event) == 0;
  }

  // True when the child has ended and is reaped (or cannot be waited for);
  // what it wrote up to its end is read then. A program it started that
  // still holds its output does not hold up the wait.
  static bool Reaped(Child& c) {
    int status = 0;
    const pid_t done = ::waitpid(c.pid, &status, WNOHANG);
    if (done == 0 || (done < 0 && errno == EINTR)) return false;
    c.result.ended = done == c.pid;
    c.result.status = status;
    return true;
  }

  std::unique_ptr<Child> Take(std::size_t i) {
    std::unique_ptr<Child> c = std::move(children_[i]);
    children_.erase(children_.begin() + static_cast<std::ptrdiff_t>(i));
    c->result.output = WholeFile(c->out.Get());
    c->out.Reset();
    c->pidfd.Reset();  // closing it also leaves the set
    c->result.lastErrorLine = LastErrorLine(c->err.Get());
    c->err.Reset();
    return c;
  }

  // What an output file holds.
  static std::string WholeFile(int fd) {
    std::string bytes;
    struct stat st {};
    if (fd < 0 || ::fstat(fd, &st) != 0 || st.st_size <= 0) return bytes;
    bytes.resize(static_cast<std::size_t>(st.st_size));
    std::size_t have = 0;
    while (have < bytes.size()) {
      const ssize_t got = ::pread(fd, bytes.data() + have, bytes.size() - have,
                                  static_cast<off_t>(have));
      if (got < 0 && errno == EINTR) continue;
      if (got <= 0) break;
      have += static_cast<std::size_t>(got);
    }
    bytes.resize(have);
    return bytes;
  }

  // The last line in the end of an error output file.
  static std::string LastErrorLine(int fd) {
    struct stat st {};
    if (fd < 0 || ::fstat(fd, &st) != 0 || st.st_size <= 0) return {};
    char tail[8192];
    const off_t from = std::max<off_t>(0, st.st_size - static_cast<off_t>(sizeof tail));
    const ssize_t got = ::pread(fd, tail, sizeof tail, from);
    LastLine line;
    if (got > 0) line.Add(tail, static_cast<std::size_t>(got));
    return line.Text();
  }

  RunnerHost& host_;
  UniqueFd exits_;
  int setupError_;  // why there is no epoll set, if there is none
  std::uint64_t nextId_ = 0;
  std::vector<std::unique_ptr<Child>> children_;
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
  if (run.arguments.empty()) {
    for (auto& a : SplitCommandLine(run.parameters)) args.push_back(std::move(a));
  } else {
    args.insert(args.end(), run.arguments.begin(), run.arguments.end());
  }

  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);

  // Without a file of its own the error output goes to /dev/null: the run
  // still works. Output the caller asked for has to have one.
  UniqueFd outFile, errFile;
  if (run.sharesOutput) {
    outFile = UniqueFd(::fcntl(1, F_DUPFD_CLOEXEC, 3));
    errFile = UniqueFd(::fcntl(2, F_DUPFD_CLOEXEC, 3));
  } else {
    if (run.captureOutput) {
      outFile = OutputFile("output");
      if (outFile.Get() < 0) {
        host.ReportStartFailure(argv[0], std::strerror(errno));
        return false;
      }
    }
    errFile = OutputFile("error output");
  }
  int err = 0;
  const pid_t pid = SpawnHidden(argv.data(), run.folder, outFile.Get(), errFile.Get(), err);
  if (pid < 0) {
    host.ReportStartFailure(argv[0], std::strerror(err));
    return false;
  }
  if (run.sharesOutput) {
    // Not files of its own to read.
    outFile.Reset();
    errFile.Reset();
  }
  if (const int why = running.Add(job, pid, std::move(outFile), std::move(errFile))) {
    // Nothing would tell when it ends, and the wait must never block on
    // one tool: it is ended at once and counts as not started.
    ::kill(pid, SIGKILL);
    int status = 0;
    BlockingReap(pid, status);
    host.ReportStartFailure(argv[0], std::strerror(why));
    return false;
  }
  host.ToolStarted(pid);
  return true;
}

}  // namespace

void SetRunnerHost(RunnerHost* host) { g_host = host ? host : &g_blockingHost; }
RunnerHost& CurrentRunnerHost() { return *g_host; }

void SetCommandInterpreter(const std::string& path) { g_interpreter = path; }
std::string CommandInterpreter() {
  return g_interpreter.empty() ? ProgramFileFolder() + "parlanda-cmd" : g_interpreter;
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
                          const std::function<JobStep(std::size_t, const RunResult&)>& ended,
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
  auto follow = [&](std::size_t job, RunResult result) {
    bool refused = false;
    while (!error) {
      JobStep step;
      try {
        step = ended(job, result);
      } catch (...) {
        error = std::current_exception();
        return;
      }
      if (step.stopStarting) stop = true;
      if (!step.next || refused || StartHidden(host, *step.next, job, running)) return;
      result = RunResult{};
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
      if (!StartHidden(host, run, job, running)) follow(job, RunResult{});
    }
  };

  fill();
  bool cutOff = false;
  while (!running.Empty()) {
    if (host.QuitRequested()) {
      cutOff = true;
      break;
    }
    host.WaitForAnyExit(running.ExitFd());
    const std::vector<std::unique_ptr<Child>> done = running.ReapEnded();
    for (const auto& c : done) follow(c->job, c->result);
    if (!done.empty()) fill();
  }

  if (cutOff) {
    // The runs under way count as ended, as for RunHidden; nothing
    // that follows them can start any more.
    if (host.StopToolsOnQuit()) {
      for (const auto& c : running.StopAll()) follow(c->job, c->result);
    } else {
      RunResult leftRunning;
      leftRunning.started = true;
      for (std::size_t job : running.Jobs()) follow(job, leftRunning);
    }
  }
  if (error) std::rethrow_exception(error);
  return begun;
}

bool RunResult::Succeeded() const {
  return started && ended && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

bool RunResult::Failed() const {
  return started && ended && (WIFSIGNALED(status) || (WIFEXITED(status) && WEXITSTATUS(status) != 0));
}

RunResult RunHidden(const HiddenRun& run) {
  RunResult result;
  RunHiddenJobs(
      1, [&](std::size_t) { return run; },
      [&](std::size_t, const RunResult& r) {
        result = r;
        return JobStep{};
      },
      1);
  return result;
}

void EndBySignal(int sig) {
  ::signal(sig, SIG_DFL);
  sigset_t only;
  sigemptyset(&only);
  sigaddset(&only, sig);
  ::sigprocmask(SIG_UNBLOCK, &only, nullptr);
  ::raise(sig);
  ::_exit(128 + sig);  // a signal whose default action does not end the process
}
