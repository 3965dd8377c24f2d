// The stop request on Windows: a console control handler that remembers the
// request, sets an event that wakes the waits, and ends the process it is
// told of. There is no death by signal: a stopped program exits with 130.
#include "StopRequest.h"
#include "Text.h"

#include <windows.h>

#include <csignal>
#include <cstdio>

namespace {

volatile LONG g_signal = 0;    // SIGINT once a request has arrived
volatile LONG g_passOnTo = 0;  // the process it goes on to, 0 for none
HANDLE g_stopEvent = nullptr;  // set at the first request; lives as long as the process

constexpr UINT kStoppedExitCode = 128 + SIGINT;

void EndProcess(DWORD pid) {
  if (const HANDLE process = ::OpenProcess(PROCESS_TERMINATE, FALSE, pid)) {
    ::TerminateProcess(process, kStoppedExitCode);
    ::CloseHandle(process);
  }
}

// Runs on a thread of its own that the system starts for the event.
BOOL WINAPI OnConsoleEvent(DWORD event) {
  if (event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT && event != CTRL_CLOSE_EVENT)
    return FALSE;
  ::InterlockedCompareExchange(&g_signal, SIGINT, 0);
  if (const LONG pid = g_passOnTo; pid > 0) EndProcess(static_cast<DWORD>(pid));
  ::SetEvent(g_stopEvent);
  // Once this returns from a closed console the system ends the process at
  // once; the main thread's clean-up ends it instead, within the few seconds
  // the system allows.
  if (event == CTRL_CLOSE_EVENT) ::Sleep(INFINITE);
  return TRUE;
}

}  // namespace

StopRequest::StopRequest() {
  if (!g_stopEvent) g_stopEvent = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
  if (!g_stopEvent) return;  // the requests keep their default action
  ::ResetEvent(g_stopEvent);
  g_signal = 0;
  g_passOnTo = 0;
  // Ctrl-C stays ignored when whoever started this program had it ignored:
  // the system then calls no handler for it.
  ::SetConsoleCtrlHandler(OnConsoleEvent, TRUE);
}

StopRequest::~StopRequest() {
  g_passOnTo = 0;
  if (g_stopEvent) ::SetConsoleCtrlHandler(OnConsoleEvent, FALSE);
}

bool StopRequest::Requested() const { return g_signal != 0; }

int StopRequest::Signal() const { return static_cast<int>(g_signal); }

void StopRequest::WaitForExitOrStop(ExitWatch exits) const {
  if (Requested()) return;
  if (!g_stopEvent) {
    WaitForExit(exits);
    return;
  }
  const HANDLE handles[2] = {exits, g_stopEvent};
  ::WaitForMultipleObjects(2, handles, FALSE, INFINITE);
}

void StopRequest::PassOnTo(int pid) {
  g_passOnTo = pid;
  if (pid > 0 && Requested()) EndProcess(static_cast<DWORD>(pid));
}

void RaiseStopRequest() {
  // A program started detached has no console to send the event through:
  // the request then arrives as the event would bring it.
  if (!::GenerateConsoleCtrlEvent(CTRL_C_EVENT, 0) && g_stopEvent) OnConsoleEvent(CTRL_C_EVENT);
}

void EndBySignal(int sig) {
  sys::FinishStandardStreams();
  ::ExitProcess(static_cast<UINT>(128 + sig));
}
