// Where navigation devices are: mount points under /media, /run/media and
// /mnt (or the drives on Windows) that hold a voices folder or ttgo.bif.
#include "DeviceFinding.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "DeviceVoices.h"
#include "Devices.h"
#include "Files.h"
#include "Text.h"
#include "Workspace.h"

namespace device {

namespace {

bool IsDirectory(const std::string& path) { return sys::StatusOf(path).folder; }

}  // namespace

// In a mountinfo line the mount point is the fifth field, so the four before it are read only to
// get past them.
std::vector<std::string> MountPoints(const std::string& mountinfo) {
  std::vector<std::string> points;
  std::istringstream lines(mountinfo);
  std::string line;
  while (std::getline(lines, line)) {
    std::istringstream fields(line);
    std::string id, parent, devno, root, point;
    // A line with fewer than five fields, a blank one included, adds no mount point and does not
    // end the loop.
    if (!(fields >> id >> parent >> devno >> root >> point)) continue;
    std::string decoded;
    for (std::size_t i = 0; i < point.size(); ++i) {
      // The first digit may only go up to 3, so the value is at most 3*64 + 7*8 + 7 = 255 and fits
      // one byte. A backslash without three such digits after it is copied as it stands.
      if (point[i] == '\\' && i + 3 < point.size() && point[i + 1] >= '0' && point[i + 1] <= '3' && point[i + 2] >= '0' && point[i + 2] <= '7' &&
          point[i + 3] >= '0' && point[i + 3] <= '7') {
        // For \040 this is 0*64 + 4*8 + 0 = 32, a blank.
        decoded += static_cast<char>((point[i + 1] - '0') * 64 + (point[i + 2] - '0') * 8 +
                                     (point[i + 3] - '0'));
        // Leaves i on the last digit; the loop's own step then moves past it.
        i += 3;
      } else {
        decoded += point[i];
      }
    }
    points.push_back(decoded);
  }
  return points;
}

std::vector<std::string> DevicesInMountTable(const std::string& mountinfo, const std::string& root) {
  std::vector<std::string> devices;
  // Mount points begin with '/', so the slashes at the end of the root go first: "/tmp/t/" and
  // "/media/card" join as "/tmp/t/media/card". A root of "/" becomes empty.
  std::string base = root;
  while (!base.empty() && base.back() == '/') base.pop_back();
  std::vector<std::string> folders;
  for (const std::string& point : MountPoints(mountinfo)) {
    // rfind with position 0 matches only at the start, so "/home/media/x" does not count, and the
    // slash after the prefix keeps "/mediaold" out.
    const bool under = point.rfind("/media/", 0) == 0 || point.rfind("/run/media/", 0) == 0 ||
                       point.rfind("/mnt/", 0) == 0 || point == "/mnt" || point == "/media";
    if (!under || point.find("/../") != std::string::npos) continue;
    folders.push_back(WithSlash(base + point));
  }
  return DevicesAmong(folders);
}

std::vector<std::string> DevicesAmong(const std::vector<std::string>& folders) {
  std::vector<std::string> devices;
  for (const std::string& candidate : folders) {
    const std::string folder = WithSlash(candidate);
    const std::string voices = FindNameIgnoringCase(folder, "voices");
    // The empty check must come first: with no match, folder + voices would be the folder itself,
    // which is a directory.
    const bool hasVoices = !voices.empty() && IsDirectory(folder + voices);
    if (!hasVoices && FindNameIgnoringCase(folder, "ttgo.bif").empty()) continue;
    if (std::find(devices.begin(), devices.end(), folder) == devices.end()) devices.push_back(folder);
  }
  return devices;
}

std::vector<std::string> ConnectedDevices() {
  if (const char* seam = std::getenv("PARLANDA_TEST_MOUNTS"); seam && *seam) {
    std::ifstream in(WithSlash(seam) + "mountinfo");
    std::stringstream text;
    text << in.rdbuf();
    return DevicesInMountTable(text.str(), seam);
  }
  if (const std::optional<std::string> table = sys::MountTable()) return DevicesInMountTable(*table);
  return DevicesAmong(sys::DriveRoots());
}

std::optional<std::string> VoicesFolderOf(const std::string& deviceFolder, bool create, int* error) {
  // Cleared before the first return, so that nullopt with 0 means there is no voices folder, and
  // nullopt with another value means making one failed.
  if (error) *error = 0;
  const std::string folder = WithSlash(deviceFolder);
  if (!IsDirectory(folder)) return std::nullopt;
  const std::string voices = FindNameIgnoringCase(folder, "voices");
  if (!voices.empty() && IsDirectory(folder + voices)) return folder + voices + "/";
  // Without its last slash the path ends in the folder's own name: "/media/card/Voices/" gives
  // "Voices". This comes after the search for a subfolder, so a subfolder named voices wins over
  // the folder's own name.
  std::string own = folder.substr(0, folder.size() - 1);
  if (const std::size_t slash = sys::LastSeparator(own); slash != std::string::npos) own = own.substr(slash + 1);
  if (SameNameIgnoringCase(own, "voices")) return folder;
  if (create && IsFreshDevice(folder)) {
    if (!sys::MakeFolder(folder + "voices")) {
      if (error) *error = errno;
      return std::nullopt;
    }
    // The parent is the folder to sync, because it holds the entry of the new subfolder.
    sys::SyncFolder(folder);
    return folder + "voices/";
  }
  return std::nullopt;
}

bool IsFreshDevice(const std::string& deviceFolder) {
  const std::string folder = WithSlash(deviceFolder);
  const std::string voices = FindNameIgnoringCase(folder, "voices");
  return (voices.empty() || !IsDirectory(folder + voices)) &&
         !FindNameIgnoringCase(folder, "ttgo.bif").empty();
}

bool IsReadOnly(const std::string& folder) { return sys::ReadOnlyVolume(folder); }

}  // namespace device
