// The runner's wait for the command line: poll on the tools' exit descriptor
// and a pipe that the termination signals' handler writes to; a signal stops
// the tools and then the job.
#include "ConsoleHost.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <string>

#include "Catalogue.h"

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

// Ctrl-C, a stop request, and the terminal closed.
constexpr int kTerminationSignals[] = {SIGINT, SIGTERM, SIGHUP};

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

void ConsoleHost::ReportStartFailure(const std::string& program, const std::string& reason) {
  if (QuitRequested() || !msgs_) return;
  msgs_->ShowMessage(Fill(Tr("Impossibile avviare \"%1\": %2"), {program, reason}));
}

