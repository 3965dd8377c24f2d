#include "AtomicFile.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <random>
#include <unistd.h>

namespace oggtools {

namespace {

// A hidden name beside finalName that is unlikely to be taken. Files are made
// and committed on different threads, each with its own generator.
std::string HiddenName(const std::string& finalName) {
  thread_local std::minstd_rand random(static_cast<unsigned>(::getpid()) ^ std::random_device{}());
  static const char kLetters[] = "abcdefghijklmnopqrstuvwxyz0123456789";
  std::string name = "." + finalName + ".part";
  for (int i = 0; i < 6; ++i) name += kLetters[random() % 36];
  return name;
}

// An unnamed file is given a name through its /proc/self/fd link; without
// /proc only privileged processes could name it, so it is not used then.
bool CanLinkUnnamed() {
  static const bool can = ::access("/proc/self/fd", X_OK) == 0;
  return can;
}

constexpr int kNameAttempts = 100;

}  // namespace

AtomicFile::AtomicFile(AtomicFile&& other) noexcept
    : dir_(other.dir_),
      fd_(std::move(other.fd_)),
      finalName_(std::move(other.finalName_)),
      tempName_(std::move(other.tempName_)),
      pending_(other.pending_),
      unnamed_(other.unnamed_),
      finished_(other.finished_) {
  other.pending_ = false;
}

AtomicFile::~AtomicFile() { Discard(); }

bool AtomicFile::Create(int dirFd, std::string finalName) {
  Discard();
  Fd fd = CreateUnnamed(dirFd);
  if (fd.get() >= 0) {
    Adopt(dirFd, std::move(finalName), std::move(fd));
    return true;
  }
  dir_ = dirFd;
  finalName_ = std::move(finalName);
  unnamed_ = finished_ = false;
  // File systems without unnamed files say EOPNOTSUPP, old kernels EISDIR;
  // anything else (no such folder, no access) a named file would meet too.
  if (errno != EOPNOTSUPP && errno != EISDIR) return false;
  return CreateNamed();
}

Fd AtomicFile::CreateUnnamed(int dirFd) {
  if (!CanLinkUnnamed()) {
    errno = EOPNOTSUPP;
    return Fd();
  }
  return Fd(::openat(dirFd, ".", O_WRONLY | O_TMPFILE | O_CLOEXEC, 0666));
}

void AtomicFile::Adopt(int dirFd, std::string finalName, Fd unnamed) {
  Discard();
  dir_ = dirFd;
  finalName_ = std::move(finalName);
  fd_ = std::move(unnamed);
  pending_ = unnamed_ = true;
  finished_ = false;
}

bool AtomicFile::CreateNamed() {
  for (int attempt = 0; attempt < kNameAttempts; ++attempt) {
    std::string name = HiddenName(finalName_);
    const int fd = ::openat(dir_, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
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
  if (!pending_) {
    errno = EBADF;
    return false;
  }
  if (finished_) return true;
  if (durable && ::fsync(fd_.get()) != 0) return false;
  if (!unnamed_ && !fd_.close()) return false;
  finished_ = true;
  return true;
}

bool AtomicFile::Rename() {
  if (!pending_ || !finished_) {
    errno = EBADF;
    return false;
  }
  if (unnamed_) {
    if (!LinkUnnamed()) return false;
  } else if (::renameat(dir_, tempName_.c_str(), dir_, finalName_.c_str()) != 0) {
    return false;
  }
  pending_ = false;
  return true;
}

bool AtomicFile::LinkUnnamed() {
  char path[40];
  std::snprintf(path, sizeof path, "/proc/self/fd/%d", fd_.get());
  if (::linkat(AT_FDCWD, path, dir_, finalName_.c_str(), AT_SYMLINK_FOLLOW) == 0) return fd_.close();
  if (errno != EEXIST) return false;
  // An old file holds the name: link under a hidden name first, then rename
  // that over the old file, which replaces it in one step.
  for (int attempt = 0; attempt < kNameAttempts; ++attempt) {
    const std::string name = HiddenName(finalName_);
    if (::linkat(AT_FDCWD, path, dir_, name.c_str(), AT_SYMLINK_FOLLOW) != 0) {
      if (errno == EEXIST) continue;
      return false;
    }
    if (::renameat(dir_, name.c_str(), dir_, finalName_.c_str()) != 0) {
      const int saved = errno;
      ::unlinkat(dir_, name.c_str(), 0);
      errno = saved;
      return false;
    }
    return fd_.close();
  }
  return false;
}

void AtomicFile::Discard() {
  const int saved = errno;
  fd_.close();
  if (pending_ && !unnamed_) ::unlinkat(dir_, tempName_.c_str(), 0);
  pending_ = false;
  errno = saved;
}

}  // namespace oggtools
