// The stop request on POSIX: the termination signals, caught by a handler
// that remembers the first, writes to a pipe that wakes the waits, and passes
// each on to the process it is told of.
#include "StopRequest.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>

namespace {

volatile std::sig_atomic_t g_quitSignal = 0;  // the first signal that arrived
volatile std::sig_atomic_t g_passOnTo = 0;    // the process it goes on to, 0 for none
int g_wakeRead = -1;
int g_wakeWrite = -1;

extern "C" void OnTerminationSignal(int sig) {
  const int saved = errno;
  if (g_quitSignal == 0) g_quitSignal = sig;
  if (const pid_t pid = g_passOnTo; pid > 0) ::kill(pid, sig);
  // The pipe only has to turn readable; a full pipe already is.
  [[maybe_unused]] const ssize_t written = ::write(g_wakeWrite, "", 1);
  errno = saved;
}

// Ctrl-C, a stop request, and the terminal closed.
constexpr int kTerminationSignals[] = {SIGINT, SIGTERM, SIGHUP};

}  // namespace

StopRequest::StopRequest() {
  int pipeFds[2];
  // Without the pipe the signals keep their default action.
  if (::pipe2(pipeFds, O_CLOEXEC | O_NONBLOCK) != 0) return;
  g_wakeRead = pipeFds[0];
  g_wakeWrite = pipeFds[1];
  g_quitSignal = 0;
  g_passOnTo = 0;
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

StopRequest::~StopRequest() {
  if (g_wakeRead < 0) return;
  for (int sig : kTerminationSignals) {
    struct sigaction current {};
    if (::sigaction(sig, nullptr, &current) == 0 && current.sa_handler == OnTerminationSignal)
      ::signal(sig, SIG_DFL);
  }
  g_passOnTo = 0;
  ::close(g_wakeWrite);
  g_wakeWrite = -1;
  ::close(g_wakeRead);
  g_wakeRead = -1;
}

bool StopRequest::Requested() const { return g_quitSignal != 0; }

int StopRequest::Signal() const { return g_quitSignal; }

void StopRequest::WaitForExitOrStop(ExitWatch exits) const {
  pollfd fds[2] = {{exits, POLLIN, 0}, {g_wakeRead, POLLIN, 0}};
  while (!Requested()) {
    if (::poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      return;
    }
    if (fds[0].revents != 0) return;  // a program has ended
  }
}

void StopRequest::PassOnTo(int pid) {
  g_passOnTo = pid;
  if (const int sig = g_quitSignal; pid > 0 && sig != 0) ::kill(pid, sig);
}

void RaiseStopRequest() { ::raise(SIGTERM); }

void EndBySignal(int sig) {
  ::signal(sig, SIG_DFL);
  sigset_t only;
  sigemptyset(&only);
  sigaddset(&only, sig);
  ::sigprocmask(SIG_UNBLOCK, &only, nullptr);
  ::raise(sig);
  ::_exit(128 + sig);  // a signal whose default action does not end the process
}
