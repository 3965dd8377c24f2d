// Reading sound files for the studio's waveform and playback.
#include "SoundFiles.h"

#include <sndfile.h>

#include <algorithm>
#include <cmath>

#include "Catalogue.h"

// Sound files are read here through libsndfile as floats, in two ways. ReadWaveform goes through a
// whole file once, folding its samples into columns, and closes it. SoundReader keeps its file
// open from Open until it is destroyed, and each Read goes on from where the last one ended,
// turning the floats into 16-bit samples.
Waveform ReadWaveform(const std::string& path, int columns) {
  Waveform wave;
  if (columns <= 0) return wave;
  SF_INFO info{};
  SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
  if (!file) return wave;
  if (info.channels < 1 || info.samplerate < 1 || info.frames <= 0) {
    sf_close(file);
    return wave;
  }
  wave.duration = static_cast<double>(info.frames) / info.samplerate;
  // Starting from 0 keeps low at or below zero and high at or above it; a column that gets no
  // frame, when there are more columns than frames, stays flat.
  wave.low.assign(static_cast<size_t>(columns), 0.f);
  wave.high.assign(static_cast<size_t>(columns), 0.f);
  const int channels = info.channels;
  const sf_count_t blockFrames = std::max<sf_count_t>(1, 16384 / channels);
  std::vector<float> block(static_cast<size_t>(blockFrames * channels));
  sf_count_t at = 0;
  for (;;) {
    const sf_count_t got = sf_readf_float(file, block.data(), blockFrames);
    if (got <= 0) break;
    for (sf_count_t f = 0; f < got; ++f, ++at) {
      // With 1000 frames and 100 columns, frame 999 falls in column 99. The min keeps the index in
      // range if more frames arrive than the header declared.
      const auto column = static_cast<size_t>(std::min<sf_count_t>(columns - 1, at * columns / info.frames));
      for (int c = 0; c < channels; ++c) {
        const float v = block[static_cast<size_t>(f * channels + c)];
        wave.low[column] = std::min(wave.low[column], v);
        wave.high[column] = std::max(wave.high[column], v);
      }
    }
  }
  sf_close(file);
  return wave;
}

SoundReader::SoundReader() = default;

SoundReader::~SoundReader() {
  if (file_) sf_close(static_cast<SNDFILE*>(file_));
}

bool SoundReader::Open(const std::string& path, std::string& error) {
  SF_INFO info{};
  SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
  if (!file) {
    // With no handle to ask, a null one gives the reason of the failed open.
    error = sf_strerror(nullptr);
    return false;
  }
  if (info.channels < 1 || info.samplerate < 1) {
    sf_close(file);
    error = Tr("il file non ha canali audio o non ha una frequenza");
    return false;
  }
  // Kept only after the checks, so a failed Open leaves nothing new for Read or the destructor.
  file_ = file;
  rate_ = info.samplerate;
  channels_ = info.channels;
  return true;
}

int64_t SoundReader::Read(int16_t* samples, int64_t frames) {
  if (!file_ || frames <= 0) return 0;
  buffer_.resize(static_cast<size_t>(frames * channels_));
  const sf_count_t got = sf_readf_float(static_cast<SNDFILE*>(file_), buffer_.data(), frames);
  if (got <= 0) return 0;
  const auto count = static_cast<size_t>(got * channels_);
  for (size_t i = 0; i < count; ++i) {
    // 0.5 becomes 16384 and -1.0 becomes -32768, but 1.0 would be 32768, one too many for 16 bits.
    // Float files can also go beyond full scale, hence the clamp before the cast.
    const double value = std::nearbyint(static_cast<double>(buffer_[i]) * 32768);
    samples[i] = static_cast<int16_t>(std::clamp(value, -32768.0, 32767.0));
  }
  return got;
}
