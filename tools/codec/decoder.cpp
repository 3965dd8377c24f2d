// oggdec.exe: decodes Ogg Vorbis files to 16-bit PCM WAV, each to <name>.wav
// beside it or to the file -o names. An output appears under its name only
// once it is complete.
#include "AtomicFile.h"
#include "Catalogue.h"
#include "SystemReason.h"
#include "CodecTool.h"
#include "OggPages.h"
#include "System.h"
#include "ToolCatalogue.h"
#include "WavHeader.h"

#include <vorbis/vorbisfile.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <unistd.h>
#include <vector>

using namespace oggtools;

namespace {

constexpr const char* kTool = "oggdec";

// The help, in Italian as every text of the tools; the catalogue gives it in
// the user's language.
constexpr const char* kUsage = N_(
    "Uso: oggdec.exe [opzioni] <file>...\n"
    "     oggdec.exe --help\n"
    "\n"
    "Decodifica ogni file Ogg Vorbis in un file WAV PCM a 16 bit, scritto in\n"
    "<nome>.wav accanto a lui: l'estensione del nome del file è sostituita da\n"
    ".wav. Un file esistente con quel nome è sostituito quando il nuovo è\n"
    "completo. Tutti i flussi di un file concatenato vanno nello stesso file WAV\n"
    "e devono avere gli stessi canali e la stessa frequenza.\n"
    "\n"
    "Opzioni:\n"
    "  -o, --output <file>  scrive in <file> (un solo file da leggere)\n"
    "  -Q, --quiet          non stampa altro che gli errori (il predefinito)\n"
    "  -h, --help           stampa questo aiuto\n"
    "\n"
    "Stato d'uscita: 0 se ogni file è stato decodificato, 1 se non riesce, 2 per\n"
    "un errore d'uso.\n");

// The decoder has no options of its own.
using Options = codec::CommonOptions;

// The callback answers NotOurs to everything, so an option that ParseCommandLine does not know
// ends as a usage error.
bool ParseOptions(int argc, char** argv, Options& options, std::string& error) {
  return codec::ParseCommandLine(
      argc, argv, options, [](int, char**, int&, std::string&) { return codec::OptionRead::NotOurs; }, error);
}

// libvorbisfile reads through these from a file descriptor.
size_t ReadCallback(void* buffer, size_t size, size_t count, void* source) {
  // source points at the fd variable in DecodeFile, which must therefore outlive the decoder.
  const int fd = *static_cast<int*>(source);
  const size_t want = size * count;
  for (;;) {
    const auto n = ::read(fd, buffer, static_cast<unsigned>(want));
    // Counts whole items, as fread does; the test on size avoids a division by zero. A short read
    // is passed on as it is.
    if (n >= 0) return size > 0 ? static_cast<size_t>(n) / size : 0;
    // A read interrupted by a signal is tried again; another failure gives 0, as the end of the
    // file does, with errno left set.
    if (errno != EINTR) return 0;
  }
}
int SeekCallback(void* source, ogg_int64_t offset, int whence) {
  // Seek gives the new offset, but the library expects fseek's convention, where success is 0.
  return Seek(*static_cast<int*>(source), offset, whence) < 0 ? -1 : 0;
}
// Moving by 0 from the current place reports the offset without changing it.
long TellCallback(void* source) { return static_cast<long>(Seek(*static_cast<int*>(source), 0, SEEK_CUR)); }

// The input is opened and recognised before the output is touched, so a file that is not Ogg
// Vorbis creates nothing. Failures are printed here and give 1, leaving main to go on with the
// next file.
int DecodeFile(const std::string& input, const std::string& output) {
  Fd in(OpenReadOnly(input));
  if (in.get() < 0) return codec::Fail(kTool, Fill(Tr("impossibile leggere %1"), {input}), SystemReason(errno));
  // On POSIX systems a folder can be opened for reading, so a successful open does not rule one
  // out.
  if (IsFolder(in.get())) return codec::Fail(kTool, Fill(Tr("impossibile leggere %1"), {input}), SystemReason(EISDIR));
  int fd = in.get();
  // With no close callback ov_clear leaves the descriptor open, so it still belongs to `in`.
  const ov_callbacks callbacks{ReadCallback, SeekCallback, nullptr, TellCallback};
  OggVorbis_File vorbis;
  if (ov_open_callbacks(&fd, &vorbis, nullptr, 0, callbacks) != 0)
    return codec::Fail(kTool, input, Tr("non è un file Ogg Vorbis"));
  // Declared only once the open has succeeded, it clears the decoder on every later return, and
  // before `in` is destroyed.
  struct Closer {
    OggVorbis_File* file;
    ~Closer() { ov_clear(file); }
  } closer{&vorbis};
  // The first stream sets the format for the whole WAV file; the loop below holds later ones to
  // it.
  const vorbis_info* first = ov_info(&vorbis, 0);
  const int channels = first->channels;
  const long rate = first->rate;

  const std::string folder = codec::FolderOf(output);
  const std::string name = codec::FileNameOf(output);
  // "out/" leaves an empty name: the path means a folder, and the error says so.
  if (name.empty() || name == "." || name == "..")
    return codec::Fail(kTool, Fill(Tr("impossibile creare %1"), {output}), SystemReason(EISDIR));
  Fd dir(OpenFolder(folder));
  if (dir.get() < 0) return codec::Fail(kTool, Fill(Tr("impossibile creare %1"), {output}), SystemReason(errno));
  AtomicFile file;
  if (!file.Create(dir.get(), name)) return codec::Fail(kTool, Fill(Tr("impossibile creare %1"), {output}), SystemReason(errno));
  PageWriter writer(file.fd());
  // The length is unknown until decoding ends, so a header for 0 bytes holds the place and is
  // overwritten afterwards.
  WavHeaderBytes header = PcmWavHeader(channels, rate, 0);
  if (!writer.WriteBytes(header.data(), header.size())) return codec::Fail(kTool, Fill(Tr("impossibile scrivere %1"), {output}), SystemReason(errno));

  uint64_t dataBytes = 0;
  std::vector<char> buffer(1 << 15);
  for (;;) {
    int link = 0;
    // The arguments 0, 2, 1 ask for little-endian, 16-bit, signed samples, the form PCM WAV uses.
    // n is in bytes and may be less than the buffer holds; link receives the stream the samples
    // came from.
    const long n = ov_read(&vorbis, buffer.data(), static_cast<int>(buffer.size()), 0, 2, 1, &link);
    if (n == 0) break;
    // OV_HOLE is negative too, so it must be tested before the general error below.
    if (n == OV_HOLE) continue;  // a gap in the data: decoding goes on after it
    if (n < 0) return codec::Fail(kTool, Fill(Tr("impossibile decodificare %1"), {input}), Tr("dati Ogg Vorbis danneggiati"));
    const vorbis_info* info = ov_info(&vorbis, link);
    // Checked before the samples are written, because one header cannot describe, say, stereo
    // followed by mono.
    if (info->channels != channels || info->rate != rate)
      return codec::Fail(kTool, input, Tr("i suoi flussi differiscono per canali o frequenza"));
    if (!writer.WriteBytes(buffer.data(), static_cast<size_t>(n)))
      return codec::Fail(kTool, Fill(Tr("impossibile scrivere %1"), {output}), SystemReason(errno));
    // One second of stereo at 44100 Hz adds 44100 × 2 × 2 = 176400 bytes.
    dataBytes += static_cast<uint64_t>(n);
  }
  header = PcmWavHeader(channels, rate, dataBytes);
  // The order matters: flush the remaining samples, put the final header at offset 0, then commit.
  // Each || stops at the first failure, so an incomplete file is never committed; a short header
  // write counts as a failure.
  if (!writer.Flush() || WriteAt(file.fd(), header.data(), header.size(), 0) != static_cast<ssize_t>(header.size()) ||
      !file.Commit(false))
    return codec::Fail(kTool, Fill(Tr("impossibile scrivere %1"), {output}), SystemReason(errno));
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  PrepareProcess();
  // Comes before the options are read, so that usage errors are already in the user's language.
  SetUpToolCatalogue();
  Options options;
  std::string error;
  if (!ParseOptions(argc, argv, options, error)) return codec::UsageError(kTool, error);
  if (options.help) {
    std::fputs(Tr(kUsage), stdout);
    return 0;
  }
  int status = 0;
  for (const std::string& input : options.inputs) {
    // ParseCommandLine refuses -o with several inputs, so they cannot all be sent to that one
    // name.
    const std::string output = options.output.empty() ? codec::ReplaceExtension(input, ".wav") : options.output;
    // One failure sets the exit status for good, but the remaining files are still decoded.
    if (DecodeFile(input, output) != 0) status = 1;
  }
  return status;
}
