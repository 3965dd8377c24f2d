// Reading and checking the command line.
#include "Arguments.h"

#include "DeviceCommands.h"
#include "OperandPaths.h"
#include "PrepareArgs.h"

#include <optional>
#include <system_error>

namespace {

const char kCreateUsage[] =
    "parlanda-cli create --voice NAME [--label TEXT] [--chk N] [--quality Q]\n"
    "                           [--device go|mobile] [--trim] [--normalize [--target LUFS]]\n"
    "                           [--overwrite] RECORDINGS DEST\n";
const char kCheckUsage[] = "parlanda-cli check [--json] [--voice-language CODE] RECORDINGS\n";
const char kConvertUsage[] = "parlanda-cli convert --device go|mobile [--overwrite] PACK DEST\n";
const char kExtractUsage[] = "parlanda-cli extract [--wav] [--overwrite] PACK DEST\n";
const char kInfoUsage[] = "parlanda-cli info PACK\n";

const char kCreateHelp[] =
    "  Makes the voice pack dataN.chk and dataN.vif in the folder DEST from the\n"
    "  59 WAV recordings in the folder RECORDINGS, named after the prompts\n"
    "  (After.wav ... Yards.wav) or numbered (01.wav ... 59.wav).\n"
    "    --voice NAME      the voice name (not empty)\n"
    "    --label TEXT      what the device lists for the voice, the first line of\n"
    "                      dataN.vif (default: the voice name)\n"
    "    --chk N           the pack number, 61 to 200 (default 61)\n"
    "    --quality Q       the Ogg Vorbis quality, 1 to 10 (default 3)\n"
    "    --device go       TomTom GO/Navigator, 22000 Hz\n"
    "    --device mobile   TomTom Mobile, 16000 Hz (default)\n";
const char kConvertHelp[] =
    "  Encodes the prompts of the pack PACK again at quality 3 for the device\n"
    "  (go: 22000 Hz, mobile: 16000 Hz) and writes dataN.chk into DEST, N being\n"
    "  the digits of PACK's file name (voce2data61.chk gives data261.chk).\n";
const char kExtractHelp[] =
    "  Writes the 59 prompts of the pack PACK into the folder DEST as Ogg files\n"
    "  (After.ogg ... Yards.ogg), or decoded as WAV files with --wav.\n";
const char kInfoHelp[] =
    "  Prints the layout of the pack PACK and its 59 prompts on standard output,\n"
    "  then the description beside it (\"description: NAME.vif\", its name with\n"
    "  .vif in any case, or \"description: none\").\n";
const char kCheckHelp[] =
    "  Measures the 59 recordings in the folder RECORDINGS and names their\n"
    "  problems (parlanda-cli check --help tells more); exit status 0 when no\n"
    "  recording has a problem, 1 when some have.\n"
    "    --voice-language CODE   the phrases in the voice's language: it (default),\n"
    "                            en-metres, en-yards, de, fr, es, nl, pt\n";
const char kCommon[] =
    "\n"
    "Options for every job: --quiet prints no progress and no closing line,\n"
    "only failures (and the listing of info); --help shows the job's usage.\n"
    "--overwrite (create, convert, extract) lets the job replace files already\n"
    "in DEST; without it a job that finds one of its files there says which and\n"
    "writes nothing. A file the job reads (the pack, a recording) is never\n"
    "replaced, not even with --overwrite.\n"
    "Progress goes to standard error; a job that writes files ends with one\n"
    "line on standard output naming them. A failure is told on standard error\n"
    "in lines that start with \"parlanda-cli:\"; info passes on the pack tool's\n"
    "own lines as they are (\"viftool: ...\").\n"
    "Exit status: 0 on success, 1 on a failure (check: also when a recording\n"
    "has a problem), 2 on a usage error. Stopped by SIGINT, SIGTERM or SIGHUP, a\n"
    "job cleans up, leaves DEST as it was, and ends by that same signal (a shell\n"
    "shows 130, 143 or 129).\n";

std::optional<Job> JobNamed(const std::string& word) {
  if (word == "create") return Job::Create;
  if (word == "convert") return Job::Convert;
  if (word == "extract") return Job::Extract;
  if (word == "info") return Job::Info;
  if (word == "check") return Job::Check;
  if (word == "replace") return Job::Replace;
  if (word == "voices") return Job::Voices;
  if (word == "send") return Job::Send;
  if (word == "remove") return Job::Remove;
  if (word == "say") return Job::Say;
  if (word == "drive") return Job::Drive;
  return std::nullopt;
}

// A whole number in decimal digits within [low, high], given back without
// leading zeros; nullopt otherwise.
std::optional<std::string> NumberText(const std::string& text, int low, int high) {
  const std::optional<int> value = NumberIn(text, low, high);
  if (!value) return std::nullopt;
  return std::to_string(*value);
}

}  // namespace

std::string UsageText(Job job) {
  switch (job) {
    case Job::Create:
      return std::string("Usage: ") + kCreateUsage + kCreateHelp + kPrepareOptionsHelp + kCommon;
    case Job::Convert:
      return std::string("Usage: ") + kConvertUsage + kConvertHelp + kCommon;
    case Job::Extract:
      return std::string("Usage: ") + kExtractUsage + kExtractHelp + kCommon;
    case Job::Info:
      return std::string("Usage: ") + kInfoUsage + kInfoHelp + kCommon;
    case Job::Replace:
      return ReplaceUsageText() + kCommon;
    case Job::Say:
      return SayUsageText() + kCommon;
    case Job::Drive:
      return DriveUsageText() + kCommon;
    case Job::Check:
    case Job::Voices:
    case Job::Send:
    case Job::Remove:
    case Job::None:
      break;
  }
  return std::string("Usage: ") + kCreateUsage + "       " + kConvertUsage + "       " +
         kExtractUsage + "       " + kInfoUsage + "       " + kCheckUsage + "       " + kReplaceSynopsis + "       " + kDeviceUsage + "       " +
         kSaySynopsis + "       " + kDriveSynopsis +
         "       parlanda-cli --help | --version      (and --help after each job)\n"
         "\n"
         "Makes and converts TomTom voice packs without a window, in the program\n"
         "folder of Parlanda.\n\n"
         "create\n" +
         kCreateHelp + "convert\n" + kConvertHelp + "extract\n" + kExtractHelp + "info\n" +
         kInfoHelp + "check\n" + kCheckHelp + "replace\n" + kReplaceSummary + kDeviceHelp + "say\n" + kSaySummary + "drive\n" + kDriveSummary + kCommon;
}

bool ParseArguments(int argc, char** argv, CliOptions& options, std::string& error) {
  int i = 1;
  // Options before the job.
  for (; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--help" || arg == "-h") {
      options.help = true;
      return true;
    }
    if (arg == "--version") {
      options.version = true;
      return true;
    }
    if (arg == "--quiet") {
      options.quiet = true;
      continue;
    }
    if (!arg.empty() && arg[0] == '-') {
      error = "unknown option " + arg;
      return false;
    }
    break;
  }
  if (i == argc) {
    error = "missing job (create, convert, extract, info, check, replace, voices, send, remove, say or drive)";
    return false;
  }
  const std::optional<Job> job = JobNamed(argv[i]);
  if (!job) {
    error = std::string("unknown job ") + argv[i];
    return false;
  }
  options.job = *job;
  ++i;
  if (options.job == Job::Check) {
    // The check command reads its own words, its --help included.
    options.checkArgs.assign(argv + i, argv + argc);
    return true;
  }
  if (options.job == Job::Replace) {
    switch (ParseReplaceArguments({argv + i, argv + argc}, options.replace, options.quiet, error)) {
      case ReplaceParse::Ok:
        return true;
      case ReplaceParse::Help:
        options.help = true;
        return true;
      case ReplaceParse::UsageError:
        return false;
    }
  }
  if (options.job == Job::Say || options.job == Job::Drive) {
    switch (ParseSentenceArguments(options.job == Job::Drive, {argv + i, argv + argc},
                                   options.sentence, options.quiet, error)) {
      case SentenceParse::Ok:
        return true;
      case SentenceParse::Help:
        options.help = true;
        return true;
      case SentenceParse::UsageError:
        return false;
    }
  }
  if (options.job == Job::Voices || options.job == Job::Send || options.job == Job::Remove) {
    options.deviceArgs.assign(argv + i, argv + argc);
    return true;
  }

  // --help anywhere before "--" shows the job's usage, whatever else is there.
  for (int j = i; j < argc && std::string(argv[j]) != "--"; ++j) {
    if (std::string(argv[j]) == "--help" || std::string(argv[j]) == "-h") {
      options.help = true;
      return true;
    }
  }

  const bool create = options.job == Job::Create;
  const bool convert = options.job == Job::Convert;
  std::optional<std::string> voice;
  std::optional<std::string> label;
  std::optional<std::string> device;
  std::vector<std::string> operands;
  const std::vector<std::string> words(argv, argv + argc);
  PrepareArgs prepare;
  bool optionsEnded = false;
  for (; i < argc; ++i) {
    std::string arg = argv[i];
    if (optionsEnded || arg.size() < 2 || arg[0] != '-') {
      operands.push_back(arg);
      continue;
    }
    if (arg == "--") {
      optionsEnded = true;
      continue;
    }
    if (arg == "--quiet") {
      options.quiet = true;
      continue;
    }
    if (arg == "--overwrite" && options.job != Job::Info) {
      options.overwrite = true;
      continue;
    }
    if (arg == "--wav" && options.job == Job::Extract) {
      options.wav = true;
      continue;
    }
    if (create) {
      std::size_t at = static_cast<std::size_t>(i);
      const PrepareArgs::Take taken = prepare.TakeOption(words, at, error);
      if (taken == PrepareArgs::Take::Error) return false;
      if (taken == PrepareArgs::Take::Taken) {
        i = static_cast<int>(at);
        continue;
      }
    }
    // Options with a value: "--name value" or "--name=value".
    std::string name = arg;
    std::optional<std::string> value;
    if (const auto eq = arg.find('='); eq != std::string::npos) {
      name = arg.substr(0, eq);
      value = arg.substr(eq + 1);
    }
    const bool known = (create && (name == "--voice" || name == "--label" || name == "--chk" || name == "--quality")) ||
                       ((create || convert) && name == "--device");
    if (!known) {
      error = "unknown option " + name;
      return false;
    }
    if (!value) {
      if (i + 1 == argc) {
        error = "missing value after " + name;
        return false;
      }
      value = argv[++i];
    }
    if (name == "--voice") {
      voice = *value;
    } else if (name == "--label") {
      label = *value;
    } else if (name == "--device") {
      device = *value;
    } else if (name == "--chk") {
      const auto n = NumberText(*value, 61, 200);
      if (!n) {
        error = "--chk must be a number from 61 to 200, not \"" + *value + "\"";
        return false;
      }
      options.chkNumber = *n;
    } else {
      const auto q = NumberText(*value, 1, 10);
      if (!q) {
        error = "--quality must be a number from 1 to 10, not \"" + *value + "\"";
        return false;
      }
      options.quality = *q;
    }
  }

  if (create) {
    if (!voice) {
      error = "missing --voice NAME";
      return false;
    }
    if (voice->empty()) {
      error = "empty voice name (--voice)";
      return false;
    }
    options.voice = *voice;
    if (label && label->empty()) {
      error = "empty label (--label)";
      return false;
    }
    options.label = label.value_or(std::string());
    if (!prepare.Finish(error)) return false;
    options.prepare = prepare.options;
  }
  if (convert && !device) {
    error = "missing --device go|mobile";
    return false;
  }
  if (device) {
    if (*device == "go") {
      options.sampleRate = "22000";
    } else if (*device == "mobile") {
      options.sampleRate = "16000";
    } else {
      error = "--device must be go or mobile, not \"" + *device + "\"";
      return false;
    }
  }

  const char* inputName = create ? "RECORDINGS" : "PACK";
  const std::size_t wanted = options.job == Job::Info ? 1 : 2;
  if (operands.size() < 1) {
    error = std::string("missing ") + inputName;
    return false;
  }
  if (operands.size() < wanted) {
    error = "missing DEST";
    return false;
  }
  if (operands.size() > wanted) {
    error = "unexpected argument " + operands[wanted];
    return false;
  }
  if (create) {
    if (!IsFolder(operands[0])) {
      error = "RECORDINGS is not a folder: " + operands[0];
      return false;
    }
    options.input = FolderPath(operands[0]);
  } else {
    if (!IsFile(operands[0])) {
      error = "PACK is not a file: " + operands[0];
      return false;
    }
    options.input = FilePath(operands[0]);
  }
  if (wanted == 2) {
    if (!IsFolder(operands[1])) {
      error = "DEST is not an existing folder: " + operands[1];
      return false;
    }
    options.dest = FolderPath(operands[1]);
  }
  return true;
}
