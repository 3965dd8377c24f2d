// Starting programs and waiting for them on POSIX: posix_spawn, a pidfd per
// program in one epoll set, and files in memory for what they write.
#include "Process.h"

#include <fcntl.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <spawn.h>
#include <sys/epoll.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>

#include "UniqueFd.h"
#include "LastLine.h"

extern char** environ;

const bool kStopEndsStartedPrograms = false;
const char* const kProgramSuffix = "";

namespace {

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

// Every signal but those ignored at start: a program gets them at their
// default action, whatever this process set up for itself.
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

// Starts argv[0] in `folder` (the current one when empty) with no input, its
// output going to `out` (or discarded), its error output to `errOut`, signals
// as SignalsToDefault leaves them and none blocked. Returns the child's pid,
// or -1 with the reason in err when it could not be started.
pid_t SpawnHidden(char* const argv[], const std::string& folder, char* const envp[], int out, int errOut,
                  int& err) {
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
  pid_t pid = -1;
  err = ::posix_spawn(&pid, argv[0], &actions, &attr, argv, envp);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attr);
  return err == 0 ? pid : -1;
}

bool BlockingReap(pid_t pid, int& status) {
  while (::waitpid(pid, &status, 0) < 0)
    if (errno != EINTR) return false;
  return true;
}

// What an output file holds.
std::string WholeFile(int fd) {
  std::string bytes;
  struct stat st {};
  if (fd < 0 || ::fstat(fd, &st) != 0 || st.st_size <= 0) return bytes;
  bytes.resize(static_cast<std::size_t>(st.st_size));
  std::size_t have = 0;
  while (have < bytes.size()) {
    const ssize_t got =
        ::pread(fd, bytes.data() + have, bytes.size() - have, static_cast<off_t>(have));
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    have += static_cast<std::size_t>(got);
  }
  bytes.resize(have);
  return bytes;
}

// The last line in the end of an error output file.
std::string LastErrorLine(int fd) {
  struct stat st {};
  if (fd < 0 || ::fstat(fd, &st) != 0 || st.st_size <= 0) return {};
  char tail[8192];
  const off_t from = std::max<off_t>(0, st.st_size - static_cast<off_t>(sizeof tail));
  const ssize_t got = ::pread(fd, tail, sizeof tail, from);
  LastLine line;
  if (got > 0) line.Add(tail, static_cast<std::size_t>(got));
  return line.Text();
}

// A started program and the files its outputs go to.
struct Child {
  std::uint64_t id = 0;  // also names its pidfd in the epoll set
  pid_t pid = -1;
  UniqueFd pidfd;  // readable once the program has ended
  UniqueFd out;    // the file its standard output goes to, when captured
  UniqueFd err;    // the file its error output goes to
  bool ended = false;
  int status = 0;
};

}  // namespace

// Each program's pidfd sits in one epoll set, so a single descriptor turns
// readable whenever any of them ends, and the set names the ones that did;
// what they write goes to files and wakes nobody. The descriptors are closed
// whatever way the set goes.
struct ProcessSet::Impl {
  Impl() : exits(::epoll_create1(EPOLL_CLOEXEC)), setupError(errno) {}

  bool Watch(int fd, std::uint64_t id) {
    epoll_event event{};
    event.events = EPOLLIN;
    event.data.u64 = id;
    return ::epoll_ctl(exits.Get(), EPOLL_CTL_ADD, fd, &event) == 0;
  }

  // True when the child has ended and is reaped (or cannot be waited for).
  static bool Reaped(Child& c) {
    int status = 0;
    const pid_t done = ::waitpid(c.pid, &status, WNOHANG);
    if (done == 0 || (done < 0 && errno == EINTR)) return false;
    c.ended = done == c.pid;
    c.status = status;
    return true;
  }

  // Takes child i out with what it wrote up to its end.
  Ended Take(std::size_t i) {
    Child& c = children[i];
    Ended e;
    e.id = c.id;
    e.ended = c.ended;
    e.status = c.status;
    e.output = WholeFile(c.out.Get());
    e.lastErrorLine = LastErrorLine(c.err.Get());
    children.erase(children.begin() + static_cast<std::ptrdiff_t>(i));  // closing the pidfd also leaves the set
    return e;
  }

  UniqueFd exits;
  int setupError;  // why there is no epoll set, if there is none
  std::uint64_t nextId = 1;
  std::vector<Child> children;
};

ProcessSet::ProcessSet() : impl_(std::make_unique<Impl>()) {}
ProcessSet::~ProcessSet() = default;

std::uint64_t ProcessSet::Start(const ProgramStart& start, int& pid, std::error_code& error) {
  std::vector<std::string> args = start.argv;
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);

  // Without a file of its own the error output goes to /dev/null: the run
  // still works. Output the caller asked for has to have one.
  UniqueFd outFile, errFile;
  if (start.sharesOutput) {
    outFile = UniqueFd(::fcntl(1, F_DUPFD_CLOEXEC, 3));
    errFile = UniqueFd(::fcntl(2, F_DUPFD_CLOEXEC, 3));
  } else {
    if (start.captureOutput) {
      outFile = OutputFile("output");
      if (outFile.Get() < 0) {
        error = std::error_code(errno, std::generic_category());
        return 0;
      }
    }
    errFile = OutputFile("error output");
  }
  int err = 0;
  std::vector<char*> envp;
  for (const std::string& entry : start.environment) envp.push_back(const_cast<char*>(entry.c_str()));
  envp.push_back(nullptr);
  const pid_t child = SpawnHidden(argv.data(), start.folder, start.environment.empty() ? environ : envp.data(),
                                  outFile.Get(), errFile.Get(), err);
  if (child < 0) {
    error = std::error_code(err, std::generic_category());
    return 0;
  }
  if (start.sharesOutput) {
    // Not files of its own to read.
    outFile.Reset();
    errFile.Reset();
  }

  // Nothing would tell when it ends without its pidfd in the set, and a wait
  // must never block on one program: it is then ended at once.
  Child c;
  c.id = impl_->nextId++;
  c.pid = child;
  c.out = std::move(outFile);
  c.err = std::move(errFile);
  int why = impl_->setupError;
  if (impl_->exits.Get() >= 0) {
    c.pidfd = UniqueFd(static_cast<int>(::syscall(SYS_pidfd_open, child, 0)));
    why = c.pidfd.Get() >= 0 && impl_->Watch(c.pidfd.Get(), c.id) ? 0 : errno;
  }
  if (why != 0) {
    ::kill(child, SIGKILL);
    int status = 0;
    BlockingReap(child, status);
    error = std::error_code(why, std::generic_category());
    return 0;
  }
  pid = child;
  impl_->children.push_back(std::move(c));
  return impl_->children.back().id;
}

ExitWatch ProcessSet::Watch() const { return impl_->exits.Get(); }

std::size_t ProcessSet::Size() const { return impl_->children.size(); }

std::vector<std::uint64_t> ProcessSet::Ids() const {
  std::vector<std::uint64_t> ids;
  for (const Child& c : impl_->children) ids.push_back(c.id);
  return ids;
}

// Only the programs the set reports ended are asked for, so collecting
// costs no call per running program.
std::vector<ProcessSet::Ended> ProcessSet::CollectEnded() {
  std::vector<std::uint64_t> exited;
  epoll_event events[64];
  const int n = ::epoll_wait(impl_->exits.Get(), events, 64, 0);
  for (int i = 0; i < n; ++i) exited.push_back(events[i].data.u64);
  std::vector<Ended> ended;
  for (std::size_t i = 0; i < impl_->children.size();) {
    Child& c = impl_->children[i];
    const bool asked = std::find(exited.begin(), exited.end(), c.id) != exited.end();
    if (!asked || !Impl::Reaped(c)) {
      ++i;
      continue;
    }
    ended.push_back(impl_->Take(i));
  }
  return ended;
}

std::vector<ProcessSet::Ended> ProcessSet::StopAll(int graceMs) {
  std::vector<Ended> stopped;
  for (const Child& c : impl_->children) ::kill(c.pid, SIGTERM);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(graceMs);
  while (!impl_->children.empty()) {
    for (auto& e : CollectEnded()) stopped.push_back(std::move(e));
    if (impl_->children.empty()) break;
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) break;
    pollfd p{impl_->exits.Get(), POLLIN, 0};
    if (::poll(&p, 1, static_cast<int>(left.count()) + 1) < 0 && errno != EINTR) break;
  }
  for (const Child& c : impl_->children) ::kill(c.pid, SIGKILL);  // not reaped yet: still ours
  while (!impl_->children.empty()) {
    Child& c = impl_->children.front();
    c.ended = BlockingReap(c.pid, c.status);
    stopped.push_back(impl_->Take(0));
  }
  return stopped;
}

void WaitForExit(ExitWatch exits) {
  pollfd p{exits, POLLIN, 0};
  while (::poll(&p, 1, -1) < 0 && errno == EINTR) {
  }
}

bool ExitedWith(int status, int& code) {
  if (!WIFEXITED(status)) return false;
  code = WEXITSTATUS(status);
  return true;
}

bool EndedBySignal(int status, int& sig) {
  if (!WIFSIGNALED(status)) return false;
  sig = WTERMSIG(status);
  return true;
}

bool IsRunnable(const std::string& path) { return ::access(path.c_str(), X_OK) == 0; }

std::error_code CannotRead(const std::string& path) {
  return ::access(path.c_str(), R_OK) == 0 ? std::error_code() : std::error_code(errno, std::generic_category());
}

int ProcessorsAvailable() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (::sched_getaffinity(0, sizeof set, &set) == 0 && CPU_COUNT(&set) >= 1) return CPU_COUNT(&set);
  const long online = ::sysconf(_SC_NPROCESSORS_ONLN);
  return online >= 1 ? static_cast<int>(online) : 1;
}
