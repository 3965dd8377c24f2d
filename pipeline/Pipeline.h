// The stages that turn packs into prompts and back, each driving an outside
// tool in the scratch folder. Every stage reports its own failures through
// `msgs` and returns false; file errors it does not guard travel on as
// FileError to the command.
#pragma once

#include <string>

#include "UiSeams.h"

// Splits the pack at `packPath` into the 59 prompt Ogg files in the scratch folder.
bool SplitVoicePack(const std::string& packPath, ProgressList& list, Messages& msgs);

// Encodes one WAV file to the Ogg file beside it; retries once without downmix.
bool EncodePrompt(const std::string& wavPath, const std::string& sampleRate,
                  const std::string& quality);
// Encodes the 59 prompt WAV files in the scratch folder, deleting each once done.
bool EncodeAllPrompts(const std::string& sampleRate, const std::string& quality,
                      ProgressList& list, Messages& msgs);
// Decodes the 59 prompt Ogg files in the scratch folder, deleting each once done.
bool DecodeAllPrompts(ProgressList& list, Messages& msgs);

// The note shown for the k-th prompt file the assembly deletes
// ("cancellato<k>"), and whether a text is one.
std::string DeletionNote(int k);
bool IsDeletionNote(const std::string& text);

// Joins the 59 prompt Ogg files into data<N>.chk and data<N>.vif in the scratch folder.
// `label` is what the device lists for the voice; empty (or the voice name):
// the voice name, and crea.bat holds its three usual lines.
bool AssembleVoicePack(const std::string& voiceName, const std::string& chkNumber,
                       ProgressList& list, Messages& msgs, const std::string& label = std::string());
// Writes the scratch folder's crea.bat; false when it cannot be written.
bool WriteJoinScript(const std::string& voiceName, const std::string& chkNumber,
                     const std::string& label = std::string());
// The digits of the path's file name, in order ("v2data61.chk" gives "261").
std::string ChkNumberFromFileName(const std::string& path);

// Move the 59 prompt files from the scratch folder into `destFolder` (ends with '/').
bool ExportPromptsOgg(const std::string& destFolder, ProgressList& list, Messages& msgs);
bool ExportPromptsWav(const std::string& destFolder, ProgressList& list, Messages& msgs);
