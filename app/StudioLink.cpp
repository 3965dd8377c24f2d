// The recording studio as the main window opens it, and its way on to
// "Crea Voce" with the studio's folder.
#include <QPushButton>

#include "EventLoopHost.h"
#include "Form1.h"
#include "StudioWindow.h"

void TForm1::RegistraVoce1Click() { OpenStudio({}); }

void TForm1::OpenStudio(const QString& folder) {
  if (!studio_) {
    studio_ = new StudioWindow(this);
    studio_->setAttribute(Qt::WA_DeleteOnClose);
    studio_->SetQuitSource(host_);
    // Only when the main window's own button could start it: never while
    // another command runs in the scratch folder.
    studio_->CreateVoiceAvailable = [this] { return !Busy && Button1->isEnabled(); };
    // Queued: the studio has finished closing before the command's dialogs open.
    connect(
        studio_, &StudioWindow::CreateVoiceRequested, this,
        [this](const QString& recordings) {
          // The open dialog starts in the studio's folder.
          OD.FileName = recordings + QLatin1Char('/');
          Guarded([this] { Button1Click(); });
        },
        Qt::QueuedConnection);
    if (folder.isEmpty()) studio_->OpenRememberedFolder();
  }
  if (!folder.isEmpty()) studio_->OpenFolder(folder);
  studio_->show();
  studio_->raise();
  studio_->activateWindow();
}
