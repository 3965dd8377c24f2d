// Paths as text on POSIX: '/' alone separates folders.
#include "Text.h"

#include <unistd.h>

#include <cstdio>

namespace sys {

bool IsSeparator(char c) { return c == '/'; }

std::size_t LastSeparator(const std::string& path) { return path.find_last_of('/'); }

bool IsAbsolutePath(const std::string& path) { return !path.empty() && path[0] == '/'; }

void PrepareStandardStreams() {}

void FinishStandardStreams() { std::fflush(nullptr); }

bool IsTerminal(int fd) { return ::isatty(fd) == 1; }

std::string SystemUiLanguage() { return {}; }

}  // namespace sys
