// Finding the recordings of a voice.
#include "RecordingSet.h"

#include "Catalogue.h"
#include "Files.h"
#include "Workspace.h"

namespace {

// Up to this many missing files are all named; of more, the first ones.
constexpr std::size_t kNamedAtMost = 12;
// Being lower than kNamedAtMost, it keeps a shortened list from ending in a tiny remainder: 13
// names give ten and a count of 3, the smallest there can be.
constexpr std::size_t kNamedOfMore = 10;

}  // namespace

// `why` is written only for Unreadable; for the other two states the caller's string keeps what it
// held.
RecordingState RecordingStateOf(const std::string& path, std::string* why) {
  try {
    return FileHasContent(path) ? RecordingState::Present : RecordingState::Missing;
  } catch (const FileError& error) {
    if (why) *why = error.what();
    return RecordingState::Unreadable;
  }
}

bool RecordingPresent(const std::string& path) {
  return RecordingStateOf(path) != RecordingState::Missing;
}

// Probes both names of every position before choosing, since the choice depends on the totals of
// the two schemes.
RecordingSet FindRecordingSet(const std::string& folder) {
  RecordingSet set;
  set.folder = WithSlash(folder);
  std::array<RecordingState, kPromptCount> named{};
  std::array<RecordingState, kPromptCount> numbered{};
  std::string namedPath;
  std::string namedReason;
  int namedThere = 0;
  int numberedThere = 0;
  for (int k = 1; k <= kPromptCount; ++k) {
    const std::string numberedFile = set.folder + NumberedName(k);
    const std::string namedFile = set.folder + WavName(k);
    std::string why;
    numbered[k - 1] = RecordingStateOf(numberedFile, &why);
    if (numbered[k - 1] == RecordingState::Unreadable && set.unreadablePath.empty()) {
      set.unreadablePath = numberedFile;
      set.unreadableReason = why;
    }
    named[k - 1] = RecordingStateOf(namedFile, &why);
    // Held aside rather than stored in `set`, because a numbered file at a later position still
    // goes first: numbered 40 wins over named 2.
    if (named[k - 1] == RecordingState::Unreadable && namedPath.empty()) {
      namedPath = namedFile;
      namedReason = why;
    }
    // Adds 0 or 1. An unreadable file counts as there, so a set can be complete and still have
    // `unreadablePath` filled.
    numberedThere += numbered[k - 1] != RecordingState::Missing;
    namedThere += named[k - 1] != RecordingState::Missing;
  }
  if (set.unreadablePath.empty()) {
    set.unreadablePath = namedPath;
    set.unreadableReason = namedReason;
  }
  set.namedComplete = namedThere == kPromptCount;
  set.numberedComplete = numberedThere == kPromptCount;
  // With neither set complete, 20 named against 35 numbered picks the numbered ones; an empty
  // folder, 0 against 0, falls to the named ones.
  const bool useNamed = set.namedComplete || (!set.numberedComplete && namedThere >= numberedThere);
  set.scheme = useNamed ? RecordingScheme::Named : RecordingScheme::Numbered;
  for (int k = 1; k <= kPromptCount; ++k) {
    set.paths[k - 1] = set.folder + (useNamed ? WavName(k) : NumberedName(k));
    set.states[k - 1] = useNamed ? named[k - 1] : numbered[k - 1];
  }
  return set;
}

std::string NamesLine(const std::vector<std::string>& names) {
  // Twelve names are all shown; thirteen drop to ten, and the remainder is counted below.
  const std::size_t named = names.size() <= kNamedAtMost ? names.size() : kNamedOfMore;
  std::string line;
  for (std::size_t i = 0; i < named; ++i) line += (i ? ", " : "") + names[i];
  if (named < names.size()) line = Fill(Tr("%1 e altri %2"), {line, std::to_string(names.size() - named)});
  return line;
}

std::vector<std::string> MissingRecordings(const RecordingSet& set) {
  std::vector<std::string> missing;
  for (int k = 1; k <= kPromptCount; ++k)
    if (set.states[k - 1] == RecordingState::Missing) missing.push_back(ExtractFileName(set.paths[k - 1]));
  return missing;
}

std::string MissingRecordingsLine(const RecordingSet& set) {
  const std::vector<std::string> missing = MissingRecordings(set);
  if (missing.empty()) return std::string();
  if (missing.size() == static_cast<std::size_t>(kPromptCount)) {
    // The set with more recordings has none: neither has any.
    return Tr("La cartella non contiene nessuna delle 59 registrazioni "
              "(After.wav ... Yards.wav, o 01.wav ... 59.wav)");
  }
  // One entry for each missing file, in the same order, so the total taken from `missing` also
  // fits this list.
  std::vector<std::string> shown;
  for (const std::string& name : missing) {
    // A file that is there but too short to be a recording is not "missing" to its owner.
    shown.push_back(sys::StatusOf(set.folder + name).exists ? Fill(Tr("%1 (meno di 128 byte)"), {name}) : name);
  }
  // The total covers the names NamesLine leaves out: with 20 missing, it says 20, then ten names
  // and 10 others. The singular form uses only %2.
  return Fill(TrN("Manca %2", "Mancano %1 file: %2", missing.size()),
              {std::to_string(missing.size()), NamesLine(shown)});
}
