// The test drive's window on the studio's takes.
#include "StudioDrive.h"

#include "DriveWindow.h"

DriveWindow* StartTestDrive(QWidget* parent, const QString& folder, const QString& label, VoiceLanguage language,
                            QString& why) {
  VoiceSource source;
  source.kind = SourceKind::Recordings;
  source.path = folder.toStdString();
  source.label = label.toStdString();
  auto* window = new DriveWindow(parent);
  window->setAttribute(Qt::WA_DeleteOnClose);
  window->SetVoiceLanguage(language);
  // Takes are read where they are: nothing is decoded, so the folder itself
  // serves as the work folder.
  if (!window->Open(source, folder, why)) {
    delete window;
    return nullptr;
  }
  window->show();
  window->raise();
  window->activateWindow();
  window->Play();
  return window;
}
