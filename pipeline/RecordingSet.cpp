// Finding the recordings of a voice.
#include "RecordingSet.h"

#include "Workspace.h"

RecordingState RecordingStateOf(const std::string& path, std::string* why) {
  try {
    return FileHasContent(path) ? RecordingState::Present : RecordingState::Missing;
  } catch (const FileError& error) {
    if (why) *why = error.what();
    return RecordingState::Unreadable;
  }
}

bool RecordingPresent(const std::string& path) {
  return RecordingStateOf(path) != RecordingState::Missing;
}

RecordingSet FindRecordingSet(const std::string& folder) {
  RecordingSet set;
  set.folder = WithSlash(folder);
  std::array<RecordingState, kPromptCount> named{};
  std::array<RecordingState, kPromptCount> numbered{};
  std::string namedPath;
  std::string namedReason;
  int namedThere = 0;
  int numberedThere = 0;
  for (int k = 1; k <= kPromptCount; ++k) {
    const std::string numberedFile = set.folder + NumberedName(k);
    const std::string namedFile = set.folder + WavName(k);
    std::string why;
    numbered[k - 1] = RecordingStateOf(numberedFile, &why);
    if (numbered[k - 1] == RecordingState::Unreadable && set.unreadablePath.empty()) {
      set.unreadablePath = numberedFile;
      set.unreadableReason = why;
    }
    named[k - 1] = RecordingStateOf(namedFile, &why);
    if (named[k - 1] == RecordingState::Unreadable && namedPath.empty()) {
      namedPath = namedFile;
      namedReason = why;
    }
    numberedThere += numbered[k - 1] != RecordingState::Missing;
    namedThere += named[k - 1] != RecordingState::Missing;
  }
  if (set.unreadablePath.empty()) {
    set.unreadablePath = namedPath;
    set.unreadableReason = namedReason;
  }
  set.namedComplete = namedThere == kPromptCount;
  set.numberedComplete = numberedThere == kPromptCount;
  const bool useNamed = set.namedComplete || (!set.numberedComplete && namedThere >= numberedThere);
  set.scheme = useNamed ? RecordingScheme::Named : RecordingScheme::Numbered;
  for (int k = 1; k <= kPromptCount; ++k) {
    set.paths[k - 1] = set.folder + (useNamed ? WavName(k) : NumberedName(k));
    set.states[k - 1] = useNamed ? named[k - 1] : numbered[k - 1];
  }
  return set;
}
