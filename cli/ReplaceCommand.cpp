// The replace job: its command line, the refusals that protect existing
// files, and the run through the shared prompt-replacing core.
#include "ReplaceCommand.h"

#include <system_error>

#include "Catalogue.h"
#include "Device.h"
#include "JobConsole.h"
#include "OperandPaths.h"
#include "PrepareArgs.h"
#include "PromptTable.h"
#include "Workspace.h"

// Turns the words after "replace" into a request and runs it. ParseReplaceArguments looks for help
// first, then offers each argument to OutputWords, to its own --label and --quality branches and
// last to PrepareArgs; the operands are checked once the options are read. RunReplace takes the
// finished request, refuses outputs that are not free, leaves the work to ReplacePrompts and turns
// its report into console lines. The usage texts are marked with N_ here and translated with Tr
// when they are put together.
const char* const kReplaceSynopsis = N_(
    "parlanda-cli replace [--quality Q] [--label TESTO] [--trim] [--normalize [--target LUFS]]\n"
    "                          [--overwrite] PACCHETTO MESSAGGIO REGISTRAZIONE DEST\n");
const char* const kReplaceSummary = N_(
    "  Scrive nella cartella DEST il pacchetto PACCHETTO, con il suo nome, con il\n"
    "  messaggio MESSAGGIO sostituito dalla registrazione REGISTRAZIONE; gli altri 58\n"
    "  messaggi sono copiati byte per byte.\n");

namespace {

const char kReplaceDetails[] = N_(
    "    MESSAGGIO         il nome di un messaggio come lo scrive la tabella (Arrive,\n"
    "                      50, RbExit3), o @K per il messaggio alla posizione K, da\n"
    "                      1 a 59 (@50 è RoadEnd, 50 è il messaggio di nome 50)\n"
    "    REGISTRAZIONE     un file audio qualsiasi che libsndfile legge; è codificato\n"
    "                      alla frequenza dei messaggi del pacchetto, mono\n"
    "    --quality Q       la qualità Ogg Vorbis, da 1 a 10 (predefinita 3)\n"
    "    --label TESTO     una nuova etichetta (come la elenca il navigatore) per il\n"
    "                      .vif scritto accanto al pacchetto, nella forma di sette\n"
    "                      righe; PACCHETTO deve avere un .vif leggibile\n"
    "    --overwrite       sostituisce i file già in DEST (mai PACCHETTO stesso)\n");
const char kReplaceNotes[] = N_(
    "  Senza --target, --normalize mira al volume mediano degli altri messaggi del\n"
    "  pacchetto. Il pacchetto scritto porta l'indice per il navigatore; un flusso\n"
    "  che ha lo stesso numero di serie di uno precedente ne riceve uno che nessun\n"
    "  flusso del pacchetto usa (la riga finale dice quanti). Il .vif del pacchetto\n"
    "  (il suo nome con .vif in maiuscole o minuscole), se c'è, è copiato accanto.\n"
    "  Un pacchetto che non ha 59 messaggi a una sola frequenza, o una\n"
    "  registrazione che non si legge, è un errore (stato 1); allora non si scrive\n"
    "  nulla.\n");

}  // namespace

// Each block is translated by itself. The notes come last because they speak of --target and
// --normalize, which kPrepareOptionsHelp explains just before.
std::string ReplaceUsageText() {
  return UsagePrefix() + Tr(kReplaceSynopsis) + Tr(kReplaceSummary) + Tr(kReplaceDetails) +
         Tr(kPrepareOptionsHelp) + Tr(kReplaceNotes);
}

ReplaceParse ParseReplaceArguments(const std::vector<std::string>& args, ReplaceRequest& request,
                                   bool& quiet, std::string& error) {
  // A pass of its own, so that help wins over an error earlier on the line, as in "--quality 99
  // --help". It ends at "--": a -h after that is not a request for help.
  for (const std::string& arg : args) {
    if (arg == "--") break;
    if (arg == "--help" || arg == "-h") return ReplaceParse::Help;
  }
  PrepareArgs prepare;
  OutputWords words;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    // Goes first, so what OutputWords takes does not reach the branches below. It gathers the
    // operands and the quiet and overwrite words, which are picked up after the loop.
    if (words.Read(arg)) {
      continue;
    } else if (arg == "--label" || arg.rfind("--label=", 0) == 0) {
      // Tested before ++i below, which would otherwise index past the end of args.
      if (arg == "--label" && i + 1 == args.size()) {
        error = Fill(Tr("manca il valore dopo %1"), {"--label"});
        return ReplaceParse::UsageError;
      }
      // ++i uses up the value, so the next round does not read it as an operand; `arg` still
      // refers to the option itself. 8 is the length of "--label=".
      request.options.label = arg == "--label" ? args[++i] : arg.substr(8);
      if (request.options.label.empty()) {
        error = Tr("etichetta vuota (--label)");
        return ReplaceParse::UsageError;
      }
    } else if (arg == "--quality" || arg.rfind("--quality=", 0) == 0) {
      std::string value;
      if (arg == "--quality") {
        if (i + 1 == args.size()) {
          error = Fill(Tr("manca il valore dopo %1"), {"--quality"});
          return ReplaceParse::UsageError;
        }
        value = args[++i];
      } else {
        value = arg.substr(10);
      }
      // At most two digits, so stoi can neither throw nor overflow. Other text counts as 0 and
      // fails the range test: "100" is too long, "3.5" and "-3" hold a character that is no digit.
      const bool digits = !value.empty() && value.size() <= 2 &&
                          value.find_first_not_of("0123456789") == std::string::npos;
      const int q = digits ? std::stoi(value) : 0;
      if (q < 1 || q > 10) {
        error = Fill(Tr("--quality dev'essere un numero da 1 a 10, non \"%1\""), {value});
        return ReplaceParse::UsageError;
      }
      // Written back from the number, so "07" is stored as "7".
      request.options.quality = std::to_string(q);
    } else {
      // The last reader in the row: when it answers NotMine too, the option is unknown. It may
      // move i on to the value of --target.
      const PrepareArgs::Take taken = prepare.TakeOption(args, i, error);
      if (taken == PrepareArgs::Take::Error) return ReplaceParse::UsageError;
      if (taken == PrepareArgs::Take::NotMine) {
        // Names the option without its value: in "--foo=bar" the '=' is at 5, which leaves
        // "--foo". Without an '=' find returns npos and substr keeps the whole word.
        error = Fill(Tr("opzione sconosciuta %1"), {arg.substr(0, arg.find('='))});
        return ReplaceParse::UsageError;
      }
    }
  }
  // Has to wait for the end of the loop, as --normalize may follow --target.
  if (!prepare.Finish(error)) return ReplaceParse::UsageError;
  request.options.prepare = prepare.options;
  // Passed on beside the number because, as kReplaceNotes says, --normalize without --target aims
  // at the median of the other prompts and not at the fixed default.
  request.options.targetGiven = prepare.targetGiven;
  // Can turn quiet on but not off, so a quiet set by the caller stays.
  quiet = quiet || words.quiet;
  request.overwrite = words.overwrite;
  const std::vector<std::string>& operands = words.operands;

  // Indexed by the number of operands given, which picks the first one missing: with two operands
  // kNames[2] is REGISTRAZIONE. The test for fewer than 4 keeps the index in range.
  static const char* const kNames[] = {N_("PACCHETTO"), N_("MESSAGGIO"), N_("REGISTRAZIONE"), "DEST"};
  if (operands.size() < 4) {
    error = Fill(Tr("manca %1"), {Tr(kNames[operands.size()])});
    return ReplaceParse::UsageError;
  }
  if (operands.size() > 4) {
    error = Fill(Tr("argomento inatteso %1"), {operands[4]});
    return ReplaceParse::UsageError;
  }
  if (!IsFile(operands[0])) {
    error = Fill(Tr("%1: PACCHETTO non è un file"), {operands[0]});
    return ReplaceParse::UsageError;
  }
  request.pack = FilePath(operands[0]);
  request.position = PromptPosition(operands[1]);
  // PromptPosition answers 0 for a word it does not know, which is free for this because positions
  // start at 1.
  if (request.position == 0) {
    error = Fill(Tr("messaggio sconosciuto \"%1\" (un nome come Arrive o RbExit3, o da @1 a @%2)"),
                 {operands[1], std::to_string(kPromptCount)});
    return ReplaceParse::UsageError;
  }
  request.recording = operands[2];
  if (!IsFolder(operands[3])) {
    error = Fill(Tr("%1: DEST non è una cartella esistente"), {operands[3]});
    return ReplaceParse::UsageError;
  }
  request.dest = FolderPath(operands[3]);
  return ReplaceParse::Ok;
}

// The refusals come before the scratch folder and the job itself, so a refused request has created
// nothing. `shown` captures locals by reference and must not outlive this call.
Outcome RunReplace(const ReplaceRequest& r, Console& console) {
  const std::string packName = ExtractFileName(r.pack);
  // Plain joining works because dest ends with '/'.
  const std::string target = r.dest + packName;
  const std::string packVif = device::VifBeside(r.pack);
  // An empty path and a path with no file behind it both count as a pack without a .vif.
  const bool hasVif = !packVif.empty() && IsFile(packVif);
  // Built from the name of the new pack, so the copy ends in lower-case .vif even where the one
  // beside the pack is in upper case.
  const std::string targetVif = ChangeFileExt(target, ".vif");

  // What the job reads is never written over, --overwrite or not; what is
  // already in DEST only with --overwrite.
  std::vector<std::string> targets{target};
  // The .vif is an output and an input of the job just when there is one; leaving it out of either
  // list would let it escape the refusals in OutputsFree.
  if (hasVif) targets.push_back(targetVif);
  std::vector<std::string> read{r.pack, r.recording};
  if (hasVif) read.push_back(packVif);
  if (!OutputsFree(targets, read, r.overwrite, console)) return Outcome::Failed;

  if (!EnsureFolder(ScratchFolder())) {
    console.msgs.Fail(Tr("Creazione Cartella temporanea fallita"));
    return Outcome::Failed;
  }
  // Called back by ReplacePrompts as it moves on. The switch has no default, so a compiler can
  // warn when a new ReplaceStep is not handled here.
  const auto shown = [&](ReplaceStep step) {
    switch (step) {
      case ReplaceStep::ReadPack:
        console.progress.Add(Fill(Tr("Lettura voce %1"), {packName}));
        break;
      case ReplaceStep::MeasurePack:
        console.progress.Add(Tr("Misura del volume degli altri messaggi"));
        break;
      case ReplaceStep::PrepareRecording:
        console.progress.Add(Tr("Preparazione file wav"));
        break;
      case ReplaceStep::Encode:
        console.progress.Add(Tr("Conversione wav in ogg"));
        break;
      case ReplaceStep::WritePack:
        console.progress.Add(Fill(Tr("Creazione File %1"), {packName}));
        break;
    }
  };
  ReplaceReport report;
  std::string error;
  if (!ReplacePrompts(r.pack, {{r.position, r.recording}}, r.options, ScratchFolder(), target,
                      report, error, shown)) {
    // Asked before the error is shown, because a job stopped by a quit request must end as
    // Interrupted and not be reported as a failure.
    if (console.host.QuitRequested()) return Outcome::Interrupted;
    console.msgs.Fail(error);
    if (!report.toolError.empty()) console.msgs.ToolErrorLine(report.toolError);
    return Outcome::Failed;
  }
  std::string files = target;
  // Goes by what the report says was copied, not by hasVif, so the final line names files that
  // were really written.
  if (report.descriptionCopied) files += " " + targetVif;
  std::string line = Fill(Tr("Processo completato con successo: %1"), {files});
  // The remark is left out at 0. TrN picks the singular or plural form by the count, and Fill then
  // puts the same count into it.
  if (report.renumbered > 0)
    line += " " + Fill(TrN("(%1 flusso rinumerato: aveva il numero di serie di un altro)",
                           "(%1 flussi rinumerati: avevano il numero di serie di un altro)",
                           static_cast<unsigned long>(report.renumbered)),
                       {std::to_string(report.renumbered)});
  console.Result(line);
  return Outcome::Done;
}
