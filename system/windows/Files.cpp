// Files and folders on Windows: the wide-character calls, with names
// converted from UTF-8 at this edge.
#include "Files.h"

#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>
#include <windows.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <cwchar>
#include <filesystem>
#include <system_error>

#include "Wide.h"

namespace sys {

using windows::Failed;
using windows::Utf8;
using windows::Wide;

namespace {

// Binary mode keeps the C runtime from turning "\n" into "\r\n" or stopping at Ctrl-Z, and
// no-inherit keeps the descriptor out of started programs. Each open through _wopen here adds
// both.
constexpr int kBinary = _O_BINARY | _O_NOINHERIT;

// Windows has only the owner's write bit to give: a mode without it makes a
// read-only file.
int PermissionOf(unsigned mode) { return (mode & 0200) ? (_S_IREAD | _S_IWRITE) : _S_IREAD; }

// Link, folder and regular exclude each other. A junction carries both the directory and the
// reparse bit: with ofLink it counts as a link only, without it as a folder.
Status FromAttributes(const WIN32_FILE_ATTRIBUTE_DATA& data, bool ofLink) {
  Status status;
  status.exists = true;
  status.link = ofLink && (data.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
  status.folder = !status.link && (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
  status.regular = !status.folder && !status.link;
  status.ownReadable = status.regular;
  status.mode = (data.dwFileAttributes & FILE_ATTRIBUTE_READONLY) ? 0444 : 0666;
  // The size comes in two halves; widening the high one before the shift keeps its bits. High 1
  // and low 5 give 4294967301.
  status.size = (uint64_t{data.nFileSizeHigh} << 32) | data.nFileSizeLow;
  return status;
}

// The handle still belongs to the descriptor, so callers must not close it. A bad descriptor gives
// INVALID_HANDLE_VALUE, which they check for.
HANDLE HandleOf(int fd) { return reinterpret_cast<HANDLE>(::_get_osfhandle(fd)); }

// Opening with no access rights asked is enough to read a file's identity, even where its contents
// may not be read. FILE_FLAG_BACKUP_SEMANTICS lets folders be opened too, and links are followed.
// `info` counts only when the result is true.
bool FileId(const std::string& path, BY_HANDLE_FILE_INFORMATION& info) {
  const HANDLE h = ::CreateFileW(Wide(path).c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                 nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (h == INVALID_HANDLE_VALUE) return Failed();
  const bool ok = ::GetFileInformationByHandle(h, &info) != 0;
  ::CloseHandle(h);
  return ok;
}

}  // namespace

int OpenRead(const std::string& path) { return ::_wopen(Wide(path).c_str(), _O_RDONLY | kBinary); }

int OpenReadNoWait(const std::string& path) { return OpenRead(path); }

// _O_EXCL makes a taken name fail with EEXIST, which CreateTemporary relies on to move on to its
// next name.
int CreateNew(const std::string& path, unsigned mode) {
  return ::_wopen(Wide(path).c_str(), _O_WRONLY | _O_CREAT | _O_EXCL | kBinary, PermissionOf(mode));
}

// An existing file is emptied and keeps its attributes; `mode` matters only when the file is made
// here.
int CreateEmpty(const std::string& path, unsigned mode) {
  return ::_wopen(Wide(path).c_str(), _O_WRONLY | _O_CREAT | _O_TRUNC | kBinary, PermissionOf(mode));
}

// The six X are replaced in the caller's string, so on success it holds the name of the file whose
// descriptor is returned.
int CreateTemporary(std::string& pathTemplate) {
  // The length is tested first because size() - 6 would wrap around on a shorter string.
  if (pathTemplate.size() < 6 || pathTemplate.compare(pathTemplate.size() - 6, 6, "XXXXXX") != 0) {
    errno = EINVAL;
    return -1;
  }
  static const char kLetters[] = "abcdefghijklmnopqrstuvwxyz0123456789";
  // With the process id mixed in, two processes that get the same tick count still start from
  // different seeds.
  ULONGLONG seed = ::GetTickCount64() ^ (ULONGLONG{::GetCurrentProcessId()} << 20);
  for (int attempt = 0; attempt < 100; ++attempt) {
    for (size_t i = pathTemplate.size() - 6; i < pathTemplate.size(); ++i) {
      // A linear congruential step that wraps at 64 bits. Its low bits repeat after short periods,
      // so the letter is picked from bits 33 and up, as an index from 0 to 35.
      seed = seed * 6364136223846793005ULL + 1442695040888963407ULL;
      pathTemplate[i] = kLetters[(seed >> 33) % 36];
    }
    const int fd = CreateNew(pathTemplate, 0600);
    // Only a taken name is worth another try; any other error would meet the next name as well,
    // and goes back with errno as the open left it.
    if (fd >= 0 || errno != EEXIST) return fd;
  }
  errno = EEXIST;
  return -1;
}

void CopyInKernel(int, int) {}

namespace {

// The system error code every write to a disk file fails with, for tests; 0 when none.
DWORD SeamWriteError() {
  // The variable is read once, at the first write that gets here; changing it later in the process
  // has no effect.
  static const DWORD code = [] {
    wchar_t text[16] = {};
    const DWORD n = ::GetEnvironmentVariableW(L"PARLANDA_TEST_WRITE_FAILS", text, 16);
    // The call returns 0 for an unset variable and the needed size for a text that does not fit,
    // so both ends are ruled out. "112" gives n = 3 and code 112; text that is no number gives 0,
    // which means no failure.
    return n > 0 && n < 16 ? static_cast<DWORD>(std::wcstoul(text, nullptr, 10)) : DWORD{0};
  }();
  return code;
}

}  // namespace

// May write less than `size`, so a caller with more to write has to go on from the returned count.
ssize_t Write(int fd, const void* data, size_t size) {
  const HANDLE h = HandleOf(fd);
  if (h == INVALID_HANDLE_VALUE) {
    errno = EBADF;
    return -1;
  }
  // Pipes and consoles are left out, so a program under test can still print its messages.
  if (const DWORD seam = SeamWriteError(); seam != 0 && ::GetFileType(h) == FILE_TYPE_DISK) {
    errno = windows::ErrnoOf(seam);
    return -1;
  }
  DWORD done = 0;
  // WriteFile takes a 32-bit count, in which 4 GiB would become 0. The cap of 1 GiB per call
  // avoids that.
  if (!::WriteFile(h, data, static_cast<DWORD>(std::min<size_t>(size, DWORD{1} << 30)), &done, nullptr)) {
    Failed();
    return -1;
  }
  return static_cast<ssize_t>(done);
}

ssize_t WriteAt(int fd, const void* data, size_t size, uint64_t offset) {
  const HANDLE h = HandleOf(fd);
  if (h == INVALID_HANDLE_VALUE) {
    errno = EBADF;
    return -1;
  }
  // An OVERLAPPED offset moves the position of a synchronous handle too: it
  // is put back afterwards.
  LARGE_INTEGER zero{}, position{};
  // A move by zero changes nothing and only reports the current position. If it fails, nothing has
  // been written yet.
  if (!::SetFilePointerEx(h, zero, &position, FILE_CURRENT)) {
    Failed();
    return -1;
  }
  OVERLAPPED at{};
  // The offset is split into 32-bit halves: 4294967301 becomes Offset 5 and OffsetHigh 1.
  at.Offset = static_cast<DWORD>(offset);
  at.OffsetHigh = static_cast<DWORD>(offset >> 32);
  DWORD done = 0;
  const DWORD want = static_cast<DWORD>(std::min<size_t>(size, DWORD{1} << 30));
  const bool ok = ::WriteFile(h, data, want, &done, &at) != 0;
  // Fetched before the position is put back, since that call may overwrite the thread's last
  // error.
  const DWORD error = ::GetLastError();
  ::SetFilePointerEx(h, position, nullptr, FILE_BEGIN);
  if (ok) return static_cast<ssize_t>(done);
  errno = windows::ErrnoOf(error);
  return -1;
}

bool SyncFile(int fd) { return ::_commit(fd) == 0; }

bool SyncData(int fd) { return ::_commit(fd) == 0; }

bool SyncFolder(const std::string&) {
  // Windows has no flush of a folder's names: the renames themselves are
  // written through (MOVEFILE_WRITE_THROUGH), and a file's bytes are
  // flushed with FlushFileBuffers (SyncFile).
  return true;
}

void DropCachedPages(int) {}

unsigned NewFileMode() { return 0666; }

void SetFileMode(int, unsigned) {}

void SetFileMode(const std::string& path, unsigned mode) {
  // Only the read-only attribute stands for POSIX's bits.
  const std::wstring name = Wide(path);
  // Folders are left alone: on them the read-only attribute does not stop anyone from writing
  // inside.
  const DWORD attributes = ::GetFileAttributesW(name.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY)) return;
  // Just this one bit changes and the others are kept: 0444 sets read-only, 0644 clears it.
  const DWORD wanted = (mode & 0200) ? (attributes & ~FILE_ATTRIBUTE_READONLY) : (attributes | FILE_ATTRIBUTE_READONLY);
  if (wanted != attributes) ::SetFileAttributesW(name.c_str(), wanted);
}

Status StatusOf(const std::string& path, bool ofLink) {
  WIN32_FILE_ATTRIBUTE_DATA data{};
  if (!::GetFileAttributesExW(Wide(path).c_str(), GetFileExInfoStandard, &data)) {
    Failed();
    return {};
  }
  // A link is followed: what it leads to is asked for by opening it.
  if (!ofLink && (data.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT)) {
    const HANDLE h = ::CreateFileW(Wide(path).c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                   nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
      Failed();
      return {};
    }
    BY_HANDLE_FILE_INFORMATION info{};
    const bool ok = ::GetFileInformationByHandle(h, &info) != 0;
    ::CloseHandle(h);
    if (!ok) return {};
    // From here on the attributes and size are those of the link's target, no longer of the link
    // itself.
    data.dwFileAttributes = info.dwFileAttributes & ~FILE_ATTRIBUTE_REPARSE_POINT;
    data.nFileSizeHigh = info.nFileSizeHigh;
    data.nFileSizeLow = info.nFileSizeLow;
  }
  return FromAttributes(data, ofLink);
}

Status StatusOf(int fd) {
  BY_HANDLE_FILE_INFORMATION info{};
  const HANDLE h = HandleOf(fd);
  if (h == INVALID_HANDLE_VALUE) {
    errno = EBADF;
    return {};
  }
  if (!::GetFileInformationByHandle(h, &info)) {
    // Not a disk file (a pipe, NUL): what the C library knows.
    struct _stat64 st {};
    // The fields not set below, such as mode and ownReadable, keep their defaults on this path.
    if (::_fstat64(fd, &st) != 0) return {};
    Status status;
    status.exists = true;
    status.folder = (st.st_mode & _S_IFMT) == _S_IFDIR;
    status.regular = (st.st_mode & _S_IFMT) == _S_IFREG;
    status.size = static_cast<uint64_t>(st.st_size);
    return status;
  }
  WIN32_FILE_ATTRIBUTE_DATA data{};
  data.dwFileAttributes = info.dwFileAttributes & ~FILE_ATTRIBUTE_REPARSE_POINT;
  data.nFileSizeHigh = info.nFileSizeHigh;
  data.nFileSizeLow = info.nFileSizeLow;
  return FromAttributes(data, false);
}

// A volume serial number and the file index on that volume together identify a file, so two hard
// links, or a link and its target, compare equal. If either path cannot be opened the answer is
// false.
bool SameFile(const std::string& a, const std::string& b) {
  BY_HANDLE_FILE_INFORMATION first{}, second{};
  return FileId(a, first) && FileId(b, second) && first.dwVolumeSerialNumber == second.dwVolumeSerialNumber &&
         first.nFileIndexHigh == second.nFileIndexHigh && first.nFileIndexLow == second.nFileIndexLow;
}

std::string RealPath(const std::string& path) {
  const HANDLE h = ::CreateFileW(Wide(path).c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                 nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (h == INVALID_HANDLE_VALUE) return {};
  std::wstring buffer(MAX_PATH, L'\0');
  DWORD n = ::GetFinalPathNameByHandleW(h, buffer.data(), static_cast<DWORD>(buffer.size()), FILE_NAME_NORMALIZED);
  // A buffer that is too small yields the needed size with the terminator, a success the length
  // without it. A path of 300 characters first returns 301 against 260, then 300 in the larger
  // buffer.
  if (n >= buffer.size()) {
    buffer.resize(n + 1);
    n = ::GetFinalPathNameByHandleW(h, buffer.data(), static_cast<DWORD>(buffer.size()), FILE_NAME_NORMALIZED);
  }
  ::CloseHandle(h);
  // Also covers a name that grew between the two calls, for instance through a rename.
  if (n == 0 || n >= buffer.size()) return {};
  // The UNC prefix has to be tested first, as it begins with the shorter one:
  // "\\?\UNC\server\share" becomes "\\server\share".
  buffer.resize(n);
  // "\\?\C:\x" is "C:\x" to everyone else.
  if (buffer.rfind(L"\\\\?\\UNC\\", 0) == 0) buffer = L"\\\\" + buffer.substr(8);
  else if (buffer.rfind(L"\\\\?\\", 0) == 0) buffer = buffer.substr(4);
  return windows::ForwardSlashes(Utf8(buffer));
}

bool RemoveFile(const std::string& path) {
  const std::wstring name = Wide(path);
  if (::DeleteFileW(name.c_str())) return true;
  // A read-only file is removed as on POSIX, where the folder's rights decide.
  if (::GetLastError() == ERROR_ACCESS_DENIED) {
    const DWORD attributes = ::GetFileAttributesW(name.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY) &&
        (attributes & FILE_ATTRIBUTE_READONLY) &&
        ::SetFileAttributesW(name.c_str(), attributes & ~FILE_ATTRIBUTE_READONLY)) {
      if (::DeleteFileW(name.c_str())) return true;
      // Kept across the attribute call, which makes the file read-only again, so that the reason
      // reported is that of the failed delete.
      const DWORD error = ::GetLastError();
      ::SetFileAttributesW(name.c_str(), attributes);
      ::SetLastError(error);
    } else if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY)) {
      // DeleteFileW reports a folder as access denied; this gives the caller the more exact
      // reason.
      errno = EISDIR;
      return false;
    }
  }
  return Failed();
}

bool MoveReplacing(const std::string& from, const std::string& to) {
  const std::wstring source = Wide(from);
  const std::wstring target = Wide(to);
  for (int attempt = 0;; ++attempt) {
    if (::MoveFileExW(source.c_str(), target.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
      return true;
    const DWORD error = ::GetLastError();
    // These errors often pass, as when another program has the target open for a moment. With 20
    // pauses of 50 ms a lasting one is reported after about a second.
    const bool busy = error == ERROR_ACCESS_DENIED || error == ERROR_SHARING_VIOLATION || error == ERROR_LOCK_VIOLATION;
    if (!busy || attempt >= 20) return Failed();
    ::Sleep(50);
  }
}

bool RenameNoReplace(const std::string& from, const std::string& to) {
  // Without MOVEFILE_REPLACE_EXISTING the move refuses a taken name itself.
  if (::MoveFileExW(Wide(from).c_str(), Wide(to).c_str(), MOVEFILE_WRITE_THROUGH)) return true;
  return Failed();
}

bool HardLink(const std::string& source, const std::string& target) {
  // CreateHardLinkW takes the new name first, hence the swapped order.
  if (::CreateHardLinkW(Wide(target).c_str(), Wide(source).c_str(), nullptr)) return true;
  return Failed();
}

// std::filesystem is given the UTF-16 name: from a narrow string it would
// read the ANSI code page.
bool MakeFolders(const std::string& path) {
  std::error_code ec;
  const std::filesystem::path folder(Wide(path));
  std::filesystem::create_directories(folder, ec);
  // The folder being there is what counts: create_directories returns false when it already
  // existed, so its result is not used.
  return std::filesystem::is_directory(folder, ec);
}

namespace {

// Removes what `path` names; a link or junction is removed as itself, never
// followed. Best effort: what cannot be removed stays.
void RemoveEntry(const std::wstring& path) {
  const DWORD attributes = ::GetFileAttributesW(path.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) return;
  // Windows refuses to delete an entry while it is marked read-only.
  if (attributes & FILE_ATTRIBUTE_READONLY)
    ::SetFileAttributesW(path.c_str(), attributes & ~FILE_ATTRIBUTE_READONLY);
  if (!(attributes & FILE_ATTRIBUTE_DIRECTORY)) {
    ::DeleteFileW(path.c_str());
    return;
  }
  // Going into a junction would delete the contents of the folder it leads to.
  if (!(attributes & FILE_ATTRIBUTE_REPARSE_POINT)) {
    WIN32_FIND_DATAW found{};
    const HANDLE h = ::FindFirstFileW((path + L"\\*").c_str(), &found);
    if (h != INVALID_HANDLE_VALUE) {
      do {
        const std::wstring name = found.cFileName;
        // Following "." or ".." would recurse into this same folder or climb out into its parent.
        if (name != L"." && name != L"..") RemoveEntry(path + L"\\" + name);
      } while (::FindNextFileW(h, &found));
      ::FindClose(h);
    }
  }
  ::RemoveDirectoryW(path.c_str());
}

}  // namespace

void RemoveTree(const std::string& path) {
  // RemoveEntry joins names with backslashes, so the path is brought to that form. Trailing ones
  // are dropped, but "C:\" keeps its own, since "C:" means the current folder on that drive.
  std::wstring name = Wide(path);
  for (wchar_t& c : name)
    if (c == L'/') c = L'\\';
  while (name.size() > 3 && name.back() == L'\\') name.pop_back();
  RemoveEntry(name);
}

// Unlike MakeFolders, this fails when the folder already exists or its parent is missing.
bool MakeFolder(const std::string& path) {
  if (::CreateDirectoryW(Wide(path).c_str(), nullptr)) return true;
  return Failed();
}

std::vector<std::string> FolderEntries(const std::string& folder) {
  std::vector<std::string> names;
  std::string pattern = folder;
  if (!pattern.empty() && pattern.back() != '/' && pattern.back() != '\\') pattern += '/';
  WIN32_FIND_DATAW found{};
  const HANDLE h = ::FindFirstFileW(Wide(pattern + "*").c_str(), &found);
  // A folder that cannot be listed looks the same to the caller as an empty one.
  if (h == INVALID_HANDLE_VALUE) return names;
  do {
    const std::string name = Utf8(found.cFileName);
    if (name != "." && name != "..") names.push_back(name);
  } while (::FindNextFileW(h, &found));
  ::FindClose(h);
  std::sort(names.begin(), names.end());
  return names;
}

bool MayWriteIn(const std::string& folder) {
  // Tests stand in for a protected folder (C:\Program Files), which wine
  // lets anyone write to: PARLANDA_TEST_READ_ONLY names it.
  if (const DWORD n = ::GetEnvironmentVariableW(L"PARLANDA_TEST_READ_ONLY", nullptr, 0); n > 0) {
    std::wstring value(n, L'\0');
    // The first call counted the terminator and this one does not, so the resize cuts it off:
    // "C:\x" gives 5, then 4.
    value.resize(::GetEnvironmentVariableW(L"PARLANDA_TEST_READ_ONLY", value.data(), n));
    const std::string protectedFolder = RealPath(Utf8(value));
    // Both sides are resolved, so different spellings of one folder match. The check for empty
    // keeps two unresolvable paths from counting as equal.
    if (!protectedFolder.empty() && protectedFolder == RealPath(folder)) {
      errno = EACCES;
      return false;
    }
  }
  // Windows' rights are asked by trying: a file made and removed at once.
  std::string probe = folder;
  if (!probe.empty() && probe.back() != '/' && probe.back() != '\\') probe += '/';
  probe += ".parlanda-write-XXXXXX";
  // `probe` now holds the real name, which the delete below needs. The descriptor is closed first
  // because the C runtime opens files without sharing deletion.
  const int fd = CreateTemporary(probe);
  if (fd < 0) return false;
  ::_close(fd);
  ::DeleteFileW(Wide(probe).c_str());
  return true;
}

// Asks by opening for reading, so a file another program holds without sharing counts as
// unreadable, and so does a folder, which would need FILE_FLAG_BACKUP_SEMANTICS.
bool MayRead(const std::string& path) {
  const HANDLE h = ::CreateFileW(Wide(path).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                 nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) return Failed();
  ::CloseHandle(h);
  return true;
}

// The C runtime's texts are its English ones.
std::string EnglishReason(int error) { return std::strerror(error); }

}  // namespace sys
