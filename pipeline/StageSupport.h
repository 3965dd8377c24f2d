// Small helpers shared by the stages.
#pragma once

#include <string>

#include "UiSeams.h"

namespace stage {

// `text` in double quotes, as a tool's program or path argument.
inline std::string Quoted(const std::string& text) { return "\"" + text + "\""; }

// Shows a per-file counter "<prefix><k>/59": the first value is added, later
// values replace the last line, so one line counts up.
void ShowCounter(ProgressList& list, const std::string& prefix, int k);

// Gives a tool copied into the scratch folder the execute permission that a
// plain byte copy does not carry over. Failures are left to the start itself.
void MarkExecutable(const std::string& path);

// Puts the tool `source` at `target` in the scratch folder, ready to run. A
// tool that anyone may already run gets a second name (LinkOrCopyFile); any
// other is copied and the copy made executable, so the program's own Data
// folder is never changed. Throws FileError as CopyFileByStream does.
void StageTool(const std::string& source, const std::string& target);

// The last error line of the encoder or the decoder (`tool`: "oggenc" or
// "oggdec"), as the user reads it. Debian's vorbis-tools write English (run
// them inOurLanguage): their known lines become our words, any other follows
// our own sentence in parentheses. A line of our own codec tools ("oggenc:
// ...", already in the user's language) stays as it is; an empty line too.
std::string CodecToolReason(const std::string& tool, const std::string& line);

}  // namespace stage
