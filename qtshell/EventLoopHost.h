// The process runner's wait, run inside the Qt event loop.
#pragma once

#include <QObject>

#include "Runner.h"
#include "UiSeams.h"

class QSocketNotifier;

// Keeps the window alive while tools run: the wait handles events until a
// child has ended or the quit request arrives.
class EventLoopHost final : public QObject, public RunnerHost {
  Q_OBJECT
 public:
  explicit EventLoopHost(QObject* parent = nullptr);

  void WaitForAnyExit(int exitFd) override;
  void StopWatching(int exitFd) override;
  bool QuitRequested() const override { return quitRequested_; }
  void ReportStartFailure(const std::string& program, const std::string& reason) override;

  // The application has been asked to quit: every running wait ends now, the
  // tools under way are left to finish, and no further tool is started.
  void RequestQuit();
  // Where start failures are shown; nothing is shown without one.
  void SetMessages(Messages* msgs) { msgs_ = msgs; }

 private:
  void WaitNested(int exitFd);

  bool quitRequested_ = false;
  QSocketNotifier* notifier_ = nullptr;  // watches notifierFd_ between waits
  int notifierFd_ = -1;
  bool exited_ = false;
  bool waiting_ = false;
  Messages* msgs_ = nullptr;
};
