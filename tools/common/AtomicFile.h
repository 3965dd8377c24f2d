// A file that appears under its final name only once it is complete. Old
// files of the final name stay untouched until then; a file never finished
// leaves nothing behind.
//
// Where the file system allows, the file is written unnamed (O_TMPFILE) and
// linked to its final name at the end, so that not even a hidden temporary
// shows in the folder and a killed process leaves no trace. Elsewhere it is
// written under a hidden temporary name beside the final one and renamed.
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

  // Creates the temporary in the folder dirFd (kCurrentFolder: the current folder).
  // finalName must be a plain name without a folder separator. False with errno set.
  bool Create(int dirFd, std::string finalName);
  // An unnamed file in the folder dirFd, to be taken up later by Adopt; an
  // Fd of -1 with errno set where unnamed files cannot be made or named.
  static Fd CreateUnnamed(int dirFd);
  // Takes `unnamed`, made by CreateUnnamed(dirFd), as the temporary for finalName.
  void Adopt(int dirFd, std::string finalName, Fd unnamed);
  int fd() const { return fd_.get(); }
  const std::string& finalName() const { return finalName_; }
  // Whether the temporary has no name of its own (O_TMPFILE).
  bool unnamed() const { return unnamed_; }

  // Ends the writing (after fsync when durable); false with errno set.
  // A named temporary is closed here, an unnamed one stays open until Rename.
  bool Close(bool durable);
  // Gives the finished temporary its final name, in one step over any old
  // file of that name; false with errno set.
  bool Rename();
  // Close and Rename.
  bool Commit(bool durable) { return Close(durable) && Rename(); }
  // Removes the temporary, if any.
  void Discard();

 private:
  bool CreateNamed();
  bool LinkUnnamed();

  int dir_ = -1;
  Fd fd_;
  std::string finalName_;
  std::string tempName_;  // named temporaries only
  bool pending_ = false;  // a temporary exists
  bool unnamed_ = false;
  bool finished_ = false;  // Close succeeded
};

}  // namespace oggtools
