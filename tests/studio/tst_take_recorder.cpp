// The take recorder with buffers written into it as a sound source would:
// the file, the levels, the waveform slices, the limit, the end of speech
// and a failing disk, without a sound server.
#include <sndfile.h>

#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include <cmath>
#include <cstring>
#include <vector>

#include "StudioFolder.h"
#include "TakeRecorder.h"

namespace {

constexpr int kRate = 16000;

QAudioFormat Format(QAudioFormat::SampleFormat sample, int channels) {
  QAudioFormat format;
  format.setSampleRate(kRate);
  format.setChannelCount(channels);
  format.setSampleFormat(sample);
  return format;
}

// `seconds` of a 440 Hz tone at `amplitude` (silence for 0), every channel
// alike, in the sample format asked.
QByteArray Samples(double seconds, double amplitude, QAudioFormat::SampleFormat sample, int channels) {
  QByteArray out;
  const auto frames = static_cast<int>(seconds * kRate);
  for (int i = 0; i < frames; ++i) {
    const double v = amplitude * std::sin(2 * M_PI * 440 * i / kRate);
    for (int c = 0; c < channels; ++c) {
      if (sample == QAudioFormat::Float) {
        const auto f = static_cast<float>(v);
        out.append(reinterpret_cast<const char*>(&f), sizeof f);
      } else {
        const auto s = static_cast<int16_t>(std::lround(v * 32767));
        out.append(reinterpret_cast<const char*>(&s), sizeof s);
      }
    }
  }
  return out;
}

// Writes `bytes` in pieces of `piece` bytes (not whole frames).
void WriteInPieces(QIODevice& device, const QByteArray& bytes, int piece) {
  for (qsizetype at = 0; at < bytes.size(); at += piece) device.write(bytes.mid(at, piece));
}

SF_INFO Info(const std::string& path) {
  SF_INFO info{};
  if (SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info)) sf_close(file);
  return info;
}

// A sink that fails every append after the first `appends`.
class FullDisk final : public TakeSink {
 public:
  explicit FullDisk(int appends) : left_(appends) {}
  bool Create(const std::string& path, std::string& error) override { return real_->Create(path, error); }
  bool Append(const char* data, size_t size, std::string& error) override {
    if (left_-- <= 0) {
      error = "No space left on device";
      return false;
    }
    return real_->Append(data, size, error);
  }
  bool Overwrite(uint64_t offset, const char* data, size_t size, std::string& error) override {
    return real_->Overwrite(offset, data, size, error);
  }
  bool Truncate(uint64_t size, std::string& error) override { return real_->Truncate(size, error); }
  bool Close(std::string& error) override { return real_->Close(error); }
  void Drop() override { real_->Drop(); }
  bool Sync(const std::string& path, std::string& error) override { return real_->Sync(path, error); }

 private:
  std::unique_ptr<TakeSink> real_ = MakeFileSink();
  int left_;
};

}  // namespace

class TestTakeRecorder : public QObject {
  Q_OBJECT

 private slots:
  void buffersBecomeTheTake_data();
  void buffersBecomeTheTake();
  void stopsAtItsLimit();
  void speechEndIsFound_data();
  void speechEndIsFound();
  void fullDiskKeepsWhatWasWritten();
};

void TestTakeRecorder::buffersBecomeTheTake_data() {
  QTest::addColumn<int>("sample");
  QTest::addColumn<int>("channels");
  QTest::addColumn<double>("amplitude");
  QTest::addColumn<bool>("clipped");
  QTest::newRow("16-bit mono") << int(QAudioFormat::Int16) << 1 << 0.5 << false;
  QTest::newRow("float stereo") << int(QAudioFormat::Float) << 2 << 0.25 << false;
  QTest::newRow("clipping") << int(QAudioFormat::Int16) << 1 << 1.0 << true;
}

void TestTakeRecorder::buffersBecomeTheTake() {
  QFETCH(int, sample);
  QFETCH(int, channels);
  QFETCH(double, amplitude);
  QFETCH(bool, clipped);
  const auto format = Format(QAudioFormat::SampleFormat(sample), channels);
  QTemporaryDir dir;
  StudioFolder folder;
  folder.Open(dir.path().toStdString());
  auto take = folder.StartTake(1, kRate, channels);
  QVERIFY(take->Begin());
  TakeRecorder recorder(std::move(take), format, 30, 0);
  // Pieces that split frames and samples.
  WriteInPieces(recorder, Samples(1.0, amplitude, format.sampleFormat(), channels), 1001);
  QCOMPARE(recorder.Frames(), int64_t(kRate));
  const TakeRecorder::Levels levels = recorder.TakeLevels();
  QVERIFY2(std::fabs(levels.peak - amplitude) < 0.01, qPrintable(QString::number(levels.peak)));
  QVERIFY(std::fabs(levels.rms - amplitude / std::sqrt(2.0)) < 0.01);
  QCOMPARE(levels.clipped, clipped);
  // Taken once: the next call starts again from nothing.
  QCOMPARE(recorder.TakeLevels().peak, 0.f);
  const auto slices = recorder.TakeSlices();
  QCOMPARE(slices.size(), size_t(100));
  QVERIFY(slices[50].second > 0.9 * amplitude && slices[50].first < -0.9 * amplitude);
  QVERIFY(recorder.TakeSlices().empty());
  QVERIFY(recorder.HasSound());

  auto done = recorder.Finish();
  QVERIFY(done->Commit({}));
  const SF_INFO info = Info(folder.TakePath(1));
  QCOMPARE(info.frames, sf_count_t(kRate));
  QCOMPARE(info.channels, channels);
  QCOMPARE(info.format, SF_FORMAT_WAV | SF_FORMAT_PCM_16);
}

// The limit is reached once, with exactly the frames it allows; what comes
// after is taken and dropped.
void TestTakeRecorder::stopsAtItsLimit() {
  QTemporaryDir dir;
  StudioFolder folder;
  folder.Open(dir.path().toStdString());
  auto take = folder.StartTake(1, kRate, 1);
  QVERIFY(take->Begin());
  TakeRecorder recorder(std::move(take), Format(QAudioFormat::Int16, 1), 2.0, 0);
  QSignalSpy limit(&recorder, &TakeRecorder::LimitReached);
  const QByteArray second = Samples(1.0, 0.5, QAudioFormat::Int16, 1);
  for (int i = 0; i < 4; ++i) QCOMPARE(recorder.write(second), qint64(second.size()));
  QCOMPARE(recorder.Frames(), int64_t(2 * kRate));
  QVERIFY(recorder.Full());
  QCOMPARE(limit.count(), 1);
}

void TestTakeRecorder::speechEndIsFound_data() {
  QTest::addColumn<double>("leading");
  QTest::addColumn<double>("trailing");
  QTest::addColumn<bool>("ends");
  QTest::newRow("a second of silence after speech") << 0.5 << 1.2 << true;
  QTest::newRow("a pause too short") << 0.5 << 0.7 << false;
  QTest::newRow("silence before any speech") << 2.0 << 0.0 << false;
}

// A second of silence after sound ends the take (once); silence before any
// sound never does. The sound ends where the tone ended.
void TestTakeRecorder::speechEndIsFound() {
  QFETCH(double, leading);
  QFETCH(double, trailing);
  QFETCH(bool, ends);
  QTemporaryDir dir;
  StudioFolder folder;
  folder.Open(dir.path().toStdString());
  auto take = folder.StartTake(1, kRate, 1);
  QVERIFY(take->Begin());
  TakeRecorder recorder(std::move(take), Format(QAudioFormat::Int16, 1), 30, 1.0);
  QSignalSpy ended(&recorder, &TakeRecorder::SpeechEndedNow);
  const bool speech = leading < 2.0;
  const QByteArray all = Samples(leading, 0, QAudioFormat::Int16, 1) +
                         (speech ? Samples(1.0, 0.5, QAudioFormat::Int16, 1) : QByteArray()) +
                         Samples(trailing, 0, QAudioFormat::Int16, 1);
  // Speech again after the pause, or more silence after the end.
  const QByteArray after = Samples(0.5, ends || !speech ? 0 : 0.5, QAudioFormat::Int16, 1);
  WriteInPieces(recorder, all + after, 882);
  QCOMPARE(recorder.SpeechEnded(), ends);
  QCOMPARE(ended.count(), ends ? 1 : 0);
  if (ends) {
    const double soundEnd = static_cast<double>(recorder.SoundEnd()) / kRate;
    QVERIFY2(std::fabs(soundEnd - (leading + 1.0)) <= 0.011, qPrintable(QString::number(soundEnd)));
    // It ended within a watch period of a second of silence.
    QVERIFY(recorder.Seconds() <= leading + 1.0 + 1.0 + 0.11);
  }
}

// The disk fills up: the recorder says so once, and the take keeps what
// was written before.
void TestTakeRecorder::fullDiskKeepsWhatWasWritten() {
  QTemporaryDir dir;
  StudioFolder folder;
  folder.Open(dir.path().toStdString());
  auto take = folder.StartTake(1, kRate, 1, std::make_unique<FullDisk>(3));  // the header and two buffers
  QVERIFY(take->Begin());
  TakeRecorder recorder(std::move(take), Format(QAudioFormat::Int16, 1), 30, 0);
  QSignalSpy failed(&recorder, &TakeRecorder::WriteFailedNow);
  const QByteArray buffer = Samples(0.25, 0.5, QAudioFormat::Int16, 1);
  for (int i = 0; i < 5; ++i) recorder.write(buffer);
  QCOMPARE(failed.count(), 1);
  QVERIFY(recorder.WriteFailed());
  auto done = recorder.Finish();
  QCOMPARE(QString::fromStdString(done->WriteError()), QStringLiteral("No space left on device"));
  QVERIFY(done->Commit({}));
  QCOMPARE(Info(folder.TakePath(1)).frames, sf_count_t(kRate / 2));
}

QTEST_GUILESS_MAIN(TestTakeRecorder)
#include "tst_take_recorder.moc"
