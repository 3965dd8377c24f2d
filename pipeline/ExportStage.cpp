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
// failure shows `failureMessage` (when not empty) and the reason.
template <typename NameOf>
bool ExportPrompts(const std::string& destFolder, NameOf nameOf,
                   const std::string& failureMessage, ProgressList& list, Messages& msgs) {
  const std::string scratch = ScratchFolder();
  std::vector<std::pair<std::string, std::string>> files;
  for (int k = 1; k <= kPromptCount; ++k) files.emplace_back(scratch + nameOf(k), destFolder + nameOf(k));
  bool delivered = true;
  try {
    DeliverPack(files);
  } catch (const FileError& e) {
    msgs.ShowMessage(failureMessage.empty() ? std::string(e.what()) : failureMessage + ": " + e.what());
    delivered = false;
  }
  for (int k = 1; k <= kPromptCount; ++k) {
    DeleteFile(files[static_cast<std::size_t>(k - 1)].first);
    if (delivered) stage::ShowCounter(list, Tr("Spostamento file "), k);
  }
  list.Refresh();
  return delivered;
}

}  // namespace

bool ExportPromptsOgg(const std::string& destFolder, ProgressList& list, Messages& msgs) {
  return ExportPrompts(destFolder, OggName, Tr("Errore durante la copia"), list, msgs);
}

bool ExportPromptsWav(const std::string& destFolder, ProgressList& list, Messages& msgs) {
  // Its failure is reported by the command alone.
  return ExportPrompts(destFolder, WavName, std::string(), list, msgs);
}
