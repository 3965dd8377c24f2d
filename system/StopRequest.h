// The stop request a console program receives and the way a stopped program
// ends: one interface, a POSIX side (posix/StopRequest.cpp) and a Windows
// side (windows/StopRequest.cpp).
//
// On POSIX the request is one of the termination signals SIGINT (Ctrl-C),
// SIGTERM and SIGHUP (the terminal closed). On Windows it is Ctrl-C,
// Ctrl-Break or the console window being closed; all of them count as
// SIGINT, there being no death by signal there.
#pragma once

#include "Process.h"

class StopRequest {
 public:
  // Catches the stop request from now on (on POSIX, the signals not ignored
  // by whoever started this program): the first that arrives is remembered
  // and wakes every wait. One per program, made first thing in main.
  StopRequest();
  // The requests have their default action again.
  ~StopRequest();
  StopRequest(const StopRequest&) = delete;
  StopRequest& operator=(const StopRequest&) = delete;

  // True once a request has arrived.
  bool Requested() const;
  // The signal that asked, 0 while none has (SIGINT for any request on
  // Windows).
  int Signal() const;
  // Returns when `exits` says that a program has ended, or a request has
  // arrived, before or during the wait.
  void WaitForExitOrStop(ExitWatch exits) const;
  // From now on every request is also passed on to process `pid` (0: to
  // none): the same signal on POSIX; on Windows the process is ended with
  // exit code 130. A request that has already arrived is passed on at once.
  void PassOnTo(int pid);
};

// Makes the stop request to this program as another program or the user
// would: SIGTERM on POSIX; on Windows a Ctrl-C event to the console it
// has, which reaches every program attached to that console, or, for a
// program without a console, the same request made to it alone.
void RaiseStopRequest();

// Ends this process the way a program stopped by signal `sig` ends: on POSIX
// by that signal at its default action, unblocked; on Windows with exit
// status 128 + sig (130 for SIGINT).
[[noreturn]] void EndBySignal(int sig);
