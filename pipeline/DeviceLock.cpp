// The card's lock: the system's file lock, tried again for a while.
#include "DeviceLock.h"

#include <chrono>
#include <cstdlib>
#include <thread>

namespace device {

namespace {

constexpr int kWaitMs = 5000;
constexpr int kTryEveryMs = 100;

int WaitMs() {
  const char* seam = std::getenv("PARLANDA_TEST_DEVICE_WAIT_MS");
  if (!seam || !*seam) return kWaitMs;
  char* end = nullptr;
  const long ms = std::strtol(seam, &end, 10);
  // The whole value must be a number: "250" waits 250 ms, while "250ms" stops at the 'm' and "-1"
  // is negative, so both give 5000.
  return *end || ms < 0 ? kWaitMs : static_cast<int>(ms);
}

}  // namespace

CardLock::Result CardLock::TryTake(const std::string& voicesFolder, int& error) {
  std::string path = voicesFolder;
  if (!path.empty() && path.back() != '/' && path.back() != '\\') path += '/';
  switch (lock_.Take(path + kLockName, error, false)) {
    case sys::FileLock::Result::Taken:
      return Result::Taken;
    case sys::FileLock::Result::HeldElsewhere:
      return Result::Busy;
    case sys::FileLock::Result::Failed:
      break;
  }
  return Result::Failed;
}

CardLock::Result CardLock::Take(const std::string& voicesFolder, int& error,
                                const std::function<void()>& pause) {
  // A steady clock keeps the wait the same length when the system time is changed meanwhile.
  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(WaitMs());
  for (;;) {
    const Result result = TryTake(voicesFolder, error);
    // The deadline is checked after a try, so a wait of 0 still tries once. Taken and Failed
    // return at once; only Busy is tried again, and is returned when time is up.
    if (result != Result::Busy || std::chrono::steady_clock::now() >= until) return result;
    if (pause)
      pause();
    else
      std::this_thread::sleep_for(std::chrono::milliseconds(kTryEveryMs));
  }
}

}  // namespace device
