// The studio window: its controls, what they show, the keys that belong to
// it, and the wiring of the units that record, judge, play and open packs.
#include "StudioWindow.h"

#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QMediaDevices>
#include <QMenu>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>
#include <algorithm>
#include <unistd.h>

#include "CreateVoiceDialog.h"
#include "DriveWindow.h"
#include "MessageBoxes.h"
#include "MicrophoneStream.h"
#include "PackOpening.h"
#include "PromptPlayer.h"
#include "PromptTable.h"
#include "QtText.h"
#include "StudioDrive.h"
#include "StudioText.h"
#include "StudioWidgets.h"
#include "TakeRecorder.h"
#include "Workspace.h"

namespace {

// Lets the user record, import, replace, hear and delete one take per prompt, in a folder of
// recordings or in an opened voice pack. Samples from source_ reach OnSamples, which feeds
// recorder_ while a take runs and listener_ while the continuous mode waits for speech. EndTake
// detaches the recorder, has keeper_ judge the take, then refreshes the table, the wave and the
// buttons. folder_ holds the rows on show; with a pack open it points at the pack's scratch
// folder. Code that changes folder_, the microphones or the recording state must call
// UpdateControls afterwards.
constexpr int kMeterIntervalMs = 50;
constexpr int kWaveColumns = 1200;  // slices of a saved take's waveform

// A sound server's monitor source only echoes what one of its sinks plays.
bool IsMonitor(const QAudioDevice& device) {
  // PulseAudio names a monitor source after its sink with ".monitor" at the end, and the
  // description is a second chance when the id does not say so. Recording from one would capture
  // the computer's own playback instead of a voice.
  return device.id().contains(".monitor") ||
         device.description().contains(QStringLiteral("Monitor of"), Qt::CaseInsensitive);
}

}  // namespace

// The order matters here. BuildControls makes the widgets that the handlers, FillRows and
// UpdateControls use, and source_ exists before devices_ can report a change, because that handler
// asks source_ whether it runs. messages_ points at the window's own boxes until SetMessages gives
// another object.
StudioWindow::StudioWindow(QWidget* parent)
    : QWidget(parent, Qt::Window),
      voiceLanguage_(DefaultVoiceLanguage()),
      boxes_(std::make_unique<BoxMessages>(this, QTr(kStudioTitle))),
      messages_(boxes_.get()) {
  // The studio's questions all drop something: Enter answers No.
  boxes_->SetDefaultNo(true);
  setWindowTitle(QTr(kStudioTitle));
  BuildControls();
  player_ = new PromptPlayer(this);
  connect(player_, &PromptPlayer::Position, this, [this](double seconds) { Wave->SetCursor(seconds); });
  connect(player_, &PromptPlayer::Stopped, this, [this] {
    Wave->SetCursor(-1);
    UpdateControls();
  });
  source_ = new MicrophoneStream(this);
  connect(source_, &MicrophoneStream::Samples, this, &StudioWindow::OnSamples);
  connect(source_, &MicrophoneStream::Failed, this, &StudioWindow::OnSourceFailed);
  devices_ = new QMediaDevices(this);
  // The list is filled anew first, since the test after it looks for the device in the fresh
  // microphones_. A running source is failed when its own device has gone; plugging in or removing
  // another one leaves the take or the listening alone.
  connect(devices_, &QMediaDevices::audioInputsChanged, this, [this] {
    FillMicrophones();
    if (source_->Running() && !microphones_.contains(sourceDevice_))
      OnSourceFailed(QTr("il microfono è stato scollegato."));
  });
  FillMicrophones();
  meterTimer_.setInterval(kMeterIntervalMs);
  connect(&meterTimer_, &QTimer::timeout, this, [this] {
    if (!recorder_) return;
    const TakeRecorder::Levels levels = recorder_->TakeLevels();
    Meter->SetLevels(levels.peak, levels.rms, levels.clipped);
    // AppendLive adds whatever it is handed, so this relies on TakeSlices giving out a slice once.
    // It does not repaint either: the single update() after the loop draws the whole batch of one
    // tick.
    for (const auto& [low, high] : recorder_->TakeSlices()) Wave->AppendLive(low, high);
    Wave->update();
  });
  // Installed on the application, because a key press goes to the widget that has the focus and
  // not to the window. eventFilter sorts out the events that concern this window.
  qApp->installEventFilter(this);
  FillRows();
  UpdateControls();
}

StudioWindow::~StudioWindow() {
  // The filter goes first, so that no key arrives while the window is being taken apart. The
  // source is dropped before the recorder is finished, so no samples come in for a recorder that
  // is going away.
  qApp->removeEventFilter(this);
  meterTimer_.stop();
  source_->Drop();
  if (recorder_) {
    recorder_->Finish();  // an unfinished take leaves nothing behind
    delete recorder_;
    recorder_ = nullptr;
  }
}

void StudioWindow::BuildControls() {
  auto* layout = new QVBoxLayout(this);

  auto* folderRow = new QHBoxLayout;
  FolderButton = new QPushButton(QTr("&Scegli cartella..."), this);
  FolderLabel = new QLabel(this);
  FolderLabel->setTextFormat(Qt::PlainText);
  // Ignoring the width hint lets a long path be cut off instead of forcing the window to grow with
  // it.
  FolderLabel->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
  OpenPackButton = new QPushButton(QTr("&Apri voce..."), this);
  folderRow->addWidget(FolderButton);
  folderRow->addWidget(OpenPackButton);
  folderRow->addWidget(FolderLabel, 1);
  layout->addLayout(folderRow);

  auto* micRow = new QHBoxLayout;
  auto* micLabel = new QLabel(QTr("&Microfono:"), this);
  MicrophoneBox = new QComboBox(this);
  // The box is sized for 30 characters and not for its longest entry, so a long device name does
  // not widen the window.
  MicrophoneBox->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
  MicrophoneBox->setMinimumContentsLength(30);
  micLabel->setBuddy(MicrophoneBox);
  NoMicrophoneLabel = new QLabel(QTr(kNoMicrophone), this);
  QFont bold = NoMicrophoneLabel->font();
  bold.setBold(true);
  NoMicrophoneLabel->setFont(bold);
  micRow->addWidget(micLabel);
  micRow->addWidget(MicrophoneBox, 1);
  micRow->addWidget(NoMicrophoneLabel);
  auto* languageLabel = new QLabel(QTr("&Lingua della voce:"), this);
  VoiceLanguageBox = new QComboBox(this);
  // The entries follow the order of kVoiceLanguages, so an index in the box is also an index in
  // that array. VoiceLanguageIndex and the handler of activated both count on this.
  for (VoiceLanguage language : kVoiceLanguages)
    VoiceLanguageBox->addItem(Utf8(VoiceLanguageName(language)), Utf8(VoiceLanguageCode(language)));
  VoiceLanguageBox->setCurrentIndex(VoiceLanguageIndex(voiceLanguage_));
  languageLabel->setBuddy(VoiceLanguageBox);
  // activated comes from the user's choice and not from setCurrentIndex, so the setCurrentIndex
  // inside SetVoiceLanguage does not call back into it.
  connect(VoiceLanguageBox, &QComboBox::activated, this,
          [this](int index) { SetVoiceLanguage(kVoiceLanguages[static_cast<size_t>(index)]); });
  micRow->addSpacing(12);
  micRow->addWidget(languageLabel);
  micRow->addWidget(VoiceLanguageBox);
  layout->addLayout(micRow);

  // The phrase to say, large enough to read from the microphone.
  PhraseLabel = new QLabel(this);
  PhraseLabel->setTextFormat(Qt::PlainText);
  PhraseLabel->setWordWrap(true);
  QFont large = PhraseLabel->font();
  large.setPointSizeF(large.pointSizeF() * 1.8);
  large.setBold(true);
  PhraseLabel->setFont(large);
  layout->addWidget(PhraseLabel);

  auto* tableLabel = new QLabel(QTr("&Frasi:"), this);
  Table = new QTableWidget(kPromptCount, kColumns, this);
  tableLabel->setBuddy(Table);
  Table->setHorizontalHeaderLabels({QTr("N."), QTr("Nome"),
                                    QTr("Che cosa dire"), QTr("Durata"),
                                    QTr("Picco"), QTr("Loudness"),
                                    QTr("Stato")});
  Table->verticalHeader()->hide();
  Table->setSelectionBehavior(QAbstractItemView::SelectRows);
  Table->setSelectionMode(QAbstractItemView::SingleSelection);
  Table->setEditTriggers(QAbstractItemView::NoEditTriggers);
  // Tab then leaves the table for the next control in the tab order instead of walking from cell
  // to cell.
  Table->setTabKeyNavigation(false);
  Table->setWordWrap(false);
  Table->verticalHeader()->setDefaultSectionSize(Table->fontMetrics().height() + 6);
  QHeaderView* header = Table->horizontalHeader();
  header->setSectionResizeMode(QHeaderView::ResizeToContents);
  header->setSectionResizeMode(kPhrase, QHeaderView::Stretch);
  for (int k = 1; k <= kPromptCount; ++k) {
    auto* number = new QTableWidgetItem(QString::number(k));
    number->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
    Table->setItem(k - 1, kNumber, number);
    // The prompt's name, as in the pack, without its extension.
    const std::string ogg = OggName(k);
    // Cuts at the last dot; a name without one stays whole, because substr takes npos as "up to
    // the end".
    Table->setItem(k - 1, kName, new QTableWidgetItem(QString::fromStdString(ogg.substr(0, ogg.rfind('.')))));
    Table->setItem(k - 1, kPhrase, new QTableWidgetItem(Phrase(k)));
    // The cells for measures and state are created empty here, once. FillRow later sets their text
    // and colours without testing for a missing item.
    for (int c = kDuration; c < kColumns; ++c) {
      auto* item = new QTableWidgetItem;
      if (c != kState) item->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
      Table->setItem(k - 1, c, item);
    }
  }
  connect(Table, &QTableWidget::itemSelectionChanged, this, [this] {
    // lastTake_ lets Enter play the take just made although the selection has moved on. It holds
    // while the selection is still where that take left it, and is forgotten as soon as the user
    // selects another row.
    if (SelectedPrompt() != lastTakeSelection_) lastTake_ = 0;
    ShowSelected();
    UpdateControls();
  });
  layout->addWidget(tableLabel);
  layout->addWidget(Table, 1);

  StatusLabel = new QLabel(this);
  StatusLabel->setTextFormat(Qt::PlainText);
  StatusLabel->setWordWrap(true);
  layout->addWidget(StatusLabel);
  SummaryLabel = new QLabel(this);
  ListenLabel = new QLabel(this);
  ListenLabel->setTextFormat(Qt::PlainText);
  auto* summaryRow = new QHBoxLayout;
  summaryRow->addWidget(SummaryLabel, 1);
  summaryRow->addWidget(ListenLabel);
  layout->addLayout(summaryRow);
  Meter = new LevelMeter(this);
  layout->addWidget(Meter);
  Wave = new WaveformView(this);
  Wave->setMinimumHeight(110);
  layout->addWidget(Wave);

  auto* buttons = new QHBoxLayout;
  RecordButton = new QPushButton(QTr("Registra"), this);
  PlayButton = new QPushButton(QTr("Ascolta"), this);
  DeleteButton = new QPushButton(QTr("Elimina"), this);
  ImportButton = new QPushButton(QTr("&Importa file..."), this);
  PrepareBox = new QCheckBox(QTr("&Rifila il silenzio e uniforma il volume"), this);
  AutoEndBox = new QCheckBox(QTr("Fine au&tomatica"), this);
  AutoEndBox->setToolTip(QTr("Un secondo di silenzio dopo la frase ferma la registrazione"));
  // Automatic ending is on until the user has chosen otherwise. The box is set before toggled is
  // connected, so loading the setting does not write it back.
  AutoEndBox->setChecked(StudioSettings().value(QStringLiteral("autoEnd"), true).toBool());
  connect(AutoEndBox, &QCheckBox::toggled, this,
          [](bool on) { StudioSettings().setValue(QStringLiteral("autoEnd"), on); });
  ContinuousBox = new QCheckBox(QTr("Registrazione c&ontinua"), this);
  ContinuousBox->setToolTip(QTr("Spazio avvia l'ascolto: ogni frase si registra quando inizi a parlare e si "
                                "passa da sola alla successiva"));
  ContinuousBox->setChecked(StudioSettings().value(QStringLiteral("continuous"), false).toBool());
  // Ticking the box just stores the choice: listening starts with Space. Unticking it stops a
  // listener that is already running.
  connect(ContinuousBox, &QCheckBox::toggled, this, [this](bool on) {
    StudioSettings().setValue(QStringLiteral("continuous"), on);
    if (!on) PauseListening();
  });
  RestoreButton = new QPushButton(QTr("Ripristina precedente"), this);
  RestoreButton->setToolTip(QStringLiteral("Ctrl+Z"));
  CreateButton = new QPushButton(QTr("&Crea voce..."), this);
  SendButton = new QPushButton(QTr("Invia al &navigatore..."), this);
  DriveButton = new QPushButton(QTr("Prova su strada"), this);
  DriveButton->setToolTip(QStringLiteral("T"));
  ReplaceButton = new QPushButton(QTr("Sostit&uisci..."), this);
  auto* replaceMenu = new QMenu(ReplaceButton);
  replaceMenu->addAction(QTr("Con una nuova &registrazione"), this, &StudioWindow::ReplaceWithRecording);
  replaceMenu->addAction(QTr("Con un &file..."), this, &StudioWindow::ReplaceWithFile);
  ReplaceButton->setMenu(replaceMenu);
  SavePackButton = new QPushButton(QTr("Sal&va voce..."), this);
  RecordButton->setToolTip(QTr("Spazio"));
  PlayButton->setToolTip(QTr("Invio"));
  DeleteButton->setToolTip(QTr("Canc"));
  // Enter means playback in this window, so the buttons give up the role of a default button that
  // would claim it.
  for (QPushButton* b : {RecordButton, PlayButton, DeleteButton, RestoreButton, ImportButton, CreateButton,
                         SendButton, DriveButton, OpenPackButton, ReplaceButton, SavePackButton})
    b->setAutoDefault(false);
  // Wide enough for the longer of its two captions plus 40 pixels, so the row does not shift when
  // UpdateControls swaps them.
  RecordButton->setMinimumWidth(std::max(RecordButton->fontMetrics().horizontalAdvance(QTr("Registra")),
                                          RecordButton->fontMetrics().horizontalAdvance(QTr("Ferma"))) +
                                 40);
  buttons->addWidget(RecordButton);
  buttons->addWidget(PlayButton);
  buttons->addWidget(DeleteButton);
  buttons->addWidget(RestoreButton);
  buttons->addWidget(ImportButton);
  buttons->addWidget(ReplaceButton);
  buttons->addStretch(1);
  buttons->addWidget(AutoEndBox);
  buttons->addWidget(ContinuousBox);
  buttons->addWidget(PrepareBox);
  buttons->addWidget(SavePackButton);
  buttons->addWidget(CreateButton);
  buttons->addWidget(SendButton);
  buttons->addWidget(DriveButton);
  layout->addLayout(buttons);

  connect(FolderButton, &QPushButton::clicked, this, &StudioWindow::ChooseFolder);
  connect(RecordButton, &QPushButton::clicked, this, &StudioWindow::ToggleRecording);
  connect(PlayButton, &QPushButton::clicked, this, &StudioWindow::StartPlayback);
  connect(DeleteButton, &QPushButton::clicked, this, &StudioWindow::DeleteTake);
  connect(RestoreButton, &QPushButton::clicked, this, &StudioWindow::RestorePrevious);
  connect(ImportButton, &QPushButton::clicked, this, &StudioWindow::ImportTake);
  connect(CreateButton, &QPushButton::clicked, this, &StudioWindow::CreateVoice);
  connect(SendButton, &QPushButton::clicked, this, &StudioWindow::SendVoice);
  connect(DriveButton, &QPushButton::clicked, this, &StudioWindow::TestDrive);
  connect(OpenPackButton, &QPushButton::clicked, this, &StudioWindow::ChoosePack);
  connect(SavePackButton, &QPushButton::clicked, this, &StudioWindow::SavePack);

  QWidget* order[] = {FolderButton, OpenPackButton, MicrophoneBox, Table,        RecordButton,
                      PlayButton,   DeleteButton,   RestoreButton, ImportButton, ReplaceButton,
                      AutoEndBox,   ContinuousBox,  PrepareBox,     SavePackButton, CreateButton, SendButton,
                      DriveButton};
  // setTabOrder links two widgets at a time, so the array is walked in pairs: 0 and 1, then 1 and
  // 2, up to the last. Moving an entry in the array is enough to change the order.
  for (size_t i = 1; i < std::size(order); ++i) QWidget::setTabOrder(order[i - 1], order[i]);
  resize(980, 720);
}

// The pointer is borrowed, so the object given must outlive its use here. Null goes back to the
// window's own boxes.
void StudioWindow::SetMessages(Messages* messages) { messages_ = messages ? messages : boxes_.get(); }

void StudioWindow::SetQuitSource(const RunnerHost* host) { boxes_->SetQuitSource(host); }

void StudioWindow::ShowError(const QString& text) {
  Msgs().MessageDlg(text.toStdString(), TMsgDlgType::mtError, TMsgDlgButtons::mbOK);
}

void StudioWindow::SetStatus(const QString& text, bool problem) {
  StatusLabel->setText(text);
  // An empty style sheet takes the red and bold of an earlier problem away again.
  StatusLabel->setStyleSheet(problem ? QStringLiteral("color: #aa0000; font-weight: bold;") : QString());
}

QString StudioWindow::StatusText() const { return StatusLabel->text(); }

bool StudioWindow::Playing() const { return player_->Playing(); }

int64_t StudioWindow::RecordedFrames() const { return recorder_ ? recorder_->Frames() : 0; }

void StudioWindow::FillRows() {
  for (int k = 1; k <= kPromptCount; ++k) FillRow(k);
}

// Brings one row in line with folder_ and then the summary under the table, which speaks for the
// whole folder and so may change with one take. Without an open folder the measures and the state
// are blanked, while number, name and phrase stay readable.
void StudioWindow::FillRow(int k) {
  const bool open = folder_.IsOpen();
  const QColor problemBackground(255, 214, 214);
  const QColor problemText(170, 0, 0);
  {
    const int r = k - 1;
    if (!open) {
      for (int c = kDuration; c < kColumns; ++c) Table->item(r, c)->setText({});
      SummaryLabel->clear();
      return;
    }
    const StudioRow& row = folder_.Row(k);
    const RecordingMeasure& m = row.measure;
    Table->item(r, kName)->setToolTip(QString::fromStdString(row.fileName));
    // A take whose file cannot be read has a row but no figures: the three measures stay blank and
    // the state column tells why the row is marked.
    const bool measured = row.HasTake() && m.readable;
    Table->item(r, kDuration)->setText(measured ? Decimal(m.duration, 2) + QStringLiteral(" s") : QString());
    Table->item(r, kPeak)->setText(measured ? Level(m.peakDbfs, "dBFS") : QString());
    Table->item(r, kLoudness)->setText(measured ? Level(m.loudnessLufs, "LUFS") : QString());
    QString state = QString::fromStdString(row.State());
    // A replaced prompt without problems reads "sostituita" alone; with a problem the usual state
    // follows after a colon. Replaced() is about the open pack, so callers mark the prompt before
    // they fill the rows.
    if (pack_.Replaced().count(k)) state = QTr(kReplacedState) + (row.HasProblems() ? ": " + state : QString());
    Table->item(r, kState)->setText(state);
    const bool problem = row.HasProblems() || row.Unreadable();
    // Colours and boldness are set in both directions, because the items outlive the takes: a good
    // take has to wipe the red its predecessor left.
    for (int c = 0; c < kColumns; ++c) {
      QTableWidgetItem* item = Table->item(r, c);
      item->setBackground(problem ? QBrush(problemBackground) : QBrush());
      item->setForeground(problem && c == kState ? QBrush(problemText) : QBrush());
      QFont font = item->font();
      font.setBold(problem && c == kState);
      item->setFont(font);
    }
  }
  SummaryLabel->setText(open ? QString::fromStdString(folder_.Summary()) : QString());
}

QString StudioWindow::Phrase(int position) const {
  return QString::fromStdString(PromptPhrase(voiceLanguage_, position));
}

// Used for a change of language while the window is open: it brings the box in line, remembers the
// choice for the folder and rewrites the phrases. OpenFolder sets voiceLanguage_ by itself, so
// that a default is not stored as if it had been chosen.
void StudioWindow::SetVoiceLanguage(VoiceLanguage language) {
  voiceLanguage_ = language;
  VoiceLanguageBox->setCurrentIndex(VoiceLanguageIndex(language));
  // A pack's decoded prompts sit in a scratch folder: nothing to remember there.
  if (folder_.IsOpen() && !PackOpen())
    StudioSettings().setValue(VoiceLanguageKey(folder_.Folder()), Utf8(VoiceLanguageCode(language)));
  ShowPhrases();
}

void StudioWindow::ShowPhrases() {
  for (int k = 1; k <= kPromptCount; ++k) Table->item(k - 1, kPhrase)->setText(Phrase(k));
  if (!Recording()) ShowSelected();
}

int StudioWindow::SelectedPrompt() const {
  const QList<QTableWidgetItem*> items = Table->selectedItems();
  // Prompts count from 1 and rows from 0, so 0 is free to mean that nothing is selected. Selection
  // goes by whole single rows, so the first item stands for the row.
  return items.isEmpty() ? 0 : items.first()->row() + 1;
}

void StudioWindow::SelectPrompt(int position) {
  // A position outside 1..kPromptCount leaves the selection as it is. Selecting a new row runs the
  // itemSelectionChanged handler at once, which shows the take and updates the buttons before this
  // returns.
  if (position < 1 || position > kPromptCount) return;
  Table->selectRow(position - 1);
  Table->scrollToItem(Table->item(position - 1, 0));
}

void StudioWindow::ShowSelected() {
  // While a take is being recorded, the phrase label and the wave belong to it; OpenTake has set
  // both, and EndTake calls here again once the take is over.
  if (Recording()) return;
  const int k = SelectedPrompt();
  PhraseLabel->setText(k > 0 ? Phrase(k) : QString());
  // Green while the continuous mode listens for the phrase.
  PhraseLabel->setStyleSheet(listener_ ? QStringLiteral("color: #006000;") : QString());
  if (!folder_.IsOpen() || k == 0 || !folder_.Row(k).HasTake()) {
    Wave->Clear();
    return;
  }
  const StudioRow& row = folder_.Row(k);
  Waveform wave = ReadWaveform(row.path, kWaveColumns);
  // SetWave leaves the trim points and the cursor alone, so without Clear the marks of the
  // previous take would lie over this one when its measure is not readable.
  Wave->Clear();
  Wave->SetWave(std::move(wave.low), std::move(wave.high), wave.duration);
  if (row.measure.readable) Wave->SetTrim(row.SoundStart(), row.SoundEnd());
}

void StudioWindow::FillMicrophones() {
  // The device to keep selected: the one in use while a take runs, otherwise the one the box
  // shows. It is read before microphones_ is cleared, because the box's index refers to the old
  // list.
  const QByteArray chosen = Recording() ? sourceDevice_.id()
                            : MicrophoneBox->currentIndex() >= 0
                                ? microphones_.value(MicrophoneBox->currentIndex()).id()
                                : QByteArray();
  microphones_.clear();
  for (const QAudioDevice& device : QMediaDevices::audioInputs())
    if (!IsMonitor(device)) microphones_ << device;
  const QByteArray fallback = QMediaDevices::defaultAudioInput().id();
  MicrophoneBox->clear();
  int select = -1;
  for (int i = 0; i < microphones_.size(); ++i) {
    MicrophoneBox->addItem(microphones_[i].description());
    if (microphones_[i].id() == chosen) select = i;
    // The default input counts until the chosen device turns up. With the default at 0 and the
    // chosen one at 2, select goes 0, then 2; with the chosen one at 0, the default further down
    // no longer changes it.
    if (select < 0 && microphones_[i].id() == fallback) select = i;
  }
  // If neither the chosen nor the default device is in the list, the first one is taken. With an
  // empty list select stays -1, which StartSource refuses.
  if (select < 0 && !microphones_.isEmpty()) select = 0;
  MicrophoneBox->setCurrentIndex(select);
  UpdateControls();
}

// Works the buttons out afresh from the current state, so callers need not know which ones a
// change affects. The keys do not go through the buttons, so the methods behind them repeat the
// conditions that matter to them.
void StudioWindow::UpdateControls() {
  const bool recording = Recording();
  const bool open = folder_.IsOpen();
  const bool hasMicrophone = !microphones_.isEmpty();
  const int k = SelectedPrompt();
  const bool hasTake = open && k > 0 && folder_.Row(k).HasTake();
  NoMicrophoneLabel->setVisible(!hasMicrophone);
  RecordButton->setText(recording || Listening() ? QTr("Ferma") : QTr("Registra"));
  const bool pack = PackOpen();
  // The button has to stay enabled during a take, since it also ends it. That holds for a pack
  // too, where a take is started from the replace menu and not from here.
  RecordButton->setEnabled(recording || (!pack && open && hasMicrophone && k > 0));
  MicrophoneBox->setEnabled(!recording && hasMicrophone);
  FolderButton->setEnabled(!recording);
  Table->setEnabled(!recording);
  PlayButton->setEnabled(!recording && hasTake);
  DeleteButton->setEnabled(!recording && !pack && open && k > 0 && folder_.Row(k).onDisk);
  RestoreButton->setEnabled(!recording && !pack && open && k > 0 && folder_.HasPrevious(k));
  ImportButton->setEnabled(!recording && !pack && open && k > 0);
  PrepareBox->setEnabled(!recording);
  AutoEndBox->setEnabled(!recording);
  ContinuousBox->setEnabled(!recording && !pack);
  CreateButton->setEnabled(!recording && !pack && open);
  SendButton->setEnabled(!recording);
  DriveButton->setEnabled(!recording && open);
  OpenPackButton->setEnabled(!recording);
  ReplaceButton->setEnabled(!recording && pack && k > 0);
  // The first action is the one that records; BuildControls adds it before the one for a file, and
  // this line depends on that order. Replacing with a file needs no microphone.
  ReplaceButton->menu()->actions().first()->setEnabled(hasMicrophone);
  SavePackButton->setEnabled(!recording && pack && !pack_.Replaced().empty());
}

// ---- keys and closing

bool StudioWindow::eventFilter(QObject* watched, QEvent* event) {
  const QEvent::Type type = event->type();
  if (type != QEvent::KeyPress && type != QEvent::KeyRelease) return false;
  auto* widget = qobject_cast<QWidget*>(watched);
  // Dialogs and popups are windows of their own, so their keys pass through untouched. The filter
  // also sees key events sent to objects that are not widgets, such as the native window, and lets
  // those go on to the widget.
  if (!widget || widget->window() != this || !isVisible()) return false;
  auto* key = static_cast<QKeyEvent*>(event);
  // The keypad flag is masked out, so Enter on the keypad counts as a key without modifiers.
  const Qt::KeyboardModifiers modifiers = key->modifiers() & ~Qt::KeypadModifier;
  const bool undo = key->key() == Qt::Key_Z && modifiers == Qt::ControlModifier;
  if (modifiers != Qt::NoModifier && !undo) return false;
  // The microphone list keeps its own arrows.
  const bool arrows = widget != MicrophoneBox && !MicrophoneBox->isAncestorOf(widget);
  switch (key->key()) {
    case Qt::Key_Space:
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Escape:
    case Qt::Key_Delete:
    case Qt::Key_Backspace:
    case Qt::Key_P:
    case Qt::Key_T:
    case Qt::Key_Z:
      break;
    case Qt::Key_Up:
    case Qt::Key_Down:
      if (!arrows) return false;
      break;
    default:
      return false;
  }
  // A plain Z is let through; it is taken together with Ctrl, for the undo.
  if (key->key() == Qt::Key_Z && !undo) return false;
  // The release is taken too: a focused button would click on it.
  if (type == QEvent::KeyRelease) return true;
  // Holding Space down would otherwise start and stop takes in a row, so repeats are swallowed.
  // The arrows may repeat, to run through the table.
  if (key->isAutoRepeat() && key->key() != Qt::Key_Up && key->key() != Qt::Key_Down) return true;
  switch (key->key()) {
    case Qt::Key_Space:
      if (Continuous()) {
        // Pauses and resumes; a take being recorded ends as asked.
        if (listener_)
          PauseListening();
        else if (RecordButton->isEnabled())
          StartListening();
        break;
      }
      // Right after a take ended by itself, Space was meant to stop it.
      if (!Recording() && endedByItself_.isValid() && !endedByItself_.hasExpired(kSpaceRestMs)) break;
      if (RecordButton->isEnabled()) ToggleRecording();
      break;
    case Qt::Key_Return:
    case Qt::Key_Enter:
      StartPlayback();
      break;
    case Qt::Key_Escape:
      // A discarded take does not end the continuous mode by itself: EndTake goes on listening
      // after it. So listener_ is tested afterwards, and one Esc ends both the take and the
      // listening.
      if (Recording())
        DiscardRecording();
      else
        StopPlayback();
      // Esc stops the continuous mode's listening too.
      if (listener_) StopListening(QTr("Registrazione continua fermata."));
      break;
    case Qt::Key_Delete:
      DeleteTake();
      break;
    case Qt::Key_Backspace:
      BackAndPlay();
      break;
    case Qt::Key_P:
      SelectNextProblem();
      break;
    case Qt::Key_T:
      TestDrive();
      break;
    case Qt::Key_Z:
      RestorePrevious();
      break;
    case Qt::Key_Up:
    case Qt::Key_Down:
      if (!Recording() && folder_.IsOpen()) {
        const int k = SelectedPrompt();
        // With nothing selected k is 0, and both arrows end up at prompt 1. The selection stops at
        // the first and the last prompt instead of wrapping round.
        SelectPrompt(std::clamp(k + (key->key() == Qt::Key_Up ? -1 : 1), 1, kPromptCount));
        Table->setFocus();
      }
      break;
  }
  return true;
}

void StudioWindow::closeEvent(QCloseEvent* event) {
  // saving_ is set while a voice is created and while a pack is opened or saved. Those jobs still
  // use this window's members, so it must not go away under them.
  if (saving_) {
    event->ignore();
    return;
  }
  // Closing ends a running take as asked for and not as discarded, so it is still judged and may
  // be kept. ClosePack may then ask about unsaved replacements, and a No keeps the window open.
  if (Recording()) StopRecording();
  StopPlayback();
  if (!ClosePack()) {
    event->ignore();
    return;
  }
  event->accept();
}

// ---- takes

PrepareOptions StudioWindow::Preparation() const {
  PrepareOptions options;
  // With a pack open the takes stay as recorded, because SavePack applies the same treatment when
  // it writes; doing it here as well would process them twice.
  options.trim = options.normalize = PrepareBox->isChecked() && !PackOpen();
  return options;
}

void StudioWindow::ToggleRecording() {
  if (Recording())
    StopRecording();
  else
    StartRecording();
}

void StudioWindow::StartRecording() {
  if (PackOpen()) return;  // a pack's prompts change only through "Sostituisci..."
  BeginTake();
}

void StudioWindow::StopRecording() {
  if (Recording()) EndTake(TakeEnd::Asked);
}

void StudioWindow::DiscardRecording() {
  if (Recording()) EndTake(TakeEnd::Discarded);
}

bool StudioWindow::StartSource() {
  // The box has no current index when there is no microphone, and its index is checked against
  // microphones_ as well before it is used.
  const int index = MicrophoneBox->currentIndex();
  if (index < 0 || index >= microphones_.size()) return false;
  const QAudioDevice device = microphones_[index];
  // The take program sends 16-bit samples at the microphone's own rate.
  QAudioFormat format = device.preferredFormat();
  format.setSampleFormat(QAudioFormat::Int16);
  QString why;
  if (!source_->Start(device, format, why)) {
    ShowError(QTr("Impossibile avviare la registrazione dal microfono %1: %2").arg(device.description(), why));
    return false;
  }
  // Stored after a successful start, so a failed one leaves the last working pair in place.
  // OnSamples and OpenTake read the format, and FillMicrophones and the unplug handler read the
  // device.
  sourceDevice_ = device;
  sourceFormat_ = format;
  return true;
}

// Turns a running source into a take for prompt k. Nothing in the window changes until the take
// has begun: on failure the user has been told, recorder_ is still null, and the caller has to let
// go of the source. `first` holds samples heard before the take existed, counted in frames.
bool StudioWindow::OpenTake(int k, const QAudioFormat& format, const int16_t* first, int64_t firstFrames) {
  auto take = folder_.StartTake(k, format.sampleRate(), format.channelCount());
  if (!take->Begin()) {
    ShowError(QTr(kSaveFailed) + QString::fromStdString(take->Error()));
    return false;
  }
  // The continuous mode ends every take by the silence after speech.
  const bool autoEnd = listener_ || (AutoEndBox && AutoEndBox->isChecked());
  // An end silence of 0 is passed when the take should run until the user or the time limit ends
  // it.
  recorder_ = new TakeRecorder(std::move(take), format, kMaxTakeSeconds, autoEnd ? kEndSilenceSeconds : 0, this);
  takePosition_ = k;
  // Allows ResetListener to act once more, for the take now starting.
  listenerReset_ = false;
  // EndTake raises the serial too. A take opened with serial 4 and stopped by Space leaves it at
  // 5, so a queued signal that still carries 4 does nothing, and the next take gets 6.
  const int serial = ++takeSerial_;
  endedByItself_.invalidate();
  // Queued: the source is never stopped from inside its own write. A take
  // that has ended meanwhile (a later one may run) ignores them.
  const auto ending = [this, serial](TakeEnd how) {
    return [this, serial, how] {
      if (serial == takeSerial_) EndTake(how);
    };
  };
  connect(recorder_, &TakeRecorder::LimitReached, this, ending(TakeEnd::Limit), Qt::QueuedConnection);
  connect(recorder_, &TakeRecorder::SpeechEndedNow, this, ending(TakeEnd::SpeechEnded), Qt::QueuedConnection);
  connect(recorder_, &TakeRecorder::WriteFailedNow, this, ending(TakeEnd::WriteFailed), Qt::QueuedConnection);
  Wave->StartLive(TakeRecorder::kSliceSeconds, 5);
  PhraseLabel->setText(QStringLiteral("● ") + Phrase(k));
  PhraseLabel->setStyleSheet(QStringLiteral("color: #b00000;"));
  SetStatus(QTr("Registrazione di %1: \"%2\"").arg(QString::fromStdString(folder_.Row(k).fileName), Phrase(k)));
  // The speech that set off the take goes in ahead of what OnSamples will write, so the first
  // syllable is not lost. This comes after the connections, so an end reached by these samples is
  // noticed too. 4800 stereo frames make 4800 * 2 * 2 = 19200 bytes.
  if (firstFrames > 0)
    recorder_->write(reinterpret_cast<const char*>(first),
                     static_cast<qint64>(firstFrames * format.channelCount()) * qint64(sizeof(int16_t)));
  meterTimer_.start();
  FillRow(k);
  UpdateControls();
  Table->scrollToItem(Table->item(k - 1, 0));
  return true;
}

void StudioWindow::BeginTake() {
  const int k = SelectedPrompt();
  // Refuses while the continuous mode listens: there, takes are opened from OnSamples and ListenOn
  // on the source that is already running.
  if (Recording() || listener_ || !folder_.IsOpen() || k == 0) return;
  StopPlayback();
  // Each take in a process of its own: a sound server that died and came
  // back is found again, which a connection kept in this process never does.
  if (!StartSource()) return;
  // The source has to start first, since the take is created with its format. If the take then
  // cannot be opened, the microphone is let go again.
  if (!OpenTake(k, sourceFormat_)) source_->Drop();
}

void StudioWindow::OnSamples(const QByteArray& bytes) {
  // Samples go to one of two places. Without the continuous mode the recorder gets them until
  // EndTake detaches it, even after it has announced an end, because that announcement is queued.
  if (recorder_) {
    // A take of the continuous mode that has ended by itself hands what
    // comes next to the listener, at once: the next phrase may follow soon.
    if (!listener_ || !(recorder_->SpeechEnded() || recorder_->Full())) {
      recorder_->write(bytes);
      return;
    }
    ResetListener();
  }
  if (!listener_) return;
  const int channels = std::max(1, sourceFormat_.channelCount());
  // The stream sends whole 16-bit frames in buffers of its choosing.
  listenCarry_.append(bytes);
  const qsizetype frameBytes = channels * qsizetype(sizeof(int16_t));
  // Whole frames only: with two channels a frame is 4 bytes, so 10 bytes carried give 8 to use,
  // and 2 wait for the next buffer.
  const qsizetype whole = listenCarry_.size() / frameBytes * frameBytes;
  const auto* samples = reinterpret_cast<const int16_t*>(listenCarry_.constData());
  const SpeechListener::State before = listener_->Current();
  const SpeechListener::State state = listener_->Add(samples, whole / frameBytes);
  // `samples` points into listenCarry_, so the bytes may be removed only after Add has read them.
  listenCarry_.remove(0, whole);
  // True once per listener run that gets past measuring, at the moment the background noise is
  // known.
  if (before == SpeechListener::State::Measuring && state != SpeechListener::State::Measuring)
    ListenLabel->setText(QTr("rumore di fondo %1 dBFS").arg(Decimal(listener_->NoiseFloorDbfs(), 0)));
  if (state == SpeechListener::State::TooNoisy) {
    StopListening(QTr("La stanza è troppo rumorosa per la registrazione continua: il rumore di fondo (%1 dBFS) "
                      "copre la voce. Riduci il rumore o avvicinati al microfono, poi premi Spazio.")
                      .arg(Decimal(listener_->NoiseFloorDbfs(), 0)));
    return;
  }
  // Speech heard before the take that ended is dealt with: it waits, held.
  if (state != SpeechListener::State::Speech || recorder_) return;
  const int k = SelectedPrompt();
  const std::vector<int16_t> held = listener_->Held();
  // The held samples count every channel, so they are divided into frames: 9600 samples of two
  // channels are 4800 frames. If no take can be opened, listening ends with the status line left
  // as it is.
  if (k == 0 || !OpenTake(k, sourceFormat_, held.data(), static_cast<int64_t>(held.size()) / channels))
    StopListening({});
}

void StudioWindow::OnSourceFailed(const QString& why) {
  // With a take running, EndTake passes the reason on to the keeper, which decides what becomes of
  // the sound recorded so far, and it stops the listening as well.
  if (Recording()) {
    EndTake(TakeEnd::SourceFailed, why);
    return;
  }
  // Nothing was being recorded, so there is nothing to judge. The listening is ended before the
  // box opens, so the window is already in its resting state behind it.
  if (listener_) {
    StopListening({});
    Msgs().MessageDlg((QTr("La registrazione continua si è fermata: ") + why).toStdString(), TMsgDlgType::mtWarning,
                      TMsgDlgButtons::mbOK);
  }
}

// The one way out of a take, whatever ended it. It stops or keeps the source, detaches the
// recorder, hands the take to keeper_ with what is known about its sound, and shows the verdict.
// In the continuous mode it then decides whether to listen on. A second call for the same take
// finds recorder_ null and returns.
void StudioWindow::EndTake(TakeEnd how, const QString& why) {
  if (!recorder_) return;
  ++takeSerial_;
  // Asked for, the take waits for the samples still on their way; ended by
  // itself or dropped, what comes after is not part of it.
  const bool continuing = listener_ && (how == TakeEnd::SpeechEnded || how == TakeEnd::Limit ||
                                        how == TakeEnd::Discarded);
  if (how == TakeEnd::Asked)
    source_->Stop();
  else if (!continuing)
    source_->Drop();
  meterTimer_.stop();
  // recorder_ is cleared after source_->Stop(), not before, because samples delivered during the
  // stop still pass through OnSamples to it. From here on, a further EndTake has nothing to do.
  TakeRecorder* recorder = recorder_;
  recorder_ = nullptr;
  recorder->disconnect(this);
  const TakeRecorder::Levels levels = recorder->TakeLevels();
  EndedTake ended;
  ended.how = how;
  ended.why = why.toStdString();
  ended.hasSound = recorder->HasSound();
  // Sound positions count frames, which is why the test below multiplies seconds by the sample
  // rate: at 48000 Hz, 12000 frames between start and end are a quarter of a second.
  ended.soundEnd = recorder->SoundEnd();
  // A noise too short to be a phrase does not make a take of the continuous mode.
  if (listener_ && ended.hasSound &&
      recorder->SoundEnd() - recorder->SoundStart() < kShortestSpeechSeconds * sourceFormat_.sampleRate())
    ended.tooShort = true;
  std::unique_ptr<Take> take = recorder->Finish();
  recorder->deleteLater();
  const int k = takePosition_;
  Meter->SetLevels(0, 0, levels.clipped);
  // Starts the short rest during which Space is ignored. Without it, a Space meant to stop the
  // take would arrive just after its end and start a new one.
  if (how != TakeEnd::Asked && how != TakeEnd::Discarded) endedByItself_.start();

  const TakeVerdict verdict = keeper_.End(k, std::move(take), ended, Preparation(), listener_ != nullptr);
  // Marked before FillRows runs, so the row shows "sostituita" straight away.
  if (verdict.kept && PackOpen()) Replaced(k);
  FillRows();
  SelectPrompt(verdict.select);
  SetStatus(Utf8(verdict.status), verdict.problem);
  // Set after SelectPrompt, whose handler may clear lastTake_. If take 3 is kept and the verdict
  // selects 4, lastTake_ is 3 and lastTakeSelection_ is 4, so Enter plays the take just made.
  lastTake_ = verdict.kept ? k : 0;
  lastTakeSelection_ = SelectedPrompt();
  // Needed even though selecting a row shows it: if the verdict stays on the same prompt the
  // selection does not change, and the label would keep the red text of the recording.
  ShowSelected();
  UpdateControls();
  Table->setFocus();
  emit TakeChanged(k);
  // The boxes come after the state is settled, because keys, timers and samples can be handled
  // while one is open.
  if (!verdict.warning.empty()) Msgs().MessageDlg(verdict.warning, TMsgDlgType::mtWarning, TMsgDlgButtons::mbOK);
  if (!verdict.error.empty()) ShowError(Utf8(verdict.error));
  if (listener_) {
    // After other ends, the speech the listener has collected since belongs to the next phrase and
    // must survive. After a discarded take it does not, so clearing the flag makes ResetListener
    // start afresh.
    if (how == TakeEnd::Discarded) listenerReset_ = false;  // the speech held was that take's
    ResetListener();
    // The source may have failed in the meantime, so it is asked again. When the mode ends here,
    // the verdict's text is passed on so that it stays in the status line.
    if (continuing && source_->Running())
      ListenOn(verdict);
    else
      StopListening(StatusText());
  }
}

// ---- the continuous mode

bool StudioWindow::Continuous() const { return ContinuousBox->isChecked() && !PackOpen(); }

void StudioWindow::StartListening() {
  // Starting needs a selected prompt, because the first phrase heard is recorded for it. No take
  // exists yet: it is opened by OnSamples when the listener reports speech.
  if (Recording() || listener_ || !folder_.IsOpen() || PackOpen() || SelectedPrompt() == 0) return;
  StopPlayback();
  if (!StartSource()) return;
  listener_ = std::make_unique<SpeechListener>(sourceFormat_.sampleRate(), sourceFormat_.channelCount());
  listenCarry_.clear();
  ListenLabel->setText(QTr("misura del rumore di fondo..."));
  SetStatus(QTr("In ascolto: leggi la frase quando vuoi."));
  ShowListening();
}

void StudioWindow::ShowListening() {
  ShowSelected();
  UpdateControls();
}

void StudioWindow::ListenOn(const TakeVerdict& verdict) {
  // NextWithoutGoodTake returns 0 when no prompt is left to do. Asking also that this take was
  // kept without a problem stops the question from coming up after a discarded take in a folder
  // that was complete already. Listening stops first, so the microphone is closed while the
  // question is open.
  if (verdict.kept && !verdict.problem && folder_.NextWithoutGoodTake(0) == 0) {
    StopListening({});
    SetStatus(QTr("Tutte le %1 frasi hanno una registrazione buona. Ora puoi creare la voce.").arg(kPromptCount));
    if (Msgs().MessageDlg(Tr("Tutte le frasi hanno una registrazione buona. Creare la voce ora?"),
                          TMsgDlgType::mtConfirmation, TMsgDlgButtons::mbYesNo) == TModalResult::mrYes)
      CreateVoice();
    else
      CreateButton->setFocus();
    return;
  }
  ShowListening();
  // A take with a problem stays on its prompt and says why; the line
  // under the table keeps saying it while the studio listens again.
  if (!verdict.problem) SetStatus(QTr("In ascolto: leggi la frase quando vuoi."));
  // The next phrase may have started already while the take was judged.
  if (listener_->Current() == SpeechListener::State::Speech) {
    // Speech held back by OnSamples while the old recorder was still attached is turned into a
    // take here, without waiting for more samples to arrive.
    const int k = SelectedPrompt();
    const std::vector<int16_t> held = listener_->Held();
    if (!OpenTake(k, sourceFormat_, held.data(),
                  static_cast<int64_t>(held.size()) / std::max(1, sourceFormat_.channelCount())))
      StopListening({});
  }
}

void StudioWindow::ResetListener() {
  // Called up to twice for one take: by OnSamples when the take has ended by itself, and by
  // EndTake a little later. The flag makes the second call do nothing, since it would throw away
  // speech heard between the two.
  if (listenerReset_ || !listener_) return;
  listenerReset_ = true;
  listener_->Listen();
}

void StudioWindow::PauseListening() {
  // Ends an ordinary take as well, so callers can use this to bring recording of either kind to
  // rest. In the continuous mode, ending the take already stops the listener, and the line below
  // is skipped; the verdict then stays in the status line instead of the pause text.
  if (Recording()) StopRecording();
  if (listener_) StopListening(QTr("Registrazione continua in pausa: Spazio riprende."));
}

void StudioWindow::StopListening(const QString& status) {
  if (!listener_) return;
  // A take still running is dropped at this point. PauseListening, which wants to keep it, ends it
  // as asked for before it comes here.
  if (Recording()) EndTake(TakeEnd::Discarded);
  listener_.reset();
  listenCarry_.clear();
  source_->Drop();
  ListenLabel->clear();
  // The same text is not set again, because SetStatus without its second argument would take the
  // red off a problem that is still being shown.
  if (!status.isEmpty() && status != StatusText()) SetStatus(status);
  ShowSelected();
  UpdateControls();
}

void StudioWindow::TakeDone(int k) {
  // Follows a deletion, a restore or an import, which change the files without passing through
  // EndTake. The row is refreshed first, since the table and the wave are drawn from folder_.
  folder_.RefreshRow(k);
  FillRows();
  ShowSelected();
  UpdateControls();
  emit TakeChanged(k);
}

// ---- playback

void StudioWindow::StartPlayback() {
  // After take 3 was kept and the selection moved on to 4, this plays 3. Once another row has been
  // selected, it plays the selected prompt.
  PlayPrompt(lastTake_ > 0 && SelectedPrompt() == lastTakeSelection_ ? lastTake_ : SelectedPrompt());
}

void StudioWindow::PlayPrompt(int k) {
  // The listener would hear the loudspeakers and take the playback for the next phrase, so it is
  // stopped before sound comes out. The row is examined after this, because ending a take can
  // change it.
  PauseListening();
  StopPlayback();
  if (Recording() || !folder_.IsOpen() || k < 1 || k > kPromptCount || !folder_.Row(k).HasTake()) return;
  QString error;
  if (!player_->Play(Path(folder_.Row(k).path), error)) {
    ShowError(QTr("Impossibile ascoltare la registrazione: ") + error);
    return;
  }
  UpdateControls();
}

void StudioWindow::StopPlayback() { player_->Stop(); }

void StudioWindow::SelectNextProblem() {
  if (Recording() || !folder_.IsOpen()) return;
  const int from = SelectedPrompt();
  for (int step = 1; step <= kPromptCount; ++step) {
    // Starts after the selected prompt and wraps round. From the last prompt, step 1 gives 1; with
    // nothing selected, from = 0 and step 1 also give 1; the final step comes back to the prompt
    // it started from.
    const int k = (from + step - 1) % kPromptCount + 1;
    const StudioRow& row = folder_.Row(k);
    if (row.HasProblems() || row.Unreadable()) {
      SelectPrompt(k);
      SetStatus(QString::fromStdString(row.fileName + ": " + row.Advice()), true);
      return;
    }
  }
  SetStatus(QTr("Nessuna frase con problemi."));
}

void StudioWindow::BackAndPlay() {
  if (Recording() || !folder_.IsOpen()) return;
  const int k = SelectedPrompt();
  // On the first prompt there is nothing to go back to, so that one is played again.
  if (k > 1) SelectPrompt(k - 1);
  Table->setFocus();
  PlayPrompt(SelectedPrompt());
}

// ---- other takes

void StudioWindow::DeleteTake() {
  PauseListening();
  const int k = SelectedPrompt();
  // The Delete key arrives here even while the button is disabled, so its conditions are tested
  // again before the question is put.
  if (PackOpen() || Recording() || !folder_.IsOpen() || k == 0 || !folder_.Row(k).onDisk) return;
  const QString question = QTr("Eliminare la registrazione %1?").arg(QString::fromStdString(folder_.Row(k).fileName));
  if (Msgs().MessageDlg(question.toStdString(), TMsgDlgType::mtConfirmation, TMsgDlgButtons::mbYesNo) != TModalResult::mrYes)
    return;
  StopPlayback();
  std::string error;
  if (!keeper_.Delete(k, error))
    ShowError(QTr("Impossibile eliminare la registrazione: ") + QString::fromStdString(error));
  else
    SetStatus(QTr("%1 eliminata: Ctrl+Z la rimette.").arg(QString::fromStdString(folder_.Row(k).fileName)));
  // Runs after a failed deletion too, so the table shows what is really in the folder.
  TakeDone(k);
}

void StudioWindow::RestorePrevious() {
  PauseListening();
  const int k = SelectedPrompt();
  if (PackOpen() || Recording() || !folder_.IsOpen() || k == 0 || !folder_.HasPrevious(k)) return;
  StopPlayback();
  std::string error;
  // The keeper puts the earlier take back. On failure the method leaves without refreshing the
  // row; after a success TakeDone reads the take that is now in place.
  if (!keeper_.Undo(k, error)) {
    ShowError(QTr("Impossibile ripristinare la registrazione precedente: ") + QString::fromStdString(error));
    return;
  }
  SetStatus(QTr("%1: ripristinata la registrazione precedente.")
                .arg(QString::fromStdString(folder_.Row(k).fileName)));
  TakeDone(k);
}

void StudioWindow::ImportTake() {
  if (PackOpen()) return;
  ImportInto(SelectedPrompt());
}

// Serves both the import into a folder and the replacement in a pack, which differ in who may call
// it and in the marking afterwards. If the file choice is cancelled, the prompt is left as it was.
void StudioWindow::ImportInto(int k) {
  PauseListening();
  if (Recording() || !folder_.IsOpen() || k == 0) return;
  QString chosen;
  if (ChooseImportHook) {
    chosen = ChooseImportHook();
  } else {
    QFileDialog dialog(this, QTr("Importa un file audio"));
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setFileMode(QFileDialog::ExistingFile);
    dialog.setNameFilters({QTr("File audio (*.wav *.flac *.ogg *.oga *.aif *.aiff *.au)"),
                           QTr("Tutti i file (*)")});
    if (dialog.exec() == QDialog::Accepted && !dialog.selectedFiles().isEmpty())
      chosen = dialog.selectedFiles().first();
  }
  if (chosen.isEmpty()) return;
  StopPlayback();
  std::string error;
  // The present take is put aside first, and if that fails the import is not tried, so a take is
  // not overwritten without a way back.
  if (!folder_.KeepPrevious(k, error) || !folder_.Import(k, Bytes(chosen), Preparation(), error)) {
    ShowError(QTr("Impossibile importare il file: ") + QString::fromStdString(error));
  } else {
    if (PackOpen()) Replaced(k);
    // Notes left by an earlier recording do not describe the imported file, so they are emptied.
    folder_.SetTakeNotes(k, {});
  }
  TakeDone(k);
}

// ---- the folder and voice packs

void StudioWindow::OpenFolder(const QString& folder) {
  PauseListening();
  if (Recording()) StopRecording();
  StopPlayback();
  // May ask about unsaved replacements and be refused, so it comes before the new folder is
  // created or opened.
  if (!ClosePack()) return;
  const QString absolute = QDir::cleanPath(QFileInfo(folder).absoluteFilePath());
  if (!QDir().mkpath(absolute)) {
    ShowError(QTr("Impossibile aprire la cartella %1").arg(absolute));
    return;
  }
  folder_.Open(Bytes(absolute));
  const std::optional<VoiceLanguage> remembered =
      ParseVoiceLanguage(StudioSettings().value(VoiceLanguageKey(folder_.Folder())).toString().toStdString());
  // Set directly and not through SetVoiceLanguage, which would store the default as the folder's
  // own choice. A folder without one then keeps following the interface's language.
  voiceLanguage_ = remembered ? *remembered : DefaultVoiceLanguage();
  VoiceLanguageBox->setCurrentIndex(VoiceLanguageIndex(voiceLanguage_));
  ShowPhrases();
  SetStatus({});
  StudioSettings().setValue(QStringLiteral("folder"), absolute);
  setWindowTitle(QTr(kStudioTitle) + QStringLiteral(" - ") + absolute);
  FolderLabel->setText(absolute);
  FillRows();
  // Work resumes at the first prompt that has no take; 0 means there is none, and the first prompt
  // is selected.
  const int first = folder_.NextWithoutTake(0);
  SelectPrompt(first > 0 ? first : 1);
  UpdateControls();
}

void StudioWindow::OpenRememberedFolder() {
  const QString last = StudioSettings().value(QStringLiteral("folder")).toString();
  // OpenFolder creates a missing folder, so one that has been removed since the last session is
  // tested for here and not brought back empty.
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
  if (!chosen.isEmpty()) OpenFolder(chosen);
}

void StudioWindow::CreateVoice() {
  PauseListening();
  if (!folder_.IsOpen() || PackOpen() || Recording()) return;
  // The stages work in the scratch folder, as the main window's commands do.
  if (CreateVoiceAvailable && !CreateVoiceAvailable()) {
    Msgs().MessageDlg(Tr("Crea Voce non è disponibile mentre la finestra principale è occupata."),
                      TMsgDlgType::mtWarning, TMsgDlgButtons::mbOK);
    return;
  }
  StopPlayback();
  CreateVoiceDialog dialog(Path(folder_.Folder()), Preparation(), this);
  // The dialog runs an event loop, in which a close request could otherwise reach closeEvent.
  saving_ = true;  // the window does not close while the pack is made
  if (CreateVoiceHook)
    CreateVoiceHook(dialog);
  else
    dialog.exec();
  saving_ = false;
  if (dialog.MadePack().isEmpty()) return;
  // Kept for SendVoice, which passes it along with its signal.
  madePack_ = dialog.MadePack();
  SetStatus(QTr("Voce creata: ") + madePack_);
  emit VoiceMade(madePack_);
}

void StudioWindow::SendVoice() {
  PauseListening();
  if (Recording()) return;
  StopPlayback();
  emit SendRequested(madePack_);
}

// ---- a voice pack

QString StudioWindow::PackScratch() const {
  // The process id keeps two running studios apart: process 4321 decodes into "studio-4321/".
  return Path(ScratchFolder()) + QStringLiteral("studio-%1/").arg(::getpid());
}

QString StudioWindow::PackPath() const { return Path(pack_.Path()); }

bool StudioWindow::DropUnsavedReplacements() {
  // True means the caller may go on. Without replacements there is nothing to lose, and no
  // question is asked.
  if (pack_.Replaced().empty()) return true;
  return Msgs().MessageDlg(Tr("Le frasi sostituite non sono state salvate. Chiudere la voce senza salvarle?"),
                           TMsgDlgType::mtConfirmation, TMsgDlgButtons::mbYesNo) == TModalResult::mrYes;
}

bool StudioWindow::ClosePack() {
  PauseListening();
  if (!PackOpen()) return true;
  if (Recording()) StopRecording();
  StopPlayback();
  // The question comes before anything is dropped, so a No leaves the pack and its replacements as
  // they were.
  if (!DropUnsavedReplacements()) return false;
  // The user has agreed to lose the replacements or there were none, so the copies kept for a
  // crash go too; otherwise they would be offered again at the next start.
  pack_.DropKept();
  pack_.Close();
  // The old folder_ pointed at the pack's scratch files. An empty one makes the refreshes below
  // blank the rows and the wave.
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
  PauseListening();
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
  PackSession opening;
  std::string error;
  bool stopped = false;
  // The window stays alive while the prompts are decoded, so this flag turns away a close request
  // and a second OpenPack until it is done.
  saving_ = true;
  const bool opened = OpenPackWithProgress(this, absolute, PackScratch(), opening, error, stopped);
  saving_ = false;
  // The previous pack has been closed by now, so a failure leaves the window without one.
  // `stopped` tells a cancellation by the user, which needs no message, from an error.
  if (!opened) {
    folder_ = StudioFolder();
    FillRows();
    ShowSelected();
    UpdateControls();
    if (!stopped) ShowError(QTr("Impossibile aprire la voce: ") + QString::fromStdString(error));
    return false;
  }
  // Decoding went into a separate session, so pack_ takes over a complete one or is not touched.
  pack_ = std::move(opening);
  // Has to be set before the first replacement, because Replaced copies the new take to that
  // folder at once.
  pack_.SetKeepFolder(Bytes(KeepFolder()));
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
  // Calls BeginTake directly, since StartRecording refuses while a pack is open.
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
  // Read from the box and not through Preparation(), which turns both steps off while a pack is
  // open.
  prepare.trim = prepare.normalize = PrepareBox->isChecked();
  std::string error;
  QApplication::setOverrideCursor(Qt::WaitCursor);
  saving_ = true;
  setEnabled(false);
  const bool saved = pack_.Save(Bytes(QFileInfo(chosen).absoluteFilePath()), prepare, error);
  // The window, the flag and the cursor are restored before the result is looked at, so an error
  // box appears over a usable window and OpenPack is not refused because of saving_.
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

// ---- the test drive

void StudioWindow::TestDrive() {
  PauseListening();
  if (Recording() || !folder_.IsOpen()) return;
  StopPlayback();
  const QString folder = QString::fromStdString(folder_.Folder());
  // A pack's prompts lie in a scratch folder whose name means nothing to the user, so the drive is
  // labelled with the pack's file name; a folder of recordings gives its own name.
  const QString label = PackOpen() ? QFileInfo(PackPath()).fileName() : QDir(folder).dirName();
  QString why;
  DriveWindow* window = StartTestDrive(this, folder, label, voiceLanguage_, why);
  if (!window) {
    StatusLabel->setText(QTr("Prova su strada non possibile: ") + why);
    return;
  }
  // A prompt chosen in the drive window is selected here and this window comes to the front, ready
  // to hear or redo it.
  connect(window, &DriveWindow::PromptChosen, this, [this](int position) {
    SelectPrompt(position);
    Table->setFocus();
    activateWindow();
  });
}

// ---- replaced prompts kept beyond a crash

QString StudioWindow::KeepFolder() const { return Path(AppFolder()) + QStringLiteral("Sostituzioni/"); }

void StudioWindow::Replaced(int k) {
  pack_.MarkReplaced(k);
  std::string error;
  // The replacement is copied as soon as it is made, so it outlasts a crash before the pack is
  // saved. If the copy fails, the prompt still counts as replaced and the user is told that it is
  // not protected.
  if (!pack_.KeepReplaced(k, error))
    ShowError(QTr("Impossibile conservare la frase sostituita fino al salvataggio: ") + QString::fromStdString(error));
}

void StudioWindow::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  // A show event comes whenever the window reappears, but the offer is made once per window.
  if (offeredKept_) return;
  offeredKept_ = true;
  // Put off until the event loop runs again, so that the question does not open in the middle of
  // showing the window.
  QTimer::singleShot(0, this, &StudioWindow::OfferKeptReplacements);
}

void StudioWindow::OfferKeptReplacements() {
  std::string packPath;
  std::set<int> positions;
  if (PackOpen() || saving_ || !PackSession::FindKept(Bytes(KeepFolder()), packPath, positions)) return;
  const QString pack = Path(packPath);
  const QString question =
      QTr("Parlanda si è chiuso senza salvare %1 frasi sostituite nella voce %2. Riaprire la voce con queste frasi?")
          .arg(positions.size())
          .arg(pack);
  if (Msgs().MessageDlg(question.toStdString(), TMsgDlgType::mtConfirmation, TMsgDlgButtons::mbYesNo) !=
      TModalResult::mrYes)
    return;  // they stay kept, and are offered again next time
  // OpenPack comes first, because TakeKept puts the prompts into the open pack_. No pack was open
  // before, so ClosePack returns early and does not drop the kept copies on the way.
  if (!OpenPack(pack)) {
    ShowError(QTr("Le frasi sostituite restano nella cartella %1.").arg(KeepFolder()));
    return;
  }
  std::string error;
  if (!pack_.TakeKept(positions, error))
    ShowError(QTr("Impossibile riprendere le frasi sostituite: ") + QString::fromStdString(error));
  // The rows were read when the pack was opened, before the kept takes were put in, so those
  // positions are read again.
  for (int k : positions) folder_.RefreshRow(k);
  FillRows();
  ShowSelected();
  UpdateControls();
  SetStatus(QTr("Frasi sostituite riprese: salvale con \"Salva voce...\"."));
}
