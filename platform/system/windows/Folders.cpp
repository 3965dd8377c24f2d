// The program's own folders on Windows.
#include "Folders.h"

#include <shlobj.h>
#include <windows.h>

#include <cerrno>
#include <string>

#include "Wide.h"

namespace sys {

using windows::Failed;
using windows::ForwardSlashes;
using windows::Utf8;
using windows::Wide;

namespace {

// Either separator at the end counts, so "C:\" stays as it is and "C:/x" becomes "C:/x/". Empty
// text becomes "/".
std::string WithSlash(std::string folder) {
  if (folder.empty() || (folder.back() != '/' && folder.back() != '\\')) folder += '/';
  return folder;
}

std::string CurrentFolder() {
  std::wstring buffer(MAX_PATH, L'\0');
  DWORD n = ::GetCurrentDirectoryW(static_cast<DWORD>(buffer.size()), buffer.data());
  // When the buffer is too small the call returns the size needed, terminating null included; on
  // success it returns the length without it. So n >= size means one more try with exactly that
  // size.
  if (n >= buffer.size()) {
    buffer.resize(n);
    n = ::GetCurrentDirectoryW(static_cast<DWORD>(buffer.size()), buffer.data());
  }
  // Zero (the call failed) and a size still too large (the folder changed between the two calls)
  // both leave the text empty.
  buffer.resize(n < buffer.size() ? n : 0);
  return WithSlash(ForwardSlashes(Utf8(buffer)));
}

}  // namespace

std::string ProgramFileFolder() {
  // The path may be longer than MAX_PATH: the buffer grows until it fits.
  std::wstring buffer(MAX_PATH, L'\0');
  for (;;) {
    const DWORD n = ::GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
    if (n == 0) return CurrentFolder();
    // A path that does not fit is cut short and the buffer's full size returned, so only a smaller
    // result proves it whole. The sizes tried are 260, 520, 1040 and so on.
    if (n < buffer.size()) {
      buffer.resize(n);
      break;
    }
    buffer.resize(buffer.size() * 2);
  }
  std::string path = ForwardSlashes(Utf8(buffer));
  const size_t slash = path.find_last_of('/');
  // The slash is kept: "C:/Apps/x.exe" gives "C:/Apps/".
  return slash == std::string::npos ? CurrentFolder() : path.substr(0, slash + 1);
}

std::string ProgramFileName(const std::string& name) { return name + ".exe"; }

std::string PerUserFolder() {
  std::string base;
  PWSTR known = nullptr;
  if (::SHGetKnownFolderPath(FOLDERID_LocalAppData, 0, nullptr, &known) == S_OK && known) base = Utf8(known);
  ::CoTaskMemFree(known);
  if (base.empty()) {
    // Asked without a buffer, the call counts the terminating null; the second call does not, so
    // the resize drops it.
    const DWORD n = ::GetEnvironmentVariableW(L"LOCALAPPDATA", nullptr, 0);
    if (n > 0) {
      std::wstring value(n, L'\0');
      value.resize(::GetEnvironmentVariableW(L"LOCALAPPDATA", value.data(), n));
      base = Utf8(value);
    }
  }
  return WithSlash(ForwardSlashes(base)) + "Parlanda/";
}

// `replaced` is set before the old link is removed, so it is true even when the removal or the new
// link then fails.
bool EnsureLink(const std::string& link, const std::string& target, bool& replaced) {
  replaced = false;
  const std::wstring name = Wide(link);
  const DWORD attributes = ::GetFileAttributesW(name.c_str());
  if (attributes != INVALID_FILE_ATTRIBUTES) {
    if (!(attributes & FILE_ATTRIBUTE_REPARSE_POINT)) return true;  // the user's own file or folder
    replaced = true;
    // A link to a folder goes with RemoveDirectoryW, which removes the link and leaves the
    // target's contents; DeleteFileW refuses folders.
    const bool removed = (attributes & FILE_ATTRIBUTE_DIRECTORY) ? ::RemoveDirectoryW(name.c_str())
                                                                  : ::DeleteFileW(name.c_str());
    if (!removed) return Failed();
  }
  // Windows fixes a link's kind, file or folder, when it is made. A target that does not exist
  // gets a file link.
  const DWORD targetAttributes = ::GetFileAttributesW(Wide(target).c_str());
  DWORD flags = SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE;
  if (targetAttributes != INVALID_FILE_ATTRIBUTES && (targetAttributes & FILE_ATTRIBUTE_DIRECTORY))
    flags |= SYMBOLIC_LINK_FLAG_DIRECTORY;
  // The target is stored in the link as given, and Windows does not follow one written with '/'.
  std::wstring to = Wide(target);
  for (wchar_t& c : to)
    if (c == L'/') c = L'\\';
  if (::CreateSymbolicLinkW(name.c_str(), to.c_str(), flags)) return true;
  // Links need developer mode or the right to make them: a file may do as a hard link.
  if (targetAttributes != INVALID_FILE_ATTRIBUTES && !(targetAttributes & FILE_ATTRIBUTE_DIRECTORY) &&
      ::CreateHardLinkW(name.c_str(), to.c_str(), nullptr))
    return true;
  return Failed();
}

}  // namespace sys
