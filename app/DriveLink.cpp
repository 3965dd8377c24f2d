// File > "Prova su strada...": a pack's test drive in a window of its own.
#include <unistd.h>

#include <QFile>

#include "Catalogue.h"
#include "DriveWindow.h"
#include "Form1.h"
#include "QtText.h"
#include "StudioText.h"
#include "Workspace.h"

void TForm1::ProvaSuStrada1Click() {
  OD.Filter = QTr("File Voce TomTom (*.chk)|*.chk");
  if (!OD.Execute(this)) return;
  const std::string pack = QFile::encodeName(OD.FileName).toStdString();
  VoiceSource source;
  std::string error;
  if (!FindVoiceSource(pack, source, error) || source.kind == SourceKind::Recordings) {
    Msgs().ShowMessage(Tr("Impossibile provare la voce: ") + (error.empty() ? pack : error));
    return;
  }
  // The prompts are decoded in a folder of this window's own under the
  // scratch folder, while no other command may start.
  const std::string work = ScratchFolder() + "drive-" + std::to_string(::getpid()) + "/";
  LockControls();
  QString why;
  auto* window = new DriveWindow(this);
  window->setAttribute(Qt::WA_DeleteOnClose);
  // A pack does not say its language: its words are shown in the one a new
  // recordings folder starts with.
  window->SetVoiceLanguage(DefaultVoiceLanguage());
  bool opened = false;
  if (EnsureFolder(work)) {
    opened = window->Open(source, QString::fromStdString(work), why);
    ::rmdir(work.c_str());
  } else {
    why = QTr("Creazione Cartella temporanea fallita");
  }
  UnlockControls();
  if (!opened) {
    delete window;
    if (!closing_) Msgs().ShowMessage(Tr("Impossibile provare la voce: ") + why.toStdString());
    return;
  }
  window->show();
  window->raise();
  window->activateWindow();
  window->Play();
}
