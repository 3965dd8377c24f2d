// Folders, file copies, the presence test and the purge script.
#include "Workspace.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>

#include "Catalogue.h"
#include "Files.h"
#include "ProgramFile.h"
#include "Runner.h"
#include "ScriptText.h"
#include "SystemReason.h"
#include "Text.h"
#include "UniqueFd.h"

namespace {

std::string g_appFolderOverride;
std::string g_dataFolderOverride;

}  // namespace

std::string WithSlash(std::string folder) {
  if (folder.empty() || !sys::IsSeparator(folder.back())) folder += '/';
  return folder;
}

std::string InstalledFolder() { return ProgramFileFolder(); }

std::string AppFolder() {
  return g_appFolderOverride.empty() ? ProgramFileFolder() : g_appFolderOverride;
}

void SetAppFolder(const std::string& folder) {
  g_appFolderOverride = folder.empty() ? std::string() : WithSlash(folder);
  g_dataFolderOverride.clear();
}

void SetDataFolder(const std::string& folder) {
  g_dataFolderOverride = folder.empty() ? std::string() : WithSlash(folder);
}

std::string DataFolder() { return g_dataFolderOverride.empty() ? AppFolder() + "Data/" : g_dataFolderOverride; }
std::string ScratchFolder() { return AppFolder() + "Temp/"; }

bool EnsureFolder(const std::string& folder) {
  sys::MakeFolders(folder);
  return DirectoryExists(folder);
}

namespace {

// The scratch folder's own name, without the trailing '/' that would make
// the system follow a link of that name.
std::string ScratchEntry() {
  std::string path = ScratchFolder();
  while (path.size() > 1 && sys::IsSeparator(path.back())) path.pop_back();
  return path;
}

}  // namespace

unsigned NewFileMode() { return sys::NewFileMode(); }

bool DropScratchUnlessFolder() {
  const std::string entry = ScratchEntry();
  const sys::Status status = sys::StatusOf(entry, true);
  if (!status.exists) return errno == ENOENT;
  if (status.folder) return true;
  return sys::RemoveFile(entry);
}

void RemoveScratchFolder() {
  if (!DropScratchUnlessFolder()) return;
  sys::RemoveTree(ScratchEntry());
}

bool CopyFileByStream(const std::string& source, const std::string& target) {
  UniqueFd in(sys::OpenRead(source));
  if (in.Get() < 0)
    throw FileError(Fill(Tr("Impossibile aprire il file \"%1\": %2"), {source, SystemReason(errno)}));
  const sys::Status inStatus = sys::StatusOf(in.Get());
  if (!inStatus.exists)
    throw FileError(Fill(Tr("Impossibile aprire il file \"%1\": %2"), {source, SystemReason(errno)}));
  if (inStatus.folder)
    throw FileError(Fill(Tr("Impossibile aprire il file \"%1\": %2"), {source, SystemReason(EISDIR)}));

  // The new content goes to a temporary file in the target's folder, so the
  // final rename never crosses file systems.
  std::string temp = target + ".partXXXXXX";
  UniqueFd out(sys::CreateTemporary(temp));
  if (out.Get() < 0)
    throw FileError(Fill(Tr("Impossibile creare il file \"%1\": %2"), {target, SystemReason(errno)}));

  const sys::Status oldTarget = sys::StatusOf(target);
  const bool replacing = oldTarget.exists;
  if (replacing && oldTarget.folder) {
    out.Reset();
    sys::RemoveFile(temp);
    throw FileError(Fill(Tr("Impossibile creare il file \"%1\": %2"), {target, SystemReason(EISDIR)}));
  }
  sys::SetFileMode(out.Get(), replacing ? oldTarget.mode : sys::NewFileMode());

  auto fail = [&](const std::string& what, int err) {
    out.Reset();
    sys::RemoveFile(temp);
    throw FileError(what + ": " + SystemReason(err));
  };

  // The system copies between the files where it can; the plain copy below
  // goes on from where it stopped.
  sys::CopyInKernel(in.Get(), out.Get());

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
      ssize_t put = sys::Write(out.Get(), buffer.get() + done, static_cast<size_t>(got - done));
      if (put < 0) {
        if (errno == EINTR) continue;
        fail(Fill(Tr("Errore di scrittura del file \"%1\""), {target}), errno);
      }
      done += put;
    }
  }
  // An existing file is only replaced by content that is safely on disk.
  if (replacing && !sys::SyncData(out.Get()))
    fail(Fill(Tr("Errore di scrittura del file \"%1\""), {target}), errno);
  if (int err = out.Close(); err != 0) fail(Fill(Tr("Errore di scrittura del file \"%1\""), {target}), err);
  if (!sys::MoveReplacing(temp, target)) fail(Fill(Tr("Impossibile creare il file \"%1\""), {target}), errno);
  return FileExists(target);
}

bool LinkOrCopyFile(const std::string& source, const std::string& target) {
  sys::RemoveFile(target);
  // Anything but a regular file this user may read is left to the copy,
  // which reports it.
  if (sys::StatusOf(source).regular && sys::MayRead(source) && sys::HardLink(source, target)) return true;
  CopyFileByStream(source, target);
  return false;
}

bool FileHasContent(const std::string& path) {
  // The stages ask this of every file a tool has written. Their answer needs
  // no open: a regular file of this user's that its owner may read would
  // open for reading, and then only its size counts.
  const sys::Status found = sys::StatusOf(path);
  if (!found.exists) {
    if (errno == ENOENT || errno == ENOTDIR) return false;  // as the open below would find
  } else if (found.ownReadable) {
    return found.size / 128 >= 1;
  }
  // Reading only: a read-only recording is present. A named pipe in the
  // folder must not hold the program until someone writes to it.
  UniqueFd file(sys::OpenReadNoWait(path));
  if (file.Get() < 0) {
    // Only a file that is there but cannot be read is an error.
    const int err = errno;
    if (!FileExists(path)) return false;
    throw FileError(SystemReason(err));
  }
  const sys::Status st = sys::StatusOf(file.Get());
  if (!st.exists) throw FileError(SystemReason(errno));
  if (st.folder) return false;
  return st.size / 128 >= 1;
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
  const int fd = sys::CreateEmpty(path, sys::NewFileMode());
  file.file_ = fd < 0 ? nullptr : ::fdopen(fd, "wb");
  if (fd >= 0 && !file.file_) ::close(fd);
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
  const sys::Status st = sys::StatusOf(path);
  return st.exists && !st.folder;
}

bool DirectoryExists(const std::string& path) { return sys::StatusOf(path).folder; }

// Never removes a folder, and removes a link, not its target.
bool DeleteFile(const std::string& path) { return sys::RemoveFile(path); }

bool RenameFile(const std::string& from, const std::string& to) { return sys::RenameNoReplace(from, to); }

