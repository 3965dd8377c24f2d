// The studio's folder and voice packs: opening a folder, opening a pack off
// the window's thread, replacing its prompts and saving it, and the way on
// to "Crea voce".
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QEventLoop>
#include <QFileDialog>
#include <QFileInfo>
#include <QLabel>
#include <QProgressDialog>
#include <QPushButton>
#include <QThread>
#include <atomic>
#include <unistd.h>

#include "CreateVoiceDialog.h"
#include "PromptTable.h"
#include "StudioText.h"
#include "StudioWidgets.h"
#include "StudioWindow.h"
#include "Workspace.h"
#include "QtText.h"

// Opens either a folder of recordings or a voice pack and shows both through the same table: a
// pack is decoded into a scratch folder, and folder_ is then opened on it like any other folder.
// Both ways in stop recording and playback and then go through ClosePack, whose false means the
// user chose to keep unsaved replacements, so nothing more may change. pack_ remembers which
// prompts were replaced, and SavePack writes them and opens the written file in turn. saving_
// marks the stretches where a dialog, a worker thread or a save is under way, and OpenPack and
// SavePack refuse to start during them.
void StudioWindow::OpenFolder(const QString& folder) {
  if (Recording()) StopRecording();
  StopPlayback();
  if (!ClosePack()) return;
  const QString absolute = QDir::cleanPath(QFileInfo(folder).absoluteFilePath());
  if (!QDir().mkpath(absolute)) {
    ShowError(QTr("Impossibile aprire la cartella %1").arg(absolute));
    return;
  }
  folder_.Open(Bytes(absolute));
  // The voice language is remembered per folder, under a key made from its path; a value that does
  // not parse gives the default language.
  const std::optional<VoiceLanguage> remembered =
      ParseVoiceLanguage(StudioSettings().value(VoiceLanguageKey(folder_.Folder())).toString().toStdString());
  voiceLanguage_ = remembered ? *remembered : DefaultVoiceLanguage();
  VoiceLanguageBox->setCurrentIndex(VoiceLanguageIndex(voiceLanguage_));
  ShowPhrases();
  SetStatus({});
  StudioSettings().setValue(QStringLiteral("folder"), absolute);
  setWindowTitle(QTr(kStudioTitle) + QStringLiteral(" - ") + absolute);
  FolderLabel->setText(absolute);
  FillRows();
  // With takes for 1 to 12 the selection lands on 13; when all 59 are there the answer is 0, and
  // prompt 1 is selected instead.
  const int first = folder_.NextWithoutTake(0);
  SelectPrompt(first > 0 ? first : 1);
  UpdateControls();
}

void StudioWindow::OpenRememberedFolder() {
  const QString last = StudioSettings().value(QStringLiteral("folder")).toString();
  // The isDir test matters because OpenFolder creates what is missing: without it a remembered
  // folder since removed would come back empty.
  if (!last.isEmpty() && QFileInfo(last).isDir()) OpenFolder(last);
}

void StudioWindow::ChooseFolder() {
  QString chosen;
  if (ChooseFolderHook) {
    chosen = ChooseFolderHook();
  } else {
    QFileDialog dialog(this, QTr("Scegli la cartella delle registrazioni"));
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setFileMode(QFileDialog::Directory);
    dialog.setOption(QFileDialog::ShowDirsOnly);
    if (folder_.IsOpen()) dialog.setDirectory(Path(folder_.Folder()));
    if (dialog.exec() == QDialog::Accepted && !dialog.selectedFiles().isEmpty())
      chosen = dialog.selectedFiles().first();
  }
  // An empty path means the choice was cancelled, from the hook as from the dialog, and leaves the
  // open folder as it is.
  if (!chosen.isEmpty()) OpenFolder(chosen);
}

void StudioWindow::CreateVoice() {
  if (!folder_.IsOpen() || PackOpen() || Recording()) return;
  // The stages work in the scratch folder, as the main window's commands do.
  if (CreateVoiceAvailable && !CreateVoiceAvailable()) {
    Msgs().MessageDlg(Tr("Crea Voce non è disponibile mentre la finestra principale è occupata."),
                      TMsgDlgType::mtWarning, TMsgDlgButtons::mbOK);
    return;
  }
  StopPlayback();
  CreateVoiceDialog dialog(Path(folder_.Folder()), Preparation(), this);
  saving_ = true;  // the window does not close while the pack is made
  if (CreateVoiceHook)
    CreateVoiceHook(dialog);
  else
    dialog.exec();
  saving_ = false;
  // An empty path means no pack was made; madePack_ then keeps the voice made before, which
  // SendVoice still offers.
  if (dialog.MadePack().isEmpty()) return;
  madePack_ = dialog.MadePack();
  SetStatus(QTr("Voce creata: ") + madePack_);
  emit VoiceMade(madePack_);
}

void StudioWindow::SendVoice() {
  if (Recording()) return;
  StopPlayback();
  emit SendRequested(madePack_);
}

// ---- a voice pack

QString StudioWindow::PackScratch() const {
  // The process id keeps two running studios apart: process 4321 works in "studio-4321/". Within
  // one process the path is the same for each pack, so the open session has to be closed before
  // another pack is decoded there.
  return Path(ScratchFolder()) + QStringLiteral("studio-%1/").arg(::getpid());
}

QString StudioWindow::PackPath() const { return Path(pack_.Path()); }

// Only asks; the replacements are given up by the caller, ClosePack. True means closing may go on,
// either because nothing was replaced or because the user agreed.
bool StudioWindow::DropUnsavedReplacements() {
  if (pack_.Replaced().empty()) return true;
  return Msgs().MessageDlg(Tr("Le frasi sostituite non sono state salvate. Chiudere la voce senza salvarle?"),
                           TMsgDlgType::mtConfirmation, TMsgDlgButtons::mbYesNo) == TModalResult::mrYes;
}

bool StudioWindow::ClosePack() {
  if (!PackOpen()) return true;
  // Stopped before the question below, because ending a take can keep it and mark its prompt as
  // replaced, and that replacement must be counted too.
  if (Recording()) StopRecording();
  StopPlayback();
  if (!DropUnsavedReplacements()) return false;
  pack_.Close();
  // The rows described files in the pack's scratch folder. An empty StudioFolder makes IsOpen()
  // false, which is what the recording, playing and deleting commands test before they act.
  folder_ = StudioFolder();
  setWindowTitle(QString::fromUtf8(kStudioTitle));
  FolderLabel->clear();
  SetStatus({});
  FillRows();
  ShowSelected();
  UpdateControls();
  return true;
}

void StudioWindow::ChoosePack() {
  QString chosen;
  if (ChoosePackHook) {
    chosen = ChoosePackHook();
  } else {
    QFileDialog dialog(this, QTr("Apri una voce"));
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setFileMode(QFileDialog::ExistingFile);
    dialog.setNameFilters({QTr("Voci (*.chk)"), QTr("Tutti i file (*)")});
    if (dialog.exec() == QDialog::Accepted && !dialog.selectedFiles().isEmpty())
      chosen = dialog.selectedFiles().first();
  }
  if (!chosen.isEmpty()) OpenPack(chosen);
}

bool StudioWindow::OpenPack(const QString& path) {
  // The window still handles events while a pack is being decoded, so a second request can arrive
  // in the middle of the first; it is turned away here.
  if (saving_) return false;
  if (Recording()) StopRecording();
  StopPlayback();
  const QString absolute = QDir::cleanPath(QFileInfo(path).absoluteFilePath());
  {
    // Refused before anything open is closed.
    PackPrompts probe;
    std::string error;
    if (!ReadPackPrompts(Bytes(absolute), probe, error)) {
      ShowError(QTr("Impossibile aprire la voce: ") + QString::fromStdString(error));
      return false;
    }
  }
  if (!ClosePack()) return false;

  // The prompts are decoded on a thread of their own; the window answers,
  // shows how far it has got, and can stop it.
  QProgressDialog progress(QTr("Apertura della voce..."), QTr("Interrompi"), 0, kPromptCount,
                           this);
  progress.setWindowTitle(QString::fromUtf8(kStudioTitle));
  progress.setWindowModality(Qt::WindowModal);
  // A pack that opens within 300 ms shows no progress dialog at all.
  progress.setMinimumDuration(300);
  progress.setValue(0);
  // Written by the window's thread when the user cancels and read by the worker through the
  // callback below, hence atomic. opened and error need no such care: they are read only after the
  // worker has been waited for.
  std::atomic<bool> stop{false};
  bool opened = false;
  std::string error;
  const std::string pathBytes = Bytes(absolute);
  const std::string scratch = Bytes(PackScratch());
  // A local event loop keeps the window answering while this function stays on the stack. It must
  // not return earlier, since the worker's lambda holds references to the locals here.
  QEventLoop wait;
  PackSession opening;  // the window's session is not touched from the thread
  QThread* worker = QThread::create([&] {
    opened = opening.Open(pathBytes, scratch, error,
                        [&](int k) {
                          // Runs on the worker, and widgets may be touched only from the window's
                          // thread, so the new value is queued to the dialog's own thread. k is
                          // captured by value because the call runs later.
                          QMetaObject::invokeMethod(&progress, [&progress, k] { progress.setValue(k); },
                                                    Qt::QueuedConnection);
                        },
                        [&] { return stop.load(); });
  });
  connect(&progress, &QProgressDialog::canceled, this, [&stop] { stop = true; });
  connect(worker, &QThread::finished, &wait, &QEventLoop::quit);
  saving_ = true;
  worker->start();
  wait.exec();
  // finished is emitted from the thread while it is still winding up; wait() makes sure it has
  // ended before it is deleted and its results are read.
  worker->wait();
  delete worker;
  saving_ = false;
  progress.reset();
  if (!opened) {
    // Whatever was open before is not brought back: the window is left with no folder and empty
    // rows, after a failure and after a stop alike. Only a failure shows an error, since a stop
    // was the user's own choice.
    folder_ = StudioFolder();
    FillRows();
    ShowSelected();
    UpdateControls();
    if (!stop) ShowError(QTr("Impossibile aprire la voce: ") + QString::fromStdString(error));
    return false;
  }
  pack_ = std::move(opening);
  folder_.Open(pack_.Scratch());
  setWindowTitle(QTr(kStudioTitle) + QStringLiteral(" - ") + absolute);
  FolderLabel->setText(absolute);
  FillRows();
  SelectPrompt(1);
  ShowSelected();
  UpdateControls();
  return true;
}

void StudioWindow::ReplaceWithRecording() {
  // Calls BeginTake directly because StartRecording refuses while a pack is open.
  if (PackOpen() && !Recording()) BeginTake();
}

void StudioWindow::ReplaceWithFile() {
  if (PackOpen()) ImportInto(SelectedPrompt());
}

void StudioWindow::SavePack() {
  if (!PackOpen() || Recording() || saving_ || pack_.Replaced().empty()) return;
  QString chosen;
  if (ChooseSaveHook)
    chosen = ChooseSaveHook();
  else
    chosen = QFileDialog::getSaveFileName(this, QTr("Salva voce"), PackPath(),
                                          QTr("Voci (*.chk)"), nullptr,
                                          QFileDialog::DontUseNativeDialog);
  if (chosen.isEmpty()) return;
  StopPlayback();
  // The new takes were kept as recorded: they are trimmed and levelled here,
  // to the other prompts' loudness, as the replace command does.
  PrepareOptions prepare;
  // Preparation() cannot serve here: it answers false for both options as long as a pack is open,
  // so the box is read directly.
  prepare.trim = prepare.normalize = PrepareBox->isChecked();
  std::string error;
  QApplication::setOverrideCursor(Qt::WaitCursor);
  saving_ = true;
  // Undone together with saving_ and the cursor before the result is looked at, so a failed save
  // also leaves a usable window.
  setEnabled(false);
  const bool saved = pack_.Save(Bytes(QFileInfo(chosen).absoluteFilePath()), prepare, error);
  setEnabled(true);
  saving_ = false;
  QApplication::restoreOverrideCursor();
  if (!saved) {
    ShowError(QTr("Impossibile salvare la voce: ") + QString::fromStdString(error));
    return;
  }
  // The saved pack is the open one from now on, its prompts as they were written.
  OpenPack(chosen);
}
