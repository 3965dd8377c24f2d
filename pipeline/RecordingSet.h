// Which recordings a folder holds for a voice: the naming scheme and the
// state of each file. The one finder behind the window's and the command
// line's create and the check; each reacts to what it finds in its own way.
#pragma once

#include <array>
#include <string>
#include <vector>

#include "PromptTable.h"

// Which names a folder's recordings carry.
enum class RecordingScheme {
  Named,     // After.wav ... Yards.wav
  Numbered,  // 01.wav ... 59.wav
};

enum class RecordingState {
  Missing,     // no file, or fewer than 128 bytes
  Present,     // a file of at least 128 bytes
  Unreadable,  // there, but it cannot be opened
};

// The state of the recording at `path`; for an unreadable one, the system's
// reason in `why` when given.
RecordingState RecordingStateOf(const std::string& path, std::string* why = nullptr);

// True when `path` counts as a recording: present, or there but unreadable,
// so that reading it reports the reason.
bool RecordingPresent(const std::string& path);

struct RecordingSet {
  std::string folder;  // ends with '/'
  RecordingScheme scheme = RecordingScheme::Named;
  bool namedComplete = false;     // none of the 59 named recordings missing
  bool numberedComplete = false;  // none of the 59 numbered recordings missing
  // paths[k - 1] and states[k - 1]: the recording of position k under `scheme`.
  std::array<std::string, kPromptCount> paths;
  std::array<RecordingState, kPromptCount> states{};
  // The first recording that is there but cannot be opened, the numbered set
  // before the named one, and the system's reason; empty when there is none.
  std::string unreadablePath;
  std::string unreadableReason;

  // True when the set in `scheme` has all 59 recordings; when either set
  // has, `scheme` names a complete one.
  bool Complete() const {
    return scheme == RecordingScheme::Named ? namedComplete : numberedComplete;
  }
};

// Finds the recordings in `folder`: the named set when none of its 59 is
// missing, else the numbered set when none of its 59 is missing. When
// neither is complete, the set with more recordings there (the named one on
// a tie), so that a check can say which are missing.
RecordingSet FindRecordingSet(const std::string& folder);

// `names` joined with ", ", all of them up to twelve, of more the first ten
// and how many others; empty for none.
std::string NamesLine(const std::vector<std::string>& names);

// The recordings of `set`'s scheme that do not count as there, by file
// name, in position order.
std::vector<std::string> MissingRecordings(const RecordingSet& set);

// The line that names what an incomplete `set` lacks, shown below the
// create command's "Uno o più dei 59 file wav sono mancanti": the missing
// files of the set that has more recordings (a file too short to count says
// so), the first ten of them when there are more than twelve; or, when
// neither set has a single recording, that the folder holds none of them.
std::string MissingRecordingsLine(const RecordingSet& set);
