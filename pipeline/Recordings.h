// The 59 recordings before they become a pack: which set a folder holds, what
// each recording measures (level, loudness, silence, clipping), the problems
// found, and prepared copies (trimmed, brought to one loudness) for the
// encoding stage. Audio is read with libsndfile and loudness measured with
// libebur128 (EBU R128), both a block at a time: memory does not grow with a
// recording's length.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "Catalogue.h"
#include "PromptTable.h"
#include "RecordingSet.h"
#include "Silence.h"

// Limits of the check and of the preparation.
inline constexpr int kMinRecordingRate = 16000;   // Hz; below it: low-rate
inline constexpr int kMaxRecordingChannels = 2;   // mono or stereo; more: channels
inline constexpr double kClipLevel = 0.999;       // of full scale, either sign
inline constexpr int kClipRunSamples = 3;         // consecutive samples of one channel
inline constexpr double kQuietPeakDbfs = -20;     // sample peak below it: quiet
inline constexpr double kLoudnessSpreadLu = 6;    // from the set's median, either way
inline constexpr double kSilenceAllowedSeconds = 0.5;  // at either end
inline constexpr double kSilenceKeptSeconds = 0.1;     // left at either end by trimming
inline constexpr double kPeakCeilingDbfs = -1;    // normalizing never raises a peak above it
inline constexpr double kDefaultTargetLufs = -18;
inline constexpr double kGatingBlockSeconds = 0.4;  // shortest recording for the gated measure

// Asked between recordings by the loops over a set: true when the run is to
// stop now (a termination signal arrived). Empty: never.
using StopRequested = std::function<bool()>;

enum class LoudnessMethod {
  None,        // nothing measured (no audio)
  Integrated,  // EBU R128 integrated loudness, gated
  WholeFile,   // shorter than one gating block: the whole file as one block, ungated
};

// What one recording measures. Levels are relative to full scale; -inf
// (-HUGE_VAL) stands for digital silence or nothing measurable.
struct RecordingMeasure {
  bool present = false;   // RecordingPresent
  bool readable = false;  // libsndfile read it
  std::string error;      // why it could not be read
  std::string format;     // container and encoding, for instance "WAV, 16-bit PCM"
  int64_t frames = 0;
  int rate = 0;
  int channels = 0;
  double duration = 0;  // seconds
  double peakDbfs = 0;  // highest sample of any channel
  double loudnessLufs = 0;
  LoudnessMethod loudnessMethod = LoudnessMethod::None;
  // Seconds of silence before the first and after the last sound, by the
  // rule of Silence.h. An empty recording is silence from end to end.
  double leadingSilence = 0;
  double trailingSilence = 0;
  SoundSpan sound;  // the frames between those silences; empty for an empty recording
  int64_t clippingRuns = 0;  // runs summed over the channels
  double firstClip = 0;      // seconds; where the first run starts, when there is one
};

// Reads and measures one recording. A recording that is not present or
// cannot be read comes back with `present` or `readable` false.
RecordingMeasure MeasureRecording(const std::string& path);

enum class Problem { Missing, Unreadable, LowRate, Channels, Clipping, Quiet, Loudness, Silence };

// "missing", "unreadable", "low-rate", "channels", "clipping", "quiet", "loudness", "silence".
const char* ProblemCode(Problem problem);

struct PromptCheck {
  int position = 0;
  std::string path;
  RecordingMeasure measure;
  std::vector<Problem> problems;  // in the order of the enum
};

struct RecordingsCheck {
  RecordingSet set;
  std::vector<PromptCheck> prompts;  // 59, in position order
  // Median loudness of the recordings that have one; NaN when none has.
  double medianLoudness = 0;
  // The check stopped on request before measuring every recording; the
  // figures are then incomplete and not to be reported.
  bool stopped = false;

  // Recordings with at least one problem.
  int WithProblems() const;
};

// The problems of one measured recording, in the order of the enum, judged
// against the set's median loudness (NaN: no loudness rule).
std::vector<Problem> RecordingProblems(const RecordingMeasure& measure, double medianLoudness);
// The median loudness of the readable measures that have one; NaN when none has.
double MedianLoudness(const std::vector<const RecordingMeasure*>& measures);

// Measures the 59 recordings of `set`, one after another, and names the
// problems of each: missing, unreadable, low-rate, channels, clipping, quiet, silence,
// and loudness (more than 6 LU from the median of the set, or no measurable
// loudness while others have one). `stop` is asked before each recording;
// when it says so the check ends there with `stopped` set.
RecordingsCheck CheckRecordings(const RecordingSet& set, const StopRequested& stop = {});

// The channels of the recording at `path` as its header gives them; 0 when
// it cannot be read as a sound file.
int RecordingChannels(const std::string& path);

// Shown when a recording of the set a create run encodes has more than two
// channels: the encoders mix only stereo down to one channel, and what a
// recording of more channels holds (a surround mix, several microphones) is
// not for the program to guess.
inline constexpr char kTooManyChannels[] =
    N_("Una o più registrazioni hanno più di due canali: una voce si fa da registrazioni mono o stereo");

// The recordings of `set`'s scheme with more than two channels, each with
// its channels ("After.wav (6 canali)"), as MissingRecordingsLine names
// files; empty when there is none.
std::string TooManyChannelsLine(const RecordingSet& set);

struct PrepareOptions {
  // Cut silence at the start and at the end down to 0.1 s.
  bool trim = false;
  // A gain that brings the loudness to `targetLufs`, held back so that no
  // sample peak goes above -1 dBFS.
  bool normalize = false;
  double targetLufs = kDefaultTargetLufs;
  // One channel, the mean of the source's channels (gain and trimming as
  // measured on the source).
  bool mono = false;
};

// Writes a prepared copy of `source` to `target`: 16-bit PCM WAV at the
// source's own rate and channels (one with `mono`), trimmed and brought to
// the target loudness as `options` ask (measured on what trimming keeps). The
// copy is written beside the target under a temporary name and renamed over
// it only when complete. False, with `error` set, when the source cannot be
// read, when trimming or normalizing is asked of an empty recording or
// normalizing of one too faint for its loudness to be measured, or when the
// copy cannot be written.
bool PrepareRecording(const std::string& source, const std::string& target,
                      const PrepareOptions& options, std::string& error);

// Stages prepared copies of the 59 recordings of `set` in `scratchFolder`
// under the prompts' WAV names, as the create command stages plain copies.
// Every recording is first tested for presence, for being readable and for
// having at most two channels: the first that fails stops the staging with
// its message in `error` before any copy is written. `prepared` is called with each
// position once its copy is staged. `stop` is asked before each recording
// is tested and before each copy: when it says so the staging ends there,
// false with `error` empty.
bool StagePreparedRecordings(const RecordingSet& set, const std::string& scratchFolder,
                             const PrepareOptions& options, std::string& error,
                             const std::function<void(int position)>& prepared = {},
                             const StopRequested& stop = {});
