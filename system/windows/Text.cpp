// Paths as text on Windows: '/' and '\' both separate folders.
#include "Text.h"

#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "Wide.h"

namespace sys {

namespace {

// A console shows text written to it a byte at a time as a character per
// byte. Where standard output or error is a console, the descriptors lead
// into a pipe instead, and a thread hands what arrives to the console as
// UTF-16 in whole characters, however the writers cut their text. Programs
// that share this one's output write into the same pipe. The test seam
// PARLANDA_TEST_CONSOLE=FILE takes both for a console and puts into FILE
// the UTF-16 text that WriteConsoleW would be given.
struct ConsoleRelay {
  HANDLE target = nullptr;
  bool toFile = false;
  HANDLE readEnd = nullptr;
  HANDLE thread = nullptr;
  int saved[3] = {-1, -1, -1};  // descriptors 1 and 2 as they were
  HANDLE savedHandle[3] = {};
};
ConsoleRelay g_relay;

bool IsConsole(HANDLE h) {
  DWORD mode = 0;
  return h != nullptr && h != INVALID_HANDLE_VALUE && ::GetConsoleMode(h, &mode) != 0;
}

// How much of `bytes` ends at the end of a character: an incomplete UTF-8
// sequence at the end waits for the rest.
size_t WholeCharacters(const std::string& bytes) {
  const size_t n = bytes.size();
  for (size_t back = 1; back <= 3 && back <= n; ++back) {
    const auto c = static_cast<unsigned char>(bytes[n - back]);
    if ((c & 0xC0) == 0x80) continue;
    const size_t length = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC0 ? 2 : 1;
    return length > back ? n - back : n;
  }
  return n;
}

void Deliver(const std::string& utf8) {
  const std::wstring text = windows::Wide(utf8);
  DWORD done = 0;
  if (g_relay.toFile)
    ::WriteFile(g_relay.target, text.data(), static_cast<DWORD>(text.size() * sizeof(wchar_t)), &done, nullptr);
  else
    ::WriteConsoleW(g_relay.target, text.data(), static_cast<DWORD>(text.size()), &done, nullptr);
}

DWORD WINAPI Relay(void*) {
  std::string pending;
  char buffer[4096];
  DWORD got = 0;
  while (::ReadFile(g_relay.readEnd, buffer, sizeof buffer, &got, nullptr) && got > 0) {
    pending.append(buffer, got);
    const size_t whole = WholeCharacters(pending);
    if (whole == 0) continue;
    Deliver(pending.substr(0, whole));
    pending.erase(0, whole);
  }
  if (!pending.empty()) Deliver(pending);
  return 0;
}

constexpr DWORD kStdHandle[3] = {STD_INPUT_HANDLE, STD_OUTPUT_HANDLE, STD_ERROR_HANDLE};

void StartConsoleRelay() {
  std::wstring seam(MAX_PATH, L'\0');
  const DWORD n = ::GetEnvironmentVariableW(L"PARLANDA_TEST_CONSOLE", seam.data(), MAX_PATH);
  seam.resize(n < MAX_PATH ? n : 0);
  // Only this program stands for a console, not the programs it starts.
  if (!seam.empty()) ::SetEnvironmentVariableW(L"PARLANDA_TEST_CONSOLE", nullptr);
  bool relay[3] = {false, !seam.empty() || IsConsole(::GetStdHandle(STD_OUTPUT_HANDLE)),
                   !seam.empty() || IsConsole(::GetStdHandle(STD_ERROR_HANDLE))};
  if (!relay[1] && !relay[2]) return;
  if (!seam.empty()) {
    g_relay.target = ::CreateFileW(seam.c_str(), FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                   OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (g_relay.target == INVALID_HANDLE_VALUE) return;
    g_relay.toFile = true;
  } else {
    g_relay.target = ::GetStdHandle(relay[1] ? STD_OUTPUT_HANDLE : STD_ERROR_HANDLE);
  }
  HANDLE writeEnd = nullptr;
  if (!::CreatePipe(&g_relay.readEnd, &writeEnd, nullptr, 0)) return;
  const int writeFd = ::_open_osfhandle(reinterpret_cast<intptr_t>(writeEnd), _O_BINARY | _O_WRONLY);
  if (writeFd < 0) {
    ::CloseHandle(writeEnd);
    return;
  }
  g_relay.thread = ::CreateThread(nullptr, 0, Relay, nullptr, 0, nullptr);
  if (g_relay.thread == nullptr) {
    ::_close(writeFd);
    return;
  }
  for (int fd = 1; fd <= 2; ++fd) {
    if (!relay[fd]) continue;
    std::fflush(fd == 1 ? stdout : stderr);
    g_relay.savedHandle[fd] = ::GetStdHandle(kStdHandle[fd]);
    g_relay.saved[fd] = ::_dup(fd);
    ::_dup2(writeFd, fd);
    ::SetStdHandle(kStdHandle[fd], reinterpret_cast<HANDLE>(::_get_osfhandle(fd)));
  }
  ::_close(writeFd);
  std::atexit(FinishStandardStreams);
}

}  // namespace

bool IsSeparator(char c) { return c == '/' || c == '\\'; }

std::size_t LastSeparator(const std::string& path) { return path.find_last_of("/\\"); }

bool IsAbsolutePath(const std::string& path) {
  if (path.size() >= 3 && path[1] == ':' && IsSeparator(path[2])) return true;
  return path.size() >= 2 && IsSeparator(path[0]) && IsSeparator(path[1]);
}

void PrepareStandardStreams() {
  // Text mode would write every LF as CR LF, into files and pipes too.
  ::_setmode(::_fileno(stdin), _O_BINARY);
  ::_setmode(::_fileno(stdout), _O_BINARY);
  ::_setmode(::_fileno(stderr), _O_BINARY);
  StartConsoleRelay();
}

bool IsTerminal(int fd) {
  if (fd >= 1 && fd <= 2 && g_relay.saved[fd] >= 0) return true;
  return ::_isatty(fd) != 0;
}

void FinishStandardStreams() {
  std::fflush(nullptr);
  if (g_relay.thread == nullptr) return;
  // Closing this process's ends of the pipe lets the relay see its end once
  // it has handed on the rest.
  for (int fd = 1; fd <= 2; ++fd) {
    if (g_relay.saved[fd] < 0) continue;
    ::_dup2(g_relay.saved[fd], fd);
    ::_close(g_relay.saved[fd]);
    g_relay.saved[fd] = -1;
    ::SetStdHandle(kStdHandle[fd], g_relay.savedHandle[fd]);
  }
  // A program started with this one's output may still hold the pipe.
  ::WaitForSingleObject(g_relay.thread, 2000);
  ::CloseHandle(g_relay.thread);
  g_relay.thread = nullptr;
  if (g_relay.toFile) ::CloseHandle(g_relay.target);
}

std::string SystemUiLanguage() {
  wchar_t name[LOCALE_NAME_MAX_LENGTH] = {};
  const LCID id = MAKELCID(::GetUserDefaultUILanguage(), SORT_DEFAULT);
  if (::LCIDToLocaleName(id, name, LOCALE_NAME_MAX_LENGTH, 0) == 0) return {};
  // "it-IT" as the C library writes it: "it_IT".
  std::string text = windows::Utf8(name);
  for (char& c : text)
    if (c == '-') c = '_';
  return text;
}

}  // namespace sys
