// The listener: windows of 10 ms, their RMS against the room's noise.
#include "SpeechListener.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

double Dbfs(double meanSquare) {
  return meanSquare > 0 ? 10 * std::log10(meanSquare) : -std::numeric_limits<double>::infinity();
}

}  // namespace

SpeechListener::SpeechListener(int rate, int channels)
    : channels_(std::max(1, channels)),
      windowFrames_(std::max<int64_t>(1, rate / 100)),
      preRollFrames_(static_cast<int64_t>(kPreRollSeconds * rate)) {}

void SpeechListener::Listen() {
  held_.clear();
  squares_ = 0;
  fill_ = 0;
  if (state_ == State::Speech) state_ = State::Listening;
}

SpeechListener::State SpeechListener::Add(const int16_t* samples, int64_t frames) {
  for (int64_t f = 0; f < frames; ++f) {
    const int16_t* frame = samples + f * channels_;
    held_.insert(held_.end(), frame, frame + channels_);
    if (state_ == State::Speech) continue;
    // The loudest channel's mean square makes the window's level.
    double loudest = 0;
    for (int c = 0; c < channels_; ++c) loudest = std::max(loudest, double(frame[c]) * frame[c]);
    squares_ += loudest / (32768.0 * 32768.0);
    if (++fill_ == windowFrames_) EndWindow();
  }
  return state_;
}

void SpeechListener::EndWindow() {
  const double level = Dbfs(squares_ / static_cast<double>(fill_));
  squares_ = 0;
  fill_ = 0;
  const auto heldFrames = static_cast<int64_t>(held_.size()) / channels_;
  if (state_ == State::Measuring) {
    levels_.push_back(level);
    if (static_cast<double>(heldFrames) >= kNoiseSeconds * static_cast<double>(windowFrames_) * 100) Measured();
    return;
  }
  if (state_ == State::TooNoisy) {
    held_.clear();
    return;
  }
  if (level >= threshold_) {
    // Speech: the take begins with the pre-roll before this window.
    const int64_t keep = std::min(heldFrames, windowFrames_ + preRollFrames_);
    held_.erase(held_.begin(), held_.end() - keep * channels_);
    state_ = State::Speech;
    return;
  }
  // Only the pre-roll is worth holding while nothing is said.
  if (heldFrames > preRollFrames_) held_.erase(held_.begin(), held_.end() - preRollFrames_ * channels_);
}

void SpeechListener::Measured() {
  // The quieter tenth of the windows is the room: a reader who started
  // speaking during the measure does not raise it.
  std::vector<double> sorted = levels_;
  std::sort(sorted.begin(), sorted.end());
  const double quiet = sorted[sorted.size() / 10];
  floor_ = std::max(quiet, kSilentFloorDbfs);
  threshold_ = std::max(floor_ + kMarginDb, kLowestThresholdDbfs);
  if (floor_ > kNoisiestFloorDbfs) {
    state_ = State::TooNoisy;
    held_.clear();
    return;
  }
  state_ = State::Listening;
  // Speech may have started during the measure: the first window loud
  // enough starts the take, with its pre-roll.
  for (size_t i = 0; i < levels_.size(); ++i) {
    if (levels_[i] < threshold_) continue;
    const int64_t start = std::max<int64_t>(0, static_cast<int64_t>(i) * windowFrames_ - preRollFrames_);
    held_.erase(held_.begin(), held_.begin() + start * channels_);
    state_ = State::Speech;
    break;
  }
  levels_.clear();
  if (state_ == State::Listening) {
    const auto heldFrames = static_cast<int64_t>(held_.size()) / channels_;
    if (heldFrames > preRollFrames_) held_.erase(held_.begin(), held_.end() - preRollFrames_ * channels_);
  }
}
