// Hidden start of outside programs and the wait for their end.
#include "Runner.h"

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <iostream>

#include "Workspace.h"

extern char** environ;

namespace {

// Without a window: block until the child ends, report start failures on stderr.
class BlockingHost final : public RunnerHost {
 public:
  void ProcessMessages() override {}
  void WaitForExit(int pidfd) override {
    pollfd p{pidfd, POLLIN, 0};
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

// Owns a pidfd.
struct PidFd {
  int fd = -1;
  ~PidFd() {
    if (fd >= 0) ::close(fd);
  }
};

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

bool RunHiddenAndWait(const std::string& file, const std::string& parameters) {
  RunnerHost& host = *g_host;
  const std::string program = Unquote(file);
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
  for (auto& a : SplitCommandLine(parameters)) args.push_back(std::move(a));

  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);

  int err = 0;
  const pid_t pid = SpawnHidden(argv.data(), err);
  if (pid < 0) {
    host.ReportStartFailure(argv[0], std::strerror(err));
    return false;
  }

  PidFd pidfd;
  pidfd.fd = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
  for (;;) {
    host.ProcessMessages();
    int status = 0;
    pid_t done = ::waitpid(pid, &status, WNOHANG);
    if (done == pid || (done < 0 && errno != EINTR)) break;
    if (host.QuitRequested()) break;
    if (pidfd.fd < 0) {
      // No pidfd: fall back to a blocking wait.
      while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
      }
      break;
    }
    host.WaitForExit(pidfd.fd);
  }
  return true;
}
