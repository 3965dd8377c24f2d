// The logic of drive letters and cluster sizes, apart from the calls that
// ask Windows, so that it can be tried on any system.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "Devices.h"

namespace sys {

// The kinds of drive that GetDriveType tells, as far as devices care.
enum class DriveKind { Unknown, NoRoot, Removable, Fixed, Remote, Optical, RamDisk };

// The roots ("E:/") of the drives in `mask` (bit 0 is A:, as GetLogicalDrives
// gives it) that may be a navigator: removable and fixed drives (a device
// shows as either), never the floppy letters A: and B:, network, optical or
// RAM drives. `kindOf` tells a drive's kind from its root.
inline std::vector<std::string> DeviceDriveRoots(std::uint32_t mask,
                                                 const std::function<DriveKind(const std::string&)>& kindOf) {
  std::vector<std::string> roots;
  for (int letter = 2; letter < 26; ++letter) {
    if (!(mask & (std::uint32_t{1} << letter))) continue;
    const std::string root = std::string(1, static_cast<char>('A' + letter)) + ":/";
    const DriveKind kind = kindOf(root);
    if (kind == DriveKind::Removable || kind == DriveKind::Fixed) roots.push_back(root);
  }
  return roots;
}

// The space from GetDiskFreeSpaceEx's bytes free to this user and
// GetDiskFreeSpace's cluster geometry; a geometry not told keeps unit 1.
inline VolumeSpace SpaceFromClusters(std::uint64_t freeToCaller, std::uint32_t sectorsPerCluster,
                                     std::uint32_t bytesPerSector) {
  VolumeSpace space;
  space.available = freeToCaller;
  const std::uint64_t cluster = std::uint64_t{sectorsPerCluster} * bytesPerSector;
  space.unit = cluster ? cluster : 1;
  return space;
}

}  // namespace sys
