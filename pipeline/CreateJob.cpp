// Finding and staging the recordings of a create run.
#include "CreateJob.h"

#include <fcntl.h>
#include <unistd.h>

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

namespace {

// Puts `source` at `target` in the scratch folder. The stages only read a
// staged recording and then delete it, so a second name for the same file
// serves as well as a copy and costs neither the copy nor, at the deletion,
// the freeing of its pages. Where no second name can be made (another file
// system, a file the user may not link) it is copied.
void StageRecording(const std::string& source, const std::string& target) {
  ::unlink(target.c_str());
  if (::linkat(AT_FDCWD, source.c_str(), AT_FDCWD, target.c_str(), AT_SYMLINK_FOLLOW) == 0) return;
  CopyFileByStream(source, target);
}

}  // namespace

void StageRecordings(const std::string& folder, const RecordingSets& sets) {
  const std::string scratch = ScratchFolder();
  if (sets.numbered) {
    for (int k = 1; k <= kPromptCount; ++k)
      StageRecording(folder + NumberedName(k), scratch + WavName(k));
  }
  if (sets.named) {
    for (int k = 1; k <= kPromptCount; ++k)
      StageRecording(folder + WavName(k), scratch + WavName(k));
  }
}
