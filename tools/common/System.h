// What the tools need from the operating system, in one place: files and
// folders, positioned and gathered writes, aligned memory, standard output's
// mode and file names. SystemPosix.cpp and SystemWindows.cpp implement it;
// the build picks one. Names are UTF-8 on both systems.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <sys/types.h>

#ifdef _WIN32
// The gathered-write slice, shaped as POSIX's so the callers read the same.
struct iovec {
  void* iov_base;
  size_t iov_len;
};
#else
#include <sys/uio.h>
#endif

namespace oggtools {

// The folder a process runs in, as a folder handle.
inline constexpr int kCurrentFolder = -100;

// Opens a file for reading (binary, not inherited by programs started later);
// -1 with errno set on failure.
int OpenReadOnly(const std::string& path);
// Closes any descriptor these functions gave; false with errno set.
bool CloseFile(int fd);
// Whether fd is open on a folder.
bool IsFolder(int fd);
// A handle for a folder in which files are made by name (CreateNew, Replace,
// Remove); close it as a file. -1 with errno set on failure.
int OpenFolder(const std::string& path);

// Creates name in the folder dir for writing; fails (EEXIST) when the name is
// taken and never follows a link. -1 with errno set on failure.
int CreateNew(int dir, const std::string& name);
// A file without a name in the folder dir, made visible later by LinkFile;
// -1 with errno EOPNOTSUPP where the system or file system has none.
int CreateUnnamed(int dir);
// Gives the open unnamed file fd the name `name` in dir; fails (EEXIST) when taken.
bool LinkFile(int fd, int dir, const std::string& name);
// Renames from to `to` in dir, replacing any file of that name in one step.
bool Replace(int dir, const std::string& from, const std::string& to);
// Removes name from dir; errno is left as it was.
void Remove(int dir, const std::string& name);
// Writes the file's bytes through to the disk.
bool Sync(int fd);

// The most slices one WriteGathered call takes.
inline constexpr int kMaxGatheredSlices = 1024;
// Moves the file's position (whence as lseek's); the new position, or -1 with errno set.
int64_t Seek(int fd, int64_t offset, int whence);
// Writes count slices in order; the bytes written (possibly fewer), or -1 with errno set.
ssize_t WriteGathered(int fd, const iovec* parts, int count);
// Writes up to size bytes at the file's position; the bytes written, or -1
// with errno set (a full disk: ENOSPC).
ssize_t WriteSome(int fd, const void* data, size_t size);
// Reads or writes at offset without using the file's position.
ssize_t ReadAt(int fd, void* buffer, size_t size, uint64_t offset);
ssize_t WriteAt(int fd, const void* data, size_t size, uint64_t offset);

// Memory aligned to `alignment` (a power of two, multiple of the pointer
// size); free it with FreeAligned. Null on failure.
void* AllocateAligned(size_t alignment, size_t size);
void FreeAligned(void* block);
// A hint that the block is best backed by huge pages.
void PreferHugePages(void* block, size_t size);

// Sets up the process: a file size limit shows up as a write error rather
// than a signal, and standard output and error carry bytes unchanged.
void PrepareProcess();
// Names the calling thread, for tools that list threads.
void NameThread(const char* name);

}  // namespace oggtools
