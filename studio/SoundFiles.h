// Reading sound files for the studio: a waveform to draw, samples to play.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// The waveform of a sound file, for drawing: for each of `columns` equal
// slices of the file, the lowest and the highest sample of any channel
// (full scale 1.0). Read a block at a time. Empty when the file cannot be read.
struct Waveform {
  std::vector<float> low;
  std::vector<float> high;
  double duration = 0;  // seconds
};
Waveform ReadWaveform(const std::string& path, int columns);

// Reads a sound file as interleaved 16-bit samples, a block at a time, for
// playing it back.
class SoundReader {
 public:
  SoundReader();
  ~SoundReader();
  SoundReader(const SoundReader&) = delete;
  SoundReader& operator=(const SoundReader&) = delete;
  bool Open(const std::string& path, std::string& error);
  int Rate() const { return rate_; }
  int Channels() const { return channels_; }
  // Up to `frames` frames into `samples`; the number read, 0 at the end.
  int64_t Read(int16_t* samples, int64_t frames);

 private:
  void* file_ = nullptr;  // SNDFILE*
  std::vector<float> buffer_;
  int rate_ = 0;
  int channels_ = 0;
};
