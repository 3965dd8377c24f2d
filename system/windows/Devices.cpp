// Devices and volumes on Windows: drive letters and their free space.
#include "Devices.h"

#include <windows.h>

#include "DriveLetters.h"
#include "Wide.h"

namespace sys {

namespace {

DriveKind KindOf(const std::string& root) {
  switch (::GetDriveTypeW(windows::Wide(root).c_str())) {
    case DRIVE_NO_ROOT_DIR:
      return DriveKind::NoRoot;
    case DRIVE_REMOVABLE:
      return DriveKind::Removable;
    case DRIVE_FIXED:
      return DriveKind::Fixed;
    case DRIVE_REMOTE:
      return DriveKind::Remote;
    case DRIVE_CDROM:
      return DriveKind::Optical;
    case DRIVE_RAMDISK:
      return DriveKind::RamDisk;
    default:
      return DriveKind::Unknown;
  }
}

// The root of the volume holding `folder` ("E:\"), as the space calls want it.
std::wstring VolumeRoot(const std::string& folder) {
  std::wstring path = windows::Wide(folder);
  for (wchar_t& c : path)
    if (c == L'/') c = L'\\';
  std::wstring root(MAX_PATH + 1, L'\0');
  if (!::GetVolumePathNameW(path.c_str(), root.data(), static_cast<DWORD>(root.size()))) return path;
  root.resize(wcslen(root.c_str()));
  return root;
}

}  // namespace

std::optional<std::string> MountTable() { return std::nullopt; }

std::vector<std::string> DriveRoots() {
  // Windows asks the user to insert a disk when an empty drive is touched:
  // that box is kept away while the drives are looked at.
  const UINT mode = ::SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX);
  std::vector<std::string> roots = DeviceDriveRoots(static_cast<std::uint32_t>(::GetLogicalDrives()), KindOf);
  ::SetErrorMode(mode);
  return roots;
}

VolumeSpace SpaceOf(const std::string& folder) {
  const std::wstring root = VolumeRoot(folder);
  ULARGE_INTEGER freeToCaller{}, total{}, free{};
  if (!::GetDiskFreeSpaceExW(root.c_str(), &freeToCaller, &total, &free)) return {};
  DWORD sectorsPerCluster = 0, bytesPerSector = 0, freeClusters = 0, clusters = 0;
  if (!::GetDiskFreeSpaceW(root.c_str(), &sectorsPerCluster, &bytesPerSector, &freeClusters, &clusters))
    sectorsPerCluster = bytesPerSector = 0;
  return SpaceFromClusters(freeToCaller.QuadPart, sectorsPerCluster, bytesPerSector);
}

bool ReadOnlyVolume(const std::string& folder) {
  DWORD flags = 0;
  const std::wstring root = VolumeRoot(folder);
  return ::GetVolumeInformationW(root.c_str(), nullptr, 0, nullptr, nullptr, &flags, nullptr, 0) &&
         (flags & FILE_READ_ONLY_VOLUME) != 0;
}

}  // namespace sys
