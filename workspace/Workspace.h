// Folders, files and generated scripts shared by every stage and command.
// Paths are plain byte strings; folders always end with '/'.
#pragma once

#include "FileNames.h"

#include <cstdio>
#include <stdexcept>
#include <string>

// Raised by CopyFileByStream and FileHasContent when a file cannot be opened,
// created, read or written. what() names the file and the system's reason.
class FileError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// `folder` ending with a folder separator ('/' added when it has none).
std::string WithSlash(std::string folder);

// Folder of the running program file, ending with '/'.
std::string InstalledFolder();

// The program folder, ending with '/': InstalledFolder() unless set.
std::string AppFolder();
// Points AppFolder at another folder (the per-user program folder; tests run
// stages in a scratch program folder). An empty text restores the program
// file's own folder. The Data folder follows it until SetDataFolder.
void SetAppFolder(const std::string& folder);
// Points DataFolder elsewhere than into the program folder (the installed
// one, for a per-user program folder that has no links to it).
void SetDataFolder(const std::string& folder);

std::string DataFolder();     // AppFolder() + "Data/", unless set
std::string ScratchFolder();  // AppFolder() + "Temp/"

// Creates the folder and its missing parents; true when it now exists as a folder.
bool EnsureFolder(const std::string& folder);

// The scratch folder is the program's own: a `Temp` in the program folder
// that is not a plain folder (a symbolic link, even to a folder, or a file)
// is removed as itself, never followed. True when no such entry is left.
bool DropScratchUnlessFolder();
// Removes the scratch folder and everything in it, after
// DropScratchUnlessFolder; links inside it are removed, not followed.
void RemoveScratchFolder();

// Copies the whole source into the target. The new content is written to a
// temporary file beside the target and renamed over it only once complete,
// so a failed copy leaves an existing target as it was and no partial file.
// Throws FileError when the source cannot be opened, the target cannot be
// created, or a read or write fails. Returns whether the target is a file now.
bool CopyFileByStream(const std::string& source, const std::string& target);

// The permissions a new file of this program gets: 0666 less the umask.
unsigned NewFileMode();

// Gives `target` the content of `source`: as a second name for the same file
// where one can be made (a hard link, which costs neither the copy nor, when
// the target is deleted, the freeing of its pages), otherwise as a copy by
// CopyFileByStream, which throws FileError. An existing target is removed
// first. Only for scratch files that are read and then deleted, never written
// in place: a write through either name would change both. True when the
// target is a second name, false when it is a copy.
bool LinkOrCopyFile(const std::string& source, const std::string& target);

// True when `path` is an existing file of at least 128 bytes. A missing path
// or a folder gives false; a file that exists but cannot be opened for
// reading throws FileError with the system's reason. The file is opened for
// reading only and is closed again before the routine returns.
bool FileHasContent(const std::string& path);

// A text file being written; every line ends with CR LF.
class TextFile {
 public:
  TextFile() = default;
  TextFile(const TextFile&) = delete;
  TextFile& operator=(const TextFile&) = delete;
  ~TextFile();

  bool IsOpen() const { return file_ != nullptr; }
  // Writes the bytes of `line` followed by CR LF.
  bool WriteLine(const std::string& line);
  // Closes the file; false when a write or the close failed.
  bool Close();

 private:
  friend bool CreateTextFile(TextFile& file, const std::string& path);
  std::FILE* file_ = nullptr;
  bool failed_ = false;
};

// Opens `path` for writing, creating it or emptying it. False on any failure.
bool CreateTextFile(TextFile& file, const std::string& path);

// Removes `folder` and everything in it by writing AppFolder() + "DelFOL.bat"
// and running it hidden. False when the script could not be written (or the
// folder path cannot be quoted safely in a script); the script is run and
// deleted either way.
bool PurgeFolder(const std::string& folder);

// Small file-system helpers in the manner of the class library's.
bool FileExists(const std::string& path);       // an existing non-folder
bool DirectoryExists(const std::string& path);
bool DeleteFile(const std::string& path);       // false when nothing was deleted
// Renames; fails, without replacing it, when the target already exists.
bool RenameFile(const std::string& from, const std::string& to);
