// Signalling a test's child process.
#pragma once

#include <signal.h>
#include <sys/types.h>

#include <QProcess>

// Sends `sig` to the process that `p` runs. False, with nothing sent, when it
// runs none (any more): kill() with pid 0 would signal the whole process
// group, ctest and the tests that run beside this one included.
inline bool SignalProcess(const QProcess& p, int sig) {
  const qint64 pid = p.processId();
  return pid > 0 && ::kill(static_cast<pid_t>(pid), sig) == 0;
}
