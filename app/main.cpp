// Start-up: the application, the main window (whose creation clears the
// scratch folder), the hidden About box, then the message loop.
#include <cstdio>
#include <cstdlib>

#include "EventLoopHost.h"
#include "Form1.h"
#include "Runner.h"
#include "UnitAbout.h"

namespace {

bool HasValue(const char* name) {
  const char* value = std::getenv(name);
  return value && *value;
}

}  // namespace

int main(int argc, char** argv) {
  if (!HasValue("DISPLAY") && !HasValue("WAYLAND_DISPLAY") && !HasValue("QT_QPA_PLATFORM")) {
    std::fputs(
        "Parlanda needs a graphical display, and none is set: start it from a desktop session, "
        "or under a virtual one with xvfb-run.\n",
        stderr);
    return 1;
  }

  TApplication app(argc, argv);
  EventLoopHost host;
  SetRunnerHost(&host);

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
  host.SetMessages(&Form1.Msgs());
  Form1.AboutBox = new TAboutBox(&Form1);

  int result = 0;
  if (!stopBeforeShow) {
    Form1.show();
    result = app.exec();
  }
  WatchTerminationSignals({});
  SetRunnerHost(nullptr);
  return result;
}
