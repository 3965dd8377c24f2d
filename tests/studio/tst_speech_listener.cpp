// Listening for speech in the continuous mode, fed with samples: the room's
// noise measured first, speech heard above it with the sound just before it
// held, a room too noisy said so, and the same floor kept when listening again.
#include <QtTest>

#include <cmath>
#include <vector>

#include "SpeechListener.h"

namespace {

constexpr int kRate = 16000;

// `seconds` of a 440 Hz tone at `db` dBFS RMS plus a little noise at `noiseDb` dBFS RMS.
std::vector<int16_t> Sound(double seconds, double db, double noiseDb) {
  std::vector<int16_t> out;
  unsigned seed = 7;
  const double tone = std::isfinite(db) ? std::pow(10, db / 20) * std::sqrt(2.0) : 0;
  const double noise = std::isfinite(noiseDb) ? std::pow(10, noiseDb / 20) * std::sqrt(3.0) : 0;
  for (int i = 0; i < static_cast<int>(seconds * kRate); ++i) {
    seed = seed * 1103515245u + 12345u;
    const double n = ((seed >> 16) & 0x7fff) / 16384.0 - 1.0;
    out.push_back(static_cast<int16_t>(std::lround(32767 * (tone * std::sin(2 * M_PI * 440 * i / kRate) + noise * n))));
  }
  return out;
}

}  // namespace

class TestSpeechListener : public QObject {
  Q_OBJECT

 private slots:
  void hearsSpeech_data();
  void hearsSpeech();
  void listensAgainWithTheSameFloor();
};

void TestSpeechListener::hearsSpeech_data() {
  QTest::addColumn<double>("noiseDb");   // the room
  QTest::addColumn<double>("silence");   // seconds before speech
  QTest::addColumn<double>("speechDb");
  QTest::addColumn<int>("state");
  QTest::addColumn<double>("floor");     // the noise floor measured (dBFS), within 2 dB
  QTest::addColumn<double>("held");      // seconds held when speech is heard
  const double none = -std::numeric_limits<double>::infinity();
  QTest::newRow("a quiet room, then speech")
      << -60.0 << 1.0 << -20.0 << int(SpeechListener::State::Speech) << -60.0 << 0.3 + 0.01 + 0.5;
  QTest::newRow("digital silence: the lowest threshold")
      << none << 1.0 << -40.0 << int(SpeechListener::State::Speech) << SpeechListener::kSilentFloorDbfs << 0.81;
  QTest::newRow("speech while the noise is measured")
      << -60.0 << 0.2 << -20.0 << int(SpeechListener::State::Speech) << -60.0 << 0.2 + 0.5;
  QTest::newRow("a whisper under the threshold is no speech")
      << -50.0 << 1.0 << -40.0 << int(SpeechListener::State::Listening) << -50.0 << 0.0;
  QTest::newRow("a room too noisy")
      << -30.0 << 1.0 << -20.0 << int(SpeechListener::State::TooNoisy) << -30.0 << 0.0;
}

void TestSpeechListener::hearsSpeech() {
  QFETCH(double, noiseDb);
  QFETCH(double, silence);
  QFETCH(double, speechDb);
  QFETCH(int, state);
  QFETCH(double, floor);
  QFETCH(double, held);
  SpeechListener listener(kRate, 1);
  std::vector<int16_t> fed = Sound(silence, -std::numeric_limits<double>::infinity(), noiseDb);
  const std::vector<int16_t> speech = Sound(0.5, speechDb, noiseDb);
  fed.insert(fed.end(), speech.begin(), speech.end());
  // In buffers that split windows, as a sound source gives them.
  for (size_t at = 0; at < fed.size(); at += 333)
    listener.Add(fed.data() + at, static_cast<int64_t>(std::min<size_t>(333, fed.size() - at)));
  QCOMPARE(int(listener.Current()), state);
  QVERIFY2(std::fabs(listener.NoiseFloorDbfs() - floor) < 2, qPrintable(QString::number(listener.NoiseFloorDbfs())));
  if (listener.Current() != SpeechListener::State::Speech) return;
  const double seconds = static_cast<double>(listener.Held().size()) / kRate;
  QVERIFY2(std::fabs(seconds - held) <= 0.011, qPrintable(QString::number(seconds)));
  // The held sound begins before the speech: its first syllable is whole.
  const size_t speechAt = listener.Held().size() - speech.size();
  QVERIFY(speechAt >= static_cast<size_t>(std::min(silence, SpeechListener::kPreRollSeconds) * kRate) - 1);
}

void TestSpeechListener::listensAgainWithTheSameFloor() {
  SpeechListener listener(kRate, 2);
  std::vector<int16_t> room = Sound(0.6, -std::numeric_limits<double>::infinity(), -62);
  std::vector<int16_t> stereo;
  for (int16_t s : room) stereo.insert(stereo.end(), {s, s});
  listener.Add(stereo.data(), static_cast<int64_t>(room.size()));
  QCOMPARE(listener.Current(), SpeechListener::State::Listening);
  const double floor = listener.NoiseFloorDbfs();
  std::vector<int16_t> loud(2 * kRate / 10, 8000);
  QCOMPARE(listener.Add(loud.data(), kRate / 10), SpeechListener::State::Speech);
  listener.Listen();
  QCOMPARE(listener.Current(), SpeechListener::State::Listening);
  QVERIFY(listener.Held().empty());
  QCOMPARE(listener.NoiseFloorDbfs(), floor);
  // Listening again needs no new measure: the next loud window is speech.
  QCOMPARE(listener.Add(loud.data(), kRate / 100), SpeechListener::State::Speech);
}

QTEST_GUILESS_MAIN(TestSpeechListener)
#include "tst_speech_listener.moc"
