// The program's own folders on Windows.
#include "Folders.h"

#include <windows.h>
#include <shlobj.h>
#include <winioctl.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "Files.h"
#include "Wide.h"

namespace sys {

using windows::Failed;
using windows::ForwardSlashes;
using windows::Utf8;
using windows::Wide;

namespace {

std::string WithSlash(std::string folder) {
  if (folder.empty() || (folder.back() != '/' && folder.back() != '\\')) folder += '/';
  return folder;
}

std::string CurrentFolder() {
  std::wstring buffer(MAX_PATH, L'\0');
  DWORD n = ::GetCurrentDirectoryW(static_cast<DWORD>(buffer.size()), buffer.data());
  if (n >= buffer.size()) {
    buffer.resize(n);
    n = ::GetCurrentDirectoryW(static_cast<DWORD>(buffer.size()), buffer.data());
  }
  buffer.resize(n < buffer.size() ? n : 0);
  return WithSlash(ForwardSlashes(Utf8(buffer)));
}

// Makes `link` a junction to the folder `target`: unlike a symbolic link, a
// junction needs no privilege nor developer mode. The reparse data is laid
// out as Windows documents it for mount points: the substitute name
// "\??\C:\x" and the print name "C:\x", each ended by a NUL.
bool MakeJunction(const std::wstring& link, const std::wstring& target) {
  std::wstring full(MAX_PATH, L'\0');
  DWORD n = ::GetFullPathNameW(target.c_str(), static_cast<DWORD>(full.size()), full.data(), nullptr);
  if (n >= full.size()) {
    full.resize(n);
    n = ::GetFullPathNameW(target.c_str(), static_cast<DWORD>(full.size()), full.data(), nullptr);
  }
  if (n == 0 || n >= full.size()) return Failed();
  full.resize(n);
  while (full.size() > 3 && full.back() == L'\\') full.pop_back();
  const std::wstring substitute = L"\\??\\" + full;
  const size_t subBytes = substitute.size() * sizeof(wchar_t);
  const size_t printBytes = full.size() * sizeof(wchar_t);
  const size_t pathBytes = subBytes + sizeof(wchar_t) + printBytes + sizeof(wchar_t);
  if (8 + pathBytes > 0xFFFF) {
    errno = ENAMETOOLONG;
    return false;
  }
  std::vector<unsigned char> buffer(8 + 8 + pathBytes, 0);
  auto put16 = [&](size_t at, size_t value) {
    buffer[at] = static_cast<unsigned char>(value & 0xFF);
    buffer[at + 1] = static_cast<unsigned char>((value >> 8) & 0xFF);
  };
  const DWORD tag = IO_REPARSE_TAG_MOUNT_POINT;
  std::memcpy(buffer.data(), &tag, 4);
  put16(4, 8 + pathBytes);        // ReparseDataLength
  put16(8, 0);                    // SubstituteNameOffset
  put16(10, subBytes);            // SubstituteNameLength
  put16(12, subBytes + 2);        // PrintNameOffset
  put16(14, printBytes);          // PrintNameLength
  std::memcpy(buffer.data() + 16, substitute.data(), subBytes);
  std::memcpy(buffer.data() + 16 + subBytes + 2, full.data(), printBytes);

  if (!::CreateDirectoryW(link.c_str(), nullptr)) return Failed();
  const HANDLE h = ::CreateFileW(link.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                                 FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  DWORD returned = 0;
  const bool ok = h != INVALID_HANDLE_VALUE &&
                  ::DeviceIoControl(h, FSCTL_SET_REPARSE_POINT, buffer.data(), static_cast<DWORD>(buffer.size()),
                                    nullptr, 0, &returned, nullptr);
  const DWORD error = ::GetLastError();
  if (h != INVALID_HANDLE_VALUE) ::CloseHandle(h);
  if (ok) return true;
  ::RemoveDirectoryW(link.c_str());
  ::SetLastError(error);
  return Failed();
}

}  // namespace

std::string ProgramFileFolder() {
  // The path may be longer than MAX_PATH: the buffer grows until it fits.
  std::wstring buffer(MAX_PATH, L'\0');
  for (;;) {
    const DWORD n = ::GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
    if (n == 0) return CurrentFolder();
    if (n < buffer.size()) {
      buffer.resize(n);
      break;
    }
    buffer.resize(buffer.size() * 2);
  }
  std::string path = ForwardSlashes(Utf8(buffer));
  const size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? CurrentFolder() : path.substr(0, slash + 1);
}

const bool kPerUserLinks = false;

void SetInheritedVariable(const std::string& name, const std::string& value) {
  // The C runtime's copy too: the runner hands programs that one.
  ::_wputenv((Wide(name) + L"=" + Wide(value)).c_str());
  ::SetEnvironmentVariableW(Wide(name).c_str(), Wide(value).c_str());
}

std::string ProgramFileName(const std::string& name) { return name + ".exe"; }

std::string PerUserFolder() {
  std::string base;
  PWSTR known = nullptr;
  if (::SHGetKnownFolderPath(FOLDERID_LocalAppData, 0, nullptr, &known) == S_OK && known) base = Utf8(known);
  ::CoTaskMemFree(known);
  if (base.empty()) {
    const DWORD n = ::GetEnvironmentVariableW(L"LOCALAPPDATA", nullptr, 0);
    if (n > 0) {
      std::wstring value(n, L'\0');
      value.resize(::GetEnvironmentVariableW(L"LOCALAPPDATA", value.data(), n));
      base = Utf8(value);
    }
  }
  return WithSlash(ForwardSlashes(base)) + "Parlanda/";
}

bool EnsureLink(const std::string& link, const std::string& target, bool& replaced) {
  replaced = false;
  // Tests stand in for a Windows without developer mode, where wine makes
  // any link.
  if (::GetEnvironmentVariableW(L"PARLANDA_TEST_NO_LINKS", nullptr, 0) > 0) {
    errno = EPERM;
    return false;
  }
  const std::wstring name = Wide(link);
  const DWORD attributes = ::GetFileAttributesW(name.c_str());
  if (attributes != INVALID_FILE_ATTRIBUTES) {
    if (!(attributes & FILE_ATTRIBUTE_REPARSE_POINT)) return true;  // the user's own file or folder
    const std::string now = RealPath(link);
    if (!now.empty() && now == RealPath(target)) return true;
    replaced = true;
    const bool removed = (attributes & FILE_ATTRIBUTE_DIRECTORY) ? ::RemoveDirectoryW(name.c_str())
                                                                  : ::DeleteFileW(name.c_str());
    if (!removed) return Failed();
  }
  const DWORD targetAttributes = ::GetFileAttributesW(Wide(target).c_str());
  DWORD flags = SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE;
  if (targetAttributes != INVALID_FILE_ATTRIBUTES && (targetAttributes & FILE_ATTRIBUTE_DIRECTORY))
    flags |= SYMBOLIC_LINK_FLAG_DIRECTORY;
  std::wstring to = Wide(target);
  for (wchar_t& c : to)
    if (c == L'/') c = L'\\';
  const bool folder = targetAttributes != INVALID_FILE_ATTRIBUTES && (targetAttributes & FILE_ATTRIBUTE_DIRECTORY);
  // Each way is believed only once the name is there: some systems (wine)
  // report a symbolic link made that they never make.
  auto there = [&] { return ::GetFileAttributesW(name.c_str()) != INVALID_FILE_ATTRIBUTES; };
  if (folder && MakeJunction(name, to) && there()) return true;
  if (::CreateSymbolicLinkW(name.c_str(), to.c_str(), flags) && there()) return true;
  // Symbolic links need developer mode or the right to make them: a file
  // may do as a hard link.
  if (!folder && targetAttributes != INVALID_FILE_ATTRIBUTES && ::CreateHardLinkW(name.c_str(), to.c_str(), nullptr) &&
      there())
    return true;
  errno = EOPNOTSUPP;
  return false;
}

}  // namespace sys
