// The process runner's wait, run inside the Qt event loop.
#include "EventLoopHost.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QSocketNotifier>
#include <memory>
#include <vector>

EventLoopHost::EventLoopHost(QObject* parent) : QObject(parent) {
  connect(QCoreApplication::instance(), &QCoreApplication::aboutToQuit, this,
          &EventLoopHost::RequestQuit);
}

void EventLoopHost::ProcessMessages() { QCoreApplication::processEvents(QEventLoop::AllEvents); }

// Events are handled as they come until one child's pidfd turns readable or
// the quit request arrives (it is made while events are handled, so the wait
// sees it as soon as that handling returns).
void EventLoopHost::WaitForAnyExit(const std::vector<int>& pidfds) {
  if (quitRequested_) return;
  bool exited = false;
  std::vector<std::unique_ptr<QSocketNotifier>> notifiers;
  notifiers.reserve(pidfds.size());
  for (int fd : pidfds) {
    auto notifier = std::make_unique<QSocketNotifier>(static_cast<qintptr>(fd), QSocketNotifier::Read);
    QSocketNotifier* n = notifier.get();
    connect(n, &QSocketNotifier::activated, this, [&exited, n] {
      exited = true;
      n->setEnabled(false);
    });
    notifiers.push_back(std::move(notifier));
  }
  while (!exited && !quitRequested_)
    QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
}

void EventLoopHost::ReportStartFailure(const std::string& program, const std::string& reason) {
  if (msgs_) msgs_->ShowMessage("Impossibile avviare \"" + program + "\": " + reason);
}

void EventLoopHost::RequestQuit() { quitRequested_ = true; }
