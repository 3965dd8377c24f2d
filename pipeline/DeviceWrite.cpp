// Writing onto the card: the verified copy of a send, the repair of an
// interrupted one, and removing a voice.
#include "DeviceWrite.h"

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>

#include "Catalogue.h"
#include "DeviceFinding.h"
#include "Devices.h"
#include "Files.h"
#include "SendRecord.h"
#include "SystemReason.h"
#include "Text.h"
#include "UniqueFd.h"
#include "Workspace.h"

namespace device {

namespace {

constexpr std::size_t kChunk = 1 << 20;

bool Exists(const std::string& path) { return sys::StatusOf(path, true).exists; }

// A regular file itself, not a link to one.
bool IsRegular(const std::string& path) { return sys::StatusOf(path, true).regular; }

bool QuitRequested() { return CurrentRunnerHost().QuitRequested(); }

bool StopAsked(const SendProgress& progress) { return progress.stop ? progress.stop() : QuitRequested(); }

// Whether this flush is the one PARLANDA_TEST_FAIL_FLUSH asks to fail.
bool FlushFailsHere() {
  static std::atomic<long> flushes{0};
  const char* seam = std::getenv("PARLANDA_TEST_FAIL_FLUSH");
  const long count = ++flushes;
  if (!seam || !*seam || std::atol(seam) != count) return false;
  errno = EIO;
  return true;
}

// Writes a file's bytes to the card; false with errno set when the card
// reports an error.
bool Flush(int fd) { return !FlushFailsHere() && sys::SyncFile(fd); }

// Makes the names made or changed in `folder` reach the card; false with
// errno set when the card reports an error.
bool FlushFolder(const std::string& folder) { return !FlushFailsHere() && sys::SyncFolder(folder); }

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
  if (space.unit == 0) space.unit = 1;
  return space;
}

// What a file of `bytes` takes on a card that allocates `unit` at a time.
std::uintmax_t InUnits(std::uintmax_t bytes, std::uintmax_t unit) {
  return (bytes + unit - 1) / unit * unit;
}

std::uintmax_t SizeOf(const std::string& path) { return sys::StatusOf(path).size; }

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
    if (StopAsked(progress)) return {SendFailure::Stopped, {}};
    const ssize_t got = ::read(in.Get(), buffer.data(), buffer.size());
    if (got < 0) {
      if (errno == EINTR) continue;
      return {SendFailure::WriteFailed, source + ": " + SystemReason(errno)};
    }
    if (got == 0) break;
    for (ssize_t at = 0; at < got;) {
      const ssize_t put = sys::Write(out.Get(), buffer.data() + at, static_cast<std::size_t>(got - at));
      if (put < 0) {
        if (errno == EINTR) continue;
        return {SendFailure::WriteFailed, SystemReason(errno)};
      }
      at += put;
    }
    done += static_cast<std::uintmax_t>(got);
    if (progress.bytes) progress.bytes(done, total);
  }
  if (!Flush(out.Get())) return {SendFailure::WriteFailed, SystemReason(errno)};
  // The next read of the file should come from the device, not from memory.
  sys::DropCachedPages(out.Get());
  if (const int error = out.Close(); error != 0) return {SendFailure::WriteFailed, SystemReason(error)};
  return {};
}

// Reads `part` back and compares it with `source` byte for byte, taking the
// digest of what was read.
CopyError ReadBack(const std::string& source, const std::string& part, std::uintmax_t& done,
                   std::uintmax_t total, const SendProgress& progress, Digest& digest) {
  UniqueFd written(sys::OpenRead(part));
  if (written.Get() < 0) return {SendFailure::WriteFailed, SystemReason(errno)};
  sys::DropCachedPages(written.Get());
  std::ifstream original(source, std::ios::binary);
  if (!original) return {SendFailure::WriteFailed, source + ": " + SystemReason(errno)};
  const bool corrupt = std::getenv("PARLANDA_TEST_CORRUPT_READBACK") != nullptr;
  std::vector<char> back(kChunk);
  std::vector<char> expected(kChunk);
  for (bool first = true;; first = false) {
    if (StopAsked(progress)) return {SendFailure::Stopped, {}};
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
    digest.Add(back.data(), have);
    done += have;
    if (progress.bytes) progress.bytes(done, total);
  }
  return {};
}

// Removes the regular files `names` from `folder`, ignoring failures
// (cleanup after a failure).
void RemoveAll(const std::string& folder, const std::vector<std::string>& names) {
  for (const std::string& name : names) {
    if (IsRegular(folder + name)) sys::RemoveFile(folder + name);
  }
}


std::string ReadSmallFile(const std::string& path, std::size_t limit) {
  std::ifstream in(path, std::ios::binary);
  std::string text(limit, '\0');
  in.read(text.data(), static_cast<std::streamsize>(limit));
  text.resize(static_cast<std::size_t>(in.gcount()));
  return text;
}

// The digest of a whole file; nullopt when it cannot be read.
std::optional<std::uint64_t> DigestOf(const std::string& path) {
  UniqueFd in(sys::OpenRead(path));
  if (in.Get() < 0) return std::nullopt;
  Digest digest;
  std::vector<char> buffer(kChunk);
  for (;;) {
    const ssize_t got = ::read(in.Get(), buffer.data(), buffer.size());
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return std::nullopt;
    if (got == 0) return digest.Value();
    digest.Add(buffer.data(), static_cast<std::size_t>(got));
  }
}

// What the repair needs to know of the voices folder: every entry, and the
// digests of the files the record says were written, where their sizes agree.
FolderState StateOf(const std::string& folder, const std::optional<SendRecord>& record) {
  FolderState state;
  for (const std::string& name : sys::FolderEntries(folder)) {
    const sys::Status st = sys::StatusOf(folder + name, true);
    if (!st.exists) continue;
    state[name] = {st.regular, static_cast<std::uintmax_t>(st.size), std::nullopt};
  }
  if (!record) return state;
  for (const NewFile& file : record->fresh) {
    const auto it = state.find(file.name);
    if (it != state.end() && it->second.regular && it->second.size == file.size)
      it->second.digest = DigestOf(folder + file.name);
  }
  return state;
}

// Writes the record under its own name, on the card, with the folder; 0 or
// the errno of the failure.
int WriteRecord(const std::string& folder, const SendRecord& record) {
  const std::string text = RecordText(record);
  const std::string fresh = folder + kRecordNewName;
  if (IsRegular(fresh)) sys::RemoveFile(fresh);
  UniqueFd out(sys::CreateNew(fresh));
  if (out.Get() < 0) return errno;
  for (std::size_t at = 0; at < text.size();) {
    const ssize_t put = sys::Write(out.Get(), text.data() + at, text.size() - at);
    if (put < 0 && errno == EINTR) continue;
    if (put < 0) {
      const int error = errno;
      out.Reset();
      sys::RemoveFile(fresh);
      return error;
    }
    at += static_cast<std::size_t>(put);
  }
  int error = Flush(out.Get()) ? out.Close() : errno;
  out.Reset();
  if (error == 0 && !sys::MoveReplacing(fresh, folder + kRecordName)) error = errno;
  if (error != 0) {
    sys::RemoveFile(fresh);
    return error;
  }
  if (!FlushFolder(folder)) {
    error = errno;
    sys::RemoveFile(folder + kRecordName);
    return error;
  }
  return 0;
}

// Carries out the repair PlanRepair decides; with `undo` the send is undone
// even when its new pair is whole.
RepairResult Repair(const std::string& voicesFolder, bool undo) {
  RepairResult repair;
  const std::string folder = WithSlash(voicesFolder);
  std::optional<std::string> text;
  const sys::Status recordStatus = sys::StatusOf(folder + kRecordName, true);
  if (recordStatus.exists) {
    if (!recordStatus.regular) {
      repair.recordUnreadable = repair.recordKept = true;
      return repair;
    }
    text = ReadSmallFile(folder + kRecordName, 64 * 1024);
  }
  const RepairPlan plan = PlanRepair(text, StateOf(folder, text ? ParseRecord(*text) : std::nullopt), undo);
  repair.send = plan.send == RepairPlan::Send::Finished ? RepairResult::Send::Finished
                : plan.send == RepairPlan::Send::Undone ? RepairResult::Send::Undone
                                                        : RepairResult::Send::None;
  repair.voiceNames = plan.voiceNames;
  repair.leftAlone = plan.leftAlone;
  repair.taken = plan.taken;
  repair.recordUnreadable = plan.recordUnreadable;

  auto failed = [&](const std::string& path) {
    repair.error = path + ": " + SystemReason(errno);
    return false;
  };
  auto run = [&](const std::vector<RepairStep>& steps) {
    for (const RepairStep& step : steps) {
      const std::string path = folder + step.name;
      // Nothing that is not a regular file is moved or removed, even if
      // it turned into one since the folder was read.
      if (!IsRegular(path)) {
        errno = EINVAL;
        return failed(path);
      }
      if (step.kind == RepairStep::Kind::Remove) {
        const std::uintmax_t size = sys::StatusOf(path, true).size;
        if (!sys::RemoveFile(path)) return failed(path);
        repair.removed.push_back(step.name);
        repair.freedBytes += size;
      } else {
        if (!sys::RenameNoReplace(path, folder + step.to)) return failed(path);
        repair.restored.push_back(step.to);
      }
    }
    return true;
  };

  bool ok = run(plan.recordSteps);
  if (text) {
    if (ok && !plan.recordSteps.empty() && !FlushFolder(folder)) ok = failed(folder);
    if (ok && plan.removeRecord && !sys::RemoveFile(folder + kRecordName)) ok = failed(folder + kRecordName);
    repair.recordKept = !(ok && plan.removeRecord);
    if (!repair.recordKept && !FlushFolder(folder)) {
      // Removed but maybe not on the card: the next job finds it again and
      // decides the same way.
      ok = failed(folder);
    }
  }
  if (ok && !repair.recordKept && !plan.sweep.empty()) {
    ok = run(plan.sweep);
    if (!FlushFolder(folder) && ok) failed(folder);
  }
  return repair;
}

}  // namespace

RepairResult RepairVoicesFolder(const std::string& voicesFolder) { return Repair(voicesFolder, false); }

bool HasSendRecord(const std::string& voicesFolder) { return Exists(WithSlash(voicesFolder) + kRecordName); }

// ---- Sending ----------------------------------------------------------------

namespace {

bool WriteWholeFile(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  out.close();
  return static_cast<bool>(out);
}

// Raises the signal PARLANDA_TEST_SIGNAL_AT_RENAME asks for after rename `k`.
void SignalSeam(int k) {
  const char* seam = std::getenv("PARLANDA_TEST_SIGNAL_AT_RENAME");
  if (!seam || !*seam) return;
  int signal = 0;
  int at = -1;
  if (std::sscanf(seam, "%d:%d", &signal, &at) == 2 && at == k && signal > 0) ::raise(signal);
}

// A name that keeps a send of `number` from starting: the record of an
// earlier send, or a file an earlier send set aside under the name a file
// of that number would wait under. Empty when there is none.
std::string InTheWayOfSend(const std::string& folder, int number) {
  if (HasSendRecord(folder)) return kRecordName;
  for (const std::string& name : NamesOfVoice(folder, number))
    if (Exists(folder + WaitingOf(name))) return WaitingOf(name);
  return std::string();
}

std::string Joined(const std::vector<std::string>& a, const std::vector<std::string>& b) {
  std::string text;
  for (const auto* names : {&a, &b})
    for (const std::string& name : *names) text += (text.empty() ? "" : ", ") + name;
  return text;
}

bool SameFileAs(const std::string& a, const std::string& path) { return sys::SameFile(a, path); }

// Whether some part of the absolute `path` is spelled as no entry of its
// folder is: the file system found it by folding case.
bool FoundByFoldingCase(const std::string& path) {
  std::string parent = "/";
  std::size_t at = 1;
  while (at < path.size()) {
    std::size_t end = path.find('/', at);
    if (end == std::string::npos) end = path.size();
    const std::string part = path.substr(at, end - at);
    if (!part.empty()) {
      const std::vector<std::string> names = sys::FolderEntries(parent);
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
  if (ra.empty() || rb.empty() || !SameNameIgnoringCase(ra, rb)) return false;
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
  other.workFolder.clear();
}

PreparedSend::~PreparedSend() {
  if (!workFolder.empty()) sys::RemoveTree(workFolder);
}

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
  // What an earlier send left and no repair could clear stays as it is.
  if (const std::string in = InTheWayOfSend(folder, request.number); !in.empty()) {
    result.failure = HasSendRecord(folder) ? SendFailure::Unrepaired : SendFailure::LeftAside;
    result.file = folder + in;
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
    if (!sys::StatusOf(source).exists) continue;
    const std::string name = ExtractFileName(source);
    const auto n = ChkNumberOf(name) ? ChkNumberOf(name) : VifNumberOf(name);
    const std::string sourceFolder = ExtractFilePath(source).empty() ? std::string(".") : ExtractFilePath(source);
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
  auto upper = [](const std::string& name) { return name.size() >= 3 && name.back() >= 'A' && name.back() <= 'Z'; };
  prepared.chkTarget = !keptChk.empty() ? keptChk
                       : !keptVif.empty() ? keptVif.substr(0, keptVif.size() - 4) + (upper(keptVif) ? ".CHK" : ".chk")
                                          : "data" + number + ".chk";
  prepared.vifTarget = !keptVif.empty() ? keptVif
                       : !keptChk.empty() ? keptChk.substr(0, keptChk.size() - 4) + (upper(keptChk) ? ".VIF" : ".vif")
                                          : "data" + number + ".vif";

  step(Fill(Tr("Controllo del pacchetto %1"), {ExtractFileName(request.pack)}));
  const PackCheck check = CheckPack(request.viftool, request.pack);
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
    ToolRun tool = RunPackTool(request.viftool, {"split", request.pack}, where);
    if (tool.result.Succeeded() && !tool.stopped)
      tool = RunPackTool(request.viftool, {"join", number, description.name.empty() ? "voice" : description.name, "joined.vif"},
                     where);
    if (tool.stopped) {
      result.failure = SendFailure::Stopped;
      return prepared;
    }
    prepared.chkSource = where + "data" + number + ".chk";
    if (!tool.result.Succeeded() || !FileExists(prepared.chkSource)) {
      result.failure = SendFailure::IndexFailed;
      result.detail = tool.result.lastErrorLine;
      return prepared;
    }
    result.indexed = true;
  }

  // A description that names its pack names the pack it goes with.
  prepared.vifSource = request.vif;
  if (SizeOf(request.vif) <= 64 * 1024) {
    const std::string renamed = DescriptionNamingPack(ReadSmallFile(request.vif, 64 * 1024), prepared.chkTarget);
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
  result.needed = InUnits(SizeOf(prepared.chkSource), space.unit) + InUnits(SizeOf(prepared.vifSource), space.unit) +
                  InUnits(256, space.unit);
  result.available = space.available;
  if (result.needed > result.available) {
    result.failure = SendFailure::NoSpace;
    std::uintmax_t replaced = 0;
    for (const std::string& name : taken) replaced += InUnits(SizeOf(folder + name), space.unit);
    result.roomIfRemoved = request.replace && replaced > 0 && result.needed <= result.available + replaced;
  }
  return prepared;
}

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
  const std::uintmax_t total = 2 * (SizeOf(prepared.chkSource) + SizeOf(prepared.vifSource));
  std::uintmax_t done = 0;
  auto fail = [&](const CopyError& error, const std::string& file) {
    RemoveAll(folder, parts);
    FlushFolder(folder);
    result.failure = error.failure;
    result.detail = error.detail;
    result.file = folder + file;
    return result;
  };
  if (const std::string in = InTheWayOfSend(folder, prepared.number); !in.empty())
    return fail({HasSendRecord(folder) ? SendFailure::Unrepaired : SendFailure::LeftAside, {}}, in);
  for (const auto& [source, target] : files) {
    step(Fill(Tr("Scrittura di %1"), {target}));
    parts.push_back(PartOf(target));
    if (IsRegular(folder + parts.back())) sys::RemoveFile(folder + parts.back());  // a killed run's
    const CopyError error = WritePart(source, folder + parts.back(), done, total, progress);
    if (error.failure != SendFailure::None) return fail(error, target);
  }
  if (!FlushFolder(folder)) return fail({SendFailure::WriteFailed, SystemReason(errno)}, {});
  SendRecord record;
  record.number = prepared.number;
  for (std::size_t i = 0; i < files.size(); ++i) {
    step(Fill(Tr("Verifica di %1"), {files[i].second}));
    Digest digest;
    const CopyError error = ReadBack(files[i].first, folder + parts[i], done, total, progress, digest);
    if (error.failure != SendFailure::None) return fail(error, files[i].second);
    record.fresh.push_back({files[i].second, SizeOf(folder + parts[i]), digest.Value()});
  }
  if (StopAsked(progress)) return fail({SendFailure::Stopped, {}}, files[0].second);

  // Every file of the number moves aside; nothing that is not a plain file
  // is touched.
  for (const std::string& old : NamesOfVoice(folder, prepared.number)) {
    if (!IsRegular(folder + old)) return fail({SendFailure::InTheWay, {}}, old);
    record.old.push_back(old);
  }
  if (const int error = WriteRecord(folder, record); error != 0)
    return fail({SendFailure::WriteFailed, SystemReason(error)}, kRecordName);

  // From here on the renames run to their end: a stop waits for them. A
  // step that fails undoes the send as the next job would, from the record.
  int renames = 0;
  SignalSeam(renames);
  auto undo = [&](int error, const std::string& file) {
    parts.clear();
    const RepairResult undone = Repair(folder, true);
    result.failure = undone.recordKept ? SendFailure::UndoFailed : SendFailure::WriteFailed;
    result.detail = SystemReason(error);
    result.file = folder + file;
    result.undoDetail = !undone.error.empty() ? undone.error : Joined(undone.taken, undone.leftAlone);
    return result;
  };
  for (const std::string& old : record.old) {
    if (!sys::MoveReplacing(folder + old, folder + WaitingOf(old))) return undo(errno, old);
    SignalSeam(++renames);
  }
  // The files set aside are on the card before any new one takes a name.
  if (!FlushFolder(folder)) return undo(errno, {});
  for (std::size_t i = 0; i < files.size(); ++i) {
    if (!sys::RenameNoReplace(folder + parts[i], folder + files[i].second)) return undo(errno, files[i].second);
    SignalSeam(++renames);
  }
  if (!FlushFolder(folder)) return undo(errno, {});
  parts.clear();

  // The new pair is in place on the card: what is left is clearing away.
  result.written = {folder + prepared.chkTarget, folder + prepared.vifTarget};
  auto notConcluded = [&](const std::string& path) {
    result.failure = SendFailure::NotConcluded;
    result.file = path;
    result.detail = SystemReason(errno);
    return result;
  };
  for (const std::string& old : record.old)
    if (!sys::RemoveFile(folder + WaitingOf(old))) return notConcluded(folder + WaitingOf(old));
  if (!FlushFolder(folder)) return notConcluded(folder);
  if (!sys::RemoveFile(folder + kRecordName)) return notConcluded(folder + kRecordName);
  if (!FlushFolder(folder)) return notConcluded(folder);
  if (StopAsked(progress)) result.failure = SendFailure::Stopped;
  return result;
}

SendResult SendVoice(const SendRequest& request, const SendProgress& progress) {
  PreparedSend prepared = PrepareSend(request, progress);
  return FinishSend(prepared, progress);
}

RemoveResult RemoveVoice(const std::string& voicesFolder, int number) {
  RemoveResult result;
  const std::string folder = WithSlash(voicesFolder);
  const std::vector<std::string> names = NamesOfVoice(folder, number);
  for (const bool chk : {true, false}) {
    bool found = false;
    for (const std::string& name : names) {
      if (chk != ChkNumberOf(name).has_value()) continue;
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
    if (!found) result.missing.push_back("data" + std::to_string(number) + (chk ? ".chk" : ".vif"));
  }
  if (!FlushFolder(folder)) result.error = folder + ": " + SystemReason(errno);
  return result;
}

}  // namespace device
