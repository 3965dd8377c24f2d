// Splitting a .chk pack into the 59 prompt Ogg files with the chained-Ogg splitter.
#include <exception>
#include <string>

#include "Catalogue.h"
#include "Pipeline.h"
#include "PromptTable.h"
#include "Runner.h"
#include "StageSupport.h"
#include "Workspace.h"

namespace {

// The splitter names the k-th stream of "data20.ogg" "data20.c<NN>.g01.ogg".
std::string PartName(int k) {
  std::string nn = std::to_string(k);
  if (k < 10) nn = "0" + nn;
  return "data20.c" + nn + ".g01.ogg";
}

std::string PartPath(const std::string& scratch, int k) { return scratch + PartName(k); }

// The splitter's line in the user's names: its input is the user's pack, and
// the k-th part it wrote (or failed to) is prompt k.
std::string InPackNames(std::string line, const std::string& input, const std::string& packPath) {
  auto replaceAll = [&line](const std::string& from, const std::string& to) {
    for (std::size_t at = line.find(from); at != std::string::npos; at = line.find(from, at + to.size()))
      line.replace(at, from.size(), to);
  };
  replaceAll(input, packPath);
  for (int k = 1; k <= kPromptCount; ++k) replaceAll(PartName(k), OggName(k));
  return line;
}

// Why part k is not there to become prompt k, naming the prompt and the
// user's pack; parts 1 to k-1 are.
std::string MissingPartMessage(const std::string& scratch, int k, const std::string& packName) {
  const std::string prompt = OggName(k);
  if (FileExists(PartPath(scratch, k)))
    return Fill(Tr("Errore durante la creazione file %1: il messaggio %2 di %3 è più corto di 128 byte"),
                {prompt, std::to_string(k), packName});
  if (k == 1) return Fill(Tr("Errore durante la creazione file %1: nessun messaggio in %2"), {prompt, packName});
  const int found = k - 1;
  return Fill(TrN("Errore durante la creazione file %1: %2 ha solo %3 messaggio su %4",
                  "Errore durante la creazione file %1: %2 ha solo %3 messaggi su %4",
                  static_cast<unsigned long>(found)),
              {prompt, packName, std::to_string(found), std::to_string(kPromptCount)});
}

}  // namespace

bool SplitVoicePack(const std::string& packPath, ProgressList& list, Messages& msgs) {
  const std::string scratch = ScratchFolder();
  const std::string packName = ExtractFileName(packPath);
  const std::string input = scratch + "data20.ogg";
  const std::string splitter = scratch + "oggsplit.exe";

  list.Clear();
  list.Add(Tr("Creazione Cartella temporanea"));
  if (!EnsureFolder(scratch)) {
    msgs.ShowMessage(Tr("Creazione Cartella temporanea fallita"));
    return false;
  }
  list.ReplaceLast(Tr("Cartella temporanea Creata"));

  list.Add(Fill(Tr("Copia file %1 in cartella Temporanea"), {packName}));
  try {
    // The splitter only reads the pack, and both are deleted afterwards.
    LinkOrCopyFile(packPath, input);
    stage::StageTool(DataFolder() + "oggsplit.exe", splitter);
  } catch (const std::exception&) {
    msgs.ShowMessage(Fill(Tr("Copia file %1 in cartella Temporanea fallita"), {packName}));
    return false;
  }

  list.Add(Fill(Tr("Estrazione file ogg da %1"), {packName}));
  RunResult split;
  try {
    split = RunHidden({stage::Quoted(splitter), stage::Quoted(input)});
  } catch (const std::exception&) {
    DeleteFile(splitter);
    DeleteFile(input);
    msgs.ShowMessage(Tr("Errore durante la creazione file ogg"));
    return false;
  }
  if (split.Failed()) {
    // The parts it wrote before it failed are not the pack's.
    DeleteFile(splitter);
    DeleteFile(input);
    for (int k = 1; k <= kPromptCount; ++k) DeleteFile(PartPath(scratch, k));
    msgs.ShowMessage(Tr("Errore durante la creazione file ogg"));
    if (!split.lastErrorLine.empty()) msgs.ToolErrorLine(InPackNames(split.lastErrorLine, input, packPath));
    return false;
  }

  // A part that exists but cannot be opened raises FileError, which is left
  // to the caller.
  for (int k = 1; k <= kPromptCount; ++k) {
    const std::string part = PartPath(scratch, k);
    if (!FileHasContent(part)) {
      DeleteFile(splitter);
      DeleteFile(input);
      for (int j = 1; j <= k; ++j) DeleteFile(scratch + OggName(j));
      msgs.ShowMessage(MissingPartMessage(scratch, k, packName));
      return false;
    }
  }

  // The scratch folder is the program's own: a prompt file that an earlier
  // command left there (an assembly that failed keeps its 59 prompts) is
  // stale, and gives way to this pack's part. A folder of that name is not
  // removed, and its rename fails as before.
  for (int k = 1; k <= kPromptCount; ++k) {
    const std::string part = PartPath(scratch, k);
    const std::string prompt = scratch + OggName(k);
    bool renamed = false;
    try {
      list.Refresh();
      DeleteFile(prompt);
      renamed = RenameFile(part, prompt);
    } catch (const std::exception&) {
      renamed = false;
    }
    if (!renamed) {
      msgs.ShowMessage(Fill(Tr("Rinominazione file %1 fallita"), {part}));
      return false;
    }
    stage::ShowCounter(list, Tr("Rinominazione file ogg "), k);
  }

  list.Add(Tr("Eliminazione file temporanei in corso"));
  try {
    DeleteFile(splitter);
    DeleteFile(input);
  } catch (const std::exception&) {
    msgs.ShowMessage(Tr("Errore eliminazione file temporanei"));
    return false;
  }
  list.ReplaceLast(Tr("Eliminazione file temporanei completata"));
  return true;
}
