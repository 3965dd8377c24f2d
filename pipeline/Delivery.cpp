// Delivering a pack so that the pack it replaces is never left half changed.
#include "Catalogue.h"
#include "Delivery.h"


#include <cerrno>
#include <cstdio>
#include <cstring>

#include "Files.h"
#include "SystemReason.h"
#include "UniqueFd.h"
#include "Workspace.h"

namespace {

// Makes an empty file of a name of its own beside `target`, under which the
// new content waits until the whole pack is there: two deliveries into one
// folder, or a file the user left there, never share it.
std::string ReserveStagedName(const std::string& target) {
  std::string name = ExtractFilePath(target) + "." + ExtractFileName(target) + ".newXXXXXX";
  UniqueFd fd(sys::CreateTemporary(name));
  if (fd.Get() < 0)
    throw FileError(Fill(Tr("Impossibile creare il file \"%1\": %2"), {target, SystemReason(errno)}));
  return name;
}

}  // namespace

void DeliverPack(const std::vector<std::pair<std::string, std::string>>& files) {
  for (const auto& [source, target] : files) {
    if (DirectoryExists(target))
      throw FileError(Fill(Tr("Impossibile creare il file \"%1\": %2"), {target, SystemReason(EISDIR)}));
  }
  std::vector<std::string> staged;
  try {
    for (const auto& [source, target] : files) {
      staged.push_back(ReserveStagedName(target));
      CopyFileByStream(source, staged.back());
      // The renamed copy takes the place of the old file and keeps its
      // permissions; a new file gets those of any new file.
      const sys::Status old = sys::StatusOf(target);
      sys::SetFileMode(staged.back(), old.exists ? old.mode : NewFileMode());
    }
  } catch (...) {
    for (const std::string& name : staged) DeleteFile(name);
    throw;
  }
  for (std::size_t i = 0; i < files.size(); ++i) {
    if (!sys::MoveReplacing(staged[i], files[i].second)) {
      const int err = errno;
      for (std::size_t j = i; j < staged.size(); ++j) DeleteFile(staged[j]);
      throw FileError(Fill(Tr("Impossibile creare il file \"%1\": %2"), {files[i].second, SystemReason(err)}));
    }
  }
}
