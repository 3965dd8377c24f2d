// Paths as text: which characters separate folders, and the conversions at
// the system's edge. Text inside the program is UTF-8 on both systems.
#pragma once

#include <cstddef>
#include <string>

namespace sys {

// Whether `c` separates folders in a path: '/' on both systems, and '\' on
// Windows (on POSIX it is an ordinary character of a name).
bool IsSeparator(char c);
// Where the last folder separator of `path` is, or npos.
std::size_t LastSeparator(const std::string& path);
// Whether `path` starts at a root ("/x" on POSIX; "C:\x", "C:/x" or "\\server\x" on Windows).
bool IsAbsolutePath(const std::string& path);

// Sets up standard input, output and error for a program's text in UTF-8:
// on Windows they carry bytes unchanged (no CR added before LF), and what
// goes to a console reaches it as whole characters through WriteConsoleW,
// however the writer cuts it (the console's code page is left as it is); on
// POSIX there is nothing to do.
void PrepareStandardStreams();
// Whether the descriptor (0, 1 or 2) is a terminal or console, the console
// relay included.
bool IsTerminal(int fd);
// Hands on what standard output and error still hold; for a program that
// ends without returning from main. Returning from main does it by itself.
void FinishStandardStreams();

// The language of the user's interface where the system keeps it apart from
// the locale variables, as a locale name ("it_IT", "en_US"): Windows' own
// setting. Empty on POSIX, where the locale variables are all there is.
std::string SystemUiLanguage();

}  // namespace sys
