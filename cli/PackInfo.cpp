// The pack listing: the pack tool's own "info" when it has one, otherwise the
// streams that the splitter finds in the pack.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <regex>
#include <string>
#include <vector>

#include "Catalogue.h"
#include "Console.h"
#include "Device.h"
#include "Jobs.h"
#include "Paths.h"
#include "Process.h"
#include "ProgramSession.h"
#include "PromptTable.h"
#include "Runner.h"
#include "Workspace.h"

namespace fs = std::filesystem;

namespace {

void Print(const std::string& text, std::FILE* to) {
  std::fwrite(text.data(), 1, text.size(), to);
  std::fflush(to);
}

// A tool's line "viftool: FILE: what" as "parlanda-cli: FILE: what".
std::string InOurName(const std::string& line) {
  const std::size_t colon = line.find(": ");
  const bool named = colon != std::string::npos && colon > 0 && line.find(' ') > colon;
  return std::string(kProgramName) + ": " + (named ? line.substr(colon + 2) : line);
}

// The closing line of a listing: the description that lies beside the pack,
// found as replace and send find it (its name with .vif, in any case).
void PrintDescription(const std::string& pack) {
  const std::string vif = device::VifBeside(pack);
  Print((vif.empty() ? std::string(Tr("descrizione: nessuna")) : Fill(Tr("descrizione: %1"), {ExtractFileName(vif)})) + "\n",
        stdout);
}

struct StreamFormat {
  bool vorbis = false;
  int channels = 0;
  std::uint32_t rate = 0;
};

// Channels and rate from the Vorbis identification header on the first page.
StreamFormat ReadFormat(const std::string& path) {
  std::ifstream in(sys::FsPath(path), std::ios::binary);
  unsigned char page[27 + 255 + 30];
  in.read(reinterpret_cast<char*>(page), sizeof page);
  const std::streamsize got = in.gcount();
  if (got < 27 || std::string(reinterpret_cast<char*>(page), 4) != "OggS") return {};
  const int segments = page[26];
  const long body = 27 + segments;
  if (segments == 0 || got < body + 16) return {};
  const unsigned char* id = page + body;
  if (id[0] != 1 || std::string(reinterpret_cast<const char*>(id + 1), 6) != "vorbis") return {};
  return {true, id[11],
          static_cast<std::uint32_t>(id[12]) | static_cast<std::uint32_t>(id[13]) << 8 |
              static_cast<std::uint32_t>(id[14]) << 16 | static_cast<std::uint32_t>(id[15]) << 24};
}

struct Part {
  int link = 0;
  int stream = 0;
  std::string path;
};

// The listing of SplitterListing, in the scratch folder it holds.
Outcome ListSplitterStreams(const std::string& pack, Console& console) {
  const std::string scratch = ScratchFolder();
  if (!EnsureFolder(scratch)) {
    console.msgs.Fail(Tr("Creazione Cartella temporanea fallita"));
    return Outcome::Failed;
  }
  const std::string input = scratch + "pack.ogg";
  CopyFileByStream(pack, input);
  RunHidden({"\"" + DataFolder() + "oggsplit.exe\"", "\"" + input + "\""});
  if (console.host.QuitRequested()) return Outcome::Interrupted;

  std::vector<Part> parts;
  const std::regex partName(R"(pack\.c([0-9]+)\.g([0-9]+)\.ogg)");
  std::error_code ec;
  for (const fs::directory_entry& entry : fs::directory_iterator(sys::FsPath(scratch), ec)) {
    std::smatch m;
    const std::string name = sys::Utf8Of(entry.path().filename());
    if (std::regex_match(name, m, partName))
      parts.push_back({std::stoi(m[1]), std::stoi(m[2]), sys::Utf8Of(entry.path())});
  }
  std::sort(parts.begin(), parts.end(), [](const Part& a, const Part& b) {
    return a.link != b.link ? a.link < b.link : a.stream < b.stream;
  });

  const std::string packName = ExtractFileName(pack);
  std::string listing =
      Fill(TrN("%1: %2 flusso Ogg, come li trova lo splitter", "%1: %2 flussi Ogg, come li trova lo splitter", parts.size()), {packName, std::to_string(parts.size())}) + "\n";
  for (std::size_t i = 0; i < parts.size(); ++i) {
    const int k = static_cast<int>(i) + 1;
    const std::string prompt = k <= kPromptCount ? OggName(k) : "-";
    const StreamFormat format = ReadFormat(parts[i].path);
    const auto bytes = fs::file_size(sys::FsPath(parts[i].path), ec);
    char line[256];
    if (format.vorbis)
      std::snprintf(line, sizeof line, Tr("%2d  %-18s %6u Hz  %d can.  %10llu byte\n"), k,
                    prompt.c_str(), format.rate, format.channels,
                    static_cast<unsigned long long>(ec ? 0 : bytes));
    else
      std::snprintf(line, sizeof line, Tr("%2d  %-18s non Vorbis  %10llu byte\n"), k, prompt.c_str(),
                    static_cast<unsigned long long>(ec ? 0 : bytes));
    listing += line;
  }
  Print(listing, stdout);
  if (parts.size() != static_cast<std::size_t>(kPromptCount)) {
    console.msgs.Fail(Fill(Tr("%1: %2 flussi completi, un pacchetto ne ha %3"),
                           {packName, std::to_string(parts.size()), std::to_string(kPromptCount)}));
    return Outcome::Failed;
  }
  PrintDescription(pack);
  return Outcome::Done;
}

// Lists the streams the splitter writes from a copy of the pack in the
// scratch folder, under the program folder's lock; the copies are removed
// with the scratch folder.
Outcome SplitterListing(const std::string& pack, Console& console) {
  ProgramLock lock(AppFolder());
  switch (lock.Take()) {
    case ProgramLock::Result::Taken:
      break;
    case ProgramLock::Result::HeldElsewhere:
      console.msgs.Fail(Tr(kAlreadyRunning));
      return Outcome::Failed;
    case ProgramLock::Result::Failed:
      console.msgs.Fail(lock.Error());
      return Outcome::Failed;
  }
  ClearScratch();
  const Outcome outcome = ListSplitterStreams(pack, console);
  ClearScratch();
  return outcome;
}

}  // namespace

Outcome RunInfo(const std::string& pack, Console& console) {
  // The pack tool reads the pack where it is: no lock, no scratch folder.
  const std::string packTool = DataFolder() + "viftool/viftool.exe";
  if (IsRunnable(packTool)) {
    HiddenRun run;
    run.file = packTool;
    run.arguments = {"info", pack};
    run.captureOutput = true;
    const RunResult tool = RunHidden(run);
    if (console.host.QuitRequested()) return Outcome::Interrupted;
    // 0: a complete pack, 1: not one; anything else (2, a usage error) says
    // the tool has no "info".
    if (const std::optional<int> code = tool.ExitCode(); code && *code >= 0 && *code <= 1) {
      Print(tool.output, stdout);
      // The tool's failure line in this program's own form: its name gives
      // way to ours; the file and the reason follow as the tool told them.
      if (!tool.lastErrorLine.empty()) Print(InOurName(tool.lastErrorLine) + "\n", stderr);
      if (*code == 0) {
        PrintDescription(pack);
        return Outcome::Done;
      }
      if (tool.lastErrorLine.empty())
        console.msgs.Fail(Fill(Tr("%1: non è un pacchetto completo di %2 messaggi"),
                               {ExtractFileName(pack), std::to_string(kPromptCount)}));
      return Outcome::Failed;
    }
  }
  // A pack tool without "info" (a usage error), or none that runs.
  return SplitterListing(pack, console);
}
