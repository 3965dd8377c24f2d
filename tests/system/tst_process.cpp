// The process runner on the system's own side of it, without Qt, so that the
// same cases run on Linux and, cross-built, on Windows (under wine): the
// arguments arrive as given, the outputs, exit codes and working folder,
// failed starts, tools in parallel, the stop of a tool with what it started,
// and the stop request.
#include <chrono>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <source_location>
#include <string>
#include <thread>
#include <vector>

#include "CommandLine.h"
#include "Process.h"
#include "Runner.h"
#include "StopRequest.h"

namespace fs = std::filesystem;

namespace {

int g_failures = 0;

void Check(bool ok, const std::string& what,
           const std::source_location where = std::source_location::current()) {
  if (ok) return;
  ++g_failures;
  std::fprintf(stderr, "FAIL %s:%u: %s\n", where.file_name(), static_cast<unsigned>(where.line()),
               what.c_str());
}

std::string g_child;  // the helper program's path
fs::path g_scratch;   // a folder of the test's own

void Sleep(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

// Waits up to `ms` for `path` to appear.
bool Appears(const fs::path& path, int ms) {
  for (int waited = 0; waited < ms; waited += 10) {
    if (fs::exists(path)) return true;
    Sleep(10);
  }
  return fs::exists(path);
}

// The text without the CRs a Windows program's text output adds.
std::string WithoutCr(std::string text) {
  std::erase(text, '\r');
  return text;
}

// Blocks on the tools, records failed starts; the quit request is made by
// `quitWhen`, asked before each wait.
class TestHost final : public RunnerHost {
 public:
  TestHost() { SetRunnerHost(this); }
  ~TestHost() override { SetRunnerHost(nullptr); }

  void WaitForAnyExit(ExitWatch exits) override {
    if (quitWhen && quitWhen()) {
      quit = true;
      return;
    }
    WaitForExit(exits);
  }
  bool QuitRequested() const override { return quit; }
  void ReportStartFailure(const std::string& program, const std::string& reason) override {
    failures.push_back(program + ": " + reason);
  }
  bool StopToolsOnQuit() const override { return true; }
  void ToolStarted(int) override {
    ++running;
    mostRunning = std::max(mostRunning, running);
  }

  std::function<bool()> quitWhen;
  bool quit = false;
  std::vector<std::string> failures;
  int running = 0;
  int mostRunning = 0;
};

HiddenRun Child(std::vector<std::string> args) {
  HiddenRun run;
  run.file = g_child;
  run.arguments = std::move(args);
  return run;
}

// The quoting follows the documented parsing rules, case by case.
void QuotingForWindows() {
  struct Case {
    std::string arg, quoted;
  } cases[] = {
      {"plain", "plain"},
      {"", "\"\""},
      {"two words", "\"two words\""},
      {"tab\there", "\"tab\there\""},
      {"a\\b\\c", "a\\b\\c"},             // backslashes alone stay as they are
      {"say \"hi\"", "\"say \\\"hi\\\"\""},  // quotes are escaped
      {"a\\\"b", "\"a\\\\\\\"b\""},        // a backslash before a quote is doubled
      {"C:\\x y\\", "\"C:\\x y\\\\\""},    // and so is one before the closing quote
  };
  for (const Case& c : cases)
    Check(QuoteWindowsArgument(c.arg) == c.quoted,
          "quoted " + c.arg + " as " + QuoteWindowsArgument(c.arg));
  Check(WindowsCommandLine({"C:\\p q\\tool.exe", "a b", "c"}) == "\"C:\\p q\\tool.exe\" \"a b\" c",
        "the command line");
}

// Every argument arrives as it was given, in the folder asked for, and the
// standard output comes back.
void ArgumentsArrive() {
  TestHost host;
  const std::vector<std::string> args = {
      "plain", "", "two words", "tab\there", "a\\b\\c", "say \"hi\"", "a\\\"b", "trail\\",
      "space trail\\", "\\\\server\\share", "à la voix", "%PATH%", "x&y|z<w>"};
  std::vector<std::string> argv = {"args"};
  argv.insert(argv.end(), args.begin(), args.end());
  HiddenRun run = Child(argv);
  run.captureOutput = true;
  run.folder = g_scratch.string();
  const RunResult result = RunHidden(run);
  Check(result.Succeeded(), "the argument run succeeded");
  std::string expected;
  for (const std::string& a : args) expected += "[" + a + "]\n";
  const std::string output = WithoutCr(result.output);
  const std::size_t firstEnd = output.find('\n');
  Check(firstEnd != std::string::npos, "the output has the folder line: " + output);
  if (firstEnd == std::string::npos) return;
  std::error_code ec;
  Check(fs::equivalent(output.substr(0, firstEnd), g_scratch, ec),
        "ran in " + output.substr(0, firstEnd));
  Check(output.substr(firstEnd + 1) == expected, "arguments came as\n" + output.substr(firstEnd + 1));

  // A parameter string is split at blanks, quotes grouping.
  HiddenRun split;
  split.file = "\"" + g_child + "\"";
  split.parameters = "args \"two words\" x";
  split.captureOutput = true;
  const std::string got = WithoutCr(RunHidden(split).output);
  Check(got.size() > got.find('\n') && got.substr(got.find('\n') + 1) == "[two words]\n[x]\n",
        "parameters came as " + got);
}

// Exit codes and the last line of the error output, lines ending at LF or CR.
void ExitCodesAndErrorLines() {
  struct Case {
    int code;
    std::string errorText, lastLine;
  } cases[] = {
      {0, "", ""},
      {3, "first\nlast line\n", "last line"},
      {1, "start\nprogress 1\rprogress 2\r", "progress 2"},
      {2, "no line end", "no line end"},
      {200, "\n\nafter blanks\n\n", "after blanks"},
  };
  TestHost host;
  for (const Case& c : cases) {
    const RunResult result = RunHidden(Child({"fail", std::to_string(c.code), c.errorText}));
    const std::string name = "exit " + std::to_string(c.code) + ": ";
    Check(result.started && result.ended, name + "ran");
    Check(result.ExitCode() == c.code, name + "exit code");
    Check(result.Succeeded() == (c.code == 0) && result.Failed() == (c.code != 0),
          name + "success");
    Check(result.lastErrorLine == c.lastLine, name + "last line [" + result.lastErrorLine + "]");
  }
}

// A program that does not exist, or a script that does not, is reported and
// counts as not started.
void FailedStarts() {
  TestHost host;
  const std::string missing = (g_scratch / "missing-tool").string() + kProgramSuffix;
  const RunResult result = RunHidden(HiddenRun(missing, "x"));
  Check(!result.started && !result.Succeeded() && !result.Failed(), "a missing program");
  Check(host.failures.size() == 1 && host.failures.front().starts_with(missing + ": ") &&
            host.failures.front().size() > missing.size() + 2,
        "its failure is reported with a reason");
  const std::string script = (g_scratch / "missing.bat").string();
  Check(!RunHidden(HiddenRun(script, "")).started, "a missing script");
  Check(host.failures.size() == 2 && host.failures.back().starts_with(script + ": "),
        "its failure is reported");
}

// Jobs run side by side up to the limit, each ending with its own result.
void ParallelJobs() {
  TestHost host;
  constexpr std::size_t kJobs = 5;
  std::vector<int> ends(kJobs, 0);
  const std::size_t begun = RunHiddenJobs(
      kJobs,
      [](std::size_t i) {
        return Child({"sleep", "150", (g_scratch / ("job" + std::to_string(i))).string()});
      },
      [&](std::size_t i, const RunResult& r) {
        --host.running;
        if (r.Succeeded()) ++ends[i];
        return JobStep{};
      },
      2);
  Check(begun == kJobs, "every job began");
  for (std::size_t i = 0; i < kJobs; ++i) {
    Check(ends[i] == 1, "job " + std::to_string(i) + " ended once, succeeded");
    Check(fs::exists(g_scratch / ("job" + std::to_string(i))), "job " + std::to_string(i) + " ran");
  }
  Check(host.mostRunning == 2, "two at a time, not " + std::to_string(host.mostRunning));
}

// The quit request stops a running tool; on Windows the program it started
// ends with it.
void StopEndsTheTool() {
  TestHost host;
  const fs::path late = g_scratch / "late", mark = g_scratch / "tree-started";
  host.quitWhen = [&] { return Appears(mark, 20000); };
  const auto begin = std::chrono::steady_clock::now();
  const RunResult result =
      RunHidden(Child({"tree", "1500", late.string(), mark.string()}));
  const auto took = std::chrono::steady_clock::now() - begin;
  Check(fs::exists(mark), "the tool started its own program");
  Check(result.started && result.ended && !result.Succeeded(), "the stopped tool ended");
  int sig = 0;
  Check(result.ExitCode() == 130 || (EndedBySignal(result.status, sig) && sig == SIGTERM),
        "it ended as stopped: status " + std::to_string(result.status));
  Check(took < std::chrono::seconds(kToolStopGraceMs / 1000 + 20), "the stop took its time");
  if (kStopEndsStartedPrograms) {
    Sleep(2500);
    Check(!fs::exists(late), "the program the tool started was ended with it");
  }
}

// A program that receives the stop request stops what it started and ends
// as stopped.
void StopRequestEndsTheProgram() {
  TestHost host;
  const fs::path late = g_scratch / "after-stop";
  const RunResult result = RunHidden(Child({"stopself", "1500", late.string()}));
  int sig = 0;
  Check(result.started && result.ended, "the stopped program ended");
  Check(result.ExitCode() == 130 || (EndedBySignal(result.status, sig) && sig == SIGTERM),
        "it ended as stopped: status " + std::to_string(result.status) + ", " +
            result.lastErrorLine);
  Sleep(2500);
  Check(!fs::exists(late), "what it started was stopped");
}

}  // namespace

int main(int argc, char** argv) {
  const fs::path self = fs::absolute(argc > 0 ? argv[0] : "tst_process");
  g_child = (self.parent_path() / "process_child").string() + kProgramSuffix;
  std::error_code ec;
  g_scratch = fs::temp_directory_path(ec) /
              ("tst_process-" + std::to_string(std::chrono::steady_clock::now().time_since_epoch().count()));
  fs::create_directories(g_scratch, ec);
  if (ec) {
    std::fprintf(stderr, "tst_process: no scratch folder: %s\n", ec.message().c_str());
    return 1;
  }
  const struct {
    const char* name;
    void (*run)();
  } tests[] = {
      {"QuotingForWindows", QuotingForWindows},
      {"ArgumentsArrive", ArgumentsArrive},
      {"ExitCodesAndErrorLines", ExitCodesAndErrorLines},
      {"FailedStarts", FailedStarts},
      {"ParallelJobs", ParallelJobs},
      {"StopEndsTheTool", StopEndsTheTool},
      {"StopRequestEndsTheProgram", StopRequestEndsTheProgram},
  };
  for (const auto& t : tests) {
    const int before = g_failures;
    t.run();
    std::printf("%s %s\n", g_failures == before ? "PASS" : "FAIL", t.name);
    std::fflush(stdout);
  }
  fs::remove_all(g_scratch, ec);
  std::printf("%d failure(s)\n", g_failures);
  return g_failures == 0 ? 0 : 1;
}
