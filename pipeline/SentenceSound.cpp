// Reading a voice's prompts, sentences' sound and the measures of joins.
#include "SentenceSound.h"

#include <ebur128.h>
#include <sndfile.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <deque>
#include <filesystem>
#include <map>
#include <memory>
#include <ostream>
#include <system_error>

#include "Catalogue.h"
#include "Device.h"
#include "Files.h"
#include "NumberText.h"
#include "OggPages.h"
#include "Paths.h"
#include "Recordings.h"
#include "RecordingSet.h"
#include "Resample.h"
#include "Runner.h"
#include "Silence.h"
#include "StageSupport.h"
#include "SystemReason.h"
#include "WavHeader.h"
#include "Workspace.h"

namespace {

using namespace oggtools;

// Finds the voice a text names, loads its prompts as mono samples at one rate, and judges and
// writes the sentences made from them. FindVoiceSource settles the kind of source; Load then reads
// recordings directly, or splits a pack into streams and has them decoded in the work folder, and
// measures what it got. MeasureJoins compares neighbouring prompts by those measures, and
// PlanRoute lays the sentences out in frames. WriteRouteSamples must follow the same layout as
// that plan. A level that could not be measured is -inf, which the finite checks keep out of
// medians and comparisons.
constexpr double kNoLevel = -HUGE_VAL;

// The result ends with a slash, so a file name can be appended directly.
std::string AbsoluteFolder(const std::string& path) {
  std::error_code ec;
  std::string folder = sys::Utf8Of(std::filesystem::weakly_canonical(sys::FsPath(sys::AbsolutePath(path)), ec));
  if (folder.empty() || folder.back() != '/') folder += '/';
  return folder;
}

std::string AbsoluteFile(const std::string& path) {
  return sys::AbsolutePath(path);
}

// True when the first 64 KiB of the file hold the start of an Ogg page.
bool HoldsOggPages(const std::string& path) {
  const int fd = sys::OpenRead(path);
  if (fd < 0) return false;
  std::string head(1 << 16, '\0');
  const ssize_t got = ::read(fd, head.data(), head.size());
  ::close(fd);
  if (got <= 0) return false;
  // Cut to what was read, so the search does not run over the unfilled rest of the buffer.
  head.resize(static_cast<size_t>(got));
  return head.find("OggS") != std::string::npos;
}

// Closes the file on each way out of ReadMono, the failed read included.
struct SndCloser {
  void operator()(SNDFILE* file) const { sf_close(file); }
};

// Reads a sound file as mono: the mean of its channels.
bool ReadMono(const std::string& path, std::vector<float>& mono, int& rate, std::string& why) {
  SF_INFO info{};
  std::unique_ptr<SNDFILE, SndCloser> file(sf_open(path.c_str(), SFM_READ, &info));
  if (!file) {
    why = sf_strerror(nullptr);
    return false;
  }
  rate = info.samplerate;
  const int channels = std::max(1, info.channels);
  mono.clear();
  // The header's frame count just sizes the reservation; the loop below reads until no frames
  // come.
  mono.reserve(static_cast<size_t>(std::max<sf_count_t>(0, info.frames)));
  std::vector<float> block(static_cast<size_t>(4096 * channels));
  for (;;) {
    // Counts frames, not samples: the block holds 4096 times the channels.
    const sf_count_t got = sf_readf_float(file.get(), block.data(), 4096);
    if (got <= 0) break;
    for (sf_count_t f = 0; f < got; ++f) {
      if (channels == 1) {
        mono.push_back(block[static_cast<size_t>(f)]);
        continue;
      }
      // Summed in double and then divided, so two full-scale channels do not exceed full scale:
      // 0.5 and -0.1 give 0.2.
      double sum = 0;
      for (int c = 0; c < channels; ++c) sum += block[static_cast<size_t>(f * channels + c)];
      mono.push_back(static_cast<float>(sum / channels));
    }
  }
  // A read error ends the loop just as the end of the file does; this tells them apart.
  if (sf_error(file.get()) != SF_ERR_NO_ERROR) {
    why = sf_strerror(file.get());
    return false;
  }
  return true;
}

// Opens the file for its header alone. The 0 of an unreadable file is passed over by CommonRate.
int SampleRateOf(const std::string& path) {
  SF_INFO info{};
  SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
  if (!file) return 0;
  sf_close(file);
  return info.samplerate;
}

// The rate most of `rates` have (the higher of two as common); 0 for none.
int CommonRate(const std::vector<int>& rates) {
  std::map<int, int> counts;
  for (const int r : rates)
    if (r > 0) ++counts[r];
  int best = 0;
  int count = 0;
  // The map runs from low to high rates and >= lets a later one win a tie: two prompts at 44100
  // and two at 48000 give 48000.
  for (const auto& [r, n] : counts)
    if (n >= count) best = r, count = n;
  return best;
}

// The streams of a pack in order, as read from its pages; `complete` when the
// stream ended with its last page.
struct PackStream {
  std::string bytes;
  bool complete = false;
  int rate = 0;
};

// Collects a chain's streams in memory as SplitChain opens them; the place in `streams` is the
// prompt's position less one. Streams past the last prompt get an empty entry and their pages are
// dropped.
class StreamsInMemory : public OutputFactory {
 public:
  std::unique_ptr<StreamOutput> Open(const StreamInfo&) override {
    streams.emplace_back();
    if (streams.size() > static_cast<size_t>(kPromptCount)) return std::make_unique<Ignored>();
    return std::make_unique<Output>(streams.back());
  }
  // A deque, because each Output holds a reference to its element: adding at the end of a deque
  // leaves such references valid, while a vector could move the elements.
  std::deque<PackStream> streams;

 private:
  class Output : public StreamOutput {
   public:
    explicit Output(PackStream& stream) : stream_(stream) {}
    bool Write(const ogg_page& page) override {
      // Looks at the stream's first page alone. In a Vorbis identification header bytes 12 to 15
      // are the rate, low byte first: 44 AC 00 00 (hex) is 0xAC44, 44100 Hz. If the page is
      // something else the rate stays 0 and Load reports the stream as incomplete.
      if (stream_.bytes.empty() && IsVorbisIdHeader(page.body, page.body_len) && page.body_len >= 16)
        stream_.rate = static_cast<int>(page.body[12] | page.body[13] << 8 | page.body[14] << 16 |
                                        static_cast<uint32_t>(page.body[15]) << 24);
      // Header and body are kept as they came, so the bytes form an Ogg file of their own for the
      // decoder.
      stream_.bytes.append(reinterpret_cast<const char*>(page.header), static_cast<size_t>(page.header_len));
      stream_.bytes.append(reinterpret_cast<const char*>(page.body), static_cast<size_t>(page.body_len));
      return true;
    }
    bool Finish(bool complete) override {
      stream_.complete = complete;
      return true;
    }

   private:
    PackStream& stream_;
  };
  class Ignored : public StreamOutput {
   public:
    bool Write(const ogg_page&) override { return true; }
    bool Finish(bool) override { return true; }
  };
};

bool WriteWhole(const std::string& path, const std::string& bytes) {
  const int fd = sys::CreateEmpty(path, 0600);
  if (fd < 0) return false;
  const bool ok = WriteAll(fd, bytes.data(), bytes.size());
  // The close comes first in the condition so that it happens after a failed write too; a failed
  // close also counts as failure.
  return ::close(fd) == 0 && ok;
}

// Takes a copy, since it sorts. With an even count it is the mean of the middle two: -20, -18,
// -17, -10 gives -17.5. NaN for no values.
double Median(std::vector<double> values) {
  if (values.empty()) return NAN;
  std::sort(values.begin(), values.end());
  const size_t n = values.size();
  return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

}  // namespace

// Tries the readings of `text` in order: a folder, a regular file, then DEVICE:N. An existing
// folder or file whose own name holds a colon is therefore taken as itself.
bool FindVoiceSource(const std::string& text, VoiceSource& source, std::string& error) {
  if (!text.empty() && sys::StatusOf(text).folder) {
    const std::string folder = AbsoluteFolder(text);
    const RecordingSet set = FindRecordingSet(folder);
    // One recording that is not missing is enough to make the folder a set; gaps show up later as
    // missing prompts.
    const bool any = std::any_of(set.states.begin(), set.states.end(),
                                 [](RecordingState s) { return s != RecordingState::Missing; });
    if (any) {
      source = {SourceKind::Recordings, folder, text, 0};
      return true;
    }
    // A navigator's folder without a number is refused, but the message lists the numbers that
    // have a .chk.
    if (const auto voices = device::VoicesFolderOf(folder)) {
      std::string numbers;
      for (const device::Voice& v : device::ListVoices(*voices))
        if (!v.chkName.empty()) numbers += (numbers.empty() ? "" : ", ") + std::to_string(v.number);
      error = numbers.empty()
                  ? Fill(Tr("%1: è un navigatore: indicane una voce come %1:N (non ne ha nessuna)"), {text})
                  : Fill(Tr("%1: è un navigatore: indicane una voce come %1:N (N: %2)"), {text, numbers});
      return false;
    }
    error = Fill(Tr("%1: non è né una cartella di registrazioni (niente After.wav ... Yards.wav, niente "
                    "01.wav ... 59.wav), né un pacchetto, né una voce sul navigatore"),
                 {text});
    return false;
  }
  if (!text.empty() && sys::StatusOf(text).regular) {
    if (!HoldsOggPages(text)) {
      error = Fill(Tr("%1: non è un pacchetto: non contiene pagine Ogg"), {text});
      return false;
    }
    source = {SourceKind::Pack, AbsoluteFile(text), text, 0};
    return true;
  }
  // DEVICE:N
  const size_t colon = text.rfind(':');
  if (colon != std::string::npos && colon > 0 && colon + 1 < text.size()) {
    const std::string deviceFolder = text.substr(0, colon);
    const std::string digits = text.substr(colon + 1);
    // At most nine digits, so that std::stoi below cannot overflow an int.
    if (digits.size() <= 9 && digits.find_first_not_of("0123456789") == std::string::npos &&
        sys::StatusOf(deviceFolder).folder) {
      const auto voices = device::VoicesFolderOf(AbsoluteFolder(deviceFolder));
      if (!voices) {
        error = Fill(Tr("%1: %2 non è un navigatore (non ha una cartella voices)"), {text, deviceFolder});
        return false;
      }
      const int number = std::stoi(digits);
      const std::vector<device::Voice> list = device::ListVoices(*voices);
      const device::Voice* voice = device::VoiceNumbered(list, number);
      if (!voice || voice->chkName.empty()) {
        error = Fill(Tr("%1: nessuna voce %2 sul navigatore %3"), {text, digits, deviceFolder});
        return false;
      }
      source = {SourceKind::DeviceVoice, *voices + voice->chkName, text, number};
      return true;
    }
  }
  error = Fill(Tr("%1: non è né una cartella di registrazioni, né un pacchetto, né una voce sul navigatore "
                  "(NAVIGATORE:N)"),
               {text});
  return false;
}

// `rate` must be above zero, as the silences are divided by it. The samples are mono.
void MeasurePrompt(PromptAudio& audio, int rate) {
  const auto frames = static_cast<int64_t>(audio.samples.size());
  const SoundSpan sound = FindSound(audio.samples.data(), frames, rate, 1);
  // A prompt with no sound at all counts its whole length as silence at both ends.
  audio.leadingSilence = static_cast<double>(sound.Empty() ? frames : sound.start) / rate;
  audio.trailingSilence = static_cast<double>(sound.Empty() ? frames : frames - sound.end) / rate;

  // Set before the meter is created, so that an early return leaves a defined value.
  audio.loudness = kNoLevel;
  ebur128_state* state = ebur128_init(1, static_cast<unsigned long>(rate), EBUR128_MODE_I | EBUR128_MODE_HISTOGRAM);
  if (!state) return;
  double lufs = kNoLevel;
  if (frames > 0 && ebur128_add_frames_float(state, audio.samples.data(), static_cast<size_t>(frames)) == EBUR128_SUCCESS) {
    // The gated measure needs a full 0.4 s block, 19200 frames at 48000 Hz. Anything shorter is
    // measured as a single ungated window of its own length: 9600 frames are 200 ms.
    if (frames >= std::llround(kGatingBlockSeconds * rate)) {
      if (ebur128_loudness_global(state, &lufs) != EBUR128_SUCCESS) lufs = kNoLevel;
    } else {
      const auto ms = static_cast<unsigned long>(frames * 1000 / rate);
      // Less than one millisecond rounds down to 0 and has no level.
      if (ms == 0 || ebur128_loudness_window(state, ms, &lufs) != EBUR128_SUCCESS) lufs = kNoLevel;
    }
  }
  ebur128_destroy(&state);
  audio.loudness = std::isfinite(lufs) ? lufs : kNoLevel;
}

std::vector<float> Resample(const std::vector<float>& in, int from, int to) {
  if (from == to || in.empty() || from <= 0 || to <= 0) return in;
  std::vector<float> out;
  std::string error;
  return ResampleInterleaved(in, 1, from, to, out, error) ? out : std::vector<float>{};
}

// Makes the prompts available one by one: a prompt that cannot be had keeps its reason in `why`
// and the rest go on. False with `error` empty means the load was stopped; with a text, that it
// failed.
bool VoiceSound::Load(const VoiceSource& source, const std::vector<int>& wanted,
                      const std::string& workFolder, std::string& error, const LoadStopped& stop) {
  std::vector<int> positions = wanted;
  if (positions.empty())
    for (int k = 1; k <= kPromptCount; ++k) positions.push_back(k);
  // Sorted and without repeats, so a prompt asked for twice is decoded once: 3, 1, 3 becomes 1, 3.
  std::sort(positions.begin(), positions.end());
  positions.erase(std::unique(positions.begin(), positions.end()), positions.end());
  prompts_.assign(kPromptCount, PromptAudio{});
  // The reason that stands unless something more exact, or the sound itself, replaces it.
  for (PromptAudio& p : prompts_) p.why = Tr("manca");

  // Where each wanted prompt's sound file is, once there is one.
  std::map<int, std::string> files;
  std::vector<std::string> written;  // decoder input and output, removed at the end
  if (source.kind == SourceKind::Recordings) {
    const RecordingSet set = FindRecordingSet(source.path);
    std::vector<int> rates;
    // All the present recordings vote, not just the wanted ones, so the rate does not depend on
    // which prompts were asked for.
    for (int k = 1; k <= kPromptCount; ++k)
      if (set.states[k - 1] == RecordingState::Present) rates.push_back(SampleRateOf(set.paths[k - 1]));
    rate_ = CommonRate(rates);
    for (const int k : positions) {
      // Other states than Missing go on to ReadMono, which supplies the reason if the file cannot
      // be read.
      if (set.states[k - 1] == RecordingState::Missing) continue;
      files[k] = set.paths[k - 1];
    }
  } else {
    const int fd = sys::OpenRead(source.path);
    if (fd < 0) {
      error = Fill(Tr("Impossibile leggere la voce %1: %2"), {source.path, SystemReason(errno)});
      return false;
    }
    FdSource bytes(fd);
    PageReader reader(bytes);
    StreamsInMemory found;
    const SplitResult split = SplitChain(reader, found);
    ::close(fd);
    if (split.status == SplitResult::Status::ReadError) {
      error = Fill(Tr("Impossibile leggere la voce %1: %2"), {source.path, SystemReason(split.readErrno)});
      return false;
    }
    std::vector<int> rates;
    for (size_t i = 0; i < found.streams.size() && i < static_cast<size_t>(kPromptCount); ++i)
      if (found.streams[i].complete) rates.push_back(found.streams[i].rate);
    rate_ = CommonRate(rates);
    std::vector<int> decode;
    for (const int k : positions) {
      // The chain is shorter than this position: the prompt stays missing.
      if (static_cast<size_t>(k) > found.streams.size()) continue;
      PackStream& stream = found.streams[static_cast<size_t>(k - 1)];
      if (!stream.complete || stream.rate <= 0) {
        prompts_[k - 1].why = Tr("flusso incompleto");
        continue;
      }
      const std::string ogg = workFolder + "prompt" + std::to_string(k) + ".ogg";
      // Noted before the write, so that a half-written file is removed as well.
      written.push_back(ogg);
      written.push_back(ChangeFileExt(ogg, ".wav"));
      if (!WriteWhole(ogg, stream.bytes)) {
        error = Fill(Tr("Impossibile scrivere il file %1: %2"), {ogg, SystemReason(errno)});
        for (const std::string& f : written) sys::RemoveFile(f);
        return false;
      }
      // Swapping with an empty string gives the memory back; the stream is on disk now and is not
      // needed again.
      std::string().swap(stream.bytes);
      decode.push_back(k);
    }
    const std::string decoder = DataFolder() + "oggdec.exe";
    std::vector<std::string> toolErrors(decode.size());
    // The job index counts within `decode`, not positions: with prompts 1 and 5 to decode, job 1
    // is prompt 5.
    RunHiddenJobs(
        decode.size(),
        [&](size_t i) {
          HiddenRun run;
          run.file = decoder;
          run.arguments = {workFolder + "prompt" + std::to_string(decode[i]) + ".ogg"};
          run.inOurLanguage = true;
          return run;
        },
        [&](size_t i, const RunResult& run) -> JobStep {
          const int k = decode[i];
          // Only a prompt whose decoding succeeded enters `files`; another gets the tool's last
          // error line as its reason, when there is one.
          if (run.Succeeded()) {
            files[k] = workFolder + "prompt" + std::to_string(k) + ".wav";
          } else {
            prompts_[k - 1].why = run.lastErrorLine.empty() ? std::string(Tr("decodifica fallita"))
                                                            : Fill(Tr("decodifica fallita: %1"), {stage::CodecToolReason("oggdec", run.lastErrorLine)});
          }
          return {};
        });
    // Checked before any reading, since the jobs may have been cut short.
    if (CurrentRunnerHost().QuitRequested() || (stop && stop())) {
      for (const std::string& f : written) sys::RemoveFile(f);
      error.clear();
      return false;
    }
  }

  for (const auto& [k, path] : files) {
    // Leaves the loop instead of returning, so that the removal below still happens.
    if (stop && stop()) break;
    PromptAudio& audio = prompts_[k - 1];
    int rate = 0;
    std::string why;
    if (!ReadMono(path, audio.samples, rate, why)) {
      audio.why = why;
      // Drops what was read before the error: a part of a prompt is not used.
      audio.samples.clear();
      continue;
    }
    // No header gave a rate, so the first file that can be read sets it for the others.
    if (rate_ == 0) rate_ = rate;
    // One rate for all prompts, because sentences are made by setting their samples end to end.
    audio.samples = Resample(audio.samples, rate, rate_);
    MeasurePrompt(audio, rate_);
    audio.available = true;
    audio.why.clear();
  }
  // For a set of recordings the list is empty: the files removed are just those made in the work
  // folder.
  for (const std::string& f : written) sys::RemoveFile(f);
  if (stop && stop()) {
    error.clear();
    return false;
  }
  return true;
}

// Stores the prompt as given, without resampling or measuring: the caller supplies samples at the
// voice's rate and their measures. `k` runs from 1 to 59 and the prompts must already be laid out.
void VoiceSound::SetPrompt(int k, PromptAudio audio) { prompts_[static_cast<size_t>(k - 1)] = std::move(audio); }

// Gives the first unavailable position in speaking order. 0 can mean none because positions start
// at 1.
int VoiceSound::MissingIn(const Sentence& sentence) const {
  for (const int k : sentence.prompts)
    if (!Prompt(k).available) return k;
  return 0;
}

// Does not check availability; MissingIn is there to be asked first.
std::vector<float> VoiceSound::Render(const Sentence& sentence) const {
  std::vector<float> out;
  for (const int k : sentence.prompts) {
    const std::vector<float>& s = Prompt(k).samples;
    out.insert(out.end(), s.begin(), s.end());
  }
  return out;
}

std::vector<Join> MeasureJoins(const VoiceSound& voice, const Sentence& sentence) {
  // The voice's usual level comes from all its available prompts that have one, not just those of
  // this sentence.
  std::vector<double> levels;
  for (int k = 1; k <= kPromptCount; ++k)
    if (voice.Prompt(k).available && std::isfinite(voice.Prompt(k).loudness)) levels.push_back(voice.Prompt(k).loudness);
  const double median = Median(levels);

  std::vector<Join> joins;
  // Written as i + 1 < size because size - 1 would wrap around for an empty sentence. One prompt
  // alone has no join.
  for (size_t i = 0; i + 1 < sentence.prompts.size(); ++i) {
    Join join;
    join.first = sentence.prompts[i];
    join.second = sentence.prompts[i + 1];
    const PromptAudio& a = voice.Prompt(join.first);
    const PromptAudio& b = voice.Prompt(join.second);
    const bool measured = std::isfinite(a.loudness) && std::isfinite(b.loudness);
    // NaN when either level is unknown; such a join is never a loudness problem.
    join.stepLu = measured ? b.loudness - a.loudness : NAN;
    join.silence = a.trailingSilence + b.leadingSilence;
    join.loudnessProblem = measured && std::fabs(join.stepLu) > kJoinStepLimitLu;
    join.silenceProblem = join.silence > kJoinSilenceLimitSeconds;
    const std::string nameA = PromptName(join.first);
    const std::string nameB = PromptName(join.second);
    if (join.loudnessProblem) {
      // The prompt farther from the voice's usual loudness is the one to mend.
      const bool blameA = std::isfinite(median) && std::fabs(a.loudness - median) > std::fabs(b.loudness - median);
      const double by = std::fabs(join.stepLu);
      // The step is b minus a, so its sign reads the other way round for each side. In that
      // example it is +8: a is the lower one, by 8 LU.
      const bool blamedLower = blameA ? join.stepLu > 0 : join.stepLu < 0;
      join.blamed = blameA ? join.first : join.second;
      join.advice = Fill(blamedLower ? Tr("%1 è %2 LU più basso di %3: registralo di nuovo o usa --normalize")
                                     : Tr("%1 è %2 LU più alto di %3: registralo di nuovo o usa --normalize"),
                         {blameA ? nameA : nameB, Fixed(by, 0), blameA ? nameB : nameA});
    }
    if (join.silenceProblem) {
      const bool blameA = a.trailingSilence > b.leadingSilence;
      // Blame already given for loudness stands; the silence advice is then added to the same
      // text.
      if (!join.blamed) join.blamed = blameA ? join.first : join.second;
      const std::string text =
          blameA ? Fill(Tr("%1 ha %2 s di silenzio alla fine, %3 s tra %4 e %5: registralo di nuovo o usa --trim"),
                        {nameA, Fixed(a.trailingSilence, 2), Fixed(join.silence, 2), nameA, nameB})
                 : Fill(Tr("%1 ha %2 s di silenzio all'inizio, %3 s tra %4 e %5: registralo di nuovo o usa --trim"),
                        {nameB, Fixed(b.leadingSilence, 2), Fixed(join.silence, 2), nameA, nameB});
      join.advice += (join.advice.empty() ? "" : "; ") + text;
    }
    joins.push_back(std::move(join));
  }
  return joins;
}

// Lays out the sentences in frames. One with a missing prompt stays in the list with that
// position, but takes no time and has no joins.
RoutePlan PlanRoute(const VoiceSound& voice, const std::vector<Sentence>& sentences) {
  RoutePlan plan;
  const int64_t gap = std::llround(kSentenceGapSeconds * voice.Rate());
  bool first = true;
  for (const Sentence& sentence : sentences) {
    RouteSentence said;
    said.sentence = sentence;
    said.missing = voice.MissingIn(sentence);
    if (said.missing) {
      ++plan.skipped;
    } else {
      // The pause goes between spoken sentences, not before the first or around a skipped one.
      // With a gap of 200 frames, sentences of 1000 and 500 start at 0 and 1200 and end at 1700.
      if (!first) plan.frames += gap;
      first = false;
      said.start = plan.frames;
      for (const int k : sentence.prompts) said.frames += static_cast<int64_t>(voice.Prompt(k).samples.size());
      plan.frames += said.frames;
      said.joins = MeasureJoins(voice, sentence);
      plan.joins += static_cast<int>(said.joins.size());
      for (const Join& j : said.joins) plan.problems += j.Problem() ? 1 : 0;
    }
    plan.sentences.push_back(std::move(said));
  }
  return plan;
}

void WriteRouteSamples(std::ostream& out, const VoiceSound& voice, const RoutePlan& plan) {
  // The gap is rounded as in PlanRoute and skipped sentences are passed over alike, so the samples
  // written add up to the plan's frames. A change to one needs the same change in the other.
  const std::vector<float> gap(static_cast<size_t>(std::llround(kSentenceGapSeconds * voice.Rate())), 0.0f);
  bool first = true;
  for (const RouteSentence& s : plan.sentences) {
    if (s.missing) continue;
    if (!first) WriteWavSamples(out, gap);
    first = false;
    for (const int k : s.sentence.prompts) WriteWavSamples(out, voice.Prompt(k).samples);
  }
}

void WriteWavHeader(std::ostream& out, int rate, int64_t frames) {
  // Two bytes a frame, for one channel of 16 bits; a negative count is taken as none.
  const WavHeaderBytes h = PcmWavHeader(1, rate, static_cast<uint64_t>(std::max<int64_t>(frames, 0)) * 2);
  out.write(reinterpret_cast<const char*>(h.data()), static_cast<std::streamsize>(h.size()));
}

void WriteWavSamples(std::ostream& out, const std::vector<float>& samples) {
  std::vector<char> bytes(samples.size() * 2);
  for (size_t i = 0; i < samples.size(); ++i) {
    // Clamped before rounding, as full scale has no positive 16-bit value: 1.0 gives 32768 and
    // becomes 32767, while -1.0 fits as -32768.
    const long v = std::lround(std::clamp(samples[i] * 32768.0f, -32768.0f, 32767.0f));
    // Low byte first, as WAV wants: 0.5 is 16384, 0x4000, written as 00 40.
    bytes[2 * i] = static_cast<char>(v & 0xff);
    bytes[2 * i + 1] = static_cast<char>((v >> 8) & 0xff);
  }
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}
