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

// The connected devices, from /proc/self/mountinfo. When the environment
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
// there is none.
std::optional<std::string> VoicesFolderOf(const std::string& deviceFolder, bool create = false);

// ---- The voices on a device -------------------------------------------------

// N of a file name data<N>.chk (any case; N one to nine decimal digits).
std::optional<int> ChkNumberOf(const std::string& fileName);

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

// The voices of a voices folder, by number. Files that are not data<N>.chk
// are left out.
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
  Bad,        // not 59 complete prompts (or the tool could not tell)
};

struct PackCheck {
  PackState state = PackState::Bad;
  std::string reason;  // the tool's own line, for Bad and Disagrees
  bool stopped = false;
};

// What the pack tool's `info` says of `pack`.
PackCheck CheckPack(const std::string& viftool, const std::string& pack);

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
  SameFile,       // the pack or its description is the file it would replace: `file`
  NumberUsed,     // a voice uses the number and `replace` is false: `voice`
  BadPack,        // not 59 complete prompts: `detail` the tool's line
  Disagrees,      // the index disagrees with the pages: `detail` the tool's line
  IndexFailed,    // a plain pack could not be indexed: `detail` the tool's line
  NoSpace,        // `needed` bytes, `available` free
  WriteFailed,    // `file` and the system's reason in `detail`
  ReadBackDiffers,  // `file` read back differs from its source
  Stopped,        // the quit request came
};

struct SendResult {
  SendFailure failure = SendFailure::None;
  std::string file;    // the device file the failure concerns
  std::string detail;
  std::optional<Voice> usedBy;  // NumberUsed: the voice there
  std::uintmax_t needed = 0;
  std::uintmax_t available = 0;
  bool indexed = false;                // a plain pack was indexed on the way
  std::vector<std::string> written;    // the device files written
};

// Progress of a send: one line per step, and the bytes written and read back
// out of all that will be.
struct SendProgress {
  std::function<void(const std::string& step)> step;
  std::function<void(std::uintmax_t done, std::uintmax_t total)> bytes;
};

// Puts the pack and its description into the voices folder as data<N>.chk
// and data<N>.vif. Each is written under a temporary name there, flushed to
// the device with the folder, its cached pages dropped, read back and
// compared; only when both are whole do they take their names, replacing the
// voice that used the number (whatever the case of its names). On any failure
// the folder keeps the voices it had and no temporary is left.
//
// Seams for tests: PARLANDA_TEST_FREE_BYTES gives the free space of the
// device; PARLANDA_TEST_CORRUPT_READBACK (any value) changes a byte of what
// is read back.
SendResult SendVoice(const SendRequest& request, const SendProgress& progress = {});

// ---- Removing ---------------------------------------------------------------

struct RemoveResult {
  std::vector<std::string> removed;  // names removed
  std::vector<std::string> missing;  // data<N>.chk / data<N>.vif not there
  std::string error;                 // a file that could not be removed, and why
};

// Removes data<N>.chk and data<N>.vif (any case) from the voices folder and
// nothing else.
RemoveResult RemoveVoice(const std::string& voicesFolder, int number);

}  // namespace device
