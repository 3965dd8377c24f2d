// The pack decoded on a worker thread, the progress box on the window's.
#include "PackOpening.h"

#include <QEventLoop>
#include <QFile>
#include <QProgressDialog>
#include <QThread>
#include <atomic>

#include "PackSession.h"
#include "PromptTable.h"
#include "QtText.h"
#include "StudioText.h"

// Runs PackSession::Open on a worker thread while a local event loop keeps the window alive, and
// returns once the thread is done. Progress goes from the worker to the box as queued calls; a
// cancel comes back through the atomic flag, which Open polls before each prompt.
bool OpenPackWithProgress(QWidget* parent, const QString& path, const QString& scratch, PackSession& session,
                          std::string& error, bool& stopped) {
  QProgressDialog progress(QTr("Apertura della voce..."), QTr("Interrompi"), 0, kPromptCount, parent);
  progress.setWindowTitle(QString::fromUtf8(kStudioTitle));
  progress.setWindowModality(Qt::WindowModal);
  progress.setMinimumDuration(300);
  progress.setValue(0);
  std::atomic<bool> stop{false};
  bool opened = false;
  const std::string pathBytes = Bytes(path);
  const std::string scratchBytes = Bytes(scratch);
  QEventLoop wait;
  // The caller's session is not touched from the thread until it has ended.
  QThread* worker = QThread::create([&] {
    opened = session.Open(pathBytes, scratchBytes, error,
                          [&](int k) {
                            // Widgets belong to the window's thread, so the worker posts the value
                            // instead of setting it.
                            QMetaObject::invokeMethod(&progress, [&progress, k] { progress.setValue(k); },
                                                      Qt::QueuedConnection);
                          },
                          [&] { return stop.load(); });
  });
  QObject::connect(&progress, &QProgressDialog::canceled, &progress, [&stop] { stop = true; });
  QObject::connect(worker, &QThread::finished, &wait, &QEventLoop::quit);
  worker->start();
  wait.exec();
  // finished is emitted just before the thread ends, and a QThread must not be deleted while
  // running.
  worker->wait();
  delete worker;
  progress.reset();
  stopped = stop;
  return opened;
}
