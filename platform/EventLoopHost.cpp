// The process runner's wait, run inside the Qt event loop.
#include "EventLoopHost.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QSocketNotifier>

EventLoopHost::EventLoopHost(QObject* parent) : QObject(parent) {
  connect(QCoreApplication::instance(), &QCoreApplication::aboutToQuit, this,
          &EventLoopHost::RequestQuit);
}

// Events are handled as they come until `exitFd` turns readable or the quit
// request arrives (it is made while events are handled, so the wait sees it
// as soon as that handling returns).
void EventLoopHost::WaitForAnyExit(int exitFd) {
  if (quitRequested_) return;
  bool exited = false;
  QSocketNotifier notifier(static_cast<qintptr>(exitFd), QSocketNotifier::Read);
  connect(&notifier, &QSocketNotifier::activated, this, [&exited, &notifier] {
    exited = true;
    notifier.setEnabled(false);
  });
  while (!exited && !quitRequested_)
    QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
}

void EventLoopHost::ReportStartFailure(const std::string& program, const std::string& reason) {
  if (msgs_) msgs_->ShowMessage("Impossibile avviare \"" + program + "\": " + reason);
}

void EventLoopHost::RequestQuit() { quitRequested_ = true; }
