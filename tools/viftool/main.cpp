// viftool: joins the 59 prompts of a voice into a voice pack (data<N>.chk, in
// the layout navigation devices read, and its .vif description), splits a pack
// back into its prompts, and tells what a pack or a description holds.
#include "AtomicFile.h"
#include "Catalogue.h"
#include "SystemReason.h"
#include "Text.h"
#include "Cp1252.h"
#include "OggPages.h"
#include "PromptTable.h"
#include "System.h"
#include "ToolCatalogue.h"
#include "VoiceDescription.h"
#include "VoicePack.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <optional>
#include <set>
#include <string>
#include <sys/stat.h>
#include <vector>

using namespace oggtools;

namespace {

// The help, in Italian as every text of the tools; the catalogue gives it in
// the user's language.
constexpr const char* kUsage = N_(
    "Uso: viftool.exe [--label TESTO] [--gender female|male] [--language N] [--flag N]\n"
    "                 join <N> <nome della voce> <file vif>\n"
    "     viftool.exe join <nome della voce> <file vif>\n"
    "     viftool.exe split <pacchetto>\n"
    "     viftool.exe [--machine] info <pacchetto>\n"
    "     viftool.exe info <file vif>\n"
    "     viftool.exe --help\n"
    "\n"
    "join   Legge i 59 messaggi della voce dalla cartella corrente, ognuno col\n"
    "       nome del suo messaggio (After.ogg ... Yards.ogg) e ognuno un flusso Ogg\n"
    "       Vorbis completo, e scrive nella cartella corrente il pacchetto vocale\n"
    "       data<N>.chk e la sua descrizione <file vif>. N è scritto in cifre\n"
    "       decimali; con due soli valori dopo join, N è vuoto e il pacchetto è\n"
    "       data.chk. Non scrive nulla se un messaggio manca o è danneggiato.\n"
    "split  Scrive i flussi di un pacchetto vocale nella cartella corrente coi\n"
    "       59 nomi dei messaggi. Non scrive nulla se il pacchetto non ha\n"
    "       esattamente 59 flussi completi. Legge pacchetti con o senza l'indice,\n"
    "       e pacchetti coi byte di altri programmi attorno alle pagine Ogg.\n"
    "info   Dice se un pacchetto ha l'indice e se l'indice concorda con le\n"
    "       pagine Ogg, poi elenca i flussi: posizione, nome del messaggio,\n"
    "       inizio, byte del flusso, secondi, frequenza, canali, numero seriale.\n"
    "       Con un file il cui nome finisce in .vif, stampa invece che cosa dice\n"
    "       la descrizione (in una delle due forme, sette righe o le vecchie cinque).\n"
    "       Con --machine scrive gli stessi fatti in una forma per i programmi,\n"
    "       uguale in ogni lingua: una riga \"index none|agrees|disagrees\", poi\n"
    "       per ogni flusso elencato \"stream <posizione> <inizio> <byte>\n"
    "       <frequenza> <canali> <seriale>\" (\"-\" per frequenza e canali di un\n"
    "       flusso che non è Vorbis).\n"
    "\n"
    "Opzioni di join (le righe 1 e da 4 a 6 della descrizione):\n"
    "  --label TESTO         ciò che il navigatore elenca (predefinito: il nome della voce)\n"
    "  --gender female|male  il genere della voce (predefinito female)\n"
    "  --language N          il codice della lingua, da -1 a 65535 (predefinito -1)\n"
    "  --flag N              il codice della bandiera, da -1 a 65535 (predefinito -1)\n"
    "\n"
    "data<N>.chk, come lo scrive join (numeri a 32 bit, big-endian):\n"
    "  byte 0    59, il numero dei messaggi\n"
    "  byte 4    60 posizioni: dove comincia il record di ogni messaggio,\n"
    "            nell'ordine della tabella, poi la lunghezza del file; il primo\n"
    "            record è a 244\n"
    "  record    una testata di 16 byte (0x01000000 + (lunghezza del record - 4) / 4,\n"
    "            1, 8, la lunghezza del flusso), il flusso Ogg completo del\n"
    "            messaggio, poi byte zero fino a un multiplo di 4\n"
    "  Letto pagina per pagina, il file è il flusso Ogg concatenato dei 59\n"
    "  messaggi; nessuno di loro ha lo stesso numero seriale di un altro. Legge\n"
    "  anche un pacchetto senza l'indice (un semplice flusso Ogg concatenato).\n"
    "<file vif>: sette righe chiuse da LF, nella code page 1252 (gli altri\n"
    "  caratteri e i caratteri di controllo diventano '?'): l'etichetta, il nome\n"
    "  del file del pacchetto data<N>.chk, il nome della voce, il genere (1\n"
    "  femminile, 2 maschile), il codice della lingua, il codice della bandiera,\n"
    "  la versione 1. Le voci dei navigatori usano i codici 0 110 (inglese\n"
    "  britannico), 2 114 (americano), -1 203 (australiano), -1 -1 (irlandese).\n"
    "  Le versioni precedenti scrivevano solo le ultime cinque righe; info legge\n"
    "  entrambe le forme.\n"
    "\n"
    "Stato d'uscita: 0 se riesce (info: un pacchetto di 59 flussi Ogg Vorbis\n"
    "completi con l'indice, se c'è, che concorda con loro, o una descrizione\n"
    "leggibile), 1 se non riesce, 2 per un errore d'uso.\n");

// Describe has no command word of its own: it is info given a file whose name ends in .vif. None
// lasts only until ParseOptions finds a command.
enum class Command { None, Help, Join, Split, Info, Describe };

// Filled by ParseOptions alone; the commands read it and never change it. The names and the number
// are checked there, so Join uses them without looking again.
struct Options {
  Command command = Command::None;
  // Kept as text because it becomes part of a file name: "007" gives data007.chk, and an empty
  // value gives data.chk.
  std::string chkNumber;
  std::string voiceName;
  std::string vifName;
  std::string pack;  // info: a pack, or a description
  // The description's label and numbers; unset until an option sets them.
  std::optional<std::string> label;
  // 1 is female and 2 is male, the numbers the description holds.
  std::optional<int> gender;
  std::optional<int> language;
  std::optional<int> flag;
  bool machine = false;  // info in the form for programs
};

// Returns the exit status for wrong usage, so that main can return the call directly.
int UsageError(const std::string& what) {
  std::fprintf(stderr, "viftool: %s\n", Fill(Tr("%1 (vedi --help)"), {what}).c_str());
  return 2;
}

// Returns the exit status of a command that failed; callers write "return Fail(...)". Callers that
// pass errno must do so before another call can change it.
int Fail(const std::string& what, const std::string& reason) {
  std::fprintf(stderr, "viftool: %s: %s\n", what.c_str(), reason.c_str());
  return 1;
}

std::string CannotCreate(const std::string& name) { return Fill(Tr("impossibile creare %1"), {name}); }
std::string CannotWrite(const std::string& name) { return Fill(Tr("impossibile scrivere %1"), {name}); }
std::string CannotRead(const std::string& name) { return Fill(Tr("impossibile leggere %1"), {name}); }

std::string TooManyInLink() {
  return Fill(Tr("più di %1 flussi in un anello della catena"), {std::to_string(kMaxStreamsPerLink)});
}

// TrN picks the singular or plural text by the number of streams found, not by the number a pack
// needs.
std::string StreamCount(uint64_t streams) {
  return Fill(TrN("trovato %1 flusso, un pacchetto vocale ne ha %2", "trovati %1 flussi, un pacchetto vocale ne ha %2",
                  static_cast<unsigned long>(streams)),
              {std::to_string(streams), std::to_string(kPromptCount)});
}

std::string Incomplete(uint64_t stream) {
  return Fill(Tr("il flusso %1 finisce senza la sua ultima pagina (pacchetto danneggiato o troncato)"),
              {std::to_string(stream)});
}

// Keeps an output in the current folder: a name with a separator in it, or one that is itself a
// folder reference, is refused.
bool IsPlainName(const std::string& name) {
  return !name.empty() && name != "." && name != ".." && sys::LastSeparator(name) == std::string::npos;
}

// A code of the description: a whole number from -1 to 65535 in decimal digits.
std::optional<int> ParseCode(const std::string& text) {
  // The sign is cut off first, so the digit check sees digits only: "+5", "1-2" and a lone "-" are
  // all refused.
  const bool negative = !text.empty() && text[0] == '-';
  const std::string digits = negative ? text.substr(1) : text;
  // At most five digits, leading zeros included, so std::stol cannot overflow: 99999 is the
  // largest value it can meet, and the range check below refuses that. "00012" gives 12, while
  // "000012" is refused for its length.
  if (digits.empty() || digits.size() > 5 || digits.find_first_not_of("0123456789") != std::string::npos)
    return std::nullopt;
  const long n = (negative ? -1 : 1) * std::stol(digits);
  if (n < kLowestCode || n > kHighestCode) return std::nullopt;
  return static_cast<int>(n);
}

// Only text is folded to lower case, so end must be given in lower case. The folding covers A to Z
// alone and does not depend on the locale. When both have the same length this compares the whole
// text, which NumberInName uses for "data".
bool EndsWithIgnoringCase(const std::string& text, const std::string& end) {
  if (text.size() < end.size()) return false;
  for (size_t i = 0; i < end.size(); ++i) {
    char c = text[text.size() - end.size() + i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != end[i]) return false;
  }
  return true;
}

// Options come before the command word; after it every argument is a value,
// so a voice name may begin with '-'.
bool ParseOptions(int argc, char** argv, Options& options, std::string& error) {
  int i = 1;
  // Remembers that a join option was seen, since the command word that decides whether it is
  // allowed comes only after the options.
  bool descriptionOption = false;
  for (; i < argc; ++i) {
    std::string arg = argv[i];
    // Help wins over whatever follows it, which is not even looked at; a mistake before it has
    // already been reported.
    if (arg == "--help" || arg == "-h") {
      options.command = Command::Help;
      return true;
    }
    // The argument after "--" is the command word, even if it begins with '-'.
    if (arg == "--") {
      ++i;
      break;
    }
    // The first argument that is not an option is the command word. An empty argument or a lone
    // "-" also ends the options here, and is then refused below as an unknown command.
    if (arg.size() <= 1 || arg[0] != '-') break;
    // Only the bare word matches: "--machine=1" goes on to the splitting below and ends as an
    // unknown option.
    if (arg == "--machine") {
      options.machine = true;
      continue;
    }

    std::string value;
    bool hasValue = false;
    // The split is at the first '=', so "--label=a=b" gives the label "a=b". "--label=" counts as
    // having a value, an empty one, and does not take the next argument.
    const size_t equals = arg.find('=');
    if (arg.compare(0, 2, "--") == 0 && equals != std::string::npos) {
      value = arg.substr(equals + 1);
      arg.resize(equals);
      hasValue = true;
    }
    // Noted before the new value is stored; afterwards a first and a second use could no longer be
    // told apart.
    const bool given = arg == "--label"      ? options.label.has_value()
                       : arg == "--gender"   ? options.gender.has_value()
                       : arg == "--language" ? options.language.has_value()
                       : arg == "--flag"     ? options.flag.has_value()
                                             : false;
    // Comes before a value is fetched, so a mistyped option at the end of the line is reported as
    // unknown and not as lacking its value.
    if (arg != "--label" && arg != "--gender" && arg != "--language" && arg != "--flag") {
      error = Fill(Tr("opzione sconosciuta '%1'"), {arg});
      return false;
    }
    if (!hasValue) {
      if (i + 1 >= argc) {
        error = Fill(Tr("%1 richiede un valore"), {arg});
        return false;
      }
      // The next argument is taken whatever it looks like, so "--language -1" works although the
      // value begins with '-'.
      value = argv[++i];
    }
    if (given) {
      error = Fill(Tr("%1 data due volte"), {arg});
      return false;
    }
    if (arg == "--label") {
      if (value.empty()) {
        error = Tr("--label richiede un testo non vuoto");
        return false;
      }
      options.label = value;
    } else if (arg == "--gender") {
      if (value == "female") options.gender = 1;
      else if (value == "male") options.gender = 2;
      else {
        error = Fill(Tr("--gender accetta female o male, non '%1'"), {value});
        return false;
      }
    } else {
      // Only --language and --flag can get this far; they share the same range, and the assignment
      // below picks the field by the option's name.
      const std::optional<int> code = ParseCode(value);
      if (!code) {
        error = Fill(Tr("%1 accetta un numero intero da -1 a 65535, non '%2'"), {arg, value});
        return false;
      }
      (arg == "--language" ? options.language : options.flag) = *code;
    }
    descriptionOption = true;
  }
  // The loop stops either at the command word or past the last argument, as after a lone "--".
  if (i >= argc) {
    error = Tr("manca il comando");
    return false;
  }
  const std::string command = argv[i++];
  std::vector<std::string> values(argv + i, argv + argc);
  // Checked before the command word itself, so a join option in front of an unknown command is
  // reported as misplaced.
  if (descriptionOption && command != "join") {
    error = Tr("--label, --gender, --language e --flag valgono solo per join");
    return false;
  }
  if (options.machine && command != "info") {
    error = Tr("--machine vale solo per info");
    return false;
  }
  if (command == "join") {
    // Two values: the chk number is empty, as a script line with nothing
    // between "join" and the quoted voice name passes it.
    if (values.size() == 2) values.insert(values.begin(), std::string());
    // Counted after the empty number has been put in, so two and three arguments both arrive here
    // as three.
    if (values.size() != 3) {
      error = Tr("join vuole tre argomenti: <N> <nome della voce> <file vif> (o due, per un N vuoto)");
      return false;
    }
    options.command = Command::Join;
    options.chkNumber = values[0];
    options.voiceName = values[1];
    options.vifName = values[2];
    // An empty number passes, since nothing in it is a non-digit. Digits alone also mean that the
    // pack's name, built from this text, can hold no separator.
    if (options.chkNumber.find_first_not_of("0123456789") != std::string::npos) {
      error = Fill(Tr("il numero del chk deve essere di cifre decimali, non '%1'"), {options.chkNumber});
      return false;
    }
    if (!IsPlainName(options.vifName)) {
      error = Fill(Tr("il file vif deve essere un nome di file nella cartella corrente, non '%1'"), {options.vifName});
      return false;
    }
    // Join renames the description first and the pack second; with one name for both, the pack
    // would replace the description.
    if (options.vifName == "data" + options.chkNumber + ".chk") {
      error = Tr("il file vif non può essere il pacchetto stesso");
      return false;
    }
    return true;
  }
  if (command == "split" || command == "info") {
    if (values.size() != 1 || values[0].empty()) {
      error = command == "info" ? Tr("info vuole un argomento: <pacchetto> o <file vif>")
                              : Tr("split vuole un argomento: <pacchetto>");
      return false;
    }
    // The choice between pack and description rests on the name alone; the file is not opened
    // here. "info Voice.VIF" describes, "info data7.chk" surveys, and split takes any name as a
    // pack.
    options.command = command == "split"                        ? Command::Split
                      : EndsWithIgnoringCase(values[0], ".vif") ? Command::Describe
                                                                : Command::Info;
    options.pack = values[0];
    return true;
  }
  error = Fill(Tr("comando sconosciuto '%1'"), {command});
  return false;
}

// Opens a file for reading; an open folder counts as a failure with EISDIR.
Fd OpenForReading(const std::string& path) {
  Fd fd(OpenReadOnly(path));
  // POSIX lets a folder be opened read-only and fails only at the first read, so the folder is
  // caught here, where the message can still be clear.
  if (fd.get() >= 0 && IsFolder(fd.get())) {
    fd = Fd();
    // Set after the assignment above, so that nothing done in letting the descriptor go can
    // replace the reason the caller will report.
    errno = EISDIR;
  }
  return fd;
}

// Writes the whole range at a fixed place in the file. A short write is carried on from where it
// stopped, and a call interrupted by a signal is repeated; on any other failure errno is left for
// the caller.
bool WriteAllAt(int fd, const unsigned char* data, size_t size, off_t offset) {
  while (size > 0) {
    const ssize_t n = WriteAt(fd, data, size, static_cast<uint64_t>(offset));
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    data += n;
    size -= static_cast<size_t>(n);
    offset += n;
  }
  return true;
}

// The description of the pack being joined.
std::string VifText(const Options& options) {
  VoiceDescription description;
  // An unset label falls back to the voice name. With the voice "Anna", the number 7 and no
  // options, both texts are "Anna" and the pack name is data7.chk.
  description.label = options.label.value_or(options.voiceName);
  // Must be built exactly as Join builds chkName, or the description would name a pack that was
  // not written.
  description.packName = "data" + options.chkNumber + ".chk";
  description.voiceName = options.voiceName;
  description.gender = options.gender.value_or(kDefaultGender);
  description.language = options.language.value_or(kDefaultCode);
  description.flag = options.flag.value_or(kDefaultCode);
  return DescriptionText(description);
}

// Writes the pack in the device layout: the index, written last over the
// room kept for it, then one record per prompt. A record's head is made from
// the prompt file's size, which the stream check holds it to: an accepted
// prompt file is nothing but its stream's pages.
int Join(const Options& options) {
  // Both outputs are temporaries until the renames at the end, so a prompt that is absent or
  // damaged makes Join return without a file appearing under either final name.
  const std::string chkName = "data" + options.chkNumber + ".chk";
  AtomicFile chk;
  if (!chk.Create(kCurrentFolder, chkName)) return Fail(CannotCreate(chkName), SystemReason(errno));
  PageWriter chkWriter(chk.fd());
  // Serves twice: it holds the place of the index now, and supplies the zero bytes that pad each
  // record later, never more than three at a time.
  const unsigned char zeros[kPackIndexBytes] = {};
  if (!chkWriter.WriteBytes(zeros, kPackIndexBytes)) return Fail(CannotWrite(chkName), SystemReason(errno));

  // Filled in as the records are laid down: the count at byte 0, the position of prompt k at 4 + 4
  // * (k - 1), so 4 for the first and 236 for the 59th, and the file length at 240. That makes 244
  // bytes, all of them set before the index is written.
  unsigned char index[kPackIndexBytes];
  PutBigEndian32(index, kPackPrompts);
  // Where the next record begins, counted in 64 bits so that the limit check below cannot wrap.
  uint64_t offset = kPackIndexBytes;

  // Serial numbers of the streams already in the pack. Encoders seeded by
  // the clock give prompts made in the same second the same serial; standard
  // tools then mistake one prompt for the continuation of an earlier one.
  std::set<uint32_t> usedSerials;
  // The prompts go in by their order in the table, which is what ties a position in the index to a
  // message.
  for (int k = 1; k <= kPromptCount; ++k) {
    const std::string name = OggName(k);
    Fd in = OpenForReading(name);
    struct stat st {};
    // fstat runs only if the open succeeded, so errno belongs to whichever of the two failed.
    if (in.get() < 0 || ::fstat(in.get(), &st) != 0) return Fail(CannotRead(name), SystemReason(errno));
    const auto streamBytes = static_cast<uint64_t>(st.st_size);
    // The head, the stream and the padding up to a multiple of 4. A stream of 1001 bytes needs 16
    // + 1001 = 1017, so its record takes 1020 and ends in 3 zero bytes.
    const uint64_t recordBytes = RecordBytes(streamBytes);
    if (recordBytes > kMaxRecordBytes)
      return Fail(name, Fill(Tr("troppo lungo per un record di pacchetto vocale (%1 byte, al massimo %2)"),
                             {std::to_string(streamBytes), std::to_string(kMaxRecordBytes - kRecordHeadBytes)}));
    // Tests the end of the record, not just its start, because the end is stored too: as the next
    // record's position or, after the last prompt, as the file length.
    if (offset + recordBytes > UINT32_MAX)
      return Fail(chkName, Tr("il pacchetto sarebbe più grande di quanto una posizione a 32 bit possa raggiungere"));
    PutBigEndian32(index + 4 + 4 * (k - 1), static_cast<uint32_t>(offset));
    unsigned char head[kRecordHeadBytes];
    // For the stream of 1001 bytes the first word is 0x01000000 + (1020 - 4) / 4 = 0x010000FE,
    // followed by 1, 8 and 1001. The head goes out before the stream has been read, so it relies
    // on the size from fstat.
    MakeRecordHead(head, recordBytes, streamBytes);
    if (!chkWriter.WriteBytes(head, sizeof head)) return Fail(CannotWrite(chkName), SystemReason(errno));

    FdSource source(in.get());
    PageReader reader(source);
    uint32_t serial = 0;
    int writeErrno = 0;
    uint64_t written = 0;
    const StreamCheck check = ReadVorbisStream(reader, [&](ogg_page& page) {
      if (ogg_page_bos(&page)) {
        // The serial is settled on the stream's first page and kept for the rest. If 5 and 6 are
        // taken and the prompt has 5, it becomes 7. The unsigned count may wrap round to 0, and
        // with fewer than 59 serials in use a free one is soon found.
        serial = PageSerial(page);
        while (usedSerials.count(serial) != 0) ++serial;
      }
      // Changing the serial also renews the page's checksum but leaves its length alone, so the
      // sizes in the head still hold. A page that already has the right serial is copied
      // untouched.
      if (PageSerial(page) != serial) SetPageSerial(page, serial);
      written += static_cast<uint64_t>(page.header_len + page.body_len);
      if (chkWriter.Write(page)) return true;
      // Saved at once, because ReadVorbisStream still has to return before the failure is
      // reported, and calls on the way could change errno.
      writeErrno = errno;
      return false;
    });
    switch (check.status) {
      case StreamCheck::Status::Ok:
        break;
      case StreamCheck::Status::Invalid:
        return Fail(name, check.reason);
      case StreamCheck::Status::ReadError:
        return Fail(CannotRead(name), check.reason);
      case StreamCheck::Status::OutputError:
        return Fail(CannotWrite(chkName), SystemReason(writeErrno));
    }
    // Catches a file that grew or shrank between fstat and the end of the reading. Its head is
    // already in the pack with the old size, so the record would not match it.
    if (written != streamBytes) return Fail(name, Tr("è cambiato mentre veniva letto"));
    // Between 0 and 3 bytes, which brings the next record to a multiple of 4.
    if (!chkWriter.WriteBytes(zeros, recordBytes - kRecordHeadBytes - streamBytes))
      return Fail(CannotWrite(chkName), SystemReason(errno));
    usedSerials.insert(serial);
    offset += recordBytes;
  }
  // The 60th position is the length of the file, so the end of the last record can be found in the
  // same way as the others.
  PutBigEndian32(index + 4 + 4 * kPromptCount, static_cast<uint32_t>(offset));

  // The flush has to come first: bytes still held back by the writer could include the zeros that
  // keep the index's place, and would then land on top of it.
  if (!chkWriter.Flush() || !WriteAllAt(chk.fd(), index, sizeof index, 0))
    return Fail(CannotWrite(chkName), SystemReason(errno));
  const std::string vifText = VifText(options);
  AtomicFile vif;
  if (!vif.Create(kCurrentFolder, options.vifName)) return Fail(CannotCreate(options.vifName), SystemReason(errno));
  // Each output is written out and closed before either one is renamed, so a write error in one of
  // them leaves both final names as they were.
  if (!WriteAll(vif.fd(), vifText.data(), vifText.size()) || !vif.Close(true))
    return Fail(CannotWrite(options.vifName), SystemReason(errno));
  if (!chk.Close(true)) return Fail(CannotWrite(chkName), SystemReason(errno));
  // The pack last: whoever finds the new pack finds its description too.
  if (!vif.Rename()) return Fail(CannotWrite(options.vifName), SystemReason(errno));
  if (!chk.Rename()) return Fail(CannotWrite(chkName), SystemReason(errno));
  return 0;
}

// The streams of a pack, each in a temporary named after its prompt.
class PromptFactory : public OutputFactory {
 public:
  // Each Prompt keeps a reference to its element of files. The room reserved here, together with
  // the limit in Open, means the vector never has to move its elements while those references are
  // in use.
  PromptFactory() { files.reserve(kPromptCount); }

  std::unique_ptr<StreamOutput> Open(const StreamInfo&) override {
    // Counts streams past the 59th too, and gives each its position from 1, which selects the
    // prompt's name.
    ++streams;
    // Surplus streams are swallowed rather than refused, so that SplitChain runs to the end and
    // Split can say how many there really are. Nothing is added to files for them.
    if (streams > kPromptCount) return std::make_unique<Ignored>();
    files.emplace_back();
    AtomicFile& file = files.back();
    if (!file.Create(kCurrentFolder, OggName(streams))) return Failed(file.finalName());
    return std::make_unique<Prompt>(*this, file, streams);
  }

  // In stream order: element 0 is the first prompt. The files stay here after their outputs are
  // gone, because Split renames them only when the whole pack has passed.
  std::vector<AtomicFile> files;
  int streams = 0;
  // The position of the first stream reported as incomplete; 0 means none, as positions start at
  // 1.
  int firstIncomplete = 0;
  std::string failedName;
  int failedErrno = 0;

 private:
  // Reads errno itself, so it must be called right after the call that failed. It returns a null
  // pointer so that Open can report and give back no output in one statement.
  std::nullptr_t Failed(const std::string& name) {
    failedName = name;
    failedErrno = errno;
    return nullptr;
  }

  class Ignored : public StreamOutput {
   public:
    bool Write(const ogg_page&) override { return true; }
    bool Finish(bool) override { return true; }
  };

  class Prompt : public StreamOutput {
   public:
    // The writer takes the file's descriptor here, so the file must have been created already, as
    // Open does.
    Prompt(PromptFactory& owner, AtomicFile& file, int position)
        : owner_(owner), file_(file), writer_(file.fd()), position_(position) {}
    bool Write(const ogg_page& page) override {
      if (writer_.Write(page)) return true;
      owner_.Failed(file_.finalName());
      return false;
    }
    // An incomplete stream is noted but still counts as handled, so the rest of the pack is read;
    // Split turns the note into an error afterwards. The file is closed without getting its name.
    bool Finish(bool complete) override {
      if (!complete && owner_.firstIncomplete == 0) owner_.firstIncomplete = position_;
      if (writer_.Flush() && file_.Close(false)) return true;
      owner_.Failed(file_.finalName());
      return false;
    }

   private:
    PromptFactory& owner_;
    AtomicFile& file_;
    PageWriter writer_;
    int position_;
  };
};

// The streams are written to temporaries while the pack is being read, and the verdict on the pack
// comes only after its last byte. Every return before the renames leaves the prompts' names
// untouched.
int Split(const Options& options) {
  const std::string& pack = options.pack;
  Fd in = OpenForReading(pack);
  if (in.get() < 0) return Fail(CannotRead(pack), SystemReason(errno));

  FdSource source(in.get());
  PageReader reader(source);
  PromptFactory factory;
  const SplitResult result = SplitChain(reader, factory);
  switch (result.status) {
    case SplitResult::Status::ReadError:
      return Fail(CannotRead(pack), SystemReason(result.readErrno));
    case SplitResult::Status::OutputError:
      return Fail(CannotWrite(factory.failedName), SystemReason(factory.failedErrno));
    case SplitResult::Status::TooManyStreams:
      return Fail(pack, TooManyInLink());
    case SplitResult::Status::Ok:
      break;
  }
  // Comes before the count, so that a file without any Ogg page is told as such and not as a pack
  // of 0 streams.
  if (result.streams == 0) return Fail(pack, Tr("nessun dato Ogg"));
  if (result.streams != kPromptCount)
    return Fail(pack, StreamCount(result.streams));
  if (factory.firstIncomplete != 0)
    return Fail(pack, Incomplete(static_cast<uint64_t>(factory.firstIncomplete)));
  // Reached only with exactly 59 complete streams, each already written and closed.
  for (AtomicFile& file : factory.files)
    if (!file.Rename()) return Fail(CannotWrite(file.finalName()), SystemReason(errno));
  return 0;
}

// The range is tested on the 64-bit position before it is narrowed to int; a stream past the 59th
// has no prompt and shows as "-".
std::string PromptLabel(uint64_t position) {
  return position >= 1 && position <= static_cast<uint64_t>(kPromptCount) ? OggName(static_cast<int>(position)) : "-";
}

// These words are read by programs and so do not go through Tr; changing one breaks whoever parses
// the output.
const char* IndexWord(PackSurvey::Index index) {
  switch (index) {
    case PackSurvey::Index::None:
      return "none";
    case PackSurvey::Index::Agrees:
      return "agrees";
    case PackSurvey::Index::Disagrees:
      return "disagrees";
  }
  return "none";
}

// The listing for people, in the user's language.
void PrintListing(const PackSurvey& survey) {
  switch (survey.index) {
    case PackSurvey::Index::None:
      std::puts(Tr("indice: nessuno (un semplice flusso Ogg concatenato)"));
      break;
    case PackSurvey::Index::Agrees:
      std::puts(Tr("indice: sì, concorda con le pagine Ogg"));
      break;
    case PackSurvey::Index::Disagrees:
      std::puts(Tr("indice: sì, non concorda con le pagine Ogg"));
      break;
  }
  // TRANSLATORS: the heads of the columns, each ending where its column ends.
  std::puts(Tr("  #  messaggio        inizio      byte  secondi     Hz   canali    seriale"));
  for (size_t i = 0; i < survey.streams.size(); ++i) {
    const PackStream& s = survey.streams[i];
    // The three texts start as "-" and keep it where the stream gives no answer: all of them for a
    // stream that is not Vorbis, the seconds alone when there is no granule position.
    char seconds[32] = "-";
    char rate[16] = "-";
    char channels[16] = "-";
    if (s.vorbis) {
      std::snprintf(rate, sizeof rate, "%u", s.rate);
      std::snprintf(channels, sizeof channels, "%d", s.channels);
      // In Vorbis the granule position counts samples, so the last one divided by the rate is the
      // length: 66150 at 44100 Hz gives 1.500.
      if (s.lastGranule >= 0) std::snprintf(seconds, sizeof seconds, "%.3f", double(s.lastGranule) / s.rate);
    }
    // The widths here must fit the heading above, and so must every translation of it.
    std::printf("%3zu  %-12s %10llu %9llu %8s %6s %8s %10u\n", i + 1, PromptLabel(i + 1).c_str(),
                static_cast<unsigned long long>(s.start), static_cast<unsigned long long>(s.bytes), seconds, rate,
                channels, s.serial);
  }
  // The survey counts every stream but lists only up to a limit, so the difference is what the
  // table leaves out.
  if (survey.streamCount > survey.streams.size()) {
    const uint64_t more = survey.streamCount - survey.streams.size();
    std::puts(Fill(TrN("(%1 altro flusso non elencato)", "(altri %1 flussi non elencati)", static_cast<unsigned long>(more)),
                   {std::to_string(more)})
                  .c_str());
  }
}

// The same facts for programs: fixed words, one language.
void PrintFacts(const PackSurvey& survey) {
  // The order and the spacing of the fields are the interface: one index line, then one line per
  // listed stream, with "-" holding the place of an unknown value so that the number of fields
  // stays the same.
  std::printf("index %s\n", IndexWord(survey.index));
  for (size_t i = 0; i < survey.streams.size(); ++i) {
    const PackStream& s = survey.streams[i];
    std::string rate = "-";
    std::string channels = "-";
    if (s.vorbis) {
      rate = std::to_string(s.rate);
      channels = std::to_string(s.channels);
    }
    std::printf("stream %zu %llu %llu %s %s %u\n", i + 1, static_cast<unsigned long long>(s.start),
                static_cast<unsigned long long>(s.bytes), rate.c_str(), channels.c_str(), s.serial);
  }
}

// Prints what was found first and judges it afterwards, so a faulty pack still gets its listing,
// along with a message and exit status 1.
int Info(const Options& options) {
  const std::string& pack = options.pack;
  Fd in = OpenForReading(pack);
  struct stat st {};
  if (in.get() < 0 || ::fstat(in.get(), &st) != 0) return Fail(CannotRead(pack), SystemReason(errno));
  FdView view(in.get(), static_cast<uint64_t>(st.st_size));
  const PackSurvey survey = SurveyPack(view);
  if (survey.status == PackSurvey::Status::ReadError)
    return Fail(CannotRead(pack), SystemReason(survey.readErrno));
  if (survey.streamCount == 0) return Fail(pack, Tr("nessun dato Ogg"));

  if (options.machine)
    PrintFacts(survey);
  else
    PrintListing(survey);
  // Without it the listing could stay in the buffer and appear after the error message, which goes
  // to stderr, when both end up in the same place.
  std::fflush(stdout);

  if (survey.tooManyInLink)
    return Fail(pack, TooManyInLink());
  // An index that contradicts the pages is reported ahead of a wrong number of streams, so it is
  // the message shown when both are true.
  if (survey.index == PackSurvey::Index::Disagrees) {
    std::string where;
    // Records are counted from 0 here and from 1 in the message; -1 means that the problem belongs
    // to no single record, and the message then names none.
    if (survey.problemRecord >= 0) {
      const auto position = static_cast<uint64_t>(survey.problemRecord) + 1;
      where = Fill(Tr("record %1 (%2): "), {std::to_string(position), PromptLabel(position)});
    }
    return Fail(pack, Fill(Tr("indice: %1%2"), {where, survey.indexProblem}));
  }
  if (survey.streamCount != static_cast<uint64_t>(kPromptCount))
    return Fail(pack, StreamCount(survey.streamCount));
  for (size_t i = 0; i < survey.streams.size(); ++i) {
    // Completeness is asked before the format, so a stream that fails both is reported as cut off.
    if (!survey.streams[i].complete)
      return Fail(pack, Incomplete(i + 1));
    if (!survey.streams[i].vorbis) return Fail(pack, Fill(Tr("il flusso %1 non è Ogg Vorbis"), {std::to_string(i + 1)}));
  }
  return 0;
}

// N of a file name data<N><extension> (any case, N decimal digits).
std::optional<unsigned long long> NumberInName(std::string name, const std::string& extension) {
  const size_t slash = name.rfind('/');
  if (slash != std::string::npos) name.erase(0, slash + 1);
  // The lengths are tested first: they leave room for one to nine digits, which std::stoull can
  // always hold, and they keep "data" and the extension from overlapping. With ".vif", "data.vif"
  // is too short, while "Data07.VIF" gives 7.
  if (name.size() <= 4 + extension.size() || name.size() > 4 + 9 + extension.size() ||
      !EndsWithIgnoringCase(name.substr(0, 4), "data") || !EndsWithIgnoringCase(name, extension))
    return std::nullopt;
  const std::string digits = name.substr(4, name.size() - 4 - extension.size());
  if (digits.find_first_not_of("0123456789") != std::string::npos) return std::nullopt;
  return std::stoull(digits);
}

std::string GenderWord(int gender) {
  if (gender == 1) return Tr("femminile");
  if (gender == 2) return Tr("maschile");
  // Any other number is shown as it stands, so that an odd description can still be read.
  return std::to_string(gender);
}

// What a description says, one line each; it is read no further than its
// first 4 KiB.
int Describe(const Options& options) {
  const std::string& path = options.pack;
  Fd in = OpenForReading(path);
  if (in.get() < 0) return Fail(CannotRead(path), SystemReason(errno));
  std::string bytes(kDescriptionReadLimit, '\0');
  size_t got = 0;
  // One read may bring less than was asked for, so reading goes on until the limit or the end of
  // the file.
  while (got < bytes.size()) {
    const ssize_t n = ::read(in.get(), bytes.data() + got, bytes.size() - got);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return Fail(CannotRead(path), SystemReason(errno));
    if (n == 0) break;
    got += static_cast<size_t>(n);
  }
  // Cuts off the zero bytes the string was filled with, which would otherwise be read as part of
  // the description.
  bytes.resize(got);
  const DescriptionRead read = ReadDescription(bytes);
  if (!read.readable) return Fail(path, Fill(Tr("non è una descrizione di voce: %1"), {read.error}));

  const VoiceDescription& d = read.description;
  std::string text = read.lines == 7
                         ? std::string(Tr("descrizione: sette righe"))
                         : std::string(Tr("descrizione: cinque righe (la forma vecchia: niente etichetta, niente nome del pacchetto)"));
  text += "\n" + Fill(Tr("etichetta: %1"), {d.label}) + "\n";
  if (read.lines == 7) {
    text += Fill(Tr("pacchetto: %1"), {d.packName});
    // The pack a description beside data<N>.chk should name is that one.
    const auto own = NumberInName(path, ".vif");
    const auto named = NumberInName(d.packName, ".chk");
    // Compared as numbers, so data07.vif and data7.chk agree. A pack name that does not have the
    // data<N>.chk form has no number and counts as different; a description not named that way
    // itself gets no remark.
    if (own && own != named) {
      // Without a slash rfind gives npos, and npos + 1 is 0, so the whole path is the name.
      // Dropping four characters is sound because own has a value only when the name ends in
      // ".vif".
      const std::string name = path.substr(path.rfind('/') + 1);
      text += Fill(Tr(" (non il pacchetto accanto a questa descrizione, %1)"), {name.substr(0, name.size() - 4) + ".chk"});
    }
    text += "\n";
  }
  text += Fill(Tr("voce: %1"), {d.voiceName}) + "\n";
  text += Fill(Tr("genere: %1"), {GenderWord(d.gender)}) + "\n";
  text += Fill(Tr("lingua: %1"), {std::to_string(d.language)}) + "\n";
  text += Fill(Tr("bandiera: %1"), {std::to_string(d.flag)}) + "\n";
  std::fputs(text.c_str(), stdout);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  // A file size limit must show up as a write error, not end the program
  // with temporaries left behind; the output is bytes, not text.
  PrepareProcess();
  // Has to come before ParseOptions, whose error messages are already translated.
  SetUpToolCatalogue();

  Options options;
  std::string error;
  if (!ParseOptions(argc, argv, options, error)) return UsageError(error);
  switch (options.command) {
    case Command::Help:
      std::fputs(Tr(kUsage), stdout);
      return 0;
    case Command::Join:
      return Join(options);
    case Command::Split:
      return Split(options);
    case Command::Info:
      return Info(options);
    case Command::Describe:
      return Describe(options);
    // ParseOptions sets a command whenever it returns true, so this case only completes the
    // switch; it ends as a usage error.
    case Command::None:
      break;
  }
  return UsageError(Tr("manca il comando"));
}
