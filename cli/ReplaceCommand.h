// parlanda-cli replace [--quality Q] [--trim] [--normalize [--target LUFS]]
//                      [--overwrite] PACK PROMPT RECORDING DEST
// One prompt of a pack replaced by a new recording; the other streams stay
// byte for byte.
#pragma once

#include <string>
#include <vector>

#include "PromptReplace.h"

struct Console;
enum class Outcome;

struct ReplaceRequest {
  std::string pack;       // absolute path, its own file name kept
  int position = 0;       // 1 to 59
  std::string recording;  // as given
  std::string dest;       // absolute, ending with '/'
  ReplaceOptions options;
  bool overwrite = false;
};

// The usage of replace, for --help.
std::string ReplaceUsageText();
// The lines of the all-jobs usage: the synopsis and the short description.
extern const char* const kReplaceSynopsis;
extern const char* const kReplaceSummary;

enum class ReplaceParse { Ok, Help, UsageError };
// Reads the words after "replace" into `request` (and --quiet into `quiet`).
// UsageError: `error` holds one line. PACK must be a file and DEST a folder;
// PROMPT a prompt name of the table or @K. The recording is not looked at
// here: one that cannot be read is the job's failure.
ReplaceParse ParseReplaceArguments(const std::vector<std::string>& args, ReplaceRequest& request,
                                   bool& quiet, std::string& error);

// Runs the job in the scratch folder, which exists and is empty.
Outcome RunReplace(const ReplaceRequest& request, Console& console);
