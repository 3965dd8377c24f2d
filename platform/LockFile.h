// A lock file kept the way QLockFile keeps it on Linux, without Qt: the same
// file contents, the same native lock and the same rules for taking over a
// file whose holder has died. parlanda-cli, which links no Qt, and the
// window, which takes the same file with QLockFile, so exclude each other.
//
// On disk: the file is made with O_CREAT|O_EXCL; its holder keeps it open
// with flock(LOCK_EX) for as long as it holds it, and writes into it, once
// locked, five lines: its pid, the file name of its program, the host name,
// the machine id and the boot id. Releasing closes the file, then removes it.
#pragma once

#include <chrono>
#include <string>

class LockFile {
 public:
  enum class Status {
    Taken,
    HeldElsewhere,
    // The file may not be made here (EACCES, EROFS).
    PermissionDenied,
    // Any other failure to make or write the file.
    Failed,
  };

  // `staleAfter`: when not zero, a file nobody holds natively is also taken
  // over once it is older than that, whatever it says. Zero for a lock held
  // for a whole run, whose age says nothing.
  explicit LockFile(std::string path, std::chrono::milliseconds staleAfter = {});
  ~LockFile();
  LockFile(const LockFile&) = delete;
  LockFile& operator=(const LockFile&) = delete;

  // One try, without waiting. A file left by a holder that has died is
  // removed first, then made anew.
  Status TryLock();
  // Closes and removes the file; nothing when it is not held.
  void Unlock();

  bool Locked() const { return fd_ >= 0; }
  // errno behind PermissionDenied and Failed.
  int Errno() const { return errno_; }

 private:
  Status Create();
  bool RemoveLeftOver();
  bool LeftOver(const std::string& contents, std::chrono::nanoseconds age) const;

  std::string path_;
  std::chrono::milliseconds staleAfter_;
  int fd_ = -1;
  int errno_ = 0;
};
