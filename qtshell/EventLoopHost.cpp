// The process runner's wait, run inside the Qt event loop.
#include "EventLoopHost.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QSocketNotifier>

#include "Catalogue.h"

EventLoopHost::EventLoopHost(QObject* parent) : QObject(parent) {
  connect(QCoreApplication::instance(), &QCoreApplication::aboutToQuit, this,
          &EventLoopHost::RequestQuit);
}

// Events are handled as they come until `exitFd` turns readable or the quit
// request arrives (it is made while events are handled, so the wait sees it
// as soon as that handling returns). The notifier for a descriptor lives
// from its first wait to StopWatching: a batch of tools waits on the same
// descriptor once per tool, and setting a notifier up wakes the event loop.
void EventLoopHost::WaitForAnyExit(int exitFd) {
  if (quitRequested_) return;
  if (waiting_) {
    WaitNested(exitFd);
    return;
  }
  if (!notifier_ || notifierFd_ != exitFd) {
    StopWatching(notifierFd_);
    notifier_ = new QSocketNotifier(static_cast<qintptr>(exitFd), QSocketNotifier::Read, this);
    notifierFd_ = exitFd;
    connect(notifier_, &QSocketNotifier::activated, this, [this] {
      exited_ = true;
      // Events handled between waits (a message box) must not spin on a
      // descriptor that stays readable until the runner reaps.
      if (!waiting_) notifier_->setEnabled(false);
    });
  }
  if (!notifier_->isEnabled()) notifier_->setEnabled(true);
  exited_ = false;
  waiting_ = true;
  while (!exited_ && !quitRequested_)
    QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
  waiting_ = false;
}

// A wait begun while events are handled inside another wait (a tool started
// from a dialog the first one shows) has a notifier of its own.
void EventLoopHost::WaitNested(int exitFd) {
  bool exited = false;
  QSocketNotifier notifier(static_cast<qintptr>(exitFd), QSocketNotifier::Read);
  connect(&notifier, &QSocketNotifier::activated, this, [&exited, &notifier] {
    exited = true;
    notifier.setEnabled(false);
  });
  while (!exited && !quitRequested_)
    QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
}

void EventLoopHost::StopWatching(int exitFd) {
  if (!notifier_ || exitFd != notifierFd_) return;
  delete notifier_;
  notifier_ = nullptr;
  notifierFd_ = -1;
}

void EventLoopHost::ReportStartFailure(const std::string& program, const std::string& reason) {
  if (msgs_) msgs_->ShowMessage(Fill(Tr("Impossibile avviare \"%1\": %2"), {program, reason}));
}

void EventLoopHost::RequestQuit() { quitRequested_ = true; }
