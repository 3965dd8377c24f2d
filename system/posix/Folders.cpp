// The program's own folders on POSIX.
#include "Folders.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <system_error>

namespace sys {

namespace {

std::string HomeFolder() {
  const char* home = std::getenv("HOME");
  if (home && *home == '/') return home;
  if (const passwd* entry = ::getpwuid(::getuid()); entry && entry->pw_dir) return entry->pw_dir;
  return {};
}

std::string WithSlash(std::string folder) {
  if (folder.empty() || folder.back() != '/') folder += '/';
  return folder;
}

}  // namespace

// The program file, its links followed; plain calls, where the file system
// library would add to the start-up of every tool run.
std::string ProgramFileFolder() {
  std::string path(4096, '\0');
  const ssize_t n = ::readlink("/proc/self/exe", path.data(), path.size());
  if (n > 0 && static_cast<size_t>(n) < path.size()) {
    path.resize(static_cast<size_t>(n));
    const size_t slash = path.rfind('/');
    if (slash != std::string::npos) return path.substr(0, slash + 1);
  }
  std::string here(4096, '\0');
  return ::getcwd(here.data(), here.size()) != nullptr ? WithSlash(here.c_str()) : std::string();
}

const bool kPerUserLinks = true;

void SetInheritedVariable(const std::string& name, const std::string& value) {
  ::setenv(name.c_str(), value.c_str(), 1);
}

std::string ProgramFileName(const std::string& name) { return name; }

std::string PerUserFolder() {
  const char* xdg = std::getenv("XDG_DATA_HOME");
  const std::string base = (xdg && *xdg == '/') ? std::string(xdg) : HomeFolder() + "/.local/share";
  return WithSlash(base) + "parlanda/";
}

bool EnsureLink(const std::string& link, const std::string& target, bool& replaced) {
  replaced = false;
  struct stat st {};
  if (::lstat(link.c_str(), &st) != 0) return ::symlink(target.c_str(), link.c_str()) == 0;
  if (!S_ISLNK(st.st_mode)) return true;  // the user's own file or folder
  std::error_code ec;
  if (std::filesystem::read_symlink(link, ec).string() == target && !ec) return true;
  // A new link beside it, renamed over it: the name never leads nowhere.
  replaced = true;
  const std::string fresh = link + ".new";
  ::unlink(fresh.c_str());
  if (::symlink(target.c_str(), fresh.c_str()) != 0 || ::rename(fresh.c_str(), link.c_str()) != 0) {
    const int err = errno;
    ::unlink(fresh.c_str());
    errno = err;
    return false;
  }
  return true;
}

}  // namespace sys
