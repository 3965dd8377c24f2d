// The voices on a navigation device: which names are voice N, what a
// description says, the voices a voices folder holds, and what the pack tool
// says of a pack. Plain C++; the front ends turn the outcomes into their own
// words.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "Runner.h"

namespace device {

// Whether two names are equal ignoring the case of ASCII letters, as FAT file
// systems compare names.
bool SameNameIgnoringCase(const std::string& a, const std::string& b);

// The name of the entry of `folder` whose name equals `name` ignoring the
// case of ASCII letters, as FAT file systems compare names; the exact name
// when there is one; empty when there is none.
std::string FindNameIgnoringCase(const std::string& folder, const std::string& name);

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

// Runs the pack tool with `args` in `folder` (the current one when empty),
// its standard output kept. `stopped` tells that the quit request ended it.
struct ToolRun {
  RunResult result;
  bool stopped = false;
};
ToolRun RunPackTool(const std::string& viftool, std::vector<std::string> args,
                    const std::string& folder = std::string());

// What the pack tool's `info` says of `pack`.
PackCheck CheckPack(const std::string& viftool, const std::string& pack);

// The bytes of a description whose second line names its pack (the seven-line
// form), with that line naming `chkName`; empty when the description has
// another form. Line ends are kept as they are.
std::string DescriptionNamingPack(const std::string& bytes, const std::string& chkName);

// The description beside a pack: the same name with .vif (any case of the
// extension); empty when there is none.
std::string VifBeside(const std::string& pack);

}  // namespace device
