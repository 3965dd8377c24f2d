// Finding devices, listing their voices, and the verified copy onto them.
#include "Device.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "Catalogue.h"
#include "Devices.h"
#include "Files.h"
#include "Runner.h"
#include "SystemReason.h"
#include "Text.h"
#include "UniqueFd.h"
#include "VoiceDescription.h"
#include "Workspace.h"

namespace device {

namespace {

// NextFreeNumber offers numbers from here up to kLastNumber, both included. Voices with lower or
// higher numbers are still listed, sent and removed like the others.
constexpr int kFirstFreeNumber = 61;
constexpr int kLastNumber = 999;
// Both passes of a copy work in pieces of 1 MiB, so this is also how often a stop is noticed and
// progress reported.
constexpr std::size_t kChunk = 1 << 20;
// Where the temporaries of a send wait in the voices folder.
constexpr char kPartPrefix[] = ".parlanda-";

// Folds the ASCII letters only, whatever the locale, so the bytes of a UTF-8 character pass
// through unchanged.
char Lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool SameIgnoringCase(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (Lower(a[i]) != Lower(b[i])) return false;
  return true;
}

bool IsDirectory(const std::string& path) { return sys::StatusOf(path).folder; }

// Whether `path` is there at all (a broken link is).
bool Exists(const std::string& path) { return sys::StatusOf(path, true).exists; }

// A regular file itself, not a link to one.
bool IsRegular(const std::string& path) { return sys::StatusOf(path, true).regular; }

// N of data<digits><ext>, `ext` compared without case.
std::optional<int> NumberOfName(const std::string& fileName, const char* ext) {
  // The shortest name is "data", one digit and a four-character extension, 9 in all; the longest
  // has nine digits, 17 in all. Nine digits stay below the limit of a 32-bit int, so the cast at
  // the end loses nothing.
  if (fileName.size() < 9 || fileName.size() > 17) return std::nullopt;
  if (!SameIgnoringCase(fileName.substr(0, 4), "data") ||
      !SameIgnoringCase(fileName.substr(fileName.size() - 4), ext))
    return std::nullopt;
  const std::string digits = fileName.substr(4, fileName.size() - 8);
  if (digits.empty() || digits.size() > 9) return std::nullopt;
  long long value = 0;
  for (char c : digits) {
    if (c < '0' || c > '9') return std::nullopt;
    // Leading zeros count for nothing: "061" goes 0, 6, 61, the same number as "61". Several files
    // of a folder can therefore share one number, and callers have to expect that.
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
    if (SameIgnoringCase(entry, name)) found.push_back(entry);
  return found;
}

bool QuitRequested() { return CurrentRunnerHost().QuitRequested(); }

// A stop callback given by the caller takes the place of the quit request; the two are not
// combined.
bool StopAsked(const SendProgress& progress) { return progress.stop ? progress.stop() : QuitRequested(); }

// Runs the pack tool with `args` in `folder` (the current one when empty),
// its standard output kept. `stopped` tells that the quit request ended it.
struct ToolRun {
  RunResult result;
  bool stopped = false;
};
ToolRun RunTool(const std::string& viftool, std::vector<std::string> args,
                const std::string& folder = std::string()) {
  HiddenRun run(viftool, {});
  run.arguments = std::move(args);
  run.captureOutput = true;
  run.folder = folder;
  ToolRun tool;
  tool.result = RunHidden(run);
  // Read once the tool has ended, so a quit request that came just as it finished counts as a stop
  // too, even if the run succeeded.
  tool.stopped = QuitRequested();
  return tool;
}


// Syncs a folder, so that the names made or changed in it reach the device.
void SyncFolder(const std::string& folder) { sys::SyncFolder(folder); }

// Nothing for a variable that is unset, empty or followed by other characters: "4096" gives 4096,
// "4096k" gives nullopt.
std::optional<std::uintmax_t> EnvNumber(const char* name) {
  const char* value = std::getenv(name);
  if (!value || !*value) return std::nullopt;
  char* end = nullptr;
  const unsigned long long n = std::strtoull(value, &end, 10);
  if (*end) return std::nullopt;
  return static_cast<std::uintmax_t>(n);
}

// The free space of the file system holding `folder`, and the unit it
// allocates files in (a FAT or exFAT card's cluster).
using Space = sys::VolumeSpace;

Space FreeSpace(const std::string& folder) {
  Space space = sys::SpaceOf(folder);
  if (const auto seam = EnvNumber("PARLANDA_TEST_FREE_BYTES")) space.available = *seam;
  if (const auto seam = EnvNumber("PARLANDA_TEST_UNIT_BYTES")) space.unit = *seam;
  // InUnits divides by the unit, so a volume that reports none is counted byte by byte.
  if (space.unit == 0) space.unit = 1;
  return space;
}

// What a file of `bytes` takes on a card that allocates `unit` at a time.
std::uintmax_t InUnits(std::uintmax_t bytes, std::uintmax_t unit) {
  // Rounds up to whole units: 5000 bytes in units of 4096 give 9095 / 4096 = 2 units, 8192 bytes.
  // An exact multiple stays as it is, and an empty file takes nothing.
  return (bytes + unit - 1) / unit * unit;
}

std::uintmax_t SizeOf(const std::string& path) { return sys::StatusOf(path).size; }

// A failure of None means success. The detail carries the source's path when the source is at
// fault; otherwise it holds only the system's reason, because FinishSend adds the target's name
// itself. It is empty for a stop and for a difference found on reading back.
struct CopyError {
  SendFailure failure = SendFailure::None;
  std::string detail;
};

// Writes `source` to the new file `part`, flushes it to the device and drops
// its cached pages.
CopyError WritePart(const std::string& source, const std::string& part, std::uintmax_t& done,
                    std::uintmax_t total, const SendProgress& progress) {
  UniqueFd in(sys::OpenRead(source));
  if (in.Get() < 0) return {SendFailure::WriteFailed, source + ": " + SystemReason(errno)};
  UniqueFd out(sys::CreateNew(part));
  if (out.Get() < 0) return {SendFailure::WriteFailed, SystemReason(errno)};
  std::vector<char> buffer(kChunk);
  for (;;) {
    // Asked before each piece. On a stop or an error the half-written part stays behind, and
    // FinishSend removes it.
    if (StopAsked(progress)) return {SendFailure::Stopped, {}};
    const ssize_t got = ::read(in.Get(), buffer.data(), buffer.size());
    if (got < 0) {
      if (errno == EINTR) continue;
      return {SendFailure::WriteFailed, source + ": " + SystemReason(errno)};
    }
    if (got == 0) break;
    // A write may take less than it was given. Of 1048576 bytes read, 600000 may go out first;
    // `at` moves on by that much and the next turn writes the remaining 448576.
    for (ssize_t at = 0; at < got;) {
      const ssize_t put = sys::Write(out.Get(), buffer.data() + at, static_cast<std::size_t>(got - at));
      if (put < 0) {
        // An interrupted write moved nothing, so the same bytes are tried again with `at`
        // unchanged.
        if (errno == EINTR) continue;
        return {SendFailure::WriteFailed, SystemReason(errno)};
      }
      at += put;
    }
    // The count runs on through both files and both passes; it is not reset for each file, and
    // `total` is reckoned to match.
    done += static_cast<std::uintmax_t>(got);
    if (progress.bytes) progress.bytes(done, total);
  }
  // Syncing comes before dropping the cache, because pages that have not reached the device yet
  // cannot be let go.
  if (!sys::SyncFile(out.Get())) return {SendFailure::WriteFailed, SystemReason(errno)};
  // The next read of the file should come from the device, not from memory.
  sys::DropCachedPages(out.Get());
  // Some write errors show only when the file is closed, so a failed close fails the copy as well.
  if (const int error = out.Close(); error != 0) return {SendFailure::WriteFailed, SystemReason(error)};
  return {};
}

// Reads `part` back and compares it with `source` byte for byte.
CopyError ReadBack(const std::string& source, const std::string& part, std::uintmax_t& done,
                   std::uintmax_t total, const SendProgress& progress) {
  UniqueFd written(sys::OpenRead(part));
  if (written.Get() < 0) return {SendFailure::WriteFailed, SystemReason(errno)};
  // Dropped again on the new descriptor, so that the comparison tests what the device holds and
  // not what memory remembers.
  sys::DropCachedPages(written.Get());
  std::ifstream original(source, std::ios::binary);
  if (!original) return {SendFailure::WriteFailed, source + ": " + SystemReason(errno)};
  // With this variable set, one byte in the middle of the first piece is changed after reading,
  // which makes the comparison fail on purpose.
  const bool corrupt = std::getenv("PARLANDA_TEST_CORRUPT_READBACK") != nullptr;
  std::vector<char> back(kChunk);
  std::vector<char> expected(kChunk);
  for (bool first = true;; first = false) {
    if (StopAsked(progress)) return {SendFailure::Stopped, {}};
    std::size_t have = 0;
    // One read may return less than a full piece. The buffer is filled up to its end or the end of
    // the file, so that both sides hold the same stretch when they are compared.
    while (have < back.size()) {
      const ssize_t got = ::read(written.Get(), back.data() + have, back.size() - have);
      if (got < 0 && errno == EINTR) continue;
      if (got < 0) return {SendFailure::WriteFailed, SystemReason(errno)};
      if (got == 0) break;
      have += static_cast<std::size_t>(got);
    }
    original.read(expected.data(), static_cast<std::streamsize>(expected.size()));
    const auto want = static_cast<std::size_t>(original.gcount());
    if (corrupt && first && have > 0) back[have / 2] = static_cast<char>(back[have / 2] ^ 0x5A);
    // The lengths are compared first, which keeps memcmp within what both buffers hold and catches
    // a part that is too short or too long. With a source of 1500000 bytes and a part of 1400000,
    // the second piece has 351424 bytes against 451424.
    if (have != want || std::memcmp(back.data(), expected.data(), have) != 0)
      return {SendFailure::ReadBackDiffers, {}};
    // Reached only with equal lengths, so nothing read here means that both files ended together.
    // Two empty files match on the first turn.
    if (have == 0) break;
    done += have;
    if (progress.bytes) progress.bytes(done, total);
  }
  return {};
}

// Removes the regular files `names` from `folder`, ignoring failures
// (cleanup after a failure).
void RemoveAll(const std::string& folder, const std::vector<std::string>& names) {
  for (const std::string& name : names) {
    // A link or folder that has one of these names is left alone.
    if (IsRegular(folder + name)) sys::RemoveFile(folder + name);
  }
}

}  // namespace

// Takes the fifth field of each line of a mountinfo table, the mount point, and undoes its
// escapes. Lines with fewer than five fields are skipped; the order of the table is kept.
std::vector<std::string> MountPoints(const std::string& mountinfo) {
  std::vector<std::string> points;
  std::istringstream lines(mountinfo);
  std::string line;
  while (std::getline(lines, line)) {
    std::istringstream fields(line);
    std::string id, parent, devno, root, point;
    if (!(fields >> id >> parent >> devno >> root >> point)) continue;
    std::string decoded;
    for (std::size_t i = 0; i < point.size(); ++i) {
      // The table writes blanks, line breaks and backslashes as a backslash with three octal
      // digits, since a plain blank would end the field. "\040" gives 0 * 64 + 4 * 8 + 0 = 32, a
      // space. The first digit goes up to 3 only, so the value fits in one byte.
      if (point[i] == '\\' && i + 3 < point.size() && point[i + 1] >= '0' && point[i + 1] <= '3' && point[i + 2] >= '0' && point[i + 2] <= '7' &&
          point[i + 3] >= '0' && point[i + 3] <= '7') {
        decoded += static_cast<char>((point[i + 1] - '0') * 64 + (point[i + 2] - '0') * 8 +
                                     (point[i + 3] - '0'));
        // Together with the loop's own step this passes over all four characters of the escape.
        i += 3;
      } else {
        decoded += point[i];
      }
    }
    points.push_back(decoded);
  }
  return points;
}

std::vector<std::string> DevicesInMountTable(const std::string& mountinfo, const std::string& root) {
  std::vector<std::string> devices;
  // Mount points begin with a slash, so `root` loses its trailing ones before the two are joined.
  // With the root "/tmp/t/" the point "/media/card" becomes "/tmp/t/media/card/"; an empty root
  // leaves the points as they are.
  std::string base = root;
  while (!base.empty() && base.back() == '/') base.pop_back();
  std::vector<std::string> folders;
  for (const std::string& point : MountPoints(mountinfo)) {
    // The test is on the point as the table gives it, before `root` goes in front. The prefixes
    // end in a slash, so "/mediabox/x" does not pass for a folder under /media.
    const bool under = point.rfind("/media/", 0) == 0 || point.rfind("/run/media/", 0) == 0 ||
                       point.rfind("/mnt/", 0) == 0 || point == "/mnt" || point == "/media";
    // A point such as "/media/../etc" would pass the prefix test and still lead out of /media.
    if (!under || point.find("/../") != std::string::npos) continue;
    folders.push_back(WithSlash(base + point));
  }
  return DevicesAmong(folders);
}

// A folder counts as a device when it holds a folder named voices or an entry named ttgo.bif, in
// any mix of case. Results end in a slash and keep the order of the candidates.
std::vector<std::string> DevicesAmong(const std::vector<std::string>& folders) {
  std::vector<std::string> devices;
  for (const std::string& candidate : folders) {
    const std::string folder = WithSlash(candidate);
    const std::string voices = FindNameIgnoringCase(folder, "voices");
    const bool hasVoices = !voices.empty() && IsDirectory(folder + voices);
    if (!hasVoices && FindNameIgnoringCase(folder, "ttgo.bif").empty()) continue;
    // A place mounted more than once appears several times in the table but is listed once.
    if (std::find(devices.begin(), devices.end(), folder) == devices.end()) devices.push_back(folder);
  }
  return devices;
}

std::vector<std::string> ConnectedDevices() {
  // The folder named by the variable plays two parts: its file `mountinfo` stands in for the
  // system's table, and the folder itself goes in front of each mount point found there.
  if (const char* seam = std::getenv("PARLANDA_TEST_MOUNTS"); seam && *seam) {
    std::ifstream in(WithSlash(seam) + "mountinfo");
    std::stringstream text;
    text << in.rdbuf();
    return DevicesInMountTable(text.str(), seam);
  }
  // Without a mount table the roots of the drives are the candidates instead, and they are not
  // filtered by path.
  if (const std::optional<std::string> table = sys::MountTable()) return DevicesInMountTable(*table);
  return DevicesAmong(sys::DriveRoots());
}

// The exact spelling wins over other spellings, so the choice is clear on a file system that holds
// both "voices" and "VOICES". Without it the first match in listing order is taken; an empty
// string means there is none.
std::string FindNameIgnoringCase(const std::string& folder, const std::string& name) {
  const std::vector<std::string> all = AllNamesIgnoringCase(folder, name);
  for (const std::string& entry : all)
    if (entry == name) return entry;
  return all.empty() ? std::string() : all.front();
}

// Tries in turn a voices folder inside the given one, the given folder itself if that is its name,
// and, with `create`, a new folder on a fresh device. A nullopt with `error` still 0 means that
// the folder does not qualify; another value is the reason why the new folder could not be made.
std::optional<std::string> VoicesFolderOf(const std::string& deviceFolder, bool create, int* error) {
  if (error) *error = 0;
  const std::string folder = WithSlash(deviceFolder);
  if (!IsDirectory(folder)) return std::nullopt;
  const std::string voices = FindNameIgnoringCase(folder, "voices");
  if (!voices.empty() && IsDirectory(folder + voices)) return folder + voices + "/";
  // The last part of the path: "/media/card/voices/" loses its final slash and then all up to the
  // last separator, which leaves "voices".
  std::string own = folder.substr(0, folder.size() - 1);
  if (const std::size_t slash = sys::LastSeparator(own); slash != std::string::npos) own = own.substr(slash + 1);
  if (SameIgnoringCase(own, "voices")) return folder;
  if (create && IsFreshDevice(folder)) {
    if (!sys::MakeFolder(folder + "voices")) {
      if (error) *error = errno;
      return std::nullopt;
    }
    SyncFolder(folder);
    return folder + "voices/";
  }
  return std::nullopt;
}

// Fresh means that ttgo.bif is there and no voices folder is yet. A plain file named voices does
// not count as the folder.
bool IsFreshDevice(const std::string& deviceFolder) {
  const std::string folder = WithSlash(deviceFolder);
  const std::string voices = FindNameIgnoringCase(folder, "voices");
  return (voices.empty() || !IsDirectory(folder + voices)) &&
         !FindNameIgnoringCase(folder, "ttgo.bif").empty();
}

bool IsReadOnly(const std::string& folder) { return sys::ReadOnlyVolume(folder); }

std::optional<int> ChkNumberOf(const std::string& fileName) { return NumberOfName(fileName, ".chk"); }

std::optional<int> VifNumberOf(const std::string& fileName) { return NumberOfName(fileName, ".vif"); }

// Collects packs and descriptions alike, in any spelling: for 61 both "data61.chk" and
// "DATA061.VIF". Folders and links with such names are included, so callers test IsRegular before
// they touch one.
std::vector<std::string> NamesOfVoice(const std::string& voicesFolder, int number) {
  std::vector<std::string> names;
  for (const std::string& name : Entries(WithSlash(voicesFolder))) {
    const auto n = ChkNumberOf(name) ? ChkNumberOf(name) : VifNumberOf(name);
    if (n && *n == number) names.push_back(name);
  }
  return names;
}

// Tells three outcomes apart: nothing there, something there that cannot be used (with `error`
// set), and a description that was read. The fields copied from the description are set in the
// last case only.
VifInfo ReadVif(const std::string& path) {
  VifInfo info;
  // Non-blocking, so that a FIFO in the way cannot hold the reader up.
  UniqueFd fd(sys::OpenReadNoWait(path));
  if (fd.Get() < 0) {
    // Only a missing file counts as absent. One that may not be opened, for instance, is present
    // and unreadable.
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
  // At most this many bytes are read. Of a longer file only the beginning is judged.
  std::string bytes(oggtools::kDescriptionReadLimit, '\0');
  std::size_t got = 0;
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
  // Set before the test, so an unreadable description still reports how many lines were found.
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

// Only the seven-line form names a pack. For number 61, "DATA061.chk" agrees and "data62.chk" does
// not; a pack name that is not of the data<digits>.chk form gives no number and so counts as
// another pack too.
bool VifNamesOtherPack(const VifInfo& vif, int number) {
  return vif.readable && vif.lines == 7 && ChkNumberOf(vif.packName) != number;
}

// Makes one voice for each regular .chk file, so two spellings of a number give two entries. A
// description without a pack does not appear here; VoiceUsing finds those.
std::vector<Voice> ListVoices(const std::string& voicesFolder) {
  const std::string folder = WithSlash(voicesFolder);
  std::vector<Voice> voices;
  const std::vector<std::string> names = Entries(folder);
  for (const std::string& name : names) {
    const auto number = ChkNumberOf(name);
    if (!number) continue;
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
      // The first description of the number is taken for the time being, and one spelled like the
      // pack replaces it. For "data061.chk", "data61.vif" gives way to "DATA061.VIF", while an
      // exact "data061.vif" ends the search.
      if (voice.vifName.empty() || SameIgnoringCase(other, twin)) voice.vifName = other;
      if (other == twin) break;
    }
    if (!voice.vifName.empty()) voice.vif = ReadVif(folder + voice.vifName);
    voices.push_back(voice);
  }
  // Stable, so that packs sharing a number stay in the order of the folder.
  std::stable_sort(voices.begin(), voices.end(),
                   [](const Voice& a, const Voice& b) { return a.number < b.number; });
  return voices;
}

// The pointer leads into `voices` and is good only as long as that vector lives unchanged. With
// several voices of one number it is the first.
const Voice* VoiceNumbered(const std::vector<Voice>& voices, int number) {
  for (const Voice& voice : voices)
    if (voice.number == number) return &voice;
  return nullptr;
}

// A number is in use as soon as one regular file has it. The pack is looked for first; failing
// that, a lone description is returned as a voice with no pack name and with the description's own
// size.
std::optional<Voice> VoiceUsing(const std::string& voicesFolder, int number) {
  const std::string folder = WithSlash(voicesFolder);
  const std::vector<Voice> voices = ListVoices(folder);
  if (const Voice* voice = VoiceNumbered(voices, number)) return *voice;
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
  // One place more than the last number, so that the number itself can be the index.
  std::vector<bool> used(kLastNumber + 1, false);
  for (const std::string& name : Entries(folder)) {
    const auto n = ChkNumberOf(name) ? ChkNumberOf(name) : VifNumberOf(name);
    // Any entry takes its number, even a lone description or a folder, because a send to that
    // number would run into it. With 61 and 63 taken the answer is 62.
    if (n && *n >= 0 && *n <= kLastNumber) used[static_cast<std::size_t>(*n)] = true;
  }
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

// Each kind of line is known by its first word and its exact count of words; other lines are
// passed over. "stream 2 4096 9000 22050 1 77" gives stream 2 with the rate 22050.
PackFacts FactsIn(const std::string& info) {
  PackFacts facts;
  std::istringstream lines(info);
  std::string line;
  while (std::getline(lines, line)) {
    std::istringstream fields(line);
    std::vector<std::string> words;
    for (std::string word; fields >> word;) words.push_back(word);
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
    // A stream that is not Vorbis has no rate to compare. With 22050, "-" and 44100, streams 1 and
    // 3 are the ones reported.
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

// Turns the tool's facts into one state. A good index or none at all counts only if the tool
// succeeded, while "disagrees" counts however it ended; anything else is a bad pack. A tool that
// did not start leaves the state as it was initialised.
PackCheck CheckPack(const std::string& viftool, const std::string& pack) {
  PackCheck check;
  const ToolRun tool = RunTool(viftool, {"--machine", "info", pack});
  const PackFacts facts = FactsIn(tool.result.output);
  check.stopped = tool.stopped;
  check.reason = tool.result.lastErrorLine;
  if (!tool.result.started) return check;
  if (tool.result.Succeeded() && facts.index == "agrees") {
    check.state = PackState::Indexed;
  } else if (tool.result.Succeeded() && facts.index == "none") {
    check.state = PackState::Plain;
  } else if (facts.index == "disagrees") {
    check.state = PackState::Disagrees;
  } else {
    check.state = PackState::Bad;
  }
  // Differing rates are looked for only in a pack that is otherwise in order, so they do not hide
  // a worse finding. The reason then names the two streams in place of the tool's last error line.
  if (check.state == PackState::Indexed || check.state == PackState::Plain) {
    const std::string mixed = MixedRatesIn(facts);
    if (!mixed.empty()) {
      check.state = PackState::MixedRates;
      check.reason = mixed;
    }
  }
  return check;
}

// Looks for the description by the pack's own name, with only the last extension exchanged:
// "a.b.chk" asks for "a.b.vif" in any case. A pack given without a folder is looked up in the
// current one, and the answer has no folder either.
std::string VifBeside(const std::string& pack) {
  const std::string folder = ExtractFilePath(pack);
  std::string base = ExtractFileName(pack);
  const auto dot = base.rfind('.');
  if (dot != std::string::npos) base.erase(dot);
  const std::string name = FindNameIgnoringCase(folder.empty() ? "./" : folder, base + ".vif");
  return name.empty() ? std::string() : folder + name;
}

// ---- The record of a send's renames -----------------------------------------

namespace {

// Both record names begin with kPartPrefix, so the closing scan of RepairVoicesFolder meets them.
// It removes the unfinished kRecordNew by name and passes over kRecord, which ends in neither
// .part nor .old.
constexpr char kRecord[] = ".parlanda-send";
constexpr char kRecordNew[] = ".parlanda-send.new";
constexpr char kRecordHead[] = "parlanda send 1";

// The plan of all renames, written to the card before the first of them. Each pair reads from, to:
// new files go from temporary to real name, old ones from real to waiting name. RepairVoicesFolder
// compares it with the files present to learn how far a send came.
struct RenameRecord {
  std::vector<std::pair<std::string, std::string>> fresh;  // temporary, real name
  std::vector<std::pair<std::string, std::string>> old;    // real name, waiting name
};

// A name the record may hold: one entry of the folder, no blank, no line break.
bool PlainName(const std::string& name) {
  // Blanks separate the fields of a record line, so a name with one could not be read back.
  // Refusing slashes, "." and ".." keeps each name within the voices folder when it is joined to
  // it.
  return !name.empty() && name != "." && name != ".." &&
         name.find_first_of(" /\n\r\t") == std::string::npos;
}

// One line for each rename, such as "new .parlanda-data61.chk.part data61.chk". The closing "end"
// is what lets ParseRecord tell a whole record from one cut short.
std::string RecordText(const RenameRecord& record) {
  std::string text = std::string(kRecordHead) + "\n";
  for (const auto& [part, name] : record.fresh) text += "new " + part + " " + name + "\n";
  for (const auto& [name, waiting] : record.old) text += "old " + name + " " + waiting + "\n";
  return text + "end\n";
}

// The record, or nullopt when it is not whole (the send had not begun its renames).
std::optional<RenameRecord> ParseRecord(const std::string& text) {
  std::istringstream lines(text);
  std::string line;
  if (!std::getline(lines, line) || line != kRecordHead) return std::nullopt;
  RenameRecord record;
  while (std::getline(lines, line)) {
    if (line == "end") return record;
    std::istringstream fields(line);
    std::string kind, a, b, more;
    // Exactly three fields are wanted. One malformed line voids the whole record, since acting on
    // half a plan could remove the wrong file.
    if (!(fields >> kind >> a >> b) || (fields >> more) || !PlainName(a) || !PlainName(b))
      return std::nullopt;
    if (kind == "new")
      record.fresh.emplace_back(a, b);
    else if (kind == "old")
      record.old.emplace_back(a, b);
    else
      return std::nullopt;
  }
  // The text ran out before "end", so the record was cut.
  return std::nullopt;
}

// Writes the record under its own name, on the device, with the folder.
int WriteRecord(const std::string& folder, const RenameRecord& record) {
  // Returns 0 or the system's error number. The text is written and synced under a second name and
  // then renamed, so that the real name does not show a half-written record.
  const std::string text = RecordText(record);
  const std::string fresh = folder + kRecordNew;
  if (IsRegular(fresh)) sys::RemoveFile(fresh);
  UniqueFd out(sys::CreateNew(fresh));
  if (out.Get() < 0) return errno;
  for (std::size_t at = 0; at < text.size();) {
    const ssize_t put = sys::Write(out.Get(), text.data() + at, text.size() - at);
    if (put < 0 && errno == EINTR) continue;
    if (put < 0) {
      // Kept at once, because closing and removing the file may change errno.
      const int error = errno;
      out.Reset();
      sys::RemoveFile(fresh);
      return error;
    }
    at += static_cast<std::size_t>(put);
  }
  int error = sys::SyncFile(out.Get()) ? out.Close() : errno;
  out.Reset();
  if (error == 0 && !sys::MoveReplacing(fresh, folder + kRecord)) error = errno;
  if (error != 0) {
    sys::RemoveFile(fresh);
    return error;
  }
  // The record's name has to be on the device before FinishSend makes its first rename.
  SyncFolder(folder);
  return 0;
}

// Returns at most `limit` bytes. A longer file is cut without notice, and one that cannot be
// opened gives an empty string.
std::string ReadSmallFile(const std::string& path, std::size_t limit) {
  std::ifstream in(path, std::ios::binary);
  std::string text(limit, '\0');
  in.read(text.data(), static_cast<std::streamsize>(limit));
  text.resize(static_cast<std::size_t>(in.gcount()));
  return text;
}

// Removes the regular file `name` of `folder`, counting it in `repair`.
void RemoveLeftover(const std::string& folder, const std::string& name, RepairResult& repair) {
  const std::string path = folder + name;
  if (!IsRegular(path)) return;
  // The size has to be taken before the file is gone.
  const std::uintmax_t size = SizeOf(path);
  if (!sys::RemoveFile(path)) {
    // Only the first error is kept. Any error also makes RepairVoicesFolder keep the record for
    // another try.
    if (repair.error.empty()) repair.error = path + ": " + SystemReason(errno);
    return;
  }
  repair.removed.push_back(name);
  repair.freedBytes += size;
}

// Gives `waiting` its name back when that name is free.
void Restore(const std::string& folder, const std::string& name, const std::string& waiting,
             RepairResult& repair) {
  // A file that already has the name is not overwritten; the waiting one then stays where it is.
  if (!IsRegular(folder + waiting) || Exists(folder + name)) return;
  if (!sys::MoveReplacing(folder + waiting, folder + name)) {
    if (repair.error.empty()) repair.error = folder + waiting + ": " + SystemReason(errno);
    return;
  }
  repair.restored.push_back(name);
}

}  // namespace

// Settles what an interrupted send left: with a whole record it completes or undoes the renames,
// then it sweeps up stray temporaries. It must not run beside a send into the same folder, because
// the sweep would remove that send's .part files.
RepairResult RepairVoicesFolder(const std::string& voicesFolder) {
  RepairResult repair;
  const std::string folder = WithSlash(voicesFolder);
  bool touched = false;
  if (IsRegular(folder + kRecord)) {
    const auto record = ParseRecord(ReadSmallFile(folder + kRecord, 64 * 1024));
    if (record) {
      touched = true;
      for (const auto& [part, name] : record->fresh) repair.voiceNames.push_back(name);
      // The send got through its renames if no temporary is left and each new file stands under
      // its real name. Then only the old files set aside remain to be deleted; otherwise all goes
      // back to the old voice.
      bool complete = true;
      for (const auto& [part, name] : record->fresh)
        complete = complete && !Exists(folder + part) && IsRegular(folder + name);
      if (complete) {
        repair.send = RepairResult::Send::Finished;
        for (const auto& [name, waiting] : record->old) RemoveLeftover(folder, waiting, repair);
      } else {
        repair.send = RepairResult::Send::Undone;
        // A new file under its real name is ours once its temporary is gone,
        // unless the old file of that name never moved aside.
        for (const auto& [part, name] : record->fresh) {
          // The temporary is still there, so its rename did not happen and the file under the real
          // name, if there is one, is the old one.
          if (Exists(folder + part)) continue;
          // Such an old file has its own name and nothing waits for it. It must be kept, although
          // the missing temporary alone would suggest that the file is a new one.
          const bool oldStillThere =
              std::any_of(record->old.begin(), record->old.end(), [&](const auto& old) {
                return SameIgnoringCase(old.first, name) && !Exists(folder + old.second);
              });
          if (!oldStillThere) RemoveLeftover(folder, name, repair);
        }
        // This has to follow the removal of the new files, since Restore gives a name back only
        // when it is free.
        for (const auto& [name, waiting] : record->old) Restore(folder, name, waiting, repair);
        for (const auto& [part, name] : record->fresh) RemoveLeftover(folder, part, repair);
      }
      SyncFolder(folder);
    }
    // A record that is not whole was cut while being written, before any rename.
    if (repair.error.empty()) {
      // Removed only when all went well. After an error the record stays, so that a later repair
      // can go by it again.
      if (!sys::RemoveFile(folder + kRecord)) repair.error = folder + kRecord + ": " + SystemReason(errno);
      touched = true;
    }
  }
  // After an error the sweep is left out too, so the files the record speaks of stay for the next
  // try.
  if (repair.error.empty()) {
    // What else a cut send leaves: temporaries, and files set aside with no record.
    for (const std::string& name : Entries(folder)) {
      if (name.rfind(kPartPrefix, 0) != 0) continue;
      const auto ends = [&](const std::string& tail) {
        return name.size() > tail.size() && name.compare(name.size() - tail.size(), tail.size(), tail) == 0;
      };
      if (ends(".part") || name == kRecordNew) {
        RemoveLeftover(folder, name, repair);
        touched = true;
      } else if (ends(".old")) {
        // Cuts off the prefix of 10 characters and the ending of 4: ".parlanda-data61.chk.old"
        // gives "data61.chk".
        const std::string real = name.substr(std::strlen(kPartPrefix), name.size() - std::strlen(kPartPrefix) - 4);
        // Only names of packs and descriptions are given back, and only when nothing has the name.
        // Otherwise the .old file is left.
        if ((ChkNumberOf(real) || VifNumberOf(real)) && !Exists(folder + real)) {
          Restore(folder, real, name, repair);
          touched = true;
        }
      }
    }
  }
  if (touched) SyncFolder(folder);
  return repair;
}

// ---- Sending ----------------------------------------------------------------

namespace {

// The bytes of a description whose second line names its pack (the seven-line
// form), with that line naming `chkName`; empty when the description has
// another form. Line ends are kept as they are.
std::string VifNamingPack(const std::string& bytes, const std::string& chkName) {
  // Holds where each line starts. A line break at the very end starts no further line, so seven
  // lines count as seven with or without it.
  std::vector<std::size_t> starts{0};
  for (std::size_t i = 0; i < bytes.size(); ++i)
    if (bytes[i] == '\n' && i + 1 < bytes.size()) starts.push_back(i + 1);
  if (starts.size() != 7) return std::string();
  std::size_t end = bytes.find('\n', starts[1]);
  if (end == std::string::npos) end = bytes.size();
  // The carriage return stays outside the part replaced. In "A\r\nold.chk\r\n" the second line
  // starts at 3 and its line feed is at 11; `end` steps back to 10, and only the bytes 3 to 9 are
  // exchanged.
  if (end > starts[1] && bytes[end - 1] == '\r') --end;
  return bytes.substr(0, starts[1]) + chkName + bytes.substr(end);
}

bool WriteWholeFile(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  out.close();
  // Tested after closing, so that bytes which fail to go out at the last flush count as a failure.
  return static_cast<bool>(out);
}

// Raises the signal PARLANDA_TEST_SIGNAL_AT_RENAME asks for after rename `k`.
void SignalSeam(int k) {
  // The variable holds signal:rename, for example "9:1" for signal 9 after the first rename.
  // Rename 0 is the moment when the record is written and nothing has moved yet.
  const char* seam = std::getenv("PARLANDA_TEST_SIGNAL_AT_RENAME");
  if (!seam || !*seam) return;
  int signal = 0;
  int at = -1;
  if (std::sscanf(seam, "%d:%d", &signal, &at) == 2 && at == k && signal > 0) ::raise(signal);
}

bool SameFileAs(const std::string& a, const std::string& path) { return sys::SameFile(a, path); }

// Whether some part of the absolute `path` is spelled as no entry of its
// folder is: the file system found it by folding case.
bool FoundByFoldingCase(const std::string& path) {
  // Walks down from the root and looks up each part in the listing of its parent. If the path says
  // "/media/Card" and /media lists only "CARD", the answer is true. Empty parts from doubled
  // slashes are skipped.
  std::string parent = "/";
  std::size_t at = 1;
  while (at < path.size()) {
    std::size_t end = path.find('/', at);
    if (end == std::string::npos) end = path.size();
    const std::string part = path.substr(at, end - at);
    if (!part.empty()) {
      const std::vector<std::string> names = Entries(parent);
      if (std::find(names.begin(), names.end(), part) == names.end()) return true;
      parent += part + "/";
    }
    at = end + 1;
  }
  return false;
}

// Whether two folders are one: the same inode, or (on a card that folds
// case and gives each spelling an inode of its own) the same path but for
// case, one of them spelled as the card does not list it.
bool SameFolder(const std::string& a, const std::string& b) {
  if (SameFileAs(a, b)) return true;
  const std::string ra = sys::RealPath(a);
  const std::string rb = sys::RealPath(b);
  // A path that cannot be resolved counts as a different folder. So do "Voices" and "voices" when
  // both are really listed, as on a case-sensitive file system.
  if (ra.empty() || rb.empty() || !SameIgnoringCase(ra, rb)) return false;
  return FoundByFoldingCase(ra) || FoundByFoldingCase(rb);
}

}  // namespace

PreparedSend::PreparedSend(PreparedSend&& other) noexcept
    : result(std::move(other.result)),
      folder(std::move(other.folder)),
      number(other.number),
      chkSource(std::move(other.chkSource)),
      vifSource(std::move(other.vifSource)),
      chkTarget(std::move(other.chkTarget)),
      vifTarget(std::move(other.vifTarget)),
      workFolder(std::move(other.workFolder)) {
  // A moved-from string may keep its text. Without this the destructor of the old object would
  // remove the work folder that the new one still needs.
  other.workFolder.clear();
}

PreparedSend::~PreparedSend() {
  // The sources to be sent may lie in this folder, so the object has to live until FinishSend has
  // returned.
  if (!workFolder.empty()) sys::RemoveTree(workFolder);
}

// Does all that can fail before the card is touched: it checks the request, picks the target
// names, indexes the pack and reckons the room. It writes only to the work folder under `scratch`.
// The first problem found ends it, with result.failure set; the quick checks come before the pack
// tool runs.
PreparedSend PrepareSend(const SendRequest& request, const SendProgress& progress) {
  PreparedSend prepared;
  SendResult& result = prepared.result;
  auto step = [&](const std::string& text) {
    if (progress.step) progress.step(text);
  };
  const std::string folder = WithSlash(request.voicesFolder);
  prepared.folder = folder;
  prepared.number = request.number;
  const std::string number = std::to_string(request.number);

  if (request.vif.empty() || !FileExists(request.vif)) {
    result.failure = SendFailure::MissingVif;
    result.file = request.vif;
    return prepared;
  }
  if (IsReadOnly(folder)) {
    result.failure = SendFailure::ReadOnly;
    result.file = folder;
    return prepared;
  }
  const VifInfo description = ReadVif(request.vif);
  if (!description.readable) {
    result.failure = SendFailure::UnreadableVif;
    result.file = request.vif;
    result.detail = description.error;
    return prepared;
  }

  const std::vector<std::string> taken = NamesOfVoice(folder, request.number);
  // A file is never replaced by itself: the copy would read what it removes.
  // Names are compared as the card compares them (a case-folding card may
  // give two spellings of one file two inodes), and files by inode.
  for (const std::string& source : {request.pack, request.vif}) {
    // A source that does not exist cannot be a file on the card; a missing pack is left for
    // CheckPack to judge.
    if (!sys::StatusOf(source).exists) continue;
    const std::string name = ExtractFileName(source);
    const auto n = ChkNumberOf(name) ? ChkNumberOf(name) : VifNumberOf(name);
    const std::string sourceFolder = ExtractFilePath(source).empty() ? std::string(".") : ExtractFilePath(source);
    // Either sign is enough: the source has the same number and lies in the voices folder, or it
    // is the same file as one about to be replaced, reached by another path.
    bool same = n && *n == request.number && SameFolder(sourceFolder, folder);
    for (const std::string& old : taken) same = same || SameFileAs(source, folder + old);
    if (same) {
      result.failure = SendFailure::SameFile;
      result.file = request.pack;
      return prepared;
    }
  }
  // Anything of that number that is not a plain file stays where it is.
  for (const std::string& name : taken) {
    if (!IsRegular(folder + name)) {
      result.failure = SendFailure::InTheWay;
      result.file = folder + name;
      return prepared;
    }
  }
  // Without leave to replace, the voice that has the number goes back in `usedBy`, so that the
  // caller can show it.
  if (!request.replace) {
    if (auto used = VoiceUsing(folder, request.number)) {
      result.failure = SendFailure::NumberUsed;
      result.usedBy = std::move(used);
      return prepared;
    }
  }

  // The new pair keeps the names of the files it replaces.
  std::string keptChk, keptVif;
  for (const std::string& name : taken) {
    if (ChkNumberOf(name) && keptChk.empty()) keptChk = name;
    if (VifNumberOf(name) && keptVif.empty()) keptVif = name;
  }
  // Looks at the last letter only, to give a missing partner the same case of extension.
  auto upper = [](const std::string& name) { return name.size() >= 3 && name.back() >= 'A' && name.back() <= 'Z'; };
  // With only "DATA061.VIF" there, the pack becomes "DATA061.CHK", so the pair keeps matching
  // names. With neither file there it is "data61.chk".
  prepared.chkTarget = !keptChk.empty() ? keptChk
                       : !keptVif.empty() ? keptVif.substr(0, keptVif.size() - 4) + (upper(keptVif) ? ".CHK" : ".chk")
                                          : "data" + number + ".chk";
  prepared.vifTarget = !keptVif.empty() ? keptVif
                       : !keptChk.empty() ? keptChk.substr(0, keptChk.size() - 4) + (upper(keptChk) ? ".VIF" : ".vif")
                                          : "data" + number + ".vif";

  step(Fill(Tr("Controllo del pacchetto %1"), {ExtractFileName(request.pack)}));
  const PackCheck check = CheckPack(request.viftool, request.pack);
  // Looked at before the state, because a tool ended halfway leaves output that would pass for a
  // bad pack.
  if (check.stopped) {
    result.failure = SendFailure::Stopped;
    return prepared;
  }
  switch (check.state) {
    case PackState::Bad:
      result.failure = SendFailure::BadPack;
      break;
    case PackState::Disagrees:
      result.failure = SendFailure::Disagrees;
      break;
    case PackState::MixedRates:
      result.failure = SendFailure::MixedRates;
      break;
    case PackState::Indexed:
    case PackState::Plain:
      break;
  }
  if (result.failure != SendFailure::None) {
    result.detail = check.reason;
    return prepared;
  }

  // Makes the work folder on first use, so a send that needs neither an index nor a changed
  // description creates none. The path is stored before the folder is made, and the destructor
  // therefore cleans up after a failed attempt as well.
  auto work = [&]() -> bool {
    if (!prepared.workFolder.empty()) return true;
    prepared.workFolder = WithSlash(request.scratch) + "device/";
    return EnsureFolder(prepared.workFolder);
  };

  // A plain chained pack gets its index: the pack tool splits it into its
  // streams and joins them again, every stream kept as it is.
  prepared.chkSource = request.pack;
  if (check.state == PackState::Plain) {
    step(Tr("Indicizzazione del pacchetto"));
    if (!work()) {
      result.failure = SendFailure::IndexFailed;
      result.detail = prepared.workFolder + ": " + SystemReason(errno);
      return prepared;
    }
    const std::string& where = prepared.workFolder;
    // Run inside the work folder, so that the streams split off land there and the join picks them
    // up.
    ToolRun tool = RunTool(request.viftool, {"split", request.pack}, where);
    // The join runs only after a split that succeeded without a stop. `tool` then holds whichever
    // run came last, and the tests below serve both.
    if (tool.result.Succeeded() && !tool.stopped)
      tool = RunTool(request.viftool, {"join", number, description.name.empty() ? "voice" : description.name, "joined.vif"},
                     where);
    if (tool.stopped) {
      result.failure = SendFailure::Stopped;
      return prepared;
    }
    prepared.chkSource = where + "data" + number + ".chk";
    // Success alone is not enough; the joined pack must also be there under the expected name.
    if (!tool.result.Succeeded() || !FileExists(prepared.chkSource)) {
      result.failure = SendFailure::IndexFailed;
      result.detail = tool.result.lastErrorLine;
      return prepared;
    }
    result.indexed = true;
  }

  // A description that names its pack names the pack it goes with.
  prepared.vifSource = request.vif;
  // A larger description is sent unchanged, since ReadSmallFile would cut it off at this size.
  if (SizeOf(request.vif) <= 64 * 1024) {
    const std::string renamed = VifNamingPack(ReadSmallFile(request.vif, 64 * 1024), prepared.chkTarget);
    if (!renamed.empty()) {
      if (!work() || !WriteWholeFile(prepared.workFolder + "description.vif", renamed)) {
        result.failure = SendFailure::WriteFailed;
        result.file = prepared.workFolder + "description.vif";
        result.detail = SystemReason(errno);
        return prepared;
      }
      prepared.vifSource = prepared.workFolder + "description.vif";
    }
  }

  // Room for both files and the record, as the card allocates them: the
  // voice replaced frees its room only after the new one is in place.
  const Space space = FreeSpace(folder);
  // With units of 32768 bytes, a pack of 5000000 takes 153 units, 5013504 bytes. A description of
  // 200 bytes and the record, counted as 256, take one unit each, which makes 5079040 in all.
  result.needed = InUnits(SizeOf(prepared.chkSource), space.unit) + InUnits(SizeOf(prepared.vifSource), space.unit) +
                  InUnits(256, space.unit);
  result.available = space.available;
  if (result.needed > result.available) {
    result.failure = SendFailure::NoSpace;
    std::uintmax_t replaced = 0;
    for (const std::string& name : taken) replaced += InUnits(SizeOf(folder + name), space.unit);
    // Tells the caller that the send would fit if the old voice were removed first. The failure
    // stays NoSpace, and nothing is removed here.
    result.roomIfRemoved = request.replace && replaced > 0 && result.needed <= result.available + replaced;
  }
  return prepared;
}

// Carries out a prepared send: write both temporaries, read them back, write the record, move the
// old files aside, rename the new ones, then delete the old. Up to the record a failure only costs
// the temporaries; after it, `undo` or RepairVoicesFolder brings the old voice back. A failure
// from PrepareSend is handed on before the card is touched.
SendResult FinishSend(PreparedSend& prepared, const SendProgress& progress) {
  SendResult result = prepared.result;
  if (result.failure != SendFailure::None) return result;
  auto step = [&](const std::string& text) {
    if (progress.step) progress.step(text);
  };
  const std::string& folder = prepared.folder;

  // The new files wait under temporary names until both are on the device
  // and read back whole; the files they replace wait under one too, until
  // the new names are in place.
  const std::vector<std::pair<std::string, std::string>> files = {{prepared.chkSource, prepared.chkTarget},
                                                                  {prepared.vifSource, prepared.vifTarget}};
  std::vector<std::string> parts;
  // Twice the sizes, because each byte is counted once when written and once when read back.
  const std::uintmax_t total = 2 * (SizeOf(prepared.chkSource) + SizeOf(prepared.vifSource));
  std::uintmax_t done = 0;
  auto fail = [&](const CopyError& error, const std::string& file) {
    // Removes whatever is in `parts` at the time of the call, so it fits a failure at any point
    // before the renames.
    RemoveAll(folder, parts);
    SyncFolder(folder);
    result.failure = error.failure;
    result.detail = error.detail;
    result.file = folder + file;
    return result;
  };
  for (const auto& [source, target] : files) {
    step(Fill(Tr("Scrittura di %1"), {target}));
    // Entered in the list before writing starts, so that a part left incomplete is cleaned up too.
    parts.push_back(kPartPrefix + target + ".part");
    if (IsRegular(folder + parts.back())) sys::RemoveFile(folder + parts.back());  // a killed run's
    const CopyError error = WritePart(source, folder + parts.back(), done, total, progress);
    if (error.failure != SendFailure::None) return fail(error, target);
  }
  SyncFolder(folder);
  for (std::size_t i = 0; i < files.size(); ++i) {
    step(Fill(Tr("Verifica di %1"), {files[i].second}));
    const CopyError error = ReadBack(files[i].first, folder + parts[i], done, total, progress);
    if (error.failure != SendFailure::None) return fail(error, files[i].second);
  }
  // The last point where a stop still cancels the send.
  if (StopAsked(progress)) return fail({SendFailure::Stopped, {}}, files[0].second);

  // Every file of the number moves aside; nothing that is not a plain file
  // is touched.
  RenameRecord record;
  for (std::size_t i = 0; i < files.size(); ++i) record.fresh.emplace_back(parts[i], files[i].second);
  // The folder is listed again, since files may have come or gone while the copies were being
  // made.
  for (const std::string& old : NamesOfVoice(folder, prepared.number)) {
    if (!IsRegular(folder + old)) return fail({SendFailure::InTheWay, {}}, old);
    record.old.emplace_back(old, kPartPrefix + old + ".old");
  }
  // Frees the waiting names of leftovers. Otherwise a later undo or repair could take an older
  // file for the one just set aside.
  for (const auto& [old, waiting] : record.old)
    if (IsRegular(folder + waiting)) sys::RemoveFile(folder + waiting);
  if (const int error = WriteRecord(folder, record); error != 0)
    return fail({SendFailure::WriteFailed, SystemReason(error)}, kRecord);

  // From here on the renames run to their end: a stop waits for them.
  int renames = 0;
  SignalSeam(renames);
  auto undo = [&](int error, const std::string& file) {
    // A missing temporary means that its rename went through, so the real name now holds the new
    // file, which must go before the old one can return. If the second rename fails, the first new
    // file is removed here and `fail` deletes the remaining temporary.
    for (std::size_t j = 0; j < parts.size(); ++j)
      if (!Exists(folder + parts[j])) sys::RemoveFile(folder + files[j].second);
    for (const auto& [name, waiting] : record.old)
      if (!Exists(folder + name)) sys::MoveReplacing(folder + waiting, folder + name);
    sys::RemoveFile(folder + kRecord);
    return fail({SendFailure::WriteFailed, SystemReason(error)}, file);
  };
  // All old files move aside before a new one takes its name. The renames therefore overwrite
  // nothing, and each step can be taken back.
  for (const auto& [old, waiting] : record.old) {
    if (!sys::MoveReplacing(folder + old, folder + waiting)) return undo(errno, old);
    SignalSeam(++renames);
  }
  for (std::size_t i = 0; i < files.size(); ++i) {
    if (!sys::MoveReplacing(folder + parts[i], folder + files[i].second))
      return undo(errno, files[i].second);
    SignalSeam(++renames);
  }
  parts.clear();
  // The order of these steps matters. The new names have to reach the device before the old files
  // are deleted, and the record goes last, so that a cut in between is still recognised by
  // RepairVoicesFolder as a finished send.
  SyncFolder(folder);
  for (const auto& [old, waiting] : record.old) sys::RemoveFile(folder + waiting);
  SyncFolder(folder);
  sys::RemoveFile(folder + kRecord);
  SyncFolder(folder);
  result.written = {folder + prepared.chkTarget, folder + prepared.vifTarget};
  // A stop asked for during the renames is reported only now. `written` is filled all the same,
  // because the new voice is in place.
  if (StopAsked(progress)) result.failure = SendFailure::Stopped;
  return result;
}

SendResult SendVoice(const SendRequest& request, const SendProgress& progress) {
  // Stays alive until FinishSend is done; the work folder goes when this function returns.
  PreparedSend prepared = PrepareSend(request, progress);
  return FinishSend(prepared, progress);
}

// Deletes the regular files of a number in all their spellings, packs before descriptions. The
// first failure ends it with `error` set, while `removed` still lists what went before.
RemoveResult RemoveVoice(const std::string& voicesFolder, int number) {
  RemoveResult result;
  const std::string folder = WithSlash(voicesFolder);
  const std::vector<std::string> names = NamesOfVoice(folder, number);
  for (const char* ext : {".chk", ".vif"}) {
    bool found = false;
    for (const std::string& name : names) {
      // The names already have the right number, so this only tells the two extensions apart.
      if (!NumberOfName(name, ext)) continue;
      if (!IsRegular(folder + name)) {
        result.kept.push_back(name);
        continue;
      }
      found = true;
      if (!sys::RemoveFile(folder + name)) {
        result.error = folder + name + ": " + SystemReason(errno);
        return result;
      }
      result.removed.push_back(name);
    }
    // Listed as missing when no regular file of this kind was found, even if a folder or link of
    // that name was kept.
    if (!found) result.missing.push_back("data" + std::to_string(number) + ext);
  }
  SyncFolder(folder);
  return result;
}

}  // namespace device
