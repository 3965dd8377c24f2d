// Start-up: the application, this user's program folder and its lock, the
// main window (whose creation clears the scratch folder), the hidden About
// box, the recording studio when asked for with --studio [FOLDER], then the
// message loop.
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "Catalogue.h"
#include "EventLoopHost.h"
#include "Form1.h"
#include "ProgramSession.h"
#include "QtText.h"
#include "Runner.h"
#include "UnitAbout.h"
#include "Workspace.h"

namespace {

bool HasValue(const char* name) {
  const char* value = std::getenv(name);
  return value && *value;
}

// "--studio [FOLDER]": whether the studio opens at the start, and on which folder.
bool StudioAsked(const QStringList& arguments, QString& folder) {
  const qsizetype at = arguments.indexOf(QStringLiteral("--studio"));
  if (at < 1) return false;
  if (at + 1 < arguments.size() && !arguments[at + 1].startsWith(QLatin1String("--")))
    folder = arguments[at + 1];
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  SetUpCatalogue(InstalledFolder());
  if (!HasValue("DISPLAY") && !HasValue("WAYLAND_DISPLAY") && !HasValue("QT_QPA_PLATFORM")) {
    std::fputs(Tr("Parlanda ha bisogno di uno schermo grafico e non ne è impostato nessuno: avvialo da una "
                  "sessione del desktop, o in una virtuale con xvfb-run."),
               stderr);
    std::fputc('\n', stderr);
    return 1;
  }

  TApplication app(argc, argv);
  // Qt takes the user's locale for every category as it starts: numbers go
  // back to the one form the files and the tools' command lines use.
  std::setlocale(LC_NUMERIC, "C");
  InstallQtCatalogue(app);
  EventLoopHost host;
  SetRunnerHost(&host);

  // The program folder, and the lock that keeps a second start from purging
  // the scratch folder under a run that works in it: both before anything
  // in that folder is touched.
  std::string error;
  if (!SettleProgramFolder(InstalledFolder(), error)) {
    ShowStartupMessage(error, true);
    SetRunnerHost(nullptr);
    return 1;
  }
  ProgramLock lock(AppFolder());
  switch (lock.Take()) {
    case ProgramLock::Result::Taken:
      break;
    case ProgramLock::Result::HeldElsewhere:
      ShowStartupMessage(Tr(kAlreadyRunning), false);
      SetRunnerHost(nullptr);
      return 1;
    case ProgramLock::Result::Failed:
      ShowStartupMessage(lock.Error(), true);
      SetRunnerHost(nullptr);
      return 1;
  }

  // A termination signal closes the window as its close box does; one that
  // arrives while the window is still being made ends the start once the
  // scratch folder has been cleared.
  TForm1* mainWindow = nullptr;
  bool stopBeforeShow = false;
  WatchTerminationSignals([&] {
    if (mainWindow)
      mainWindow->close();
    else
      stopBeforeShow = true;
  });

  TForm1 Form1(&host);
  mainWindow = &Form1;
  Form1.AboutBox = new TAboutBox(&Form1);

  int result = 0;
  if (!stopBeforeShow) {
    Form1.show();
    QString studioFolder;
    if (StudioAsked(QCoreApplication::arguments(), studioFolder)) Form1.OpenStudio(studioFolder);
    result = app.exec();
  }
  WatchTerminationSignals({});
  SetRunnerHost(nullptr);
  return result;
}
