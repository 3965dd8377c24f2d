/*
 * Gives the tools the POSIX-like calls of System.h on top of the C runtime and the Windows API. A
 * folder handle is an ordinary descriptor number whose path sits in a shared map: OpenFolder adds
 * the entry, the calls that take a folder and a name build full paths from it, and CloseFile
 * removes it. Positioned reads and writes share AtOffset, which turns Windows errors into errno
 * and restores the file position.
 */
#include "System.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <io.h>
#include <malloc.h>
#include <map>
#include <mutex>
#include <sys/stat.h>
#include <windows.h>

#include "Files.h"
#include "Folders.h"
#include "Text.h"
#include "Wide.h"

namespace oggtools {

namespace {

using sys::windows::Wide;

void SetErrnoFromLastError() { errno = sys::windows::ErrnoOf(::GetLastError()); }

// Windows has no folder handles a file can be made relative to: a folder
// handle is a descriptor open on NUL, and the folder's path is kept beside it.
std::mutex foldersMutex;
// Hold foldersMutex for as long as the map or an entry in it is in use.
std::map<int, std::string>& Folders() {
  static std::map<int, std::string> folders;
  return folders;
}

// The stored path already ends in a separator where it needs one, so plain joining is enough: a
// folder opened as "out/" and the name "a.ogg" give "out/a.ogg". A handle not in the map leaves
// the name as it is.
std::string Utf8PathIn(int dir, const std::string& name) {
  if (dir == kCurrentFolder) return name;
  std::lock_guard<std::mutex> lock(foldersMutex);
  const auto it = Folders().find(dir);
  return it == Folders().end() ? name : it->second + name;
}

std::wstring PathIn(int dir, const std::string& name) { return Wide(Utf8PathIn(dir, name)); }

// Positioned transfers go through OVERLAPPED offsets, which also move the
// file's position on a synchronous handle: it is put back afterwards.
template <typename Transfer>
ssize_t AtOffset(int fd, uint64_t offset, Transfer transfer) {
  const auto handle = reinterpret_cast<HANDLE>(::_get_osfhandle(fd));
  if (handle == INVALID_HANDLE_VALUE) {
    errno = EBADF;
    return -1;
  }
  // Moving by zero from the current place changes nothing and reports the position to restore
  // later.
  LARGE_INTEGER zero{}, position{};
  if (!::SetFilePointerEx(handle, zero, &position, FILE_CURRENT)) {
    SetErrnoFromLastError();
    return -1;
  }
  OVERLAPPED at{};
  // The 64-bit offset is split into two halves: 0x100000005 gives Offset 5 and OffsetHigh 1.
  at.Offset = static_cast<DWORD>(offset);
  at.OffsetHigh = static_cast<DWORD>(offset >> 32);
  DWORD done = 0;
  const bool ok = transfer(handle, &at, &done);
  // Taken before the position is restored, as that call may overwrite the last error.
  const DWORD error = ::GetLastError();
  ::SetFilePointerEx(handle, position, nullptr, FILE_BEGIN);
  if (ok) return static_cast<ssize_t>(done);
  // Reading at or past the end counts as 0 bytes, as with pread.
  if (error == ERROR_HANDLE_EOF) return 0;
  ::SetLastError(error);
  SetErrnoFromLastError();
  return -1;
}

// Windows transfer counts have 32 bits, so one request is held to 1 GiB. ReadAt or WriteAt asked
// for 3 GiB moves at most 1, and the caller must go on from there.
constexpr DWORD kChunk = DWORD{1} << 30;

}  // namespace

int OpenReadOnly(const std::string& path) {
  const int fd = ::_wopen(Wide(path).c_str(), _O_RDONLY | _O_BINARY | _O_NOINHERIT);
  // A folder cannot be opened as a file here: it gets a folder handle, as
  // POSIX's open gives, so that callers tell it by IsFolder.
  if (fd < 0 && errno == EACCES) {
    const DWORD attributes = ::GetFileAttributesW(Wide(path).c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY)) return OpenFolder(path);
    // The attribute lookup may have changed errno, so the reason for the failed open is put back.
    errno = EACCES;
  }
  return fd;
}

bool CloseFile(int fd) {
  {
    // The entry goes before the descriptor is closed: once closed, the number can be given to
    // another thread's OpenFolder, whose new entry would then be erased.
    std::lock_guard<std::mutex> lock(foldersMutex);
    Folders().erase(fd);
  }
  return ::_close(fd) == 0;
}

bool IsFolder(int fd) {
  {
    std::lock_guard<std::mutex> lock(foldersMutex);
    if (Folders().count(fd) != 0) return true;
  }
  struct _stat64 st {};
  return ::_fstat64(fd, &st) == 0 && (st.st_mode & _S_IFMT) == _S_IFDIR;
}

int OpenFolder(const std::string& path) {
  const DWORD attributes = ::GetFileAttributesW(Wide(path).c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) {
    SetErrnoFromLastError();
    return -1;
  }
  if (!(attributes & FILE_ATTRIBUTE_DIRECTORY)) {
    errno = ENOTDIR;
    return -1;
  }
  const int fd = ::_open("NUL", _O_RDONLY | _O_BINARY | _O_NOINHERIT);
  if (fd < 0) return -1;
  std::string folder = path;
  // A path ending in a colon gets no separator, because "C:" means the current folder of that
  // drive while "C:\" means its root.
  if (!folder.empty() && folder.back() != '/' && folder.back() != '\\' && folder.back() != ':') folder += '\\';
  std::lock_guard<std::mutex> lock(foldersMutex);
  Folders()[fd] = folder;
  return fd;
}

int CreateNew(int dir, const std::string& name) {
  return ::_wopen(PathIn(dir, name).c_str(), _O_WRONLY | _O_CREAT | _O_EXCL | _O_BINARY | _O_NOINHERIT,
                  _S_IREAD | _S_IWRITE);
}

int CreateUnnamed(int) {
  errno = EOPNOTSUPP;
  return -1;
}

bool LinkFile(int, int, const std::string&) {
  errno = EOPNOTSUPP;
  return false;
}

bool Replace(int dir, const std::string& from, const std::string& to) {
  return sys::MoveReplacing(Utf8PathIn(dir, from), Utf8PathIn(dir, to));
}

void Remove(int dir, const std::string& name) {
  const int saved = errno;
  ::_wunlink(PathIn(dir, name).c_str());
  errno = saved;
}

bool Sync(int fd) { return ::_commit(fd) == 0; }

// The slices are written one after another, so the call is not a single write. An error after some
// bytes returns the count so far: if a header of 28 is written and the body fails, the result is
// 28, and WritePage calls again with the body alone.
ssize_t WriteGathered(int fd, const iovec* parts, int count) {
  ssize_t total = 0;
  for (int i = 0; i < count; ++i) {
    const char* p = static_cast<const char*>(parts[i].iov_base);
    size_t left = parts[i].iov_len;
    while (left > 0) {
      const unsigned chunk = static_cast<unsigned>(left < kChunk ? left : kChunk);
      const ssize_t n = sys::Write(fd, p, chunk);
      if (n < 0) return total > 0 ? total : -1;
      total += n;
      if (static_cast<unsigned>(n) < chunk) return total;
      p += n;
      left -= static_cast<size_t>(n);
    }
  }
  return total;
}

ssize_t WriteSome(int fd, const void* data, size_t size) { return sys::Write(fd, data, size); }

int64_t Seek(int fd, int64_t offset, int whence) { return ::_lseeki64(fd, offset, whence); }

ssize_t ReadAt(int fd, void* buffer, size_t size, uint64_t offset) {
  const DWORD want = static_cast<DWORD>(size < kChunk ? size : kChunk);
  return AtOffset(fd, offset, [&](HANDLE h, OVERLAPPED* at, DWORD* done) {
    return ::ReadFile(h, buffer, want, done, at) != 0;
  });
}

ssize_t WriteAt(int fd, const void* data, size_t size, uint64_t offset) {
  const DWORD want = static_cast<DWORD>(size < kChunk ? size : kChunk);
  return AtOffset(fd, offset, [&](HANDLE h, OVERLAPPED* at, DWORD* done) {
    return ::WriteFile(h, data, want, done, at) != 0;
  });
}

// Blocks from here must go to FreeAligned; plain free does not accept them.
void* AllocateAligned(size_t alignment, size_t size) { return ::_aligned_malloc(size, alignment); }

void FreeAligned(void* block) { ::_aligned_free(block); }

void PreferHugePages(void*, size_t) {}

void PrepareProcess() { sys::PrepareStandardStreams(); }

void NameThread(const char*) {}


}  // namespace oggtools
