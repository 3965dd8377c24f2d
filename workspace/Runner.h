// Starting an outside program hidden and waiting for it while the window lives.
#pragma once

#include <string>
#include <vector>

// What the wait needs of the application. The window installs one that runs
// the event loop; without one, the wait simply blocks.
class RunnerHost {
 public:
  virtual ~RunnerHost() = default;
  // Handles every pending window event once.
  virtual void ProcessMessages() = 0;
  // Returns when `pidfd` becomes readable (the child ended) or the quit
  // request arrives, handling window events meanwhile without spinning.
  virtual void WaitForExit(int pidfd) = 0;
  // True once the application has received its quit request.
  virtual bool QuitRequested() const = 0;
  // Tells the user that `program` could not be started, and why.
  virtual void ReportStartFailure(const std::string& program, const std::string& reason) = 0;
};

// Installs `host` for every later wait; nullptr restores the blocking default.
void SetRunnerHost(RunnerHost* host);
RunnerHost& CurrentRunnerHost();

// The batch-script interpreter that runs ".bat" files; by default
// AppFolder() + "parlanda-cmd". An empty text restores the default.
void SetCommandInterpreter(const std::string& path);
std::string CommandInterpreter();

// Splits a parameter string into arguments: blanks separate them, double
// quotes group and are removed. Backslashes are ordinary characters, so a
// quoted text that ends in one ("C:\x\") still closes its quotes.
std::vector<std::string> SplitCommandLine(const std::string& parameters);

// Starts `file` (optionally in double quotes) with `parameters`, its output
// discarded and the program's current folder as its working folder, then
// waits until it ends or the application is asked to quit. A ".bat" file is
// handed to the command interpreter. False only when the start failed (the
// host has then told the user); the exit code is not looked at. A child still
// running when the wait stops on the quit request is left running.
bool RunHiddenAndWait(const std::string& file, const std::string& parameters);
