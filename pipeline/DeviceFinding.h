// Where navigation devices are: the mount table or the drives, and the
// voices folder of a device folder.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace device {


// The mount points of a mount table in the form of /proc/self/mountinfo,
// with the table's octal escapes (\040 for a blank) decoded.
std::vector<std::string> MountPoints(const std::string& mountinfo);

// The devices among the mount points of `mountinfo`: those under /media,
// /run/media or /mnt whose root holds a folder named voices or a file named
// ttgo.bif (either in any case). Each mount point is looked up below `root`
// (empty for the real root). Folders end with '/', in table order.
std::vector<std::string> DevicesInMountTable(const std::string& mountinfo,
                                             const std::string& root = std::string());

// The devices among `folders`: those whose root holds a folder named voices
// or a file named ttgo.bif (either in any case). Folders end with '/', in
// the given order, each once.
std::vector<std::string> DevicesAmong(const std::vector<std::string>& folders);

// The connected devices: on POSIX from /proc/self/mountinfo, on Windows
// among the roots of the removable and fixed drives. When the environment
// variable PARLANDA_TEST_MOUNTS names a folder, the table is read from its
// file "mountinfo" and the mount points are looked up below that folder.
std::vector<std::string> ConnectedDevices();

// The voices folder of a device folder (its subfolder voices in any case), or
// the folder itself when it is named voices. With `create`, a device whose
// root has ttgo.bif but no voices folder gets one. Ends with '/'; nullopt when
// there is none, with the system's error number in `error` when making it
// failed (EROFS for a read-only device), 0 otherwise.
std::optional<std::string> VoicesFolderOf(const std::string& deviceFolder, bool create = false,
                                          int* error = nullptr);

// A device that has no voices yet: ttgo.bif in its root and no voices folder.
bool IsFreshDevice(const std::string& deviceFolder);

// Whether the file system holding `folder` is mounted read-only.
bool IsReadOnly(const std::string& folder);

}  // namespace device
