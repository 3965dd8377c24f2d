// "Invia al navigatore...": the dialog and the window's item that opens it.
#include "SendDialog.h"

#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QProgressBar>
#include <QPushButton>
#include <QSpinBox>
#include <QEventLoop>
#include <QThread>
#include <QTimer>
#include <QVBoxLayout>
#include <cerrno>
#include <memory>
#include <string>

#include "Catalogue.h"
#include "QtText.h"
#include "Runner.h"
#include "SystemReason.h"
#include "Workspace.h"

namespace {

const char kOtherFolder[] = N_("Altra cartella...");
const char kChkFilter[] = N_("File Voce TomTom (*.chk)|*.chk");

// Paths pass between Qt and std::string in the file system's own encoding, while shown texts go
// through QText as UTF-8. Swapping the two would break names with accented letters where that
// encoding is not UTF-8.
std::string PathOf(const QString& name) { return QFile::encodeName(name).toStdString(); }
QString QPath(const std::string& path) {
  return QFile::decodeName(QByteArray::fromStdString(path));
}
QString QText(const std::string& text) { return QString::fromStdString(text); }

// How a voice is named in the dialog and its boxes.
std::string VoiceWords(const device::Voice& voice) {
  // A voice without a chk name goes by its vif name. With the chk name "data61.chk" and a readable
  // label "Anna" the result is data61.chk «Anna»; the escaped bytes are the UTF-8 quotes.
  const std::string file = voice.chkName.empty() ? voice.vifName : voice.chkName;
  if (voice.vif.readable) return file + " \xc2\xab" + voice.vif.label + "\xc2\xbb";
  return file;
}

}  // namespace

// Builds the controls first, then the connections, and fills the device list last, because
// RefreshDevices already writes to the voices list, the notes and the number box's row.
TSendDialog::TSendDialog(Messages& msgs, QWidget* parent) : QDialog(parent), msgs_(msgs) {
  setWindowTitle(QTr("Invia al navigatore"));
  auto* form = new QFormLayout;

  PackEdit = new QLineEdit(this);
  PackButton = new QPushButton(QTr("Sfoglia..."), this);
  auto* packRow = new QHBoxLayout;
  packRow->addWidget(PackEdit, 1);
  packRow->addWidget(PackButton);
  form->addRow(QTr("Voce (*.chk):"), packRow);

  DeviceBox = new QComboBox(this);
  RefreshButton = new QPushButton(QTr("Aggiorna"), this);
  auto* deviceRow = new QHBoxLayout;
  deviceRow->addWidget(DeviceBox, 1);
  deviceRow->addWidget(RefreshButton);
  form->addRow(QTr("Navigatore:"), deviceRow);
  DeviceNote = new QLabel(QTr("Nessun navigatore collegato: collegalo e premi Aggiorna"), this);
  QFont bold = DeviceNote->font();
  bold.setBold(true);
  DeviceNote->setFont(bold);
  form->addRow(QString(), DeviceNote);

  NumberBox = new QSpinBox(this);
  // The same upper limit is tested in SetPack before a pack's own number is put here; change both
  // together.
  NumberBox->setRange(0, 999);
  NumberBox->setValue(61);
  form->addRow(QTr("Numero (dataN.chk):"), NumberBox);
  NumberNote = new QLabel(this);
  // The note can contain a voice's label, which comes from a file on the device. As plain text, a
  // label that looks like HTML is shown literally.
  NumberNote->setTextFormat(Qt::PlainText);
  form->addRow(QString(), NumberNote);

  VoicesList = new QListWidget(this);
  VoicesList->setSelectionMode(QAbstractItemView::SingleSelection);
  form->addRow(QTr("Voci sul navigatore:"), VoicesList);

  StepLabel = new QLabel(this);
  StepLabel->setTextFormat(Qt::PlainText);
  Bar = new QProgressBar(this);
  // The bar counts thousandths, not bytes: WriteOffThread scales to 0..1000, so a large byte total
  // need not fit in an int.
  Bar->setRange(0, 1000);
  Bar->setValue(0);
  SendButton = new QPushButton(QTr("Invia"), this);
  StopButton = new QPushButton(QTr("Ferma"), this);
  StopButton->setEnabled(false);
  CloseButton = new QPushButton(QTr("Chiudi"), this);
  // Enter sends, wherever the focus is; the other buttons take only Space.
  SendButton->setDefault(true);
  for (QPushButton* b : {PackButton, RefreshButton, StopButton, CloseButton}) b->setAutoDefault(false);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch(1);
  buttons->addWidget(SendButton);
  buttons->addWidget(StopButton);
  buttons->addWidget(CloseButton);

  auto* layout = new QVBoxLayout(this);
  layout->addLayout(form);
  layout->addWidget(StepLabel);
  layout->addWidget(Bar);
  layout->addLayout(buttons);
  resize(460, 380);

  PackDialog.Filter = QTr(kChkFilter);
  connect(PackButton, &QPushButton::clicked, this, [this] {
    if (PackDialog.Execute(this)) SetPack(PackDialog.FileName);
  });
  // activated comes from the user's choice and not from setCurrentIndex, so SetDevice and
  // RefreshDevices can move the selection without opening the folder dialog.
  connect(DeviceBox, &QComboBox::activated, this, &TSendDialog::DeviceChosen);
  connect(RefreshButton, &QPushButton::clicked, this, &TSendDialog::RefreshDevices);
  connect(NumberBox, &QSpinBox::valueChanged, this, &TSendDialog::ShowNumberUse);
  // A voice clicked in the list gives its number (to replace it).
  connect(VoicesList, &QListWidget::itemClicked, this, [this](QListWidgetItem* item) {
    // The row serves as an index into voices_: RefreshVoices adds one row for each voice, in the
    // same order. Sorting the list widget would break this.
    const int row = VoicesList->row(item);
    if (row >= 0 && row < static_cast<int>(voices_.size())) NumberBox->setValue(voices_[row].number);
  });
  connect(SendButton, &QPushButton::clicked, this, &TSendDialog::Send);
  connect(StopButton, &QPushButton::clicked, this, [this] {
    // Nothing is interrupted here. The running stage polls the flag, and the controls come back
    // when Send has finished.
    stop_ = true;
    StepLabel->setText(QTr("Arresto in corso..."));
  });
  // reject is virtual, so the click reaches the override of this class, as Escape does.
  connect(CloseButton, &QPushButton::clicked, this, &QDialog::reject);

  RefreshDevices();
}

void TSendDialog::RefreshDevices() {
  // Must be read before clear(), since Device() takes its answer from the current item of the box.
  const QString chosen = Device();
  DeviceBox->clear();
  for (const std::string& folder : device::ConnectedDevices())
    DeviceBox->addItem(QPath(folder), QPath(folder));
  // This item carries no data. That is how DeviceChosen recognises it and why Device() returns an
  // empty string for it.
  DeviceBox->addItem(QString::fromUtf8(kOtherFolder));
  // The earlier choice is kept even if its folder is no longer among the connected devices:
  // SetDevice then inserts it again. SetDevice also reads the voices, hence the return.
  if (!chosen.isEmpty()) {
    SetDevice(chosen);
    return;
  }
  // The last item is not a device, so two devices give a count of 3 and index 0 is chosen. With
  // none the count is 1, and index -1 undoes the selection the box makes itself when its first
  // item is added.
  lastDevice_ = DeviceBox->count() > 1 ? 0 : -1;
  DeviceBox->setCurrentIndex(lastDevice_);
  RefreshVoices();
}

void TSendDialog::SetPack(const QString& pack) {
  PackEdit->setText(pack);
  PackDialog.FileName = pack;
  // A name without a number, or with one above 999, leaves the number box as it was.
  if (const auto own = device::ChkNumberOf(PathOf(QFileInfo(pack).fileName())); own && *own <= 999)
    NumberBox->setValue(*own);
  // Called directly because setValue emits nothing when the number is already the one shown.
  ShowNumberUse();
}

void TSendDialog::SetDevice(const QString& folder) {
  // Gives a folder one spelling, so that findData does not miss it and list it twice: "/media/tt"
  // and "/media/tt//" both become "/media/tt/".
  const QString clean = QDir::cleanPath(folder) + "/";
  int index = DeviceBox->findData(clean);
  if (index < 0) {
    index = DeviceBox->count() - 1;  // before "Altra cartella..."
    DeviceBox->insertItem(index, clean, clean);
  }
  DeviceBox->setCurrentIndex(index);
  // Kept in step with the box, so that a cancelled folder choice can return to this item.
  lastDevice_ = index;
  RefreshVoices();
}

QString TSendDialog::Device() const {
  return DeviceBox->currentIndex() >= 0 ? DeviceBox->currentData().toString() : QString();
}

void TSendDialog::DeviceChosen(int index) {
  // An item with data is a real folder. Its index is remembered before the voices are read.
  if (!DeviceBox->itemData(index).toString().isEmpty()) {
    lastDevice_ = index;
    RefreshVoices();
    return;
  }
  // "Altra cartella...": any folder, the device or its voices folder.
  QString chosen;
  if (ChooseFolderHook)
    chosen = ChooseFolderHook();
  else
    chosen = QFileDialog::getExistingDirectory(this, QTr("Cartella del navigatore"),
                                               QString(), QFileDialog::DontUseNativeDialog);
  if (chosen.isEmpty()) {
    // The box already shows the folder item at this point, so a cancel puts the former device
    // back. Its voices are still listed and need no new reading.
    DeviceBox->setCurrentIndex(lastDevice_);
    return;
  }
  SetDevice(chosen);
}

void TSendDialog::RefreshVoices() {
  // List, voices_ and folder are emptied together, so a folder without voices leaves nothing of
  // the former device behind.
  VoicesList->clear();
  voices_.clear();
  voicesFolder_.clear();
  const QString folder = Device();
  if (!folder.isEmpty()) {
    if (const auto voices = device::VoicesFolderOf(PathOf(folder))) {
      voicesFolder_ = QPath(*voices);
      // What an interrupted send left is finished or undone before anything
      // is shown, unless another job has the card: then the voices are
      // shown as they are.
      device::CardLock lock;
      int error = 0;
      // TryTake has three outcomes here: busy gives a notice, a held lock allows the repair, and
      // any other failure skips the repair silently. The voices are listed in all three cases.
      if (lock.TryTake(*voices, error) == device::CardLock::Result::Busy)
        StepLabel->setText(QTr("Il navigatore è occupato da un altro lavoro: le voci sono elencate senza riparare nulla"));
      else if (lock.Held())
        ShowRepair(device::RepairVoicesFolder(*voices));
      // Read after the repair, which may have put back, completed or removed files.
      voices_ = device::ListVoices(*voices);
    }
  }
  // Depends on the chosen folder alone: a folder in which no voices were found hides the note too.
  DeviceNote->setVisible(folder.isEmpty());
  for (const device::Voice& voice : voices_) {
    QString text = QString::number(voice.number) + QStringLiteral("  ");
    text += voice.vif.readable ? QText(voice.vif.label)
                               : QTr("%1 (senza descrizione)").arg(QText(voice.chkName));
    VoicesList->addItem(text);
  }
  // Comes last because it walks voices_ and the list rows side by side and needs both filled.
  ShowNumberUse();
}

void TSendDialog::ShowRepair(const device::RepairResult& repair) {
  // The unrepaired case is tested first because it blocks later sends and must not be hidden by a
  // milder message. When no case applies the label keeps its text, so the "stopped" message set by
  // Send survives the RefreshVoices that follows it.
  if (repair.recordKept)
    StepLabel->setText(QTr("Un invio interrotto non si è potuto riparare: nessun invio parte finché restano i suoi "
                           "file; controllare la voce sul navigatore"));
  else if (repair.send == device::RepairResult::Send::Finished)
    StepLabel->setText(QTr("Completato un invio interrotto"));
  else if (repair.send == device::RepairResult::Send::Undone)
    StepLabel->setText(QTr("Annullato un invio interrotto: il navigatore ha la voce che aveva"));
  else if (!repair.removed.empty())
    StepLabel->setText(QTr("Rimossi i file lasciati da un invio interrotto (%1 byte)")
                           .arg(static_cast<qulonglong>(repair.freedBytes)));
}

void TSendDialog::ShowNumberUse() {
  const int n = NumberBox->value();
  // Without this, the row of the former number would stay selected after a change to a free one.
  VoicesList->clearSelection();
  for (std::size_t i = 0; i < voices_.size(); ++i) {
    QListWidgetItem* item = VoicesList->item(static_cast<int>(i));
    QFont font = item->font();
    // Set on each row, not just the matching one, so the bold of the former number is removed as
    // well.
    font.setBold(voices_[i].number == n);
    item->setFont(font);
    // Making a row current does not emit itemClicked, so this does not come back through the
    // number box.
    if (voices_[i].number == n) VoicesList->setCurrentItem(item);
  }
  if (const device::Voice* used = device::VoiceNumbered(voices_, n))
    NumberNote->setText(QTr("Numero già usato da %1").arg(QText(VoiceWords(*used))));
  else if (Device().isEmpty())
    NumberNote->setText(QString());
  else
    NumberNote->setText(QTr("Numero libero"));
}

void TSendDialog::SetWorking(bool working) {
  working_ = working;
  for (QWidget* w : std::initializer_list<QWidget*>{PackEdit, PackButton, DeviceBox, RefreshButton, NumberBox,
                                                     VoicesList, SendButton, CloseButton})
    w->setEnabled(!working);
  StopButton->setEnabled(working);
}

void TSendDialog::reject() {
  // Escape and the window's close box arrive here. The dialog must outlive the send, because Send
  // is still on the call stack and the copying thread reports to this object.
  if (working_) {
    stop_ = true;
    return;
  }
  QDialog::reject();
}

// Starts the thread and runs a local event loop until it ends. The thread uses `prepared`,
// `progress` and `result` by reference, so this function must not return before the thread is
// over.
device::SendResult TSendDialog::WriteOffThread(device::PreparedSend& prepared) {
  // The thread reports through the window's event loop and waits for each
  // report to be shown, so that a stop asked on seeing it is seen next.
  device::SendProgress progress;
  // Called from the copying thread while the window's thread sets the flag, which is why stop_ is
  // atomic.
  progress.stop = [this] { return stop_.load(); };
  progress.step = [this](const std::string& step) {
    const QString text = QText(step);
    // A blocking queued call needs a receiver in another thread whose event loop runs; made from
    // the window's own thread it would deadlock. The stop_ test keeps a late step from overwriting
    // "Arresto in corso...".
    QMetaObject::invokeMethod(
        this, [this, text] { if (!stop_) StepLabel->setText(text); }, Qt::BlockingQueuedConnection);
  };
  progress.bytes = [this](std::uintmax_t done, std::uintmax_t total) {
    // Thousandths, rounded down: 1,500,000 of 6,000,000 bytes gives 250. A total of zero shows an
    // empty bar instead of dividing by zero.
    const int value = total ? static_cast<int>(done * 1000 / total) : 0;
    QMetaObject::invokeMethod(this, [this, value] { Bar->setValue(value); }, Qt::BlockingQueuedConnection);
  };
  device::SendResult result;
  QEventLoop loop;
  std::unique_ptr<QThread> thread(
      QThread::create([&] { result = device::FinishSend(prepared, progress); }));
  // Connected before start, and queued: if the thread ends before loop.exec() runs, the quit waits
  // in the event queue. A direct quit at that moment would be lost and the loop would never end.
  connect(thread.get(), &QThread::finished, &loop, &QEventLoop::quit, Qt::QueuedConnection);
  // The quit request of the window stops the copy too.
  QTimer quitWatch;
  quitWatch.setInterval(50);
  connect(&quitWatch, &QTimer::timeout, this, [this] {
    // Sets the flag only; the loop goes on until the thread has noticed it and finished.
    if (CurrentRunnerHost().QuitRequested()) stop_ = true;
  });
  quitWatch.start();
  thread->start();
  loop.exec();
  // finished is emitted just before the thread really ends, and destroying a QThread that still
  // runs aborts the program. After the wait `result` can be read without a race.
  thread->wait();
  return result;
}

// Runs in a fixed order: check the inputs, ask about a used number, lock the card, repair,
// prepare, write, unlock, then report. Until the lock step a plain return is enough; after
// SetWorking(true) each way out must restore Busy and the controls.
void TSendDialog::Send() {
  auto warn = [this](const std::string& text) {
    msgs_.MessageDlg(text, TMsgDlgType::mtWarning, TMsgDlgButtons::mbOK);
  };
  auto error = [this](const std::string& text) {
    msgs_.MessageDlg(text, TMsgDlgType::mtError, TMsgDlgButtons::mbOK);
  };
  const std::string pack = PathOf(PackEdit->text());
  if (pack.empty() || !FileExists(pack)) {
    warn(Tr("Scegliere la voce (*.chk) da inviare"));
    return;
  }
  const QString deviceFolder = Device();
  if (deviceFolder.isEmpty()) {
    warn(Tr("Scegliere il navigatore (o \"Altra cartella...\")"));
    return;
  }
  int made = 0;
  const auto voices = device::VoicesFolderOf(PathOf(deviceFolder), true, &made);
  // Tested before the general case, so that a read-only card is named as such and not reported as
  // a folder that is no device.
  if (!voices && (made == EROFS || device::IsReadOnly(PathOf(deviceFolder)))) {
    error(Fill(Tr("Il navigatore è in sola lettura: %1"), {PathOf(deviceFolder)}));
    return;
  }
  if (!voices) {
    error(Fill(Tr("La cartella %1 non è un navigatore: non contiene la cartella voices"), {PathOf(deviceFolder)}));
    return;
  }

  device::SendRequest request;
  request.pack = pack;
  request.vif = device::VifBeside(pack);
  request.voicesFolder = *voices;
  request.number = NumberBox->value();
  request.viftool = DataFolder() + "viftool/viftool.exe";
  request.scratch = ScratchFolder();
  // An empty path means no description was found beside the pack; the message shows the name
  // expected, the pack's own with the extension .vif.
  if (request.vif.empty()) {
    error(Fill(Tr("Manca la descrizione della voce: %1"), {ChangeFileExt(pack, ".vif")}));
    return;
  }
  // A used number is not refused here: the user says whether to replace that voice.
  if (const auto used = device::VoiceUsing(*voices, request.number)) {
    if (msgs_.MessageDlg(Fill(Tr("Il numero %1 è già usato da %2. Sostituire questa voce?"),
                              {std::to_string(request.number), VoiceWords(*used)}),
                         TMsgDlgType::mtConfirmation,
                         TMsgDlgButtons::mbYesNo) != TModalResult::mrYes)
      return;
    request.replace = true;
  }

  SetWorking(true);
  stop_ = false;
  // Busy is shared with the main window, so the former value is put back later; plain false could
  // clear the mark of a command still running.
  const bool wasBusy = Busy;
  Busy = true;
  Bar->setValue(0);
  // One job at a time on the card: while another holds it, the window keeps
  // answering for the few seconds it waits.
  device::CardLock lock;
  int lockError = 0;
  // The callback is the pause between attempts: a 100 ms event loop instead of a sleep, so the
  // dialog keeps painting and taking clicks.
  const device::CardLock::Result locked = lock.Take(*voices, lockError, [] {
    QEventLoop pause;
    QTimer::singleShot(100, &pause, &QEventLoop::quit);
    pause.exec();
  });
  if (locked != device::CardLock::Result::Taken) {
    // Undone before the error box opens, so the dialog is usable again once the box is closed.
    Busy = wasBusy;
    SetWorking(false);
    error(locked == device::CardLock::Result::Busy
              ? Fill(Tr("Il navigatore è occupato da un altro lavoro: riprovare quando è finito (%1)"), {*voices})
              : Fill(Tr("Impossibile bloccare il navigatore per l'invio: %1"), {SystemReason(lockError)}));
    return;
  }
  // Done under the lock and before the checks, so that these see the card without the remains of
  // an interrupted send.
  ShowRepair(device::RepairVoicesFolder(*voices));
  // The checks run the pack tool through the window's own wait; the copy
  // runs on its own thread.
  device::SendProgress checking;
  // PrepareSend is called on the window's thread, so the label is set directly; the blocking call
  // used in WriteOffThread would deadlock here.
  checking.step = [this](const std::string& step) { StepLabel->setText(QText(step)); };
  checking.stop = [this] { return stop_.load() || CurrentRunnerHost().QuitRequested(); };
  device::PreparedSend prepared = device::PrepareSend(request, checking);
  // Catches a stop asked after the last poll inside PrepareSend. A failure already found is kept,
  // as it tells the user more.
  if (stop_ && prepared.result.failure == device::SendFailure::None)
    prepared.result.failure = device::SendFailure::Stopped;
  const device::SendResult result = WriteOffThread(prepared);
  // Released before RefreshVoices, which tries to take the card lock itself and could otherwise
  // report the device as busy with this very send.
  lock.Release();
  Busy = wasBusy;
  SetWorking(false);
  // The promise that the voices are unchanged is made only when the send was stopped with no file
  // written; otherwise the label is cleared.
  StepLabel->setText(result.failure == device::SendFailure::Stopped && result.written.empty()
                         ? QTr("Invio fermato: il navigatore conserva le voci che aveva")
                         : QString());
  Bar->setValue(result.failure == device::SendFailure::None ? 1000 : 0);
  // Before the result box, so the list behind it already shows what is on the device.
  RefreshVoices();

  // Added only to the two failures whose message should also say that the device kept its voices.
  // The leading space separates it from the sentence before.
  const std::string kept = Tr(" Il navigatore conserva le voci che aveva.");
  switch (result.failure) {
    case device::SendFailure::None:
      // Relies on a successful result naming at least two written files.
      msgs_.MessageDlg(Fill(Tr("Voce inviata: %1 e %2. Ora il navigatore può essere scollegato."),
                            {result.written[0], result.written[1]}),
                       TMsgDlgType::mtInformation, TMsgDlgButtons::mbOK);
      break;
    // No box: the user asked for the stop, and the step label has already been dealt with above.
    case device::SendFailure::Stopped:
      break;
    case device::SendFailure::ReadOnly:
      error(Fill(Tr("Il navigatore è in sola lettura: %1"), {PathOf(deviceFolder)}));
      break;
    case device::SendFailure::InTheWay:
      error(Fill(Tr("%1 usa il numero %2 e non è un file: non viene né spostato né rimosso. Spostarlo prima altrove."),
                 {result.file, std::to_string(request.number)}));
      break;
    case device::SendFailure::UnreadableVif:
      error(Fill(Tr("La descrizione della voce non è leggibile: %1 (%2)"), {result.file, result.detail}));
      break;
    case device::SendFailure::MixedRates:
      error(Fill(Tr("I prompt di %1 non hanno tutti la stessa frequenza (%2)"), {pack, result.detail}));
      break;
    case device::SendFailure::MissingVif:
      error(Fill(Tr("Manca la descrizione della voce: %1"), {ChangeFileExt(pack, ".vif")}));
      break;
    case device::SendFailure::SameFile:
      error(Fill(Tr("La voce sostituirebbe se stessa: %1 è la voce %2 del navigatore"),
                 {result.file, std::to_string(request.number)}));
      break;
    case device::SendFailure::NumberUsed:
      // usedBy is dereferenced unchecked, so a result with this failure must carry the voice.
      error(Fill(Tr("Il numero %1 è già usato da %2"), {std::to_string(request.number), VoiceWords(*result.usedBy)}));
      break;
    case device::SendFailure::BadPack:
      // The detail goes on a line of its own, and an empty one adds no blank line; the next two
      // cases do the same.
      error(Fill(Tr("Il file %1 non è una voce di 59 frasi complete"), {pack}) +
            (result.detail.empty() ? "" : "\n" + result.detail));
      break;
    case device::SendFailure::Disagrees:
      error(Fill(Tr("L'indice del file %1 non corrisponde alle sue pagine Ogg: convertire prima la voce"), {pack}) +
            (result.detail.empty() ? "" : "\n" + result.detail));
      break;
    case device::SendFailure::IndexFailed:
      error(Fill(Tr("Impossibile indicizzare il file %1"), {pack}) +
            (result.detail.empty() ? "" : "\n" + result.detail));
      break;
    case device::SendFailure::NoSpace:
      // The extra hint appears only when removing the old voice would make room. Its command takes
      // the device before the number, so %2 precedes %1: number 61 on /media/tt/ gives
      // "parlanda-cli remove /media/tt/ 61".
      error(Fill(Tr("Spazio insufficiente sul navigatore: la voce richiede %1 byte, liberi %2 byte"),
                 {std::to_string(result.needed), std::to_string(result.available)}) +
            (result.roomIfRemoved
                 ? Fill(Tr(". La voce %1 da sostituire libera il suo spazio solo una volta rimossa: rimuoverla "
                           "prima (parlanda-cli remove %2 %1)"),
                        {std::to_string(request.number), PathOf(deviceFolder)})
                 : std::string()));
      break;
    case device::SendFailure::WriteFailed:
      error(Fill(Tr("Impossibile scrivere %1: %2."), {result.file, result.detail}) + kept);
      break;
    case device::SendFailure::ReadBackDiffers:
      error(Fill(Tr("%1 riletto dal navigatore è diverso da quanto scritto."), {result.file}) + kept);
      break;
    case device::SendFailure::Unrepaired:
      error(Fill(Tr("Un invio interrotto non si è potuto riparare, e nessun invio parte finché resta %1: "
                    "controllare i file della voce sul navigatore, poi rimuovere %1."),
                 {result.file}));
      break;
    case device::SendFailure::LeftAside:
      error(Fill(Tr("Un file messo da parte da un invio precedente occupa il nome %1: spostarlo altrove o "
                    "rimuoverlo prima."),
                 {result.file}));
      break;
    case device::SendFailure::UndoFailed:
      // Two reasons are shown: why the write failed, and in %3 why undoing it failed too.
      error(Fill(Tr("Impossibile scrivere %1: %2. L'invio non si è potuto annullare del tutto (%3): il prossimo "
                    "lavoro sul navigatore lo ripara."),
                 {result.file, result.detail, result.undoDetail}));
      break;
    case device::SendFailure::NotConcluded:
      error(Fill(Tr("La nuova voce è al suo posto, ma l'invio non si è potuto concludere (%1: %2): il prossimo "
                    "lavoro sul navigatore lo conclude."),
                 {result.file, result.detail}));
      break;
  }
}

void TForm1::InviaNavigatore1Click() {
  // The dialog lives on the stack for the length of exec() and uses the messages object current at
  // this moment.
  TSendDialog dialog(Msgs(), this);
  // Passes on the main window's quit source, so that after a quit request the pack dialog answers
  // as cancelled instead of opening.
  dialog.PackDialog.QuitSource = OD.QuitSource;
  dialog.exec();
}
