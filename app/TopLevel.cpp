// Errors that reach the top, the application object and its title, and the
// termination signals.
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <QAbstractButton>
#include <QFile>
#include <QFileInfo>
#include <QMessageBox>
#include <QSocketNotifier>
#include <QTimer>
#include <cerrno>
#include <cstdlib>
#include <exception>

#include "Catalogue.h"
#include "Form1.h"
#include "Runner.h"
#include "SystemReason.h"

namespace {

// A static inside the function is built at first use, so the sink can be set or read whatever the
// order in which other globals are initialised.
std::function<void(const std::string&)>& UnhandledErrorSink() {
  static std::function<void(const std::string&)> sink;
  return sink;
}

}  // namespace

// A sink, when set, replaces the box altogether and is served first, so it still gets errors that
// arrive after the quit request.
void ShowUnhandledError(const std::string& text) {
  if (UnhandledErrorSink()) {
    UnhandledErrorSink()(text);
    return;
  }
  // After the quit request every box closes at once.
  if (CurrentRunnerHost().QuitRequested()) return;
  QMessageBox box(QMessageBox::Critical, QCoreApplication::applicationName(),
                  QString::fromStdString(text), QMessageBox::Ok, QApplication::activeWindow());
  // Without this Qt guesses the format, and an error text holding something like a tag could be
  // drawn as rich text.
  box.setTextFormat(Qt::PlainText);
  box.exec();
}

// Uses neither the sink nor the runner host and gives the box no parent, so it works before there
// is a main window.
void ShowStartupMessage(const std::string& text, bool isError) {
  QMessageBox box(isError ? QMessageBox::Critical : QMessageBox::Information,
                  QCoreApplication::applicationName(), QString::fromStdString(text),
                  QMessageBox::Ok);
  box.setTextFormat(Qt::PlainText);
  box.exec();
}

// An empty function brings the message box back, since ShowUnhandledError tests the sink before
// calling it.
void SetUnhandledErrorSink(std::function<void(const std::string&)> sink) {
  UnhandledErrorSink() = std::move(sink);
}

QString ApplicationTitle(const QString& programFile) {
  const QString name = QFileInfo(programFile).fileName();
  // Cuts at the first dot, so "PARLANDA.bin.old" gives "PARLANDA"; with no dot indexOf returns -1,
  // for which left() returns the whole name.
  const QString stem = name.left(name.indexOf(QLatin1Char('.')));
  // The first letter keeps its case and the rest is lowered: "PARLANDA" becomes "Parlanda", while
  // "parlanda" stays as it is.
  return stem.left(1) + stem.mid(1).toLower();
}

namespace {

// For tests that start the real program offscreen, where no one can see its
// boxes: with PARLANDA_TEST_BOX_LOG naming a file, every message box is noted
// there as one line "icon|caption|text" when it shows, and answered at once
// (OK, or No where there is no OK).
class BoxLogger final : public QObject {
 public:
  BoxLogger(const QString& path, QObject* parent) : QObject(parent), log_(path) {}

  bool eventFilter(QObject* watched, QEvent* event) override {
    // Installed on the application object, the filter sees the events of other objects too, hence
    // the cast that picks out message boxes.
    if (event->type() == QEvent::Show) {
      if (auto* box = qobject_cast<QMessageBox*>(watched)) {
        Note(*box);
        // The answer waits for the event loop, because exec() shows the box before it starts the
        // loop that a click must end. With the box as context, the timer is dropped if the box is
        // destroyed first.
        QTimer::singleShot(0, box, [box] { Answer(*box); });
      }
    }
    return QObject::eventFilter(watched, event);
  }

 private:
  static const char* IconName(QMessageBox::Icon icon) {
    switch (icon) {
      case QMessageBox::Critical: return "error";
      case QMessageBox::Warning: return "warning";
      case QMessageBox::Information: return "information";
      case QMessageBox::Question: return "confirmation";
      default: return "none";
    }
  }

  void Note(const QMessageBox& box) {
    QString text = box.text();
    // Line breaks would split the entry, and the log holds one line per box.
    text.replace(QLatin1Char('\n'), QLatin1Char(' '));
    const QString line = QString::fromLatin1(IconName(box.icon())) + QLatin1Char('|') +
                         box.windowTitle() + QLatin1Char('|') + text + QLatin1Char('\n');
    // Opened and closed for each box, so a line is in the file before the box is answered.
    if (log_.open(QIODevice::WriteOnly | QIODevice::Append)) {
      log_.write(line.toUtf8());
      log_.close();
    }
  }

  static void Answer(QMessageBox& box) {
    if (QAbstractButton* ok = box.button(QMessageBox::Ok))
      ok->click();
    else if (QAbstractButton* no = box.button(QMessageBox::No))
      no->click();
    else
      box.reject();
  }

  QFile log_;
};

}  // namespace

TApplication::TApplication(int& argc, char** argv) : QApplication(argc, argv) {
  setApplicationName(ApplicationTitle(applicationFilePath()));
  if (const char* log = std::getenv("PARLANDA_TEST_BOX_LOG"); log && *log)
    installEventFilter(new BoxLogger(QFile::decodeName(log), this));
}

// Events are delivered through here, so an exception from a handler is caught before it unwinds
// through Qt's event loop. The error is shown, the event counts as not handled, and the program
// goes on.
bool TApplication::notify(QObject* receiver, QEvent* event) {
  try {
    return QApplication::notify(receiver, event);
  } catch (const std::exception& error) {
    ShowUnhandledError(ErrorText(error));
  } catch (...) {
    ShowUnhandledError(Tr("Errore sconosciuto"));
  }
  return false;
}

namespace {

// Read end first, write end second; -1 means not yet made. Once made, the pipe is kept for later
// calls of WatchTerminationSignals.
int g_signalPipe[2] = {-1, -1};

// Runs in the middle of other code, so it may only make async-signal-safe calls such as write. The
// byte carries the signal number to the notifier, and errno is restored because the interrupted
// code may be about to read it.
extern "C" void OnTerminationSignal(int sig) {
  const int saved = errno;
  const char byte = static_cast<char>(sig);
  [[maybe_unused]] const ssize_t written = ::write(g_signalPipe[1], &byte, 1);
  errno = saved;
}

constexpr int kTerminationSignals[] = {SIGTERM, SIGINT};

}  // namespace

void WatchTerminationSignals(std::function<void()> onSignal) {
  // Non-blocking on both ends: a full pipe cannot stall the handler, and the read loop below ends
  // once the pipe is empty. If no pipe can be made, the signals keep their present handling.
  if (g_signalPipe[0] < 0 && ::pipe2(g_signalPipe, O_CLOEXEC | O_NONBLOCK) != 0) return;
  static QSocketNotifier* notifier = nullptr;
  // A further call replaces the previous callback along with its notifier; an empty callback still
  // lets the pipe be drained.
  delete notifier;
  notifier = new QSocketNotifier(g_signalPipe[0], QSocketNotifier::Read);
  QObject::connect(notifier, &QSocketNotifier::activated, notifier,
                   [onSignal = std::move(onSignal)] {
                     char received[16];
                     ssize_t count;
                     bool any = false;
                     while ((count = ::read(g_signalPipe[0], received, sizeof received)) > 0) {
                       // Puts a received signal back to its default action, so a second SIGTERM
                       // ends the process at once, even if the callback's work hangs.
                       for (ssize_t i = 0; i < count; ++i) ::signal(received[i], SIG_DFL);
                       any = true;
                     }
                     // Signals read together lead to a single call.
                     if (any && onSignal) onSignal();
                   });
  struct sigaction action {};
  action.sa_handler = OnTerminationSignal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  for (int sig : kTerminationSignals) {
    // A signal ignored by whoever started the window stays ignored, for the
    // tools it starts too.
    struct sigaction current {};
    if (::sigaction(sig, nullptr, &current) == 0 && current.sa_handler == SIG_IGN) continue;
    ::sigaction(sig, &action, nullptr);
  }
}
