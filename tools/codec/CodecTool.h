// What the encoder and the decoder share: their messages, output names and
// the reading of numbers in their options.
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace codec {

// Prints "<tool>: <what>: <reason>" to standard error and gives exit status 1.
int Fail(const char* tool, const std::string& what, const std::string& reason);
// Prints "<tool>: <what> (see --help)", in the user's language, to standard error and gives exit status 2.
int UsageError(const char* tool, const std::string& what);
// Our own words for a library's failure, the library's text after them in
// parentheses when it gave one.
std::string WithLibraryText(const std::string& ours, const char* library);

// The input's name with its extension (the part of the file name from its
// last dot on, if the name does not begin there) replaced by ext.
std::string ReplaceExtension(const std::string& path, const std::string& ext);
// A path's folder, "." when it has none, and its file name.
std::string FolderOf(const std::string& path);
std::string FileNameOf(const std::string& path);

// The whole text as a number; false when it is not one.
bool ParseNumber(const std::string& text, double& value);
bool ParseWhole(const std::string& text, long long& value);

// For `-x VALUE`, `-xVALUE`, `--long VALUE` and `--long=VALUE`: whether
// argv[i] is the option (short may be empty), and its value, taking the next
// argument when needed (i moves on). missing is set when no value follows.
bool OptionValue(int argc, char** argv, int& i, const std::string& shortName, const std::string& longName,
                 std::string& value, bool& missing);

// What both tools' command lines hold: the files to read (after "--" every
// argument is one), -h/--help, -Q/--quiet (always quiet) and -o/--output.
struct CommonOptions {
  bool help = false;
  std::string output;
  std::vector<std::string> inputs;
};
// A tool's own option at argv[i]: taken (i moved past its value), not one of
// its own, or wrong (`error` says why).
enum class OptionRead { Taken, NotOurs, Wrong };
using OwnOptions = std::function<OptionRead(int argc, char** argv, int& i, std::string& error)>;
// Reads the command line into `options`, giving every option it does not
// know to `own`; false, with `error` saying why, on a usage error. --help
// stops the reading.
bool ParseCommandLine(int argc, char** argv, CommonOptions& options, const OwnOptions& own, std::string& error);

}  // namespace codec
