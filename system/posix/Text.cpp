// Paths as text on POSIX: '/' alone separates folders.
#include "Text.h"

namespace sys {

bool IsSeparator(char c) { return c == '/'; }

std::size_t LastSeparator(const std::string& path) { return path.find_last_of('/'); }

bool IsAbsolutePath(const std::string& path) { return !path.empty() && path[0] == '/'; }

void PrepareStandardStreams() {}

std::string SystemUiLanguage() { return {}; }

}  // namespace sys
