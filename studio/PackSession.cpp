// Opening, replacing and saving a voice pack in the studio.
#include "PackSession.h"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <system_error>

#include "Catalogue.h"
#include "PromptTable.h"
#include "SystemReason.h"
#include "Workspace.h"

namespace {

// Keeps an open voice pack as a scratch folder of WAV files, one per prompt. Open decodes the pack
// into it, replaced_ holds the positions whose file has been replaced, and Save passes those files
// with the pack at path_ to ReplacePrompts. A second folder, keep_, holds replaced takes until a
// save: KeepReplaced copies them there beside the pack's path, and FindKept and TakeKept bring
// them back into a session.
void RemoveFolder(const std::string& folder) {
  std::error_code ec;
  if (!folder.empty()) std::filesystem::remove_all(folder, ec);  // links inside are removed, not followed
}

}  // namespace

PackSession::~PackSession() { Close(); }

// Closes this session first, which deletes its scratch folder. The other's scratch_ must end up
// empty, or its destructor would delete the folder taken over here.
PackSession& PackSession::operator=(PackSession&& other) noexcept {
  if (this == &other) return *this;
  Close();
  path_ = std::move(other.path_);
  scratch_ = std::move(other.scratch_);
  replaced_ = std::move(other.replaced_);
  keep_ = std::move(other.keep_);
  other.path_.clear();
  other.scratch_.clear();
  other.replaced_.clear();
  return *this;
}

// The old session is closed before anything is read, so a failed opening leaves none open. A stop
// also returns false, but with error empty, which tells it from a failure.
bool PackSession::Open(const std::string& packPath, const std::string& scratch, std::string& error,
                       const std::function<void(int)>& decoded, const std::function<bool()>& stop) {
  Close();
  error.clear();
  PackPrompts pack;
  if (!ReadPackPrompts(packPath, pack, error)) return false;
  const std::string folder = WithSlash(scratch);
  RemoveFolder(folder);
  std::error_code ec;
  std::filesystem::create_directories(folder, ec);
  if (ec) {
    error = folder + ": " + SystemReason(ec);
    return false;
  }
  // Each prompt's stream as an Ogg file, decoded once into a WAV named for
  // its prompt, so that the rows, the waveform and playback read it as a take.
  const std::string ogg = folder + ".prompt.ogg";
  for (int k = 1; k <= kPromptCount && error.empty(); ++k) {
    if (stop && stop()) break;
    const std::string& stream = pack.streams[static_cast<size_t>(k - 1)];
    {
      std::ofstream out(ogg, std::ios::binary | std::ios::trunc);
      out.write(stream.data(), static_cast<std::streamsize>(stream.size()));
      out.close();
      if (!out) error = ogg + ": " + SystemReason(errno);
    }
    if (error.empty() && !PrepareRecording(ogg, folder + WavName(k), PrepareOptions{}, error))
      error = OggName(k) + ": " + error;
    std::filesystem::remove(ogg, ec);
    if (error.empty() && decoded) decoded(k);
    // path_ and scratch_ are set only once the last prompt is decoded; leaving the loop any
    // earlier removes the folder below.
    if (k == kPromptCount && error.empty()) {
      path_ = packPath;
      scratch_ = folder;
      return true;
    }
  }
  RemoveFolder(folder);
  return false;
}

bool PackSession::Save(const std::string& outPath, const PrepareOptions& prepare, std::string& error) {
  if (!IsOpen()) {
    error = Tr("nessuna voce aperta");
    return false;
  }
  std::map<int, std::string> recordings;
  for (int k : replaced_) recordings[k] = scratch_ + WavName(k);
  const std::string work = scratch_ + "lavoro/";
  std::error_code ec;
  std::filesystem::create_directories(work, ec);
  if (ec) {
    error = work + ": " + SystemReason(ec);
    return false;
  }
  ReplaceOptions options;
  options.prepare = prepare;
  ReplaceReport report;
  const bool saved = ReplacePrompts(path_, recordings, options, work, outPath, report, error);
  RemoveFolder(work);
  if (saved) {
    // After a failed save both the marks and the kept takes stay, so it can be tried again.
    replaced_.clear();
    DropKept();
  }
  return saved;
}

namespace {
constexpr char kKeptRecord[] = "voce.txt";
}

// Without a keep folder or an open pack there is nothing to do, and that counts as success. The
// pack's path is written before the take, since FindKept ignores takes without it.
bool PackSession::KeepReplaced(int position, std::string& error) {
  if (keep_.empty() || !IsOpen()) return true;
  namespace fs = std::filesystem;
  const std::string folder = WithSlash(keep_);
  std::error_code ec;
  fs::create_directories(folder, ec);
  const std::string record = folder + kKeptRecord;
  // Each file is written under this name and then renamed, so that a half-written one does not
  // appear under its final name.
  const std::string staged = folder + ".nuovo";
  {
    std::ofstream out(staged, std::ios::binary | std::ios::trunc);
    out << path_ << '\n';
    out.close();
    if (!out) ec = std::error_code(errno ? errno : EIO, std::generic_category());
  }
  if (!ec) fs::rename(staged, record, ec);
  const std::string kept = folder + WavName(position);
  if (!ec) fs::copy_file(scratch_ + WavName(position), staged, fs::copy_options::overwrite_existing, ec);
  if (!ec) fs::rename(staged, kept, ec);
  if (ec) {
    fs::remove(staged, ec);
    error = folder + ": " + SystemReason(ec);
    return false;
  }
  return true;
}

// Works from the folder alone, with no open pack; a record without a single take counts as nothing
// kept.
bool PackSession::FindKept(const std::string& keepFolder, std::string& packPath, std::set<int>& positions) {
  const std::string folder = WithSlash(keepFolder);
  std::ifstream in(folder + kKeptRecord, std::ios::binary);
  if (!in || !std::getline(in, packPath) || packPath.empty()) return false;
  positions.clear();
  std::error_code ec;
  for (int k = 1; k <= kPromptCount; ++k)
    if (std::filesystem::is_regular_file(folder + WavName(k), ec)) positions.insert(k);
  return !positions.empty();
}

// Needs an open pack, as the takes go into scratch_. Marking each position lets Save include it;
// those copied before a failure stay marked.
bool PackSession::TakeKept(const std::set<int>& positions, std::string& error) {
  std::error_code ec;
  for (int k : positions) {
    std::filesystem::copy_file(WithSlash(keep_) + WavName(k), scratch_ + WavName(k),
                               std::filesystem::copy_options::overwrite_existing, ec);
    if (ec) {
      error = WavName(k) + ": " + SystemReason(ec);
      return false;
    }
    replaced_.insert(k);
  }
  return true;
}

void PackSession::DropKept() {
  if (!keep_.empty()) RemoveFolder(WithSlash(keep_));
}

// Leaves keep_ and its folder alone, so kept takes outlast the session. Closing twice does no
// harm, as an empty scratch_ is skipped.
void PackSession::Close() {
  RemoveFolder(scratch_);
  path_.clear();
  scratch_.clear();
  replaced_.clear();
}
