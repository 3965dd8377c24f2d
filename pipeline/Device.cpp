// Finding devices, listing their voices, and the verified copy onto them.
#include "Device.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "Runner.h"
#include "UniqueFd.h"
#include "VoiceDescription.h"
#include "Workspace.h"

namespace device {

namespace {

constexpr int kFirstFreeNumber = 61;
constexpr int kLastNumber = 999;
constexpr std::size_t kChunk = 1 << 20;
// Where the temporaries of a send wait in the voices folder.
constexpr char kPartPrefix[] = ".parlanda-";

char Lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool SameIgnoringCase(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (Lower(a[i]) != Lower(b[i])) return false;
  return true;
}

bool IsDirectory(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

std::vector<std::string> Entries(const std::string& folder) {
  std::vector<std::string> names;
  DIR* dir = ::opendir(folder.c_str());
  if (!dir) return names;
  while (const dirent* entry = ::readdir(dir)) {
    const std::string name = entry->d_name;
    if (name != "." && name != "..") names.push_back(name);
  }
  ::closedir(dir);
  std::sort(names.begin(), names.end());
  return names;
}

// Every entry of `folder` whose name equals `name` ignoring case (a
// case-sensitive file system may hold several).
std::vector<std::string> AllNamesIgnoringCase(const std::string& folder, const std::string& name) {
  std::vector<std::string> found;
  for (const std::string& entry : Entries(folder))
    if (SameIgnoringCase(entry, name)) found.push_back(entry);
  return found;
}

bool QuitRequested() { return CurrentRunnerHost().QuitRequested(); }

std::string SystemReason(int error) { return std::strerror(error); }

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
  tool.stopped = QuitRequested();
  return tool;
}


// Syncs a folder, so that the names made or changed in it reach the device.
void SyncFolder(const std::string& folder) {
  UniqueFd dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (dir.Get() >= 0) ::fsync(dir.Get());
}

std::optional<std::uintmax_t> EnvNumber(const char* name) {
  const char* value = std::getenv(name);
  if (!value || !*value) return std::nullopt;
  char* end = nullptr;
  const unsigned long long n = std::strtoull(value, &end, 10);
  if (*end) return std::nullopt;
  return static_cast<std::uintmax_t>(n);
}

std::uintmax_t FreeBytes(const std::string& folder) {
  if (const auto seam = EnvNumber("PARLANDA_TEST_FREE_BYTES")) return *seam;
  struct statvfs vfs {};
  if (::statvfs(folder.c_str(), &vfs) != 0) return UINTMAX_MAX;  // unknown: the write will tell
  return static_cast<std::uintmax_t>(vfs.f_bavail) * vfs.f_frsize;
}

std::uintmax_t SizeOf(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 ? static_cast<std::uintmax_t>(st.st_size) : 0;
}

struct CopyError {
  SendFailure failure = SendFailure::None;
  std::string detail;
};

// Writes `source` to the new file `part`, flushes it to the device and drops
// its cached pages.
CopyError WritePart(const std::string& source, const std::string& part, std::uintmax_t& done,
                    std::uintmax_t total, const SendProgress& progress) {
  UniqueFd in(::open(source.c_str(), O_RDONLY | O_CLOEXEC));
  if (in.Get() < 0) return {SendFailure::WriteFailed, source + ": " + SystemReason(errno)};
  UniqueFd out(::open(part.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644));
  if (out.Get() < 0) return {SendFailure::WriteFailed, SystemReason(errno)};
  std::vector<char> buffer(kChunk);
  for (;;) {
    if (QuitRequested()) return {SendFailure::Stopped, {}};
    const ssize_t got = ::read(in.Get(), buffer.data(), buffer.size());
    if (got < 0) {
      if (errno == EINTR) continue;
      return {SendFailure::WriteFailed, source + ": " + SystemReason(errno)};
    }
    if (got == 0) break;
    for (ssize_t at = 0; at < got;) {
      const ssize_t put = ::write(out.Get(), buffer.data() + at, static_cast<std::size_t>(got - at));
      if (put < 0) {
        if (errno == EINTR) continue;
        return {SendFailure::WriteFailed, SystemReason(errno)};
      }
      at += put;
    }
    done += static_cast<std::uintmax_t>(got);
    if (progress.bytes) progress.bytes(done, total);
  }
  if (::fsync(out.Get()) != 0) return {SendFailure::WriteFailed, SystemReason(errno)};
  // The next read of the file should come from the device, not from memory.
  ::posix_fadvise(out.Get(), 0, 0, POSIX_FADV_DONTNEED);
  if (const int error = out.Close(); error != 0) return {SendFailure::WriteFailed, SystemReason(error)};
  return {};
}

// Reads `part` back and compares it with `source` byte for byte.
CopyError ReadBack(const std::string& source, const std::string& part, std::uintmax_t& done,
                   std::uintmax_t total, const SendProgress& progress) {
  UniqueFd written(::open(part.c_str(), O_RDONLY | O_CLOEXEC));
  if (written.Get() < 0) return {SendFailure::WriteFailed, SystemReason(errno)};
  ::posix_fadvise(written.Get(), 0, 0, POSIX_FADV_DONTNEED);
  std::ifstream original(source, std::ios::binary);
  if (!original) return {SendFailure::WriteFailed, source + ": " + SystemReason(errno)};
  const bool corrupt = std::getenv("PARLANDA_TEST_CORRUPT_READBACK") != nullptr;
  std::vector<char> back(kChunk);
  std::vector<char> expected(kChunk);
  for (bool first = true;; first = false) {
    if (QuitRequested()) return {SendFailure::Stopped, {}};
    std::size_t have = 0;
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
    if (have != want || std::memcmp(back.data(), expected.data(), have) != 0)
      return {SendFailure::ReadBackDiffers, {}};
    if (have == 0) break;
    done += have;
    if (progress.bytes) progress.bytes(done, total);
  }
  return {};
}

// Removes its folder, with everything in it, when it goes.
struct FolderRemover {
  std::string folder;
  FolderRemover() = default;
  FolderRemover(const FolderRemover&) = delete;
  FolderRemover& operator=(const FolderRemover&) = delete;
  ~FolderRemover() {
    std::error_code ignored;
    if (!folder.empty()) std::filesystem::remove_all(folder, ignored);
  }
};

// Removes `names` from `folder`, ignoring failures (cleanup after a failure).
void RemoveAll(const std::string& folder, const std::vector<std::string>& names) {
  for (const std::string& name : names) ::unlink((folder + name).c_str());
}

}  // namespace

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
      if (point[i] == '\\' && i + 3 < point.size() && point[i + 1] >= '0' && point[i + 1] <= '3' && point[i + 2] >= '0' && point[i + 2] <= '7' &&
          point[i + 3] >= '0' && point[i + 3] <= '7') {
        decoded += static_cast<char>((point[i + 1] - '0') * 64 + (point[i + 2] - '0') * 8 +
                                     (point[i + 3] - '0'));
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
  std::string base = root;
  while (!base.empty() && base.back() == '/') base.pop_back();
  for (const std::string& point : MountPoints(mountinfo)) {
    const bool under = point.rfind("/media/", 0) == 0 || point.rfind("/run/media/", 0) == 0 ||
                       point.rfind("/mnt/", 0) == 0 || point == "/mnt" || point == "/media";
    if (!under || point.find("/../") != std::string::npos) continue;
    const std::string folder = WithSlash(base + point);
    const std::string voices = FindNameIgnoringCase(folder, "voices");
    const bool hasVoices = !voices.empty() && IsDirectory(folder + voices);
    if (!hasVoices && FindNameIgnoringCase(folder, "ttgo.bif").empty()) continue;
    if (std::find(devices.begin(), devices.end(), folder) == devices.end()) devices.push_back(folder);
  }
  return devices;
}

std::vector<std::string> ConnectedDevices() {
  std::string table = "/proc/self/mountinfo";
  std::string root;
  if (const char* seam = std::getenv("PARLANDA_TEST_MOUNTS"); seam && *seam) {
    root = seam;
    table = WithSlash(root) + "mountinfo";
  }
  std::ifstream in(table);
  std::stringstream text;
  text << in.rdbuf();
  return DevicesInMountTable(text.str(), root);
}

std::string FindNameIgnoringCase(const std::string& folder, const std::string& name) {
  const std::vector<std::string> all = AllNamesIgnoringCase(folder, name);
  for (const std::string& entry : all)
    if (entry == name) return entry;
  return all.empty() ? std::string() : all.front();
}

std::optional<std::string> VoicesFolderOf(const std::string& deviceFolder, bool create) {
  const std::string folder = WithSlash(deviceFolder);
  if (!IsDirectory(folder)) return std::nullopt;
  const std::string voices = FindNameIgnoringCase(folder, "voices");
  if (!voices.empty() && IsDirectory(folder + voices)) return folder + voices + "/";
  std::string own = folder.substr(0, folder.size() - 1);
  own = own.substr(own.rfind('/') + 1);
  if (SameIgnoringCase(own, "voices")) return folder;
  if (create && !FindNameIgnoringCase(folder, "ttgo.bif").empty() &&
      ::mkdir((folder + "voices").c_str(), 0755) == 0) {
    SyncFolder(folder);
    return folder + "voices/";
  }
  return std::nullopt;
}

std::optional<int> ChkNumberOf(const std::string& fileName) {
  if (fileName.size() < 9 || fileName.size() > 17) return std::nullopt;
  if (!SameIgnoringCase(fileName.substr(0, 4), "data") ||
      !SameIgnoringCase(fileName.substr(fileName.size() - 4), ".chk"))
    return std::nullopt;
  const std::string digits = fileName.substr(4, fileName.size() - 8);
  if (digits.empty() || digits.size() > 9) return std::nullopt;
  long long value = 0;
  for (char c : digits) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + (c - '0');
  }
  return static_cast<int>(value);
}

VifInfo ReadVif(const std::string& path) {
  VifInfo info;
  // Non-blocking, so that a FIFO in the way cannot hold the reader up.
  UniqueFd fd(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
  if (fd.Get() < 0) {
    info.present = errno != ENOENT;
    info.error = SystemReason(errno);
    return info;
  }
  info.present = true;
  struct stat st {};
  if (::fstat(fd.Get(), &st) != 0) {
    info.error = SystemReason(errno);
    return info;
  }
  if (!S_ISREG(st.st_mode)) {
    info.error = "not a regular file";
    return info;
  }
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
  return vif.readable && vif.lines == 7 && ChkNumberOf(vif.packName) != number;
}

std::vector<Voice> ListVoices(const std::string& voicesFolder) {
  const std::string folder = WithSlash(voicesFolder);
  std::vector<Voice> voices;
  const std::vector<std::string> names = Entries(folder);
  for (const std::string& name : names) {
    const auto number = ChkNumberOf(name);
    if (!number) continue;
    struct stat st {};
    if (::stat((folder + name).c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
    Voice voice;
    voice.number = *number;
    voice.chkName = name;
    voice.size = static_cast<std::uintmax_t>(st.st_size);
    voice.vifName = FindNameIgnoringCase(folder, name.substr(0, name.size() - 4) + ".vif");
    if (!voice.vifName.empty()) voice.vif = ReadVif(folder + voice.vifName);
    voices.push_back(voice);
  }
  std::stable_sort(voices.begin(), voices.end(),
                   [](const Voice& a, const Voice& b) { return a.number < b.number; });
  return voices;
}

const Voice* VoiceNumbered(const std::vector<Voice>& voices, int number) {
  for (const Voice& voice : voices)
    if (voice.number == number) return &voice;
  return nullptr;
}

std::optional<Voice> VoiceUsing(const std::string& voicesFolder, int number) {
  const std::string folder = WithSlash(voicesFolder);
  const std::vector<Voice> voices = ListVoices(folder);
  if (const Voice* voice = VoiceNumbered(voices, number)) return *voice;
  const std::string vif = FindNameIgnoringCase(folder, "data" + std::to_string(number) + ".vif");
  if (vif.empty()) return std::nullopt;
  Voice lone;
  lone.number = number;
  lone.vifName = vif;
  lone.size = SizeOf(folder + vif);
  lone.vif = ReadVif(folder + vif);
  return lone;
}

std::optional<int> NextFreeNumber(const std::string& voicesFolder) {
  const std::string folder = WithSlash(voicesFolder);
  const std::vector<Voice> voices = ListVoices(folder);
  const std::vector<std::string> names = Entries(folder);
  for (int n = kFirstFreeNumber; n <= kLastNumber; ++n) {
    if (VoiceNumbered(voices, n)) continue;
    const std::string vif = "data" + std::to_string(n) + ".vif";
    if (std::none_of(names.begin(), names.end(),
                     [&](const std::string& name) { return SameIgnoringCase(name, vif); }))
      return n;
  }
  return std::nullopt;
}

PackCheck CheckPack(const std::string& viftool, const std::string& pack) {
  PackCheck check;
  const ToolRun tool = RunTool(viftool, {"info", pack});
  const std::string& out = tool.result.output;
  check.stopped = tool.stopped;
  const bool saysIndex = out.find("index: yes, agrees") != std::string::npos;
  const bool saysPlain = out.find("index: none") != std::string::npos;
  const bool saysDisagree = out.find("index: yes, does not agree") != std::string::npos;
  check.reason = tool.result.lastErrorLine;
  if (!tool.result.started) return check;
  if (tool.result.Succeeded() && saysIndex) {
    check.state = PackState::Indexed;
  } else if (tool.result.Succeeded() && saysPlain) {
    check.state = PackState::Plain;
  } else if (saysDisagree) {
    check.state = PackState::Disagrees;
  } else {
    check.state = PackState::Bad;
  }
  return check;
}

std::string VifBeside(const std::string& pack) {
  const std::string folder = ExtractFilePath(pack);
  std::string base = ExtractFileName(pack);
  const auto dot = base.rfind('.');
  if (dot != std::string::npos) base.erase(dot);
  const std::string name = FindNameIgnoringCase(folder.empty() ? "./" : folder, base + ".vif");
  return name.empty() ? std::string() : folder + name;
}

SendResult SendVoice(const SendRequest& request, const SendProgress& progress) {
  SendResult result;
  FolderRemover indexWork;
  auto step = [&](const std::string& text) {
    if (progress.step) progress.step(text);
  };
  const std::string folder = WithSlash(request.voicesFolder);
  const std::string number = std::to_string(request.number);
  const std::string chkTarget = "data" + number + ".chk";
  const std::string vifTarget = "data" + number + ".vif";

  if (request.vif.empty() || !FileExists(request.vif)) {
    result.failure = SendFailure::MissingVif;
    result.file = request.vif;
    return result;
  }
  // A file is never replaced by itself: the copy would read what it removes.
  for (const auto& [source, target] : {std::pair{request.pack, chkTarget}, std::pair{request.vif, vifTarget}}) {
    struct stat from {};
    if (::stat(source.c_str(), &from) != 0) continue;
    for (const std::string& old : AllNamesIgnoringCase(folder, target)) {
      struct stat to {};
      if (::stat((folder + old).c_str(), &to) == 0 && to.st_dev == from.st_dev && to.st_ino == from.st_ino) {
        result.failure = SendFailure::SameFile;
        result.file = folder + old;
        return result;
      }
    }
  }
  if (!request.replace) {
    if (auto used = VoiceUsing(folder, request.number)) {
      result.failure = SendFailure::NumberUsed;
      result.usedBy = std::move(used);
      return result;
    }
  }

  step("Controllo del pacchetto " + ExtractFileName(request.pack));
  const PackCheck check = CheckPack(request.viftool, request.pack);
  if (check.stopped) {
    result.failure = SendFailure::Stopped;
    return result;
  }
  if (check.state == PackState::Bad || check.state == PackState::Disagrees) {
    result.failure = check.state == PackState::Bad ? SendFailure::BadPack : SendFailure::Disagrees;
    result.detail = check.reason;
    return result;
  }

  // A plain chained pack gets its index: the pack tool splits it into its
  // streams and joins them again, every stream kept as it is.
  std::string chkSource = request.pack;
  if (check.state == PackState::Plain) {
    step("Indicizzazione del pacchetto");
    const std::string work = WithSlash(request.scratch) + "device/";
    indexWork.folder = work;
    if (!EnsureFolder(work)) {
      result.failure = SendFailure::IndexFailed;
      result.detail = work + ": " + SystemReason(errno);
      return result;
    }
    ToolRun tool = RunTool(request.viftool, {"split", request.pack}, work);
    if (tool.result.Succeeded() && !tool.stopped) {
      const VifInfo vif = ReadVif(request.vif);
      tool = RunTool(request.viftool, {"join", number, vif.readable ? vif.name : "voice", "joined.vif"},
                     work);
    }
    if (tool.stopped) {
      result.failure = SendFailure::Stopped;
      return result;
    }
    chkSource = work + chkTarget;
    if (!tool.result.Succeeded() || !FileExists(chkSource)) {
      result.failure = SendFailure::IndexFailed;
      result.detail = tool.result.lastErrorLine;
      return result;
    }
    result.indexed = true;
  }

  const std::uintmax_t chkSize = SizeOf(chkSource);
  const std::uintmax_t vifSize = SizeOf(request.vif);
  result.needed = chkSize + vifSize;
  result.available = FreeBytes(folder);
  if (result.needed > result.available) {
    result.failure = SendFailure::NoSpace;
    return result;
  }

  // The new files wait under temporary names until both are on the device
  // and read back whole; the voice they replace waits under one too, until
  // the new names are in place.
  const std::vector<std::pair<std::string, std::string>> files = {{chkSource, chkTarget},
                                                                  {request.vif, vifTarget}};
  std::vector<std::string> parts;
  const std::uintmax_t total = 2 * result.needed;
  std::uintmax_t done = 0;
  auto fail = [&](const CopyError& error, const std::string& file) {
    RemoveAll(folder, parts);
    SyncFolder(folder);
    result.failure = error.failure;
    result.detail = error.detail;
    result.file = folder + file;
    return result;
  };
  for (const auto& [source, target] : files) {
    step("Scrittura di " + target);
    parts.push_back(kPartPrefix + target + ".part");
    ::unlink((folder + parts.back()).c_str());  // one a killed run left behind
    const CopyError error = WritePart(source, folder + parts.back(), done, total, progress);
    if (error.failure != SendFailure::None) return fail(error, target);
  }
  SyncFolder(folder);
  for (std::size_t i = 0; i < files.size(); ++i) {
    step("Verifica di " + files[i].second);
    const CopyError error = ReadBack(files[i].first, folder + parts[i], done, total, progress);
    if (error.failure != SendFailure::None) return fail(error, files[i].second);
  }

  // The voice that used the number: every spelling of its two names.
  std::vector<std::pair<std::string, std::string>> kept;  // old name, waiting name
  for (const std::string& target : {chkTarget, vifTarget}) {
    for (const std::string& old : AllNamesIgnoringCase(folder, target)) {
      const std::string waiting = kPartPrefix + old + ".old";
      ::unlink((folder + waiting).c_str());
      if (::rename((folder + old).c_str(), (folder + waiting).c_str()) != 0) {
        const int error = errno;
        for (const auto& [name, moved] : kept) ::rename((folder + moved).c_str(), (folder + name).c_str());
        return fail({SendFailure::WriteFailed, SystemReason(error)}, old);
      }
      kept.emplace_back(old, waiting);
    }
  }
  for (std::size_t i = 0; i < files.size(); ++i) {
    if (::rename((folder + parts[i]).c_str(), (folder + files[i].second).c_str()) != 0) {
      const int error = errno;
      for (std::size_t j = 0; j < i; ++j) ::unlink((folder + files[j].second).c_str());
      for (const auto& [name, moved] : kept) ::rename((folder + moved).c_str(), (folder + name).c_str());
      return fail({SendFailure::WriteFailed, SystemReason(error)}, files[i].second);
    }
  }
  SyncFolder(folder);
  for (const auto& [name, moved] : kept) ::unlink((folder + moved).c_str());
  SyncFolder(folder);
  result.written = {folder + chkTarget, folder + vifTarget};
  return result;
}

RemoveResult RemoveVoice(const std::string& voicesFolder, int number) {
  RemoveResult result;
  const std::string folder = WithSlash(voicesFolder);
  for (const std::string ext : {".chk", ".vif"}) {
    const std::string name = "data" + std::to_string(number) + ext;
    const std::vector<std::string> found = AllNamesIgnoringCase(folder, name);
    if (found.empty()) result.missing.push_back(name);
    for (const std::string& entry : found) {
      if (::unlink((folder + entry).c_str()) != 0) {
        result.error = folder + entry + ": " + SystemReason(errno);
        return result;
      }
      result.removed.push_back(entry);
    }
  }
  SyncFolder(folder);
  return result;
}

}  // namespace device
