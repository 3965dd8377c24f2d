// Paths on POSIX: names are bytes, std::filesystem takes them as they are.
#include "Paths.h"

#include <system_error>

namespace sys {

std::filesystem::path FsPath(const std::string& path) { return std::filesystem::path(path); }

std::string Utf8Of(const std::filesystem::path& path) { return path.string(); }

std::string AbsolutePath(const std::string& path) {
  std::error_code ec;
  return std::filesystem::absolute(path, ec).lexically_normal().string();
}

}  // namespace sys
