// The window's lock on its program folder, with QLockFile.
#include "WindowLock.h"

#include <QFile>
#include <QLockFile>
#include <cerrno>

WindowLock::WindowLock(const std::string& programFolder)
    : path_(ProgramLockPath(programFolder)),
      lock_(std::make_unique<QLockFile>(QFile::decodeName(path_.c_str()))) {
  // The lock is held for the whole run, so age alone never makes it stale;
  // a lock whose process has ended is still recognised and taken over.
  lock_->setStaleLockTime(0);
}

WindowLock::~WindowLock() = default;

WindowLock::Result WindowLock::Take() {
  if (lock_->tryLock(0)) return Result::Taken;
  switch (lock_->error()) {
    case QLockFile::LockFailedError:
      return Result::HeldElsewhere;
    case QLockFile::PermissionError:
      // QLockFile tells EACCES and EROFS apart no further.
      error_ = LockFileError(path_, EACCES);
      return Result::Failed;
    default:
      error_ = LockFileError(path_, 0);
      return Result::Failed;
  }
}
