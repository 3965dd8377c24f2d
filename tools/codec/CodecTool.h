// What the encoder and the decoder share: their messages, output names and
// the reading of numbers in their options.
#pragma once

#include <string>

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

}  // namespace codec
