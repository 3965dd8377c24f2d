// The create, convert and extract commands: each asks for its input and its
// destination, locks the window, chains the stages and delivers the result.
// A command that succeeds closes the window, which ends the program.
#include <QFile>
#include <QLineEdit>
#include <QRadioButton>
#include <exception>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "Catalogue.h"
#include "CreateJob.h"
#include "Delivery.h"
#include "Form1.h"
#include "Pipeline.h"
#include "PromptTable.h"
#include "QtText.h"
#include "Recordings.h"
#include "Workspace.h"

namespace {

const char kChkFilter[] = N_("File Voce TomTom (*.chk)|*.chk");
const char kWavFilter[] = N_("File Audio Wav (*.wav)|*.wav");
const char kSuccess[] = N_("Processo completato con successo");

// A chosen name as the file system spells it.
std::string PathOf(const QString& name) { return QFile::encodeName(name).toStdString(); }

// The folder part of a name chosen in a dialog, ending with '/'.
std::string FolderOf(const QString& name) { return ExtractFilePath(PathOf(name)); }

std::string TextOf(const QLineEdit* edit) { return edit->text().toStdString(); }

// Delivers a finished pack and ends the program: the success message, or the
// delivery error when `deliver` raises; the window closes either way, and only
// the success path enables the controls again.
void DeliverAndClose(TForm1& form, const std::function<void()>& deliver) {
  try {
    deliver();
  } catch (const std::exception&) {
    form.Msgs().ShowMessage(Tr(kDeliveryError));
    Busy = false;
    form.close();
    return;
  }
  form.Msgs().ShowMessage(Tr(kSuccess));
  Busy = false;
  form.close();
  form.UnlockControls();
}

}  // namespace

void TForm1::Button1Click() {
  if (Edit1->text().isEmpty()) {
    Msgs().MessageDlg(Tr("Nome della voce mancante"), TMsgDlgType::mtWarning, TMsgDlgButtons::mbOK);
    return;
  }

  OD.Filter = QTr(kWavFilter);
  if (!OD.Execute(this) || !SD1.Execute(this)) {
    UnlockControls();
    return;
  }
  const std::string recordings = FolderOf(OD.FileName);
  const std::string destination = FolderOf(SD1.FileName);

  LockControls();

  const RecordingSet sets = FindRecordings(recordings);
  if (!sets.Complete()) {
    // The files it lacks follow the warning's own line.
    Msgs().MessageDlg(std::string(Tr(kRecordingsMissing)) + "\n" + MissingRecordingsLine(sets),
                      TMsgDlgType::mtWarning, TMsgDlgButtons::mbOK);
    Busy = false;
    return;
  }
  // Nothing is staged yet: the user may mend the recordings and start again.
  if (const std::string channels = TooManyChannelsLine(sets); !channels.empty()) {
    Msgs().MessageDlg(std::string(Tr(kTooManyChannels)) + "\n" + channels, TMsgDlgType::mtWarning,
                      TMsgDlgButtons::mbOK);
    UnlockControls();
    return;
  }

  const std::string scratch = ScratchFolder();
  if (!EnsureFolder(scratch)) {
    Msgs().ShowMessage(Tr("Creazione Cartella temporanea fallita"));
    Busy = false;
    return;
  }
  StageRecordings(sets);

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
  OD.Filter = QTr(kChkFilter);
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
  OD.Filter = QTr(kChkFilter);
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
    Msgs().MessageDlg(asWav ? Tr("Errore Spostamento File wav") : Tr("Errore Spostamento File ogg"),
                      TMsgDlgType::mtError, TMsgDlgButtons::mbOK);
    Busy = false;
    close();
    return;
  }

  Msgs().MessageDlg(Tr("Processo di esportazione terminato"), TMsgDlgType::mtInformation,
                    TMsgDlgButtons::mbOK);
  Busy = false;
  close();
  UnlockControls();
}
