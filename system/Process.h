// Starting programs hidden, watching for their end and stopping them: one
// interface, a POSIX side (posix/Process.cpp) and a Windows side
// (windows/Process.cpp).
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <system_error>
#include <vector>

#ifdef _WIN32
// An event that is set whenever a program of the set has ended.
using ExitWatch = void*;
#else
// A descriptor (an epoll set of pidfds) that turns readable whenever a
// program of the set has ended.
using ExitWatch = int;
#endif

// What names a program file on this system beyond its base name: ".exe" on
// Windows, nothing elsewhere.
extern const char* const kProgramSuffix;

// Whether ProcessSet::StopAll also ends the programs that the stopped ones
// started (Windows: they share its job object). On POSIX only the programs of
// the set are signalled.
extern const bool kStopEndsStartedPrograms;

// One program to start.
struct ProgramStart {
  // argv[0] is the program file's path; the rest are its arguments, passed
  // exactly as they are.
  std::vector<std::string> argv;
  // The folder it runs in; this process's current folder when empty.
  std::string folder;
  // Its standard output is kept and handed back (Ended::output) instead of
  // being discarded.
  bool captureOutput = false;
  // It writes on this process's own standard output and error output:
  // nothing is discarded or kept.
  bool sharesOutput = false;
  // Its environment, one "NAME=value" an entry; this process's own when empty.
  std::vector<std::string> environment;
};

// How an ended program's status reads. The status is the one waitpid gives
// on POSIX; on Windows it is the exit code, and no program ends by a signal.
// True when the program ended by itself; `code` is then its exit code.
bool ExitedWith(int status, int& code);
// True when the program was ended by a signal; `sig` is then its number.
bool EndedBySignal(int status, int& sig);

// The programs started and not yet collected. Their standard input is the
// null device; what they write on their error output is kept for its last
// line. Programs still running when the set goes are left running.
class ProcessSet {
 public:
  // A program of the set that has ended, or could not be waited for
  // (`ended` false).
  struct Ended {
    std::uint64_t id = 0;
    bool ended = false;
    int status = 0;
    std::string output;         // its standard output, when captured
    std::string lastErrorLine;  // the last non-empty line of its error output
  };

  ProcessSet();
  ~ProcessSet();
  ProcessSet(const ProcessSet&) = delete;
  ProcessSet& operator=(const ProcessSet&) = delete;

  // Starts a program and returns its id in the set (never 0) and its process
  // id in `pid`; 0, with `error` saying why, when it could not be started or
  // could not be watched (it is then ended at once).
  std::uint64_t Start(const ProgramStart& start, int& pid, std::error_code& error);

  // Signalled (readable, set) whenever a program of the set has ended and
  // until CollectEnded has taken it; the same for the set's whole life.
  ExitWatch Watch() const;
  std::size_t Size() const;
  // The ids of the programs still in the set, in the order they started.
  std::vector<std::uint64_t> Ids() const;

  // Takes out the programs that have ended, in the order they started, with
  // what they wrote. A program they started that still holds their output
  // does not keep them in; on Windows such a program is ended then (it is in
  // their job object), on POSIX it is left running.
  std::vector<Ended> CollectEnded();
  // Ends every program of the set and takes them all out. On POSIX each is
  // asked to end (SIGTERM) and killed once `graceMs` have passed; on Windows
  // each is ended at once, with the programs it started, and exit code 130.
  std::vector<Ended> StopAll(int graceMs);

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// Blocks until `exits` says that a program has ended.
void WaitForExit(ExitWatch exits);

// True when `path` names a program file this process may start.
bool IsRunnable(const std::string& path);
// No error when `path` names a file this process may read; otherwise why not.
std::error_code CannotRead(const std::string& path);

// The number of processors this process may run on; at least 1.
int ProcessorsAvailable();
