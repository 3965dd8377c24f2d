// Finding, measuring and preparing the recordings of a voice.
#include "Recordings.h"

#include <ebur128.h>
#include <sndfile.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <limits>
#include <memory>
#include <optional>
#include <system_error>

#include "Catalogue.h"
#include "Files.h"
#include "SystemReason.h"
#include "Workspace.h"

namespace {

constexpr double kNoLevel = -HUGE_VAL;

// Samples read per block, whatever the channel count.
constexpr sf_count_t kBlockSamples = 16384;

double Db(double linear) { return linear > 0 ? 20 * std::log10(linear) : kNoLevel; }
double Linear(double db) { return std::pow(10.0, db / 20); }

// libsndfile's reason for `code` in the user's words; its own text, which is
// English, only where it tells more than the kind of fault (which fault a
// damaged file has).
std::string SoundFileReason(int code, const char* libraryText) {
  switch (code) {
    case SF_ERR_UNRECOGNISED_FORMAT:
      return Tr("formato non riconosciuto");
    case SF_ERR_SYSTEM:
      return errno != 0 ? SystemReason(errno) : std::string(Tr("errore di sistema"));
    case SF_ERR_MALFORMED_FILE:
      return Tr("file danneggiato");
    case SF_ERR_UNSUPPORTED_ENCODING:
      return Tr("codifica non supportata");
    default:
      return Fill(Tr("file audio danneggiato (%1)"), {libraryText});
  }
}

// An open sound file; closed when it goes.
class SoundFile {
 public:
  SoundFile() = default;
  SoundFile(const SoundFile&) = delete;
  SoundFile& operator=(const SoundFile&) = delete;
  ~SoundFile() {
    if (file_) sf_close(file_);
  }

  // False with libsndfile's reason.
  bool OpenRead(const std::string& path, std::string& error) {
    info_ = {};
    errno = 0;
    file_ = sf_open(path.c_str(), SFM_READ, &info_);
    if (!file_) {
      error = SoundFileReason(sf_error(nullptr), sf_strerror(nullptr));
      return false;
    }
    if (info_.channels < 1 || info_.samplerate < 1) {
      error = Tr("nessun canale audio o nessuna frequenza di campionamento");
      return false;
    }
    return true;
  }

  bool OpenWrite(const std::string& path, int rate, int channels, std::string& error) {
    info_ = {};
    info_.samplerate = rate;
    info_.channels = channels;
    info_.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
    errno = 0;
    file_ = sf_open(path.c_str(), SFM_WRITE, &info_);
    if (!file_) error = SoundFileReason(sf_error(nullptr), sf_strerror(nullptr));
    return file_ != nullptr;
  }

  // Closes now; false with the reason when closing failed.
  bool Close(std::string& error) {
    const int rc = sf_close(file_);
    file_ = nullptr;
    if (rc != 0) error = SoundFileReason(rc, sf_error_number(rc));
    return rc == 0;
  }

  SNDFILE* get() const { return file_; }
  const SF_INFO& info() const { return info_; }
  std::string Error() const { return SoundFileReason(sf_error(file_), sf_strerror(file_)); }

 private:
  SNDFILE* file_ = nullptr;
  SF_INFO info_{};
};

std::string FormatName(int format) {
  auto name = [](int code) -> std::string {
    SF_FORMAT_INFO info{};
    info.format = code;
    if (sf_command(nullptr, SFC_GET_FORMAT_INFO, &info, sizeof info) != 0 || !info.name) return "?";
    return info.name;
  };
  return name(format & SF_FORMAT_TYPEMASK) + ", " + name(format & SF_FORMAT_SUBMASK);
}

struct EbuDeleter {
  void operator()(ebur128_state* state) const { ebur128_destroy(&state); }
};

// Samples fed a block at a time; keeps only running figures.
class Meter {
 public:
  // False when the loudness meter cannot take this rate and channel count.
  bool Start(int rate, int channels) {
    rate_ = rate;
    channels_ = channels;
    ebu_.reset(ebur128_init(static_cast<unsigned>(channels), static_cast<unsigned long>(rate),
                            EBUR128_MODE_I | EBUR128_MODE_HISTOGRAM));
    sound_.emplace(rate, channels);
    clipRun_.assign(static_cast<size_t>(channels), 0);
    return ebu_ != nullptr;
  }

  // Interleaved frames, full scale 1.0.
  bool Add(const float* samples, int64_t frames) {
    for (int64_t f = 0; f < frames; ++f) {
      const float* frame = samples + f * channels_;
      for (int c = 0; c < channels_; ++c) {
        if (std::fabs(frame[c]) >= kClipLevel) {
          // Counted up to the length of a run only, so a long run cannot overflow.
          if (clipRun_[c] < kClipRunSamples && ++clipRun_[c] == kClipRunSamples) {
            if (clipRuns_ == 0) firstClip_ = frames_ + f - (kClipRunSamples - 1);
            ++clipRuns_;
          }
        } else {
          clipRun_[c] = 0;
        }
      }
    }
    sound_->Add(samples, frames);
    frames_ += frames;
    return ebur128_add_frames_float(ebu_.get(), samples, static_cast<size_t>(frames)) == EBUR128_SUCCESS;
  }

  // Frames per silence window.
  int64_t Window() const { return sound_->WindowFrames(); }

  // The figures, once every frame has been added.
  void Finish(RecordingMeasure& m) {
    m.frames = frames_;
    m.rate = rate_;
    m.channels = channels_;
    m.duration = static_cast<double>(frames_) / rate_;
    m.peakDbfs = Db(sound_->Peak());
    m.clippingRuns = clipRuns_;
    m.firstClip = clipRuns_ > 0 ? static_cast<double>(firstClip_) / rate_ : 0;
    m.sound = sound_->Span();
    const int64_t leading = m.sound.Empty() ? frames_ : m.sound.start;
    const int64_t trailing = m.sound.Empty() ? frames_ : frames_ - m.sound.end;
    m.leadingSilence = static_cast<double>(leading) / rate_;
    m.trailingSilence = static_cast<double>(trailing) / rate_;
    Loudness(m);
  }

 private:
  void Loudness(RecordingMeasure& m) {
    double lufs = kNoLevel;
    m.loudnessMethod = LoudnessMethod::None;
    if (frames_ >= std::llround(kGatingBlockSeconds * rate_)) {
      if (ebur128_loudness_global(ebu_.get(), &lufs) == EBUR128_SUCCESS)
        m.loudnessMethod = LoudnessMethod::Integrated;
    } else {
      // Too short for a gating block: the mean square of the whole file,
      // K-weighted, from the meter's own buffer of the last 400 ms.
      const auto ms = static_cast<unsigned long>(frames_ * 1000 / rate_);
      if (ms > 0 && ebur128_loudness_window(ebu_.get(), ms, &lufs) == EBUR128_SUCCESS)
        m.loudnessMethod = LoudnessMethod::WholeFile;
    }
    m.loudnessLufs = std::isfinite(lufs) ? lufs : kNoLevel;
  }

  std::unique_ptr<ebur128_state, EbuDeleter> ebu_;
  std::optional<SoundFinder> sound_;
  int rate_ = 0;
  int channels_ = 0;
  int64_t frames_ = 0;
  std::vector<int> clipRun_;  // samples at clip level in a row, per channel
  int64_t clipRuns_ = 0;
  int64_t firstClip_ = 0;
};

// Starts `meter` for a file of `rate` and `channels`; false with the reason.
bool StartMeter(Meter& meter, int rate, int channels, std::string& error) {
  if (meter.Start(rate, channels)) return true;
  error = Fill(Tr("impossibile misurare la loudness a %1 Hz con %2 canali"),
               {std::to_string(rate), std::to_string(channels)});
  return false;
}

// Feeds `count` frames from the file's current position into the meter
// (all that remain when count < 0). False with the reason on a read failure.
bool MeterFrames(SoundFile& file, Meter& meter, int64_t count, std::string& error) {
  const int channels = file.info().channels;
  const sf_count_t blockFrames = std::max<sf_count_t>(1, kBlockSamples / channels);
  std::vector<float> block(static_cast<size_t>(blockFrames * channels));
  for (;;) {
    sf_count_t want = blockFrames;
    if (count >= 0) want = std::min<sf_count_t>(want, count);
    if (want == 0) break;
    const sf_count_t got = sf_readf_float(file.get(), block.data(), want);
    if (got < 0 || sf_error(file.get()) != SF_ERR_NO_ERROR) {
      error = file.Error();
      return false;
    }
    if (got == 0) break;
    if (!meter.Add(block.data(), got)) {
      error = Tr("misura della loudness fallita");
      return false;
    }
    if (count >= 0) count -= got;
  }
  return true;
}

// Opens `path` and measures all of it. `meter` is left holding the figures
// of the whole file.
bool MeasureFile(const std::string& path, SoundFile& file, Meter& meter, RecordingMeasure& m) {
  if (!file.OpenRead(path, m.error)) return false;
  m.rate = file.info().samplerate;
  m.channels = file.info().channels;
  m.format = FormatName(file.info().format);
  if (!StartMeter(meter, m.rate, m.channels, m.error)) return false;
  if (!MeterFrames(file, meter, -1, m.error)) return false;
  meter.Finish(m);
  return true;
}

std::string Unreadable(const std::string& path, const std::string& reason) {
  return Fill(Tr("%1: file wav illeggibile (%2)"), {path, reason});
}

double Median(std::vector<double> values) {
  if (values.empty()) return std::numeric_limits<double>::quiet_NaN();
  std::sort(values.begin(), values.end());
  const size_t mid = values.size() / 2;
  return values.size() % 2 ? values[mid] : (values[mid - 1] + values[mid]) / 2;
}

}  // namespace

RecordingMeasure MeasureRecording(const std::string& path) {
  RecordingMeasure m;
  m.peakDbfs = m.loudnessLufs = kNoLevel;
  m.present = RecordingPresent(path);
  if (!m.present) return m;
  SoundFile file;
  Meter meter;
  m.readable = MeasureFile(path, file, meter, m);
  return m;
}

const char* ProblemCode(Problem problem) {
  switch (problem) {
    case Problem::Missing: return "missing";
    case Problem::Unreadable: return "unreadable";
    case Problem::LowRate: return "low-rate";
    case Problem::Channels: return "channels";
    case Problem::Clipping: return "clipping";
    case Problem::Quiet: return "quiet";
    case Problem::Loudness: return "loudness";
    case Problem::Silence: return "silence";
  }
  return "?";
}

int RecordingsCheck::WithProblems() const {
  return static_cast<int>(std::count_if(prompts.begin(), prompts.end(),
                                        [](const PromptCheck& p) { return !p.problems.empty(); }));
}

double MedianLoudness(const std::vector<const RecordingMeasure*>& measures) {
  std::vector<double> loudness;
  for (const RecordingMeasure* m : measures)
    if (m->readable && std::isfinite(m->loudnessLufs)) loudness.push_back(m->loudnessLufs);
  return Median(std::move(loudness));
}

std::vector<Problem> RecordingProblems(const RecordingMeasure& m, double medianLoudness) {
  std::vector<Problem> problems;
  if (!m.present) return {Problem::Missing};
  if (!m.readable) return {Problem::Unreadable};
  if (m.rate < kMinRecordingRate) problems.push_back(Problem::LowRate);
  if (m.channels > kMaxRecordingChannels) problems.push_back(Problem::Channels);
  if (m.clippingRuns > 0) problems.push_back(Problem::Clipping);
  if (!(m.peakDbfs >= kQuietPeakDbfs)) problems.push_back(Problem::Quiet);
  if (std::isfinite(medianLoudness) && !(std::fabs(m.loudnessLufs - medianLoudness) <= kLoudnessSpreadLu))
    problems.push_back(Problem::Loudness);
  if (m.leadingSilence > kSilenceAllowedSeconds || m.trailingSilence > kSilenceAllowedSeconds)
    problems.push_back(Problem::Silence);
  return problems;
}

RecordingsCheck CheckRecordings(const RecordingSet& set, const StopRequested& stop) {
  RecordingsCheck check;
  check.set = set;
  std::vector<double> loudness;
  for (int k = 1; k <= kPromptCount; ++k) {
    if (stop && stop()) {
      check.stopped = true;
      return check;
    }
    PromptCheck prompt;
    prompt.position = k;
    prompt.path = set.paths[k - 1];
    prompt.measure = MeasureRecording(prompt.path);
    const RecordingMeasure& m = prompt.measure;
    if (m.readable && std::isfinite(m.loudnessLufs)) loudness.push_back(m.loudnessLufs);
    check.prompts.push_back(std::move(prompt));
  }
  check.medianLoudness = Median(std::move(loudness));
  for (PromptCheck& prompt : check.prompts) prompt.problems = RecordingProblems(prompt.measure, check.medianLoudness);
  return check;
}

int RecordingChannels(const std::string& path) {
  SoundFile file;
  std::string ignored;
  return file.OpenRead(path, ignored) ? file.info().channels : 0;
}

std::string TooManyChannelsLine(const RecordingSet& set) {
  std::vector<std::string> names;
  for (const std::string& path : set.paths) {
    const int channels = RecordingChannels(path);
    if (channels > kMaxRecordingChannels)
      names.push_back(Fill(Tr("%1 (%2 canali)"), {ExtractFileName(path), std::to_string(channels)}));
  }
  return NamesLine(names);
}

bool PrepareRecording(const std::string& source, const std::string& target,
                      const PrepareOptions& options, std::string& error) {
  auto fail = [&](const std::string& what) {
    error = what;
    return false;
  };

  // First pass: where the sound is, and the figures of the whole file.
  SoundFile in;
  Meter whole;
  RecordingMeasure m;
  if (!MeasureFile(source, in, whole, m)) return fail(Unreadable(source, m.error));

  // Neither trimming nor a loudness can be had from a recording without sound.
  if ((options.trim || options.normalize) && m.sound.Empty()) return fail(Fill(Tr("%1: file wav senza suono"), {source}));

  int64_t start = 0;
  int64_t end = m.frames;
  if (options.trim) {
    // Whole windows are kept (0.1 s or a little less), so that the copy's
    // windows fall where the original's did and measure the same.
    const int64_t kept = whole.Window() * std::llround(kSilenceKeptSeconds * kSilenceWindowsPerSecond);
    start = std::max<int64_t>(0, m.sound.start - kept);
    end = std::min<int64_t>(m.frames, m.sound.end + kept);
  }

  double gain = 1;
  if (options.normalize) {
    double lufs = m.loudnessLufs;
    double peak = Linear(m.peakDbfs);
    if (start != 0 || end != m.frames) {
      // Second pass: loudness and peak of what is kept.
      Meter kept;
      RecordingMeasure k;
      if (!StartMeter(kept, m.rate, m.channels, k.error) || sf_seek(in.get(), start, SEEK_SET) != start ||
          !MeterFrames(in, kept, end - start, k.error))
        return fail(Unreadable(source, k.error.empty() ? in.Error() : k.error));
      kept.Finish(k);
      lufs = k.loudnessLufs;
      peak = Linear(k.peakDbfs);
    }
    // Sound so faint that every block falls under the loudness gate
    // (-70 LUFS) would be left as it is, far below the others.
    if (!std::isfinite(lufs)) return fail(Fill(Tr("%1: file wav troppo basso per misurarne la loudness"), {source}));
    gain = Linear(options.targetLufs - lufs);
    // The loudest sample, once rounded to 16 bits, stays at or below the ceiling.
    const double ceiling = std::floor(Linear(kPeakCeilingDbfs) * 32768) / 32768;
    gain = std::min(gain, ceiling / peak);
  }

  // Last pass: the copy, written aside and renamed when complete.
  const std::string partial = target + ".part";
  SoundFile out;
  if (!out.OpenWrite(partial, m.rate, options.mono ? 1 : m.channels, error))
    return fail(Fill(Tr("%1: impossibile creare il file (%2)"), {target, error}));
  auto abandon = [&](const std::string& what) {
    std::string ignored;
    out.Close(ignored);
    sys::RemoveFile(partial);
    return fail(what);
  };
  if (sf_seek(in.get(), start, SEEK_SET) != start)
    return abandon(Unreadable(source, in.Error()));
  const int channels = m.channels;
  const sf_count_t blockFrames = std::max<sf_count_t>(1, kBlockSamples / channels);
  std::vector<float> block(static_cast<size_t>(blockFrames * channels));
  std::vector<short> pcm(block.size());
  for (int64_t left = end - start; left > 0;) {
    const sf_count_t got = sf_readf_float(in.get(), block.data(), std::min<sf_count_t>(blockFrames, left));
    if (got <= 0) return abandon(Unreadable(source, in.Error()));
    const size_t samples = static_cast<size_t>(got * channels);
    if (options.mono && channels > 1) {
      // Each frame's mean takes the place of its first sample.
      for (size_t frame = 0; frame < static_cast<size_t>(got); ++frame) {
        double sum = 0;
        for (int c = 0; c < channels; ++c) sum += block[frame * channels + c];
        block[frame] = static_cast<float>(sum / channels);
      }
    }
    const size_t written = options.mono ? static_cast<size_t>(got) : samples;
    for (size_t i = 0; i < written; ++i) {
      const double value = std::nearbyint(static_cast<double>(block[i]) * gain * 32768);
      pcm[i] = static_cast<short>(std::clamp(value, -32768.0, 32767.0));
    }
    if (sf_writef_short(out.get(), pcm.data(), got) != got)
      return abandon(Fill(Tr("%1: errore di scrittura (%2)"), {target, out.Error()}));
    left -= got;
  }
  if (!out.Close(error)) {
    sys::RemoveFile(partial);
    return fail(Fill(Tr("%1: errore di scrittura (%2)"), {target, error}));
  }
  if (!sys::MoveReplacing(partial, target)) {
    const int reason = errno;
    sys::RemoveFile(partial);
    return fail(Fill(Tr("%1: impossibile creare il file (%2)"), {target, SystemReason(reason)}));
  }
  return true;
}

bool StagePreparedRecordings(const RecordingSet& set, const std::string& scratchFolder,
                             const PrepareOptions& options, std::string& error,
                             const std::function<void(int position)>& prepared,
                             const StopRequested& stop) {
  const auto stopNow = [&] {
    if (!stop || !stop()) return false;
    error.clear();
    return true;
  };
  for (int k = 1; k <= kPromptCount; ++k) {
    if (stopNow()) return false;
    const std::string& path = set.paths[k - 1];
    if (!RecordingPresent(path)) {
      error = Fill(Tr("%1: file wav mancante o vuoto"), {path});
      return false;
    }
    SoundFile file;
    std::string reason;
    if (!file.OpenRead(path, reason)) {
      error = Unreadable(path, reason);
      return false;
    }
    if (file.info().channels > kMaxRecordingChannels) {
      error = Fill(Tr("%1: %2 canali; una voce si fa da registrazioni mono o stereo"),
                   {path, std::to_string(file.info().channels)});
      return false;
    }
  }
  const std::string scratch = WithSlash(scratchFolder);
  for (int k = 1; k <= kPromptCount; ++k) {
    if (stopNow()) return false;
    if (!PrepareRecording(set.paths[k - 1], scratch + WavName(k), options, error)) return false;
    if (prepared) prepared(k);
  }
  return true;
}
