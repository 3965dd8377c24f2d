// Putting a pack on a device so that a pulled cable, a full card or a second
// job never leaves a half-written voice behind, repairing what an
// interrupted send left, and removing a voice. Plain C++; the front ends turn
// the outcomes into their own words. Every function here expects the
// caller to hold the card's lock (DeviceLock.h).
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "DeviceVoices.h"

namespace device {

// ---- Repairing --------------------------------------------------------------

// What an interrupted send left, and what became of it.
struct RepairResult {
  enum class Send { None, Finished, Undone } send = Send::None;
  std::vector<std::string> voiceNames;  // the names the send concerned
  std::vector<std::string> restored;    // old files that got their names back
  std::vector<std::string> removed;     // leftovers removed
  std::uintmax_t freedBytes = 0;        // their sizes
  std::string error;                    // a step that failed, and why
  std::vector<std::string> leftAlone;   // names the record gives that are not the files it wrote
  std::vector<std::string> taken;       // names a file set aside could not get back
  bool recordUnreadable = false;        // a record that is not whole or names other files
  bool recordKept = false;              // the record stays: a send refuses to start

  bool Nothing() const {
    return send == Send::None && removed.empty() && restored.empty() && error.empty() && !recordKept;
  }
};

// Finishes or undoes a send that was cut short in the voices folder, as
// PlanRepair decides: when its record is there, a new pair whole under its
// real names (the sizes and digests of the record) wins and the old files
// go; otherwise the old files get their names back. Temporaries of a send are
// removed. Only regular files are ever renamed or removed, and a real name
// only when it is the file the record says was written. When anything stands
// in the way, or a step fails, the record stays. Every job that holds the
// card's lock runs it first.
RepairResult RepairVoicesFolder(const std::string& voicesFolder);

// Whether the record of an interrupted send is in the voices folder.
bool HasSendRecord(const std::string& voicesFolder);

// ---- Sending ----------------------------------------------------------------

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
  Unrepaired,     // the record of an earlier send is still there: `file` the record
  LeftAside,      // `file`, set aside by an earlier send, holds the name a file would wait under
  UndoFailed,     // a step failed (`detail`) and its undo did not end whole
                  // (`undoDetail`): the record stays for the next job
  NotConcluded,   // the new pair is in place, but removing what it replaced or
                  // the record failed (`detail`): the next job concludes it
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
  std::string undoDetail;              // UndoFailed: why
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
// K-th of the final renames (0: once the record is written);
// PARLANDA_TEST_FAIL_FLUSH=K makes the K-th flush of the send (1 the first)
// fail with an I/O error.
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
