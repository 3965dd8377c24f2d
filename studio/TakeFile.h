// A take on its way to the disk: 16-bit PCM streamed into a hidden WAV file
// beside the prompt's file, which takes the prompt's name only once it is
// complete and on the disk. Until then the earlier take stays as it was.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "Recordings.h"

// Where a take's bytes go while it is recorded. The default writes a file;
// tests put one in its place that fails or watches.
class TakeSink {
 public:
  virtual ~TakeSink() = default;
  // Creates `path`, which does not exist yet. False with the reason.
  virtual bool Create(const std::string& path, std::string& error) = 0;
  // Appends `size` bytes. False with the reason.
  virtual bool Append(const char* data, size_t size, std::string& error) = 0;
  // Writes `size` bytes at `offset` from the start, over what is there.
  virtual bool Overwrite(uint64_t offset, const char* data, size_t size, std::string& error) = 0;
  // Cuts the open file to `size` bytes.
  virtual bool Truncate(uint64_t size, std::string& error) = 0;
  // Flushes to the disk and closes. False with the reason.
  virtual bool Close(std::string& error) = 0;
  // Closes whatever is open without reporting.
  virtual void Drop() = 0;
  // Flushes a closed file or a folder, by path, to the disk.
  virtual bool Sync(const std::string& path, std::string& error) = 0;
};

// A sink on a POSIX file.
std::unique_ptr<TakeSink> MakeFileSink();

class Take {
 public:
  Take(std::unique_ptr<TakeSink> sink, std::string target, int rate, int channels);
  ~Take();  // an uncommitted take leaves nothing behind
  Take(const Take&) = delete;
  Take& operator=(const Take&) = delete;

  // Opens the hidden file. False with the reason in Error().
  bool Begin();
  // Appends interleaved frames (whole frames only). False once writing failed.
  bool Append(const int16_t* samples, int64_t frames);
  int64_t Frames() const { return frames_; }
  // Keeps only the first `frames` frames when the take is committed.
  void Shorten(int64_t frames);
  int Rate() const { return rate_; }
  int Channels() const { return channels_; }
  double Seconds() const { return rate_ > 0 ? static_cast<double>(frames_) / rate_ : 0; }
  // Writing failed after the take had begun; what was written before the
  // failure can still be committed.
  bool WriteFailed() const { return writeFailed_; }
  // Completes the WAV and gives it the prompt's name, after it and its
  // folder are on the disk. With `options` asking for trimming or loudness,
  // the prompt's file is the prepared copy of the take instead (on the disk
  // as well before it takes the name). False with the reason in Error(); the
  // earlier take is then unchanged and the hidden files removed.
  bool Commit(const PrepareOptions& options);
  // After a commit that prepared a copy: the measures of the take as it was
  // recorded, before trimming and levelling.
  const RecordingMeasure& RawMeasure() const { return raw_; }
  // Why the prepared copy could not be made or written, when the commit
  // kept the take as recorded instead; empty otherwise.
  const std::string& PrepareError() const { return prepareError_; }
  // Removes the hidden file; the earlier take stays.
  void Abandon();
  // Why the commit failed, or else why writing failed.
  const std::string& Error() const;
  const std::string& WriteError() const { return writeError_; }
  const std::string& PartialPath() const { return partial_; }
  const std::string& Target() const { return target_; }

 private:
  bool Fail(const std::string& reason);
  std::string Header(uint64_t dataBytes) const;
  // Completes the hidden file and flushes it to the disk.
  bool Complete();
  // Renames `from` over `to` and flushes the folder.
  bool Place(const std::string& from, const std::string& to);

  std::unique_ptr<TakeSink> sink_;
  std::string target_;
  std::string folder_;
  std::string partial_;
  int rate_;
  int channels_;
  int64_t frames_ = 0;
  bool open_ = false;
  bool failed_ = false;
  bool writeFailed_ = false;
  bool shortened_ = false;
  std::string error_;
  std::string writeError_;
  std::string prepareError_;
  RecordingMeasure raw_;
};
