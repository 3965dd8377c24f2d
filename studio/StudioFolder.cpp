// The studio's folder, its rows and its takes.
#include "StudioFolder.h"

#include <fcntl.h>
#include <sndfile.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "PromptTable.h"
#include "Workspace.h"

namespace {

std::string SystemError(int code) { return std::strerror(code); }

class FileSink final : public TakeSink {
 public:
  ~FileSink() override { Drop(); }

  bool Create(const std::string& path, std::string& error) override {
    fd_ = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd_ < 0) error = SystemError(errno);
    return fd_ >= 0;
  }

  bool Append(const char* data, size_t size, std::string& error) override {
    while (size > 0) {
      const ssize_t n = ::write(fd_, data, size);
      if (n < 0) {
        if (errno == EINTR) continue;
        error = SystemError(errno);
        return false;
      }
      data += n;
      size -= static_cast<size_t>(n);
    }
    return true;
  }

  bool Overwrite(uint64_t offset, const char* data, size_t size, std::string& error) override {
    while (size > 0) {
      const ssize_t n = ::pwrite(fd_, data, size, static_cast<off_t>(offset));
      if (n < 0) {
        if (errno == EINTR) continue;
        error = SystemError(errno);
        return false;
      }
      data += n;
      offset += static_cast<uint64_t>(n);
      size -= static_cast<size_t>(n);
    }
    return true;
  }

  bool Close(std::string& error) override {
    const bool synced = ::fsync(fd_) == 0;
    const int syncError = errno;
    const bool closed = ::close(fd_) == 0;
    const int closeError = errno;
    fd_ = -1;
    if (!synced) error = SystemError(syncError);
    else if (!closed) error = SystemError(closeError);
    return synced && closed;
  }

  void Drop() override {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }

 private:
  int fd_ = -1;
};

void PutLe(std::string& out, uint32_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) out.push_back(static_cast<char>((value >> (8 * i)) & 0xff));
}

}  // namespace

std::unique_ptr<TakeSink> MakeFileSink() { return std::make_unique<FileSink>(); }

std::string StudioRow::State() const {
  if (!HasTake()) return "mancante";
  if (problems.empty()) return "ok";
  std::string text;
  for (Problem problem : problems) {
    if (!text.empty()) text += ", ";
    text += ProblemCode(problem);
  }
  return text;
}

// ---- Take

Take::Take(std::unique_ptr<TakeSink> sink, std::string target, int rate, int channels)
    : sink_(std::move(sink)), target_(std::move(target)), rate_(rate), channels_(channels) {
  // Hidden, beside the prompt's file, so that the rename stays in one file system.
  partial_ = ExtractFilePath(target_) + "." + ExtractFileName(target_) + ".take";
}

Take::~Take() { Abandon(); }

bool Take::Fail(const std::string& reason) {
  failed_ = true;
  if (error_.empty()) error_ = reason;
  return false;
}

// The 44-byte header of a 16-bit PCM WAV holding `dataBytes` of samples.
std::string Take::Header(uint64_t dataBytes) const {
  const auto data = static_cast<uint32_t>(std::min<uint64_t>(dataBytes, 0xffffffffu - 36));
  std::string h = "RIFF";
  PutLe(h, 36 + data, 4);
  h += "WAVEfmt ";
  PutLe(h, 16, 4);
  PutLe(h, 1, 2);  // PCM
  PutLe(h, static_cast<uint32_t>(channels_), 2);
  PutLe(h, static_cast<uint32_t>(rate_), 4);
  PutLe(h, static_cast<uint32_t>(rate_ * channels_ * 2), 4);
  PutLe(h, static_cast<uint32_t>(channels_ * 2), 2);
  PutLe(h, 16, 2);
  h += "data";
  PutLe(h, data, 4);
  return h;
}

bool Take::Begin() {
  if (rate_ <= 0 || channels_ <= 0) return Fail("formato audio non valido");
  std::error_code ec;
  std::filesystem::remove(partial_, ec);  // left by a run that was killed
  std::string reason;
  if (!sink_->Create(partial_, reason)) return Fail(reason);
  open_ = true;
  const std::string header = Header(0);
  if (!sink_->Append(header.data(), header.size(), reason)) return Fail(reason);
  return true;
}

bool Take::Append(const int16_t* samples, int64_t frames) {
  if (!open_ || failed_) return false;
  if (frames <= 0) return true;
  std::string reason;
  // WAV samples are little-endian, as this machine's are.
  if (!sink_->Append(reinterpret_cast<const char*>(samples),
                     static_cast<size_t>(frames * channels_) * sizeof(int16_t), reason))
    return Fail(reason);
  frames_ += frames;
  return true;
}

bool Take::Commit(const PrepareOptions& options) {
  if (!open_ || failed_) {
    Abandon();
    return Fail("registrazione non avviata");
  }
  std::string reason;
  const std::string header = Header(static_cast<uint64_t>(frames_) * channels_ * 2);
  const bool written = sink_->Overwrite(0, header.data(), header.size(), reason) && sink_->Close(reason);
  open_ = false;
  if (!written) {
    Fail(reason);
    Abandon();
    return false;
  }
  std::error_code ec;
  if (options.trim || options.normalize) {
    if (!PrepareRecording(partial_, target_, options, reason)) {
      Fail(reason);
      Abandon();
      return false;
    }
    std::filesystem::remove(partial_, ec);
    return true;
  }
  std::filesystem::rename(partial_, target_, ec);
  if (ec) {
    Fail(ec.message());
    Abandon();
    return false;
  }
  return true;
}

void Take::Abandon() {
  if (open_) sink_->Drop();
  open_ = false;
  std::error_code ec;
  std::filesystem::remove(partial_, ec);
}

// ---- StudioFolder

void StudioFolder::Open(const std::string& folder) {
  folder_ = WithSlash(folder);
  scheme_ = FindRecordingSet(folder_).scheme;
  Refresh();
}

std::string StudioFolder::TakePath(int position) const {
  return folder_ + (scheme_ == RecordingScheme::Named ? WavName(position) : NumberedName(position));
}

void StudioFolder::Refresh() {
  RecordingSet set;
  set.folder = folder_;
  set.scheme = scheme_;
  for (int k = 1; k <= kPromptCount; ++k) set.paths[k - 1] = TakePath(k);
  const RecordingsCheck check = CheckRecordings(set);
  for (int k = 1; k <= kPromptCount; ++k) {
    StudioRow& row = rows_[k - 1];
    const PromptCheck& prompt = check.prompts[k - 1];
    row.position = k;
    row.path = prompt.path;
    row.fileName = ExtractFileName(prompt.path);
    row.measure = prompt.measure;
    row.problems = prompt.problems;
  }
}

int StudioFolder::NextWithoutTake(int position) const {
  for (int step = 1; step <= kPromptCount; ++step) {
    const int k = (position + step - 1) % kPromptCount + 1;
    if (!Row(k).HasTake()) return k;
  }
  return 0;
}

int StudioFolder::Recorded() const {
  return static_cast<int>(std::count_if(rows_.begin(), rows_.end(), [](const StudioRow& r) { return r.HasTake(); }));
}

int StudioFolder::WithProblems() const {
  return static_cast<int>(
      std::count_if(rows_.begin(), rows_.end(), [](const StudioRow& r) { return r.HasProblems(); }));
}

std::string StudioFolder::Summary() const {
  return std::to_string(Recorded()) + " di " + std::to_string(kPromptCount) + " frasi registrate, " +
         std::to_string(WithProblems()) + " con problemi";
}

std::unique_ptr<Take> StudioFolder::StartTake(int position, int rate, int channels,
                                              std::unique_ptr<TakeSink> sink) const {
  return std::make_unique<Take>(sink ? std::move(sink) : MakeFileSink(), TakePath(position), rate,
                                channels);
}

bool StudioFolder::Import(int position, const std::string& source, const PrepareOptions& options,
                          std::string& error) {
  return PrepareRecording(source, TakePath(position), options, error);
}

bool StudioFolder::Delete(int position, std::string& error) {
  std::error_code ec;
  if (!std::filesystem::remove(TakePath(position), ec)) {
    error = ec ? ec.message() : "il file non esiste";
    return false;
  }
  return true;
}

// ---- reading sound files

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
    error = sf_strerror(nullptr);
    return false;
  }
  if (info.channels < 1 || info.samplerate < 1) {
    sf_close(file);
    error = "no audio channels or no sample rate";
    return false;
  }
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
    const double value = std::nearbyint(static_cast<double>(buffer_[i]) * 32768);
    samples[i] = static_cast<int16_t>(std::clamp(value, -32768.0, 32767.0));
  }
  return got;
}
