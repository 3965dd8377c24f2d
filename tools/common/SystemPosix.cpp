/*
 * Maps the tools' system calls almost one to one onto POSIX and Linux. Results and errno pass
 * through without retries, so callers handle short transfers and EINTR themselves. CreateUnnamed
 * and LinkFile work as a pair: the second names what the first made.
 */
#include "System.h"

#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <pthread.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace oggtools {

// Folder handles go straight to the *at calls, so the constant must have the system's own value.
static_assert(kCurrentFolder == AT_FDCWD);
// writev refuses more than IOV_MAX slices.
static_assert(kMaxGatheredSlices <= IOV_MAX);

int OpenReadOnly(const std::string& path) { return ::open(path.c_str(), O_RDONLY | O_CLOEXEC); }

bool CloseFile(int fd) { return ::close(fd) == 0; }

bool IsFolder(int fd) {
  struct stat st {};
  return ::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode);
}

int OpenFolder(const std::string& path) { return ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); }

int CreateNew(int dir, const std::string& name) {
  return ::openat(dir, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
}

int CreateUnnamed(int dir) {
  // An unnamed file is given a name through its /proc/self/fd link; without
  // /proc only privileged processes could name it, so it is not used then.
  static const bool canLink = ::access("/proc/self/fd", X_OK) == 0;
  if (!canLink) {
    errno = EOPNOTSUPP;
    return -1;
  }
  return ::openat(dir, ".", O_WRONLY | O_TMPFILE | O_CLOEXEC, 0666);
}

// The flag makes linkat follow the /proc link to the open file instead of linking the link itself.
// The longest path takes 14 characters, 11 for the number and the final zero, 26 in all.
bool LinkFile(int fd, int dir, const std::string& name) {
  char path[40];
  std::snprintf(path, sizeof path, "/proc/self/fd/%d", fd);
  return ::linkat(AT_FDCWD, path, dir, name.c_str(), AT_SYMLINK_FOLLOW) == 0;
}

bool Replace(int dir, const std::string& from, const std::string& to) {
  return ::renameat(dir, from.c_str(), dir, to.c_str()) == 0;
}

void Remove(int dir, const std::string& name) {
  // Kept so that cleaning up after a failure does not hide the error that caused it.
  const int saved = errno;
  ::unlinkat(dir, name.c_str(), 0);
  errno = saved;
}

bool Sync(int fd) { return ::fsync(fd) == 0; }

ssize_t WriteSome(int fd, const void* data, size_t size) { return ::write(fd, data, size); }

ssize_t WriteGathered(int fd, const iovec* parts, int count) { return ::writev(fd, parts, count); }

int64_t Seek(int fd, int64_t offset, int whence) { return ::lseek(fd, static_cast<off_t>(offset), whence); }

ssize_t ReadAt(int fd, void* buffer, size_t size, uint64_t offset) {
  return ::pread(fd, buffer, size, static_cast<off_t>(offset));
}

ssize_t WriteAt(int fd, const void* data, size_t size, uint64_t offset) {
  return ::pwrite(fd, data, size, static_cast<off_t>(offset));
}

void* AllocateAligned(size_t alignment, size_t size) { return std::aligned_alloc(alignment, size); }

void FreeAligned(void* block) { std::free(block); }

void PreferHugePages(void* block, size_t size) { ::madvise(block, size, MADV_HUGEPAGE); }

void PrepareProcess() { std::signal(SIGXFSZ, SIG_IGN); }

// Linux takes at most 15 characters; a longer name is refused and the thread keeps its old one.
void NameThread(const char* name) { pthread_setname_np(pthread_self(), name); }

}  // namespace oggtools
