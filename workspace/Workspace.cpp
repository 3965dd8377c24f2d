// Folders, file copies, the presence test and the purge script.
#include "Workspace.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <memory>
#include <system_error>

#include "Catalogue.h"
#include "ProgramFile.h"
#include "Runner.h"
#include "ScriptText.h"
#include "UniqueFd.h"

namespace fs = std::filesystem;

namespace {

std::string g_appFolderOverride;

std::string Reason(int err) { return std::strerror(err); }

// The program never changes its mask, so it is read once.
mode_t CurrentUmask() {
  static const mode_t mask = [] {
    const mode_t current = ::umask(0);
    ::umask(current);
    return current;
  }();
  return mask;
}

}  // namespace

std::string WithSlash(std::string folder) {
  if (folder.empty() || folder.back() != '/') folder += '/';
  return folder;
}

std::string InstalledFolder() { return ProgramFileFolder(); }

std::string AppFolder() {
  return g_appFolderOverride.empty() ? ProgramFileFolder() : g_appFolderOverride;
}

void SetAppFolder(const std::string& folder) {
  g_appFolderOverride = folder.empty() ? std::string() : WithSlash(folder);
}

std::string DataFolder() { return AppFolder() + "Data/"; }
std::string ScratchFolder() { return AppFolder() + "Temp/"; }

bool EnsureFolder(const std::string& folder) {
  std::error_code ec;
  fs::create_directories(folder, ec);
  return DirectoryExists(folder);
}

namespace {

// The scratch folder's own name, without the trailing '/' that would make
// the system follow a link of that name.
std::string ScratchEntry() {
  std::string path = ScratchFolder();
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  return path;
}

}  // namespace

unsigned NewFileMode() { return 0666 & ~CurrentUmask(); }

bool DropScratchUnlessFolder() {
  const std::string entry = ScratchEntry();
  struct stat st {};
  if (::lstat(entry.c_str(), &st) != 0) return errno == ENOENT;
  if (S_ISDIR(st.st_mode)) return true;
  return ::unlink(entry.c_str()) == 0;
}

void RemoveScratchFolder() {
  if (!DropScratchUnlessFolder()) return;
  std::error_code ec;
  fs::remove_all(ScratchEntry(), ec);
}

bool CopyFileByStream(const std::string& source, const std::string& target) {
  UniqueFd in(::open(source.c_str(), O_RDONLY | O_CLOEXEC));
  if (in.Get() < 0)
    throw FileError(Fill(Tr("Impossibile aprire il file \"%1\": %2"), {source, Reason(errno)}));
  struct stat inStat {};
  if (::fstat(in.Get(), &inStat) != 0)
    throw FileError(Fill(Tr("Impossibile aprire il file \"%1\": %2"), {source, Reason(errno)}));
  if (S_ISDIR(inStat.st_mode))
    throw FileError(Fill(Tr("Impossibile aprire il file \"%1\": %2"), {source, Reason(EISDIR)}));

  // The new content goes to a temporary file in the target's folder, so the
  // final rename never crosses file systems.
  std::string temp = target + ".partXXXXXX";
  UniqueFd out(::mkstemp(temp.data()));
  if (out.Get() < 0)
    throw FileError(Fill(Tr("Impossibile creare il file \"%1\": %2"), {target, Reason(errno)}));

  struct stat oldTarget {};
  const bool replacing = ::stat(target.c_str(), &oldTarget) == 0;
  if (replacing && S_ISDIR(oldTarget.st_mode)) {
    ::unlink(temp.c_str());
    throw FileError(Fill(Tr("Impossibile creare il file \"%1\": %2"), {target, Reason(EISDIR)}));
  }
  ::fchmod(out.Get(), replacing ? (oldTarget.st_mode & 07777) : (0666 & ~CurrentUmask()));

  auto fail = [&](const std::string& what, int err) {
    ::unlink(temp.c_str());
    throw FileError(what + ": " + Reason(err));
  };

  // The kernel copies between the files where it can. On any failure the
  // plain copy below goes on from where it stopped, and reports the error
  // itself when it is real.
  for (;;) {
    const ssize_t copied = ::copy_file_range(in.Get(), nullptr, out.Get(), nullptr, size_t{1} << 30, 0);
    if (copied > 0) continue;
    if (copied < 0 && errno == EINTR) continue;
    break;
  }

  // A recording fits in a few blocks of this size.
  constexpr size_t kBlock = size_t{1} << 20;
  static const std::unique_ptr<char[]> buffer(new char[kBlock]);
  for (;;) {
    ssize_t got = ::read(in.Get(), buffer.get(), kBlock);
    if (got < 0) {
      if (errno == EINTR) continue;
      fail(Fill(Tr("Errore di lettura del file \"%1\""), {source}), errno);
    }
    if (got == 0) break;
    for (ssize_t done = 0; done < got;) {
      ssize_t put = ::write(out.Get(), buffer.get() + done, static_cast<size_t>(got - done));
      if (put < 0) {
        if (errno == EINTR) continue;
        fail(Fill(Tr("Errore di scrittura del file \"%1\""), {target}), errno);
      }
      done += put;
    }
  }
  // An existing file is only replaced by content that is safely on disk.
  if (replacing && ::fdatasync(out.Get()) != 0)
    fail(Fill(Tr("Errore di scrittura del file \"%1\""), {target}), errno);
  if (int err = out.Close(); err != 0) fail(Fill(Tr("Errore di scrittura del file \"%1\""), {target}), err);
  if (::rename(temp.c_str(), target.c_str()) != 0)
    fail(Fill(Tr("Impossibile creare il file \"%1\""), {target}), errno);
  return FileExists(target);
}

bool LinkOrCopyFile(const std::string& source, const std::string& target) {
  ::unlink(target.c_str());
  // Anything but a regular file this user may read is left to the copy,
  // which reports it.
  struct stat st {};
  if (::stat(source.c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
      ::faccessat(AT_FDCWD, source.c_str(), R_OK, AT_EACCESS) == 0 &&
      ::linkat(AT_FDCWD, source.c_str(), AT_FDCWD, target.c_str(), AT_SYMLINK_FOLLOW) == 0)
    return true;
  CopyFileByStream(source, target);
  return false;
}

bool FileHasContent(const std::string& path) {
  // The stages ask this of every file a tool has written. Their answer needs
  // no open: a regular file of this user's that its owner may read would
  // open for reading, and then only its size counts.
  static const uid_t self = ::geteuid();
  struct stat found {};
  if (::stat(path.c_str(), &found) != 0) {
    if (errno == ENOENT || errno == ENOTDIR) return false;  // as the open below would find
  } else if (S_ISREG(found.st_mode) && found.st_uid == self && (found.st_mode & S_IRUSR) != 0) {
    return found.st_size / 128 >= 1;
  }
  // Reading only: a read-only recording is present. O_NONBLOCK keeps a named
  // pipe in the folder from holding the program until someone writes to it.
  UniqueFd file(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
  if (file.Get() < 0) {
    // Only a file that is there but cannot be read is an error.
    const int err = errno;
    if (!FileExists(path)) return false;
    throw FileError(Reason(err));
  }
  struct stat st {};
  if (::fstat(file.Get(), &st) != 0) throw FileError(Reason(errno));
  if (S_ISDIR(st.st_mode)) return false;
  return st.st_size / 128 >= 1;
}

TextFile::~TextFile() {
  if (file_) std::fclose(file_);
}

bool TextFile::WriteLine(const std::string& line) {
  if (!file_) return false;
  if (std::fwrite(line.data(), 1, line.size(), file_) != line.size() ||
      std::fwrite("\r\n", 1, 2, file_) != 2)
    failed_ = true;
  return !failed_;
}

bool TextFile::Close() {
  if (!file_) return false;
  bool ok = std::fclose(file_) == 0 && !failed_;
  file_ = nullptr;
  failed_ = false;
  return ok;
}

bool CreateTextFile(TextFile& file, const std::string& path) {
  if (file.file_) file.Close();
  file.file_ = std::fopen(path.c_str(), "wbe");
  file.failed_ = false;
  return file.file_ != nullptr;
}

bool PurgeFolder(const std::string& folder) {
  const std::string script = AppFolder() + "DelFOL.bat";
  bool ok = false;
  if (auto quoted = QuoteSafe(folder); quoted && !folder.empty()) {
    TextFile file;
    if (CreateTextFile(file, script)) {
      bool written = file.WriteLine(std::string(1, folder[0]) + ":") &&
                     file.WriteLine("RD /S /Q \"" + *quoted + "\"");
      ok = file.Close() && written;
    }
  } else {
    // Never run a stale script left by an earlier run in place of this one.
    DeleteFile(script);
  }
  RunHidden({script, ""});
  DeleteFile(script);
  return ok;
}

bool FileExists(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && !S_ISDIR(st.st_mode);
}

bool DirectoryExists(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// unlink never removes a folder (EISDIR), and removes a link, not its target.
bool DeleteFile(const std::string& path) { return ::unlink(path.c_str()) == 0; }

bool RenameFile(const std::string& from, const std::string& to) {
  // link + unlink refuses an existing target atomically, where rename would replace it.
  struct stat st {};
  if (::lstat(from.c_str(), &st) != 0) return false;
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return true;
  if (errno != EINVAL && errno != ENOSYS) return false;
  if (::lstat(to.c_str(), &st) == 0) return false;
  return ::rename(from.c_str(), to.c_str()) == 0;
}

std::string ExtractFileName(const std::string& path) {
  auto slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string ExtractFilePath(const std::string& path) {
  auto slash = path.find_last_of('/');
  return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

std::string ChangeFileExt(const std::string& path, const std::string& ext) {
  auto slash = path.find_last_of('/');
  auto dot = path.find_last_of('.');
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return path + ext;
  return path.substr(0, dot) + ext;
}
