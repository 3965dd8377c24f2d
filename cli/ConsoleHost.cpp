// The runner's wait for the command line: poll on the tools' exit descriptor
// and a pipe that the termination signals' handler writes to; a signal stops
// the tools and then the job.
#include "ConsoleHost.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <csignal>
#include <vector>

namespace {

// The first termination signal that arrived, and the pipe that wakes the waits.
volatile std::sig_atomic_t g_quitSignal = 0;
int g_wakeWrite = -1;

extern "C" void OnTerminationSignal(int sig) {
  const int saved = errno;
  if (g_quitSignal == 0) g_quitSignal = sig;
  // The pipe only has to turn readable; a full pipe already is.
  [[maybe_unused]] const ssize_t written = ::write(g_wakeWrite, "", 1);
  errno = saved;
}

constexpr int kTerminationSignals[] = {SIGINT, SIGTERM};

// Polls one descriptor for reading; false when the time ran out.
bool WaitReadable(int fd, int timeoutMs) {
  pollfd p{fd, POLLIN, 0};
  for (;;) {
    const int n = ::poll(&p, 1, timeoutMs);
    if (n >= 0) return n > 0;
    if (errno != EINTR) return true;  // nothing more to wait for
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
  int pipeFds[2];
  // Without the pipe the signals keep their default action.
  if (::pipe2(pipeFds, O_CLOEXEC | O_NONBLOCK) != 0) return;
  wakeRead_ = pipeFds[0];
  g_wakeWrite = pipeFds[1];
  g_quitSignal = 0;
  struct sigaction action {};
  action.sa_handler = OnTerminationSignal;
  sigemptyset(&action.sa_mask);
  for (int sig : kTerminationSignals) sigaddset(&action.sa_mask, sig);
  action.sa_flags = SA_RESTART;
  for (int sig : kTerminationSignals) {
    // A signal ignored by whoever started us (a background job) stays ignored.
    struct sigaction current {};
    if (::sigaction(sig, nullptr, &current) == 0 && current.sa_handler == SIG_IGN) continue;
    ::sigaction(sig, &action, nullptr);
  }
}

ConsoleHost::~ConsoleHost() {
  if (wakeRead_ < 0) return;
  for (int sig : kTerminationSignals) {
    struct sigaction current {};
    if (::sigaction(sig, nullptr, &current) == 0 && current.sa_handler == OnTerminationSignal)
      ::signal(sig, SIG_DFL);
  }
  ::close(g_wakeWrite);
  g_wakeWrite = -1;
  ::close(wakeRead_);
}

bool ConsoleHost::QuitRequested() const { return g_quitSignal != 0; }

int ConsoleHost::QuitSignal() const { return g_quitSignal; }

void ConsoleHost::WaitForAnyExit(int exitFd) {
  pollfd fds[2] = {{exitFd, POLLIN, 0}, {wakeRead_, POLLIN, 0}};
  while (!QuitRequested()) {
    if (::poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      return;
    }
    if (fds[0].revents != 0) return;  // a tool has ended
  }
}

void ConsoleHost::EndProcess(int pidfd) {
  ::syscall(SYS_pidfd_send_signal, pidfd, SIGTERM, nullptr, 0);
  if (!WaitReadable(pidfd, kToolStopGraceMs)) {
    ::syscall(SYS_pidfd_send_signal, pidfd, SIGKILL, nullptr, 0);
    WaitReadable(pidfd, -1);
  }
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
