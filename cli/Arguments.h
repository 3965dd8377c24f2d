// The command line of parlanda-cli: its jobs, their options and operands.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "PrepareArgs.h"
#include "ReplaceCommand.h"
#include "SentenceCommands.h"

enum class Job { None, Create, Convert, Extract, Info, Check, Replace, Voices, Send, Remove, Say, Drive };

struct CliOptions {
  Job job = Job::None;
  bool help = false;     // --help: the usage of `job` (of all jobs for Job::None)
  bool version = false;  // --version before any job
  bool quiet = false;    // nothing but failures is printed
  // create, convert, extract: existing files in DEST may be replaced (never
  // a file the job reads)
  bool overwrite = false;

  // create
  std::string voice;
  std::string label;             // what the device lists; empty: the voice name
  std::string chkNumber = "61";  // decimal digits, 61 to 200
  std::string quality = "3";     // decimal digits, 1 to 10
  // create and convert: "16000" (mobile) or "22000" (go)
  std::string sampleRate = "16000";
  // create: prepared copies of the recordings (--trim, --normalize, --target)
  PrepareOptions prepare;
  // extract
  bool wav = false;
  // check: the words after "check", read by the check command itself
  std::vector<std::string> checkArgs;
  // replace: read by the replace command's own parser
  ReplaceRequest replace;
  // say and drive: read by their own parser
  SentenceRequest sentence;
  // voices, send and remove: the words after the job, read by the job itself
  std::vector<std::string> deviceArgs;

  // Checked and made absolute: the recordings folder (create) or the pack
  // file (the other jobs), and the destination folder (not for info).
  // Folders end with '/'.
  std::string input;
  std::string dest;
  // The input and destination as the command line gave them, for messages.
  std::vector<std::pair<std::string, std::string>> shownPaths;
};

// Reads argv into `options` and checks the operands against the file system
// (RECORDINGS and DEST must be folders, PACK a file). False on a usage error,
// with a one-line description in `error`.
bool ParseArguments(int argc, char** argv, CliOptions& options, std::string& error);

// The usage of one job, or of all for Job::None.
std::string UsageText(Job job);
