// parlanda-cmd: runs the program's generated batch scripts.
// Usage: parlanda-cmd SCRIPT.bat
// Runs the lines in order and stops at the first one that fails. Programs are
// started directly from the current folder, never through a shell.
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "BatchScript.h"
#include "Catalogue.h"
#include "Runner.h"
#include "Workspace.h"

namespace fs = std::filesystem;

namespace {

constexpr const char* kTool = "parlanda-cmd";

// Whoever runs a script may ask it to stop (SIGTERM, SIGINT, SIGHUP): the
// program of the running line is asked the same, and the script ends once that
// program has, by the same signal. Its programs never outlive it. A signal
// this interpreter was started with ignored stays ignored, here and in the
// programs it starts.
volatile sig_atomic_t g_child = 0;
volatile sig_atomic_t g_stopSignal = 0;

void PassOnStop(int sig) {
  g_stopSignal = sig;
  const pid_t child = g_child;
  if (child > 0) ::kill(child, sig);
}

void CatchStopSignals() {
  struct sigaction action {};
  action.sa_handler = PassOnStop;
  sigemptyset(&action.sa_mask);
  for (int sig : {SIGTERM, SIGINT, SIGHUP}) {
    struct sigaction current {};
    if (::sigaction(sig, nullptr, &current) == 0 && current.sa_handler == SIG_IGN) continue;
    ::sigaction(sig, &action, nullptr);
  }
}

int Fail(int line, const std::string& what) {
  std::cerr << kTool << ": " << Fill(Tr("riga %1: %2"), {std::to_string(line), what}) << '\n';
  return 1;
}

int RemoveTree(const BatchLine& line) {
  std::error_code ec;
  fs::path target = fs::absolute(line.path, ec);
  if (ec) return Fail(line.number, Fill(Tr("%1: impossibile risolvere il percorso: %2"), {line.path, ec.message()}));
  // Trailing separators go: "link/" would make lstat follow a link named by the script.
  std::string text = target.string();
  while (text.size() > 1 && text.back() == '/') text.pop_back();
  target = text;
  const std::string last = target.filename().string();
  if (target == target.root_path() || last.empty() || last == "." || last == "..")
    return Fail(line.number, Fill(Tr("%1: non viene rimosso"), {target.string()}));
  struct stat st {};
  if (::lstat(target.c_str(), &st) != 0)
    return Fail(line.number, Fill(Tr("%1: non trovato: %2"), {line.path, std::strerror(errno)}));
  if (!S_ISDIR(st.st_mode)) return Fail(line.number, Fill(Tr("%1: non è una cartella"), {line.path}));
  // remove_all never follows symbolic links: a link inside the tree is removed, not its target.
  fs::remove_all(target, ec);
  if (ec) return Fail(line.number, Fill(Tr("%1: impossibile rimuoverlo: %2"), {line.path, ec.message()}));
  return 0;
}

// The runner's wait for a script's program: it blocks until the program ends,
// which a stop signal passed on to it brings about, and reports a failed start
// as a failed line.
class ScriptHost final : public RunnerHost {
 public:
  explicit ScriptHost(const BatchLine& line) : line_(line) {}
  ~ScriptHost() override { g_child = 0; }

  void WaitForAnyExit(int exitFd) override {
    pollfd p{exitFd, POLLIN, 0};
    while (::poll(&p, 1, -1) < 0 && errno == EINTR) {
    }
  }
  bool QuitRequested() const override { return false; }
  void ReportStartFailure(const std::string&, const std::string& reason) override {
    Fail(line_.number, Fill(Tr("%1: impossibile avviarlo: %2"), {line_.path, reason}));
  }
  void ToolStarted(int pid) override {
    g_child = pid;
    if (g_stopSignal != 0) ::kill(pid, g_stopSignal);  // asked while it was being started
  }

 private:
  const BatchLine& line_;
};

int RunProgram(const BatchLine& line) {
  std::error_code ec;
  const fs::path program = fs::current_path(ec) / line.path;
  struct stat st {};
  if (ec || ::stat(program.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
  {
    Fail(line.number, Fill(Tr("%1: non è nella cartella corrente"), {line.path}));
    return -1;
  }

  HiddenRun run(program.string(), {});
  run.arguments = line.args;
  run.sharesOutput = true;
  ScriptHost host(line);
  SetRunnerHost(&host);
  const RunResult result = RunHidden(run);
  SetRunnerHost(nullptr);
  if (!result.started) return -1;
  if (!result.ended) return Fail(line.number, Tr("attesa fallita"));
  if (WIFEXITED(result.status)) return WEXITSTATUS(result.status);
  if (WIFSIGNALED(result.status)) return 128 + WTERMSIG(result.status);
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  SetUpCatalogue(InstalledFolder());
  if (argc == 2 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0)) {
    std::cout << Fill(Tr("Uso: %1 SCRIPT.bat\n"
                         "Esegue uno script batch di righe di unità, cd \"cartella\", RD /S /Q \"cartella\"\n"
                         "e righe di programmi che stanno nella cartella corrente.\n"),
                      {kTool});
    return 0;
  }
  if (argc != 2) {
    std::cerr << kTool << ": " << Fill(Tr("uso: %1 SCRIPT.bat"), {kTool}) << "\n";
    return 2;
  }
  std::ifstream in(argv[1], std::ios::binary);
  if (!in) {
    std::cerr << kTool << ": " << Fill(Tr("%1: impossibile aprirlo: %2"), {argv[1], std::strerror(errno)}) << '\n';
    return 1;
  }
  std::ostringstream text;
  text << in.rdbuf();

  int code = 0;
  CatchStopSignals();
  for (const BatchLine& line : ParseBatchScript(text.str())) {
    if (g_stopSignal != 0) EndBySignal(g_stopSignal);
    switch (line.kind) {
      case BatchLine::Kind::Empty:
      case BatchLine::Kind::Drive:
        break;
      case BatchLine::Kind::Invalid:
        return Fail(line.number, line.error);
      case BatchLine::Kind::ChangeDir:
        if (::chdir(line.path.c_str()) != 0)
          return Fail(line.number, Fill(Tr("%1: impossibile entrarvi: %2"), {line.path, std::strerror(errno)}));
        break;
      case BatchLine::Kind::RemoveDir:
        if (int rc = RemoveTree(line); rc != 0) return rc;
        break;
      case BatchLine::Kind::Program:
        code = RunProgram(line);
        if (g_stopSignal != 0) EndBySignal(g_stopSignal);
        if (code < 0) return 1;
        break;
    }
  }
  if (g_stopSignal != 0) EndBySignal(g_stopSignal);
  return code;
}
