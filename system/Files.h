// Files and folders as the rooms above need them, one call per system
// service. Paths are UTF-8 on both systems; a Windows path may use '/' or '\'.
#pragma once

#include <cstdint>
#include <string>
#include <sys/types.h>
#include <vector>

namespace sys {

// Opening. The descriptors are the C library's (read, write, close work on
// them), binary, and not inherited by programs started later. -1 with errno
// set on failure.
int OpenRead(const std::string& path);
// As OpenRead, but a named pipe in the way cannot hold the caller up.
int OpenReadNoWait(const std::string& path);
// Creates `path` for writing; fails (EEXIST) when the name is taken, and
// never follows a link of that name.
int CreateNew(const std::string& path, unsigned mode = 0644);
// Creates `path` for writing, or empties the file of that name.
int CreateEmpty(const std::string& path, unsigned mode = 0644);
// Creates a new file from `pathTemplate`, whose last six characters are
// "XXXXXX": they are replaced by the name made.
int CreateTemporary(std::string& pathTemplate);

// Copies what is left of `in` to `out` inside the system, where it can; stops
// quietly at the first failure, leaving both positions where it stopped (the
// caller copies the rest itself, and reports a real error).
void CopyInKernel(int in, int out);
// Writes up to `size` bytes at the file's position: the bytes written, or
// -1 with errno set. A full disk is ENOSPC on both systems (Windows' C
// runtime would say EINVAL). The test seam PARLANDA_TEST_WRITE_FAILS=CODE
// makes every write to a disk file on Windows fail with that system error
// code, as a full disk does where wine cannot fill one.
ssize_t Write(int fd, const void* data, size_t size);
// Writes at `offset` without moving the file's position; the bytes written,
// or -1 with errno set.
ssize_t WriteAt(int fd, const void* data, size_t size, uint64_t offset);
// Writes the file's bytes (and, for SyncFile, its size and times) to the disk.
bool SyncFile(int fd);
bool SyncData(int fd);
// Makes the names made or changed in `folder` durable, where the system can;
// false (errno set) when the disk reports an error. A file system that
// cannot sync a folder is no error. On Windows this is true at once: a
// rename there (MOVEFILE_WRITE_THROUGH) reaches the disk before it returns.
bool SyncFolder(const std::string& folder);
// The file's pages need not stay cached (they were written to a device).
void DropCachedPages(int fd);
// The permissions a new file of this program gets: 0666 less the umask.
unsigned NewFileMode();
// Gives the open file these permission bits, where the system has them.
void SetFileMode(int fd, unsigned mode);
void SetFileMode(const std::string& path, unsigned mode);

struct Status {
  bool exists = false;
  bool folder = false;
  bool regular = false;  // a file itself (with ofLink, not a link to one)
  bool link = false;     // a symbolic link (only with ofLink)
  bool ownReadable = false;  // a file this user owns and may read
  unsigned mode = 0;     // permission bits, where the system has them
  uint64_t size = 0;
};
// What is at `path`: a link is followed unless `ofLink`. With exists false,
// errno tells why.
Status StatusOf(const std::string& path, bool ofLink = false);
Status StatusOf(int fd);
// Whether two existing paths name the same file (the same inode, or on
// Windows the same volume and file index).
bool SameFile(const std::string& a, const std::string& b);
// The absolute path of an existing `path` with links and dots resolved
// ('/' between folders); empty when it cannot be resolved.
std::string RealPath(const std::string& path);

// Removes a file or a link, never a folder.
bool RemoveFile(const std::string& path);
// Renames `from` to `to`, replacing a file of that name in one step. A file
// held open for a moment by another program (a virus scanner, an indexer) is
// waited for briefly.
bool MoveReplacing(const std::string& from, const std::string& to);
// Renames; fails (EEXIST), without replacing it, when `to` exists.
bool RenameNoReplace(const std::string& from, const std::string& to);
// Gives the regular file `source` the second name `target`; false (errno
// set) where the file system has no such names.
bool HardLink(const std::string& source, const std::string& target);
// Makes the folder and its missing parents; true when it now exists as a folder.
bool MakeFolders(const std::string& path);
// Removes `path` and everything in it; links are removed, not followed.
void RemoveTree(const std::string& path);
// Makes one folder (its parent must exist); errno set on failure.
bool MakeFolder(const std::string& path);
// The names in `folder` but "." and "..", sorted; empty when it cannot be read.
std::vector<std::string> FolderEntries(const std::string& folder);
// Whether this user may create and remove files in `folder`.
bool MayWriteIn(const std::string& folder);
// Whether this user may read the file.
bool MayRead(const std::string& path);

// The C library's own English words for an errno value, whatever the locale
// (the user reads the program's own words: SystemReason).
std::string EnglishReason(int error);

}  // namespace sys
