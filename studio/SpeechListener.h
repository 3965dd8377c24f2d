// Listening for the start of speech, for the studio's continuous recording:
// the room's own noise is measured first, the level that counts as speech
// is set above it, and the sound just before speech starts is held so that
// the take begins a little before the first syllable. Plain C++, fed with
// the microphone's samples as they come.
#pragma once

#include <cstdint>
#include <vector>

class SpeechListener {
 public:
  // The noise is measured over this much sound when listening starts.
  static constexpr double kNoiseSeconds = 0.5;
  // A take starts this much before the window where speech was heard.
  static constexpr double kPreRollSeconds = 0.3;
  // Speech is a window this far above the noise...
  static constexpr double kMarginDb = 15;
  // ...and never quieter than this, however still the room.
  static constexpr double kLowestThresholdDbfs = -55;
  // A room noisier than this leaves too little room for speech.
  static constexpr double kNoisiestFloorDbfs = -35;
  // The quietest a noise floor is shown: a 16-bit sample's least step.
  static constexpr double kSilentFloorDbfs = -96;

  enum class State { Measuring, Listening, TooNoisy, Speech };

  SpeechListener(int rate, int channels);

  // Interleaved 16-bit frames, in order. Returns the state after them.
  State Add(const int16_t* samples, int64_t frames);
  State Current() const { return state_; }
  // Listens again with the same noise floor (a take has ended); the held
  // sound is dropped.
  void Listen();

  // The room's noise (RMS of its quieter windows, dBFS) and the level of a
  // window that counts as speech; valid once measured.
  double NoiseFloorDbfs() const { return floor_; }
  double ThresholdDbfs() const { return threshold_; }
  // Once speech has started: the samples the take begins with, the pre-roll
  // before speech and everything fed after it (interleaved).
  const std::vector<int16_t>& Held() const { return held_; }

 private:
  void EndWindow();
  void Measured();

  int channels_;
  int64_t windowFrames_;
  int64_t preRollFrames_;
  State state_ = State::Measuring;
  double floor_ = kSilentFloorDbfs;
  double threshold_ = kLowestThresholdDbfs;
  std::vector<int16_t> held_;       // since listening started (measuring) or the pre-roll
  std::vector<double> levels_;      // dBFS of each window while measuring
  double squares_ = 0;
  int64_t fill_ = 0;                // frames in the window being summed
};
