// Paths on Windows: std::filesystem is given the UTF-16 name.
#include "Paths.h"

#include <system_error>

#include "Wide.h"

namespace sys {

std::filesystem::path FsPath(const std::string& path) { return std::filesystem::path(windows::Wide(path)); }

std::string Utf8Of(const std::filesystem::path& path) { return windows::Utf8(path.native()); }

std::string AbsolutePath(const std::string& path) {
  std::string given = path;
  // "E:" alone would be the folder the drive was last left in.
  if (given.size() == 2 && given[1] == ':' &&
      ((given[0] >= 'A' && given[0] <= 'Z') || (given[0] >= 'a' && given[0] <= 'z')))
    given += '\\';
  std::error_code ec;
  return Utf8Of(std::filesystem::absolute(FsPath(given), ec).lexically_normal());
}

}  // namespace sys
