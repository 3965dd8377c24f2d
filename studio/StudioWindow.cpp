// The studio window: its controls, the keys that belong to it, recording
// through a QAudioSource, playback through a QAudioSink.
#include "StudioWindow.h"

#include <QApplication>
#include <QAudioSink>
#include <QAudioSource>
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
#include <QLocale>
#include <QMediaDevices>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QSettings>
#include <QTableWidget>
#include <QVBoxLayout>
#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <system_error>
#include <unistd.h>

#include "PromptReplace.h"
#include "PromptTable.h"
#include "StudioWidgets.h"
#include "Workspace.h"

namespace {

const char kTitle[] = "Studio di registrazione";
const char kSaveFailed[] = "Impossibile salvare la registrazione: ";
const char kNoMicrophone[] = "Nessun microfono trovato";
const char kReplacedState[] = "sostituita";
constexpr int kMeterIntervalMs = 50;
constexpr int kCursorIntervalMs = 30;
constexpr double kSliceSeconds = 0.01;  // one waveform slice while recording
constexpr int kWaveColumns = 1200;      // slices of a saved take's waveform
constexpr size_t kReadBytes = 64 * 1024;

enum Column { kNumber, kName, kPhrase, kDuration, kPeak, kLoudness, kState, kColumns };

QString Path(const std::string& path) { return QFile::decodeName(QByteArray::fromStdString(path)); }
std::string Bytes(const QString& path) { return QFile::encodeName(path).toStdString(); }

QString Decimal(double value, int decimals) {
  return QLocale(QLocale::Italian).toString(value, 'f', decimals);
}

QString Level(double db, const char* unit) {
  return (std::isfinite(db) ? Decimal(db, 1) : QStringLiteral("-inf")) + QLatin1Char(' ') +
         QLatin1String(unit);
}

// A sound server's monitor source only echoes what one of its sinks plays.
bool IsMonitor(const QAudioDevice& device) {
  return device.id().contains(".monitor") ||
         device.description().contains(QStringLiteral("Monitor of"), Qt::CaseInsensitive);
}

QSettings StudioSettings() { return QSettings(QStringLiteral("Parlanda"), QStringLiteral("studio")); }

// One sample of `format` at `data` as 16 bits.
int16_t ToInt16(const char* data, QAudioFormat::SampleFormat format) {
  switch (format) {
    case QAudioFormat::UInt8:
      return static_cast<int16_t>((static_cast<int>(static_cast<unsigned char>(*data)) - 128) << 8);
    case QAudioFormat::Int32: {
      int32_t v;
      std::memcpy(&v, data, sizeof v);
      return static_cast<int16_t>(v >> 16);
    }
    case QAudioFormat::Float: {
      float v;
      std::memcpy(&v, data, sizeof v);
      return static_cast<int16_t>(std::clamp(std::nearbyint(static_cast<double>(v) * 32768), -32768.0, 32767.0));
    }
    default: {
      int16_t v;
      std::memcpy(&v, data, sizeof v);
      return v;
    }
  }
}

}  // namespace

// Message boxes owned by the studio.
class StudioWindow::BoxMessages final : public Messages {
 public:
  explicit BoxMessages(QWidget* owner) : owner_(owner) {}
  void ShowMessage(const std::string& text) override {
    MessageDlg(text, TMsgDlgType::mtInformation, TMsgDlgButtons::mbOK);
  }
  TModalResult MessageDlg(const std::string& text, TMsgDlgType type, TMsgDlgButtons buttons) override {
    QMessageBox::Icon icon = QMessageBox::Information;
    switch (type) {
      case TMsgDlgType::mtWarning: icon = QMessageBox::Warning; break;
      case TMsgDlgType::mtError: icon = QMessageBox::Critical; break;
      case TMsgDlgType::mtInformation: icon = QMessageBox::Information; break;
      case TMsgDlgType::mtConfirmation: icon = QMessageBox::Question; break;
    }
    const auto choice = buttons == TMsgDlgButtons::mbYesNo ? (QMessageBox::Yes | QMessageBox::No)
                                                           : QMessageBox::StandardButtons(QMessageBox::Ok);
    QMessageBox box(icon, QString::fromUtf8(kTitle), QString::fromStdString(text), choice, owner_);
    box.setTextFormat(Qt::PlainText);
    switch (box.exec()) {
      case QMessageBox::Ok: return TModalResult::mrOk;
      case QMessageBox::Yes: return TModalResult::mrYes;
      case QMessageBox::No: return TModalResult::mrNo;
      default: return TModalResult::mrCancel;
    }
  }

 private:
  QWidget* owner_;
};

// A take read as 16-bit samples, a block at a time, for the sink to pull.
class StudioWindow::ReaderDevice final : public QIODevice {
 public:
  explicit ReaderDevice(QObject* parent) : QIODevice(parent) {}
  bool OpenFile(const std::string& path, std::string& error) {
    if (!reader_.Open(path, error)) return false;
    return open(QIODevice::ReadOnly);
  }
  int Rate() const { return reader_.Rate(); }
  int Channels() const { return reader_.Channels(); }
  bool isSequential() const override { return true; }
  bool atEnd() const override { return ended_; }

 protected:
  qint64 readData(char* data, qint64 maxSize) override {
    const qint64 frameBytes = 2 * reader_.Channels();
    const qint64 frames = maxSize / frameBytes;
    if (frames <= 0 || ended_) return 0;
    // The sink's buffer is not aligned for 16-bit samples in every case.
    buffer_.resize(static_cast<size_t>(frames * reader_.Channels()));
    const int64_t got = reader_.Read(buffer_.data(), frames);
    if (got <= 0) {
      ended_ = true;
      return 0;
    }
    std::memcpy(data, buffer_.data(), static_cast<size_t>(got * frameBytes));
    return got * frameBytes;
  }
  qint64 writeData(const char*, qint64) override { return -1; }

 private:
  SoundReader reader_;
  std::vector<int16_t> buffer_;
  bool ended_ = false;
};

StudioWindow::StudioWindow(QWidget* parent)
    : QWidget(parent, Qt::Window), boxes_(std::make_unique<BoxMessages>(this)), messages_(boxes_.get()) {
  setWindowTitle(QString::fromUtf8(kTitle));
  BuildControls();
  devices_ = new QMediaDevices(this);
  connect(devices_, &QMediaDevices::audioInputsChanged, this, [this] {
    FillMicrophones();
    if (Recording() && !microphones_.contains(sourceDevice_))
      EndTake(true, QStringLiteral("La registrazione si è interrotta: il microfono è stato scollegato."));
  });
  FillMicrophones();
  meterTimer_.setInterval(kMeterIntervalMs);
  connect(&meterTimer_, &QTimer::timeout, this, [this] {
    const float rms = meterSamples_ > 0 ? static_cast<float>(std::sqrt(meterSquares_ / meterSamples_)) : 0.f;
    Meter->SetLevels(meterPeak_, rms, clipped_);
    meterPeak_ = 0;
    meterSquares_ = 0;
    meterSamples_ = 0;
    Wave->update();
  });
  cursorTimer_.setInterval(kCursorIntervalMs);
  connect(&cursorTimer_, &QTimer::timeout, this, [this] {
    if (!sink_) return;
    const double bytesPerSecond = 2.0 * reader_->Channels() * reader_->Rate();
    const double queued = (sink_->bufferSize() - sink_->bytesFree()) / bytesPerSecond;
    Wave->SetCursor(std::max(0.0, sink_->processedUSecs() / 1e6 - queued));
  });
  qApp->installEventFilter(this);
  FillRows();
  UpdateControls();
}

StudioWindow::~StudioWindow() {
  qApp->removeEventFilter(this);
  if (Recording()) {
    ReleaseSource();
    take_.reset();  // an unfinished take leaves nothing behind
  }
  StopPlayback();
  RemovePackScratch();
}

void StudioWindow::BuildControls() {
  auto* layout = new QVBoxLayout(this);

  auto* folderRow = new QHBoxLayout;
  FolderButton = new QPushButton(QStringLiteral("&Scegli cartella..."), this);
  FolderLabel = new QLabel(this);
  FolderLabel->setTextFormat(Qt::PlainText);
  FolderLabel->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
  OpenPackButton = new QPushButton(QStringLiteral("&Apri voce..."), this);
  folderRow->addWidget(FolderButton);
  folderRow->addWidget(OpenPackButton);
  folderRow->addWidget(FolderLabel, 1);
  layout->addLayout(folderRow);

  auto* micRow = new QHBoxLayout;
  auto* micLabel = new QLabel(QStringLiteral("&Microfono:"), this);
  MicrophoneBox = new QComboBox(this);
  MicrophoneBox->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
  MicrophoneBox->setMinimumContentsLength(30);
  micLabel->setBuddy(MicrophoneBox);
  NoMicrophoneLabel = new QLabel(QString::fromUtf8(kNoMicrophone), this);
  QFont bold = NoMicrophoneLabel->font();
  bold.setBold(true);
  NoMicrophoneLabel->setFont(bold);
  micRow->addWidget(micLabel);
  micRow->addWidget(MicrophoneBox, 1);
  micRow->addWidget(NoMicrophoneLabel);
  layout->addLayout(micRow);

  auto* tableLabel = new QLabel(QStringLiteral("&Frasi:"), this);
  Table = new QTableWidget(kPromptCount, kColumns, this);
  tableLabel->setBuddy(Table);
  Table->setHorizontalHeaderLabels({QStringLiteral("N."), QStringLiteral("Nome"),
                                    QStringLiteral("Che cosa dire"), QStringLiteral("Durata"),
                                    QStringLiteral("Picco"), QStringLiteral("Loudness"),
                                    QStringLiteral("Stato")});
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
    Table->setItem(k - 1, kPhrase, new QTableWidgetItem(QString::fromStdString(PromptPhrase(k))));
    for (int c = kDuration; c < kColumns; ++c) {
      auto* item = new QTableWidgetItem;
      if (c != kState) item->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
      Table->setItem(k - 1, c, item);
    }
  }
  connect(Table, &QTableWidget::itemSelectionChanged, this, [this] {
    ShowSelected();
    UpdateControls();
  });
  layout->addWidget(tableLabel);
  layout->addWidget(Table, 1);

  SummaryLabel = new QLabel(this);
  layout->addWidget(SummaryLabel);
  Meter = new LevelMeter(this);
  layout->addWidget(Meter);
  Wave = new WaveformView(this);
  Wave->setMinimumHeight(110);
  layout->addWidget(Wave);

  auto* buttons = new QHBoxLayout;
  RecordButton = new QPushButton(QStringLiteral("Registra"), this);
  PlayButton = new QPushButton(QStringLiteral("Ascolta"), this);
  DeleteButton = new QPushButton(QStringLiteral("Elimina"), this);
  ImportButton = new QPushButton(QStringLiteral("&Importa file..."), this);
  PrepareBox = new QCheckBox(QStringLiteral("&Rifila il silenzio e uniforma il volume"), this);
  CreateButton = new QPushButton(QStringLiteral("&Crea voce..."), this);
  ReplaceButton = new QPushButton(QStringLiteral("Sostit&uisci..."), this);
  auto* replaceMenu = new QMenu(ReplaceButton);
  replaceMenu->addAction(QStringLiteral("Con una nuova &registrazione"), this, &StudioWindow::ReplaceWithRecording);
  replaceMenu->addAction(QStringLiteral("Con un &file..."), this, &StudioWindow::ReplaceWithFile);
  ReplaceButton->setMenu(replaceMenu);
  SavePackButton = new QPushButton(QStringLiteral("Sal&va voce..."), this);
  RecordButton->setToolTip(QStringLiteral("Spazio"));
  PlayButton->setToolTip(QStringLiteral("Invio"));
  DeleteButton->setToolTip(QStringLiteral("Canc"));
  for (QPushButton* b : {RecordButton, PlayButton, DeleteButton, ImportButton, CreateButton, OpenPackButton,
                         ReplaceButton, SavePackButton})
    b->setAutoDefault(false);
  RecordButton->setMinimumWidth(RecordButton->fontMetrics().horizontalAdvance(QStringLiteral("Registra")) + 40);
  buttons->addWidget(RecordButton);
  buttons->addWidget(PlayButton);
  buttons->addWidget(DeleteButton);
  buttons->addWidget(ImportButton);
  buttons->addWidget(ReplaceButton);
  buttons->addStretch(1);
  buttons->addWidget(PrepareBox);
  buttons->addWidget(SavePackButton);
  buttons->addWidget(CreateButton);
  layout->addLayout(buttons);

  connect(FolderButton, &QPushButton::clicked, this, &StudioWindow::ChooseFolder);
  connect(RecordButton, &QPushButton::clicked, this, &StudioWindow::ToggleRecording);
  connect(PlayButton, &QPushButton::clicked, this, &StudioWindow::StartPlayback);
  connect(DeleteButton, &QPushButton::clicked, this, &StudioWindow::DeleteTake);
  connect(ImportButton, &QPushButton::clicked, this, &StudioWindow::ImportTake);
  connect(CreateButton, &QPushButton::clicked, this, &StudioWindow::CreateVoice);
  connect(OpenPackButton, &QPushButton::clicked, this, &StudioWindow::ChoosePack);
  connect(SavePackButton, &QPushButton::clicked, this, &StudioWindow::SavePack);

  QWidget* order[] = {FolderButton, OpenPackButton, MicrophoneBox, Table, RecordButton, PlayButton,
                      DeleteButton, ImportButton, ReplaceButton, PrepareBox, SavePackButton, CreateButton};
  for (size_t i = 1; i < std::size(order); ++i) QWidget::setTabOrder(order[i - 1], order[i]);
  resize(980, 720);
}

void StudioWindow::SetMessages(Messages* messages) { messages_ = messages ? messages : boxes_.get(); }

PrepareOptions StudioWindow::Preparation() const {
  PrepareOptions options;
  options.trim = options.normalize = PrepareBox->isChecked();
  return options;
}

void StudioWindow::ShowError(const QString& text) {
  Msgs().MessageDlg(text.toStdString(), TMsgDlgType::mtError, TMsgDlgButtons::mbOK);
}

// ---- the folder and its rows

void StudioWindow::OpenFolder(const QString& folder) {
  if (Recording()) StopRecording();
  StopPlayback();
  if (!ClosePack()) return;
  const QString absolute = QDir::cleanPath(QFileInfo(folder).absoluteFilePath());
  if (!QDir().mkpath(absolute)) {
    ShowError(QStringLiteral("Impossibile aprire la cartella ") + absolute);
    return;
  }
  folder_.Open(Bytes(absolute));
  StudioSettings().setValue(QStringLiteral("folder"), absolute);
  setWindowTitle(QString::fromUtf8(kTitle) + QStringLiteral(" - ") + absolute);
  FolderLabel->setText(absolute);
  FillRows();
  const int first = folder_.NextWithoutTake(0);
  SelectPrompt(first > 0 ? first : 1);
  UpdateControls();
}

void StudioWindow::OpenRememberedFolder() {
  const QString last = StudioSettings().value(QStringLiteral("folder")).toString();
  if (!last.isEmpty() && QFileInfo(last).isDir()) OpenFolder(last);
}

void StudioWindow::ChooseFolder() {
  QString chosen;
  if (ChooseFolderHook) {
    chosen = ChooseFolderHook();
  } else {
    QFileDialog dialog(this, QStringLiteral("Scegli la cartella delle registrazioni"));
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setFileMode(QFileDialog::Directory);
    dialog.setOption(QFileDialog::ShowDirsOnly);
    if (folder_.IsOpen()) dialog.setDirectory(Path(folder_.Folder()));
    if (dialog.exec() == QDialog::Accepted && !dialog.selectedFiles().isEmpty())
      chosen = dialog.selectedFiles().first();
  }
  if (!chosen.isEmpty()) OpenFolder(chosen);
}

void StudioWindow::FillRows() {
  const bool open = folder_.IsOpen();
  const QColor problemBackground(255, 214, 214);
  const QColor problemText(170, 0, 0);
  for (int k = 1; k <= kPromptCount; ++k) {
    const int r = k - 1;
    if (!open) {
      for (int c = kDuration; c < kColumns; ++c) Table->item(r, c)->setText({});
      continue;
    }
    const StudioRow& row = folder_.Row(k);
    const RecordingMeasure& m = row.measure;
    Table->item(r, kName)->setToolTip(QString::fromStdString(row.fileName));
    const bool measured = row.HasTake() && m.readable;
    Table->item(r, kDuration)->setText(measured ? Decimal(m.duration, 2) + QStringLiteral(" s") : QString());
    Table->item(r, kPeak)->setText(measured ? Level(m.peakDbfs, "dBFS") : QString());
    Table->item(r, kLoudness)->setText(measured ? Level(m.loudnessLufs, "LUFS") : QString());
    QString state = QString::fromStdString(row.State());
    if (replaced_.count(k)) state = QString::fromUtf8(kReplacedState) + (row.HasProblems() ? ": " + state : QString());
    Table->item(r, kState)->setText(state);
    const bool problem = row.HasProblems();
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
  RecordButton->setText(recording ? QStringLiteral("Ferma") : QStringLiteral("Registra"));
  const bool pack = PackOpen();
  RecordButton->setEnabled(recording || (!pack && open && hasMicrophone && k > 0));
  MicrophoneBox->setEnabled(!recording && hasMicrophone);
  FolderButton->setEnabled(!recording);
  Table->setEnabled(!recording);
  PlayButton->setEnabled(!recording && hasTake);
  DeleteButton->setEnabled(!recording && !pack && hasTake);
  ImportButton->setEnabled(!recording && !pack && open && k > 0);
  PrepareBox->setEnabled(!recording);
  CreateButton->setEnabled(!recording && !pack && open);
  OpenPackButton->setEnabled(!recording);
  ReplaceButton->setEnabled(!recording && pack && k > 0);
  ReplaceButton->menu()->actions().first()->setEnabled(hasMicrophone);
  SavePackButton->setEnabled(!recording && pack && !replaced_.empty());
}

// ---- recording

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

void StudioWindow::BeginTake() {
  const int k = SelectedPrompt();
  const int index = MicrophoneBox->currentIndex();
  if (Recording() || !folder_.IsOpen() || k == 0 || index < 0 || index >= microphones_.size()) return;
  StopPlayback();
  const QAudioDevice device = microphones_[index];
  QAudioFormat format = device.preferredFormat();
  format.setSampleFormat(QAudioFormat::Int16);
  if (!device.isFormatSupported(format)) format = device.preferredFormat();

  auto take = folder_.StartTake(k, format.sampleRate(), format.channelCount());
  if (!take->Begin()) {
    ShowError(QString::fromUtf8(kSaveFailed) + QString::fromStdString(take->Error()));
    return;
  }
  take_ = std::move(take);
  takePosition_ = k;
  sourceDevice_ = device;
  format_ = format;
  clipped_ = false;
  meterPeak_ = 0;
  meterSquares_ = 0;
  meterSamples_ = 0;
  sliceFrames_ = std::max<int64_t>(1, std::llround(kSliceSeconds * format.sampleRate()));
  sliceFill_ = 0;
  sliceLow_ = sliceHigh_ = 0;
  readBuffer_.resize(kReadBytes);
  carry_ = 0;
  Wave->StartLive(kSliceSeconds, 5);

  source_ = new QAudioSource(device, format, this);
  connect(source_, &QAudioSource::stateChanged, this, &StudioWindow::OnSourceState);
  sourceIo_ = source_->start();
  if (!sourceIo_ || source_->error() != QAudio::NoError) {
    EndTake(false);
    ShowError(QStringLiteral("Impossibile avviare la registrazione dal microfono ") + device.description());
    return;
  }
  connect(sourceIo_, &QIODevice::readyRead, this, &StudioWindow::OnAudio);
  meterTimer_.start();
  UpdateControls();
}

void StudioWindow::StopRecording() {
  if (Recording()) EndTake(true);
}

void StudioWindow::OnAudio() {
  if (!sourceIo_ || !take_) return;
  const int frameBytes = format_.bytesPerFrame();
  const int sampleBytes = format_.bytesPerSample();
  const int channels = format_.channelCount();
  const int64_t limit = static_cast<int64_t>(kMaxTakeSeconds) * format_.sampleRate();
  if (frameBytes <= 0) return;
  for (;;) {
    const qint64 got = sourceIo_->read(readBuffer_.data() + carry_, static_cast<qint64>(readBuffer_.size() - carry_));
    if (got <= 0) break;
    const size_t total = carry_ + static_cast<size_t>(got);
    int64_t frames = static_cast<int64_t>(total / static_cast<size_t>(frameBytes));
    const size_t used = static_cast<size_t>(frames) * static_cast<size_t>(frameBytes);
    frames = std::min(frames, limit - take_->Frames());

    const int16_t* samples;
    if (format_.sampleFormat() == QAudioFormat::Int16) {
      samples = reinterpret_cast<const int16_t*>(readBuffer_.data());
    } else {
      convert_.resize(static_cast<size_t>(frames * channels));
      for (size_t i = 0; i < convert_.size(); ++i)
        convert_[i] = ToInt16(readBuffer_.data() + i * static_cast<size_t>(sampleBytes), format_.sampleFormat());
      samples = convert_.data();
    }
    for (int64_t f = 0; f < frames; ++f) {
      const int16_t* frame = samples + f * channels;
      for (int c = 0; c < channels; ++c) {
        const float v = frame[c] / 32768.f;
        const float magnitude = std::fabs(v);
        meterPeak_ = std::max(meterPeak_, magnitude);
        meterSquares_ += static_cast<double>(v) * v;
        sliceLow_ = std::min(sliceLow_, v);
        sliceHigh_ = std::max(sliceHigh_, v);
        if (magnitude >= static_cast<float>(kClipLevel)) clipped_ = true;
      }
      meterSamples_ += channels;
      if (++sliceFill_ == sliceFrames_) {
        Wave->AppendLive(sliceLow_, sliceHigh_);
        sliceFill_ = 0;
        sliceLow_ = sliceHigh_ = 0;
      }
    }
    if (!take_->Append(samples, frames)) {
      if (ending_) return;  // the ending take reports it
      const QString reason = QString::fromStdString(take_->Error());
      EndTake(false);
      ShowError(QString::fromUtf8(kSaveFailed) + reason);
      return;
    }
    carry_ = total - used;
    std::memmove(readBuffer_.data(), readBuffer_.data() + used, carry_);
    if (take_->Frames() >= limit) {
      if (!ending_) EndTake(true);
      return;
    }
  }
}

void StudioWindow::OnSourceState() {
  if (!source_ || source_->state() != QAudio::StoppedState) return;
  QString why;
  switch (source_->error()) {
    case QAudio::NoError: return;
    case QAudio::OpenError: why = QStringLiteral("il microfono non si può aprire."); break;
    case QAudio::IOError: why = QStringLiteral("errore di lettura dal microfono."); break;
    default: why = QStringLiteral("il sistema audio non risponde."); break;
  }
  EndTake(true, QStringLiteral("La registrazione si è interrotta: ") + why);
}

void StudioWindow::ReleaseSource() {
  meterTimer_.stop();
  if (!source_) return;
  source_->disconnect(this);
  if (sourceIo_) sourceIo_->disconnect(this);
  source_->stop();
  source_->deleteLater();
  source_ = nullptr;
  sourceIo_ = nullptr;
}

void StudioWindow::EndTake(bool keep, const QString& why) {
  if (!source_ || !take_ || ending_) return;
  ending_ = true;
  if (keep && why.isEmpty()) OnAudio();  // what the source still holds
  ending_ = false;
  ReleaseSource();
  std::unique_ptr<Take> take = std::move(take_);
  const int position = takePosition_;
  const bool longEnough = why.isEmpty() ? take->Frames() > 0 : take->Seconds() >= kShortestKeptSeconds;
  bool kept = false;
  QString failure;
  if (keep && longEnough) {
    if (take->Commit(Preparation()))
      kept = true;
    else
      failure = QString::fromStdString(take->Error());
  } else {
    take->Abandon();
  }
  take.reset();
  if (kept && PackOpen()) replaced_.insert(position);
  Meter->SetLevels(0, 0, clipped_);
  folder_.Refresh();
  FillRows();
  if (kept) {
    const int next = folder_.NextWithoutTake(position);
    SelectPrompt(next > 0 ? next : position);
  }
  ShowSelected();
  UpdateControls();
  emit TakeChanged(position);
  if (!why.isEmpty())
    Msgs().MessageDlg((why + (kept ? QStringLiteral(" La parte registrata è stata salvata.")
                                   : QStringLiteral(" La registrazione è stata scartata.")))
                          .toStdString(),
                      TMsgDlgType::mtWarning, TMsgDlgButtons::mbOK);
  if (!failure.isEmpty()) ShowError(QString::fromUtf8(kSaveFailed) + failure);
}

// ---- playback

void StudioWindow::StartPlayback() {
  StopPlayback();
  const int k = SelectedPrompt();
  if (Recording() || !folder_.IsOpen() || k == 0 || !folder_.Row(k).HasTake()) return;
  auto* reader = new ReaderDevice(this);
  std::string error;
  if (!reader->OpenFile(folder_.Row(k).path, error)) {
    delete reader;
    ShowError(QStringLiteral("Impossibile ascoltare la registrazione: ") + QString::fromStdString(error));
    return;
  }
  QAudioFormat format;
  format.setSampleRate(reader->Rate());
  format.setChannelCount(reader->Channels());
  format.setSampleFormat(QAudioFormat::Int16);
  reader_ = reader;
  sink_ = new QAudioSink(QMediaDevices::defaultAudioOutput(), format, this);
  connect(sink_, &QAudioSink::stateChanged, this, &StudioWindow::OnPlaybackState);
  sink_->start(reader_);
  if (sink_->error() != QAudio::NoError) {
    StopPlayback();
    ShowError(QStringLiteral("Impossibile ascoltare la registrazione: nessuna uscita audio."));
    return;
  }
  Wave->SetCursor(0);
  cursorTimer_.start();
}

void StudioWindow::OnPlaybackState() {
  if (!sink_) return;
  const QAudio::State state = sink_->state();
  if (state == QAudio::IdleState && reader_ && reader_->atEnd()) {
    // Everything has been handed to the sound server; what it still holds
    // plays out before the sink goes.
    const double bytesPerSecond = 2.0 * reader_->Channels() * reader_->Rate();
    const int tailMs = static_cast<int>(1000 * sink_->bufferSize() / bytesPerSecond) + 100;
    QPointer<QAudioSink> sink = sink_;
    QTimer::singleShot(tailMs, this, [this, sink] {
      if (sink && sink == sink_) StopPlayback();
    });
  } else if (state == QAudio::StoppedState && sink_->error() != QAudio::NoError) {
    StopPlayback();
  }
}

void StudioWindow::StopPlayback() {
  cursorTimer_.stop();
  if (sink_) {
    sink_->disconnect(this);
    sink_->stop();
    sink_->deleteLater();
    sink_ = nullptr;
  }
  if (reader_) {
    reader_->deleteLater();
    reader_ = nullptr;
  }
  Wave->SetCursor(-1);
}

// ---- other takes

void StudioWindow::DeleteTake() {
  const int k = SelectedPrompt();
  if (PackOpen() || Recording() || !folder_.IsOpen() || k == 0 || !folder_.Row(k).HasTake()) return;
  const std::string question = "Eliminare la registrazione " + folder_.Row(k).fileName + "?";
  if (Msgs().MessageDlg(question, TMsgDlgType::mtConfirmation, TMsgDlgButtons::mbYesNo) != TModalResult::mrYes)
    return;
  StopPlayback();
  std::string error;
  if (!folder_.Delete(k, error))
    ShowError(QStringLiteral("Impossibile eliminare la registrazione: ") + QString::fromStdString(error));
  folder_.Refresh();
  FillRows();
  ShowSelected();
  UpdateControls();
  emit TakeChanged(k);
}

void StudioWindow::ImportTake() {
  if (PackOpen()) return;
  ImportInto(SelectedPrompt());
}

void StudioWindow::ImportInto(int k) {
  if (Recording() || !folder_.IsOpen() || k == 0) return;
  QString chosen;
  if (ChooseImportHook) {
    chosen = ChooseImportHook();
  } else {
    QFileDialog dialog(this, QStringLiteral("Importa un file audio"));
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setFileMode(QFileDialog::ExistingFile);
    dialog.setNameFilters({QStringLiteral("File audio (*.wav *.flac *.ogg *.oga *.aif *.aiff *.au)"),
                           QStringLiteral("Tutti i file (*)")});
    if (dialog.exec() == QDialog::Accepted && !dialog.selectedFiles().isEmpty())
      chosen = dialog.selectedFiles().first();
  }
  if (chosen.isEmpty()) return;
  StopPlayback();
  std::string error;
  if (!folder_.Import(k, Bytes(chosen), Preparation(), error))
    ShowError(QStringLiteral("Impossibile importare il file: ") + QString::fromStdString(error));
  else if (PackOpen())
    replaced_.insert(k);
  folder_.Refresh();
  FillRows();
  ShowSelected();
  UpdateControls();
  emit TakeChanged(k);
}

void StudioWindow::CreateVoice() {
  if (!folder_.IsOpen() || PackOpen()) return;
  if (CreateVoiceAvailable && !CreateVoiceAvailable()) {
    Msgs().MessageDlg("Crea Voce non è disponibile mentre la finestra principale è occupata.",
                      TMsgDlgType::mtWarning, TMsgDlgButtons::mbOK);
    return;
  }
  if (Recording()) StopRecording();
  StopPlayback();
  const QString folder = Path(folder_.Folder());
  close();
  emit CreateVoiceRequested(folder);
}

// ---- a voice pack

QString StudioWindow::PackScratch() const {
  return Path(ScratchFolder()) + QStringLiteral("studio-%1/").arg(::getpid());
}

void StudioWindow::RemovePackScratch() {
  std::error_code ec;
  std::filesystem::remove_all(Bytes(PackScratch()), ec);  // links inside are removed, not followed
}

bool StudioWindow::DropUnsavedReplacements() {
  if (replaced_.empty()) return true;
  return Msgs().MessageDlg("Le frasi sostituite non sono state salvate. Chiudere la voce senza salvarle?",
                           TMsgDlgType::mtConfirmation, TMsgDlgButtons::mbYesNo) == TModalResult::mrYes;
}

bool StudioWindow::ClosePack() {
  if (!PackOpen()) return true;
  if (Recording()) StopRecording();
  StopPlayback();
  if (!DropUnsavedReplacements()) return false;
  packPath_.clear();
  replaced_.clear();
  folder_ = StudioFolder();
  RemovePackScratch();
  setWindowTitle(QString::fromUtf8(kTitle));
  FolderLabel->clear();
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
    QFileDialog dialog(this, QStringLiteral("Apri una voce"));
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setFileMode(QFileDialog::ExistingFile);
    dialog.setNameFilters({QStringLiteral("Voci (*.chk)"), QStringLiteral("Tutti i file (*)")});
    if (dialog.exec() == QDialog::Accepted && !dialog.selectedFiles().isEmpty())
      chosen = dialog.selectedFiles().first();
  }
  if (!chosen.isEmpty()) OpenPack(chosen);
}

bool StudioWindow::OpenPack(const QString& path) {
  if (Recording()) StopRecording();
  StopPlayback();
  const QString absolute = QDir::cleanPath(QFileInfo(path).absoluteFilePath());
  PackPrompts pack;
  std::string error;
  if (!ReadPackPrompts(Bytes(absolute), pack, error)) {
    ShowError(QStringLiteral("Impossibile aprire la voce: ") + QString::fromStdString(error));
    return false;
  }
  if (!ClosePack()) return false;

  // Each prompt's stream as an Ogg file, decoded once into a WAV named for
  // its prompt, so that the rows, the waveform and playback read it as a take.
  QApplication::setOverrideCursor(Qt::WaitCursor);
  RemovePackScratch();
  const std::string scratch = Bytes(PackScratch());
  std::error_code ec;
  std::filesystem::create_directories(scratch, ec);
  if (ec) error = scratch + ": " + ec.message();
  for (int k = 1; k <= kPromptCount && error.empty(); ++k) {
    const std::string ogg = scratch + ".prompt.ogg";
    {
      std::ofstream out(ogg, std::ios::binary | std::ios::trunc);
      out.write(pack.streams[static_cast<size_t>(k - 1)].data(),
                static_cast<std::streamsize>(pack.streams[static_cast<size_t>(k - 1)].size()));
      out.close();
      if (!out) error = ogg + ": " + std::strerror(errno);
    }
    if (error.empty() && !PrepareRecording(ogg, scratch + WavName(k), PrepareOptions{}, error))
      error = OggName(k) + ": " + error;
    std::filesystem::remove(ogg, ec);
  }
  QApplication::restoreOverrideCursor();
  if (!error.empty()) {
    RemovePackScratch();
    folder_ = StudioFolder();
    FillRows();
    ShowSelected();
    UpdateControls();
    ShowError(QStringLiteral("Impossibile aprire la voce: ") + QString::fromStdString(error));
    return false;
  }
  packPath_ = absolute;
  folder_.Open(scratch);
  setWindowTitle(QString::fromUtf8(kTitle) + QStringLiteral(" - ") + absolute);
  FolderLabel->setText(absolute);
  FillRows();
  SelectPrompt(1);
  ShowSelected();
  UpdateControls();
  return true;
}

void StudioWindow::ReplaceWithRecording() {
  if (PackOpen() && !Recording()) BeginTake();
}

void StudioWindow::ReplaceWithFile() {
  if (PackOpen()) ImportInto(SelectedPrompt());
}

void StudioWindow::SavePack() {
  if (!PackOpen() || Recording() || saving_ || replaced_.empty()) return;
  QString chosen;
  if (ChooseSaveHook)
    chosen = ChooseSaveHook();
  else
    chosen = QFileDialog::getSaveFileName(this, QStringLiteral("Salva voce"), packPath_,
                                          QStringLiteral("Voci (*.chk)"), nullptr,
                                          QFileDialog::DontUseNativeDialog);
  if (chosen.isEmpty()) return;
  StopPlayback();
  std::map<int, std::string> recordings;
  for (int k : replaced_) recordings[k] = folder_.TakePath(k);
  const std::string work = Bytes(PackScratch()) + "lavoro/";
  std::error_code ec;
  std::filesystem::create_directories(work, ec);
  ReplaceReport report;
  std::string error;
  QApplication::setOverrideCursor(Qt::WaitCursor);
  saving_ = true;
  setEnabled(false);
  // The takes were prepared as they were saved; they are encoded as they are.
  const bool saved = !ec && ReplacePrompts(Bytes(packPath_), recordings, ReplaceOptions{}, work,
                                           Bytes(QFileInfo(chosen).absoluteFilePath()), report, error);
  setEnabled(true);
  saving_ = false;
  QApplication::restoreOverrideCursor();
  std::filesystem::remove_all(work, ec);
  if (!saved) {
    if (error.empty()) error = work + ": " + ec.message();
    ShowError(QStringLiteral("Impossibile salvare la voce: ") + QString::fromStdString(error));
    return;
  }
  // The saved pack is the open one from now on, its prompts as they were written.
  replaced_.clear();
  OpenPack(chosen);
}

// ---- keys and closing

bool StudioWindow::eventFilter(QObject* watched, QEvent* event) {
  const QEvent::Type type = event->type();
  if (type != QEvent::KeyPress && type != QEvent::KeyRelease) return false;
  auto* widget = qobject_cast<QWidget*>(watched);
  if (!widget || widget->window() != this || !isVisible()) return false;
  auto* key = static_cast<QKeyEvent*>(event);
  if ((key->modifiers() & ~Qt::KeypadModifier) != Qt::NoModifier) return false;
  switch (key->key()) {
    case Qt::Key_Space:
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Escape:
    case Qt::Key_Delete:
      break;
    default:
      return false;
  }
  // The release is taken too: a focused button would click on it.
  if (type == QEvent::KeyRelease || key->isAutoRepeat()) return true;
  switch (key->key()) {
    case Qt::Key_Space:
      if (RecordButton->isEnabled()) ToggleRecording();
      break;
    case Qt::Key_Return:
    case Qt::Key_Enter:
      StartPlayback();
      break;
    case Qt::Key_Escape:
      if (Recording())
        StopRecording();
      else
        StopPlayback();
      break;
    case Qt::Key_Delete:
      DeleteTake();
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
