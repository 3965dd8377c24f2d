// The runner's wait for the command line: poll on the tool's pidfd and a
// signalfd; a termination signal stops the tool and then the job.
#include "ConsoleHost.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/signalfd.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

// How long a tool asked to end with SIGTERM may take before SIGKILL.
constexpr int kGraceMs = 3000;

// Polls one descriptor for reading; false when the time ran out.
bool WaitReadable(int fd, int timeoutMs) {
  pollfd p{fd, POLLIN, 0};
  for (;;) {
    const int n = ::poll(&p, 1, timeoutMs);
    if (n >= 0) return n > 0;
    if (errno != EINTR) return true;  // nothing more to wait for
  }
}

// Asks the process behind `pidfd` to end and waits until it has; it is
// killed when it is still there after the grace time. It is not reaped here.
void EndProcess(int pidfd) {
  ::syscall(SYS_pidfd_send_signal, pidfd, SIGTERM, nullptr, 0);
  if (!WaitReadable(pidfd, kGraceMs)) {
    ::syscall(SYS_pidfd_send_signal, pidfd, SIGKILL, nullptr, 0);
    WaitReadable(pidfd, -1);
  }
}

// The children of this process, running or ended but not yet reaped.
std::vector<pid_t> ChildProcesses() {
  std::vector<pid_t> children;
  const pid_t self = ::getpid();
  DIR* proc = ::opendir("/proc");
  if (!proc) return children;
  while (const dirent* entry = ::readdir(proc)) {
    char* end = nullptr;
    const long pid = std::strtol(entry->d_name, &end, 10);
    if (pid <= 0 || *end != '\0') continue;
    const std::string statPath = std::string("/proc/") + entry->d_name + "/stat";
    const int fd = ::open(statPath.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) continue;
    char buffer[512];
    const ssize_t got = ::read(fd, buffer, sizeof buffer - 1);
    ::close(fd);
    if (got <= 0) continue;
    buffer[got] = '\0';
    // "pid (name) state ppid ...": the name may hold blanks and parentheses.
    const char* close = std::strrchr(buffer, ')');
    if (!close) continue;
    char state = 0;
    long ppid = 0;
    if (std::sscanf(close + 1, " %c %ld", &state, &ppid) == 2 && ppid == self)
      children.push_back(static_cast<pid_t>(pid));
  }
  ::closedir(proc);
  return children;
}

}  // namespace

ConsoleHost::ConsoleHost() {
  sigset_t set;
  sigemptyset(&set);
  for (int sig : {SIGINT, SIGTERM}) {
    // A signal ignored by whoever started us (a background job) stays ignored.
    struct sigaction current {};
    if (::sigaction(sig, nullptr, &current) == 0 && current.sa_handler == SIG_IGN) continue;
    sigaddset(&set, sig);
  }
  if (::pthread_sigmask(SIG_BLOCK, &set, nullptr) != 0) return;
  signalFd_ = ::signalfd(-1, &set, SFD_NONBLOCK | SFD_CLOEXEC);
  // Without the descriptor the signals keep their default action.
  if (signalFd_ < 0) ::pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
}

ConsoleHost::~ConsoleHost() {
  if (signalFd_ >= 0) ::close(signalFd_);
}

void ConsoleHost::ReadSignals() const {
  if (signalFd_ < 0) return;
  signalfd_siginfo info;
  while (::read(signalFd_, &info, sizeof info) == static_cast<ssize_t>(sizeof info)) {
    // The first signal decides the exit status; a second one changes nothing.
    if (quitSignal_ == 0) quitSignal_ = static_cast<int>(info.ssi_signo);
  }
}

bool ConsoleHost::QuitRequested() const {
  ReadSignals();
  return quitSignal_ != 0;
}

int ConsoleHost::QuitSignal() const {
  ReadSignals();
  return quitSignal_;
}

// Nothing to handle between waits: there is no window.
void ConsoleHost::ProcessMessages() {}

void ConsoleHost::WaitForAnyExit(const std::vector<int>& pidfds) {
  std::vector<pollfd> fds;
  for (int pidfd : pidfds) fds.push_back({pidfd, POLLIN, 0});
  fds.push_back({signalFd_, POLLIN, 0});
  while (!QuitRequested()) {
    if (::poll(fds.data(), fds.size(), -1) < 0) {
      if (errno == EINTR) continue;
      return;
    }
    for (std::size_t i = 0; i + 1 < fds.size(); ++i)
      if (fds[i].revents != 0) return;  // a tool has ended
  }
  for (int pidfd : pidfds) EndProcess(pidfd);
}

void ConsoleHost::ReportStartFailure(const std::string& program, const std::string& reason) {
  if (QuitRequested() || !msgs_) return;
  msgs_->ShowMessage("Impossibile avviare \"" + program + "\": " + reason);
}

void ConsoleHost::StopRemainingChildren() {
  for (pid_t pid : ChildProcesses()) {
    // An unreaped child keeps its pid, so the signal reaches no one else.
    const int pidfd = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
    if (pidfd >= 0) {
      EndProcess(pidfd);
      ::close(pidfd);
    } else {
      ::kill(pid, SIGKILL);
    }
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
  }
}
