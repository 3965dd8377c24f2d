// Paths handed to std::filesystem, and the absolute form of a path given by
// the user. The text is UTF-8 on both systems; on Windows it reaches the
// library as UTF-16 (a std::filesystem::path made from a narrow string there
// takes each byte for a character, and no name with an accent is found).
#pragma once

#include <filesystem>
#include <string>

namespace sys {

// The std::filesystem path of the UTF-8 `path`.
std::filesystem::path FsPath(const std::string& path);
// The UTF-8 text of a std::filesystem path.
std::string Utf8Of(const std::filesystem::path& path);
// `path` made absolute against the current folder, "." and ".." taken out
// by their text alone. A drive letter alone ("E:") is that drive's root.
std::string AbsolutePath(const std::string& path);

}  // namespace sys
