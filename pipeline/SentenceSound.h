// The sound of sentences from a voice: its prompts read from a recordings
// folder, a pack or a voice on a navigation device, each brought to one rate
// and one channel without changing its level; a sentence's sound is its
// prompts' sound back to back. And the joins within a sentence, measured: the
// loudness step from one prompt to the next and the silence between them.
//
// Plain C++ on libsndfile, libebur128 and the decoder in Data/ (run through
// the process runner), shared by parlanda-cli and the windows.
#pragma once

#include <cstdint>
#include <functional>
#include <iosfwd>
#include <string>
#include <vector>

#include "PromptTable.h"
#include "Route.h"

// Between two sentences of the test drive's sound.
inline constexpr double kSentenceGapSeconds = 1.5;
// A join is a problem above either figure.
inline constexpr double kJoinStepLimitLu = 4;
inline constexpr double kJoinSilenceLimitSeconds = 0.35;

enum class SourceKind {
  Recordings,   // a folder of recordings, named or numbered
  Pack,         // a .chk file
  DeviceVoice,  // data<N>.chk in a device's voices folder
};

struct VoiceSource {
  SourceKind kind = SourceKind::Recordings;
  std::string path;   // the folder (ending with '/') or the pack file, absolute
  std::string label;  // how the source is named to the user
  int number = 0;     // DeviceVoice: N
};

// What `text` names as a source: an existing folder holding at least one
// recording of either scheme; an existing file holding Ogg pages (a pack);
// or DEVICE:N, the voice N in the voices folder of the device folder DEVICE.
// False with one line in `error` naming `text` when it is none of these.
bool FindVoiceSource(const std::string& text, VoiceSource& source, std::string& error);

// One prompt of a voice, ready to play.
struct PromptAudio {
  bool available = false;
  std::string why;             // not available: why ("manca", the reader's reason)
  std::vector<float> samples;  // mono at the voice's rate, full scale 1.0 (16-bit values / 32768)
  // Loudness (LUFS) as the recordings check measures it: integrated, or the
  // whole prompt as one block below 0.4 s; -inf when there is none.
  double loudness = 0;
  double leadingSilence = 0;   // seconds, by the one silence rule
  double trailingSilence = 0;
};

// Asked between prompts: true to stop now.
using LoadStopped = std::function<bool()>;

class VoiceSound {
 public:
  // Reads the prompts at `positions` (every one when empty) from `source`.
  // A pack's streams are decoded one file each in `workFolder` (an existing
  // folder ending with '/', owned by the caller; what is written there is
  // removed again). A prompt that is missing, incomplete or unreadable is
  // left unavailable with its reason. False, with `error`, only when the
  // source itself cannot be read or the stop came.
  bool Load(const VoiceSource& source, const std::vector<int>& positions,
            const std::string& workFolder, std::string& error, const LoadStopped& stop = {});

  int Rate() const { return rate_; }
  const PromptAudio& Prompt(int k) const { return prompts_[static_cast<size_t>(k - 1)]; }
  // Adopts samples as prompt k (for tests and for takes held in memory).
  void SetPrompt(int k, PromptAudio audio);
  void SetRate(int rate) { rate_ = rate; }

  // The first prompt of `sentence` that is not available; 0 when all are.
  int MissingIn(const Sentence& sentence) const;
  // The prompts' samples back to back; every prompt must be available.
  std::vector<float> Render(const Sentence& sentence) const;

 private:
  int rate_ = 0;
  std::vector<PromptAudio> prompts_ = std::vector<PromptAudio>(kPromptCount);
};

// Measures samples into `audio` (loudness and silence at both ends).
void MeasurePrompt(PromptAudio& audio, int rate);

// `samples` (mono) at `to` Hz; windowed-sinc interpolation, unity gain.
std::vector<float> Resample(const std::vector<float>& samples, int from, int to);

// One join within a sentence.
struct Join {
  int first = 0;   // positions
  int second = 0;
  double stepLu = 0;     // second's loudness minus first's; NaN when either has none
  double silence = 0;    // first's trailing plus second's leading silence, seconds
  bool loudnessProblem = false;
  bool silenceProblem = false;
  std::string advice;    // for a problem: what it is and what to do, in Italian
  int blamed = 0;        // for a problem: the prompt the advice asks to mend
  bool Problem() const { return loudnessProblem || silenceProblem; }
};

// The joins of `sentence` in order; its prompts must be available.
std::vector<Join> MeasureJoins(const VoiceSound& voice, const Sentence& sentence);

// A route as a voice plays it: which sentences are said, where each lies in
// the route's sound (1.5 s between sentences) and its joins.
struct RouteSentence {
  Sentence sentence;
  int missing = 0;          // the first prompt the voice lacks; the sentence is skipped
  std::vector<Join> joins;  // of a sentence that is said
  int64_t start = 0;        // first frame in the route's sound
  int64_t frames = 0;
};
struct RoutePlan {
  std::vector<RouteSentence> sentences;
  int64_t frames = 0;  // the whole route's sound
  int joins = 0;
  int problems = 0;    // joins with a problem
  int skipped = 0;     // sentences
};
RoutePlan PlanRoute(const VoiceSound& voice, const std::vector<Sentence>& sentences);
// The route's sound as 16-bit samples, sentence by sentence.
void WriteRouteSamples(std::ostream& out, const VoiceSound& voice, const RoutePlan& plan);

// A 16-bit PCM mono WAV header for `frames` frames, then the samples.
void WriteWavHeader(std::ostream& out, int rate, int64_t frames);
void WriteWavSamples(std::ostream& out, const std::vector<float>& samples);
