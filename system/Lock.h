// A lock held on a file by one process at a time, let go by the system when
// its holder ends, however it ends.
#pragma once

#include <cstdint>
#include <string>

namespace sys {

class FileLock {
 public:
  enum class Result { Taken, HeldElsewhere, Failed };

  FileLock() = default;
  ~FileLock();  // Release()
  FileLock(const FileLock&) = delete;
  FileLock& operator=(const FileLock&) = delete;

  // One try, without waiting, to create or open `path` and hold it. For
  // Failed, `error` is the errno (0 when none applies). With `writeHolder`
  // the holder's process id is written into the file, for a person who
  // looks; without, the file stays empty (on a card, it then takes no
  // allocation unit).
  Result Take(const std::string& path, int& error, bool writeHolder = true);
  bool Held() const { return handle_ != kNone; }
  // Lets go of the lock. On POSIX the file is removed while still held, so a
  // start that opened it meanwhile finds the name gone and tries again; on
  // Windows it is removed after, unless another start has it open by then.
  void Release();

 private:
  static constexpr intptr_t kNone = -1;
  intptr_t handle_ = kNone;  // a descriptor, or a HANDLE
  std::string path_;
};

}  // namespace sys
