#include "AtomicFile.h"

#include "System.h"

#include <cerrno>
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

Fd AtomicFile::CreateUnnamed(int dirFd) { return Fd(oggtools::CreateUnnamed(dirFd)); }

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
    const int fd = CreateNew(dir_, name);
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
  if (durable && !Sync(fd_.get())) return false;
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
  } else if (!Replace(dir_, tempName_, finalName_)) {
    return false;
  }
  pending_ = false;
  return true;
}

bool AtomicFile::LinkUnnamed() {
  if (LinkFile(fd_.get(), dir_, finalName_)) return fd_.close();
  if (errno != EEXIST) return false;
  // An old file holds the name: link under a hidden name first, then rename
  // that over the old file, which replaces it in one step.
  for (int attempt = 0; attempt < kNameAttempts; ++attempt) {
    const std::string name = HiddenName(finalName_);
    if (!LinkFile(fd_.get(), dir_, name)) {
      if (errno == EEXIST) continue;
      return false;
    }
    if (!Replace(dir_, name, finalName_)) {
      Remove(dir_, name);
      return false;
    }
    return fd_.close();
  }
  return false;
}

void AtomicFile::Discard() {
  const int saved = errno;
  fd_.close();
  if (pending_ && !unnamed_) Remove(dir_, tempName_);
  pending_ = false;
  errno = saved;
}

}  // namespace oggtools
