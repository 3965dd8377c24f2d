// The lock file QLockFile keeps on Linux, kept without Qt.
#include "LockFile.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <ctime>
#include <limits>
#include <utility>

namespace {

using std::chrono::nanoseconds;

// An empty lock file that nobody holds natively is left over once it is older
// than this. QLockFile makes its file first and locks and writes it only after
// that, so an empty file that is only just made may be a start in progress;
// one that has stayed empty this long is not.
constexpr std::chrono::seconds kEmptyFileGrace{5};

// QLockFile takes "<file>.rmlock" with its default stale time while it
// removes a left-over file.
constexpr std::chrono::milliseconds kRemovalStaleAfter{30000};

// What is read of a lock file: far more than its five short lines.
constexpr size_t kMostRead = 4096;

// Tries, a millisecond apart, at a new file's native lock while another start
// holds it to judge the file, which takes that start a moment only.
constexpr int kLockTries = 100;

std::string FileNameOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// File name of the program that process `pid` runs; empty when unknown.
std::string ProgramOf(long long pid) {
  const std::string link = "/proc/" + std::to_string(pid) + "/exe";
  char target[PATH_MAX];
  const ssize_t length = ::readlink(link.c_str(), target, sizeof target);
  if (length <= 0 || static_cast<size_t>(length) >= sizeof target) return {};
  return FileNameOf(std::string(target, static_cast<size_t>(length)));
}

std::string ReadFrom(int fd, size_t most) {
  std::string text(most, '\0');
  size_t got = 0;
  while (got < most) {
    const ssize_t n = ::pread(fd, text.data() + got, most - got, static_cast<off_t>(got));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    got += static_cast<size_t>(n);
  }
  text.resize(got);
  return text;
}

std::string ReadFile(const char* path, size_t most) {
  const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return {};
  std::string text = ReadFrom(fd, most);
  ::close(fd);
  return text;
}

std::string HostName() {
  utsname names{};
  return ::uname(&names) == 0 ? std::string(names.nodename) : std::string();
}

// The ids QLockFile writes and compares, read where and as it reads them: the
// D-Bus machine id (at most 32 characters), and the boot id when it is whole.
std::string MachineId() {
  int fd = ::open("/var/lib/dbus/machine-id", O_RDONLY | O_CLOEXEC);
  if (fd < 0 && errno == ENOENT)
    fd = ::open("/usr/local/var/lib/dbus/machine-id", O_RDONLY | O_CLOEXEC);
  if (fd < 0) return {};
  std::string id = ReadFrom(fd, 32);
  ::close(fd);
  return id;
}

std::string BootId() {
  constexpr size_t kUuidLength = 36;
  std::string id = ReadFile("/proc/sys/kernel/random/boot_id", kUuidLength);
  return id.size() == kUuidLength ? id : std::string();
}

std::string Contents() {
  return std::to_string(::getpid()) + '\n' + ProgramOf(::getpid()) + '\n' + HostName() + '\n' +
         MachineId() + '\n' + BootId() + '\n';
}

struct Holder {
  long long pid = 0;
  std::string program, host, machine, boot;
};

// The next line as QLockFile reads it: up to and with its newline, less its
// last character.
std::string NextLine(const std::string& text, size_t& pos) {
  if (pos >= text.size()) return {};
  const size_t newline = text.find('\n', pos);
  const size_t end = newline == std::string::npos ? text.size() : newline + 1;
  std::string line = text.substr(pos, end - pos - 1);
  pos = end;
  return line;
}

// False when the contents name no process: empty, or no pid above zero first.
bool ParseContents(const std::string& text, Holder& holder) {
  size_t pos = 0;
  const std::string pid = NextLine(text, pos);
  if (pid.empty() || pid.size() > 18 || pid.find_first_not_of("0123456789") != std::string::npos)
    return false;
  holder.pid = std::stoll(pid);
  holder.program = NextLine(text, pos);
  holder.host = NextLine(text, pos);
  holder.machine = NextLine(text, pos);
  holder.boot = NextLine(text, pos);
  return holder.pid > 0;
}

// Whether `pid` runs the program named in a lock file. A pid that exists but
// whose program cannot be told (a zombie, another user's process) runs some
// other program.
bool ProcessRunning(long long pid, const std::string& program) {
  if (pid > std::numeric_limits<pid_t>::max()) return false;  // names no process
  if (::kill(static_cast<pid_t>(pid), 0) == -1 && errno == ESRCH) return false;
  if (::access("/proc/version", F_OK) != 0) return true;  // no /proc: nothing to compare
  const std::string running = ProgramOf(pid);
  return !running.empty() && running == FileNameOf(program);
}

nanoseconds AgeOf(const struct stat& st) {
  timespec now{};
  ::clock_gettime(CLOCK_REALTIME, &now);
  const nanoseconds age = std::chrono::seconds(now.tv_sec - st.st_mtim.tv_sec) +
                          nanoseconds(now.tv_nsec - st.st_mtim.tv_nsec);
  // A clock set back since: as for QLockFile, the distance counts.
  return age < nanoseconds::zero() ? -age : age;
}

bool WriteAll(int fd, const std::string& text) {
  size_t done = 0;
  while (done < text.size()) {
    const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      if (n == 0) errno = EIO;
      return false;
    }
    done += static_cast<size_t>(n);
  }
  return true;
}

}  // namespace

LockFile::LockFile(std::string path, std::chrono::milliseconds staleAfter)
    : path_(std::move(path)), staleAfter_(staleAfter) {}

LockFile::~LockFile() { Unlock(); }

LockFile::Status LockFile::TryLock() {
  if (Locked()) return Status::HeldElsewhere;
  const Status status = Create();
  if (status != Status::HeldElsewhere || !RemoveLeftOver()) return status;
  return Create();
}

void LockFile::Unlock() {
  if (fd_ < 0) return;
  ::close(fd_);
  fd_ = -1;
  // Should this fail, the file names a run that has ended and is taken over.
  ::unlink(path_.c_str());
}

LockFile::Status LockFile::Create() {
  // Gathered before the file exists, so that it is empty and unlocked for as
  // short a time as can be.
  const std::string contents = Contents();
  const int fd = ::open(path_.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  if (fd < 0) {
    errno_ = errno;
    switch (errno_) {
      case EEXIST:
        return Status::HeldElsewhere;
      case EACCES:
      case EROFS:
        return Status::PermissionDenied;
      default:
        return Status::Failed;
    }
  }
  // Another start judging whether this file is left over holds its native
  // lock for a moment. Should it still be taken after that, the file is held
  // as QLockFile then holds it: by what it says, a live holder.
  for (int tries = 0;
       ::flock(fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK && tries < kLockTries; ++tries)
    ::usleep(1000);
  if (!WriteAll(fd, contents)) {  // a full disk
    errno_ = errno;
    ::close(fd);
    ::unlink(path_.c_str());
    return Status::Failed;
  }
  // Errors ignored, as QLockFile does: not every file system syncs.
  ::fdatasync(fd);
  fd_ = fd;
  return Status::Taken;
}

// Removes the file when its holder has died. True when it is gone, so that it
// can be made anew.
bool LockFile::RemoveLeftOver() {
  // A first look by name, as QLockFile takes it: a file that names a live
  // holder is left alone without touching anything else in the folder.
  struct stat st {};
  if (::stat(path_.c_str(), &st) != 0) return errno == ENOENT;
  if (!LeftOver(ReadFile(path_.c_str(), kMostRead), AgeOf(st))) return false;

  // Whoever removes takes "<file>.rmlock" first, QLockFile included, so that
  // no two judge and remove at once: one could remove the fresh file that
  // the other has just made in place of the left-over one.
  LockFile removal(path_ + ".rmlock", kRemovalStaleAfter);
  if (removal.TryLock() != Status::Taken) return false;

  // Judged again through the file held natively: a live holder keeps its
  // native lock, so its file is never removed, and the file judged is the
  // file removed. A symbolic link is not followed: not ours to remove.
  const int fd = ::open(path_.c_str(), O_RDWR | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return errno == ENOENT;
  bool removed = false;
  if (::flock(fd, LOCK_EX | LOCK_NB) == 0 && ::fstat(fd, &st) == 0 &&
      LeftOver(ReadFrom(fd, kMostRead), AgeOf(st)))
    removed = ::unlink(path_.c_str()) == 0;
  ::close(fd);
  return removed;
}

// QLockFile's judgement of a file whose holder may have died: it names a
// process on this machine (by machine id, or else by host name) that has
// ended, that ran before the last boot, or whose pid now runs another
// program. A process on another machine cannot be judged and is taken as
// alive. Beyond QLockFile, which never takes over a file it cannot read
// when age does not count, a file that names no process is taken over too,
// once it cannot be a start in progress.
bool LockFile::LeftOver(const std::string& contents, nanoseconds age) const {
  Holder holder;
  if (ParseContents(contents, holder)) {
    bool sameMachine = holder.host.empty() || holder.host == HostName();
    if (!holder.machine.empty()) {
      const std::string ours = MachineId();
      if (!ours.empty()) sameMachine = holder.machine == ours;
    }
    if (sameMachine) {
      if (!holder.boot.empty() && holder.boot != BootId()) return true;
      if (!ProcessRunning(holder.pid, holder.program)) return true;
    }
  } else if (!contents.empty() || age > kEmptyFileGrace) {
    return true;
  }
  return staleAfter_.count() > 0 && age > staleAfter_;
}
