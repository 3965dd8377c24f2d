// Opening documents and links, and starting the system information program.
#pragma once

#include <QUrl>

class DesktopServices {
 public:
  virtual ~DesktopServices() = default;
  // Hands the URL to the desktop's default handler; the outcome is not reported.
  virtual void OpenUrl(const QUrl& url) = 0;
  // Starts the first system information program found on the machine;
  // false when there is none.
  virtual bool StartSystemInfo() = 0;
};

// The services in use; tests install a recorder in their place.
DesktopServices& Desktop();
// nullptr restores the desktop's own services.
void SetDesktop(DesktopServices* services);
