// Where the sound of a recording lies: the one silence rule behind the
// check's silence figures, the trimming of prepared copies and the trim
// points of a take.
//
// A recording is cut into windows of 10 ms (rate / 100 frames, rounded down;
// the last window may be shorter). A window is silence when its RMS lies more
// than 40 dB below the recording's own sample peak in every channel, and
// always when it lies below -80 dBFS. The sound runs from the start of the
// first window that is not silence to the end of the last one; a recording
// without such a window is empty. Being relative to the peak, the rule finds
// the sound of a quiet but clean recording as it does of a loud one.
#pragma once

#include <cstdint>
#include <deque>
#include <vector>

inline constexpr int kSilenceWindowsPerSecond = 100;
inline constexpr double kSilenceBelowPeakDb = 40;  // window RMS this far below the peak is silence
inline constexpr double kSilenceFloorDbfs = -80;   // window RMS below it is always silence

// Frames [start, end) of a recording.
struct SoundSpan {
  int64_t start = 0;
  int64_t end = 0;
  bool Empty() const { return end <= start; }
};

// Finds the sound of a recording fed in order, a block at a time. Only the
// windows that may still turn out to be the first or the last sound are
// kept, so memory stays small however long the recording is.
class SoundFinder {
 public:
  SoundFinder(int rate, int channels);

  // Interleaved frames, full scale 1.0.
  void Add(const float* samples, int64_t frames);

  // Where the sound lies in all that was added; empty when there is none.
  // Call it after the last Add.
  SoundSpan Span();

  // The highest sample magnitude of any channel so far.
  float Peak() const { return peak_; }
  // Frames per window.
  int64_t WindowFrames() const { return window_; }

 private:
  struct Window {
    double level;  // mean square of the loudest channel
    int64_t start;
    int64_t end;
  };

  void EndWindow();
  // Mean square at or above which a window is sound, for the peak so far.
  // It only rises, so a window below it can be forgotten for good.
  double Threshold() const;
  void Forget(double threshold);

  int channels_;
  int64_t window_;
  int64_t frames_ = 0;
  float peak_ = 0;
  int64_t windowFill_ = 0;
  std::vector<double> windowSum_;  // sum of squares of the current window, per channel
  // Candidates for the first sound: each louder than every window before it.
  std::deque<Window> rising_;
  // Candidates for the last sound: each louder than every window after it.
  std::vector<Window> falling_;
};

// The sound of a recording held in memory: interleaved frames, full scale 1.0.
SoundSpan FindSound(const float* samples, int64_t frames, int rate, int channels);
