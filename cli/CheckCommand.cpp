// The check command: argument handling and the two forms of the report.
#include "CheckCommand.h"

#include <charconv>
#include <cmath>
#include <filesystem>
#include <map>
#include <optional>
#include <system_error>

#include "VoiceLanguage.h"
#include "Workspace.h"

namespace {

constexpr const char* kPrefix = "parlanda-cli check: ";
const std::string kLanguageOption = "--voice-language";

constexpr const char* kHelp =
    "Usage: parlanda-cli check [--json] [--voice-language CODE] RECORDINGS\n"
    "\n"
    "Checks the 59 recordings in the folder RECORDINGS before a voice is made of\n"
    "them. The set is found as create finds it: the files named after the prompts\n"
    "(After.wav ... Yards.wav) when all 59 are there, else the numbered files\n"
    "(01.wav ... 59.wav).\n"
    "\n"
    "For each prompt it prints the position, the file, the phrase it must say, the\n"
    "duration, rate and channels, the sample peak (dBFS), the loudness (LUFS), the\n"
    "silence at the start and at the end, and the problems found:\n"
    "  missing     no file, or fewer than 128 bytes\n"
    "  unreadable  the file cannot be read as audio (the reason is shown)\n"
    "  low-rate    sample rate below 16000 Hz\n"
    "  clipping    3 or more samples in a row at or above 0.999 of full scale in\n"
    "              one channel (how many runs, and where the first starts)\n"
    "  quiet       sample peak below -20 dBFS\n"
    "  loudness    loudness more than 6 LU above or below the median of the set\n"
    "  silence     more than 0.5 s of silence at the start or at the end\n"
    "\n"
    "Loudness is the integrated loudness of EBU R128. A recording shorter than\n"
    "0.4 s, too short for one gating block, is measured as a single block over the\n"
    "whole file, without gating (shown as \"whole file\"). Silence is counted in\n"
    "10 ms windows whose RMS level lies, in every channel, more than 40 dB below\n"
    "the recording's own sample peak, or below -80 dBFS.\n"
    "\n"
    "Options:\n"
    "  --json                  print a JSON array, one object per prompt, instead\n"
    "                          of the table\n"
    "  --voice-language CODE   the language the voice is recorded in, for the\n"
    "                          phrases: it (Italiano, the default), en-metres,\n"
    "                          en-yards (English, distances in metres or yards),\n"
    "                          de, fr, es, nl, pt\n"
    "  --help                  print this help\n"
    "\n"
    "Exit status: 0 when no recording has a problem, 1 when some have, 2 on a\n"
    "usage error.\n";

// Locale-independent fixed notation.
std::string Fixed(double value, int decimals) {
  char buffer[400];
  const auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, decimals);
  return ec == std::errc() ? std::string(buffer, end) : std::string("?");
}

std::string Level(double db, const char* unit) {
  return std::isfinite(db) ? Fixed(db, 1) + " " + unit : std::string("-inf ") + unit;
}

std::string JsonNumber(double value, int decimals) {
  return std::isfinite(value) ? Fixed(value, decimals) : std::string("null");
}

const char* SchemeText(RecordingScheme scheme) {
  return scheme == RecordingScheme::Named ? "named set (After.wav ... Yards.wav)"
                                          : "numbered set (01.wav ... 59.wav)";
}

std::string ProblemText(const PromptCheck& prompt, Problem problem) {
  const RecordingMeasure& m = prompt.measure;
  std::string text = ProblemCode(problem);
  switch (problem) {
    case Problem::Unreadable:
      text += " (" + m.error + ")";
      break;
    case Problem::Clipping:
      text += " (" + std::to_string(m.clippingRuns) + (m.clippingRuns == 1 ? " run" : " runs") +
              ", first at " + Fixed(m.firstClip, 2) + " s)";
      break;
    default:
      break;
  }
  return text;
}

}  // namespace

std::string JsonString(const std::string& text) {
  static const char* const kHex = "0123456789abcdef";
  std::string out = "\"";
  const auto* bytes = reinterpret_cast<const unsigned char*>(text.data());
  const size_t size = text.size();
  for (size_t i = 0; i < size;) {
    const unsigned char c = bytes[i];
    if (c < 0x80) {
      switch (c) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\b': out += "\\b"; break;
        case '\f': out += "\\f"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        default:
          if (c < 0x20 || c == 0x7f) {
            out += "\\u00";
            out += kHex[c >> 4];
            out += kHex[c & 15];
          } else {
            out += static_cast<char>(c);
          }
      }
      ++i;
      continue;
    }
    // A well-formed UTF-8 sequence is copied; anything else becomes U+FFFD.
    size_t length = 0;
    unsigned char low = 0x80;
    unsigned char high = 0xbf;
    if (c >= 0xc2 && c <= 0xdf) {
      length = 2;
    } else if (c >= 0xe0 && c <= 0xef) {
      length = 3;
      if (c == 0xe0) low = 0xa0;
      if (c == 0xed) high = 0x9f;  // no surrogates
    } else if (c >= 0xf0 && c <= 0xf4) {
      length = 4;
      if (c == 0xf0) low = 0x90;
      if (c == 0xf4) high = 0x8f;
    }
    bool valid = length > 0 && i + length <= size;
    for (size_t j = 1; valid && j < length; ++j) {
      const unsigned char next = bytes[i + j];
      const unsigned char lo = j == 1 ? low : 0x80;
      const unsigned char hi = j == 1 ? high : 0xbf;
      valid = next >= lo && next <= hi;
    }
    if (valid) {
      out.append(text, i, length);
      i += length;
    } else {
      out += "\xef\xbf\xbd";
      ++i;
    }
  }
  return out + "\"";
}

void WriteCheckText(const RecordingsCheck& check, std::ostream& out, VoiceLanguage language) {
  const RecordingSet& set = check.set;
  out << "Recordings: " << set.folder << "\n";
  out << "Set: " << SchemeText(set.scheme);
  if (!set.Complete()) out << ", incomplete (neither set has all 59 recordings)";
  out << "\n\n";

  std::map<std::string, int> counts;
  for (const PromptCheck& prompt : check.prompts) {
    const RecordingMeasure& m = prompt.measure;
    const int k = prompt.position;
    out << (k < 10 ? " " : "") << k << "  " << ExtractFileName(prompt.path) << "  «"
        << PromptPhrase(language, k) << "»\n    ";
    if (m.readable) {
      out << Fixed(m.duration, 2) << " s, " << m.rate << " Hz, " << m.channels << " ch;  peak "
          << Level(m.peakDbfs, "dBFS") << ";  " << Level(m.loudnessLufs, "LUFS");
      if (m.loudnessMethod == LoudnessMethod::WholeFile) out << " (whole file)";
      out << ";  silence " << Fixed(m.leadingSilence, 2) << " s / " << Fixed(m.trailingSilence, 2)
          << " s;  ";
    }
    if (prompt.problems.empty()) {
      out << "ok\n";
      continue;
    }
    out << (prompt.problems.size() == 1 ? "problem: " : "problems: ");
    for (size_t i = 0; i < prompt.problems.size(); ++i) {
      out << (i ? ", " : "") << ProblemText(prompt, prompt.problems[i]);
      ++counts[ProblemCode(prompt.problems[i])];
    }
    out << "\n";
  }

  const int withProblems = check.WithProblems();
  out << "\n" << check.prompts.size() << " recordings checked: ";
  if (withProblems == 0) {
    out << "no problems";
  } else {
    out << withProblems << " with problems (";
    bool first = true;
    for (int p = 0; p <= static_cast<int>(Problem::Silence); ++p) {
      const char* code = ProblemCode(static_cast<Problem>(p));
      if (!counts.count(code)) continue;
      out << (first ? "" : ", ") << code << " " << counts[code];
      first = false;
    }
    out << ")";
  }
  if (std::isfinite(check.medianLoudness))
    out << "; median loudness " << Level(check.medianLoudness, "LUFS") << "\n";
  else
    out << "; no loudness measured\n";
}

void WriteCheckJson(const RecordingsCheck& check, std::ostream& out, VoiceLanguage language) {
  out << "[\n";
  for (size_t i = 0; i < check.prompts.size(); ++i) {
    const PromptCheck& prompt = check.prompts[i];
    const RecordingMeasure& m = prompt.measure;
    const bool read = m.readable;
    out << "{\"position\": " << prompt.position << ", \"file\": " << JsonString(ExtractFileName(prompt.path))
        << ", \"path\": " << JsonString(prompt.path) << ", \"phrase\": " << JsonString(PromptPhrase(language, prompt.position))
        << ", \"format\": " << (read ? JsonString(m.format) : "null")
        << ", \"duration\": " << (read ? Fixed(m.duration, 3) : "null")
        << ", \"rate\": " << (read ? std::to_string(m.rate) : "null")
        << ", \"channels\": " << (read ? std::to_string(m.channels) : "null")
        << ", \"peak_dbfs\": " << (read ? JsonNumber(m.peakDbfs, 2) : "null")
        << ", \"loudness_lufs\": " << (read ? JsonNumber(m.loudnessLufs, 2) : "null")
        << ", \"loudness_method\": "
        << (!read || m.loudnessMethod == LoudnessMethod::None
                ? "null"
                : m.loudnessMethod == LoudnessMethod::Integrated ? "\"integrated\"" : "\"whole-file\"")
        << ", \"leading_silence\": " << (read ? Fixed(m.leadingSilence, 3) : "null")
        << ", \"trailing_silence\": " << (read ? Fixed(m.trailingSilence, 3) : "null")
        << ", \"clipping_runs\": " << (read ? std::to_string(m.clippingRuns) : "null")
        << ", \"first_clip\": " << (read && m.clippingRuns > 0 ? Fixed(m.firstClip, 3) : "null")
        << ", \"problems\": [";
    for (size_t p = 0; p < prompt.problems.size(); ++p)
      out << (p ? ", " : "") << '"' << ProblemCode(prompt.problems[p]) << '"';
    out << "], \"error\": " << (m.present && !read ? JsonString(m.error) : "null") << "}"
        << (i + 1 < check.prompts.size() ? ",\n" : "\n");
  }
  out << "]\n";
}

int RunCheck(const std::vector<std::string>& args, std::ostream& out, std::ostream& err,
             const StopRequested& stop) {
  bool json = false;
  VoiceLanguage language = VoiceLanguage::Italian;
  bool optionsDone = false;
  std::vector<std::string> folders;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    if (!optionsDone && arg == "--") {
      optionsDone = true;
    } else if (!optionsDone && (arg == "--help" || arg == "-h")) {
      out << kHelp;
      return 0;
    } else if (!optionsDone && arg == "--json") {
      json = true;
    } else if (!optionsDone && (arg == kLanguageOption || arg.rfind(kLanguageOption + "=", 0) == 0)) {
      // "--voice-language CODE" or "--voice-language=CODE"
      std::string code;
      if (arg != kLanguageOption) {
        code = arg.substr(kLanguageOption.size() + 1);
      } else if (i + 1 < args.size()) {
        code = args[++i];
      } else {
        err << kPrefix << "missing value after --voice-language (" << VoiceLanguageCodes() << ")\n";
        return 2;
      }
      const std::optional<VoiceLanguage> parsed = ParseVoiceLanguage(code);
      if (!parsed) {
        err << kPrefix << "unknown voice language \"" << code << "\" (one of " << VoiceLanguageCodes() << ")\n";
        return 2;
      }
      language = *parsed;
    } else if (!optionsDone && arg.size() > 1 && arg[0] == '-') {
      err << kPrefix << "unknown option " << arg << "\n";
      return 2;
    } else {
      folders.push_back(arg);
    }
  }
  if (folders.empty()) {
    err << kPrefix
        << "the recordings folder is missing (usage: parlanda-cli check [--json] [--voice-language CODE] "
           "RECORDINGS)\n";
    return 2;
  }
  if (folders.size() > 1) {
    err << kPrefix << "one recordings folder only, not " << folders.size() << "\n";
    return 2;
  }
  std::error_code ec;
  if (!std::filesystem::is_directory(folders[0], ec)) {
    err << kPrefix << "not a folder: " << folders[0] << "\n";
    return 2;
  }

  const RecordingsCheck check = CheckRecordings(FindRecordingSet(folders[0]), stop);
  if (check.stopped) return kCheckStopped;
  if (json)
    WriteCheckJson(check, out, language);
  else
    WriteCheckText(check, out, language);
  out.flush();
  return check.WithProblems() == 0 ? 0 : 1;
}
