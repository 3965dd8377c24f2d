// The record a send leaves in the voices folder while it renames, and what
// the repair of an interrupted send does, decided from the folder's state
// alone: the state in, the steps out. Nothing here touches a file.
//
// A send writes data<N>.chk and data<N>.vif as hidden parts
// (".parlanda-<name>.part"), reads them back, writes the record, moves every
// file of number N aside (".parlanda-<name>.old"), gives the parts their
// real names, removes what it moved aside, and last removes the record.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace device {

inline constexpr char kRecordName[] = ".parlanda-send";
inline constexpr char kRecordNewName[] = ".parlanda-send.new";
inline constexpr char kCompanionPrefix[] = ".parlanda-";

// The hidden name a new file waits under until it takes `name`.
std::string PartOf(const std::string& name);
// The hidden name the old file `name` waits under while the new one moves in.
std::string WaitingOf(const std::string& name);

// A digest of file contents (64-bit FNV-1a), fed a piece at a time.
class Digest {
 public:
  void Add(const char* data, std::size_t size);
  std::uint64_t Value() const { return value_; }

 private:
  std::uint64_t value_ = 0xcbf29ce484222325ULL;
};

struct NewFile {
  std::string name;        // data<N>.chk or data<N>.vif
  std::uintmax_t size = 0;
  std::uint64_t digest = 0;
};

struct SendRecord {
  int number = 0;
  std::vector<NewFile> fresh;     // one .chk and one .vif of `number`
  std::vector<std::string> old;   // the files of `number` the send moves aside
};

std::string RecordText(const SendRecord& record);
// The record, or nullopt when the text is not a whole record of ours or
// names anything but the files of its number.
std::optional<SendRecord> ParseRecord(const std::string& text);

// What one entry of the voices folder is.
struct FileFacts {
  bool regular = false;  // a regular file itself (not a link to one)
  std::uintmax_t size = 0;
  std::optional<std::uint64_t> digest;  // where the repair asked for it
};
// The entries of the voices folder, by exact name.
using FolderState = std::map<std::string, FileFacts>;

// The names whose digests the repair of `record` compares.
std::vector<std::string> DigestsWanted(const SendRecord& record);

struct RepairStep {
  enum class Kind { Remove, Rename } kind = Kind::Remove;
  std::string name;  // the file removed or renamed
  std::string to;    // Rename: its new name, never one that is taken
};

struct RepairPlan {
  enum class Send { None, Finished, Undone } send = Send::None;
  bool recordUnreadable = false;   // a record that changes nothing
  std::vector<std::string> voiceNames;  // the real names the record concerns
  std::vector<RepairStep> recordSteps;  // finishing or undoing the send
  bool removeRecord = false;            // after them, when nothing stood in the way
  std::vector<std::string> leftAlone;   // real names that are not the files written
  std::vector<std::string> taken;       // names a file set aside cannot get back
  std::vector<RepairStep> sweep;        // temporaries and files set aside with no record
  bool KeepsRecord() const { return !removeRecord && (recordUnreadable || send != Send::None); }
};

// What the repair of the voices folder does. `record` is the text of the
// record when there is one. A new file under its real name is finished or
// removed only when its size and digest are the record's; a file set aside
// gets its name back only when no file of that name (ignoring case) is
// there. With `undo` the send is undone even when the new pair is whole
// (the sender itself gives up after a failed step).
RepairPlan PlanRepair(const std::optional<std::string>& record, const FolderState& state, bool undo = false);

}  // namespace device
