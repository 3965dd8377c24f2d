// The studio window: its controls, what they show, and the keys that belong to it.
#include "StudioWindow.h"

#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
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

#include "MessageBoxes.h"
#include "PromptPlayer.h"
#include "PromptTable.h"
#include "StudioText.h"
#include "StudioWidgets.h"
#include "TakeRecorder.h"
#include "QtText.h"

namespace {

constexpr int kMeterIntervalMs = 50;
constexpr int kWaveColumns = 1200;  // slices of a saved take's waveform

// A sound server's monitor source only echoes what one of its sinks plays.
bool IsMonitor(const QAudioDevice& device) {
  return device.id().contains(".monitor") ||
         device.description().contains(QStringLiteral("Monitor of"), Qt::CaseInsensitive);
}

}  // namespace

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
  devices_ = new QMediaDevices(this);
  connect(devices_, &QMediaDevices::audioInputsChanged, this, [this] {
    FillMicrophones();
    if (Recording() && !microphones_.contains(sourceDevice_))
      EndTake(TakeEnd::SourceFailed, QTr("il microfono è stato scollegato."));
  });
  FillMicrophones();
  meterTimer_.setInterval(kMeterIntervalMs);
  connect(&meterTimer_, &QTimer::timeout, this, [this] {
    if (!recorder_) return;
    const TakeRecorder::Levels levels = recorder_->TakeLevels();
    Meter->SetLevels(levels.peak, levels.rms, levels.clipped);
    for (const auto& [low, high] : recorder_->TakeSlices()) Wave->AppendLive(low, high);
    Wave->update();
  });
  qApp->installEventFilter(this);
  FillRows();
  UpdateControls();
}

StudioWindow::~StudioWindow() {
  qApp->removeEventFilter(this);
  ReleaseSource();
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
  FolderLabel->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
  OpenPackButton = new QPushButton(QTr("&Apri voce..."), this);
  folderRow->addWidget(FolderButton);
  folderRow->addWidget(OpenPackButton);
  folderRow->addWidget(FolderLabel, 1);
  layout->addLayout(folderRow);

  auto* micRow = new QHBoxLayout;
  auto* micLabel = new QLabel(QTr("&Microfono:"), this);
  MicrophoneBox = new QComboBox(this);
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
  for (VoiceLanguage language : kVoiceLanguages)
    VoiceLanguageBox->addItem(Utf8(VoiceLanguageName(language)), Utf8(VoiceLanguageCode(language)));
  VoiceLanguageBox->setCurrentIndex(VoiceLanguageIndex(voiceLanguage_));
  languageLabel->setBuddy(VoiceLanguageBox);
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
    Table->setItem(k - 1, kName, new QTableWidgetItem(QString::fromStdString(ogg.substr(0, ogg.rfind('.')))));
    Table->setItem(k - 1, kPhrase, new QTableWidgetItem(Phrase(k)));
    for (int c = kDuration; c < kColumns; ++c) {
      auto* item = new QTableWidgetItem;
      if (c != kState) item->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
      Table->setItem(k - 1, c, item);
    }
  }
  connect(Table, &QTableWidget::itemSelectionChanged, this, [this] {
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
  layout->addWidget(SummaryLabel);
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
  AutoEndBox->setChecked(StudioSettings().value(QStringLiteral("autoEnd"), true).toBool());
  connect(AutoEndBox, &QCheckBox::toggled, this,
          [](bool on) { StudioSettings().setValue(QStringLiteral("autoEnd"), on); });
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
  for (QPushButton* b : {RecordButton, PlayButton, DeleteButton, RestoreButton, ImportButton, CreateButton,
                         SendButton, DriveButton, OpenPackButton, ReplaceButton, SavePackButton})
    b->setAutoDefault(false);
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
                      AutoEndBox,   PrepareBox,     SavePackButton, CreateButton, SendButton,
                      DriveButton};
  for (size_t i = 1; i < std::size(order); ++i) QWidget::setTabOrder(order[i - 1], order[i]);
  resize(980, 720);
}

void StudioWindow::SetMessages(Messages* messages) { messages_ = messages ? messages : boxes_.get(); }

void StudioWindow::SetQuitSource(const RunnerHost* host) { boxes_->SetQuitSource(host); }

void StudioWindow::ShowError(const QString& text) {
  Msgs().MessageDlg(text.toStdString(), TMsgDlgType::mtError, TMsgDlgButtons::mbOK);
}

void StudioWindow::SetStatus(const QString& text, bool problem) {
  StatusLabel->setText(text);
  StatusLabel->setStyleSheet(problem ? QStringLiteral("color: #aa0000; font-weight: bold;") : QString());
}

QString StudioWindow::StatusText() const { return StatusLabel->text(); }

bool StudioWindow::Playing() const { return player_->Playing(); }

int64_t StudioWindow::RecordedFrames() const { return recorder_ ? recorder_->Frames() : 0; }

void StudioWindow::FillRows() {
  for (int k = 1; k <= kPromptCount; ++k) FillRow(k);
}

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
    const bool measured = row.HasTake() && m.readable;
    Table->item(r, kDuration)->setText(measured ? Decimal(m.duration, 2) + QStringLiteral(" s") : QString());
    Table->item(r, kPeak)->setText(measured ? Level(m.peakDbfs, "dBFS") : QString());
    Table->item(r, kLoudness)->setText(measured ? Level(m.loudnessLufs, "LUFS") : QString());
    QString state = QString::fromStdString(row.State());
    if (pack_.Replaced().count(k)) state = QTr(kReplacedState) + (row.HasProblems() ? ": " + state : QString());
    Table->item(r, kState)->setText(state);
    const bool problem = row.HasProblems() || row.Unreadable();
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
  return items.isEmpty() ? 0 : items.first()->row() + 1;
}

void StudioWindow::SelectPrompt(int position) {
  if (position < 1 || position > kPromptCount) return;
  Table->selectRow(position - 1);
  Table->scrollToItem(Table->item(position - 1, 0));
}

void StudioWindow::ShowSelected() {
  if (Recording()) return;
  const int k = SelectedPrompt();
  PhraseLabel->setText(k > 0 ? Phrase(k) : QString());
  PhraseLabel->setStyleSheet({});
  if (!folder_.IsOpen() || k == 0 || !folder_.Row(k).HasTake()) {
    Wave->Clear();
    return;
  }
  const StudioRow& row = folder_.Row(k);
  Waveform wave = ReadWaveform(row.path, kWaveColumns);
  Wave->Clear();
  Wave->SetWave(std::move(wave.low), std::move(wave.high), wave.duration);
  if (row.measure.readable) Wave->SetTrim(row.SoundStart(), row.SoundEnd());
}

void StudioWindow::FillMicrophones() {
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
    if (select < 0 && microphones_[i].id() == fallback) select = i;
  }
  if (select < 0 && !microphones_.isEmpty()) select = 0;
  MicrophoneBox->setCurrentIndex(select);
  UpdateControls();
}

void StudioWindow::UpdateControls() {
  const bool recording = Recording();
  const bool open = folder_.IsOpen();
  const bool hasMicrophone = !microphones_.isEmpty();
  const int k = SelectedPrompt();
  const bool hasTake = open && k > 0 && folder_.Row(k).HasTake();
  NoMicrophoneLabel->setVisible(!hasMicrophone);
  RecordButton->setText(recording ? QTr("Ferma") : QTr("Registra"));
  const bool pack = PackOpen();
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
  CreateButton->setEnabled(!recording && !pack && open);
  SendButton->setEnabled(!recording);
  DriveButton->setEnabled(!recording && open);
  OpenPackButton->setEnabled(!recording);
  ReplaceButton->setEnabled(!recording && pack && k > 0);
  ReplaceButton->menu()->actions().first()->setEnabled(hasMicrophone);
  SavePackButton->setEnabled(!recording && pack && !pack_.Replaced().empty());
}

// ---- keys and closing

bool StudioWindow::eventFilter(QObject* watched, QEvent* event) {
  const QEvent::Type type = event->type();
  if (type != QEvent::KeyPress && type != QEvent::KeyRelease) return false;
  auto* widget = qobject_cast<QWidget*>(watched);
  if (!widget || widget->window() != this || !isVisible()) return false;
  auto* key = static_cast<QKeyEvent*>(event);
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
  if (key->key() == Qt::Key_Z && !undo) return false;
  // The release is taken too: a focused button would click on it.
  if (type == QEvent::KeyRelease) return true;
  if (key->isAutoRepeat() && key->key() != Qt::Key_Up && key->key() != Qt::Key_Down) return true;
  switch (key->key()) {
    case Qt::Key_Space:
      // Right after a take ended by itself, Space was meant to stop it.
      if (!Recording() && endedByItself_.isValid() && !endedByItself_.hasExpired(kSpaceRestMs)) break;
      if (RecordButton->isEnabled()) ToggleRecording();
      break;
    case Qt::Key_Return:
    case Qt::Key_Enter:
      StartPlayback();
      break;
    case Qt::Key_Escape:
      if (Recording())
        DiscardRecording();
      else
        StopPlayback();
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
        SelectPrompt(std::clamp(k + (key->key() == Qt::Key_Up ? -1 : 1), 1, kPromptCount));
        Table->setFocus();
      }
      break;
  }
  return true;
}

void StudioWindow::closeEvent(QCloseEvent* event) {
  if (saving_) {
    event->ignore();
    return;
  }
  if (Recording()) StopRecording();
  StopPlayback();
  if (!ClosePack()) {
    event->ignore();
    return;
  }
  event->accept();
}
