// The process runner's wait, run inside the Qt event loop.
#include "EventLoopHost.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QSocketNotifier>

EventLoopHost::EventLoopHost(QObject* parent) : QObject(parent) {
  connect(QCoreApplication::instance(), &QCoreApplication::aboutToQuit, this,
          &EventLoopHost::RequestQuit);
}

void EventLoopHost::ProcessMessages() { QCoreApplication::processEvents(QEventLoop::AllEvents); }

void EventLoopHost::WaitForExit(int pidfd) {
  if (quitRequested_) return;
  QSocketNotifier notifier(static_cast<qintptr>(pidfd), QSocketNotifier::Read);
  QEventLoop loop;
  connect(&notifier, &QSocketNotifier::activated, &loop, &QEventLoop::quit);
  loops_.push_back(&loop);
  loop.exec();
  loops_.pop_back();
}

void EventLoopHost::ReportStartFailure(const std::string& program, const std::string& reason) {
  if (msgs_) msgs_->ShowMessage("Impossibile avviare \"" + program + "\": " + reason);
}

void EventLoopHost::RequestQuit() {
  quitRequested_ = true;
  for (QEventLoop* loop : loops_) loop->quit();
}
