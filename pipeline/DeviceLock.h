// One job at a time on a card: every job that repairs, sends or removes holds
// the lock file ".parlanda-lock" in the voices folder for its whole run. The
// system lets go of it when its holder ends, however it ends.
#pragma once

#include <functional>
#include <string>

#include "Lock.h"

namespace device {

inline constexpr char kLockName[] = ".parlanda-lock";

class CardLock {
 public:
  enum class Result { Taken, Busy, Failed };

  // Takes the lock of `voicesFolder`, trying again for a few seconds while
  // another job holds it; `pause` (when given) is called between tries in
  // place of a plain sleep of a tenth of a second, so that a window keeps
  // answering. For Failed, `error` is the errno. The wait is
  // PARLANDA_TEST_DEVICE_WAIT_MS milliseconds when that is set.
  Result Take(const std::string& voicesFolder, int& error,
              const std::function<void()>& pause = {});
  // One try, without waiting.
  Result TryTake(const std::string& voicesFolder, int& error);
  bool Held() const { return lock_.Held(); }
  void Release() { lock_.Release(); }

 private:
  sys::FileLock lock_;
};

}  // namespace device
