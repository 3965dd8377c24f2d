// Opening documents and links through the desktop's default handlers.
#include "DesktopServices.h"

#include <QDesktopServices>
#include <QProcess>
#include <QStandardPaths>
#include <QStringList>

namespace {

class SystemDesktop final : public DesktopServices {
 public:
  void OpenUrl(const QUrl& url) override { QDesktopServices::openUrl(url); }
  bool StartSystemInfo() override {
    static const QStringList kPrograms = {"kinfocenter", "hardinfo", "gnome-system-monitor",
                                          "xfce4-taskmanager", "lxtask"};
    // The order of the list is the order of preference. A program that is found but does not start
    // gives way to the next one.
    for (const QString& name : kPrograms) {
      const QString path = QStandardPaths::findExecutable(name);
      if (!path.isEmpty() && QProcess::startDetached(path, {})) return true;
    }
    return false;
  }
};

SystemDesktop g_systemDesktop;
// Never null, so Desktop() can dereference it unchecked.
DesktopServices* g_desktop = &g_systemDesktop;

}  // namespace

DesktopServices& Desktop() { return *g_desktop; }
// Only the pointer is kept: the caller still owns `services` and must restore the default before
// destroying it.
void SetDesktop(DesktopServices* services) { g_desktop = services ? services : &g_systemDesktop; }
