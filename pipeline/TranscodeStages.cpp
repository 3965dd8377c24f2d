// Encoding the prompt recordings to Ogg Vorbis and decoding prompts back to WAV.
//
// Both stages run their 59 tools several at a time (RunHiddenJobs) yet show
// what a run one after another shows: the counter counts the prompts done in
// table order, and a failure names the first prompt in table order that did
// not succeed.
#include <algorithm>
#include <exception>
#include <string>
#include <vector>

#include "Catalogue.h"
#include "Pipeline.h"
#include "PromptTable.h"
#include "Runner.h"
#include "StageSupport.h"
#include "Workspace.h"

namespace {

std::string ScratchOgg(int k) { return ScratchFolder() + OggName(k); }
std::string ScratchWav(int k) { return ScratchFolder() + WavName(k); }

// The encoder's run for one WAV file, asked or not to mix it down to one channel.
HiddenRun EncoderRun(const std::string& wavPath, const std::string& sampleRate,
                     const std::string& quality, bool downmix) {
  HiddenRun run{stage::Quoted(DataFolder() + "oggenc.exe"),
                "-q" + quality + " --resample " + sampleRate + " " + (downmix ? "--downmix " : "") +
                    stage::Quoted(wavPath)};
  run.inOurLanguage = true;
  return run;
}

// The decoder's run for one Ogg file.
HiddenRun DecoderRun(const std::string& oggPath) {
  HiddenRun run{stage::Quoted(DataFolder() + "oggdec.exe"), stage::Quoted(oggPath)};
  run.inOurLanguage = true;
  return run;
}

// Where the 59 prompts of a stage stand while their tools run in any order.
class PromptProgress {
 public:
  PromptProgress(ProgressList& list, std::string counterPrefix)
      : list_(list), prefix_(std::move(counterPrefix)) {}

  // Prompt k is done; the counter moves on over every prompt done in order.
  void Done(int k) {
    states_[k - 1] = State::Done;
    while (shown_ < kPromptCount && states_[shown_] == State::Done) {
      ++shown_;
      stage::ShowCounter(list_, prefix_, shown_);
    }
  }
  void Failed(int k) { states_[k - 1] = State::Failed; }
  // The test of prompt k's output raised `error`.
  void Raised(int k, std::exception_ptr error) {
    states_[k - 1] = State::Raised;
    errors_[k - 1] = std::move(error);
  }
  // True when a prompt before k failed or raised: k's outcome no longer matters.
  bool FailedBefore(int k) const {
    for (int j = 1; j < k; ++j)
      if (states_[j - 1] == State::Failed || states_[j - 1] == State::Raised) return true;
    return false;
  }
  // The first prompt in table order that is not done (never run counts as
  // not done), 0 when all are. When that prompt's test raised, the error is
  // raised again here, as it would have been had the prompts run in turn.
  int FirstNotDone() const {
    for (int k = 1; k <= kPromptCount; ++k) {
      if (states_[k - 1] == State::Done) continue;
      if (states_[k - 1] == State::Raised) std::rethrow_exception(errors_[k - 1]);
      return k;
    }
    return 0;
  }

 private:
  enum class State { Pending, Done, Failed, Raised };

  ProgressList& list_;
  std::string prefix_;
  std::vector<State> states_ = std::vector<State>(kPromptCount, State::Pending);
  std::vector<std::exception_ptr> errors_ = std::vector<std::exception_ptr>(kPromptCount);
  int shown_ = 0;
};

const JobStep kStopStarting{std::nullopt, true};

}  // namespace

bool EncodePrompt(const std::string& wavPath, const std::string& sampleRate,
                  const std::string& quality) {
  const std::string output = ChangeFileExt(wavPath, ".ogg");
  if (!RunHidden(EncoderRun(wavPath, sampleRate, quality, true)).Failed() &&
      FileHasContent(output))
    return true;
  // Some recordings give no usable output when mixed down: try once as they are.
  DeleteFile(output);
  return !RunHidden(EncoderRun(wavPath, sampleRate, quality, false)).Failed() &&
         FileHasContent(output);
}

bool EncodeAllPrompts(const std::string& sampleRate, const std::string& quality,
                      ProgressList& list, Messages& msgs) {
  list.Add(Tr("Conversione wav in ogg"));
  PromptProgress progress(list, Tr("Creazione file ogg "));
  std::vector<bool> retried(kPromptCount, false);
  std::vector<std::string> toolErrors(kPromptCount);
  // Each prompt is the job EncodePrompt does: the run with downmix, the test
  // of its output, and when that fails a second run without downmix.
  const std::size_t begun = RunHiddenJobs(
      kPromptCount,
      [&](std::size_t i) {
        return EncoderRun(ScratchWav(static_cast<int>(i) + 1), sampleRate, quality, true);
      },
      [&](std::size_t i, const RunResult& run) -> JobStep {
        const int k = static_cast<int>(i) + 1;
        const std::string output = ScratchOgg(k);
        toolErrors[i] = run.Failed() ? stage::CodecToolReason("oggenc", run.lastErrorLine) : std::string();
        try {
          // A failed run's output does not count, whatever it holds.
          if (!run.Failed() && FileHasContent(output)) {
            progress.Done(k);
            DeleteFile(ScratchWav(k));
            return {};
          }
        } catch (...) {
          progress.Raised(k, std::current_exception());
          return kStopStarting;
        }
        if (!retried[i] && !progress.FailedBefore(k)) {
          retried[i] = true;
          DeleteFile(output);
          return {EncoderRun(ScratchWav(k), sampleRate, quality, false), false};
        }
        progress.Failed(k);
        return kStopStarting;
      });

  const int failed = progress.FirstNotDone();
  if (failed == 0) return true;
  msgs.ShowMessage(Fill(Tr("Errore durante la conversione del file %1"), {WavName(failed)}));
  if (!toolErrors[failed - 1].empty()) msgs.ToolErrorLine(toolErrors[failed - 1]);
  // The Ogg files up to the failed prompt and those of every prompt begun after it.
  const int made = std::max(failed, static_cast<int>(begun));
  for (int j = 1; j <= made; ++j) DeleteFile(ScratchOgg(j));
  for (int j = 1; j <= kPromptCount; ++j) DeleteFile(ScratchWav(j));
  return false;
}

bool DecodeAllPrompts(ProgressList& list, Messages& msgs) {
  list.Add(Tr("Conversione ogg in wav"));
  PromptProgress progress(list, Tr("Conversione file "));
  std::vector<std::string> toolErrors(kPromptCount);
  // A prompt is decoded when the decoder started, did not fail and left a WAV
  // file with content.
  const std::size_t begun = RunHiddenJobs(
      kPromptCount,
      [&](std::size_t i) {
        return DecoderRun(ScratchOgg(static_cast<int>(i) + 1));
      },
      [&](std::size_t i, const RunResult& run) -> JobStep {
        const int k = static_cast<int>(i) + 1;
        if (run.Failed()) toolErrors[i] = stage::CodecToolReason("oggdec", run.lastErrorLine);
        try {
          if (run.started && !run.Failed() && FileHasContent(ScratchWav(k))) {
            progress.Done(k);
            DeleteFile(ScratchOgg(k));
            return {};
          }
        } catch (...) {
          progress.Raised(k, std::current_exception());
          return kStopStarting;
        }
        progress.Failed(k);
        return kStopStarting;
      });

  const int failed = progress.FirstNotDone();
  if (failed == 0) return true;
  msgs.ShowMessage(Fill(Tr("Errore durante la conversione del file %1"), {ScratchOgg(failed)}));
  if (!toolErrors[failed - 1].empty()) msgs.ToolErrorLine(toolErrors[failed - 1]);
  // The WAV files up to the failed prompt and those of every prompt begun after it.
  const int made = std::max(failed, static_cast<int>(begun));
  for (int j = 1; j <= kPromptCount; ++j) DeleteFile(ScratchOgg(j));
  for (int j = 1; j <= made; ++j) DeleteFile(ScratchWav(j));
  return false;
}
