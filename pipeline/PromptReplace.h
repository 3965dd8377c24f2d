// Replacing prompts of a finished voice pack: the pack is read whole, each
// new recording is encoded at the rate of the pack's own prompts with the
// encoder in Data/, and the pack is written anew in the device layout with
// every other stream copied byte for byte.
//
// Plain C++ (no Qt), shared by parlanda-cli and the studio window:
//
//   PackPrompts pack;
//   if (!ReadPackPrompts(path, pack, error)) ...             // 59 streams, one rate
//   ReplaceReport report;
//   if (!ReplacePrompts(path, {{13, "/rec/arrive.wav"}}, {}, workFolder, outPath,
//                       report, error)) ...
//
// Reading and writing run in this process; only the encoder is an outside
// tool, started through the process runner like every other stage's tools.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "Recordings.h"

// The streams of a pack as the pages show them, in table order.
struct PackPrompts {
  // streams[k - 1]: every page of prompt k, as stored in the pack.
  std::vector<std::string> streams;
  // serials[k - 1]: the serial number of prompt k's stream.
  std::vector<uint32_t> serials;
  // durations[k - 1]: seconds (last granule position over the rate).
  std::vector<double> durations;
  uint32_t rate = 0;  // the sample rate every prompt shares
  int channels = 0;   // of the first prompt
};

// Reads the pack at `path`, with or without the index in front (any other
// program's bytes between the pages are passed over), into `pack`. False,
// with one line in `error` naming the pack, when it cannot be read, does not
// hold exactly 59 complete Ogg Vorbis streams, or when its prompts do not all
// have the same sample rate.
bool ReadPackPrompts(const std::string& path, PackPrompts& pack, std::string& error);

struct ReplaceOptions {
  std::string quality = "3";  // the encoder's quality, "1" to "10"
  // Trimming and loudness of the recordings before they are encoded. With
  // `normalize` and without `targetGiven`, the target is the median
  // loudness of the prompts that stay (the default target when none of them
  // has a measurable loudness).
  PrepareOptions prepare;
  bool targetGiven = false;
  // A new label for the description written beside the pack (what the
  // device lists); empty: the description is copied as it is.
  std::string label;
};

// The steps of ReplacePrompts, in this order, for a progress display.
enum class ReplaceStep { ReadPack, MeasurePack, PrepareRecording, Encode, WritePack };

struct ReplaceReport {
  uint32_t rate = 0;  // the rate the new prompts were encoded at
  // Streams that stay but shared a serial number with an earlier stream of
  // the pack, and were given a new one, as `viftool join` does.
  int renumbered = 0;
  // The loudness the recordings were brought to (with normalize only).
  double targetLufs = 0;
  // The pack's description (the .vif beside it) was written beside the output.
  bool descriptionCopied = false;
  // Serial numbers of the written pack, in table order.
  std::vector<uint32_t> serials;
  // When the encoder failed: the last line it wrote on its error output
  // (empty when it wrote none), to be shown after `error`.
  std::string toolError;
};

// Writes to `outPath` the pack `packPath` with the prompt at each position k
// (1 to 59) of `recordings` replaced by that recording: read with
// libsndfile (any format it reads), prepared as `options` ask, encoded at the
// pack's rate, mono, at the options' quality. Every other prompt's stream is
// copied byte for byte, except that a stream sharing its serial number with
// an earlier one of those that stay gets a serial that no stream of the pack
// uses (its page checksums mended), so no other stream changes; each new
// stream gets a serial number that no other stream of the pack uses. The
// written pack always carries the device index.
//
// When a description `<pack without extension>.vif` (the extension in any
// case, as device::VifBeside finds it) lies beside the pack, it is written
// beside `outPath` as `<outPath without extension>.vif`; with a label in
// `options`, in the seven-line form with that label (a five-line description
// gets `outPath`'s file name as the pack it names). The pack
// and any description are read whole before anything is written, and the
// output replaces the files at its names in one step each (the pack itself
// may be the output): on a failure nothing at the output names has changed.
//
// `workFolder` (ending with '/') is an existing folder the caller owns, for
// the prepared copies and the encoder's output; what this writes there is
// removed again. `onStep` is told each step as it begins.
//
// False with one line in `error` when the pack is refused (ReadPackPrompts),
// a position is outside 1 to 59, a label is asked for and there is no
// readable description, a recording cannot be read, the encoder
// fails (or the runner's host asked to quit), or the output cannot be
// written.
bool ReplacePrompts(const std::string& packPath, const std::map<int, std::string>& recordings,
                    const ReplaceOptions& options, const std::string& workFolder,
                    const std::string& outPath, ReplaceReport& report, std::string& error,
                    const std::function<void(ReplaceStep)>& onStep = {});

// The position (1 to 59) of a prompt given as its table name without the
// extension ("Arrive", "50") or as "@K" with K from 1 to 59; 0 when there is
// no such prompt.
int PromptPosition(const std::string& text);
