// The take recorder: buffers in, file, levels and slices out.
#include "TakeRecorder.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "Recordings.h"

namespace {

// One sample of `format` at `data` as 16 bits.
int16_t ToInt16(const char* data, QAudioFormat::SampleFormat format) {
  switch (format) {
    case QAudioFormat::UInt8:
      // Unsigned bytes have their silence at 128: 128 gives 0, 255 gives 32512 and 0 gives -32768.
      return static_cast<int16_t>((static_cast<int>(static_cast<unsigned char>(*data)) - 128) << 8);
    case QAudioFormat::Int32: {
      int32_t v;
      // Copied rather than read through a cast pointer, since the bytes need not be aligned for
      // the type.
      std::memcpy(&v, data, sizeof v);
      return static_cast<int16_t>(v >> 16);
    }
    case QAudioFormat::Float: {
      float v;
      std::memcpy(&v, data, sizeof v);
      // 0.5 becomes 16384. Full scale 1.0 would be 32768, one more than 16 bits can hold, so it is
      // clamped to 32767.
      return static_cast<int16_t>(std::clamp(std::nearbyint(static_cast<double>(v) * 32768), -32768.0, 32767.0));
    }
    default: {
      int16_t v;
      std::memcpy(&v, data, sizeof v);
      return v;
    }
  }
}

// The finder is asked where the sound lies at most this often (windows).
constexpr int64_t kWatchWindows = 10;

}  // namespace

// The times in seconds become whole frames here: at 44100 Hz a slice is 441 frames. An endSilence
// of 0 or less gives 0 frames, which turns off the end of speech in Watch.
TakeRecorder::TakeRecorder(std::unique_ptr<Take> take, const QAudioFormat& format, double maxSeconds,
                           double endSilence, QObject* parent)
    : QIODevice(parent),
      take_(std::move(take)),
      format_(format),
      limit_(static_cast<int64_t>(std::llround(maxSeconds * format.sampleRate()))),
      endSilenceFrames_(endSilence > 0 ? static_cast<int64_t>(std::llround(endSilence * format.sampleRate())) : 0),
      finder_(format.sampleRate(), std::max(1, format.channelCount())),
      sliceFrames_(std::max<int64_t>(1, std::llround(kSliceSeconds * format.sampleRate()))) {
  // QIODevice refuses writes to a device that is not open.
  open(QIODevice::WriteOnly);
}

TakeRecorder::~TakeRecorder() = default;

// Peak and mean start afresh at each call, but clipped_ is left set for the rest of the take.
// samples_ counts the samples of all channels, so the RMS is taken over them together.
TakeRecorder::Levels TakeRecorder::TakeLevels() {
  Levels levels;
  levels.peak = peak_;
  levels.rms = samples_ > 0 ? static_cast<float>(std::sqrt(squares_ / static_cast<double>(samples_))) : 0.f;
  levels.clipped = clipped_;
  peak_ = 0;
  squares_ = 0;
  samples_ = 0;
  return levels;
}

std::vector<std::pair<float, float>> TakeRecorder::TakeSlices() {
  std::vector<std::pair<float, float>> out;
  out.swap(slices_);
  return out;
}

bool TakeRecorder::HasSound() { return !finder_.Span().Empty(); }

int64_t TakeRecorder::SoundStart() { return finder_.Span().start; }

int64_t TakeRecorder::SoundEnd() { return finder_.Span().end; }

std::unique_ptr<Take> TakeRecorder::Finish() {
  // Closed first, so that a late write from the source is refused. take_ is null afterwards, which
  // the accessors in the header check for.
  close();
  return std::move(take_);
}

qint64 TakeRecorder::writeData(const char* data, qint64 size) {
  const int frameBytes = format_.bytesPerFrame();
  // The full size is returned even when nothing is kept, so that the source does not see a short
  // write or an error.
  if (!take_ || frameBytes <= 0 || size <= 0) return size;
  // Whatever comes after the take has ended is taken and dropped.
  if (full_ || speechEnded_ || take_->WriteFailed()) return size;
  // A buffer may end inside a frame. With 4-byte frames and nothing carried over, 10 bytes give 2
  // frames, and the last 2 bytes wait for the next call.
  carry_.insert(carry_.end(), data, data + size);
  int64_t frames = static_cast<int64_t>(carry_.size()) / frameBytes;
  const size_t used = static_cast<size_t>(frames) * static_cast<size_t>(frameBytes);
  // Cuts the buffer at the limit, so the take never runs past it.
  frames = std::min(frames, limit_ - take_->Frames());
  const int channels = format_.channelCount();
  const int16_t* samples;
  if (format_.sampleFormat() == QAudioFormat::Int16) {
    convert_.resize(static_cast<size_t>(frames * channels));
    std::memcpy(convert_.data(), carry_.data(), convert_.size() * sizeof(int16_t));
  } else {
    const auto sampleBytes = static_cast<size_t>(format_.bytesPerSample());
    convert_.resize(static_cast<size_t>(frames * channels));
    for (size_t i = 0; i < convert_.size(); ++i) convert_[i] = ToInt16(carry_.data() + i * sampleBytes, format_.sampleFormat());
  }
  samples = convert_.data();
  // `used` was computed before the cut at the limit, so frames beyond the limit are thrown away
  // here too.
  carry_.erase(carry_.begin(), carry_.begin() + static_cast<std::ptrdiff_t>(used));
  Consume(samples, frames);
  return size;
}

// Updates the meter and the slices before the file is written, so they include a buffer whose
// write then fails.
void TakeRecorder::Consume(const int16_t* samples, int64_t frames) {
  const int channels = format_.channelCount();
  for (int64_t f = 0; f < frames; ++f) {
    const int16_t* frame = samples + f * channels;
    for (int c = 0; c < channels; ++c) {
      const float v = frame[c] / 32768.f;
      const float magnitude = std::fabs(v);
      peak_ = std::max(peak_, magnitude);
      squares_ += static_cast<double>(v) * v;
      sliceLow_ = std::min(sliceLow_, v);
      sliceHigh_ = std::max(sliceHigh_, v);
      if (magnitude >= static_cast<float>(kClipLevel)) clipped_ = true;
    }
    samples_ += channels;
    if (++sliceFill_ == sliceFrames_) {
      slices_.emplace_back(sliceLow_, sliceHigh_);
      sliceFill_ = 0;
      // Starting from 0 means that each slice includes the zero line: samples between 0.2 and 0.5
      // give the pair 0 and 0.5.
      sliceLow_ = sliceHigh_ = 0;
    }
  }
  if (!take_->Append(samples, frames)) {
    // Sent once only; the frames are not passed to Watch, as they are not in the take.
    if (!failedSent_) {
      failedSent_ = true;
      emit WriteFailedNow();
    }
    return;
  }
  Watch(samples, frames);
  // Comes after Watch, so one buffer can send SpeechEndedNow and then LimitReached.
  if (take_->Frames() >= limit_ && !full_) {
    full_ = true;
    emit LimitReached();
  }
}

// Feeds the silence rule whole windows at a time, and asks it where the
// sound lies every few windows: that many frames of silence after sound end
// the take.
void TakeRecorder::Watch(const int16_t* samples, int64_t frames) {
  const int channels = format_.channelCount();
  const int64_t every = finder_.WindowFrames() * kWatchWindows;
  while (frames > 0 && !speechEnded_) {
    // Splits the buffer so that watched_ lands exactly on each multiple of `every`. With windows
    // of 480 frames that is 4800: at 4700 watched, a buffer of 300 goes in as 100 and then 200.
    const int64_t n = std::min(frames, every - watched_ % every);
    floats_.resize(static_cast<size_t>(n * channels));
    for (size_t i = 0; i < floats_.size(); ++i) floats_[i] = samples[i] / 32768.f;
    finder_.Add(floats_.data(), n);
    watched_ += n;
    samples += n * channels;
    frames -= n;
    if (endSilenceFrames_ > 0 && watched_ % every == 0) {
      const SoundSpan span = finder_.Span();
      // At 48000 Hz with 2 seconds of silence asked for, sound ending at frame 48000 ends the take
      // at the first check from frame 144000 on. Silence before any sound does not count. The
      // buffer is already in the file, so the surplus is cut when the take is dealt with.
      if (!span.Empty() && watched_ - span.end >= endSilenceFrames_) {
        speechEnded_ = true;
        emit SpeechEndedNow();
      }
    }
  }
}
