// The studio alone for bench/studio.sh: opens the folder given, records
// prompt 1 at once, ends the take after N seconds (or at its 30 s limit),
// prints its own CPU time and memory over the take on standard output and
// ends. Boxes the studio would show are written to standard error instead.
//   parlanda-bench-studio FOLDER SECONDS
#include <sys/resource.h>

#include <QApplication>
#include <QCheckBox>
#include <QElapsedTimer>
#include <QFile>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>

#include "StudioWindow.h"
#include "TakeProgram.h"

namespace {

double CpuSeconds() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
         static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

long RssKb() {
  QFile status(QStringLiteral("/proc/self/status"));
  if (!status.open(QIODevice::ReadOnly)) return -1;
  for (const QByteArray& line : status.readAll().split('\n'))
    if (line.startsWith("VmRSS:")) return line.mid(6).trimmed().split(' ').value(0).toLong();
  return -1;
}

class StderrMessages final : public Messages {
 public:
  void ShowMessage(const std::string& text) override { std::fprintf(stderr, "box: %s\n", text.c_str()); }
  TModalResult MessageDlg(const std::string& text, TMsgDlgType, TMsgDlgButtons) override {
    ShowMessage(text);
    return TModalResult::mrCancel;
  }
};

}  // namespace

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  if (argc != 3) {
    std::fprintf(stderr, "usage: parlanda-bench-studio FOLDER SECONDS\n");
    return 2;
  }
  const int seconds = std::atoi(argv[2]);
  StderrMessages messages;
  SetTakeProgram(PARLANDA_REC);
  StudioWindow studio;
  studio.SetMessages(&messages);
  studio.AutoEndBox->setChecked(false);  // the tone never pauses; the take runs its whole time
  studio.OpenFolder(QString::fromLocal8Bit(argv[1]));
  studio.show();
  QTimer::singleShot(500, &studio, [&studio, seconds] {
    studio.SelectPrompt(1);
    auto wall = std::make_shared<QElapsedTimer>();
    const double cpuStart = CpuSeconds();
    wall->start();
    studio.StartRecording();
    const long rssStart = RssKb();
    if (!studio.Recording()) {
      std::fprintf(stderr, "studio bench: recording did not start\n");
      QApplication::exit(1);
      return;
    }
    // Measured while the take is still running: at N seconds, or just
    // before the studio ends a take at its limit by itself (or as it ends,
    // should the microphone have delivered faster than real time).
    auto measured = std::make_shared<bool>(false);
    auto measure = [=] {
      if (*measured) return;
      *measured = true;
      const double elapsed = wall->nsecsElapsed() / 1e9;
      const double cpu = CpuSeconds() - cpuStart;
      const long rssEnd = RssKb();
      std::printf("wall_seconds %.3f\ncpu_seconds %.3f\ncpu_share_percent %.2f\n"
                  "rss_start_kb %ld\nrss_end_kb %ld\nrss_growth_kb %ld\n",
                  elapsed, cpu, 100 * cpu / elapsed, rssStart, rssEnd, rssEnd - rssStart);
      std::fflush(stdout);
    };
    const int measureMs = std::min(seconds * 1000, StudioWindow::kMaxTakeSeconds * 1000 - 100);
    QTimer::singleShot(measureMs, &studio, [&studio, measure, seconds] {
      measure();
      if (seconds < StudioWindow::kMaxTakeSeconds) studio.StopRecording();
    });
    QObject::connect(&studio, &StudioWindow::TakeChanged, &studio, [&studio, measure] {
      measure();
      std::printf("take_seconds %.2f\n", studio.Folder().Row(1).measure.duration);
      std::fflush(stdout);
      QApplication::exit(0);
    });
  });
  return app.exec();
}
