// The take file: written through a sink, completed, flushed and renamed.
#include "TakeFile.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "Catalogue.h"
#include "SystemReason.h"
#include "WavHeader.h"
#include "Workspace.h"

namespace {

// Streams a take to disk so that the target name is replaced only by a finished file. FileSink
// does the POSIX calls, while Take owns the sink and keeps the count of whole frames, from which
// the header and the final size are computed. Begin creates the hidden file with an empty header,
// Append adds samples, Shorten may lower the count, and Commit rewrites the header, flushes,
// closes and renames, after preparing a copy if asked. The flags open_, failed_ and writeFailed_
// decide whether Commit may still save anything. Abandon ends the failing paths and runs again
// from the destructor.
class FileSink final : public TakeSink {
 public:
  ~FileSink() override { Drop(); }

  bool Create(const std::string& path, std::string& error) override {
    // O_EXCL makes this fail when the path exists, so a leftover has to be removed first, as Begin
    // does. O_CLOEXEC keeps the descriptor out of programs started during the take.
    fd_ = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd_ < 0) error = SystemReason(errno);
    return fd_ >= 0;
  }

  bool Append(const char* data, size_t size, std::string& error) override {
    // write may take fewer bytes than asked, so the loop goes on from where it stopped. A failure
    // midway leaves part of the buffer in the file, which Take::Complete cuts off later.
    while (size > 0) {
      const ssize_t n = ::write(fd_, data, size);
      if (n < 0) {
        if (errno == EINTR) continue;
        error = SystemReason(errno);
        return false;
      }
      data += n;
      size -= static_cast<size_t>(n);
    }
    return true;
  }

  bool Overwrite(uint64_t offset, const char* data, size_t size, std::string& error) override {
    while (size > 0) {
      // pwrite leaves the file's own write position alone, so the header can be replaced without a
      // seek there and back.
      const ssize_t n = ::pwrite(fd_, data, size, static_cast<off_t>(offset));
      if (n < 0) {
        if (errno == EINTR) continue;
        error = SystemReason(errno);
        return false;
      }
      data += n;
      offset += static_cast<uint64_t>(n);
      size -= static_cast<size_t>(n);
    }
    return true;
  }

  bool Truncate(uint64_t size, std::string& error) override {
    // The write position does not move with the cut: an append after it would leave a gap of
    // zeros. Complete cuts only once appending is over.
    if (::ftruncate(fd_, static_cast<off_t>(size)) == 0) return true;
    error = SystemReason(errno);
    return false;
  }

  bool Close(std::string& error) override {
    const bool synced = ::fsync(fd_) == 0;
    // errno is saved before close can overwrite it. It means something only when the flush failed,
    // and that reason is reported ahead of one from close.
    const int syncError = errno;
    const bool closed = ::close(fd_) == 0;
    const int closeError = errno;
    // Forgotten even when close failed, so that a later Drop cannot close a descriptor number that
    // has since been given to something else.
    fd_ = -1;
    if (!synced) error = SystemReason(syncError);
    else if (!closed) error = SystemReason(closeError);
    return synced && closed;
  }

  void Drop() override {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }

  bool Sync(const std::string& path, std::string& error) override {
    // Opened for reading because a folder cannot be opened for writing, and Take flushes folders
    // through here too.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
      error = path + ": " + SystemReason(errno);
      return false;
    }
    const bool synced = ::fsync(fd) == 0;
    // The reason is built before the close below, which could change errno.
    if (!synced) error = path + ": " + SystemReason(errno);
    ::close(fd);
    return synced;
  }

 private:
  int fd_ = -1;
};

// Where the samples start. A stereo take of 1000 frames has 4000 data bytes, so Complete cuts its
// file to 4044.
constexpr uint64_t kHeaderBytes = 44;

}  // namespace

std::unique_ptr<TakeSink> MakeFileSink() { return std::make_unique<FileSink>(); }

Take::Take(std::unique_ptr<TakeSink> sink, std::string target, int rate, int channels)
    : sink_(std::move(sink)), target_(std::move(target)), rate_(rate), channels_(channels) {
  // Hidden, beside the prompt's file, so that the rename stays in one file system.
  folder_ = ExtractFilePath(target_);
  // For a target named p01.wav the hidden name is .p01.wav.take.
  partial_ = folder_ + "." + ExtractFileName(target_) + ".take";
}

// After a successful commit the file is closed and the hidden name is gone, so this finds nothing
// to remove.
Take::~Take() { Abandon(); }

// Keeps the first reason and ignores later ones. It returns false so that callers can fail in one
// statement.
bool Take::Fail(const std::string& reason) {
  failed_ = true;
  if (error_.empty()) error_ = reason;
  return false;
}

// A failed Append fills only writeError_, since the take can still be committed; a reason in
// error_ goes first.
const std::string& Take::Error() const { return error_.empty() ? writeError_ : error_; }

// The 44-byte header of a 16-bit PCM WAV holding `dataBytes` of samples.
std::string Take::Header(uint64_t dataBytes) const {
  const WavHeaderBytes h = PcmWavHeader(channels_, rate_, dataBytes);
  return std::string(h.begin(), h.end());
}

bool Take::Begin() {
  if (rate_ <= 0 || channels_ <= 0) return Fail(Tr("formato audio non valido"));
  std::error_code ec;
  // The result is ignored: if the file could not be removed, Create fails on it and gives the
  // reason.
  std::filesystem::remove(partial_, ec);  // left by a run that was killed
  std::string reason;
  if (!sink_->Create(partial_, reason)) return Fail(reason);
  // Set before the header is written, so that Abandon closes the file if that write fails.
  open_ = true;
  // Holds the place of the real header, whose length is known only in Complete.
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
                     static_cast<size_t>(frames * channels_) * sizeof(int16_t), reason)) {
    // failed_ stops further appends, while writeFailed_ tells Commit that the earlier frames can
    // be saved. frames_ is left as it was, so it counts only buffers written whole.
    writeFailed_ = failed_ = true;
    writeError_ = reason;
    return false;
  }
  frames_ += frames;
  return true;
}

// Only lowers the count; the file itself is cut in Complete. A negative number, or one not below
// the present count, changes nothing. Call it after the last Append, which would go on writing at
// the old end of the file.
void Take::Shorten(int64_t frames) {
  if (frames < 0 || frames >= frames_) return;
  frames_ = frames;
  shortened_ = true;
}

bool Take::Complete() {
  std::string reason;
  // Two bytes a sample: 48000 mono frames make 96000 bytes. The steps below run in order and stop
  // at the first failure: cut if needed, write the real header, then flush and close.
  const uint64_t dataBytes = static_cast<uint64_t>(frames_) * static_cast<uint64_t>(channels_) * 2;
  const std::string header = Header(dataBytes);
  // After a failed write the file may end in part of a buffer: it is cut
  // back to the frames that were written whole (or that are kept).
  const bool written = (!(writeFailed_ || shortened_) || sink_->Truncate(kHeaderBytes + dataBytes, reason)) &&
                       sink_->Overwrite(0, header.data(), header.size(), reason) && sink_->Close(reason);
  open_ = false;
  if (!written) {
    error_ = reason;
    failed_ = true;
  }
  return written;
}

bool Take::Place(const std::string& from, const std::string& to) {
  std::string reason;
  // The first flush puts the hidden file's folder entry on the disk before the rename, the second
  // one the rename itself.
  if (!sink_->Sync(folder_, reason)) return Fail(reason);
  std::error_code ec;
  // On POSIX an existing `to` is replaced in one step, so a reader finds either the old file or
  // the new one.
  std::filesystem::rename(from, to, ec);
  if (ec) return Fail(SystemReason(ec));
  if (!sink_->Sync(folder_, reason)) return Fail(reason);
  return true;
}

bool Take::Commit(const PrepareOptions& options) {
  // A take whose header could not be written has failed_ without writeFailed_ and is refused. One
  // that broke off later passes if at least one buffer was written whole.
  const bool usable = open_ && (!failed_ || (writeFailed_ && frames_ > 0));
  if (!usable) {
    Abandon();
    return Fail(Tr("registrazione non avviata"));
  }
  if (!Complete()) {
    Abandon();
    return false;
  }
  if (!(options.trim || options.normalize)) {
    if (!Place(partial_, target_)) {
      Abandon();
      return false;
    }
    return true;
  }
  // Measured now, while the hidden file still holds the sound as recorded.
  raw_ = MeasureRecording(partial_);
  const std::string prepared = partial_ + ".prepared";
  std::string reason;
  std::error_code ec;
  const bool placed = PrepareRecording(partial_, prepared, options, reason) && sink_->Sync(prepared, reason) &&
                      Place(prepared, target_);
  if (!placed) {
    // The messages name the prompt's file, never the hidden one.
    for (size_t at; (at = reason.find(partial_)) != std::string::npos;) reason.replace(at, partial_.size(), target_);
    std::filesystem::remove(prepared, ec);
    // A take without any sound has nothing to prepare, and nothing to keep.
    if (!raw_.readable || !std::isfinite(raw_.peakDbfs)) {
      // Done before Abandon, and keeps a reason that Place may already have stored.
      Fail(reason);
      Abandon();
      return false;
    }
    // The take itself is complete on the disk: it is kept as recorded.
    failed_ = false;
    // Place may have called Fail on the prepared copy. As Fail keeps the first reason, the old one
    // must go before Place is tried again.
    error_.clear();
    if (!Place(partial_, target_)) {
      Abandon();
      return false;
    }
    prepareError_ = reason;
    return true;
  }
  // The target now holds the prepared copy, so the raw take is no longer needed.
  std::filesystem::remove(partial_, ec);
  return true;
}

// Can be called more than once, and before Begin too: the sink is dropped only while open, and a
// missing file is no error here.
void Take::Abandon() {
  if (open_) sink_->Drop();
  open_ = false;
  std::error_code ec;
  std::filesystem::remove(partial_, ec);
}
