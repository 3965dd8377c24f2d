// oggenc.exe: encodes recordings (WAV and the other formats libsndfile reads)
// to Ogg Vorbis at a chosen quality, optionally mixed down to one channel and
// resampled, each to <name>.ogg beside it or to the file -o names. An output
// appears under its name only once it is complete.
#include "AtomicFile.h"
#include "Catalogue.h"
#include "SystemReason.h"
#include "CodecTool.h"
#include "OggPages.h"
#include "System.h"
#include "Resample.h"
#include "ToolCatalogue.h"

#include <sndfile.h>
#include <vorbis/vorbisenc.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

using namespace oggtools;
using codec::WithLibraryText;

namespace {

// Turns each input into one Ogg Vorbis file through steps that hand a single Audio value along:
// the whole recording is decoded into memory, mixed to mono and resampled if asked, then encoded
// page by page into an AtomicFile that is committed last. Mixing comes before resampling, so with
// both options the converter handles one channel. A step that fails returns false with a reason,
// which EncodeFile reports through codec::Fail. main then goes on to the next input and exits with
// 1 at the end.
constexpr const char* kTool = "oggenc";

// The help, in Italian as every text of the tools; the catalogue gives it in
// the user's language.
constexpr const char* kUsage = N_(
    "Uso: oggenc.exe [opzioni] <file>...\n"
    "     oggenc.exe --help\n"
    "\n"
    "Codifica ogni registrazione (WAV, AIFF e gli altri formati che libsndfile\n"
    "legge) in Ogg Vorbis, scritta in <nome>.ogg accanto a lei: l'estensione\n"
    "del nome della registrazione è sostituita da .ogg. Un file esistente con\n"
    "quel nome è sostituito quando il nuovo è completo.\n"
    "\n"
    "Opzioni:\n"
    "  -q, --quality <q>    qualità da -1 a 10, frazioni ammesse (predefinita 3)\n"
    "  --resample <hz>      prima ricampiona a <hz> campioni al secondo\n"
    "  --downmix            prima mescola i canali in uno solo\n"
    "  -o, --output <file>  scrive in <file> (una sola registrazione)\n"
    "  -s, --serial <n>     il numero seriale del flusso (predefinito a caso)\n"
    "  -Q, --quiet          non stampa altro che gli errori (il predefinito)\n"
    "  -h, --help           stampa questo aiuto\n"
    "\n"
    "Stato d'uscita: 0 se ogni registrazione è stata codificata, 1 se non riesce,\n"
    "2 per un errore d'uso.\n");

struct Options : codec::CommonOptions {
  // Kept on the command line's scale; EncodeFile divides it by 10 for libvorbis, so 3 becomes 0.3.
  double quality = 3;
  long resample = 0;  // 0: keep the recording's rate
  bool downmix = false;
  // Tells a given serial of 0 from none given, for which main draws a random one.
  bool haveSerial = false;
  uint32_t serial = 0;
};

// The encoder's own options: -q, --resample, --downmix, -s.
codec::OptionRead ReadOwnOption(int argc, char** argv, int& i, Options& options, std::string& error) {
  using codec::OptionRead;
  const std::string arg = argv[i];
  std::string value;
  bool missing = false;
  if (arg == "--downmix") {
    options.downmix = true;
  } else if (codec::OptionValue(argc, argv, i, "-q", "--quality", value, missing)) {
    if (missing) return error = Fill(Tr("manca il valore di %1"), {arg}), OptionRead::Wrong;
    // isfinite is needed for NaN, which would pass both range comparisons because each is false
    // for it.
    if (!codec::ParseNumber(value, options.quality) || !std::isfinite(options.quality) || options.quality < -1 ||
        options.quality > 10)
      return error = Fill(Tr("la qualità '%1' non è un numero da -1 a 10"), {value}), OptionRead::Wrong;
  } else if (codec::OptionValue(argc, argv, i, "", "--resample", value, missing)) {
    long long hz = 0;
    if (missing) return error = Fill(Tr("manca il valore di %1"), {arg}), OptionRead::Wrong;
    if (!codec::ParseWhole(value, hz) || hz < 1000 || hz > 384000)
      return error = Fill(Tr("la frequenza '%1' non è un numero intero da 1000 a 384000"), {value}), OptionRead::Wrong;
    options.resample = static_cast<long>(hz);
  } else if (codec::OptionValue(argc, argv, i, "-s", "--serial", value, missing)) {
    long long serial = 0;
    if (missing) return error = Fill(Tr("manca il valore di %1"), {arg}), OptionRead::Wrong;
    // Signed and unsigned spellings are both accepted: the cast below wraps modulo 2^32, so -1 and
    // 4294967295 give the same serial.
    if (!codec::ParseWhole(value, serial) || serial < INT32_MIN || serial > UINT32_MAX)
      return error = Fill(Tr("il numero seriale '%1' non è un numero intero a 32 bit"), {value}), OptionRead::Wrong;
    options.serial = static_cast<uint32_t>(serial);
    options.haveSerial = true;
  } else {
    return OptionRead::NotOurs;
  }
  return OptionRead::Taken;
}

bool ParseOptions(int argc, char** argv, Options& options, std::string& error) {
  return codec::ParseCommandLine(
      argc, argv, options,
      [&options](int count, char** args, int& i, std::string& why) { return ReadOwnOption(count, args, i, options, why); },
      error);
}

// A recording's samples, interleaved.
struct Audio {
  int channels = 0;
  long rate = 0;
  std::vector<float> samples;
  // A frame is one sample of each channel: 6 samples in 2 channels make 3 frames. Without channels
  // the count is 0 instead of a division by zero.
  size_t frames() const { return channels > 0 ? samples.size() / static_cast<size_t>(channels) : 0; }
};

// Decodes the whole recording to float samples. On a decoding error it returns false, and audio
// may then hold the part read so far.
bool Read(const std::string& path, Audio& audio, std::string& reason) {
  const int fd = OpenReadOnly(path);
  if (fd < 0) return reason = SystemReason(errno), false;
  // A folder can be opened read-only too, so the open alone does not catch it. libsndfile has not
  // been given the descriptor yet, hence the closer.
  if (IsFolder(fd)) {
    Fd closer(fd);
    return reason = SystemReason(EISDIR), false;
  }
  SF_INFO info{};
  // SF_TRUE hands the descriptor over to libsndfile, so sf_close below closes it as well.
  SNDFILE* file = sf_open_fd(fd, SFM_READ, &info, SF_TRUE);
  if (!file) return reason = WithLibraryText(Tr("non è una registrazione leggibile"), sf_strerror(nullptr)), false;
  audio.channels = info.channels;
  audio.rate = info.samplerate;
  // The announced frame count only sizes the reservation; the loop below reads until nothing more
  // comes. With a count of 0 or from 2^31 up, the vector simply grows as it is filled.
  if (info.frames > 0 && info.frames < (sf_count_t{1} << 31))
    audio.samples.reserve(static_cast<size_t>(info.frames) * static_cast<size_t>(info.channels));
  std::vector<float> chunk(4096 * static_cast<size_t>(info.channels));
  for (;;) {
    const sf_count_t n = sf_readf_float(file, chunk.data(), 4096);
    // The count is in frames, hence the multiplication by the channels below. Zero stands for the
    // end as well as for an error; sf_error tells them apart after the loop, while the handle is
    // still open.
    if (n <= 0) break;
    audio.samples.insert(audio.samples.end(), chunk.begin(), chunk.begin() + n * info.channels);
  }
  const int err = sf_error(file);
  if (err != SF_ERR_NO_ERROR) reason = WithLibraryText(Tr("i campioni non si possono leggere"), sf_error_number(err));
  sf_close(file);
  return err == SF_ERR_NO_ERROR;
}

// Replaces each frame by the mean of its channels, so the mix cannot exceed the loudest of them:
// 0.8 and 0.4 give 0.6.
void Downmix(Audio& audio) {
  if (audio.channels <= 1) return;
  const size_t frames = audio.frames();
  const auto channels = static_cast<size_t>(audio.channels);
  std::vector<float> mono(frames);
  for (size_t f = 0; f < frames; ++f) {
    float sum = 0;
    for (size_t c = 0; c < channels; ++c) sum += audio.samples[f * channels + c];
    mono[f] = sum / static_cast<float>(channels);
  }
  // Samples and channel count must change together, or frames() would give a wrong length.
  audio.samples.swap(mono);
  audio.channels = 1;
}

// The fastest sinc converter: on speech at the pack's rates its output is
// within a tenth of a loudness unit of the medium one's, at a fraction of the
// time.
bool Resample(Audio& audio, long rate, std::string& reason) {
  if (rate == audio.rate) return true;
  std::vector<float> out;
  std::string library;
  if (!ResampleInterleaved(audio.samples, audio.channels, audio.rate, rate, out, library, ResampleQuality::Fastest))
    return reason = WithLibraryText(Tr("il ricampionamento non riesce"), library.c_str()), false;
  // Only a successful conversion reaches this swap; after a failure audio still holds its old
  // samples and rate.
  audio.samples.swap(out);
  audio.rate = rate;
  return true;
}

// Writes the Ogg Vorbis stream of audio to fd; false with reason set.
bool Encode(const Audio& audio, float quality, uint32_t serial, int fd, std::string& reason) {
  vorbis_info info;
  vorbis_info_init(&info);
  // When libvorbis refuses the combination, info is the only state set up so far and the only one
  // to clear.
  if (vorbis_encode_init_vbr(&info, audio.channels, audio.rate, quality) != 0) {
    vorbis_info_clear(&info);
    reason = Fill(Tr("il codificatore non accetta %1 canali a %2 Hz"),
                  {std::to_string(audio.channels), std::to_string(audio.rate)});
    return false;
  }
  vorbis_comment comment;
  vorbis_comment_init(&comment);
  // Each state builds on the one before: dsp refers to info, and block to dsp. All must live until
  // the encoding ends, and they are cleared in the opposite order.
  vorbis_dsp_state dsp;
  vorbis_analysis_init(&dsp, &info);
  vorbis_block block;
  vorbis_block_init(&dsp, &block);
  ogg_stream_state stream;
  ogg_stream_init(&stream, static_cast<int>(serial));

  PageWriter writer(fd);
  bool ok = true;
  ogg_page page;
  {
    ogg_packet id, comments, books;
    // A Vorbis decoder needs these three packets, in this order, before any audio.
    vorbis_analysis_headerout(&dsp, &comment, &id, &comments, &books);
    ogg_stream_packetin(&stream, &id);
    ogg_stream_packetin(&stream, &comments);
    ogg_stream_packetin(&stream, &books);
    // The audio begins on a page of its own.
    while (ok && ogg_stream_flush(&stream, &page)) ok = writer.Write(page);
  }

  // Moves whatever the encoder has ready into pages and writes them. blockout returns 1 while a
  // full block is available; leftover samples wait inside dsp for the next call. pageout gives out
  // a page only when enough data has gathered, so the final flush has to fetch the rest. The first
  // failed write clears ok, which stops all the loops.
  auto drain = [&] {
    ogg_packet packet;
    while (ok && vorbis_analysis_blockout(&dsp, &block) == 1) {
      // No packet is taken here: the block goes through the bitrate management, and flushpacket
      // below hands out the packets.
      vorbis_analysis(&block, nullptr);
      vorbis_bitrate_addblock(&block);
      while (ok && vorbis_bitrate_flushpacket(&dsp, &packet)) {
        ogg_stream_packetin(&stream, &packet);
        while (ok && ogg_stream_pageout(&stream, &page)) ok = writer.Write(page);
      }
    }
  };
  const size_t frames = audio.frames();
  const auto channels = static_cast<size_t>(audio.channels);
  constexpr size_t kChunk = 1024;
  // Feeding pieces and draining after each keeps libvorbis from buffering the whole recording:
  // 2500 frames go in as 1024, 1024 and 452.
  for (size_t at = 0; ok && at < frames; at += kChunk) {
    const size_t n = std::min(kChunk, frames - at);
    // libvorbis wants one array per channel, so the samples are de-interleaved. The pointers are
    // fetched anew each round because the buffer may move as it grows.
    float** buffer = vorbis_analysis_buffer(&dsp, static_cast<int>(n));
    for (size_t f = 0; f < n; ++f)
      for (size_t c = 0; c < channels; ++c) buffer[c][f] = audio.samples[(at + f) * channels + c];
    vorbis_analysis_wrote(&dsp, static_cast<int>(n));
    drain();
  }
  // A count of 0 declares the end of the input. libvorbis then releases its last blocks and marks
  // the final packet as the end of the stream.
  vorbis_analysis_wrote(&dsp, 0);
  drain();
  while (ok && ogg_stream_flush(&stream, &page)) ok = writer.Write(page);
  if (ok) ok = writer.Flush();
  // errno is taken before the clearing calls below, which could change it.
  if (!ok) reason = SystemReason(errno);

  ogg_stream_clear(&stream);
  vorbis_block_clear(&block);
  vorbis_dsp_clear(&dsp);
  vorbis_comment_clear(&comment);
  vorbis_info_clear(&info);
  return ok;
}

// Any return before Commit succeeds lets the destructor of file discard the temporary, so an older
// output stays as it was.
int EncodeFile(const std::string& input, const std::string& output, const Options& options, uint32_t serial) {
  Audio audio;
  std::string reason;
  if (!Read(input, audio, reason)) return codec::Fail(kTool, Fill(Tr("impossibile leggere %1"), {input}), reason);
  // Vorbis stores the channel count in one byte, hence 255. The lower bounds protect the
  // arithmetic of the later steps.
  if (audio.channels < 1 || audio.channels > 255 || audio.rate < 1)
    return codec::Fail(kTool, input, Fill(Tr("nessun suono utilizzabile (%1 canali, %2 Hz)"),
                                          {std::to_string(audio.channels), std::to_string(audio.rate)}));
  if (options.downmix) Downmix(audio);
  if (options.resample > 0 && !Resample(audio, options.resample, reason))
    return codec::Fail(kTool, Fill(Tr("impossibile ricampionare %1"), {input}), reason);

  const std::string folder = codec::FolderOf(output);
  const std::string name = codec::FileNameOf(output);
  if (name.empty() || name == "." || name == "..") return codec::Fail(kTool, Fill(Tr("impossibile creare %1"), {output}), SystemReason(EISDIR));
  // dir must be declared before file: AtomicFile keeps only the descriptor's number and needs it
  // open for Commit and for removing a named temporary. Destruction runs in reverse, so dir closes
  // last.
  Fd dir(OpenFolder(folder));
  if (dir.get() < 0) return codec::Fail(kTool, Fill(Tr("impossibile creare %1"), {output}), SystemReason(errno));
  AtomicFile file;
  if (!file.Create(dir.get(), name)) return codec::Fail(kTool, Fill(Tr("impossibile creare %1"), {output}), SystemReason(errno));
  if (!Encode(audio, static_cast<float>(options.quality / 10), serial, file.fd(), reason))
    return codec::Fail(kTool, Fill(Tr("impossibile scrivere %1"), {output}), reason);
  // false skips the fsync: the new file replaces the old in one step but is not forced to disk
  // first.
  if (!file.Commit(false)) return codec::Fail(kTool, Fill(Tr("impossibile scrivere %1"), {output}), SystemReason(errno));
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  PrepareProcess();
  // Must precede the option parsing, whose error messages already go through Tr.
  SetUpToolCatalogue();
  Options options;
  std::string error;
  if (!ParseOptions(argc, argv, options, error)) return codec::UsageError(kTool, error);
  if (options.help) {
    std::fputs(Tr(kUsage), stdout);
    return 0;
  }
  // One number is drawn per run and each input takes the next, failed ones included: with -s 7,
  // three files get 7, 8 and 9. Past 4294967295 it wraps to 0.
  uint32_t serial = options.haveSerial ? options.serial : std::random_device{}();
  int status = 0;
  for (const std::string& input : options.inputs) {
    const std::string output = options.output.empty() ? codec::ReplaceExtension(input, ".ogg") : options.output;
    if (EncodeFile(input, output, options, serial++) != 0) status = 1;
  }
  return status;
}
