// The replace job: its command line, the refusals that protect existing
// files, and the run through the shared prompt-replacing core.
#include "ReplaceCommand.h"

#include <system_error>

#include "Device.h"
#include "JobConsole.h"
#include "OperandPaths.h"
#include "PrepareArgs.h"
#include "PromptTable.h"
#include "Workspace.h"

const char* const kReplaceSynopsis =
    "parlanda-cli replace [--quality Q] [--label TEXT] [--trim] [--normalize [--target LUFS]]\n"
    "                            [--overwrite] PACK PROMPT RECORDING DEST\n";
const char* const kReplaceSummary =
    "  Writes into the folder DEST the pack PACK, under its own file name, with\n"
    "  the prompt PROMPT replaced by the recording RECORDING; the other 58\n"
    "  prompts are copied byte for byte.\n";

namespace {

const char kReplaceDetails[] =
    "    PROMPT            a prompt name as the table spells it (Arrive, 50,\n"
    "                      RbExit3), or @K for the prompt at position K, 1 to 59\n"
    "                      (@50 is RoadEnd, 50 is the prompt named 50)\n"
    "    RECORDING         any sound file that libsndfile reads; it is encoded\n"
    "                      at the rate of the pack's own prompts, mono\n"
    "    --quality Q       the Ogg Vorbis quality, 1 to 10 (default 3)\n"
    "    --label TEXT      a new label (what the device lists) for the .vif written\n"
    "                      beside the pack, in the seven-line form; PACK must have\n"
    "                      a readable .vif\n"
    "    --overwrite       replace the files already in DEST (never PACK itself)\n";
const char kReplaceNotes[] =
    "  Without --target, --normalize aims at the median loudness of the pack's\n"
    "  other prompts. The pack written carries the device index; a stream that\n"
    "  shares its serial number with an earlier one gets one that no stream of\n"
    "  the pack uses (the closing line says how many). The pack's .vif (its name\n"
    "  with .vif in any case), when there is one, is copied beside.\n"
    "  A pack that does not hold 59 prompts at one rate, or a recording that\n"
    "  cannot be read, is a failure (exit 1); nothing is written then.\n";

}  // namespace

std::string ReplaceUsageText() {
  return std::string("Usage: ") + kReplaceSynopsis + kReplaceSummary + kReplaceDetails +
         kPrepareOptionsHelp + kReplaceNotes;
}

ReplaceParse ParseReplaceArguments(const std::vector<std::string>& args, ReplaceRequest& request,
                                   bool& quiet, std::string& error) {
  for (const std::string& arg : args) {
    if (arg == "--") break;
    if (arg == "--help" || arg == "-h") return ReplaceParse::Help;
  }
  PrepareArgs prepare;
  std::vector<std::string> operands;
  bool optionsEnded = false;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    if (optionsEnded || arg.size() < 2 || arg[0] != '-') {
      operands.push_back(arg);
      continue;
    }
    if (arg == "--") {
      optionsEnded = true;
    } else if (arg == "--quiet") {
      quiet = true;
    } else if (arg == "--overwrite") {
      request.overwrite = true;
    } else if (arg == "--label" || arg.rfind("--label=", 0) == 0) {
      if (arg == "--label" && i + 1 == args.size()) {
        error = "missing value after --label";
        return ReplaceParse::UsageError;
      }
      request.options.label = arg == "--label" ? args[++i] : arg.substr(8);
      if (request.options.label.empty()) {
        error = "empty label (--label)";
        return ReplaceParse::UsageError;
      }
    } else if (arg == "--quality" || arg.rfind("--quality=", 0) == 0) {
      std::string value;
      if (arg == "--quality") {
        if (i + 1 == args.size()) {
          error = "missing value after --quality";
          return ReplaceParse::UsageError;
        }
        value = args[++i];
      } else {
        value = arg.substr(10);
      }
      const bool digits = !value.empty() && value.size() <= 2 &&
                          value.find_first_not_of("0123456789") == std::string::npos;
      const int q = digits ? std::stoi(value) : 0;
      if (q < 1 || q > 10) {
        error = "--quality must be a number from 1 to 10, not \"" + value + "\"";
        return ReplaceParse::UsageError;
      }
      request.options.quality = std::to_string(q);
    } else {
      const PrepareArgs::Take taken = prepare.TakeOption(args, i, error);
      if (taken == PrepareArgs::Take::Error) return ReplaceParse::UsageError;
      if (taken == PrepareArgs::Take::NotMine) {
        error = "unknown option " + arg.substr(0, arg.find('='));
        return ReplaceParse::UsageError;
      }
    }
  }
  if (!prepare.Finish(error)) return ReplaceParse::UsageError;
  request.options.prepare = prepare.options;
  request.options.targetGiven = prepare.targetGiven;

  static const char* const kNames[] = {"PACK", "PROMPT", "RECORDING", "DEST"};
  if (operands.size() < 4) {
    error = std::string("missing ") + kNames[operands.size()];
    return ReplaceParse::UsageError;
  }
  if (operands.size() > 4) {
    error = "unexpected argument " + operands[4];
    return ReplaceParse::UsageError;
  }
  if (!IsFile(operands[0])) {
    error = "PACK is not a file: " + operands[0];
    return ReplaceParse::UsageError;
  }
  request.pack = FilePath(operands[0]);
  request.position = PromptPosition(operands[1]);
  if (request.position == 0) {
    error = "unknown prompt \"" + operands[1] +
            "\" (a prompt name such as Arrive or RbExit3, or @1 to @" +
            std::to_string(kPromptCount) + ")";
    return ReplaceParse::UsageError;
  }
  request.recording = operands[2];
  if (!IsFolder(operands[3])) {
    error = "DEST is not an existing folder: " + operands[3];
    return ReplaceParse::UsageError;
  }
  request.dest = FolderPath(operands[3]);
  return ReplaceParse::Ok;
}

Outcome RunReplace(const ReplaceRequest& r, Console& console) {
  const std::string packName = ExtractFileName(r.pack);
  const std::string target = r.dest + packName;
  const std::string packVif = device::VifBeside(r.pack);
  const bool hasVif = !packVif.empty() && IsFile(packVif);
  const std::string targetVif = ChangeFileExt(target, ".vif");

  // What the job reads is never written over, --overwrite or not; what is
  // already in DEST only with --overwrite.
  std::vector<std::string> targets{target};
  if (hasVif) targets.push_back(targetVif);
  std::vector<std::string> read{r.pack, r.recording};
  if (hasVif) read.push_back(packVif);
  if (!OutputsFree(targets, read, r.overwrite, console)) return Outcome::Failed;

  if (!EnsureFolder(ScratchFolder())) {
    console.msgs.Fail("Creazione Cartella temporanea fallita");
    return Outcome::Failed;
  }
  const auto shown = [&](ReplaceStep step) {
    switch (step) {
      case ReplaceStep::ReadPack:
        console.progress.Add("Lettura voce " + packName);
        break;
      case ReplaceStep::MeasurePack:
        console.progress.Add("Misura del volume degli altri prompt");
        break;
      case ReplaceStep::PrepareRecording:
        console.progress.Add("Preparazione file wav");
        break;
      case ReplaceStep::Encode:
        console.progress.Add("Conversione wav in ogg");
        break;
      case ReplaceStep::WritePack:
        console.progress.Add("Creazione File " + packName);
        break;
    }
  };
  ReplaceReport report;
  std::string error;
  if (!ReplacePrompts(r.pack, {{r.position, r.recording}}, r.options, ScratchFolder(), target,
                      report, error, shown)) {
    if (console.host.QuitRequested()) return Outcome::Interrupted;
    console.msgs.Fail(error);
    if (!report.toolError.empty()) console.msgs.ToolErrorLine(report.toolError);
    return Outcome::Failed;
  }
  std::string line = "Processo completato con successo: " + target;
  if (report.descriptionCopied) line += " " + targetVif;
  if (report.renumbered > 0)
    line += " (" + std::to_string(report.renumbered) +
            (report.renumbered == 1 ? " flusso rinumerato: aveva" : " flussi rinumerati: avevano") +
            " il numero di serie di un altro)";
  console.Result(line);
  return Outcome::Done;
}
