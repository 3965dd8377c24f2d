// Starting an outside program hidden and waiting for it while the window lives.
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "Process.h"

// What the wait needs of the application. The window installs one that runs
// the event loop; without one, the wait simply blocks.
class RunnerHost {
 public:
  virtual ~RunnerHost() = default;
  // Returns when `exits` says that a child has ended (Process.h: a descriptor
  // turns readable on POSIX, an event is set on Windows) or the quit request
  // arrives, handling window events meanwhile without spinning. The same
  // watch usually comes back for many waits in a row: the host may keep what
  // it sets up to watch it until StopWatching.
  virtual void WaitForAnyExit(ExitWatch exits) = 0;
  // `exits` is about to be closed: nothing may watch it any more.
  virtual void StopWatching(ExitWatch exits) { (void)exits; }
  // True once the application has received its quit request.
  virtual bool QuitRequested() const = 0;
  // Tells the user that `program` could not be started, and why.
  virtual void ReportStartFailure(const std::string& program, const std::string& reason) = 0;
  // True when a wait that the quit request ends should also end the tools
  // still running (ProcessSet::StopAll: on POSIX SIGTERM, SIGKILL for those
  // still there after kToolStopGraceMs, then reaped; on Windows at once, with
  // the programs they started) instead of leaving them to finish.
  virtual bool StopToolsOnQuit() const { return false; }
  // A tool has just been started as process `pid`; it is reaped by the wait.
  virtual void ToolStarted(int pid) { (void)pid; }
};

// How long a tool asked to end with SIGTERM may take before SIGKILL (POSIX).
inline constexpr int kToolStopGraceMs = 3000;

// Installs `host` for every later wait; nullptr restores the blocking default.
void SetRunnerHost(RunnerHost* host);
RunnerHost& CurrentRunnerHost();

// The batch-script interpreter that runs ".bat" files; by default
// "parlanda-cmd" (with the system's program suffix) beside the running
// program file. An empty text restores the
// default.
void SetCommandInterpreter(const std::string& path);
std::string CommandInterpreter();

// Splits a parameter string into arguments: blanks separate them, double
// quotes group and are removed. Backslashes are ordinary characters, so a
// quoted text that ends in one ("C:\x\") still closes its quotes.
std::vector<std::string> SplitCommandLine(const std::string& parameters);

// One hidden run: a program (optionally in double quotes) and its parameter
// string.
struct HiddenRun {
  HiddenRun() = default;
  HiddenRun(std::string program, std::string parameterString)
      : file(std::move(program)), parameters(std::move(parameterString)) {}

  std::string file;
  std::string parameters;
  // When not empty, the arguments as they are, in place of `parameters`:
  // for a path from the user, which may hold any character.
  std::vector<std::string> arguments;
  // Hands the program's standard output to the caller (RunResult::output)
  // instead of discarding it.
  bool captureOutput = false;
  // When not empty, the folder the program runs in instead of the program's
  // current folder.
  std::string folder;
  // Writes on this process's own standard output and error output instead
  // (a script interpreter's programs): nothing is discarded or captured, and
  // RunResult::lastErrorLine stays empty.
  bool sharesOutput = false;
  // Runs with LANGUAGE naming the language this program speaks instead of
  // the user's own (ChildEnvironmentInOurLanguage): for a program whose
  // error line is read and told in our words.
  bool inOurLanguage = false;
};

// How a hidden run went.
struct RunResult {
  bool started = false;
  // The program has ended and `status` says how (Process.h: as waitpid gives
  // it on POSIX, the exit code on Windows). False for a run left running when
  // the quit request ended the wait.
  bool ended = false;
  int status = 0;
  // The last line, without its end, that the program (or a program it
  // started) wrote on its error output; empty when it wrote none.
  std::string lastErrorLine;
  // Its standard output, when the run asked for it.
  std::string output;

  // The exit status of a program that was started and ended by itself; none
  // for one that did not start, is left running, or was ended by a signal.
  std::optional<int> ExitCode() const;
  // Started and ended by itself with exit status 0.
  bool Succeeded() const;
  // Started and ended with a non-zero exit status or by a signal: the step
  // that ran it has failed, whatever files it left.
  bool Failed() const;
};

// Starts `run.file` (optionally in double quotes) with `run.parameters`, with
// no input, its standard output discarded (unless captured) and the program's
// current folder (or `run.folder`) as its working folder, then waits until it
// ends or the application is asked to quit. A ".bat" file is handed to the
// command interpreter. Its error output is read for its last line. On POSIX,
// signals that this process was started with ignored stay ignored in it;
// every other signal has its default action, and none is blocked. On Windows
// it runs without a console window of its own (unless it shares this
// process's output), with the programs it starts in one job object that ends
// with it. `started` is false when the start failed (the host has then told
// the user), which includes a system that gives nothing to watch the
// program's end with (the program is then ended at once), and, without a
// word, once the application has received its quit request: nothing is
// started then. A child still running when the wait stops on the quit
// request is left running, unless the host's StopToolsOnQuit() says
// otherwise.
RunResult RunHidden(const HiddenRun& run);

// What follows a run of a job in RunHiddenJobs.
struct JobStep {
  std::optional<HiddenRun> next;  // the job's next run, if it has one
  bool stopStarting = false;      // begin no further job; runs under way go on
};

// How many tools may run at once: PARLANDA_JOBS when it holds a whole number
// of at least 1, otherwise the number of processors this program may run on
// (at least 1).
int ParallelJobs();

// Runs jobs 0 to count - 1, each a chain of hidden runs, with at most
// `maxRunning` tools at once, waiting the way RunHidden does. Jobs
// begin in index order: job i's first run is `first(i)`. Each time a run of
// job i has ended, or could not be started (result.started false; a failed
// start has been reported by the host), `ended(i, result)` says what follows.
// A job's next run starts before any further job begins. Runs that are under
// way when the quit request ends the wait count as ended, as they do for
// RunHidden (and are stopped first when the host's StopToolsOnQuit()
// says so); after the quit request no run starts and no job begins, and a job
// whose next run is refused is over once `ended` has been told so.
// With `maxRunning` 1 this is the same sequence of starts, waits and calls as
// calling RunHidden for each run in turn.
//
// Returns the number of jobs that began (always jobs 0 to n - 1). When a
// callback throws, no further run starts, the runs under way are waited for
// without further calls, and the error is raised again.
std::size_t RunHiddenJobs(std::size_t count, const std::function<HiddenRun(std::size_t)>& first,
                          const std::function<JobStep(std::size_t, const RunResult&)>& ended,
                          int maxRunning = ParallelJobs());
