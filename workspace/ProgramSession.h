// What both front ends settle before they touch the scratch folder: which
// folder is this user's program folder, and that no other Parlanda works in it.
#pragma once

#include <string>

#include "Lock.h"
#include "Catalogue.h"
#include "Workspace.h"

// Shown by a second start while another one works in the same program folder.
inline constexpr char kAlreadyRunning[] = N_("Parlanda è già in esecuzione");

// True when this user may create and remove files in `folder`.
bool FolderWritable(const std::string& folder);

// The file that only the Debian package installs into its program folder.
inline constexpr char kPackageMarker[] = "debian-package";

// True when `folder` is the Debian package's program folder (it holds
// kPackageMarker), which is never written to, not even by root.
bool PackagedFolder(const std::string& folder);

// The per-user program folder: $XDG_DATA_HOME/parlanda/, or
// ~/.local/share/parlanda/ when XDG_DATA_HOME is unset or not absolute;
// %LOCALAPPDATA%\Parlanda\ on Windows.
std::string PerUserProgramFolder();

// Makes `perUser` (with its parents) and gives it "Data" and "Guida.pdf" as
// symbolic links to those of `installed`. A link that points elsewhere (an
// older installation) is replaced; a real file or folder of that name is the
// user's own and is left alone. False, with the reason in `error`, when the
// folder or a link cannot be made.
bool PreparePerUserFolder(const std::string& perUser, const std::string& installed,
                          std::string& error);

// Chooses the program folder for this run: the installed folder when the user
// may write there and it is not the package's, otherwise the prepared
// per-user folder (on Windows, without links: DataFolder then stays in
// `installed`). Points AppFolder at
// it, and the command interpreter at the installed one (it is not linked into
// the per-user folder). False, with the reason in `error`, when no program
// folder can be had.
bool SettleProgramFolder(const std::string& installed, std::string& error);

// The lock file of a program folder, "parlanda.lock".
std::string ProgramLockPath(const std::string& programFolder);

// Why the lock file at `path` cannot be made: with the reason when `error`
// (an errno) is one, without when it is 0.
std::string LockFileError(const std::string& path, int error);

// The lock file "parlanda.lock" in a program folder, held (flock on POSIX,
// LockFileEx on Windows) by the window and by parlanda-cli alike, so that only one of them works in a
// program folder at a time. The kernel lets go of it when its holder ends,
// however it ends, so a file left by a killed run is simply locked by the
// next start: nothing in it is ever judged (it holds the holder's process id,
// for a person who looks). Released on destruction, and on POSIX the file
// removed.
class ProgramLock {
 public:
  enum class Result { Taken, HeldElsewhere, Failed };

  explicit ProgramLock(const std::string& programFolder);
  ~ProgramLock();
  ProgramLock(const ProgramLock&) = delete;
  ProgramLock& operator=(const ProgramLock&) = delete;

  // One try, without waiting.
  Result Take();
  // Why Take() failed, for Result::Failed.
  const std::string& Error() const { return error_; }

 private:
  std::string path_;
  sys::FileLock lock_;
  std::string error_;
};
