// "Prova su strada" from the studio: the route played from the takes of the
// open folder (or of the pack opened, whose prompts are decoded there).
#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QTableWidget>

#include "DriveWindow.h"
#include "StudioWindow.h"
#include "QtText.h"

void StudioWindow::TestDrive() {
  if (Recording() || !folder_.IsOpen()) return;
  StopPlayback();
  const QString folder = QString::fromStdString(folder_.Folder());
  VoiceSource source;
  source.kind = SourceKind::Recordings;
  source.path = folder_.Folder();
  source.label = PackOpen() ? QFileInfo(PackPath()).fileName().toStdString()
                            : QDir(folder).dirName().toStdString();
  auto* window = new DriveWindow(this);
  window->setAttribute(Qt::WA_DeleteOnClose);
  window->SetVoiceLanguage(voiceLanguage_);
  QString why;
  // Takes are read where they are: nothing is decoded, so the folder
  // itself serves as the work folder.
  if (!window->Open(source, folder, why)) {
    delete window;
    StatusLabel->setText(QTr("Prova su strada non possibile: ") + why);
    return;
  }
  connect(window, &DriveWindow::PromptChosen, this, [this](int position) {
    SelectPrompt(position);
    Table->setFocus();
    activateWindow();
  });
  window->show();
  window->raise();
  window->activateWindow();
  window->Play();
}
