// parlanda-cli say [--out FILE] [--overwrite] SOURCE PROMPT...
// parlanda-cli drive [--out FILE] [--json] [--voice-language CODE] [--overwrite] SOURCE
// A sentence of a voice as a WAV file, and the test drive: a fixed route of
// sentences with a report of every join.
#pragma once

#include <iosfwd>
#include <string>
#include <vector>

#include "SentenceSound.h"
#include "VoiceLanguage.h"

struct Console;
enum class Outcome;

struct SentenceRequest {
  bool drive = false;
  VoiceSource source;
  std::vector<int> prompts;  // say: the sentence, positions 1 to 59
  std::string out;           // the WAV file; "-" standard output; empty: none (drive)
  bool json = false;         // drive: the report as JSON
  VoiceLanguage language = VoiceLanguage::Italian;  // drive: the language of the phrases
  bool overwrite = false;
};

extern const char* const kSaySynopsis;
extern const char* const kDriveSynopsis;
extern const char* const kSaySummary;
extern const char* const kDriveSummary;
std::string SayUsageText();
std::string DriveUsageText();

enum class SentenceParse { Ok, Help, UsageError };
// Reads the words after "say" or "drive". UsageError: `error` holds one line
// (an unknown prompt, a SOURCE that is no voice, a WAV to a terminal).
SentenceParse ParseSentenceArguments(bool drive, const std::vector<std::string>& args,
                                     SentenceRequest& request, bool& quiet, std::string& error);

// say: Done, or Failed after a line (a prompt the voice lacks, a file that
// cannot be written).
Outcome RunSay(const SentenceRequest& request, Console& console);
// drive: the report on `report`; Done without problems, Failed with some
// (no failure line then) or when the WAV cannot be written.
Outcome RunDrive(const SentenceRequest& request, Console& console, std::ostream& report);
