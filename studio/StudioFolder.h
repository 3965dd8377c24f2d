// The recording studio without its sound: the folder of recordings, its 59
// rows with their measures and problems, the takes written into it, imported
// or deleted. Plain C++ on the recordings routines, so every rule here runs
// in a test without a sound server.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "Recordings.h"

// One row of the studio's table.
struct StudioRow {
  int position = 0;        // 1..59
  std::string fileName;    // in the folder's scheme ("After.wav" or "01.wav")
  std::string path;
  RecordingMeasure measure;
  std::vector<Problem> problems;  // Missing alone when there is no take

  bool HasTake() const { return measure.present; }
  // A take with at least one problem.
  bool HasProblems() const { return HasTake() && !problems.empty(); }
  // "mancante", "ok", or the problems' codes joined by ", ".
  std::string State() const;
  // Where the sound starts and ends, in seconds from the start of the take
  // (the silence measured at either end left out); end <= start when the
  // take holds no sound.
  double SoundStart() const { return measure.leadingSilence; }
  double SoundEnd() const { return measure.duration - measure.trailingSilence; }
};

// Where a take's bytes go while it is recorded. The default writes a file;
// tests put one in its place that fails.
class TakeSink {
 public:
  virtual ~TakeSink() = default;
  // Creates `path`, which does not exist yet. False with the reason.
  virtual bool Create(const std::string& path, std::string& error) = 0;
  // Appends `size` bytes. False with the reason.
  virtual bool Append(const char* data, size_t size, std::string& error) = 0;
  // Writes `size` bytes at `offset` from the start, over what is there.
  virtual bool Overwrite(uint64_t offset, const char* data, size_t size, std::string& error) = 0;
  // Flushes to the disk and closes. False with the reason.
  virtual bool Close(std::string& error) = 0;
  // Closes whatever is open without reporting.
  virtual void Drop() = 0;
};

// A sink on a POSIX file.
std::unique_ptr<TakeSink> MakeFileSink();

// A take being recorded: 16-bit PCM streamed into a hidden WAV file beside
// the prompt's file, which takes the prompt's name only once it is complete.
// Until then the earlier take stays as it was.
class Take {
 public:
  Take(std::unique_ptr<TakeSink> sink, std::string target, int rate, int channels);
  ~Take();  // an unfinished take leaves nothing behind
  Take(const Take&) = delete;
  Take& operator=(const Take&) = delete;

  // Opens the hidden file. False with the reason in Error().
  bool Begin();
  // Appends interleaved frames (whole frames only). False once writing failed.
  bool Append(const int16_t* samples, int64_t frames);
  int64_t Frames() const { return frames_; }
  double Seconds() const { return rate_ > 0 ? static_cast<double>(frames_) / rate_ : 0; }
  // Completes the WAV and gives it the prompt's name; with `options` asking
  // for trimming or loudness, the prompt's file is the prepared copy of the
  // take instead. False with the reason in Error(); the earlier take is then
  // unchanged and the hidden file removed.
  bool Commit(const PrepareOptions& options);
  // Removes the hidden file; the earlier take stays.
  void Abandon();
  const std::string& Error() const { return error_; }
  const std::string& PartialPath() const { return partial_; }

 private:
  bool Fail(const std::string& reason);
  std::string Header(uint64_t dataBytes) const;

  std::unique_ptr<TakeSink> sink_;
  std::string target_;
  std::string partial_;
  int rate_;
  int channels_;
  int64_t frames_ = 0;
  bool open_ = false;
  bool failed_ = false;
  std::string error_;
};

// The studio's folder and its 59 rows.
class StudioFolder {
 public:
  // Opens `folder`: the scheme of the recordings already there (the set a
  // create run would find, or the one with more recordings; the named
  // scheme for a folder without any), and every row measured.
  void Open(const std::string& folder);
  bool IsOpen() const { return !folder_.empty(); }
  const std::string& Folder() const { return folder_; }  // ends with '/'
  RecordingScheme Scheme() const { return scheme_; }
  const StudioRow& Row(int position) const { return rows_[static_cast<size_t>(position - 1)]; }

  // Measures every row again (a take changed, and with it the set's median loudness).
  void Refresh();

  // The first prompt after `position` (wrapping around, `position` itself
  // last) without a take; 0 when all 59 have one. After(0) is the first
  // prompt without a take.
  int NextWithoutTake(int position) const;
  int Recorded() const;      // rows with a take
  int WithProblems() const;  // rows with a take that has problems
  // "<k> di 59 frasi registrate, <p> con problemi".
  std::string Summary() const;

  // The path a take of `position` is written to, in the folder's scheme.
  std::string TakePath(int position) const;
  // Starts a take of `position`; `sink` null for the file sink.
  std::unique_ptr<Take> StartTake(int position, int rate, int channels,
                                  std::unique_ptr<TakeSink> sink = nullptr) const;
  // Any sound file libsndfile reads becomes the take of `position`: a 16-bit
  // WAV at its own rate and channels, prepared as `options` ask. False with
  // the reason; the earlier take is then unchanged.
  bool Import(int position, const std::string& source, const PrepareOptions& options,
              std::string& error);
  // Removes the take of `position`. False with the reason.
  bool Delete(int position, std::string& error);

 private:
  std::string folder_;
  RecordingScheme scheme_ = RecordingScheme::Named;
  std::array<StudioRow, kPromptCount> rows_{};
};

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
