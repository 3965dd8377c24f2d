/*
 * Turns a codec tool's arguments into options and input files, splits and renames paths, and words
 * the tool's failures. ParseCommandLine walks the arguments once, tries OptionValue for the output
 * option and hands whatever it does not know to the tool's own reader, sharing one index so that a
 * consumed value is not read again. It prints nothing itself: a usage error comes back as text,
 * which the caller can pass to UsageError. No state is kept between calls.
 */
#include "CodecTool.h"

#include "Catalogue.h"
#include "System.h"
#include "Text.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>

namespace codec {

int Fail(const char* tool, const std::string& what, const std::string& reason) {
  std::fprintf(stderr, "%s: %s: %s\n", tool, what.c_str(), reason.c_str());
  return 1;
}

int UsageError(const char* tool, const std::string& what) {
  std::fprintf(stderr, "%s: %s\n", tool, Fill(Tr("%1 (vedi --help)"), {what}).c_str());
  return 2;
}

std::string WithLibraryText(const std::string& ours, const char* library) {
  return library != nullptr && *library != '\0' ? ours + " (" + library + ")" : ours;
}

std::string ReplaceExtension(const std::string& path, const std::string& ext) {
  const size_t slash = sys::LastSeparator(path);
  const size_t nameStart = slash == std::string::npos ? 0 : slash + 1;
  const size_t dot = path.rfind('.');
  // A dot at or before the name's start belongs to a folder or a hidden file, so ext is appended:
  // "a.b/song" becomes "a.b/song.wav". "take.1.ogg" loses just its last part and becomes
  // "take.1.wav".
  if (dot == std::string::npos || dot <= nameStart) return path + ext;
  return path.substr(0, dot) + ext;
}

std::string FolderOf(const std::string& path) {
  const size_t slash = sys::LastSeparator(path);
  // The separator stays, so "/a.wav" gives "/" and not an empty folder.
  return slash == std::string::npos ? "." : path.substr(0, slash + 1);
}

std::string FileNameOf(const std::string& path) {
  const size_t slash = sys::LastSeparator(path);
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

bool ParseNumber(const std::string& text, double& value) {
  // strtod would convert nothing here and leave end on the terminator, which the last test would
  // take for a valid 0.
  if (text.empty()) return false;
  char* end = nullptr;
  errno = 0;
  value = std::strtod(text.c_str(), &end);
  // errno catches values out of range, such as "1e999", and *end catches trailing characters, as
  // in "12x". value is overwritten even when the result is false.
  return errno == 0 && *end == '\0';
}

bool ParseWhole(const std::string& text, long long& value) {
  if (text.empty()) return false;
  char* end = nullptr;
  errno = 0;
  value = std::strtoll(text.c_str(), &end, 10);
  return errno == 0 && *end == '\0';
}

bool OptionValue(int argc, char** argv, int& i, const std::string& shortName, const std::string& longName,
                 std::string& value, bool& missing) {
  const std::string arg = argv[i];
  missing = false;
  bool takesNext = false;
  if (!shortName.empty() && arg == shortName) {
    takesNext = true;
  } else if (!shortName.empty() && arg.size() > shortName.size() && arg.compare(0, shortName.size(), shortName) == 0 &&
             shortName.size() == 2) {
    // Whatever follows the two characters is the value, so "-o=x" gives "=x".
    value = arg.substr(2);
    return true;
  } else if (arg == longName) {
    takesNext = true;
  } else if (arg.size() > longName.size() && arg.compare(0, longName.size() + 1, longName + "=") == 0) {
    value = arg.substr(longName.size() + 1);
    return true;
  } else {
    return false;
  }
  if (takesNext) {
    if (i + 1 >= argc) {
      missing = true;
      return true;
    }
    // i stops on the value, and the caller's own ++i then passes it. The value is taken even if it
    // begins with a dash.
    value = argv[++i];
  }
  return true;
}

bool ParseCommandLine(int argc, char** argv, CommonOptions& options, const OwnOptions& own, std::string& error) {
  bool optionsEnd = false;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    std::string value;
    bool missing = false;
    // A lone "-" and an empty argument are too short to be options and count as inputs.
    if (optionsEnd || arg.size() < 2 || arg[0] != '-') {
      options.inputs.push_back(arg);
    } else if (arg == "--") {
      optionsEnd = true;
    } else if (arg == "-h" || arg == "--help") {
      options.help = true;
      // Returns before the checks on inputs, so a caller must look at help before it relies on
      // there being any.
      return true;
    } else if (arg == "-Q" || arg == "--quiet") {
    } else if (OptionValue(argc, argv, i, "-o", "--output", value, missing)) {
      // "--output=" is found but empty, and is refused like a missing value. The comma operator
      // sets error and then returns false.
      if (missing || value.empty()) return error = Fill(Tr("manca il valore di %1"), {arg}), false;
      options.output = value;
    } else {
      switch (own(argc, argv, i, error)) {
        case OptionRead::Taken:
          break;
        case OptionRead::Wrong:
          return false;
        case OptionRead::NotOurs:
          return error = Fill(Tr("opzione sconosciuta '%1'"), {arg}), false;
      }
    }
  }
  if (options.inputs.empty()) return error = Tr("manca il file da leggere"), false;
  if (!options.output.empty() && options.inputs.size() > 1)
    return error = Tr("--output con più di un file da leggere"), false;
  return true;
}

}  // namespace codec
