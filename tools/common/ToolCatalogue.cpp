#include "ToolCatalogue.h"

#include <cstdlib>

#include "Catalogue.h"
#include "Folders.h"
#include "System.h"
#include "Text.h"

namespace oggtools {

namespace {

bool HoldsCatalogues(const std::string& folder) {
  const int fd = OpenReadOnly(folder + "locale/it/LC_MESSAGES/parlanda.mo");
  if (fd < 0) return false;
  CloseFile(fd);
  return true;
}

std::string WithSeparator(std::string folder) {
  if (sys::LastSeparator(folder) != folder.size() - 1) folder += '/';
  return folder;
}

// The folder above `folder` (both ending with '/'); empty at the top.
std::string Parent(const std::string& folder) {
  if (folder.size() < 2) return std::string();
  const size_t slash = sys::LastSeparator(folder.substr(0, folder.size() - 1));
  return slash == std::string::npos ? std::string() : folder.substr(0, slash + 1);
}

}  // namespace

std::string CatalogueFolderFor(const std::string& toolFolder) {
  std::string folder = toolFolder;
  for (int up = 0; up <= 2 && !folder.empty(); ++up, folder = Parent(folder))
    if (HoldsCatalogues(folder)) return folder;
  return std::string();
}

void SetUpToolCatalogue() {
  SetUpCatalogueOnFirstUse([] {
    const std::string own = sys::ProgramFileFolder();
    std::string found = own.empty() ? std::string() : CatalogueFolderFor(own);
    // A copy in a per-user scratch folder: the program that made it says
    // where it was installed.
    const char* installed = std::getenv(kInstalledFolderVariable);
    if (found.empty() && installed != nullptr && *installed != '\0' &&
        HoldsCatalogues(WithSeparator(installed)))
      found = WithSeparator(installed);
    SetUpCatalogue(found.empty() ? own : found);
  });
}

}  // namespace oggtools
