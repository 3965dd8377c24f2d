// The recordings of a create run: which of the two sets a folder holds
// complete, and their copies in the scratch folder under the prompts' WAV
// names. Shared by the window and the command line.
#pragma once

#include <string>

#include "Catalogue.h"
#include "RecordingSet.h"

// Shown when neither set of recordings is complete.
inline constexpr char kRecordingsMissing[] = N_("Uno o più dei 59 file wav sono mancanti");

// The recordings in `folder` as FindRecordingSet finds them. A recording that
// is there but cannot be opened, the numbered set before the named one,
// throws FileError with the system's reason.
RecordingSet FindRecordings(const std::string& folder);

// Stages the complete sets in the scratch folder under the prompts' WAV
// names, the numbered set first, so that with both sets complete the named
// recordings are the ones staged. A staged recording is a second name of the
// user's file where the file system allows (the stages only read it and then
// delete that name), a copy otherwise. The scratch folder must exist; a copy
// that fails throws FileError.
void StageRecordings(const RecordingSet& set);
