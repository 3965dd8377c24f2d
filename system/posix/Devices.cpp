// Devices and volumes on POSIX: the mount table and statvfs.
#include "Devices.h"

#include <sys/statvfs.h>

#include <fstream>
#include <sstream>

namespace sys {

// The optional always holds a value here: a table that cannot be opened gives an empty string, not
// nullopt.
std::optional<std::string> MountTable() {
  std::ifstream in("/proc/self/mountinfo");
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

std::vector<std::string> DriveRoots() { return {}; }

VolumeSpace SpaceOf(const std::string& folder) {
  VolumeSpace space;
  struct statvfs vfs {};
  if (::statvfs(folder.c_str(), &vfs) == 0) {
    space.unit = vfs.f_frsize ? vfs.f_frsize : vfs.f_bsize;
    // The larger size wins: fragments of 512 bytes in blocks of 4096 give a unit of 4096.
    if (vfs.f_bsize > space.unit) space.unit = vfs.f_bsize;
    // f_bavail counts fragments, not f_bsize blocks, and is widened before multiplying so that a
    // large volume does not overflow.
    space.available = static_cast<std::uintmax_t>(vfs.f_bavail) * (vfs.f_frsize ? vfs.f_frsize : vfs.f_bsize);
  }
  return space;
}

bool ReadOnlyVolume(const std::string& folder) {
  struct statvfs vfs {};
  return ::statvfs(folder.c_str(), &vfs) == 0 && (vfs.f_flag & ST_RDONLY) != 0;
}

}  // namespace sys
