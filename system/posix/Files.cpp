// Files and folders on POSIX.
#include "Files.h"

#include <dirent.h>
#include <locale.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <system_error>

namespace sys {

namespace {

// The program never changes its mask, so it is read once.
mode_t CurrentUmask() {
  static const mode_t mask = [] {
    // umask can only be read by setting it, so the mask is 0 for an instant and put back at once.
    const mode_t current = ::umask(0);
    ::umask(current);
    return current;
  }();
  return mask;
}

Status FromStat(const struct stat& st) {
  static const uid_t self = ::geteuid();
  Status status;
  status.exists = true;
  status.folder = S_ISDIR(st.st_mode);
  status.regular = S_ISREG(st.st_mode);
  status.link = S_ISLNK(st.st_mode);
  // Only the owner's read bit counts: an own file of mode 0400 passes, one of mode 0044 does not.
  status.ownReadable = status.regular && st.st_uid == self && (st.st_mode & S_IRUSR) != 0;
  // Drops the file type but keeps setuid, setgid and sticky: 0100644 becomes 0644.
  status.mode = st.st_mode & 07777;
  status.size = static_cast<uint64_t>(st.st_size);
  return status;
}

}  // namespace

int OpenRead(const std::string& path) { return ::open(path.c_str(), O_RDONLY | O_CLOEXEC); }

int OpenReadNoWait(const std::string& path) {
  // With O_NONBLOCK, opening a named pipe for reading returns at once even when nobody has it open
  // for writing.
  return ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
}

int CreateNew(const std::string& path, unsigned mode) {
  // O_EXCL makes a taken name fail, even a link that leads nowhere; the umask still reduces
  // `mode`.
  return ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, mode);
}

int CreateEmpty(const std::string& path, unsigned mode) {
  return ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, mode);
}

// mkostemp writes the name into the string's own buffer and creates the file with mode 0600,
// whatever the umask allows.
int CreateTemporary(std::string& pathTemplate) { return ::mkostemp(pathTemplate.data(), O_CLOEXEC); }

ssize_t Write(int fd, const void* data, size_t size) { return ::write(fd, data, size); }

void CopyInKernel(int in, int out) {
  for (;;) {
    // The null offsets make the call move both files' own positions, which lets the caller carry
    // on from there. Each round asks for at most 1 GiB.
    const ssize_t copied = ::copy_file_range(in, nullptr, out, nullptr, size_t{1} << 30, 0);
    if (copied > 0) continue;
    if (copied < 0 && errno == EINTR) continue;
    // Either 0, the end of the input, or an error such as EXDEV, which the caller meets or works
    // around in its own copy.
    break;
  }
}

ssize_t WriteAt(int fd, const void* data, size_t size, uint64_t offset) {
  return ::pwrite(fd, data, size, static_cast<off_t>(offset));
}

bool SyncFile(int fd) { return ::fsync(fd) == 0; }

bool SyncData(int fd) { return ::fdatasync(fd) == 0; }

bool SyncFolder(const std::string& folder) {
  const int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir < 0) return false;
  int synced;
  while ((synced = ::fsync(dir)) != 0 && errno == EINTR) {
  }
  // Kept before close, which may overwrite errno; it means something only when `synced` is not 0.
  const int error = errno;
  ::close(dir);
  // Some file systems have no folder sync of their own (EINVAL, ENOTSUP).
  if (synced != 0 && error != EINVAL && error != ENOTSUP && error != EOPNOTSUPP) {
    errno = error;
    return false;
  }
  return true;
}

// A length of 0 reaches to the end of the file. Pages not yet written to the disk stay cached, so
// sync first.
void DropCachedPages(int fd) { ::posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED); }

// With a umask of 022 this gives 0644.
unsigned NewFileMode() { return 0666 & ~CurrentUmask(); }

void SetFileMode(int fd, unsigned mode) { ::fchmod(fd, mode); }

void SetFileMode(const std::string& path, unsigned mode) { ::chmod(path.c_str(), mode); }

Status StatusOf(const std::string& path, bool ofLink) {
  struct stat st {};
  // The empty Status has `exists` false, and errno is still the one stat or lstat set.
  if ((ofLink ? ::lstat(path.c_str(), &st) : ::stat(path.c_str(), &st)) != 0) return {};
  return FromStat(st);
}

Status StatusOf(int fd) {
  struct stat st {};
  if (::fstat(fd, &st) != 0) return {};
  return FromStat(st);
}

bool SameFile(const std::string& a, const std::string& b) {
  struct stat first {};
  struct stat second {};
  // Inode numbers are unique only within one device, so both are compared. stat follows links, so
  // a link and its target are the same file; a path that cannot be examined gives false.
  return ::stat(a.c_str(), &first) == 0 && ::stat(b.c_str(), &second) == 0 &&
         first.st_dev == second.st_dev && first.st_ino == second.st_ino;
}

std::string RealPath(const std::string& path) {
  // Given no buffer, realpath allocates the result itself, hence the free below, which accepts
  // null too.
  char* real = ::realpath(path.c_str(), nullptr);
  std::string resolved = real ? real : "";
  std::free(real);
  return resolved;
}

// unlink never removes a folder (EISDIR), and removes a link, not its target.
bool RemoveFile(const std::string& path) { return ::unlink(path.c_str()) == 0; }

bool MoveReplacing(const std::string& from, const std::string& to) {
  // Works only within one file system (EXDEV otherwise). When both names are already links to the
  // same file, rename succeeds and leaves both in place.
  return ::rename(from.c_str(), to.c_str()) == 0;
}

bool RenameNoReplace(const std::string& from, const std::string& to) {
  struct stat st {};
  // A missing source ends here with its own errno; lstat lets a link that leads nowhere be renamed
  // too.
  if (::lstat(from.c_str(), &st) != 0) return false;
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return true;
  if (errno != EINVAL && errno != ENOSYS) return false;
  // A file system without the flag: checked, then renamed.
  if (::lstat(to.c_str(), &st) == 0) {
    // The same errno renameat2 gives for a taken name, so callers need not know which way was
    // used.
    errno = EEXIST;
    return false;
  }
  return ::rename(from.c_str(), to.c_str()) == 0;
}

bool HardLink(const std::string& source, const std::string& target) {
  // The flag makes a `source` that is a link stand for its target; without it the link itself
  // would get the second name.
  return ::linkat(AT_FDCWD, source.c_str(), AT_FDCWD, target.c_str(), AT_SYMLINK_FOLLOW) == 0;
}

bool MakeFolders(const std::string& path) {
  std::error_code ec;
  std::filesystem::create_directories(path, ec);
  // Asked separately because create_directories also returns false when the folder was already
  // there.
  return std::filesystem::is_directory(path, ec);
}

void RemoveTree(const std::string& path) {
  std::error_code ec;
  // Errors are dropped, so part of the tree may remain; a path that does not exist is no error.
  std::filesystem::remove_all(path, ec);
}

bool MakeFolder(const std::string& path) { return ::mkdir(path.c_str(), 0755) == 0; }

std::vector<std::string> FolderEntries(const std::string& folder) {
  std::vector<std::string> names;
  DIR* dir = ::opendir(folder.c_str());
  if (!dir) return names;
  while (const dirent* entry = ::readdir(dir)) {
    const std::string name = entry->d_name;
    if (name != "." && name != "..") names.push_back(name);
  }
  ::closedir(dir);
  // readdir gives no fixed order. The sort is by bytes, so "B" comes before "a".
  std::sort(names.begin(), names.end());
  return names;
}

// Changing a folder's entries takes both write and search permission on it.
bool MayWriteIn(const std::string& folder) { return ::access(folder.c_str(), W_OK | X_OK) == 0; }

bool MayRead(const std::string& path) {
  // AT_EACCESS asks for the effective user, the one open goes by; without it the real user would
  // be checked.
  return ::faccessat(AT_FDCWD, path.c_str(), R_OK, AT_EACCESS) == 0;
}

std::string EnglishReason(int error) {
  // The C locale's messages are the C library's untranslated ones.
  static const locale_t c = ::newlocale(LC_ALL_MASK, "C", locale_t{});
  // strerror_l takes the locale as an argument, so the process's own stays untouched. Without a C
  // locale, error 28 reads "error 28".
  return c != locale_t{} ? ::strerror_l(error, c) : std::string("error ") + std::to_string(error);
}

}  // namespace sys
