#include "AtomicFile.h"

#include <cerrno>
#include <fcntl.h>
#include <random>
#include <unistd.h>

namespace oggtools {

AtomicFile::AtomicFile(AtomicFile&& other) noexcept
    : dir_(other.dir_),
      fd_(std::move(other.fd_)),
      finalName_(std::move(other.finalName_)),
      tempName_(std::move(other.tempName_)),
      pending_(other.pending_) {
  other.pending_ = false;
}

AtomicFile::~AtomicFile() { Discard(); }

bool AtomicFile::Create(int dirFd, std::string finalName) {
  Discard();
  dir_ = dirFd;
  finalName_ = std::move(finalName);
  static std::minstd_rand random(static_cast<unsigned>(::getpid()) ^ std::random_device{}());
  static const char kLetters[] = "abcdefghijklmnopqrstuvwxyz0123456789";
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::string name = "." + finalName_ + ".part";
    for (int i = 0; i < 6; ++i) name += kLetters[random() % 36];
    int fd = ::openat(dir_, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd >= 0) {
      fd_ = Fd(fd);
      tempName_ = std::move(name);
      pending_ = true;
      return true;
    }
    if (errno != EEXIST) return false;
  }
  return false;
}

bool AtomicFile::Close(bool durable) {
  if (fd_.get() < 0) return pending_;
  if (durable && ::fsync(fd_.get()) != 0) return false;
  return fd_.close();
}

bool AtomicFile::Rename() {
  if (!pending_ || fd_.get() >= 0) {
    errno = EBADF;
    return false;
  }
  if (::renameat(dir_, tempName_.c_str(), dir_, finalName_.c_str()) != 0) return false;
  pending_ = false;
  return true;
}

void AtomicFile::Discard() {
  const int saved = errno;
  fd_.close();
  if (pending_) ::unlinkat(dir_, tempName_.c_str(), 0);
  pending_ = false;
  errno = saved;
}

}  // namespace oggtools
