// UTF-8 inside, UTF-16 at Windows' edge; Windows' error codes as errno values.
#pragma once

#include <windows.h>

#include <cerrno>
#include <string>

namespace sys::windows {

// The first call only measures. Given an explicit length, the API counts no terminator, so n is
// the exact size and NULs inside the text survive. The early return is needed because the API
// rejects a length of zero.
inline std::wstring Wide(const std::string& utf8) {
  if (utf8.empty()) return {};
  const int n = ::MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
  std::wstring out(static_cast<size_t>(n), L'\0');
  ::MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), out.data(), n);
  return out;
}

// Measures and then fills, as Wide does. A bare wchar_t array passed here becomes a wstring first
// and so ends at its first NUL.
inline std::string Utf8(const std::wstring& wide) {
  if (wide.empty()) return {};
  const int n = ::WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), nullptr, 0,
                                      nullptr, nullptr);
  std::string out(static_cast<size_t>(n), '\0');
  ::WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), out.data(), n, nullptr,
                        nullptr);
  return out;
}

// '\' to '/', the separator the program's own paths use.
inline std::string ForwardSlashes(std::string path) {
  // Going byte by byte is fine in UTF-8: every byte of a multi-byte character is 0x80 or above, so
  // none can equal a backslash.
  for (char& c : path)
    if (c == '\\') c = '/';
  return path;
}

// Several Windows codes share one errno value, so the original code can't be recovered from the
// result. A code not listed becomes EIO.
inline int ErrnoOf(DWORD error) {
  switch (error) {
    case ERROR_SUCCESS:
      return 0;
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_DRIVE:
    case ERROR_BAD_NETPATH:
      return ENOENT;
    case ERROR_ACCESS_DENIED:
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
      return EACCES;
    case ERROR_ALREADY_EXISTS:
    case ERROR_FILE_EXISTS:
      return EEXIST;
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
      return ENOSPC;
    case ERROR_WRITE_PROTECT:
      return EROFS;
    case ERROR_DIR_NOT_EMPTY:
      return ENOTEMPTY;
    case ERROR_NOT_SAME_DEVICE:
      return EXDEV;
    case ERROR_INVALID_NAME:
    case ERROR_BAD_PATHNAME:
      return EINVAL;
    case ERROR_NOT_SUPPORTED:
    case ERROR_INVALID_FUNCTION:
      return EOPNOTSUPP;
    default:
      return EIO;
  }
}

// Sets errno from GetLastError(); false, for `return Failed();`.
inline bool Failed() {
  // The next API call may overwrite the thread's last error, so call this before any clean-up such
  // as CloseHandle.
  errno = ErrnoOf(::GetLastError());
  return false;
}

}  // namespace sys::windows
