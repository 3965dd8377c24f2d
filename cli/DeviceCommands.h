// parlanda-cli voices, send and remove: the voices on a navigation device.
// Each reads its own words after the job's name, as check does.
#pragma once

#include <optional>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "JobConsole.h"

// voices [--json] [DEVICE] and remove DEVICE N. They touch no scratch folder
// and take no lock. `viftool` is the pack tool that checks the packs. The
// listing goes to `out`, failures as "parlanda-cli: ..." lines to `err`.
// Returns the exit status: 0 done, 1 failed, 2 usage error.
int RunVoices(const std::vector<std::string>& args, const std::string& viftool, std::ostream& out,
              std::ostream& err);
// With `quiet` (or --quiet among its words) remove prints only failures.
int RunRemove(const std::vector<std::string>& args, bool quiet, std::ostream& out, std::ostream& err);

struct SendOptions {
  std::string pack;    // absolute
  std::string device;  // as given
  std::optional<int> chk;
  bool next = false;
  bool overwrite = false;
  bool quiet = false;
  // The pack and the device as the command line gave them, for messages.
  std::vector<std::pair<std::string, std::string>> shownPaths;
};

// Reads the words after "send". Returns -1 when the job goes on; otherwise
// the exit status, the help or the usage error having been printed.
int ParseSendWords(const std::vector<std::string>& args, SendOptions& options, std::ostream& out,
                   std::ostream& err);

// send [--chk N|next] [--overwrite] PACK DEVICE, in the settled program
// folder with its lock held (a plain pack is indexed in the scratch folder).
Outcome RunSend(const SendOptions& options, Console& console);

// The usage lines and the help of the three jobs, for the program's --help.
extern const char kVoicesSynopsis[];
extern const char kSendSynopsis[];
extern const char kRemoveSynopsis[];
extern const char kDeviceHelp[];
