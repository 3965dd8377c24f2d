// A file written under a hidden temporary name beside its final name, and
// renamed over the final name only once it is complete. Old files of the final
// name stay untouched until that rename; a file never finished is removed.
#pragma once

#include "OggPages.h"

#include <string>

namespace oggtools {

class AtomicFile {
 public:
  AtomicFile() = default;
  AtomicFile(const AtomicFile&) = delete;
  AtomicFile& operator=(const AtomicFile&) = delete;
  AtomicFile(AtomicFile&& other) noexcept;
  AtomicFile& operator=(AtomicFile&&) = delete;
  ~AtomicFile();

  // Creates the temporary in the folder dirFd (AT_FDCWD: the current folder).
  // finalName must be a plain name without '/'. False with errno set.
  bool Create(int dirFd, std::string finalName);
  int fd() const { return fd_.get(); }
  const std::string& finalName() const { return finalName_; }

  // Closes the temporary (after fsync when durable); false with errno set.
  bool Close(bool durable);
  // Renames the closed temporary to the final name; false with errno set.
  bool Rename();
  // Close and Rename.
  bool Commit(bool durable) { return Close(durable) && Rename(); }
  // Removes the temporary, if any.
  void Discard();

 private:
  int dir_ = -1;
  Fd fd_;
  std::string finalName_;
  std::string tempName_;
  bool pending_ = false;  // a temporary exists on disk
};

}  // namespace oggtools
