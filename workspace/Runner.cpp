// Hidden start of outside programs and the wait for their end.
#include "Runner.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <exception>
#include <iostream>
#include <utility>

#include "Catalogue.h"
#include "ProgramFile.h"
#include "SystemReason.h"

namespace {

// Without a window: block until a child ends, report start failures on stderr.
class BlockingHost final : public RunnerHost {
 public:
  void WaitForAnyExit(ExitWatch exits) override { WaitForExit(exits); }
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

// A started tool of RunHiddenJobs and the job it belongs to.
struct Child {
  std::size_t job = 0;
  RunResult result;
};

// The tools under way, in the system's set of started programs, each with
// its job. The host stops watching the set's exit watch when it goes.
class Running {
 public:
  explicit Running(RunnerHost& host) : host_(host) {}
  ~Running() { host_.StopWatching(set_.Watch()); }
  Running(const Running&) = delete;
  Running& operator=(const Running&) = delete;

  bool Empty() const { return jobs_.empty(); }
  std::size_t Size() const { return jobs_.size(); }
  ExitWatch Watch() const { return set_.Watch(); }
  std::vector<std::size_t> Jobs() const {
    std::vector<std::size_t> jobs;
    for (const auto& [id, job] : jobs_) jobs.push_back(job);
    return jobs;
  }

  // Starts `start` for `job`; 0, with the reason in `error`, when it did not start.
  int Start(std::size_t job, const ProgramStart& start, std::error_code& error) {
    int pid = 0;
    const std::uint64_t id = set_.Start(start, pid, error);
    if (id == 0) return 0;
    jobs_.emplace_back(id, job);
    return pid;
  }

  // The tools that have ended, in the order they were started.
  std::vector<Child> ReapEnded() { return WithJobs(set_.CollectEnded()); }
  // Ends every tool (asked first, killed after kToolStopGraceMs) and returns them.
  std::vector<Child> StopAll() { return WithJobs(set_.StopAll(kToolStopGraceMs)); }

 private:
  std::vector<Child> WithJobs(std::vector<ProcessSet::Ended> ended) {
    std::vector<Child> children;
    for (auto& e : ended) {
      const auto at = std::find_if(jobs_.begin(), jobs_.end(),
                                   [&](const auto& entry) { return entry.first == e.id; });
      if (at == jobs_.end()) continue;
      Child c;
      c.job = at->second;
      jobs_.erase(at);
      c.result.started = true;
      c.result.ended = e.ended;
      c.result.status = e.status;
      c.result.output = std::move(e.output);
      c.result.lastErrorLine = std::move(e.lastErrorLine);
      children.push_back(std::move(c));
    }
    return children;
  }

  RunnerHost& host_;
  ProcessSet set_;
  std::vector<std::pair<std::uint64_t, std::size_t>> jobs_;  // set id, job; in start order
};

// Starts `run` hidden for `job` and adds it to `running`. False when it did
// not start: the host has reported why, or the quit request has been made
// (nothing is started then, and there is nobody left to tell).
bool StartHidden(RunnerHost& host, const HiddenRun& run, std::size_t job, Running& running) {
  if (host.QuitRequested()) return false;
  const std::string program = Unquote(run.file);
  ProgramStart start;
  std::vector<std::string>& args = start.argv;
  if (EndsWithBat(program)) {
    // A missing script is reported like a missing program.
    if (const std::error_code why = CannotRead(program)) {
      host.ReportStartFailure(program, SystemReason(why));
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
  start.folder = run.folder;
  start.captureOutput = run.captureOutput && !run.sharesOutput;
  start.sharesOutput = run.sharesOutput;
  // The user's own environment: the tools speak the language it asks for.
  start.environment = run.inOurLanguage ? ChildEnvironmentInOurLanguage() : ChildEnvironment();

  std::error_code error;
  const int pid = running.Start(job, start, error);
  if (pid == 0) {
    host.ReportStartFailure(args.front(), SystemReason(error));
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
  return g_interpreter.empty() ? ProgramFileFolder() + "parlanda-cmd" + kProgramSuffix
                               : g_interpreter;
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
  return ProcessorsAvailable();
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
    host.WaitForAnyExit(running.Watch());
    const std::vector<Child> done = running.ReapEnded();
    for (const auto& c : done) follow(c.job, c.result);
    if (!done.empty()) fill();
  }

  if (cutOff) {
    // The runs under way count as ended, as for RunHidden; nothing
    // that follows them can start any more.
    if (host.StopToolsOnQuit()) {
      for (const auto& c : running.StopAll()) follow(c.job, c.result);
    } else {
      RunResult leftRunning;
      leftRunning.started = true;
      for (std::size_t job : running.Jobs()) follow(job, leftRunning);
    }
  }
  if (error) std::rethrow_exception(error);
  return begun;
}

std::optional<int> RunResult::ExitCode() const {
  int code = 0;
  if (!started || !ended || !ExitedWith(status, code)) return std::nullopt;
  return code;
}

bool RunResult::Succeeded() const { return ExitCode() == 0; }

bool RunResult::Failed() const {
  int sig = 0;
  return started && ended && (EndedBySignal(status, sig) || ExitCode().value_or(0) != 0);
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
