// Where removable devices are, and how much a volume holds.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace sys {

// The mount table in the form of /proc/self/mountinfo, where the system has one.
std::optional<std::string> MountTable();
// The roots of the drives a device may be ("E:/"), where the system has drive letters.
std::vector<std::string> DriveRoots();

struct VolumeSpace {
  std::uintmax_t available = UINTMAX_MAX;  // bytes this user may still write; unknown: the write will tell
  std::uintmax_t unit = 1;                 // what a file's size is rounded up to (a FAT cluster)
};
// The space of the volume holding `folder`; the defaults when the system does not say.
VolumeSpace SpaceOf(const std::string& folder);
// Whether the volume holding `folder` is read-only.
bool ReadOnlyVolume(const std::string& folder);

}  // namespace sys
