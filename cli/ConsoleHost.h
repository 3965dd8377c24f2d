// The process runner's wait without a window: it blocks on the tool's pidfd
// and on the termination signals, which end the job instead of the program.
#pragma once

#include <string>
#include <vector>

#include "Runner.h"
#include "UiSeams.h"

class ConsoleHost final : public RunnerHost {
 public:
  // Blocks SIGINT and SIGTERM in this thread (and so in every thread it
  // starts later) and receives them through a signalfd from then on. Make it
  // first thing in main.
  ConsoleHost();
  ~ConsoleHost() override;
  ConsoleHost(const ConsoleHost&) = delete;
  ConsoleHost& operator=(const ConsoleHost&) = delete;

  void ProcessMessages() override;
  // Returns when one of the children ends. A termination signal, arriving
  // before or during the wait, stops every one of them (SIGTERM, SIGKILL if
  // one has not ended after a grace time) and the wait returns only once all
  // have ended.
  void WaitForAnyExit(const std::vector<int>& pidfds) override;
  // True once SIGINT or SIGTERM has arrived; looks for one without waiting.
  bool QuitRequested() const override;
  // Shown through the messages; nothing once the job is being stopped.
  void ReportStartFailure(const std::string& program, const std::string& reason) override;
  // The tools a stopped job leaves running are stopped too.
  bool StopToolsOnQuit() const override { return true; }

  void SetMessages(Messages* msgs) { msgs_ = msgs; }
  // The signal that stopped the job, 0 while none has arrived.
  int QuitSignal() const;
  // The file descriptor that turns readable when a termination signal is pending.
  int SignalFd() const { return signalFd_; }
  // Stops and reaps every child of this process that is still running: tools
  // that were started after the quit request and not waited for.
  void StopRemainingChildren();

 private:
  // Reads pending signals, without waiting.
  void ReadSignals() const;

  int signalFd_ = -1;
  mutable int quitSignal_ = 0;
  Messages* msgs_ = nullptr;
};
