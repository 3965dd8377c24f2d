// The process runner's wait without a window: it blocks until a tool ends or
// a termination signal arrives; the signals end the job instead of the program.
#pragma once

#include <string>

#include "Runner.h"
#include "StopRequest.h"
#include "UiSeams.h"

class ConsoleHost final : public RunnerHost {
 public:
  // Catches the stop request from now on (StopRequest.h: on POSIX SIGINT,
  // SIGTERM and SIGHUP not ignored by whoever started this program; on
  // Windows Ctrl-C, Ctrl-Break and the console closed): the first one that
  // arrives is remembered and wakes every wait. Make it first thing in main;
  // there is one per program.
  ConsoleHost() = default;
  ConsoleHost(const ConsoleHost&) = delete;
  ConsoleHost& operator=(const ConsoleHost&) = delete;

  // Returns when a tool has ended or a stop request has arrived, before or
  // during the wait. The runner then stops the tools (StopToolsOnQuit).
  void WaitForAnyExit(ExitWatch exits) override;
  // True once one of them has arrived.
  bool QuitRequested() const override;
  // Shown through the messages; nothing once the job is being stopped.
  void ReportStartFailure(const std::string& program, const std::string& reason) override;
  // The tools a stopped job leaves running are stopped too.
  bool StopToolsOnQuit() const override { return true; }

  void SetMessages(Messages* msgs) { msgs_ = msgs; }
  // The signal that stopped the job, 0 while none has arrived (SIGINT for
  // any stop request on Windows).
  int QuitSignal() const;

 private:
  StopRequest stop_;
  Messages* msgs_ = nullptr;
};
