// Choosing the program folder for this user, and the one-at-a-time lock.
#include "ProgramSession.h"

#include <pwd.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "Catalogue.h"
#include "ProgramFile.h"
#include "Runner.h"
#include "Workspace.h"

namespace fs = std::filesystem;

namespace {

std::string HomeFolder() {
  const char* home = std::getenv("HOME");
  if (home && *home == '/') return home;
  if (const passwd* entry = ::getpwuid(::getuid()); entry && entry->pw_dir) return entry->pw_dir;
  return {};
}

// Makes `link` a symbolic link to `target`. An existing link to elsewhere is
// replaced in one step (a new link beside it, renamed over it).
bool EnsureLink(const std::string& link, const std::string& target, std::string& error) {
  struct stat st {};
  if (::lstat(link.c_str(), &st) == 0) {
    if (!S_ISLNK(st.st_mode)) return true;  // the user's own file or folder
    std::error_code ec;
    if (fs::read_symlink(link, ec).string() == target && !ec) return true;
    const std::string fresh = link + ".new";
    ::unlink(fresh.c_str());
    if (::symlink(target.c_str(), fresh.c_str()) != 0 ||
        ::rename(fresh.c_str(), link.c_str()) != 0) {
      error = Fill(Tr("Impossibile aggiornare il collegamento \"%1\": %2"), {link, std::strerror(errno)});
      ::unlink(fresh.c_str());
      return false;
    }
    return true;
  }
  if (::symlink(target.c_str(), link.c_str()) != 0) {
    error = Fill(Tr("Impossibile creare il collegamento \"%1\": %2"), {link, std::strerror(errno)});
    return false;
  }
  return true;
}

}  // namespace

bool FolderWritable(const std::string& folder) {
  return ::access(folder.c_str(), W_OK | X_OK) == 0;
}

bool PackagedFolder(const std::string& folder) {
  struct stat st {};
  return ::lstat((folder + kPackageMarker).c_str(), &st) == 0;
}

std::string PerUserProgramFolder() {
  const char* xdg = std::getenv("XDG_DATA_HOME");
  const std::string base =
      (xdg && *xdg == '/') ? std::string(xdg) : HomeFolder() + "/.local/share";
  return WithSlash(base) + "parlanda/";
}

bool PreparePerUserFolder(const std::string& perUser, const std::string& installed,
                          std::string& error) {
  if (!EnsureFolder(perUser)) {
    error = Fill(Tr("Impossibile creare la cartella \"%1\": %2"), {perUser, std::strerror(errno)});
    return false;
  }
  return EnsureLink(perUser + "Data", installed + "Data", error) &&
         EnsureLink(perUser + "Guida.pdf", installed + "Guida.pdf", error);
}

bool SettleProgramFolder(const std::string& installed, std::string& error) {
  if (!PackagedFolder(installed) && FolderWritable(installed)) {
    SetAppFolder(installed);
    return true;
  }
  const std::string perUser = PerUserProgramFolder();
  if (!PreparePerUserFolder(perUser, installed, error)) return false;
  SetAppFolder(perUser);
  SetCommandInterpreter(installed + "parlanda-cmd");
  return true;
}

std::string ProgramLockPath(const std::string& programFolder) {
  return programFolder + "parlanda.lock";
}

std::string LockFileError(const std::string& path, int error) {
  if (error != 0) return Fill(Tr("Impossibile creare il file \"%1\": %2"), {path, std::strerror(error)});
  return Fill(Tr("Impossibile creare il file \"%1\""), {path});
}

ProgramLock::ProgramLock(const std::string& programFolder)
    : path_(ProgramLockPath(programFolder)) {}

ProgramLock::~ProgramLock() {
  if (fd_ < 0) return;
  // Removed while still held: a start that opened the file meanwhile finds,
  // once it has the lock, that the name no longer leads to it, and tries again.
  ::unlink(path_.c_str());
  ::close(fd_);
}

ProgramLock::Result ProgramLock::Take() {
  if (fd_ >= 0) return Result::Taken;
  // A few tries: each is lost only when a holder ends at that very moment.
  for (int tries = 0; tries < 100; ++tries) {
    const int fd = ::open(path_.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0644);
    if (fd < 0) {
      error_ = LockFileError(path_, errno);
      return Result::Failed;
    }
    int locked;
    while ((locked = ::flock(fd, LOCK_EX | LOCK_NB)) != 0 && errno == EINTR) {
    }
    if (locked != 0) {
      const int err = errno;
      ::close(fd);
      if (err == EWOULDBLOCK) return Result::HeldElsewhere;
      error_ = LockFileError(path_, err);
      return Result::Failed;
    }
    struct stat held {};
    struct stat named {};
    if (::fstat(fd, &held) == 0 && ::lstat(path_.c_str(), &named) == 0 &&
        held.st_dev == named.st_dev && held.st_ino == named.st_ino) {
      fd_ = fd;
      break;
    }
    ::close(fd);  // its holder removed it as it ended
  }
  if (fd_ < 0) {
    error_ = LockFileError(path_, 0);
    return Result::Failed;
  }
  const std::string pid = std::to_string(::getpid()) + "\n";
  if (::ftruncate(fd_, 0) == 0) {
    [[maybe_unused]] const ssize_t written = ::pwrite(fd_, pid.data(), pid.size(), 0);
  }
  return Result::Taken;
}
