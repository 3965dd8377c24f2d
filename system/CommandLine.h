// A Windows command line from an argument list, quoted so that
// CommandLineToArgvW (and the C runtime's start-up) reads back exactly the
// same arguments. Plain text: usable and testable on any system.
#pragma once

#include <string>
#include <vector>

// One argument as the parser reads it: as it is when it holds no blank, tab,
// line end or double quote and is not empty; otherwise in double quotes, each
// quote preceded by a backslash, and backslashes doubled where they come
// before a quote (the closing one included).
inline std::string QuoteWindowsArgument(const std::string& arg) {
  if (!arg.empty() && arg.find_first_of(" \t\n\v\"") == std::string::npos) return arg;
  std::string quoted = "\"";
  std::size_t backslashes = 0;
  for (char c : arg) {
    if (c == '\\') {
      ++backslashes;
      continue;
    }
    // Backslashes before a quote are doubled, and the quote escaped.
    quoted.append(c == '"' ? 2 * backslashes + 1 : backslashes, '\\');
    backslashes = 0;
    quoted += c;
  }
  quoted.append(2 * backslashes, '\\');
  quoted += '"';
  return quoted;
}

// The whole command line. The program name (argv[0]) follows rules of its
// own: it is read up to the next quote with no escapes, so it is always put
// in quotes as it is (a Windows path holds no quote).
inline std::string WindowsCommandLine(const std::vector<std::string>& argv) {
  std::string line;
  for (std::size_t i = 0; i < argv.size(); ++i) {
    if (i > 0) line += ' ';
    line += i == 0 ? "\"" + argv[0] + "\"" : QuoteWindowsArgument(argv[i]);
  }
  return line;
}
