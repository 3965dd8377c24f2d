// Joining the 59 prompt Ogg files into data<N>.chk and data<N>.vif with the
// voice-pack tool, run from a generated crea.bat in the scratch folder.
#include <algorithm>
#include <array>
#include <exception>
#include <string>

#include "Catalogue.h"
#include "Pipeline.h"
#include "PromptTable.h"
#include "Runner.h"
#include "ScriptText.h"
#include "StageSupport.h"
#include "Workspace.h"

namespace {

// The files of the voice-pack tool, copied from Data/viftool/ into the scratch
// folder for the run and removed afterwards, each list in its own order.
// Our tool needs no runtime files beside it.
struct ToolFile {
  const char* name;
  int copyOrder;    // 1 = copied first
  int deleteOrder;  // 1 = deleted first
};
constexpr std::array<ToolFile, 1> kVoicePackToolFiles{{
    {"viftool.exe", 1, 1},
}};

template <typename Key>
std::array<ToolFile, kVoicePackToolFiles.size()> ToolFilesBy(Key key) {
  auto files = kVoicePackToolFiles;
  std::sort(files.begin(), files.end(),
            [&](const ToolFile& a, const ToolFile& b) { return key(a) < key(b); });
  return files;
}

bool AllDigits(const std::string& text) {
  return std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

}  // namespace

std::string ChkNumberFromFileName(const std::string& path) {
  std::string digits;
  for (char c : ExtractFileName(path))
    if (c >= '0' && c <= '9') digits += c;
  return digits;
}

bool WriteJoinScript(const std::string& voiceName, const std::string& chkNumber, const std::string& label) {
  const std::string app = AppFolder();
  const auto scratch = QuoteSafe(ScratchFolder());
  // A folder or number that cannot be passed safely is refused, not written.
  if (app.empty() || !scratch || !AllDigits(chkNumber)) return false;

  // A label of its own goes before the command; the voice name needs none.
  const std::string scriptLabel = ScriptVoiceName(label);
  const std::string labelOption = scriptLabel.empty() || scriptLabel == ScriptVoiceName(voiceName)
                                      ? std::string()
                                      : "--label \"" + scriptLabel + "\" ";
  TextFile script;
  if (!CreateTextFile(script, ScratchFolder() + "crea.bat")) return false;
  bool written = script.WriteLine(std::string(1, app[0]) + ":") &&
                 script.WriteLine("cd \"" + *scratch + "\"") &&
                 script.WriteLine("viftool.exe " + labelOption + "join " + chkNumber + " \"" +
                                  ScriptVoiceName(voiceName) + "\" data" + chkNumber + ".vif");
  return script.Close() && written;
}

std::string DeletionNote(int k) { return Fill(Tr("cancellato%1"), {std::to_string(k)}); }

bool IsDeletionNote(const std::string& text) {
  for (int k = 1; k <= kPromptCount; ++k)
    if (text == DeletionNote(k)) return true;
  return false;
}

bool AssembleVoicePack(const std::string& voiceName, const std::string& chkNumber,
                       ProgressList& list, Messages& msgs, const std::string& label) {
  const std::string scratch = ScratchFolder();
  const std::string chkName = "data" + chkNumber + ".chk";
  list.Add(Fill(Tr("Creazione File %1"), {chkName}));

  // A tool file that cannot be copied raises FileError, left to the caller.
  for (const ToolFile& file : ToolFilesBy([](const ToolFile& f) { return f.copyOrder; })) {
    stage::StageTool(DataFolder() + "viftool/" + file.name, scratch + file.name);
  }

  // A script that cannot be written makes no pack, whatever an earlier run left.
  const bool scriptWritten = WriteJoinScript(voiceName, chkNumber, label);
  RunResult join;
  if (scriptWritten) join = RunHidden({scratch + "crea.bat", ""});
  list.Refresh();
  if (!scriptWritten || join.Failed() || !FileExists(scratch + chkName)) {
    msgs.ShowMessage(Fill(Tr("Errore durante la creazione del file %1"), {chkName}));
    if (join.Failed() && !join.lastErrorLine.empty()) msgs.ToolErrorLine(join.lastErrorLine);
    return false;
  }

  list.ReplaceLast(Fill(Tr("File %1 creato"), {chkName}));
  list.Refresh();
  list.Add(Tr("Eliminazione dei file temporanei"));
  try {
    for (const ToolFile& file : ToolFilesBy([](const ToolFile& f) { return f.deleteOrder; }))
      DeleteFile(scratch + file.name);
    DeleteFile(scratch + "crea.bat");
    for (int k = 1; k <= kPromptCount; ++k)
      if (DeleteFile(scratch + OggName(k))) msgs.ShowMessage(DeletionNote(k));
  } catch (const std::exception&) {
    msgs.ShowMessage(Tr("Errore durante eliminazione dei file temporanei"));
  }
  return true;
}
