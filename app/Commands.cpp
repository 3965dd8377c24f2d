// The create, convert and extract commands: each asks for its input and its
// destination, locks the window, chains the stages and delivers the result.
// A command that succeeds closes the window, which ends the program.
#include <sys/stat.h>

#include <QFile>
#include <QLineEdit>
#include <QRadioButton>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <exception>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "Form1.h"
#include "Pipeline.h"
#include "PromptTable.h"
#include "Workspace.h"

namespace {

const char kChkFilter[] = "File Voce TomTom (*.chk)|*.chk";
const char kWavFilter[] = "File Audio Wav (*.wav)|*.wav";
const char kDeliveryError[] = "Errore durante lo spostamento del file";
const char kSuccess[] = "Processo completato con successo";

// A chosen name as the file system spells it.
std::string PathOf(const QString& name) { return QFile::encodeName(name).toStdString(); }

// The folder part of a name chosen in a dialog, ending with '/'.
std::string FolderOf(const QString& name) { return ExtractFilePath(PathOf(name)); }

std::string TextOf(const QLineEdit* edit) { return edit->text().toStdString(); }

// Name under which a file waits beside `target` until the whole pack is there.
std::string StagedName(const std::string& target) {
  return ExtractFilePath(target) + "." + ExtractFileName(target) + ".new";
}

// Delivers the files of one pack so that a pack already at the targets is
// either replaced as a whole or left as it was: every source is first copied
// beside its target under a staged name, in the given order, and only when
// all copies are complete are they renamed over their targets. Throws
// FileError, with the staged copies removed and the targets untouched, when
// any copy fails.
void DeliverPack(const std::vector<std::pair<std::string, std::string>>& files) {
  for (const auto& [source, target] : files) {
    if (DirectoryExists(target))
      throw FileError("Impossibile creare il file \"" + target + "\": " + std::strerror(EISDIR));
  }
  std::vector<std::string> staged;
  try {
    for (const auto& [source, target] : files) {
      staged.push_back(StagedName(target));
      CopyFileByStream(source, staged.back());
      // The renamed copy takes the place of the old file and keeps its permissions.
      struct stat old {};
      if (::stat(target.c_str(), &old) == 0) ::chmod(staged.back().c_str(), old.st_mode & 07777);
    }
  } catch (...) {
    for (const std::string& name : staged) DeleteFile(name);
    throw;
  }
  for (std::size_t i = 0; i < files.size(); ++i) {
    if (std::rename(staged[i].c_str(), files[i].second.c_str()) != 0) {
      const int err = errno;
      for (std::size_t j = i; j < staged.size(); ++j) DeleteFile(staged[j]);
      throw FileError("Impossibile creare il file \"" + files[i].second + "\": " +
                      std::strerror(err));
    }
  }
}

// Delivers a finished pack and ends the program: the success message, or the
// delivery error when `deliver` raises; the window closes either way, and only
// the success path enables the controls again.
void DeliverAndClose(TForm1& form, const std::function<void()>& deliver) {
  try {
    deliver();
  } catch (const std::exception&) {
    form.Msgs().ShowMessage(kDeliveryError);
    Busy = false;
    form.close();
    return;
  }
  form.Msgs().ShowMessage(kSuccess);
  Busy = false;
  form.close();
  form.UnlockControls();
}

}  // namespace

void TForm1::Button1Click() {
  if (Edit1->text().isEmpty()) {
    Msgs().MessageDlg("Nome della voce mancante", TMsgDlgType::mtWarning, TMsgDlgButtons::mbOK);
    return;
  }

  OD.Filter = QString::fromUtf8(kWavFilter);
  if (!OD.Execute(this) || !SD1.Execute(this)) {
    UnlockControls();
    return;
  }
  const std::string recordings = FolderOf(OD.FileName);
  const std::string destination = FolderOf(SD1.FileName);

  LockControls();

  // Every recording of both sets is tested, even after the first one missing.
  bool numberedComplete = true;
  bool namedComplete = true;
  for (int k = 1; k <= kPromptCount; ++k) {
    if (!FileHasContent(recordings + NumberedName(k))) numberedComplete = false;
  }
  for (int k = 1; k <= kPromptCount; ++k) {
    if (!FileHasContent(recordings + WavName(k))) namedComplete = false;
  }
  if (!numberedComplete && !namedComplete) {
    Msgs().MessageDlg("Uno o più dei 59 file wav sono mancanti", TMsgDlgType::mtWarning,
                      TMsgDlgButtons::mbOK);
    Busy = false;
    return;
  }

  const std::string scratch = ScratchFolder();
  if (!EnsureFolder(scratch)) {
    Msgs().ShowMessage("Creazione Cartella temporanea fallita");
    Busy = false;
    return;
  }
  // With both sets complete the named copies come last and so are the ones used.
  if (numberedComplete) {
    for (int k = 1; k <= kPromptCount; ++k)
      CopyFileByStream(recordings + NumberedName(k), scratch + WavName(k));
  }
  if (namedComplete) {
    for (int k = 1; k <= kPromptCount; ++k)
      CopyFileByStream(recordings + WavName(k), scratch + WavName(k));
  }

  const std::string sampleRate = RadioButton1->isChecked() ? "22000" : "16000";
  if (!EncodeAllPrompts(sampleRate, TextOf(Edit3), Progress(), Msgs())) {
    Busy = false;
    return;
  }

  const std::string chkNumber = TextOf(Edit2);
  if (!AssembleVoicePack(TextOf(Edit1), chkNumber, Progress(), Msgs())) {
    UnlockControls();
    return;
  }

  const std::string pack = "data" + chkNumber;
  DeliverAndClose(*this, [&] {
    DeliverPack({{scratch + pack + ".chk", destination + pack + ".chk"},
                 {scratch + pack + ".vif", destination + pack + ".vif"}});
    DeleteFile(scratch + pack + ".chk");
    DeleteFile(scratch + pack + ".vif");
  });
}

void TForm1::converti1Click() { ConvertVoice("22000"); }

void TForm1::ConvertiVoceperTomTommobile1Click() { ConvertVoice("16000"); }

void TForm1::ConvertVoice(const std::string& sampleRate) {
  OD.Filter = QString::fromUtf8(kChkFilter);
  if (!OD.Execute(this) || !SD1.Execute(this)) {
    UnlockControls();
    return;
  }
  const std::string source = PathOf(OD.FileName);
  const std::string destination = FolderOf(SD1.FileName);
  const std::string chkNumber = ChkNumberFromFileName(source);

  LockControls();

  if (!SplitVoicePack(source, Progress(), Msgs())) {
    Busy = false;
    return;
  }
  if (!DecodeAllPrompts(Progress(), Msgs()) ||
      !EncodeAllPrompts(sampleRate, "3", Progress(), Msgs()) ||
      !AssembleVoicePack("ZariDU", chkNumber, Progress(), Msgs())) {
    UnlockControls();
    return;
  }

  const std::string scratchPack = ScratchFolder() + "data" + chkNumber;
  DeliverAndClose(*this, [&] {
    CopyFileByStream(scratchPack + ".chk", destination + "data" + chkNumber + ".chk");
    DeleteFile(scratchPack + ".chk");
    DeleteFile(scratchPack + ".vif");
  });
}

void TForm1::Estraiaudiowavdalchk1Click() { ExtractPrompts(false); }

void TForm1::ModificaVoce1Click() { ExtractPrompts(true); }

void TForm1::ExtractPrompts(bool asWav) {
  OD.Filter = QString::fromUtf8(kChkFilter);
  if (!OD.Execute(this) || !SD1.Execute(this)) {
    UnlockControls();
    return;
  }
  const std::string source = PathOf(OD.FileName);

  LockControls();

  if (!SplitVoicePack(source, Progress(), Msgs())) {
    Busy = false;
    return;
  }
  if (asWav && !DecodeAllPrompts(Progress(), Msgs())) {
    Busy = false;
    return;
  }

  const std::string destination = FolderOf(SD1.FileName);
  const bool exported = asWav ? ExportPromptsWav(destination, Progress(), Msgs())
                              : ExportPromptsOgg(destination, Progress(), Msgs());
  if (!exported) {
    Msgs().MessageDlg(asWav ? "Errore Spostamento File wav" : "Errore Spostamento File ogg",
                      TMsgDlgType::mtError, TMsgDlgButtons::mbOK);
    Busy = false;
    close();
    return;
  }

  Msgs().MessageDlg("Processo di esportazione terminato", TMsgDlgType::mtInformation,
                    TMsgDlgButtons::mbOK);
  Busy = false;
  close();
  UnlockControls();
}
