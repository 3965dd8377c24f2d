// parlanda-cmd: runs the program's generated batch scripts.
// Usage: parlanda-cmd SCRIPT.bat
// Runs the lines in order and stops at the first one that fails. Programs are
// started directly from the current folder, never through a shell.
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <system_error>
#include <vector>

#include "BatchScript.h"
#include "Catalogue.h"
#include "Paths.h"
#include "Runner.h"
#include "StopRequest.h"
#include "SystemReason.h"
#include "Workspace.h"

namespace fs = std::filesystem;

namespace {

constexpr const char* kTool = "parlanda-cmd";

// Whoever runs a script may ask it to stop (SIGTERM, SIGINT, SIGHUP; on
// Windows Ctrl-C, Ctrl-Break or the console closed): the program of the
// running line is asked the same (on Windows it is ended), and the script ends
// once that program has, as stopped by the same signal. Its programs never
// outlive it. A signal this interpreter was started with ignored stays
// ignored, here and in the programs it starts.
StopRequest* g_stop = nullptr;

int Fail(int line, const std::string& what) {
  std::cerr << kTool << ": " << Fill(Tr("riga %1: %2"), {std::to_string(line), what}) << '\n';
  return 1;
}

int RemoveTree(const BatchLine& line) {
  std::error_code ec;
  fs::path target = fs::absolute(sys::FsPath(line.path), ec);
  if (ec) return Fail(line.number, Fill(Tr("%1: impossibile risolvere il percorso: %2"), {line.path, SystemReason(ec)}));
  // Trailing separators go: "link/" would make lstat follow a link named by the script.
  std::string text = sys::Utf8Of(target);
  while (text.size() > 1 && (text.back() == '/' || text.back() == fs::path::preferred_separator))
    text.pop_back();
  target = sys::FsPath(text);
  const std::string last = sys::Utf8Of(target.filename());
  if (target == target.root_path() || last.empty() || last == "." || last == "..")
    return Fail(line.number, Fill(Tr("%1: non viene rimosso"), {sys::Utf8Of(target)}));
  const fs::file_status st = fs::symlink_status(target, ec);
  if (ec) return Fail(line.number, Fill(Tr("%1: non trovato: %2"), {line.path, SystemReason(ec)}));
  if (!fs::is_directory(st)) return Fail(line.number, Fill(Tr("%1: non è una cartella"), {line.path}));
  // remove_all never follows symbolic links: a link inside the tree is removed, not its target.
  fs::remove_all(target, ec);
  if (ec) return Fail(line.number, Fill(Tr("%1: impossibile rimuoverlo: %2"), {line.path, SystemReason(ec)}));
  return 0;
}

// The runner's wait for a script's program: it blocks until the program ends,
// which a stop signal passed on to it brings about, and reports a failed start
// as a failed line.
class ScriptHost final : public RunnerHost {
 public:
  explicit ScriptHost(const BatchLine& line) : line_(line) {}
  ~ScriptHost() override { g_stop->PassOnTo(0); }

  void WaitForAnyExit(ExitWatch exits) override { WaitForExit(exits); }
  bool QuitRequested() const override { return false; }
  void ReportStartFailure(const std::string&, const std::string& reason) override {
    Fail(line_.number, Fill(Tr("%1: impossibile avviarlo: %2"), {line_.path, reason}));
  }
  // A request that came while it was being started is passed on at once.
  void ToolStarted(int pid) override { g_stop->PassOnTo(pid); }

 private:
  const BatchLine& line_;
};

int RunProgram(const BatchLine& line) {
  std::error_code ec;
  const fs::path program = fs::current_path(ec) / sys::FsPath(line.path);
  if (ec || !fs::is_regular_file(fs::status(program, ec))) {
    Fail(line.number, Fill(Tr("%1: non è nella cartella corrente"), {line.path}));
    return -1;
  }

  HiddenRun run(sys::Utf8Of(program), {});
  run.arguments = line.args;
  run.sharesOutput = true;
  ScriptHost host(line);
  SetRunnerHost(&host);
  const RunResult result = RunHidden(run);
  SetRunnerHost(nullptr);
  if (!result.started) return -1;
  if (!result.ended) return Fail(line.number, Tr("attesa fallita"));
  int code = 0;
  if (ExitedWith(result.status, code)) return code;
  if (EndedBySignal(result.status, code)) return 128 + code;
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
  std::ifstream in(sys::FsPath(argv[1]), std::ios::binary);
  if (!in) {
    std::cerr << kTool << ": " << Fill(Tr("%1: impossibile aprirlo: %2"), {argv[1], SystemReason(errno)}) << '\n';
    return 1;
  }
  std::ostringstream text;
  text << in.rdbuf();

  int code = 0;
  StopRequest stop;
  g_stop = &stop;
  for (const BatchLine& line : ParseBatchScript(text.str())) {
    if (stop.Requested()) EndBySignal(stop.Signal());
    switch (line.kind) {
      case BatchLine::Kind::Empty:
      case BatchLine::Kind::Drive:
        break;
      case BatchLine::Kind::Invalid:
        return Fail(line.number, line.error);
      case BatchLine::Kind::ChangeDir: {
        std::error_code ec;
        fs::current_path(sys::FsPath(line.path), ec);
        if (ec) return Fail(line.number, Fill(Tr("%1: impossibile entrarvi: %2"), {line.path, SystemReason(ec)}));
        break;
      }
      case BatchLine::Kind::RemoveDir:
        if (int rc = RemoveTree(line); rc != 0) return rc;
        break;
      case BatchLine::Kind::Program:
        code = RunProgram(line);
        if (stop.Requested()) EndBySignal(stop.Signal());
        if (code < 0) return 1;
        break;
    }
  }
  if (stop.Requested()) EndBySignal(stop.Signal());
  return code;
}
