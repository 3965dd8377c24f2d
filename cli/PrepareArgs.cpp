// Options of the create job for prepared copies.
#include "PrepareArgs.h"

#include <charconv>
#include <cmath>

#include "Catalogue.h"

namespace {

// Reads the options that ask for prepared copies, one argument at a time, for a caller that owns
// the loop. TakeOption claims args[i] and records it in `options`, hands it back as NotMine, or
// fails with a line in `error`. The rule that ties --target to --normalize waits for Finish, so
// the two may come in either order. Both limits below are themselves accepted.
constexpr double kLowestTarget = -50;
constexpr double kHighestTarget = 0;

// The whole text must be a number: `end == last` refuses "-18dB", and "1e1" too, because fixed
// format stops at the e. from_chars also reads "nan", which would pass both range comparisons in
// TakeOption, hence isfinite.
bool ParseLufs(const std::string& text, double& value) {
  const char* first = text.data();
  const char* last = first + text.size();
  if (first != last && *first == '+') ++first;  // from_chars takes no plus sign
  const auto [end, ec] = std::from_chars(first, last, value, std::chars_format::fixed);
  return ec == std::errc() && end == last && first != last && std::isfinite(value);
}

}  // namespace

const char* const kPrepareOptionsHelp = N_(
    "  --trim          taglia il silenzio (come lo conta check) all'inizio e alla\n"
    "                  fine di ogni registrazione fino a 0,1 s\n"
    "  --normalize     porta ogni registrazione al volume voluto (EBU R128), tenuto\n"
    "                  così che nessun picco superi -1 dBFS\n"
    "  --target LUFS   il volume cui mira --normalize, da -50 a 0 (predefinito -18)\n"
    "  Con --trim o --normalize le registrazioni sono preparate come copie, WAV a\n"
    "  16 bit con la loro frequenza e i loro canali; una registrazione mancante o\n"
    "  illeggibile ferma il lavoro prima di preparare qualcosa, e una senza suono\n"
    "  (nessuna finestra di 10 ms sopra -80 dBFS) lo ferma quando tocca a lei.\n");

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
      error = Tr("--target vuole un volume in LUFS");
      return Take::Error;
    }
    value = args[++i];
  } else if (arg.rfind("--target=", 0) == 0) {
    // 9 is the length of "--target="; when nothing follows it, ParseLufs fails on the empty text.
    value = arg.substr(9);
  } else {
    return Take::NotMine;
  }
  double lufs = 0;
  if (!ParseLufs(value, lufs) || lufs < kLowestTarget || lufs > kHighestTarget) {
    error = Fill(Tr("--target dev'essere un volume in LUFS da -50 a 0, non \"%1\""), {value});
    return Take::Error;
  }
  options.targetLufs = lufs;
  // Kept apart from the number, which cannot tell a typed -18 from the default.
  targetGiven = true;
  return Take::Taken;
}

bool PrepareArgs::Finish(std::string& error) const {
  if (targetGiven && !options.normalize) {
    error = Tr("--target vuole --normalize");
    return false;
  }
  return true;
}
