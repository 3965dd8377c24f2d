// The studio driven with the keyboard alone as a user would, for
// bench/studio-keys.sh: from an empty folder to 59 clean takes, every key
// counted. (The keys of "Crea voce..." are not driven here: Alt+C sent to an
// offscreen window does not reach the button's shortcut.) The microphone is the pipe source FIFO: for each
// take the driver speaks (a tone) and then is silent, as a speaker would.
//   parlanda-bench-studio-keys FIFO RECORDINGS
#include <fcntl.h>
#include <unistd.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QTableWidget>
#include <QTest>
#include <QTimer>
#include <QWindow>
#include <cerrno>
#include <cmath>
#include <cstdio>

#include "PromptTable.h"
#include "StudioWindow.h"

namespace {

constexpr int kRate = 44100;
int g_keys = 0;
QWidget* g_studio = nullptr;

// The window that has the keyboard: the dialog on top, or the studio. Keys
// go to it as the window system hands them over, so that its shortcuts and
// the studio's own keys see them as they would a user's.
QWindow* Top() {
  QWidget* top = QApplication::activeModalWidget() ? QApplication::activeModalWidget() : g_studio;
  return top->windowHandle();
}

// One key press, counted.
void Press(Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
  ++g_keys;
  QTest::keyClick(Top(), key, modifiers);
}

bool Feed(const QString& fifo, const QByteArray& bytes) {
  const int fd = ::open(QFile::encodeName(fifo).constData(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return false;
  qsizetype at = 0;
  QElapsedTimer clock;
  clock.start();
  while (at < bytes.size() && !clock.hasExpired(20000)) {
    const ssize_t n = ::write(fd, bytes.constData() + at, static_cast<size_t>(bytes.size() - at));
    if (n > 0) at += n;
    else if (n < 0 && errno == EAGAIN) QTest::qWait(5);
    else break;
  }
  ::close(fd);
  return at == bytes.size();
}

QByteArray Speech(double seconds, double pause) {
  QByteArray out;
  for (int i = 0; i < static_cast<int>((seconds + pause) * kRate); ++i) {
    const double t = static_cast<double>(i) / kRate;
    const auto s = static_cast<int16_t>(t < seconds ? 9000 * std::sin(2 * M_PI * 220 * t) : 0);
    out.append(reinterpret_cast<const char*>(&s), 2);
  }
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  if (argc != 3) {
    std::fprintf(stderr, "usage: parlanda-bench-studio-keys FIFO RECORDINGS\n");
    return 2;
  }
  const QString fifo = QString::fromLocal8Bit(argv[1]);
  StudioWindow studio;
  g_studio = &studio;
  studio.OpenFolder(QString::fromLocal8Bit(argv[2]));  // parlanda --studio FOLDER: no key
  studio.show();
  if (!QTest::qWaitForWindowExposed(&studio)) std::fprintf(stderr, "the studio window was not shown\n");
  // Shortcuts need the window to be the active one.
  studio.windowHandle()->requestActivate();
  if (!QTest::qWaitForWindowActive(&studio)) std::fprintf(stderr, "the studio window is not active\n");
  studio.Table->setFocus();
  int failed = 0;
  const int takes = qEnvironmentVariableIsSet("PARLANDA_BENCH_TAKES")
                        ? qEnvironmentVariableIntValue("PARLANDA_BENCH_TAKES")
                        : kPromptCount;  // fewer only to try the driver out
  for (int take = 1; take <= takes; ++take) {
    const int prompt = studio.SelectedPrompt();
    Press(Qt::Key_Space);
    if (!studio.Recording()) {
      std::fprintf(stderr, "take %d: Space did not record\n", take);
      return 1;
    }
    // Silence until the stream runs: the user only waits for the light.
    while (studio.Recording() && studio.RecordedFrames() == 0) {
      Feed(fifo, QByteArray(kRate / 100 * 2, 0));
      QTest::qWait(10);
    }
    Feed(fifo, Speech(0.6, 1.4));
    if (!QTest::qWaitFor([&] { return !studio.Recording(); }, 20000)) {
      std::fprintf(stderr, "take %d: the end of speech did not end it\n", take);
      return 1;
    }
    if (studio.Folder().Row(prompt).State() != "ok") ++failed;
    // The next take waits for Space to work again, as a user would.
    QTest::qWait(StudioWindow::kSpaceRestMs + 50);
  }
  std::printf("takes_ok %d\ntakes_with_problems %d\nkeys %d\n", takes - failed, failed, g_keys);
  return failed == 0 ? 0 : 1;
}
