// Replacing prompts of a pack: reading the pack's streams, encoding the new
// recordings, writing the pack anew in the device layout.
#include "PromptReplace.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <deque>
#include <exception>
#include <limits>
#include <memory>
#include <set>

#include "Catalogue.h"
#include "Delivery.h"
#include "Device.h"
#include "Files.h"
#include "OggPages.h"
#include "PromptTable.h"
#include "Runner.h"
#include "ScriptText.h"
#include "StageSupport.h"
#include "SystemReason.h"
#include "VoiceDescription.h"
#include "VoicePack.h"
#include "Workspace.h"

using namespace oggtools;

namespace {

// The streams of a chained file, each kept in memory as its pages came.
class MemoryStreams : public OutputFactory {
 public:
  // One logical stream as it was split off: its pages end to end, and whether the splitter closed
  // it as whole. `complete` stays false until Finish says otherwise, so a stream that is never
  // finished counts as cut short.
  struct Stream {
    std::string bytes;
    bool complete = false;
  };

  std::unique_ptr<StreamOutput> Open(const StreamInfo&) override {
    streams.emplace_back();
    // The output holds references into the entry just added, so this factory must outlive every
    // output it hands out, and entries must not be erased while an output is in use.
    return std::make_unique<Output>(streams.back());
  }

  // A deque keeps each stream where its output points while later ones are added.
  std::deque<Stream> streams;

 private:
  class Output : public StreamOutput {
   public:
    explicit Output(Stream& stream) : bytes_(stream.bytes), complete_(stream.complete) {}
    bool Write(const ogg_page& page) override {
      // Header and body are joined without a gap, so the string is itself a valid run of pages
      // that MemorySource and PageReader can read again.
      bytes_.append(reinterpret_cast<const char*>(page.header),
                    static_cast<size_t>(page.header_len));
      bytes_.append(reinterpret_cast<const char*>(page.body), static_cast<size_t>(page.body_len));
      return true;
    }
    bool Finish(bool complete) override {
      complete_ = complete;
      return true;
    }

   private:
    std::string& bytes_;
    bool& complete_;
  };
};

// Reads byte by byte, so neither alignment nor the machine's byte order matters. The bytes 22 56
// 00 00 (hexadecimal) give 0x22 + 0x56 * 256 = 22050. Each byte is widened to unsigned before its
// shift, because a top byte of 128 or more shifted by 24 would overflow a signed int.
uint32_t LittleEndian32(const unsigned char* at) {
  return uint32_t{at[0]} | uint32_t{at[1]} << 8 | uint32_t{at[2]} << 16 | uint32_t{at[3]} << 24;
}

// What ReadFacts learns of one stream. With `vorbis` false, only the serial can have been filled
// in; `lastGranule` stays -1 when no page carries a position.
struct StreamFacts {
  bool vorbis = false;
  int channels = 0;
  uint32_t rate = 0;
  uint32_t serial = 0;
  int64_t lastGranule = -1;
};

// Rate, channels and serial from the identification header on the first
// page, and the last granule position, of one stream's pages.
StreamFacts ReadFacts(const std::string& bytes) {
  StreamFacts facts;
  MemorySource source(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
  PageReader reader(source);
  ogg_page page;
  bool first = true;
  while (reader.Next(page) == PageReader::Result::Page) {
    if (first) {
      first = false;
      facts.serial = PageSerial(page);
      // The first packet of the stream begins the first page's body.
      if (!IsVorbisIdHeader(page.body, page.body_len) || page.body_len < 16) return facts;
      facts.vorbis = true;
      // In the Vorbis identification header the channel count is byte 11 and the sample rate bytes
      // 12 to 15, which is why a body shorter than 16 bytes was turned away above.
      facts.channels = page.body[11];
      facts.rate = LittleEndian32(page.body + 12);
    }
    const int64_t granule = ogg_page_granulepos(&page);
    // Ogg marks a page on which no packet ends with position -1. Skipping those keeps the last
    // real position, from which the duration is reckoned.
    if (granule != -1) facts.lastGranule = granule;
  }
  return facts;
}

std::string PromptLabel(int k) { return OggName(k); }

// Takes its list by value because it sorts it. The list must not be empty: with no values, `mid -
// 1` would wrap round. For -20, -18, -17 and -15, `mid` is 2 and the result is (-18 + -17) / 2 =
// -17.5.
double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  const size_t mid = values.size() / 2;
  return values.size() % 2 ? values[mid] : (values[mid - 1] + values[mid]) / 2;
}

// Removes the listed files when it goes out of scope.
struct Leftovers {
  std::vector<std::string> paths;
  ~Leftovers() {
    for (const std::string& path : paths) {
      // An exception leaving a destructor would end the program, so each one is swallowed. The try
      // sits inside the loop so that one file that cannot be deleted does not keep the others from
      // being removed.
      try {
        DeleteFile(path);
      } catch (...) {
      }
    }
  }
};

// Writes at a given offset, going on after a short write: if 100 of 244 bytes go out at offset 0,
// the next round writes 144 at offset 100. On false, errno still holds the reason, which the
// caller reports.
bool WriteAllAt(int fd, const void* data, size_t size, off_t offset) {
  const auto* bytes = static_cast<const unsigned char*>(data);
  while (size > 0) {
    const ssize_t n = sys::WriteAt(fd, bytes, size, static_cast<uint64_t>(offset));
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    bytes += n;
    size -= static_cast<size_t>(n);
    offset += n;
  }
  return true;
}

// `error` is set only on failure and never cleared, so callers pass an empty string and test that,
// not the bytes: an empty file gives an empty result without an error, and a read that fails
// midway returns what came before it.
std::string ReadWholeFile(const std::string& path, std::string& error) {
  std::string bytes;
  Fd fd(sys::OpenRead(path));
  const sys::Status st = fd.get() < 0 ? sys::Status() : sys::StatusOf(fd.get());
  if (!st.exists) {
    error = SystemReason(errno);
    return bytes;
  }
  // A folder can be opened for reading on POSIX systems, so it is told apart here, before the read
  // loop.
  if (st.folder) {
    error = SystemReason(EISDIR);
    return bytes;
  }
  char buffer[1 << 16];
  for (;;) {
    const ssize_t n = ::read(fd.get(), buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      error = SystemReason(errno);
      return bytes;
    }
    if (n == 0) break;
    bytes.append(buffer, static_cast<size_t>(n));
  }
  return bytes;
}

// Writes `streams` (table order) as a pack in the device layout to `path`,
// each stream's pages given the serial in `serials`. False with `error` set.
bool WritePack(const std::string& path, const std::vector<std::string>& streams,
               const std::vector<uint32_t>& serials, std::string& error) {
  Fd out(sys::CreateEmpty(path));
  const auto cannotWrite = [&path](int err) {
    return Fill(Tr("Impossibile creare il file %1: %2"), {path, SystemReason(err)});
  };
  if (out.get() < 0) {
    error = cannotWrite(errno);
    return false;
  }
  PageWriter writer(out.get());
  const unsigned char zeros[kPackIndexBytes] = {};
  unsigned char index[kPackIndexBytes];
  // The index is a row of big-endian 32-bit numbers: the prompt count at byte 0, the offset of
  // prompt k at byte 4 * k (4 for the first, 236 for the 59th), and at byte 240 the offset where
  // the last record ends.
  PutBigEndian32(index, kPackPrompts);
  uint64_t offset = kPackIndexBytes;
  // Zeros hold the place of the index until every offset is known. A file abandoned halfway
  // therefore has no index that could pass for a finished one.
  if (!writer.WriteBytes(zeros, kPackIndexBytes)) {
    error = cannotWrite(errno);
    return false;
  }
  for (int k = 1; k <= kPromptCount; ++k) {
    const std::string& bytes = streams[k - 1];
    const uint64_t recordBytes = RecordBytes(bytes.size());
    // Offsets are stored in 32 bits, so the end of each record must fit too. The sum is done in 64
    // bits, so it cannot wrap before it is compared.
    if (recordBytes > kMaxRecordBytes || offset + recordBytes > UINT32_MAX) {
      error = Fill(Tr("La voce sarebbe troppo grande per il formato dei dispositivi (%1)"), {PromptLabel(k)});
      return false;
    }
    PutBigEndian32(index + 4 + 4 * (k - 1), static_cast<uint32_t>(offset));
    unsigned char head[kRecordHeadBytes];
    // The head is written before the pages and gives their size from `bytes.size()`, so the
    // callback below must write exactly that many bytes; changing a serial must not change a
    // page's length.
    MakeRecordHead(head, recordBytes, bytes.size());
    if (!writer.WriteBytes(head, sizeof head)) {
      error = cannotWrite(errno);
      return false;
    }
    MemorySource source(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
    PageReader reader(source);
    // errno is saved inside the callback, since whatever runs between the failed write and the
    // return of ReadVorbisStream may change it.
    int writeErrno = 0;
    const StreamCheck check = ReadVorbisStream(reader, [&](ogg_page& page) {
      // Pages that already carry the wanted serial are not touched, so a prompt that stays goes
      // out byte for byte.
      if (PageSerial(page) != serials[k - 1]) SetPageSerial(page, serials[k - 1]);
      if (writer.Write(page)) return true;
      writeErrno = errno;
      return false;
    });
    if (check.status == StreamCheck::Status::OutputError) {
      error = cannotWrite(writeErrno);
      return false;
    }
    if (check.status != StreamCheck::Status::Ok) {
      error = PromptLabel(k) + ": " + check.reason;
      return false;
    }
    // Fills the record up to its reckoned size, so that the next one begins at the offset the
    // index will give. The padding comes from the same `zeros` array, so it may never be longer
    // than kPackIndexBytes.
    if (!writer.WriteBytes(zeros, recordBytes - kRecordHeadBytes - bytes.size())) {
      error = cannotWrite(errno);
      return false;
    }
    offset += recordBytes;
  }
  PutBigEndian32(index + 4 + 4 * kPromptCount, static_cast<uint32_t>(offset));
  // The order matters: the writer's pending pages go out first, then the index replaces the zeros
  // at the start, and the close is checked as well because a write error may show only there. The
  // chain stops at the first failure, leaving its errno for the message.
  if (!writer.Flush() || !WriteAllAt(out.get(), index, sizeof index, 0) || !out.close()) {
    error = cannotWrite(errno);
    return false;
  }
  return true;
}

// Encodes the mono `wav` to the Ogg file beside it, as the encoding stage
// runs the encoder. False when the encoder did not start, failed, was left
// running by the quit request or wrote nothing; `toolLine` is then the last
// line of its error output, if it wrote one.
bool Encode(const std::string& wav, uint32_t rate, const std::string& quality,
            std::string& toolLine) {
  const std::string output = ChangeFileExt(wav, ".ogg");
  // An output left by an earlier run must go first; otherwise the content check after the run
  // could take it for the new one.
  DeleteFile(output);
  const std::string parameters =
      "-q" + quality + " --resample " + std::to_string(rate) + " " + stage::Quoted(wav);
  // With quality "3", rate 22050 and replace5.wav, the encoder gets `-q3 --resample 22050` and the
  // quoted path. Resampling to the pack's rate is what keeps all prompts at one rate.
  HiddenRun encoder{stage::Quoted(DataFolder() + "oggenc.exe"), parameters};
  encoder.inOurLanguage = true;
  const RunResult run = RunHidden(encoder);
  if (run.Succeeded() && FileHasContent(output)) return true;
  toolLine = stage::CodecToolReason("oggenc", run.lastErrorLine);
  return false;
}

}  // namespace

// Turns a user's way of naming a prompt into its position, 0 meaning none. "@7" and "@07" give 7;
// "@0", "@60" and "@123" give 0. Two digits at most also keep std::stoi from overflowing. Other
// text must equal a prompt's file name without its extension, case included.
int PromptPosition(const std::string& text) {
  if (text.size() > 1 && text[0] == '@') {
    const std::string digits = text.substr(1);
    if (digits.size() > 2 || digits.find_first_not_of("0123456789") != std::string::npos) return 0;
    const int k = std::stoi(digits);
    return k >= 1 && k <= kPromptCount ? k : 0;
  }
  for (int k = 1; k <= kPromptCount; ++k)
    if (ChangeFileExt(OggName(k), "") == text) return k;
  return 0;
}

// Reads and checks a whole pack into memory. `pack` is left as it was until the stream count has
// been checked; a failure after that leaves it partly filled, so it may be used only when this
// returns true.
bool ReadPackPrompts(const std::string& path, PackPrompts& pack, std::string& error) {
  const std::string name = ExtractFileName(path);
  Fd in(sys::OpenRead(path));
  const sys::Status st = in.get() >= 0 ? sys::StatusOf(in.get()) : sys::Status();
  if (in.get() >= 0 && st.folder) {
    in = Fd();
    // Set after the descriptor is released, since closing may change errno. The folder then takes
    // the same path as a failed open, just below.
    errno = EISDIR;
  }
  if (in.get() < 0) {
    error = Fill(Tr("Impossibile leggere la voce %1: %2"), {path, SystemReason(errno)});
    return false;
  }
  // The pack is held in memory; no pack that devices read is larger.
  if (st.size > UINT32_MAX) {
    error = Fill(Tr("%1: troppo grande per una voce (%2 byte)"), {name, std::to_string(st.size)});
    return false;
  }
  FdSource source(in.get());
  PageReader reader(source);
  MemoryStreams found;
  // A pack holds 59 streams: more are counted but not kept.
  class Capped : public OutputFactory {
   public:
    explicit Capped(MemoryStreams& kept) : kept_(kept) {}
    std::unique_ptr<StreamOutput> Open(const StreamInfo& info) override {
      // Counting goes on past the limit so that the message can give the true number of streams,
      // while the extra ones cost no memory.
      ++count;
      if (count > kPromptCount) return std::make_unique<Dropped>();
      return kept_.Open(info);
    }
    int count = 0;

   private:
    class Dropped : public StreamOutput {
     public:
      bool Write(const ogg_page&) override { return true; }
      bool Finish(bool) override { return true; }
    };
    MemoryStreams& kept_;
  } capped(found);
  const SplitResult split = SplitChain(reader, capped);
  switch (split.status) {
    case SplitResult::Status::ReadError:
      error = Fill(Tr("Impossibile leggere la voce %1: %2"), {path, SystemReason(split.readErrno)});
      return false;
    case SplitResult::Status::TooManyStreams:
      error = Fill(Tr("%1: non è una voce (troppi flussi Ogg insieme)"), {name});
      return false;
    // The outputs used here accept everything, so there is no write error to report; the stream
    // count below decides.
    case SplitResult::Status::OutputError:
    case SplitResult::Status::Ok:
      break;
  }
  if (capped.count != kPromptCount) {
    error = Fill(Tr("%1: %2 flussi Ogg, una voce ne ha %3"),
                 {name, std::to_string(capped.count), std::to_string(kPromptCount)});
    return false;
  }

  pack = PackPrompts{};
  for (int k = 1; k <= kPromptCount; ++k) {
    // The index is in range because the count was found to be exactly 59 and each of those streams
    // was kept.
    MemoryStreams::Stream& stream = found.streams[k - 1];
    const StreamFacts facts = ReadFacts(stream.bytes);
    if (!stream.complete) {
      error = Fill(Tr("%1: il flusso %2 (%3) è incompleto (voce danneggiata o troncata)"),
                   {name, std::to_string(k), PromptLabel(k)});
      return false;
    }
    if (!facts.vorbis) {
      error = Fill(Tr("%1: il flusso %2 (%3) non è Ogg Vorbis"), {name, std::to_string(k), PromptLabel(k)});
      return false;
    }
    // What the pack is written from must pass the same check as join's prompts.
    MemorySource bytes(reinterpret_cast<const uint8_t*>(stream.bytes.data()), stream.bytes.size());
    PageReader pages(bytes);
    const StreamCheck check = ReadVorbisStream(pages, [](ogg_page&) { return true; });
    if (check.status != StreamCheck::Status::Ok) {
      error = Fill(Tr("%1: il flusso %2 (%3): %4"), {name, std::to_string(k), PromptLabel(k), check.reason});
      return false;
    }
    if (k == 1) {
      // The first prompt sets the rate the others must share. It is also the rate at which
      // ReplacePrompts later has new recordings encoded.
      pack.rate = facts.rate;
      pack.channels = facts.channels;
    } else if (facts.rate != pack.rate) {
      error = Fill(Tr("%1: i messaggi non hanno tutti la stessa frequenza (%2 %3 Hz, %4 %5 Hz)"),
                   {name, PromptLabel(1), std::to_string(pack.rate), PromptLabel(k), std::to_string(facts.rate)});
      return false;
    }
    pack.serials.push_back(facts.serial);
    // A Vorbis position counts samples per channel, so 44100 at 22050 Hz is 2 seconds. A stream
    // without any position gets 0.
    pack.durations.push_back(facts.lastGranule >= 0 ? double(facts.lastGranule) / facts.rate : 0);
    // The move comes last because the facts and the check above read these same bytes.
    pack.streams.push_back(std::move(stream.bytes));
  }
  return true;
}

// Reads the pack and its description into memory, encodes each recording, settles the serials,
// builds the new pack in `workFolder` and only then delivers it. `outPath` may thus be the pack
// itself, and a failure before delivery leaves it untouched. The working names are fixed, so two
// calls must not share a folder at the same time.
bool ReplacePrompts(const std::string& packPath, const std::map<int, std::string>& recordings,
                    const ReplaceOptions& options, const std::string& workFolder,
                    const std::string& outPath, ReplaceReport& report, std::string& error,
                    const std::function<void(ReplaceStep)>& onStep) {
  const auto step = [&](ReplaceStep s) {
    // Calling an empty std::function throws, so a caller that wants no progress is checked for
    // here.
    if (onStep) onStep(s);
  };
  report = ReplaceReport{};
  for (const auto& [k, recording] : recordings) {
    if (k < 1 || k > kPromptCount) {
      error = Fill(Tr("Posizione di messaggio inesistente: %1"), {std::to_string(k)});
      return false;
    }
  }
  // The encoder takes its paths in double quotes.
  if (!QuoteSafe(workFolder)) {
    error = Fill(Tr("%1: cartella di lavoro non utilizzabile"), {workFolder});
    return false;
  }

  step(ReplaceStep::ReadPack);
  PackPrompts pack;
  if (!ReadPackPrompts(packPath, pack, error)) return false;
  report.rate = pack.rate;

  // The description is read now, so that it may be written over itself.
  const std::string vifSource = device::VifBeside(packPath);
  std::string vif;
  bool hasVif = false;
  try {
    hasVif = !vifSource.empty() && FileExists(vifSource);
  } catch (const std::exception&) {
    // A description that cannot even be looked up counts as absent. That is an error only when a
    // new label was asked for; otherwise the pack is delivered without one.
    hasVif = false;
  }
  if (hasVif) {
    std::string why;
    vif = ReadWholeFile(vifSource, why);
    if (!why.empty()) {
      error = Fill(Tr("Impossibile leggere il file %1: %2"), {vifSource, why});
      return false;
    }
  }
  if (!options.label.empty()) {
    std::string why;
    if (!hasVif) {
      error = Fill(Tr("%1: manca la descrizione della voce"),
                   {vifSource.empty() ? ChangeFileExt(packPath, ".vif") : vifSource});
      return false;
    }
    // Only the copy in memory gets the new label; the file on disk changes at delivery at the
    // earliest.
    if (!RelabelDescription(vif, options.label, ExtractFileName(outPath), why)) {
      error = Fill(Tr("%1: descrizione della voce non leggibile (%2)"), {vifSource, why});
      return false;
    }
  }

  // Declared outside the try so that it clears the working files on every way out: success, an
  // early return or an exception. Paths are listed before their files are made, so a half-written
  // one is removed too.
  Leftovers leftovers;
  try {
    PrepareOptions prepare = options.prepare;
    // A prompt is one channel, whatever the recording holds.
    prepare.mono = true;
    if (prepare.normalize && !options.targetGiven) {
      // The median loudness of the prompts that stay, each read from a copy
      // of its stream.
      step(ReplaceStep::MeasurePack);
      std::vector<double> loudness;
      const std::string probe = workFolder + "measure.ogg";
      leftovers.paths.push_back(probe);
      for (int k = 1; k <= kPromptCount; ++k) {
        // Prompts about to be replaced must not influence the level their successors are matched
        // to.
        if (recordings.count(k)) continue;
        const std::string& bytes = pack.streams[k - 1];
        {
          // The inner scope ends the descriptor's life before the probe is measured. The same file
          // is emptied and reused for each prompt.
          Fd out(sys::CreateEmpty(probe));
          if (out.get() < 0 || !WriteAll(out.get(), bytes.data(), bytes.size()) || !out.close()) {
            error = Fill(Tr("Impossibile creare il file %1: %2"), {probe, SystemReason(errno)});
            return false;
          }
        }
        const RecordingMeasure m = MeasureRecording(probe);
        // A prompt with no finite loudness, such as minus infinity for silence, would distort the
        // median or make it useless, so it is left out.
        if (m.readable && std::isfinite(m.loudnessLufs)) loudness.push_back(m.loudnessLufs);
      }
      // The list is empty when every prompt is being replaced or none could be measured; Median
      // cannot take that, so the default target stands in.
      prepare.targetLufs = loudness.empty() ? kDefaultTargetLufs : Median(loudness);
    }
    if (prepare.normalize) report.targetLufs = prepare.targetLufs;

    // Copied before the loop below overwrites entries of `pack.serials` with those the encoder
    // chose.
    const std::vector<uint32_t> originalSerials = pack.serials;
    std::vector<std::string> streams = pack.streams;
    std::map<int, std::string> encoded;
    for (const auto& [k, recording] : recordings) {
      step(ReplaceStep::PrepareRecording);
      const std::string wav = workFolder + "replace" + std::to_string(k) + ".wav";
      const std::string ogg = ChangeFileExt(wav, ".ogg");
      leftovers.paths.push_back(wav);
      leftovers.paths.push_back(ogg);
      if (!PrepareRecording(recording, wav, prepare, error)) return false;
      step(ReplaceStep::Encode);
      if (!Encode(wav, pack.rate, options.quality, report.toolError)) {
        error = Fill(Tr("Errore durante la conversione del file %1"), {ExtractFileName(recording)});
        return false;
      }
      std::string readError;
      streams[k - 1] = ReadWholeFile(ogg, readError);
      if (!readError.empty()) {
        error = Fill(Tr("Impossibile leggere il file %1: %2"), {ogg, readError});
        return false;
      }
      const StreamFacts facts = ReadFacts(streams[k - 1]);
      // The encoder's output is checked, not assumed: a stream at another rate would make a pack
      // that ReadPackPrompts refuses.
      if (!facts.vorbis || facts.rate != pack.rate || facts.channels != 1) {
        error = Fill(Tr("Errore durante la conversione del file %1"), {ExtractFileName(recording)});
        return false;
      }
      pack.serials[k - 1] = facts.serial;
    }

    // Serial numbers: every stream that stays keeps its own, byte for byte;
    // only one that shares an earlier stream's serial is renumbered. A new
    // serial (for such a stream, or for a new stream whose encoder picked one
    // that is taken) lies outside every serial the pack uses, so that no
    // stream that stays is ever moved to make room.
    std::set<uint32_t> taken(originalSerials.begin(), originalSerials.end());
    // Counts up from the clashing serial to the first one free, wrapping to 0 after the highest.
    // With serials 5, 5 and 6 the second stream tries 6, finds it taken and gets 7, so the third
    // keeps 6. The result is recorded at once, so it is never given twice.
    const auto fresh = [&taken](uint32_t serial) {
      do ++serial;
      while (taken.count(serial));
      taken.insert(serial);
      return serial;
    };
    std::set<uint32_t> kept;  // the serials of the written streams so far
    report.serials.assign(kPromptCount, 0);
    for (int k = 1; k <= kPromptCount; ++k) {
      // Prompts that stay are settled first, in table order, so that a new stream can never claim
      // a serial one of them holds.
      if (recordings.count(k)) continue;
      uint32_t serial = pack.serials[k - 1];
      if (!kept.insert(serial).second) {
        serial = fresh(serial);
        kept.insert(serial);
        ++report.renumbered;
      }
      report.serials[k - 1] = serial;
    }
    for (const auto& [k, recording] : recordings) {
      uint32_t serial = pack.serials[k - 1];
      // Compared with `kept`, not `taken`: a new stream may carry the serial of a prompt that is
      // being replaced, since that one is no longer written.
      if (kept.count(serial)) serial = fresh(serial);
      // Recorded even when the encoder's own serial was accepted, so that a later call of `fresh`
      // does not hand it out again.
      taken.insert(serial);
      kept.insert(serial);
      report.serials[k - 1] = serial;
    }

    step(ReplaceStep::WritePack);
    const std::string chk = workFolder + "replace.chk";
    const std::string vifCopy = workFolder + "replace.vif";
    leftovers.paths.push_back(chk);
    leftovers.paths.push_back(vifCopy);
    if (!WritePack(chk, streams, report.serials, error)) return false;
    // Each pair is a working file and its destination. Pack and description go in one delivery, so
    // that they change together.
    std::vector<std::pair<std::string, std::string>> files{{chk, outPath}};
    if (hasVif) {
      Fd out(sys::CreateEmpty(vifCopy));
      if (out.get() < 0 || !WriteAll(out.get(), vif.data(), vif.size()) || !out.close()) {
        error = Fill(Tr("Impossibile creare il file %1: %2"), {vifCopy, SystemReason(errno)});
        return false;
      }
      files.emplace_back(vifCopy, ChangeFileExt(outPath, ".vif"));
    }
    DeliverPack(files);
    // Set only once delivery has returned; when it throws, the handler below turns the exception
    // into `error` and the report does not claim a description.
    report.descriptionCopied = hasVif;
  } catch (const std::exception& e) {
    error = ErrorText(e);
    return false;
  }
  return true;
}
