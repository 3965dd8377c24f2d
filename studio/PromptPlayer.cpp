// The prompt player: a QAudioSink pulling 16-bit samples from the take.
#include "PromptPlayer.h"

#include <QAudioFormat>
#include <QAudioSink>
#include <QFile>
#include <QIODevice>
#include <QMediaDevices>
#include <QPointer>
#include <algorithm>
#include <cstring>
#include <vector>

#include "SoundFiles.h"
#include "QtText.h"

namespace {
// Playback works by pull: Play opens the file in a Reader and hands it to an audio sink, which
// asks readData for bytes as it needs them. Sink and reader are made in Play and dropped together
// in Stop, and a sink that is not null is what Playing reports. When the reader has run dry and
// the sink goes idle, OnState lets the tail sound and then calls Stop, while a timer reports the
// position.
constexpr int kCursorIntervalMs = 30;
}

// A take read as 16-bit samples, a block at a time, for the sink to pull.
class PromptPlayer::Reader final : public QIODevice {
 public:
  explicit Reader(QObject* parent) : QIODevice(parent) {}
  bool OpenFile(const std::string& path, std::string& error) {
    if (!reader_.Open(path, error)) return false;
    return open(QIODevice::ReadOnly);
  }
  int Rate() const { return reader_.Rate(); }
  int Channels() const { return reader_.Channels(); }
  bool isSequential() const override { return true; }
  bool atEnd() const override { return ended_; }

 protected:
  // Hands over whole frames only: a stereo frame is 4 bytes, so a request for 4098 bytes gives at
  // most 1024 frames, 4096 bytes.
  qint64 readData(char* data, qint64 maxSize) override {
    const qint64 frameBytes = 2 * reader_.Channels();
    const qint64 frames = maxSize / frameBytes;
    if (frames <= 0 || ended_) return 0;
    // The sink's buffer is not aligned for 16-bit samples in every case.
    buffer_.resize(static_cast<size_t>(frames * reader_.Channels()));
    const int64_t got = reader_.Read(buffer_.data(), frames);
    if (got <= 0) {
      // Set only by a read that yields nothing; OnState needs it to tell the end of the take from
      // a sink that is merely short of data.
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

PromptPlayer::PromptPlayer(QObject* parent) : QObject(parent) {
  cursorTimer_.setInterval(kCursorIntervalMs);
  connect(&cursorTimer_, &QTimer::timeout, this, [this] {
    if (!sink_) return;
    const double bytesPerSecond = 2.0 * reader_->Channels() * reader_->Rate();
    // Bytes still waiting in the sink are not heard yet. At 44100 Hz stereo, 176400 bytes a
    // second, 17640 queued bytes put the cursor back by 0.1 s.
    const double queued = (sink_->bufferSize() - sink_->bytesFree()) / bytesPerSecond;
    emit Position(std::max(0.0, sink_->processedUSecs() / 1e6 - queued));
  });
}

PromptPlayer::~PromptPlayer() {
  cursorTimer_.stop();
  if (sink_) {
    // Disconnected first, so that the state change made by stop() does not reach OnState.
    sink_->disconnect(this);
    sink_->stop();
  }
}

bool PromptPlayer::Play(const QString& path, QString& error) {
  Stop();
  auto* reader = new Reader(this);
  std::string reason;
  if (!reader->OpenFile(QFile::encodeName(path).toStdString(), reason)) {
    delete reader;
    error = QString::fromStdString(reason);
    return false;
  }
  QAudioFormat format;
  format.setSampleRate(reader->Rate());
  format.setChannelCount(reader->Channels());
  format.setSampleFormat(QAudioFormat::Int16);
  // Set before start(), during which OnState may already run and use both pointers.
  reader_ = reader;
  sink_ = new QAudioSink(QMediaDevices::defaultAudioOutput(), format, this);
  connect(sink_, &QAudioSink::stateChanged, this, &PromptPlayer::OnState);
  sink_->start(reader_);
  // A sink that fails at once has told its state already, and been stopped.
  if (!sink_ || sink_->error() != QAudio::NoError) {
    Stop();
    error = QTr("nessuna uscita audio.");
    return false;
  }
  emit Position(0);
  cursorTimer_.start();
  return true;
}

void PromptPlayer::OnState() {
  if (!sink_) return;
  const QAudio::State state = sink_->state();
  if (state == QAudio::IdleState && reader_ && reader_->atEnd()) {
    // Everything has been handed to the sound server; what it still holds
    // plays out before the sink goes.
    const double bytesPerSecond = 2.0 * reader_->Channels() * reader_->Rate();
    // Reckoned on a full buffer, however much is left in it: 17640 bytes at 176400 a second give
    // 100 ms, plus 100 of margin.
    const int tailMs = static_cast<int>(1000 * sink_->bufferSize() / bytesPerSecond) + 100;
    QPointer<QAudioSink> sink = sink_;
    QTimer::singleShot(tailMs, this, [this, sink] {
      // Another take may have started during the wait; its sink differs from the one remembered,
      // and it plays on.
      if (sink && sink == sink_) Stop();
    });
  } else if (state == QAudio::StoppedState && sink_->error() != QAudio::NoError) {
    Stop();
  }
}

void PromptPlayer::Stop() {
  cursorTimer_.stop();
  const bool was = sink_ != nullptr;
  if (sink_) {
    sink_->disconnect(this);
    sink_->stop();
    // Stop can run inside the sink's own stateChanged signal, so the sink must outlive this call.
    sink_->deleteLater();
    sink_ = nullptr;
  }
  if (reader_) {
    reader_->deleteLater();
    reader_ = nullptr;
  }
  // Sent last, so that a slot finds Playing() already false, and only if there was a sink.
  if (was) emit Stopped();
}
