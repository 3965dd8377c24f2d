// Runs one command of the main window headless and reports its wall time and
// the program's own CPU time (children excluded):
//   parlanda-bench-commands create  <program folder> <recordings folder> <destination folder>
//   parlanda-bench-commands convert <program folder> <pack.chk> <destination folder>  (for
//   GO/Navigator)
// Dialogs are answered with the given paths and boxes with OK. Prints
// "wall_s <seconds>" and "cpu_s <seconds>"; exits 1 when the command did not succeed.
#include <sys/resource.h>

#include <QAction>
#include <QApplication>
#include <QEventLoop>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTimer>
#include <chrono>
#include <cstdio>
#include <string>

#include "EventLoopHost.h"
#include "Form1.h"
#include "Runner.h"
#include "UiSeams.h"
#include "Workspace.h"

namespace {

class OkMessages final : public Messages {
 public:
  void ShowMessage(const std::string& text) override { last = text; }
  TModalResult MessageDlg(const std::string& text, TMsgDlgType, TMsgDlgButtons) override {
    last = text;
    return TModalResult::mrOk;
  }
  std::string last;
};

double CpuSeconds() {
  rusage self{};
  getrusage(RUSAGE_SELF, &self);
  return double(self.ru_utime.tv_sec + self.ru_stime.tv_sec) +
         double(self.ru_utime.tv_usec + self.ru_stime.tv_usec) / 1e6;
}

QString Folder(const char* path) {
  QString folder = QString::fromLocal8Bit(path);
  return folder.endsWith('/') ? folder : folder + '/';
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 5) {
    std::fprintf(stderr, "usage: %s create|convert <program folder> <input> <destination>\n",
                 argv[0]);
    return 2;
  }
  QApplication app(argc, argv);
  QApplication::setQuitOnLastWindowClosed(false);
  const std::string command = argv[1];
  const QString appFolder = Folder(argv[2]);
  SetAppFolder(appFolder.toStdString());
  SetCommandInterpreter((appFolder + "parlanda-cmd").toStdString());

  EventLoopHost host;
  SetRunnerHost(&host);
  TForm1 form(&host);
  OkMessages boxes;
  form.SetMessages(&boxes);
  host.SetMessages(&boxes);
  form.show();

  const QString input = QString::fromLocal8Bit(argv[3]);
  const QString dest = Folder(argv[4]);
  form.OD.ExecuteHook = [&](TFileDialog& d) {
    d.FileName = command == "create" ? Folder(argv[3]) + "After.wav" : input;
    return true;
  };
  form.SD1.ExecuteHook = [&](TFileDialog& d) {
    d.FileName = dest + "Fai Click su Salva";
    return true;
  };
  form.Edit1->setText("Voce di prova");
  // A user clicks a window that is already on the screen: its first paint
  // (fonts loaded, text shaped) happens before the command, not in it.
  {
    QEventLoop settle;
    QTimer::singleShot(200, &settle, &QEventLoop::quit);
    settle.exec();
  }

  const double cpuBefore = CpuSeconds();
  const auto start = std::chrono::steady_clock::now();
  if (command == "create") {
    form.Button1->click();
  } else if (command == "convert") {
    form.converti1->trigger();  // for GO/Navigator, 22000 Hz
  } else {
    std::fprintf(stderr, "unknown command %s\n", command.c_str());
    return 2;
  }
  const double wall =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  const double cpu = CpuSeconds() - cpuBefore;

  SetRunnerHost(nullptr);
  if (boxes.last != "Processo completato con successo") {
    std::fprintf(stderr, "the command did not succeed: %s\n", boxes.last.c_str());
    return 1;
  }
  std::printf("wall_s %.3f\ncpu_s %.4f\n", wall, cpu);
  return 0;
}
