// Finding and staging the recordings of a create run.
#include "CreateJob.h"


#include "PromptTable.h"
#include "Workspace.h"

RecordingSets FindRecordings(const std::string& folder) {
  RecordingSets sets{true, true};
  for (int k = 1; k <= kPromptCount; ++k) {
    if (!FileHasContent(folder + NumberedName(k))) sets.numbered = false;
  }
  for (int k = 1; k <= kPromptCount; ++k) {
    if (!FileHasContent(folder + WavName(k))) sets.named = false;
  }
  return sets;
}

// The stages only read a staged recording and then delete it, so a second
// name for the file serves as well as a copy.
void StageRecordings(const std::string& folder, const RecordingSets& sets) {
  const std::string scratch = ScratchFolder();
  if (sets.numbered) {
    for (int k = 1; k <= kPromptCount; ++k)
      LinkOrCopyFile(folder + NumberedName(k), scratch + WavName(k));
  }
  if (sets.named) {
    for (int k = 1; k <= kPromptCount; ++k)
      LinkOrCopyFile(folder + WavName(k), scratch + WavName(k));
  }
}
