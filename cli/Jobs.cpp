// The create, convert and extract flows: the same stages, in the same order,
// as the window's commands, with the destination given on the command line.
// The stages report their own failures through the console messages.
#include "Jobs.h"

#include <cerrno>
#include <cstdio>
#include <fstream>
#include <utility>
#include <vector>

#include "Catalogue.h"
#include "CreateJob.h"
#include "DeviceVoices.h"
#include "Delivery.h"
#include "Pipeline.h"
#include "PromptTable.h"
#include "Recordings.h"
#include "StageSupport.h"
#include "SystemReason.h"
#include "Workspace.h"

namespace {

// Fixed values of the convert flow.
const char kConvertQuality[] = "3";
const char kConvertVoice[] = "ZariDU";
// The split stage's words for a scratch folder that cannot be made.
const char kScratchFailed[] = N_("Creazione Cartella temporanea fallita");

// The outcome of a stage that returned false: its failure, or the stop that
// made it fail.
Outcome StageFailed(const Console& console) {
  return console.host.QuitRequested() ? Outcome::Interrupted : Outcome::Failed;
}


// The recordings of both complete sets, the files a create run reads; a
// recording that exists but cannot be read is named with the reason.
bool FindCreateRecordings(const std::string& folder, RecordingSet& sets,
                          std::vector<std::string>& read, const Console& console) {
  sets = FindRecordingSet(folder);
  if (!sets.unreadablePath.empty()) {
    console.msgs.Fail(sets.unreadablePath + ": " + sets.unreadableReason);
    return false;
  }
  for (int k = 1; k <= kPromptCount; ++k) {
    if (sets.numberedComplete) read.push_back(sets.folder + NumberedName(k));
    if (sets.namedComplete) read.push_back(sets.folder + WavName(k));
  }
  return true;
}

// Delivers the pack's files and removes the scratch copies; a delivery that
// fails leaves the destination as it was.
bool Deliver(const Console& console, const std::vector<std::pair<std::string, std::string>>& files,
             const std::vector<std::string>& scratchCopies) {
  try {
    DeliverPack(files);
  } catch (const std::exception& e) {
    console.msgs.Fail(std::string(Tr(kDeliveryError)) + ": " + ErrorText(e));
    return false;
  }
  for (const std::string& copy : scratchCopies) DeleteFile(copy);
  return true;
}

Outcome Create(const CliOptions& o, Console& console) {
  RecordingSet sets;
  std::vector<std::string> read;
  if (!FindCreateRecordings(o.input, sets, read, console)) return Outcome::Failed;
  if (!sets.Complete()) {
    console.msgs.Fail(o.input + ": " + Tr(kRecordingsMissing));
    console.msgs.Fail(MissingRecordingsLine(sets));
    return Outcome::Failed;
  }
  if (const std::string channels = TooManyChannelsLine(sets); !channels.empty()) {
    console.msgs.Fail(o.input + ": " + Tr(kTooManyChannels));
    console.msgs.Fail(channels);
    return Outcome::Failed;
  }
  const std::string target = o.dest + "data" + o.chkNumber;
  if (!OutputsFree({target + ".chk", target + ".vif"}, read, o.overwrite, console)) return Outcome::Failed;
  if (!EnsureFolder(ScratchFolder())) {
    console.msgs.Fail(Tr(kScratchFailed));
    return Outcome::Failed;
  }
  if (o.prepare.trim || o.prepare.normalize) {
    // Trimmed and level-matched copies instead of plain ones; a recording
    // that is missing or unreadable stops the job before any is staged.
    std::string error;
    console.progress.Add(Tr("Preparazione file wav"));
    const auto shown = [&](int k) { stage::ShowCounter(console.progress, Tr("Preparazione file wav "), k); };
    const auto stop = [&console] { return console.host.QuitRequested(); };
    if (!StagePreparedRecordings(sets, ScratchFolder(), o.prepare, error, shown, stop)) {
      if (!console.host.QuitRequested()) console.msgs.Fail(error);
      return console.host.QuitRequested() ? Outcome::Interrupted : Outcome::Failed;
    }
  } else {
    StageRecordings(sets);
  }
  if (console.host.QuitRequested()) return Outcome::Interrupted;

  if (!EncodeAllPrompts(o.sampleRate, o.quality, console.progress, console.msgs) ||
      !AssembleVoicePack(o.voice, o.chkNumber, console.progress, console.msgs, o.label))
    return StageFailed(console);
  if (console.host.QuitRequested()) return Outcome::Interrupted;

  const std::string scratch = ScratchFolder() + "data" + o.chkNumber;
  if (!Deliver(console, {{scratch + ".chk", target + ".chk"}, {scratch + ".vif", target + ".vif"}},
               {scratch + ".chk", scratch + ".vif"}))
    return Outcome::Failed;
  console.Result(Fill(Tr("Processo completato con successo: %1"), {target + ".chk " + target + ".vif"}));
  return Outcome::Done;
}

Outcome Convert(const CliOptions& o, Console& console) {
  const std::string chkNumber = ChkNumberFromFileName(o.input);
  const std::string target = o.dest + "data" + chkNumber + ".chk";
  // The source's description goes with the new pack, naming it; a source
  // without one gives a pack without one.
  const std::string sourceVif = device::VifBeside(o.input);
  const std::string targetVif = ChangeFileExt(target, ".vif");
  std::vector<std::string> outputs{target};
  if (!sourceVif.empty()) outputs.push_back(targetVif);
  std::vector<std::string> inputs{o.input};
  if (!sourceVif.empty()) inputs.push_back(sourceVif);
  if (!OutputsFree(outputs, inputs, o.overwrite, console)) return Outcome::Failed;
  if (!SplitVoicePack(o.input, console.progress, console.msgs) ||
      !DecodeAllPrompts(console.progress, console.msgs) ||
      !EncodeAllPrompts(o.sampleRate, kConvertQuality, console.progress, console.msgs) ||
      !AssembleVoicePack(kConvertVoice, chkNumber, console.progress, console.msgs))
    return StageFailed(console);
  if (console.host.QuitRequested()) return Outcome::Interrupted;

  // The description made for "ZariDU" gives way to the source's own.
  const std::string scratch = ScratchFolder() + "data" + chkNumber;
  std::vector<std::pair<std::string, std::string>> files{{scratch + ".chk", target}};
  if (!sourceVif.empty()) {
    std::ifstream in(sourceVif, std::ios::binary);
    std::string bytes(64 * 1024, '\0');
    in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    bytes.resize(static_cast<std::size_t>(in.gcount()));
    const std::string named = device::DescriptionNamingPack(bytes, ExtractFileName(target));
    std::ofstream out(scratch + ".vif", std::ios::binary | std::ios::trunc);
    out << (named.empty() ? bytes : named);
    out.close();
    if (in.bad() || !out) {
      console.msgs.Fail(Fill(Tr("Impossibile copiare la descrizione %1: %2"), {sourceVif, SystemReason(errno)}));
      return Outcome::Failed;
    }
    files.emplace_back(scratch + ".vif", targetVif);
  }
  if (!Deliver(console, files, {scratch + ".chk", scratch + ".vif"})) return Outcome::Failed;
  console.Result(Fill(Tr("Processo completato con successo: %1"),
                      {sourceVif.empty() ? target : target + " " + targetVif}));
  return Outcome::Done;
}

Outcome Extract(const CliOptions& o, Console& console) {
  std::vector<std::string> prompts;
  for (int k = 1; k <= kPromptCount; ++k) prompts.push_back(o.dest + (o.wav ? WavName(k) : OggName(k)));
  if (!OutputsFree(prompts, {o.input}, o.overwrite, console)) return Outcome::Failed;
  if (!SplitVoicePack(o.input, console.progress, console.msgs) ||
      (o.wav && !DecodeAllPrompts(console.progress, console.msgs)))
    return StageFailed(console);
  if (console.host.QuitRequested()) return Outcome::Interrupted;

  const bool exported = o.wav ? ExportPromptsWav(o.dest, console.progress, console.msgs)
                              : ExportPromptsOgg(o.dest, console.progress, console.msgs);
  if (!exported) {
    // The Ogg export names its failure itself; one line says what failed.
    if (!console.msgs.Reported())
      console.msgs.Fail(o.wav ? Tr("Errore Spostamento File wav") : Tr("Errore Spostamento File ogg"));
    return Outcome::Failed;
  }
  console.Result(Fill(o.wav ? Tr("Processo di esportazione terminato: %1 file wav in %2")
                           : Tr("Processo di esportazione terminato: %1 file ogg in %2"),
                     {std::to_string(kPromptCount), o.dest}));
  return Outcome::Done;
}

}  // namespace

// True when the job may write every one of `outputs`. A file the job reads
// (`inputs`, compared by device and inode, links followed) is never
// replaced; any other existing entry only with --overwrite. Otherwise one
// line names the first output in the way.


Outcome RunJob(const CliOptions& options, Console& console) {
  switch (options.job) {
    case Job::Create:
      return Create(options, console);
    case Job::Convert:
      return Convert(options, console);
    case Job::Extract:
      return Extract(options, console);
    case Job::Info:
      return RunInfo(options.input, console);
    case Job::Replace:
      return RunReplace(options.replace, console);
    case Job::Check:
    case Job::Voices:  // run by main through the device commands
    case Job::Send:
    case Job::Remove:
    case Job::Say:  // run by main through the sentence commands
    case Job::Drive:
    case Job::None:
      break;
  }
  return Outcome::Failed;
}
