// Finding and staging the recordings of a create run.
#include "CreateJob.h"

#include "PromptTable.h"
#include "Workspace.h"

RecordingSet FindRecordings(const std::string& folder) {
  RecordingSet set = FindRecordingSet(folder);
  if (!set.unreadablePath.empty()) throw FileError(set.unreadableReason);
  return set;
}

// The stages only read a staged recording and then delete it, so a second
// name for the file serves as well as a copy.
void StageRecordings(const RecordingSet& set) {
  const std::string scratch = ScratchFolder();
  if (set.numberedComplete) {
    for (int k = 1; k <= kPromptCount; ++k)
      LinkOrCopyFile(set.folder + NumberedName(k), scratch + WavName(k));
  }
  if (set.namedComplete) {
    for (int k = 1; k <= kPromptCount; ++k)
      LinkOrCopyFile(set.folder + WavName(k), scratch + WavName(k));
  }
}
