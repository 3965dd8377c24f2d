// Options of the create job for prepared copies.
#include "PrepareArgs.h"

#include <charconv>
#include <cmath>

namespace {

constexpr double kLowestTarget = -50;
constexpr double kHighestTarget = 0;

bool ParseLufs(const std::string& text, double& value) {
  const char* first = text.data();
  const char* last = first + text.size();
  if (first != last && *first == '+') ++first;  // from_chars takes no plus sign
  const auto [end, ec] = std::from_chars(first, last, value, std::chars_format::fixed);
  return ec == std::errc() && end == last && first != last && std::isfinite(value);
}

}  // namespace

const char* const kPrepareOptionsHelp =
    "  --trim          cut the silence (as check counts it) at the start and at the\n"
    "                  end of each recording down to 0.1 s\n"
    "  --normalize     bring each recording to the target loudness (EBU R128), held\n"
    "                  back so that no sample peak goes above -1 dBFS\n"
    "  --target LUFS   the loudness --normalize aims at, from -50 to 0 (default -18)\n"
    "  With --trim or --normalize the recordings are staged as prepared copies,\n"
    "  16-bit WAV at their own rate and channels; a recording that is missing or\n"
    "  unreadable stops the job before anything is staged, and one without sound\n"
    "  (no 10 ms window above -80 dBFS) stops it when its turn comes.\n";

PrepareArgs::Take PrepareArgs::TakeOption(const std::vector<std::string>& args, std::size_t& i,
                                          std::string& error) {
  const std::string& arg = args[i];
  if (arg == "--trim") {
    options.trim = true;
    return Take::Taken;
  }
  if (arg == "--normalize") {
    options.normalize = true;
    return Take::Taken;
  }
  std::string value;
  if (arg == "--target") {
    if (i + 1 >= args.size()) {
      error = "--target needs a loudness in LUFS";
      return Take::Error;
    }
    value = args[++i];
  } else if (arg.rfind("--target=", 0) == 0) {
    value = arg.substr(9);
  } else {
    return Take::NotMine;
  }
  double lufs = 0;
  if (!ParseLufs(value, lufs) || lufs < kLowestTarget || lufs > kHighestTarget) {
    error = "--target must be a loudness in LUFS from -50 to 0, not \"" + value + "\"";
    return Take::Error;
  }
  options.targetLufs = lufs;
  targetGiven = true;
  return Take::Taken;
}

bool PrepareArgs::Finish(std::string& error) const {
  if (targetGiven && !options.normalize) {
    error = "--target needs --normalize";
    return false;
  }
  return true;
}
