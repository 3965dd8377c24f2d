// Encoding the prompt recordings to Ogg Vorbis and decoding prompts back to WAV.
#include <string>

#include "Pipeline.h"
#include "PromptTable.h"
#include "Runner.h"
#include "StageSupport.h"
#include "Workspace.h"

namespace {

std::string ScratchOgg(int k) { return ScratchFolder() + OggName(k); }
std::string ScratchWav(int k) { return ScratchFolder() + WavName(k); }

}  // namespace

bool EncodePrompt(const std::string& wavPath, const std::string& sampleRate,
                  const std::string& quality) {
  const std::string encoder = stage::Quoted(DataFolder() + "oggenc.exe");
  const std::string common = "-q" + quality + " --resample " + sampleRate + " ";
  const std::string output = ChangeFileExt(wavPath, ".ogg");

  RunHiddenAndWait(encoder, common + "--downmix " + stage::Quoted(wavPath));
  if (FileHasContent(output)) return true;
  // Some recordings give no usable output when mixed down: try once as they are.
  DeleteFile(output);
  RunHiddenAndWait(encoder, common + stage::Quoted(wavPath));
  return FileHasContent(output);
}

bool EncodeAllPrompts(const std::string& sampleRate, const std::string& quality,
                      ProgressList& list, Messages& msgs) {
  list.Add("Conversione wav in ogg");
  for (int k = 1; k <= kPromptCount; ++k) {
    if (!EncodePrompt(ScratchWav(k), sampleRate, quality)) {
      msgs.ShowMessage("Errore durante la conversione del file " + WavName(k));
      for (int j = 1; j <= k; ++j) DeleteFile(ScratchOgg(j));
      for (int j = 1; j <= kPromptCount; ++j) DeleteFile(ScratchWav(j));
      return false;
    }
    stage::ShowCounter(list, "Creazione file ogg ", k);
    DeleteFile(ScratchWav(k));
  }
  return true;
}

bool DecodeAllPrompts(ProgressList& list, Messages& msgs) {
  const std::string decoder = stage::Quoted(DataFolder() + "oggdec.exe");
  list.Add("Conversione ogg in wav");
  for (int k = 1; k <= kPromptCount; ++k) {
    if (!RunHiddenAndWait(decoder, stage::Quoted(ScratchOgg(k)))) {
      msgs.ShowMessage("Errore durante la conversione del file " + ScratchOgg(k));
      for (int j = 1; j <= kPromptCount; ++j) DeleteFile(ScratchOgg(j));
      for (int j = 1; j <= k; ++j) DeleteFile(ScratchWav(j));
      return false;
    }
    stage::ShowCounter(list, "Conversione file ", k);
    DeleteFile(ScratchOgg(k));
  }
  return true;
}
