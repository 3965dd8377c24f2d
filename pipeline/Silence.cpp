// The silence rule, window by window.
#include "Silence.h"

#include <algorithm>
#include <cmath>

namespace {

double MeanSquare(double dbfs) { return std::pow(10.0, dbfs / 10); }

}  // namespace

SoundFinder::SoundFinder(int rate, int channels)
    : channels_(std::max(1, channels)),
      window_(std::max(1, rate / kSilenceWindowsPerSecond)),
      windowSum_(static_cast<size_t>(channels_), 0.0) {}

void SoundFinder::Add(const float* samples, int64_t frames) {
  for (int64_t f = 0; f < frames; ++f) {
    const float* frame = samples + f * channels_;
    for (int c = 0; c < channels_; ++c) {
      peak_ = std::max(peak_, std::fabs(frame[c]));
      windowSum_[c] += static_cast<double>(frame[c]) * frame[c];
    }
    ++frames_;
    if (++windowFill_ == window_) EndWindow();
  }
}

double SoundFinder::Threshold() const {
  const double peak = peak_;
  return std::max(MeanSquare(kSilenceFloorDbfs), peak * peak * MeanSquare(-kSilenceBelowPeakDb));
}

void SoundFinder::Forget(double threshold) {
  // rising_ grows louder towards its back, falling_ quieter towards its back.
  while (!rising_.empty() && rising_.front().level < threshold) rising_.pop_front();
  while (!falling_.empty() && falling_.back().level < threshold) falling_.pop_back();
}

void SoundFinder::EndWindow() {
  const double level = *std::max_element(windowSum_.begin(), windowSum_.end()) / windowFill_;
  const Window window{level, frames_ - windowFill_, frames_};
  std::fill(windowSum_.begin(), windowSum_.end(), 0.0);
  windowFill_ = 0;

  const double threshold = Threshold();
  Forget(threshold);
  if (level < threshold) return;
  // The first window to reach the final threshold is louder than all before
  // it; a window that is not is never the first sound.
  if (rising_.empty() || level > rising_.back().level) rising_.push_back(window);
  // Earlier windows no louder than this one are never the last sound.
  while (!falling_.empty() && falling_.back().level <= level) falling_.pop_back();
  falling_.push_back(window);
}

SoundSpan SoundFinder::Span() {
  if (windowFill_ > 0) EndWindow();
  Forget(Threshold());
  if (rising_.empty()) return {};
  return {rising_.front().start, falling_.back().end};
}

SoundSpan FindSound(const float* samples, int64_t frames, int rate, int channels) {
  SoundFinder finder(rate, channels);
  finder.Add(samples, frames);
  return finder.Span();
}
