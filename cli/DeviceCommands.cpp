// The voices on a navigation device: listing them, sending a pack there,
// removing one.
#include "DeviceCommands.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <filesystem>
#include <system_error>

#include "CheckCommand.h"
#include "Device.h"
#include "OperandPaths.h"
#include "Workspace.h"

namespace {

constexpr const char* kPrefix = "parlanda-cli: ";

const char kVoicesHelp[] =
    "Usage: parlanda-cli voices [--json] [DEVICE]\n"
    "\n"
    "Lists the voices in the voices folder of the navigation device DEVICE (a\n"
    "folder holding voices/, or the voices folder itself), or of the one device\n"
    "connected (mounted under /media, /run/media or /mnt with a voices folder or\n"
    "ttgo.bif). For each data<N>.chk: N, what its .vif says (the label the device\n"
    "lists, the voice name where it differs, gender, language and flag codes; an\n"
    "older five-line .vif is said, and a warning given when the .vif names\n"
    "another pack), its size, and whether it is a pack of 59 prompts whose index\n"
    "agrees with its pages and its prompts share one sample rate. Voice N is the\n"
    "pair data<N>.chk and data<N>.vif, names compared ignoring case and leading\n"
    "zeros allowed (Data070.chk is voice 70), regular files only. A device with\n"
    "ttgo.bif and no voices folder has 0 voices.\n"
    "What an interrupted send left is first finished (the new voice complete) or\n"
    "undone (the old voice back), and its temporary files removed; each repair\n"
    "is said on standard error, with the bytes freed. send and remove do the same.\n"
    "  --json   a JSON object with the device's voices instead of the table\n"
    "Exit status: 0 listed; 1 when no device is named and none or several are\n"
    "connected (they are listed, with --json as {\"candidates\": [...]}), or DEVICE\n"
    "has no voices folder; 2 usage error.\n";

const char kSendHelp[] =
    "Usage: parlanda-cli send [--chk N|next] [--overwrite] PACK DEVICE\n"
    "\n"
    "Copies the pack PACK and the .vif beside it (same name) into the voices\n"
    "folder of DEVICE as data<N>.chk and data<N>.vif. N is the pack's own number\n"
    "(the N of its name data<N>.chk) unless:\n"
    "  --chk N       another number, 0 to 999 (devices' own voices use low ones)\n"
    "  --chk next    the lowest number from 61 up that no voice on DEVICE uses\n"
    "  --overwrite   replace the voice that already uses N (refused otherwise)\n"
    "The pack must hold 59 complete prompts; a pack without index is indexed on\n"
    "the way (its streams unchanged), one whose index disagrees is refused.\n"
    "The .vif must be readable, and the prompts all at one sample rate. A .vif of\n"
    "seven lines names its pack on line 2: that line becomes the name written.\n"
    "A voice replaced keeps its file names (Data070.chk stays Data070.chk); a\n"
    "folder or link using N is never moved or removed: the send is refused.\n"
    "Free space is counted in the card's allocation units.\n"
    "Each file is written under a temporary name, flushed to the device, read\n"
    "back and compared before it takes its name: on any failure the device keeps\n"
    "the voices it had; a send cut short is finished or undone by the next job\n"
    "that opens the device. A stop during the final renames takes effect once\n"
    "they are done. The closing line names the two files written.\n";

const char kRemoveHelp[] =
    "Usage: parlanda-cli remove DEVICE N\n"
    "\n"
    "Removes voice N (data<N>.chk and data<N>.vif, any case, leading zeros\n"
    "allowed) from the voices folder of DEVICE, and nothing else: a folder or\n"
    "link of that name is left as it is. Exit status 1 when no file is removed.\n";

bool IsHelp(const std::string& word) { return word == "--help" || word == "-h"; }

std::string Joined(const std::vector<std::string>& names, const char* between = " ") {
  std::string text;
  for (const std::string& name : names) text += (text.empty() ? "" : between) + name;
  return text;
}

// Finishes or undoes what an interrupted send left in `folder`, and says so
// on `err`, a line per thing done.
device::RepairResult Repair(const std::string& folder, std::ostream& err) {
  const device::RepairResult repair = device::RepairVoicesFolder(folder);
  const std::string names = Joined(repair.voiceNames, " and ");
  if (repair.send == device::RepairResult::Send::Finished)
    err << kPrefix << "an interrupted send of " << names << " was finished\n";
  if (repair.send == device::RepairResult::Send::Undone)
    err << kPrefix << "an interrupted send of " << names << " was undone\n";
  if (!repair.restored.empty())
    err << kPrefix << "files set aside by an interrupted send got their names back: "
        << Joined(repair.restored) << "\n";
  if (!repair.removed.empty())
    err << kPrefix << "removed " << repair.removed.size()
        << (repair.removed.size() == 1 ? " file" : " files") << " left by an interrupted send ("
        << Joined(repair.removed) << "), " << repair.freedBytes << " bytes freed\n";
  if (!repair.error.empty())
    err << kPrefix << "cannot repair what an interrupted send left: " << repair.error << "\n";
  return repair;
}

// The voices folder of a named device; nullopt after a failure line (the
// exit status in `status`).
// With `fresh`, a device without voices folder yet gives the folder it
// would have.
std::optional<std::string> NamedVoicesFolder(const std::string& device, bool fresh,
                                             std::ostream& err, int& status) {
  if (!IsFolder(device)) {
    err << kPrefix << "DEVICE is not a folder: " << device << " (see --help)\n";
    status = 2;
    return std::nullopt;
  }
  std::error_code ec;
  const std::string folder = std::filesystem::absolute(device, ec).lexically_normal().string();
  const auto voices = device::VoicesFolderOf(folder, false);
  if (!voices && fresh && device::IsFreshDevice(folder)) return WithSlash(folder) + "voices/";
  if (!voices) {
    err << kPrefix << "not a navigation device: " << device << " has no voices folder\n";
    status = 1;
  }
  return voices;
}

std::string PackText(const device::PackCheck& check) {
  switch (check.state) {
    case device::PackState::Indexed:
      return "59 prompts, index agrees";
    case device::PackState::Plain:
      return "59 prompts, no index (plain chained Ogg stream)";
    case device::PackState::Disagrees:
      return "index does not agree with the Ogg pages";
    case device::PackState::MixedRates:
      return "prompts not all at the same sample rate (" + check.reason + ")";
    case device::PackState::Bad:
      break;
  }
  return "not a pack of 59 complete prompts" + (check.reason.empty() ? "" : " (" + check.reason + ")");
}

const char* PackCode(device::PackState state) {
  switch (state) {
    case device::PackState::Indexed:
      return "indexed";
    case device::PackState::Plain:
      return "plain";
    case device::PackState::Disagrees:
      return "disagrees";
    case device::PackState::MixedRates:
      return "mixed_rates";
    case device::PackState::Bad:
      break;
  }
  return "bad";
}

// What a voice's .vif says: the label the device lists, the voice name when
// it differs, gender and codes, and what may keep the device from finding
// the pack.
std::string VifText(const device::Voice& voice) {
  if (voice.vifName.empty()) return "no .vif";
  const device::VifInfo& vif = voice.vif;
  if (!vif.readable) return voice.vifName + " unreadable (" + vif.error + ")";
  std::string text = "\xc2\xab" + vif.label + "\xc2\xbb";
  if (vif.name != vif.label) text += " (voice " + vif.name + ")";
  text += ", " + device::GenderText(vif.gender) + ", language " + std::to_string(vif.language) + ", flag " +
          std::to_string(vif.flag);
  if (vif.lines == 5) text += ", older five-line .vif";
  if (device::VifNamesOtherPack(vif, voice.number))
    text += "; warning: " + voice.vifName + " names " + (vif.packName.empty() ? "no pack" : vif.packName);
  return text;
}

std::string VifWarning(const device::Voice& voice) {
  if (!device::VifNamesOtherPack(voice.vif, voice.number)) return "null";
  return JsonString(voice.vifName + " names " + (voice.vif.packName.empty() ? "no pack" : voice.vif.packName));
}

std::string JsonNumberOrNull(bool has, int value) { return has ? std::to_string(value) : "null"; }

void WriteListing(const std::string& folder, const std::vector<device::Voice>& voices,
                  const std::vector<device::PackCheck>& checks, bool json, std::ostream& out) {
  if (json) {
    out << "{\"voices_folder\": " << JsonString(folder) << ", \"voices\": [";
    for (std::size_t i = 0; i < voices.size(); ++i) {
      const device::Voice& v = voices[i];
      const bool read = v.vif.readable;
      out << (i ? ",\n" : "\n") << "{\"number\": " << v.number
          << ", \"chk\": " << JsonString(v.chkName)
          << ", \"vif\": " << (v.vifName.empty() ? "null" : JsonString(v.vifName))
          << ", \"label\": " << (read ? JsonString(v.vif.label) : "null")
          << ", \"name\": " << (read ? JsonString(v.vif.name) : "null")
          << ", \"vif_lines\": " << JsonNumberOrNull(read, v.vif.lines)
          << ", \"vif_chk\": " << (read && v.vif.lines == 7 ? JsonString(v.vif.packName) : "null")
          << ", \"vif_warning\": " << VifWarning(v)
          << ", \"gender\": " << (read ? "\"" + device::GenderText(v.vif.gender) + "\"" : "null")
          << ", \"gender_index\": " << JsonNumberOrNull(read, v.vif.gender)
          << ", \"language\": " << JsonNumberOrNull(read, v.vif.language)
          << ", \"flag\": " << JsonNumberOrNull(read, v.vif.flag)
          << ", \"vif_error\": "
          << (v.vifName.empty() ? JsonString("missing") : read ? "null" : JsonString(v.vif.error))
          << ", \"size\": " << v.size << ", \"pack\": \"" << PackCode(checks[i].state) << "\""
          << ", \"pack_ok\": "
          << (checks[i].state == device::PackState::Indexed || checks[i].state == device::PackState::Plain
                  ? "true"
                  : "false")
          << ", \"pack_error\": "
          << (checks[i].state == device::PackState::Bad || checks[i].state == device::PackState::MixedRates
                  ? JsonString(checks[i].reason)
                  : "null")
          << "}";
    }
    out << (voices.empty() ? "]}\n" : "\n]}\n");
    return;
  }
  out << folder << ": " << voices.size() << (voices.size() == 1 ? " voice\n" : " voices\n");
  for (std::size_t i = 0; i < voices.size(); ++i) {
    const device::Voice& v = voices[i];
    char number[16];
    std::snprintf(number, sizeof number, "%3d", v.number);
    out << number << "  " << v.chkName << "  " << VifText(v) << ";  " << v.size << " bytes;  "
        << PackText(checks[i]) << "\n";
  }
}

}  // namespace

const char kDeviceUsage[] =
    "parlanda-cli voices [--json] [DEVICE]\n"
    "       parlanda-cli send [--chk N|next] [--overwrite] PACK DEVICE\n"
    "       parlanda-cli remove DEVICE N\n";

const char kDeviceHelp[] =
    "voices\n"
    "  Lists the voices on the navigation device DEVICE (or the one connected).\n"
    "send\n"
    "  Copies PACK and its .vif into DEVICE's voices folder as data<N>.chk and\n"
    "  data<N>.vif (N: the pack's own, --chk N or --chk next), verified; a used\n"
    "  N is refused unless --overwrite.\n"
    "remove\n"
    "  Removes data<N>.chk and data<N>.vif from DEVICE's voices folder.\n";

int RunVoices(const std::vector<std::string>& args, const std::string& viftool, std::ostream& out,
              std::ostream& err) {
  bool json = false;
  bool optionsDone = false;
  std::vector<std::string> devices;
  for (const std::string& arg : args) {
    if (!optionsDone && arg == "--") {
      optionsDone = true;
    } else if (!optionsDone && IsHelp(arg)) {
      out << kVoicesHelp;
      return 0;
    } else if (!optionsDone && arg == "--json") {
      json = true;
    } else if (!optionsDone && arg == "--quiet") {
    } else if (!optionsDone && arg.size() > 1 && arg[0] == '-') {
      err << kPrefix << "unknown option " << arg << " (see --help)\n";
      return 2;
    } else {
      devices.push_back(arg);
    }
  }
  if (devices.size() > 1) {
    err << kPrefix << "unexpected argument " << devices[1] << " (see --help)\n";
    return 2;
  }
  std::string device;
  if (devices.empty()) {
    const std::vector<std::string> connected = device::ConnectedDevices();
    if (connected.size() != 1) {
      if (connected.empty())
        err << kPrefix << "no navigation device connected: name its folder (voices DEVICE)\n";
      else
        err << kPrefix << connected.size()
            << " navigation devices connected: name one of them (voices DEVICE)\n";
      if (json) {
        out << "{\"candidates\": [";
        for (std::size_t i = 0; i < connected.size(); ++i)
          out << (i ? ", " : "") << JsonString(connected[i]);
        out << "]}\n";
      } else {
        for (const std::string& candidate : connected) out << candidate << "\n";
      }
      return 1;
    }
    device = connected.front();
  } else {
    device = devices.front();
  }
  int status = 0;
  const auto folder = NamedVoicesFolder(device, true, err, status);
  if (!folder) return status;
  Repair(*folder, err);
  const std::vector<device::Voice> voices = device::ListVoices(*folder);
  std::vector<device::PackCheck> checks;
  for (const device::Voice& voice : voices) checks.push_back(device::CheckPack(viftool, *folder + voice.chkName));
  WriteListing(*folder, voices, checks, json, out);
  out.flush();
  return 0;
}

int RunRemove(const std::vector<std::string>& args, bool quiet, std::ostream& out, std::ostream& err) {
  std::vector<std::string> words;
  bool optionsDone = false;
  for (const std::string& arg : args) {
    if (!optionsDone && arg == "--") {
      optionsDone = true;
    } else if (!optionsDone && IsHelp(arg)) {
      out << kRemoveHelp;
      return 0;
    } else if (!optionsDone && arg == "--quiet") {
      quiet = true;
    } else if (!optionsDone && arg.size() > 1 && arg[0] == '-') {
      err << kPrefix << "unknown option " << arg << " (see --help)\n";
      return 2;
    } else {
      words.push_back(arg);
    }
  }
  if (words.size() != 2) {
    err << kPrefix << (words.size() < 2 ? "missing " + std::string(words.empty() ? "DEVICE" : "N")
                                        : "unexpected argument " + words[2])
        << " (see --help)\n";
    return 2;
  }
  const auto number = NumberIn(words[1], 0, 999999999);
  if (!number) {
    err << kPrefix << "N must be a whole number, not \"" << words[1] << "\" (see --help)\n";
    return 2;
  }
  int status = 0;
  const auto folder = NamedVoicesFolder(words[0], false, err, status);
  if (!folder) return status;
  Repair(*folder, err);
  const device::RemoveResult result = device::RemoveVoice(*folder, *number);
  for (const std::string& kept : result.kept)
    err << kPrefix << *folder << kept << " is not a regular file: left as it is\n";
  if (!result.error.empty()) {
    err << kPrefix << "cannot remove " << result.error << "\n";
    return 1;
  }
  if (result.removed.empty()) {
    if (result.kept.empty())
      err << kPrefix << "no voice " << *number << " on the device: neither data" << *number
          << ".chk nor data" << *number << ".vif is in " << *folder << "\n";
    return 1;
  }
  for (const std::string& missing : result.missing)
    err << kPrefix << missing << " was missing\n";
  if (!quiet) out << "Removed from " << *folder << ": " << Joined(result.removed) << "\n";
  return 0;
}

int ParseSendWords(const std::vector<std::string>& args, SendOptions& options, std::ostream& out,
                   std::ostream& err) {
  std::vector<std::string> operands;
  bool optionsDone = false;
  for (std::size_t i = 0; i < args.size(); ++i) {
    std::string arg = args[i];
    if (!optionsDone && arg == "--") {
      optionsDone = true;
      continue;
    }
    if (optionsDone || arg.size() < 2 || arg[0] != '-') {
      operands.push_back(arg);
      continue;
    }
    if (IsHelp(arg)) {
      out << kSendHelp;
      return 0;
    }
    if (arg == "--overwrite") {
      options.overwrite = true;
      continue;
    }
    if (arg == "--quiet") {
      options.quiet = true;
      continue;
    }
    std::optional<std::string> value;
    if (arg.rfind("--chk=", 0) == 0) {
      value = arg.substr(6);
    } else if (arg == "--chk") {
      if (i + 1 == args.size()) {
        err << kPrefix << "missing value after --chk (see --help)\n";
        return 2;
      }
      value = args[++i];
    } else {
      err << kPrefix << "unknown option " << arg << " (see --help)\n";
      return 2;
    }
    if (*value == "next") {
      options.next = true;
      options.chk.reset();
    } else if (const auto n = NumberIn(*value, 0, 999)) {
      options.chk = n;
      options.next = false;
    } else {
      err << kPrefix << "--chk must be a number from 0 to 999 or next, not \"" << *value
          << "\" (see --help)\n";
      return 2;
    }
  }
  if (operands.size() != 2) {
    err << kPrefix
        << (operands.empty() ? std::string("missing PACK")
            : operands.size() == 1 ? std::string("missing DEVICE")
                                   : "unexpected argument " + operands[2])
        << " (see --help)\n";
    return 2;
  }
  std::error_code ec;
  if (!std::filesystem::is_regular_file(operands[0], ec)) {
    err << kPrefix << "PACK is not a file: " << operands[0] << " (see --help)\n";
    return 2;
  }
  if (!IsFolder(operands[1])) {
    err << kPrefix << "DEVICE is not a folder: " << operands[1] << " (see --help)\n";
    return 2;
  }
  options.pack = std::filesystem::absolute(operands[0], ec).lexically_normal().string();
  options.device = std::filesystem::absolute(operands[1], ec).lexically_normal().string();
  if (!options.chk && !options.next) {
    const auto own = device::ChkNumberOf(ExtractFileName(options.pack));
    if (!own) {
      err << kPrefix << "the pack is not named data<N>.chk: give its number with --chk N or --chk next"
          << " (see --help)\n";
      return 2;
    }
    if (*own > 999) {
      err << kPrefix << "the pack's number " << *own << " is above 999: give another with --chk N"
          << " (see --help)\n";
      return 2;
    }
    options.chk = own;
  }
  return -1;
}

Outcome RunSend(const SendOptions& o, Console& console) {
  auto fail = [&](const std::string& text, const std::string& second = std::string()) {
    console.msgs.Fail(text);
    if (!second.empty()) std::fprintf(stderr, "%s\n", second.c_str());
    return Outcome::Failed;
  };
  int error = 0;
  const auto folder = device::VoicesFolderOf(o.device, true, &error);
  if (!folder && (error == EROFS || device::IsReadOnly(o.device)))
    return fail("the device is read-only: " + o.device);
  if (!folder && error != 0)
    return fail("cannot make the voices folder of " + o.device + ": " + std::strerror(error));
  if (!folder) return fail("not a navigation device: " + o.device + " has no voices folder");
  Repair(*folder, std::cerr);

  device::SendRequest request;
  request.pack = o.pack;
  request.vif = device::VifBeside(o.pack);
  if (request.vif.empty())
    return fail("the pack's description is missing: " + ChangeFileExt(o.pack, ".vif"));
  request.voicesFolder = *folder;
  request.replace = o.overwrite;
  request.viftool = DataFolder() + "viftool/viftool.exe";
  request.scratch = ScratchFolder();
  if (o.next) {
    const auto free = device::NextFreeNumber(*folder);
    if (!free) return fail("no free number from 61 to 999 on the device");
    request.number = *free;
  } else {
    request.number = *o.chk;
  }

  device::SendProgress progress;
  progress.step = [&](const std::string& step) { console.progress.Add(step); };
  const device::SendResult result = device::SendVoice(request, progress);
  const std::string n = std::to_string(request.number);
  switch (result.failure) {
    case device::SendFailure::None:
      console.Result("Sent: " + result.written[0] + " " + result.written[1] +
                     "; the device may now be removed");
      return Outcome::Done;
    case device::SendFailure::Stopped:
      if (!result.written.empty())
        std::fprintf(stderr, "%sstopped once the voice was in place: %s %s\n", kPrefix,
                     result.written[0].c_str(), result.written[1].c_str());
      return Outcome::Interrupted;
    case device::SendFailure::ReadOnly:
      return fail("the device is read-only: " + o.device);
    case device::SendFailure::InTheWay:
      return fail(result.file + " uses number " + n +
                  " and is not a regular file: it is neither moved nor removed; move it away first");
    case device::SendFailure::UnreadableVif:
      return fail("the pack's description cannot be read: " + result.file + " (" + result.detail + ")");
    case device::SendFailure::MixedRates:
      return fail("the prompts of " + o.pack + " are not all at the same sample rate (" + result.detail + ")");
    case device::SendFailure::MissingVif:
      return fail("the pack's description is missing: " + ChangeFileExt(o.pack, ".vif"));
    case device::SendFailure::SameFile:
      return fail("the pack would replace itself: " + result.file + " is voice " + n + " of the device");
    case device::SendFailure::NumberUsed: {
      const device::Voice& v = *result.usedBy;
      return fail("number " + n + " is already used on the device by " +
                  (v.chkName.empty() ? v.vifName : v.chkName) +
                  (v.vif.readable ? " \xc2\xab" + v.vif.label + "\xc2\xbb" : std::string()) +
                  " (--overwrite replaces it, --chk next takes a free number)");
    }
    case device::SendFailure::BadPack:
      return fail("not a pack of 59 complete prompts: " + o.pack, result.detail);
    case device::SendFailure::Disagrees:
      return fail("the index of " + o.pack + " does not agree with its Ogg pages: convert the pack first",
                  result.detail);
    case device::SendFailure::IndexFailed:
      return fail("the pack could not be indexed: " + o.pack, result.detail);
    case device::SendFailure::NoSpace:
      return fail("too little free space on the device: the voice needs " + std::to_string(result.needed) +
                  " bytes, " + std::to_string(result.available) + " are free" +
                  (result.roomIfRemoved ? "; the voice " + n +
                                              " being replaced makes room only once it is removed: run "
                                              "parlanda-cli remove " + o.device + " " + n + " first"
                                        : std::string()));
    case device::SendFailure::WriteFailed:
      return fail("cannot write " + result.file + ": " + result.detail +
                  "; the device keeps the voices it had");
    case device::SendFailure::ReadBackDiffers:
      return fail(result.file + " read back from the device differs from what was written;"
                  " the device keeps the voices it had");
  }
  return Outcome::Failed;
}
