// parlanda-cli check [--json] [--voice-language CODE] RECORDINGS: the 59 recordings of a folder,
// measured, with their problems.
#pragma once

#include <ostream>
#include <string>
#include <vector>

#include "Recordings.h"
#include "VoiceLanguage.h"

// Runs the check with the arguments that follow "check". The report (or the
// help) goes to `out`; a usage error is one line on `err`. Returns 0 when no
// recording has a problem, 1 when some have, 2 on a usage error. `stop` is
// asked before each recording: when it says so the check ends there without
// a report and returns kCheckStopped.
int RunCheck(const std::vector<std::string>& args, std::ostream& out, std::ostream& err,
             const StopRequested& stop = {});

// RunCheck's status when it was stopped on request.
inline constexpr int kCheckStopped = -1;

// The report of `check` as text: the set, two lines per prompt, then a
// summary line; when `quiet`, only the prompts with problems. Each prompt's
// phrase is given in `language`.
void WriteCheckText(const RecordingsCheck& check, std::ostream& out,
                    VoiceLanguage language = VoiceLanguage::Italian, bool quiet = false);
// The report of `check` as a JSON array, one object per prompt.
void WriteCheckJson(const RecordingsCheck& check, std::ostream& out,
                    VoiceLanguage language = VoiceLanguage::Italian);

// The voice language of the phrases when none is asked for: the one of the
// interface's language (it, or en-metres in English).
VoiceLanguage InterfaceVoiceLanguage();

enum class OptionRead { NotThisOption, Read, UsageError };
// Reads "--voice-language CODE" or "--voice-language=CODE" at args[i] into
// `language`, leaving i on the last word read. UsageError: `error` holds the
// line (a missing or unknown code, with the codes there are).
OptionRead ReadVoiceLanguageOption(const std::vector<std::string>& args, std::size_t& i,
                                   VoiceLanguage& language, std::string& error);

// `text` as a JSON string literal, quotes included. Bytes that are not UTF-8
// become U+FFFD, so the result is always valid JSON.
std::string JsonString(const std::string& text);
