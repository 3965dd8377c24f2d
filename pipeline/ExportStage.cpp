// Moving the 59 prompt files from the scratch folder into a chosen folder.
#include <string>
#include <utility>
#include <vector>

#include "Catalogue.h"
#include "Delivery.h"
#include "Pipeline.h"
#include "PromptTable.h"
#include "StageSupport.h"
#include "Workspace.h"

namespace {

// Moves prompt files named by `nameOf` into `destFolder`, all of them or
// none: the folder keeps what it had unless every file is whole there. A
// copy that raises FileError stops the export and is left to the caller.
template <typename NameOf>
bool ExportPrompts(const std::string& destFolder, NameOf nameOf, ProgressList& list) {
  const std::string scratch = ScratchFolder();
  std::vector<std::pair<std::string, std::string>> files;
  for (int k = 1; k <= kPromptCount; ++k) files.emplace_back(scratch + nameOf(k), destFolder + nameOf(k));
  DeliverPack(files);
  for (const auto& file : files) DeleteFile(file.first);
  for (int k = 1; k <= kPromptCount; ++k) stage::ShowCounter(list, Tr("Spostamento file "), k);
  list.Refresh();
  return true;
}

}  // namespace

bool ExportPromptsOgg(const std::string& destFolder, ProgressList& list, Messages& msgs) {
  static_cast<void>(msgs);
  return ExportPrompts(destFolder, OggName, list);
}

bool ExportPromptsWav(const std::string& destFolder, ProgressList& list, Messages& msgs) {
  static_cast<void>(msgs);
  return ExportPrompts(destFolder, WavName, list);
}
