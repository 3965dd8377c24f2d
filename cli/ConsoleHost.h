// The process runner's wait without a window: it blocks until a tool ends or
// a termination signal arrives; the signals end the job instead of the program.
#pragma once

#include <string>

#include "Runner.h"
#include "UiSeams.h"

class ConsoleHost final : public RunnerHost {
 public:
  // Catches SIGINT, SIGTERM and SIGHUP from now on (those not ignored by
  // whoever started this program): the first one that arrives is
  // remembered and wakes every wait. Make it first thing in main; there is
  // one per program.
  ConsoleHost();
  ~ConsoleHost() override;
  ConsoleHost(const ConsoleHost&) = delete;
  ConsoleHost& operator=(const ConsoleHost&) = delete;

  // Returns when `exitFd` turns readable (a tool has ended) or a termination
  // signal has arrived, before or during the wait. The runner then stops the
  // tools (StopToolsOnQuit).
  void WaitForAnyExit(int exitFd) override;
  // True once one of them has arrived.
  bool QuitRequested() const override;
  // Shown through the messages; nothing once the job is being stopped.
  void ReportStartFailure(const std::string& program, const std::string& reason) override;
  // The tools a stopped job leaves running are stopped too.
  bool StopToolsOnQuit() const override { return true; }

  void SetMessages(Messages* msgs) { msgs_ = msgs; }
  // The signal that stopped the job, 0 while none has arrived.
  int QuitSignal() const;

 private:
  // The read end of the pipe the signal handler writes to.
  int wakeRead_ = -1;
  Messages* msgs_ = nullptr;
};
