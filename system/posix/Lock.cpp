// The lock file on POSIX: flock(2), which the kernel lets go of when its
// holder ends.
#include "Lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace sys {

FileLock::~FileLock() { Release(); }

void FileLock::Release() {
  if (handle_ == kNone) return;
  ::unlink(path_.c_str());
  ::close(static_cast<int>(handle_));
  handle_ = kNone;
}

FileLock::Result FileLock::Take(const std::string& path, int& error, bool writeHolder) {
  error = 0;
  if (Held()) return Result::Taken;
  // A few tries: each is lost only when a holder ends at that very moment.
  for (int tries = 0; tries < 100; ++tries) {
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0644);
    if (fd < 0) {
      error = errno;
      return Result::Failed;
    }
    int locked;
    while ((locked = ::flock(fd, LOCK_EX | LOCK_NB)) != 0 && errno == EINTR) {
    }
    if (locked != 0) {
      const int err = errno;
      ::close(fd);
      if (err == EWOULDBLOCK) return Result::HeldElsewhere;
      error = err;
      return Result::Failed;
    }
    struct stat held {};
    struct stat named {};
    if (::fstat(fd, &held) == 0 && ::lstat(path.c_str(), &named) == 0 && held.st_dev == named.st_dev &&
        held.st_ino == named.st_ino) {
      handle_ = fd;
      path_ = path;
      break;
    }
    ::close(fd);  // its holder removed it as it ended
  }
  if (!Held()) return Result::Failed;
  if (!writeHolder) return Result::Taken;
  const std::string pid = std::to_string(::getpid()) + "\n";
  if (::ftruncate(static_cast<int>(handle_), 0) == 0) {
    [[maybe_unused]] const ssize_t written = ::pwrite(static_cast<int>(handle_), pid.data(), pid.size(), 0);
  }
  return Result::Taken;
}

}  // namespace sys
