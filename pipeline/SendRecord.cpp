// The send record's text and the repair's decisions.
#include "SendRecord.h"

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <sstream>

#include "DeviceVoices.h"

namespace device {

namespace {

// Writes and reads the text of a send record and plans the repair of a send that was cut short.
// RecordText and ParseRecord share one strict line format, so a record cut off while being written
// is refused as a whole. PlanRepair parses the record, compares the new files with its sizes and
// digests, and decides to finish or undo the send. It then sweeps up leftovers, but only when no
// record has to stay. It works on a model of the folder and returns steps for the caller to carry
// out in order.
constexpr char kRecordHead[] = "parlanda send 2";

// The name must be longer than the tail: a name that is nothing but the tail does not match.
bool EndsWith(const std::string& name, const std::string& tail) {
  return name.size() > tail.size() && name.compare(name.size() - tail.size(), tail.size(), tail) == 0;
}

// The number of a voice file's name, whichever of the two it is.
std::optional<int> NumberOfVoiceFile(const std::string& name) {
  if (const auto n = ChkNumberOf(name)) return n;
  return VifNumberOf(name);
}

// Digits alone are taken, no sign or space. The callers' limits keep the result in range: 9 digits
// fit an int, and 19 digits stay below 2^64.
std::optional<std::uintmax_t> Decimal(const std::string& word, std::size_t maxDigits) {
  if (word.empty() || word.size() > maxDigits) return std::nullopt;
  std::uintmax_t value = 0;
  for (char c : word) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + static_cast<std::uintmax_t>(c - '0');
  }
  return value;
}

// Takes exactly what RecordText prints: 16 digits, padded with zeros, in lower case. Upper case is
// refused.
std::optional<std::uint64_t> Hex(const std::string& word) {
  if (word.size() != 16) return std::nullopt;
  std::uint64_t value = 0;
  for (char c : word) {
    int digit;
    if (c >= '0' && c <= '9')
      digit = c - '0';
    else if (c >= 'a' && c <= 'f')
      digit = c - 'a' + 10;
    else
      return std::nullopt;
    // Each digit moves the earlier ones up four bits: 1 then f gives 1 << 4 | 15 = 31.
    value = value << 4 | static_cast<std::uint64_t>(digit);
  }
  return value;
}

std::vector<std::string> Words(const std::string& line) {
  std::vector<std::string> words;
  std::istringstream fields(line);
  for (std::string word; fields >> word;) words.push_back(word);
  return words;
}

}  // namespace

std::string PartOf(const std::string& name) { return kCompanionPrefix + name + ".part"; }

std::string WaitingOf(const std::string& name) { return kCompanionPrefix + name + ".old"; }

// The value carries over between calls, so the way the contents are split into pieces does not
// change the digest.
void Digest::Add(const char* data, std::size_t size) {
  for (std::size_t i = 0; i < size; ++i) {
    // Without the cast a byte of 0x80 or more could be sign-extended and flip the upper bits too.
    value_ ^= static_cast<unsigned char>(data[i]);
    value_ *= 0x100000001b3ULL;
  }
}

std::string RecordText(const SendRecord& record) {
  std::string text = std::string(kRecordHead) + "\nnumber " + std::to_string(record.number) + "\n";
  for (const NewFile& file : record.fresh) {
    char digest[17];
    std::snprintf(digest, sizeof digest, "%016" PRIx64, file.digest);
    text += "new " + file.name + " " + std::to_string(file.size) + " " + digest + "\n";
  }
  for (const std::string& name : record.old) text += "old " + name + "\n";
  // The closing line is what lets ParseRecord tell a whole record from a truncated one.
  return text + "end\n";
}

std::optional<SendRecord> ParseRecord(const std::string& text) {
  std::istringstream lines(text);
  std::string line;
  if (!std::getline(lines, line) || line != kRecordHead) return std::nullopt;
  SendRecord record;
  if (!std::getline(lines, line)) return std::nullopt;
  std::vector<std::string> words = Words(line);
  if (words.size() != 2 || words[0] != "number") return std::nullopt;
  const auto number = Decimal(words[1], 9);
  if (!number) return std::nullopt;
  record.number = static_cast<int>(*number);
  std::vector<std::string> seen;
  // Accepts a name of the record's number once, and remembers it: a second "new" line for the same
  // file is refused.
  auto voiceFile = [&](const std::string& name) {
    if (NumberOfVoiceFile(name) != record.number) return false;
    if (std::find(seen.begin(), seen.end(), name) != seen.end()) return false;
    seen.push_back(name);
    return true;
  };
  bool ended = false;
  while (std::getline(lines, line)) {
    // After "end" nothing but empty lines may follow.
    if (ended) {
      if (!line.empty()) return std::nullopt;
      continue;
    }
    if (line == "end") {
      ended = true;
      continue;
    }
    words = Words(line);
    // The word count and the keyword are tested first, because voiceFile marks the name as seen.
    // When it refuses, the line falls through to the last branch and the whole record is rejected.
    if (words.size() == 4 && words[0] == "new" && voiceFile(words[1])) {
      const auto size = Decimal(words[2], 19);
      const auto digest = Hex(words[3]);
      if (!size || !digest) return std::nullopt;
      record.fresh.push_back({words[1], *size, *digest});
    } else if (words.size() == 2 && words[0] == "old") {
      // An old name may also be a new one (the new pair keeps the old names).
      if (NumberOfVoiceFile(words[1]) != record.number ||
          std::find(record.old.begin(), record.old.end(), words[1]) != record.old.end())
        return std::nullopt;
      record.old.push_back(words[1]);
    } else {
      return std::nullopt;
    }
  }
  const auto chks = std::count_if(record.fresh.begin(), record.fresh.end(),
                                  [](const NewFile& f) { return ChkNumberOf(f.name).has_value(); });
  // Two distinct voice files with one .chk among them leave the other to be the .vif.
  if (!ended || record.fresh.size() != 2 || chks != 1) return std::nullopt;
  return record;
}

std::vector<std::string> DigestsWanted(const SendRecord& record) {
  std::vector<std::string> names;
  for (const NewFile& file : record.fresh) names.push_back(file.name);
  return names;
}

RepairPlan PlanRepair(const std::optional<std::string>& recordText, const FolderState& state, bool undo) {
  RepairPlan plan;
  // The folder as it will be after the steps planned so far. remove and rename update it along
  // with the list, so later decisions see names freed or taken by earlier steps.
  FolderState now = state;
  auto exists = [&](const std::string& name) { return now.count(name) > 0; };
  auto regular = [&](const std::string& name) {
    const auto it = now.find(name);
    return it != now.end() && it->second.regular;
  };
  auto takenIgnoringCase = [&](const std::string& name) {
    return std::any_of(now.begin(), now.end(),
                       [&](const auto& entry) { return SameNameIgnoringCase(entry.first, name); });
  };
  auto remove = [&](std::vector<RepairStep>& steps, const std::string& name) {
    steps.push_back({RepairStep::Kind::Remove, name, {}});
    now.erase(name);
  };
  auto rename = [&](std::vector<RepairStep>& steps, const std::string& from, const std::string& to) {
    steps.push_back({RepairStep::Kind::Rename, from, to});
    now[to] = now[from];
    now.erase(from);
  };

  if (recordText) {
    const std::optional<SendRecord> record = ParseRecord(*recordText);
    // With a record that cannot be understood nothing is planned, not even the sweep: the files
    // set aside may belong to it.
    if (!record) {
      plan.recordUnreadable = true;
      return plan;
    }
    for (const NewFile& file : record->fresh) plan.voiceNames.push_back(file.name);
    // A file whose digest was not supplied never matches, since an empty optional differs from any
    // value.
    auto ours = [&](const NewFile& file) {
      const auto it = now.find(file.name);
      return it != now.end() && it->second.regular && it->second.size == file.size &&
             it->second.digest == file.digest;
    };
    // Finished means both new files match under their real names and neither part is left. With
    // `undo` this starts out false, so the undoing branch is taken.
    bool complete = !undo;
    for (const NewFile& file : record->fresh) complete = complete && ours(file) && !exists(PartOf(file.name));
    if (complete) {
      plan.send = RepairPlan::Send::Finished;
      for (const std::string& name : record->old)
        if (regular(WaitingOf(name))) remove(plan.recordSteps, WaitingOf(name));
    } else {
      plan.send = RepairPlan::Send::Undone;
      for (const NewFile& file : record->fresh) {
        const std::string part = PartOf(file.name);
        if (exists(part)) {
          // Never renamed: whatever has the real name is not the send's.
          if (regular(part))
            remove(plan.recordSteps, part);
          else
            plan.leftAlone.push_back(part);
          continue;
        }
        if (!exists(file.name)) continue;
        if (!ours(file)) {
          plan.leftAlone.push_back(file.name);
          continue;
        }
        // An old file of that name that never moved aside is the user's,
        // whatever it holds.
        const bool oldInPlace = std::any_of(record->old.begin(), record->old.end(), [&](const std::string& old) {
          return SameNameIgnoringCase(old, file.name) && !exists(WaitingOf(old));
        });
        if (!oldInPlace) remove(plan.recordSteps, file.name);
      }
      // Runs after the new files are removed: a name one of them held is free by now and the old
      // file can return to it.
      for (const std::string& name : record->old) {
        const std::string waiting = WaitingOf(name);
        if (!exists(waiting)) continue;
        if (!regular(waiting)) {
          plan.leftAlone.push_back(waiting);
        } else if (takenIgnoringCase(name)) {
          plan.taken.push_back(name);
        } else {
          rename(plan.recordSteps, waiting, name);
        }
      }
    }
    // If anything stood in the way the record stays and the sweep is skipped, so a later repair
    // can still judge the same files.
    plan.removeRecord = plan.leftAlone.empty() && plan.taken.empty();
    if (!plan.removeRecord) return plan;
    now.erase(kRecordName);
  }

  // What else a cut send leaves: temporaries, and files set aside with no record.
  const FolderState before = now;
  for (const auto& [name, facts] : before) {
    if (name.rfind(kCompanionPrefix, 0) != 0 || !facts.regular) continue;
    if (EndsWith(name, ".part") || name == kRecordNewName) {
      remove(plan.sweep, name);
    } else if (EndsWith(name, ".old")) {
      const std::string prefix = kCompanionPrefix;
      // Cuts the prefix (10 characters) and ".old" (4): ".parlanda-data5.chk.old" has 23, which
      // leaves the 9 of "data5.chk".
      const std::string real = name.substr(prefix.size(), name.size() - prefix.size() - 4);
      // Restored only if it is a voice file's name and no file has taken it; otherwise the file
      // stays set aside.
      if (NumberOfVoiceFile(real) && !takenIgnoringCase(real)) rename(plan.sweep, name, real);
    }
  }
  return plan;
}

}  // namespace device
