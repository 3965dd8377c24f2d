// Paths as text on Windows: '/' and '\' both separate folders.
#include "Text.h"

#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <cstdio>

#include "Wide.h"

namespace sys {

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
  ::SetConsoleOutputCP(CP_UTF8);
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
