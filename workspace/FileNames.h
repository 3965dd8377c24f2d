// Names of files taken apart, in the manner of the class library's helpers.
// Plain string work: the one system fact they need is where a folder ends.
#pragma once

#include <string>

// The last folder separator is the last '/' (on Windows, '/' or '\').
std::string ExtractFileName(const std::string& path);  // text after the last separator
std::string ExtractFilePath(const std::string& path);  // up to and including the last separator
// Replaces everything from the last '.' of the file name on (or appends) `ext`.
std::string ChangeFileExt(const std::string& path, const std::string& ext);
