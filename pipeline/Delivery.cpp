// Delivering a pack so that the pack it replaces is never left half changed.
#include "Delivery.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "Workspace.h"

namespace {

// Name under which a file waits beside `target` until the whole pack is there.
std::string StagedName(const std::string& target) {
  return ExtractFilePath(target) + "." + ExtractFileName(target) + ".new";
}

}  // namespace

void DeliverPack(const std::vector<std::pair<std::string, std::string>>& files) {
  for (const auto& [source, target] : files) {
    if (DirectoryExists(target))
      throw FileError("Impossibile creare il file \"" + target + "\": " + std::strerror(EISDIR));
  }
  std::vector<std::string> staged;
  try {
    for (const auto& [source, target] : files) {
      staged.push_back(StagedName(target));
      CopyFileByStream(source, staged.back());
      // The renamed copy takes the place of the old file and keeps its permissions.
      struct stat old {};
      if (::stat(target.c_str(), &old) == 0) ::chmod(staged.back().c_str(), old.st_mode & 07777);
    }
  } catch (...) {
    for (const std::string& name : staged) DeleteFile(name);
    throw;
  }
  for (std::size_t i = 0; i < files.size(); ++i) {
    if (std::rename(staged[i].c_str(), files[i].second.c_str()) != 0) {
      const int err = errno;
      for (std::size_t j = i; j < staged.size(); ++j) DeleteFile(staged[j]);
      throw FileError("Impossibile creare il file \"" + files[i].second + "\": " +
                      std::strerror(err));
    }
  }
}
