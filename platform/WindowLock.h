// The window's hold on its program folder: the same "parlanda.lock" as
// ProgramLock, taken with QLockFile, so that the window and parlanda-cli
// exclude each other.
#pragma once

#include <memory>
#include <string>

#include "ProgramSession.h"

class QLockFile;

// Takes and reports as ProgramLock does. Released on destruction.
class WindowLock {
 public:
  using Result = ProgramLock::Result;

  explicit WindowLock(const std::string& programFolder);
  ~WindowLock();
  WindowLock(const WindowLock&) = delete;
  WindowLock& operator=(const WindowLock&) = delete;

  Result Take();
  // Why Take() failed, for Result::Failed.
  const std::string& Error() const { return error_; }

 private:
  std::string path_;
  std::unique_ptr<QLockFile> lock_;
  std::string error_;
};
