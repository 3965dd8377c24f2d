// Moving the 59 prompt files from the scratch folder into a chosen folder.
#include <string>

#include "Catalogue.h"
#include "Pipeline.h"
#include "PromptTable.h"
#include "StageSupport.h"
#include "Workspace.h"

namespace {

// Moves prompt files named by `nameOf` into `destFolder`. A copy that raises
// FileError stops the export and is left to the caller; one that reports
// false shows `failureMessage` when it is not empty.
template <typename NameOf>
bool ExportPrompts(const std::string& destFolder, NameOf nameOf,
                   const std::string& failureMessage, ProgressList& list, Messages& msgs) {
  const std::string scratch = ScratchFolder();
  for (int k = 1; k <= kPromptCount; ++k) {
    const std::string name = nameOf(k);
    if (!CopyFileByStream(scratch + name, destFolder + name)) {
      DeleteFile(scratch + name);
      if (!failureMessage.empty()) msgs.ShowMessage(failureMessage);
      return false;
    }
    stage::ShowCounter(list, Tr("Spostamento file "), k);
    DeleteFile(scratch + name);
    list.Refresh();
  }
  return true;
}

}  // namespace

bool ExportPromptsOgg(const std::string& destFolder, ProgressList& list, Messages& msgs) {
  return ExportPrompts(destFolder, OggName, Tr("Errore durante la copia"), list, msgs);
}

bool ExportPromptsWav(const std::string& destFolder, ProgressList& list, Messages& msgs) {
  // Its failure is reported by the command alone.
  return ExportPrompts(destFolder, WavName, std::string(), list, msgs);
}
