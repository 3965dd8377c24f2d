// The recording studio as the main window opens it.
#include <QPushButton>

#include "EventLoopHost.h"
#include "Form1.h"
#include "SendDialog.h"
#include "StudioWindow.h"

void TForm1::RegistraVoce1Click() { OpenStudio({}); }

void TForm1::OpenStudio(const QString& folder) {
  if (!studio_) {
    studio_ = new StudioWindow(this);
    studio_->setAttribute(Qt::WA_DeleteOnClose);
    studio_->SetQuitSource(host_);
    // The studio's "Crea voce..." only when the main window's own button
    // could start a command: never while another one runs in the scratch
    // folder. Its dialog is modal, so none starts while it works.
    studio_->CreateVoiceAvailable = [this] { return !Busy && Button1->isEnabled(); };
    // The window's send dialog, over the studio, with the pack it made last.
    connect(studio_, &StudioWindow::SendRequested, this, [this](const QString& pack) {
      TSendDialog dialog(Msgs(), studio_);
      dialog.PackDialog.QuitSource = OD.QuitSource;
      if (!pack.isEmpty()) dialog.SetPack(pack);
      dialog.exec();
    });
    if (folder.isEmpty()) studio_->OpenRememberedFolder();
  }
  if (!folder.isEmpty()) studio_->OpenFolder(folder);
  studio_->show();
  studio_->raise();
  studio_->activateWindow();
}
