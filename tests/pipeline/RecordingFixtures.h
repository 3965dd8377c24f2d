// Recordings made by the tests with libsndfile: tones, silence, noise and
// clicks in any format libsndfile writes, plus files that are not audio.
#pragma once

#include <sndfile.h>

#include <QByteArray>
#include <QString>

#include <cmath>
#include <cstdint>
#include <fstream>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "PromptTable.h"

namespace fixture {

constexpr int kWav16 = SF_FORMAT_WAV | SF_FORMAT_PCM_16;

inline double Amplitude(double db) { return std::pow(10.0, db / 20); }

// A sine of `peakDb` (dBFS) at `hz`, frame by frame.
inline std::function<double(int64_t)> Tone(int rate, double peakDb, double hz = 440) {
  return [=](int64_t frame) { return Amplitude(peakDb) * std::sin(2 * M_PI * hz * frame / rate); };
}

// White noise of `rmsDb` (dBFS RMS), the same every run.
inline std::function<double(int64_t)> Noise(double rmsDb) {
  auto engine = std::make_shared<std::mt19937>(7);
  auto normal = std::make_shared<std::normal_distribution<double>>(0.0, Amplitude(rmsDb));
  return [=](int64_t) { return (*normal)(*engine); };
}

inline std::function<double(int64_t)> Silence() {
  return [](int64_t) { return 0.0; };
}

// Pieces one after another: each plays `seconds` of its signal.
struct Piece {
  double seconds;
  std::function<double(int64_t)> signal;
};

// Writes `pieces` to `path`, the same sample on every channel. `override`
// may replace single samples: it gets the frame and the sample and returns
// the sample to write. False when libsndfile cannot write the file.
inline bool WriteSound(const std::string& path, int format, int rate, int channels,
                       const std::vector<Piece>& pieces,
                       const std::function<double(int64_t, double)>& override = {}) {
  SF_INFO info{};
  info.samplerate = rate;
  info.channels = channels;
  info.format = format;
  SNDFILE* file = sf_open(path.c_str(), SFM_WRITE, &info);
  if (!file) return false;
  std::vector<double> samples;
  int64_t at = 0;
  for (const Piece& piece : pieces) {
    const auto frames = static_cast<int64_t>(std::llround(piece.seconds * rate));
    for (int64_t f = 0; f < frames; ++f, ++at) {
      double value = piece.signal(f);
      if (override) value = override(at, value);
      samples.insert(samples.end(), static_cast<size_t>(channels), value);
    }
  }
  const auto frames = static_cast<sf_count_t>(samples.size() / static_cast<size_t>(channels));
  const bool ok = sf_writef_double(file, samples.data(), frames) == frames;
  return sf_close(file) == 0 && ok;
}

// A one-second tone of -16 dBFS, mono 22050 Hz: the clean recording.
inline bool WriteClean(const std::string& path, int format = kWav16, int rate = 22050, int channels = 1) {
  return WriteSound(path, format, rate, channels, {{1.0, Tone(rate, -16)}});
}

// `path` as bytes, whatever its encoding.
inline bool WriteBytes(const std::string& path, const QByteArray& bytes) {
  std::ofstream file(path, std::ios::binary | std::ios::trunc);
  file.write(bytes.constData(), bytes.size());
  file.close();
  return !file.fail();
}

// A WAV whose header stops inside a metadata chunk: "RIFF", "WAVE", a valid
// "fmt " chunk, then a "LIST" chunk announced with 4000 bytes of which only
// 100 are there, and no "data" chunk. 148 bytes, so it counts as present.
inline QByteArray TruncatedHeader() {
  QByteArray out;
  auto u32 = [&](quint32 v) { for (int i = 0; i < 4; ++i) out.append(char((v >> (8 * i)) & 0xff)); };
  auto u16 = [&](quint16 v) { for (int i = 0; i < 2; ++i) out.append(char((v >> (8 * i)) & 0xff)); };
  out += "RIFF";
  u32(4 + 24 + 8 + 4000 + 8 + 44100);
  out += "WAVEfmt ";
  u32(16);
  u16(1);
  u16(1);
  u32(22050);
  u32(44100);
  u16(2);
  u16(16);
  out += "LIST";
  u32(4000);
  out += "INFO";
  out += QByteArray(96, 'x');
  return out;
}

// The 59 clean recordings under the named (After.wav ...) or the numbered names.
inline bool WriteCleanSet(const std::string& folder, bool named = true) {
  for (int k = 1; k <= kPromptCount; ++k)
    if (!WriteClean(folder + (named ? WavName(k) : NumberedName(k)))) return false;
  return true;
}

}  // namespace fixture
