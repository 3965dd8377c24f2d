// A navigation device's voices folder: finding connected devices, listing
// the voices on one, and putting a pack there so that a pulled cable or a
// full card never leaves a half-written voice behind. Plain C++; the front
// ends turn the outcomes into their own words.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "UiSeams.h"

namespace device {

// ---- Where devices are ------------------------------------------------------

// The mount points of a mount table in the form of /proc/self/mountinfo,
// with the table's octal escapes (\040 for a blank) decoded.
std::vector<std::string> MountPoints(const std::string& mountinfo);

// The devices among the mount points of `mountinfo`: those under /media,
// /run/media or /mnt whose root holds a folder named voices or a file named
// ttgo.bif (either in any case). Each mount point is looked up below `root`
// (empty for the real root). Folders end with '/', in table order.
std::vector<std::string> DevicesInMountTable(const std::string& mountinfo,
                                             const std::string& root = std::string());

// The devices among `folders`: those whose root holds a folder named voices
// or a file named ttgo.bif (either in any case). Folders end with '/', in
// the given order, each once.
std::vector<std::string> DevicesAmong(const std::vector<std::string>& folders);

// The connected devices: on POSIX from /proc/self/mountinfo, on Windows
// among the roots of the removable and fixed drives. When the environment
// variable PARLANDA_TEST_MOUNTS names a folder, the table is read from its
// file "mountinfo" and the mount points are looked up below that folder.
std::vector<std::string> ConnectedDevices();

// The name of the entry of `folder` whose name equals `name` ignoring the
// case of ASCII letters, as FAT file systems compare names; the exact name
// when there is one; empty when there is none.
std::string FindNameIgnoringCase(const std::string& folder, const std::string& name);

// The voices folder of a device folder (its subfolder voices in any case), or
// the folder itself when it is named voices. With `create`, a device whose
// root has ttgo.bif but no voices folder gets one. Ends with '/'; nullopt when
// there is none, with the system's error number in `error` when making it
// failed (EROFS for a read-only device), 0 otherwise.
std::optional<std::string> VoicesFolderOf(const std::string& deviceFolder, bool create = false,
                                          int* error = nullptr);

// A device that has no voices yet: ttgo.bif in its root and no voices folder.
bool IsFreshDevice(const std::string& deviceFolder);

// Whether the file system holding `folder` is mounted read-only.
bool IsReadOnly(const std::string& folder);

// ---- The voices on a device -------------------------------------------------

// Voice N is the pair of regular files whose names, compared without case,
// are "data", decimal digits of value N (leading zeros allowed), then ".chk"
// or ".vif". Every job that lists, sends or removes goes by this rule.

// N of a file name data<N>.chk (any case; N one to nine decimal digits).
std::optional<int> ChkNumberOf(const std::string& fileName);
// N of a file name data<N>.vif, the same way.
std::optional<int> VifNumberOf(const std::string& fileName);

// The entries of the voices folder that name voice `number` (.chk and .vif,
// whatever they are: files, folders, links), in name order.
std::vector<std::string> NamesOfVoice(const std::string& voicesFolder, int number);

struct VifInfo {
  bool present = false;   // the .vif file is there
  bool readable = false;  // ... and holds the lines of a description
  std::string error;      // why it is not readable
  int lines = 0;          // 7, or 5 for the older form without label and pack name
  // Text as UTF-8, control characters shown as '?'.
  std::string label;      // what the device lists (the five-line form: the voice name)
  std::string packName;   // the pack it names, data<N>.chk; empty in the five-line form
  std::string name;       // the voice name
  int gender = 0;         // 1 female, 2 male
  int language = 0;       // the two codes
  int flag = 0;
};

// Reads a description, from no more than its first 4 KiB: seven lines in
// code page 1252 (label, pack name, voice name, gender, language, flag,
// version), or the older five (the last five alone). Anything but a regular
// file is not read.
VifInfo ReadVif(const std::string& path);

// "female", "male" or "gender <n>".
std::string GenderText(int gender);

// A seven-line description whose second line does not name pack `number`
// (data<number>.chk, leading zeros and case aside).
bool VifNamesOtherPack(const VifInfo& vif, int number);

struct Voice {
  int number = 0;
  std::string chkName;  // as spelled on the device; empty for a lone .vif
  std::string vifName;  // as spelled on the device; empty when there is none
  std::uintmax_t size = 0;
  VifInfo vif;
};

// The voices of a voices folder, by number: each regular data<N>.chk with
// the regular data<N>.vif of the same number. Anything else is left out.
std::vector<Voice> ListVoices(const std::string& voicesFolder);

// The voice using `number`, or nullptr.
const Voice* VoiceNumbered(const std::vector<Voice>& voices, int number);

// What uses `number` in a voices folder: its voice, or a lone data<N>.vif
// (a Voice without chkName), which a new voice would replace as well.
std::optional<Voice> VoiceUsing(const std::string& voicesFolder, int number);

// The lowest number from 61 up to 999 that nothing in the voices folder
// uses; nullopt when all are used.
std::optional<int> NextFreeNumber(const std::string& voicesFolder);

// ---- The pack tool ----------------------------------------------------------

enum class PackState {
  Indexed,    // 59 complete prompts, an index that agrees with the pages
  Plain,      // 59 complete prompts, no index (a plain chained Ogg stream)
  Disagrees,  // the index does not agree with the pages
  MixedRates, // 59 complete prompts, not all at the same sample rate
  Bad,        // not 59 complete prompts (or the tool could not tell)
};

struct PackCheck {
  PackState state = PackState::Bad;
  std::string reason;  // the tool's own line, for Bad and Disagrees; the rates, for MixedRates
  bool stopped = false;
};

// What the pack tool's `info` says of `pack`.
PackCheck CheckPack(const std::string& viftool, const std::string& pack);

// ---- Repairing --------------------------------------------------------------

// What an interrupted send left, and what became of it.
struct RepairResult {
  enum class Send { None, Finished, Undone } send = Send::None;
  std::vector<std::string> voiceNames;  // the names the send concerned
  std::vector<std::string> restored;    // old files that got their names back
  std::vector<std::string> removed;     // leftovers removed
  std::uintmax_t freedBytes = 0;        // their sizes
  std::string error;                    // a name that could not be repaired, and why

  bool Nothing() const { return send == Send::None && removed.empty() && restored.empty() && error.empty(); }
};

// Finishes or undoes a send that was cut short in the voices folder: when its
// record is there, a new pair complete under its real names wins and the old
// files go; otherwise the old files get their names back. Temporaries of a
// send (.part files, and .old files whose name is taken) are removed. Only
// regular files are ever renamed or removed. Every job runs it first.
RepairResult RepairVoicesFolder(const std::string& voicesFolder);

// ---- Sending ----------------------------------------------------------------

// The description beside a pack: the same name with .vif (any case of the
// extension); empty when there is none.
std::string VifBeside(const std::string& pack);

struct SendRequest {
  std::string pack;          // data<N>.chk of the user's
  std::string vif;           // its description
  std::string voicesFolder;  // ends with '/'
  int number = 0;
  bool replace = false;      // a voice already using the number may be replaced
  std::string viftool;       // the pack tool
  std::string scratch;       // where a plain pack is indexed; ends with '/'
};

enum class SendFailure {
  None,
  MissingVif,     // no description beside the pack
  ReadOnly,       // the device is mounted read-only
  SameFile,       // the pack would replace itself: `file` the pack
  InTheWay,       // `file` uses the number and is not a regular file
  UnreadableVif,  // the description cannot be read: `detail` why
  MixedRates,     // the prompts are not all at one sample rate: `detail`
  NumberUsed,     // a voice uses the number and `replace` is false: `voice`
  BadPack,        // not 59 complete prompts: `detail` the tool's line
  Disagrees,      // the index disagrees with the pages: `detail` the tool's line
  IndexFailed,    // a plain pack could not be indexed: `detail` the tool's line
  NoSpace,        // `needed` bytes, `available` free (in the card's allocation units);
                  // `roomIfRemoved` when removing the voice replaced would make room
  WriteFailed,    // `file` and the system's reason in `detail`
  ReadBackDiffers,  // `file` read back differs from its source
  Stopped,        // the quit request came; `written` set when it came during
                  // the renames, which were finished first
};

struct SendResult {
  SendFailure failure = SendFailure::None;
  std::string file;    // the device file the failure concerns
  std::string detail;
  std::optional<Voice> usedBy;  // NumberUsed: the voice there
  std::uintmax_t needed = 0;
  std::uintmax_t available = 0;
  bool roomIfRemoved = false;
  bool indexed = false;                // a plain pack was indexed on the way
  std::vector<std::string> written;    // the device files written
};

// Progress of a send: one line per step, and the bytes written and read back
// out of all that will be.
struct SendProgress {
  std::function<void(const std::string& step)> step;
  std::function<void(std::uintmax_t done, std::uintmax_t total)> bytes;
  // Asked between steps whether to stop; without it, the quit request of
  // the runner's host is asked.
  std::function<bool()> stop;
};

// A send checked and ready to be written: what PrepareSend found. It owns
// the scratch folder where a plain pack was indexed.
class PreparedSend {
 public:
  PreparedSend() = default;
  PreparedSend(PreparedSend&& other) noexcept;
  PreparedSend& operator=(PreparedSend&&) = delete;
  PreparedSend(const PreparedSend&) = delete;
  ~PreparedSend();

  SendResult result;  // a failure here ends the send
  std::string folder;
  int number = 0;
  std::string chkSource, vifSource;
  std::string chkTarget, vifTarget;
  std::string workFolder;
};

// Checks what a send needs and may take a while (the pack tool runs, a plain
// pack is indexed): the pack and description sound, nothing in the way, the
// number free or to be replaced, room on the card. Writes nothing on it.
PreparedSend PrepareSend(const SendRequest& request, const SendProgress& progress = {});

// Writes a prepared send: each file under a temporary name, flushed to the
// device with the folder, its cached pages dropped, read back and compared;
// only when both are whole do they take their names, replacing every file of
// that number. A record of the renames stays until they are done, for
// RepairVoicesFolder. A stop during the renames takes effect after them.
// On any failure the folder keeps the voices it had and no temporary is left.
// Touches no window and no runner: it may run on any thread.
//
// Seams for tests: PARLANDA_TEST_FREE_BYTES and PARLANDA_TEST_UNIT_BYTES give
// the free space and allocation unit of the device;
// PARLANDA_TEST_CORRUPT_READBACK (any value) changes a byte of what is read
// back; PARLANDA_TEST_SIGNAL_AT_RENAME="SIG:K" raises signal SIG after the
// K-th of the final renames (0: once the record is written).
SendResult FinishSend(PreparedSend& prepared, const SendProgress& progress = {});

// PrepareSend, then FinishSend.
SendResult SendVoice(const SendRequest& request, const SendProgress& progress = {});

// ---- Removing ---------------------------------------------------------------

struct RemoveResult {
  std::vector<std::string> removed;  // names removed
  std::vector<std::string> missing;  // data<N>.chk / data<N>.vif not there
  std::vector<std::string> kept;     // names of the number that are not regular files
  std::string error;                 // a file that could not be removed, and why
};

// Removes the regular files of voice `number` from the voices folder and
// nothing else.
RemoveResult RemoveVoice(const std::string& voicesFolder, int number);

}  // namespace device
