// Making a voice pack from the studio.
#include "VoiceMaker.h"

#include <exception>

#include "Catalogue.h"
#include "CreateJob.h"
#include "Delivery.h"
#include "Device.h"
#include "Pipeline.h"
#include "StageSupport.h"
#include "SystemReason.h"
#include "Workspace.h"

namespace {

// The stages' messages, kept as the one line of the failure.
class FailureLine final : public Messages {
 public:
  // Holds a reference to the caller's error text, so messages land there directly and the text
  // must outlive this object.
  explicit FailureLine(std::string& line) : line_(line) {}
  void ShowMessage(const std::string& text) override { Keep(text); }
  TModalResult MessageDlg(const std::string& text, TMsgDlgType, TMsgDlgButtons) override {
    // Answers at once without showing anything, so a stage that asks does not wait for a user.
    Keep(text);
    return TModalResult::mrOk;
  }
  void ToolErrorLine(const std::string& line) override {
    // Added to the line rather than kept apart, so the tool's own words follow the stage's message
    // after a colon.
    if (!line.empty()) line_ += ": " + line;
  }

 private:
  void Keep(const std::string& text) {
    // The first message wins; later ones are dropped.
    if (line_.empty()) line_ = text;
  }
  std::string& line_;
};

}  // namespace

std::string VoicePackPath(const VoiceRequest& request) {
  // A chkNumber of 61 gives data61.chk in the destination folder.
  return WithSlash(request.destination) + "data" + request.chkNumber + ".chk";
}

// Suggests the next free number on the first connected device only. Without a device, a voices
// folder or a free number it falls back to 61.
int DefaultVoiceNumber() {
  constexpr int kFirstVoiceNumber = 61;
  const std::vector<std::string> devices = device::ConnectedDevices();
  if (devices.empty()) return kFirstVoiceNumber;
  const auto voices = device::VoicesFolderOf(devices.front());
  if (!voices) return kFirstVoiceNumber;
  return device::NextFreeNumber(*voices).value_or(kFirstVoiceNumber);
}

std::string VoiceVifPath(const VoiceRequest& request) {
  return WithSlash(request.destination) + "data" + request.chkNumber + ".vif";
}

bool MakeVoice(const VoiceRequest& request, ProgressList& progress, std::string& error,
               const std::function<bool()>& stop) {
  // Must be empty before the stages run, because FailureLine keeps a message only when the line
  // has no text yet.
  error.clear();
  FailureLine msgs(error);
  try {
    const RecordingSet sets = FindRecordingSet(request.recordings);
    // Checked before completeness, so that a path that cannot be read is not reported as a missing
    // recording.
    if (!sets.unreadablePath.empty()) {
      error = sets.unreadablePath + ": " + sets.unreadableReason;
      return false;
    }
    if (!sets.Complete()) {
      // The first recording missing is named.
      for (int k = 1; k <= kPromptCount; ++k)
        if (!RecordingPresent(WithSlash(request.recordings) + WavName(k)) &&
            !RecordingPresent(WithSlash(request.recordings) + NumberedName(k))) {
          error = std::string(kRecordingsMissing) + ": " + WavName(k);
          return false;
        }
      // Reached when a file is present for each prompt under one of its two names and the set
      // still does not count as complete.
      error = kRecordingsMissing;
      return false;
    }
    if (!EnsureFolder(ScratchFolder())) {
      error = Tr("Creazione Cartella temporanea fallita");
      return false;
    }
    if (request.prepare.trim || request.prepare.normalize) {
      progress.Add(Tr("Preparazione file wav"));
      const auto shown = [&](int k) { stage::ShowCounter(progress, Tr("Preparazione file wav "), k); };
      // Writes its reason straight into `error`. `stop` is passed to this step alone, not to the
      // encoding or the assembly below.
      if (!StagePreparedRecordings(sets, ScratchFolder(), request.prepare, error, shown, stop)) return false;
    } else {
      StageRecordings(sets);
    }
    // The pack is assembled only if all the prompts were encoded.
    if (!EncodeAllPrompts(request.sampleRate, request.quality, progress, msgs) ||
        !AssembleVoicePack(request.voice, request.chkNumber, progress, msgs, request.menuLabel)) {
      // Used when a stage failed without any message, so the caller does not get an empty reason.
      if (error.empty()) error = Tr("creazione della voce non riuscita");
      return false;
    }
  } catch (const std::exception& e) {
    // Replaces any message kept so far with the exception's text.
    error = ErrorText(e);
    return false;
  }
  const std::string scratch = ScratchFolder() + "data" + request.chkNumber;
  try {
    // Has a try block of its own so that a failure here is reported as one of delivery. Both files
    // go in one call.
    DeliverPack({{scratch + ".chk", VoicePackPath(request)}, {scratch + ".vif", VoiceVifPath(request)}});
  } catch (const std::exception& e) {
    error = std::string(Tr(kDeliveryError)) + ": " + ErrorText(e);
    return false;
  }
  // Reached only after delivery; when it fails, the scratch files stay where they are.
  DeleteFile(scratch + ".chk");
  DeleteFile(scratch + ".vif");
  return true;
}
