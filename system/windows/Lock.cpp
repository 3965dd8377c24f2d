// The lock file on Windows: LockFileEx on a byte of it, which Windows lets
// go of when the holding process ends.
#include "Lock.h"

#include <windows.h>

#include <string>

#include "Wide.h"

namespace sys {

FileLock::~FileLock() { Release(); }

void FileLock::Release() {
  if (handle_ == kNone) return;
  const HANDLE h = reinterpret_cast<HANDLE>(handle_);
  OVERLAPPED at{};
  at.Offset = 0x7fffffff;
  ::UnlockFileEx(h, 0, 1, 0, &at);
  ::CloseHandle(h);
  handle_ = kNone;
  // The file goes unless another start has opened it meanwhile (it opens it
  // without sharing deletion, so the removal then fails and its lock stays).
  ::DeleteFileW(windows::Wide(path_).c_str());
}

FileLock::Result FileLock::Take(const std::string& path, int& error, bool writeHolder) {
  error = 0;
  if (Held()) return Result::Taken;
  const HANDLE h = ::CreateFileW(windows::Wide(path).c_str(), GENERIC_READ | GENERIC_WRITE,
                                 FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_ALWAYS,
                                 FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) {
    error = windows::ErrnoOf(::GetLastError());
    return Result::Failed;
  }
  // The lock is on a byte past the process id written below, so that a
  // person may still read the file while it is held.
  OVERLAPPED at{};
  at.Offset = 0x7fffffff;
  if (!::LockFileEx(h, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &at)) {
    const DWORD reason = ::GetLastError();
    ::CloseHandle(h);
    if (reason == ERROR_LOCK_VIOLATION || reason == ERROR_IO_PENDING) return Result::HeldElsewhere;
    error = windows::ErrnoOf(reason);
    return Result::Failed;
  }
  handle_ = reinterpret_cast<intptr_t>(h);
  path_ = path;
  if (!writeHolder) return Result::Taken;
  const std::string pid = std::to_string(::GetCurrentProcessId()) + "\r\n";
  DWORD written = 0;
  if (::SetEndOfFile(h)) ::WriteFile(h, pid.data(), static_cast<DWORD>(pid.size()), &written, nullptr);
  return Result::Taken;
}

}  // namespace sys
