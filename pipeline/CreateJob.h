// The recordings of a create run: which of the two sets a folder holds
// complete, and their copies in the scratch folder under the prompts' WAV
// names. Shared by the window and the command line.
#pragma once

#include <string>

// Shown when neither set of recordings is complete.
inline constexpr char kRecordingsMissing[] = "Uno o più dei 59 file wav sono mancanti";

struct RecordingSets {
  bool numbered = false;  // 01.wav ... 59.wav, each with content
  bool named = false;     // After.wav ... Yards.wav, each with content
  bool Complete() const { return numbered || named; }
};

// Tests every recording of the numbered set, then every one of the named set
// (all 59 of each, even after one is missing), with FileHasContent in
// `folder` (ending with '/'). A recording that exists but cannot be opened
// throws FileError.
RecordingSets FindRecordings(const std::string& folder);

// Stages the complete sets in the scratch folder under the prompts' WAV
// names, the numbered set first, so that with both sets complete the named
// recordings are the ones staged. A staged recording is a second name of the
// user's file where the file system allows (the stages only read it and then
// delete that name), a copy otherwise. The scratch folder must exist; a copy
// that fails throws FileError.
void StageRecordings(const std::string& folder, const RecordingSets& sets);
