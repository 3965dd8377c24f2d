// The voices on a device: names, descriptions, the listing, and what the
// pack tool says of a pack.
#include "DeviceVoices.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <sstream>

#include "Catalogue.h"
#include "Files.h"
#include "Runner.h"
#include "SystemReason.h"
#include "UniqueFd.h"
#include "VoiceDescription.h"
#include "Workspace.h"

namespace device {

namespace {

// The range from which NextFreeNumber picks. It does not limit reading: NumberOfName accepts
// numbers outside it, so ListVoices shows those voices too.
constexpr int kFirstFreeNumber = 61;
constexpr int kLastNumber = 999;

// Folds only A to Z, whatever the locale; other bytes, such as those of accented letters in UTF-8,
// must match exactly.
char Lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

std::uintmax_t SizeOf(const std::string& path) { return sys::StatusOf(path).size; }

// A regular file itself, not a link to one.
bool IsRegular(const std::string& path) { return sys::StatusOf(path, true).regular; }

// N of data<digits><ext>, `ext` compared without case.
std::optional<int> NumberOfName(const std::string& fileName, const char* ext) {
  // Four letters, one to nine digits and a four-character extension make 9 to 17 characters. This
  // also keeps the substr calls below within the name.
  if (fileName.size() < 9 || fileName.size() > 17) return std::nullopt;
  if (!SameNameIgnoringCase(fileName.substr(0, 4), "data") ||
      !SameNameIgnoringCase(fileName.substr(fileName.size() - 4), ext))
    return std::nullopt;
  const std::string digits = fileName.substr(4, fileName.size() - 8);
  if (digits.empty() || digits.size() > 9) return std::nullopt;
  // Nine digits give at most 999999999, which fits an int. Leading zeros do not count: data061.chk
  // and data61.chk are both 61, so several files can share a number.
  long long value = 0;
  for (char c : digits) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + (c - '0');
  }
  return static_cast<int>(value);
}

std::vector<std::string> Entries(const std::string& folder) { return sys::FolderEntries(folder); }

// Every entry of `folder` whose name equals `name` ignoring case (a
// case-sensitive file system may hold several).
std::vector<std::string> AllNamesIgnoringCase(const std::string& folder, const std::string& name) {
  std::vector<std::string> found;
  for (const std::string& entry : Entries(folder))
    if (SameNameIgnoringCase(entry, name)) found.push_back(entry);
  return found;
}

}  // namespace

bool SameNameIgnoringCase(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (Lower(a[i]) != Lower(b[i])) return false;
  return true;
}

ToolRun RunPackTool(const std::string& viftool, std::vector<std::string> args, const std::string& folder) {
  HiddenRun run(viftool, {});
  run.arguments = std::move(args);
  run.captureOutput = true;
  run.folder = folder;
  ToolRun tool;
  tool.result = RunHidden(run);
  // Asked once the run is over, so that the caller can tell a run ended by a quit request from one
  // that failed by itself.
  tool.stopped = CurrentRunnerHost().QuitRequested();
  return tool;
}

std::string FindNameIgnoringCase(const std::string& folder, const std::string& name) {
  // The exact spelling wins; otherwise the first match in the order the folder lists them, and an
  // empty string when there is none.
  const std::vector<std::string> all = AllNamesIgnoringCase(folder, name);
  for (const std::string& entry : all)
    if (entry == name) return entry;
  return all.empty() ? std::string() : all.front();
}

std::optional<int> ChkNumberOf(const std::string& fileName) { return NumberOfName(fileName, ".chk"); }

std::optional<int> VifNumberOf(const std::string& fileName) { return NumberOfName(fileName, ".vif"); }

std::vector<std::string> NamesOfVoice(const std::string& voicesFolder, int number) {
  std::vector<std::string> names;
  for (const std::string& name : Entries(WithSlash(voicesFolder))) {
    // Both kinds of file count, in any spelling, so the result can hold several packs and
    // descriptions of one number.
    const auto n = ChkNumberOf(name) ? ChkNumberOf(name) : VifNumberOf(name);
    if (n && *n == number) names.push_back(name);
  }
  return names;
}

VifInfo ReadVif(const std::string& path) {
  VifInfo info;
  // Non-blocking, so that a FIFO in the way cannot hold the reader up.
  UniqueFd fd(sys::OpenReadNoWait(path));
  if (fd.Get() < 0) {
    // Only ENOENT means that there is no description. After any other error, such as a refused
    // permission, something is there that could not be opened, and the caller sees it as present
    // with a reason.
    info.present = errno != ENOENT;
    info.error = SystemReason(errno);
    return info;
  }
  info.present = true;
  // Asked of the open descriptor and not of the path, so the answer is about the very file that is
  // read below.
  const sys::Status st = sys::StatusOf(fd.Get());
  if (!st.exists) {
    info.error = SystemReason(errno);
    return info;
  }
  if (!st.regular) {
    info.error = "not a regular file";
    return info;
  }
  // No more than this limit is read, however large the file is.
  std::string bytes(oggtools::kDescriptionReadLimit, '\0');
  std::size_t got = 0;
  // read may return fewer bytes than asked for, so it is repeated until the buffer is full or the
  // file ends; a call interrupted by a signal is simply made again.
  while (got < bytes.size()) {
    const ssize_t n = ::read(fd.Get(), bytes.data() + got, bytes.size() - got);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      info.error = SystemReason(errno);
      return info;
    }
    if (n == 0) break;
    got += static_cast<std::size_t>(n);
  }
  bytes.resize(got);
  const oggtools::DescriptionRead read = oggtools::ReadDescription(bytes);
  // Set before the check below, so the line count is known for an unreadable description too.
  info.lines = read.lines;
  if (!read.readable) {
    info.error = read.error;
    return info;
  }
  info.readable = true;
  info.label = read.description.label;
  info.packName = read.description.packName;
  info.name = read.description.voiceName;
  info.gender = read.description.gender;
  info.language = read.description.language;
  info.flag = read.description.flag;
  return info;
}

std::string GenderText(int gender) {
  if (gender == 1) return "female";
  if (gender == 2) return "male";
  return "gender " + std::to_string(gender);
}

bool VifNamesOtherPack(const VifInfo& vif, int number) {
  // A pack name that is not of the form data<digits>.chk gives no number, and that differs from
  // every number, so it counts as another pack. For number 61, "data061.chk" is the same pack and
  // "data62.chk" another.
  return vif.readable && vif.lines == 7 && ChkNumberOf(vif.packName) != number;
}

std::vector<Voice> ListVoices(const std::string& voicesFolder) {
  const std::string folder = WithSlash(voicesFolder);
  std::vector<Voice> voices;
  const std::vector<std::string> names = Entries(folder);
  for (const std::string& name : names) {
    const auto number = ChkNumberOf(name);
    if (!number) continue;
    // With true the entry itself is looked at, as in IsRegular, so a link to a pack is not listed.
    const sys::Status st = sys::StatusOf(folder + name, true);
    if (!st.regular) continue;
    Voice voice;
    voice.number = *number;
    voice.chkName = name;
    voice.size = static_cast<std::uintmax_t>(st.size);
    // The description of the same number; the one of the same spelling first.
    const std::string twin = name.substr(0, name.size() - 4) + ".vif";
    for (const std::string& other : names) {
      const auto n = VifNumberOf(other);
      if (!n || *n != *number || !IsRegular(folder + other)) continue;
      // The first description of the number is taken, then replaced by one that matches the pack's
      // spelling but for case; an exact match ends the search. For data61.chk, data061.vif gives
      // way to DATA61.VIF, and that to data61.vif.
      if (voice.vifName.empty() || SameNameIgnoringCase(other, twin)) voice.vifName = other;
      if (other == twin) break;
    }
    if (!voice.vifName.empty()) voice.vif = ReadVif(folder + voice.vifName);
    voices.push_back(voice);
  }
  // Stable, so packs that share a number keep the folder's order, and VoiceNumbered finds the
  // first of them.
  std::stable_sort(voices.begin(), voices.end(),
                   [](const Voice& a, const Voice& b) { return a.number < b.number; });
  return voices;
}

// The pointer leads into `voices` and is valid only while that vector lives unchanged.
const Voice* VoiceNumbered(const std::vector<Voice>& voices, int number) {
  for (const Voice& voice : voices)
    if (voice.number == number) return &voice;
  return nullptr;
}

std::optional<Voice> VoiceUsing(const std::string& voicesFolder, int number) {
  const std::string folder = WithSlash(voicesFolder);
  const std::vector<Voice> voices = ListVoices(folder);
  if (const Voice* voice = VoiceNumbered(voices, number)) return *voice;
  // No pack has the number, but a description left alone still occupies it. The voice returned
  // then has an empty chkName, and its size is that of the description.
  for (const std::string& name : NamesOfVoice(folder, number)) {
    if (!VifNumberOf(name) || !IsRegular(folder + name)) continue;
    Voice lone;
    lone.number = number;
    lone.vifName = name;
    lone.size = SizeOf(folder + name);
    lone.vif = ReadVif(folder + name);
    return lone;
  }
  return std::nullopt;
}

std::optional<int> NextFreeNumber(const std::string& voicesFolder) {
  const std::string folder = WithSlash(voicesFolder);
  // One place more than the last number, so that a number is its own index.
  std::vector<bool> used(kLastNumber + 1, false);
  for (const std::string& name : Entries(folder)) {
    // The kind of entry is not checked: a folder or link with such a name also takes its number.
    const auto n = ChkNumberOf(name) ? ChkNumberOf(name) : VifNumberOf(name);
    if (n && *n >= 0 && *n <= kLastNumber) used[static_cast<std::size_t>(*n)] = true;
  }
  // The lowest gap is used first: with 61, 62 and 64 taken, the result is 63.
  for (int n = kFirstFreeNumber; n <= kLastNumber; ++n)
    if (!used[static_cast<std::size_t>(n)]) return n;
  return std::nullopt;
}

namespace {

// What the pack tool's info says in its form for programs: the index's state
// ("index none|agrees|disagrees") and a line per stream ("stream <n> <offset>
// <bytes> <rate> <channels> <serial>", "-" for the rate of a stream that is
// not Vorbis). The words are the same in every language.
struct PackFacts {
  std::string index;
  std::vector<std::pair<std::string, std::string>> rates;  // stream, rate
};

PackFacts FactsIn(const std::string& info) {
  PackFacts facts;
  std::istringstream lines(info);
  std::string line;
  while (std::getline(lines, line)) {
    std::istringstream fields(line);
    std::vector<std::string> words;
    for (std::string word; fields >> word;) words.push_back(word);
    // Lines are told apart by first word and exact word count, so any other output of the tool is
    // passed over.
    if (words.size() == 2 && words[0] == "index") facts.index = words[1];
    if (words.size() == 7 && words[0] == "stream") facts.rates.emplace_back(words[1], words[4]);
  }
  return facts;
}

// The first two streams of different sample rates, or nothing when every
// Vorbis stream has the same.
std::string MixedRatesIn(const PackFacts& facts) {
  std::string firstRate;
  std::string firstStream;
  for (const auto& [stream, rate] : facts.rates) {
    // A stream without a rate is neither the first to compare with nor a mismatch. With 44100, "-"
    // and 22050 for streams 1, 2 and 3, the text names streams 1 and 3.
    if (rate == "-") continue;
    if (firstRate.empty()) {
      firstRate = rate;
      firstStream = stream;
    } else if (rate != firstRate) {
      return Fill(Tr("flusso %1 a %2 Hz, flusso %3 a %4 Hz"), {firstStream, firstRate, stream, rate});
    }
  }
  return std::string();
}

}  // namespace

PackCheck CheckPack(const std::string& viftool, const std::string& pack) {
  PackCheck check;
  const ToolRun tool = RunPackTool(viftool, {"--machine", "info", pack});
  const PackFacts facts = FactsIn(tool.result.output);
  check.stopped = tool.stopped;
  check.reason = tool.result.lastErrorLine;
  // The tool did not start, so nothing is known of the pack and the state keeps its initial value.
  if (!tool.result.started) return check;
  if (tool.result.Succeeded() && facts.index == "agrees") {
    check.state = PackState::Indexed;
  } else if (tool.result.Succeeded() && facts.index == "none") {
    // Indexed and Plain need a successful run, while "disagrees" is believed even when the tool
    // reports failure; whatever is left is Bad.
    check.state = PackState::Plain;
  } else if (facts.index == "disagrees") {
    check.state = PackState::Disagrees;
  } else {
    check.state = PackState::Bad;
  }
  // Only a pack that passed so far is checked for mixed rates, so a worse finding and the tool's
  // own reason are not overwritten.
  if (check.state == PackState::Indexed || check.state == PackState::Plain) {
    const std::string mixed = MixedRatesIn(facts);
    if (!mixed.empty()) {
      check.state = PackState::MixedRates;
      check.reason = mixed;
    }
  }
  return check;
}

std::string DescriptionNamingPack(const std::string& bytes, const std::string& chkName) {
  // Where each line begins. A newline at the very end opens no further line, so seven lines count
  // as seven with or without it.
  std::vector<std::size_t> starts{0};
  for (std::size_t i = 0; i < bytes.size(); ++i)
    if (bytes[i] == '\n' && i + 1 < bytes.size()) starts.push_back(i + 1);
  // An empty result means that the text does not have seven lines and nothing was replaced.
  if (starts.size() != 7) return std::string();
  std::size_t end = bytes.find('\n', starts[1]);
  if (end == std::string::npos) end = bytes.size();
  // The end is moved before a carriage return, so the second line keeps its own line ending and
  // all other bytes stay as they were.
  if (end > starts[1] && bytes[end - 1] == '\r') --end;
  return bytes.substr(0, starts[1]) + chkName + bytes.substr(end);
}

std::string VifBeside(const std::string& pack) {
  const std::string folder = ExtractFilePath(pack);
  std::string base = ExtractFileName(pack);
  const auto dot = base.rfind('.');
  // Only the last extension goes: "a.b.chk" looks for "a.b.vif". The folder was split off before,
  // so a dot in its name does no harm.
  if (dot != std::string::npos) base.erase(dot);
  // A bare file name is looked up in the current folder, but the result is then a bare name too,
  // without "./".
  const std::string name = FindNameIgnoringCase(folder.empty() ? "./" : folder, base + ".vif");
  return name.empty() ? std::string() : folder + name;
}

}  // namespace device
