// viftool: joins the 59 prompts of a voice into a voice pack (data<N>.chk, in
// the layout navigation devices read, and its .vif description), splits a pack
// back into its prompts, and tells what a pack or a description holds.
#include "AtomicFile.h"
#include "Cp1252.h"
#include "OggPages.h"
#include "PromptTable.h"
#include "System.h"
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

constexpr const char* kUsage =
    "Usage: viftool.exe [--label TEXT] [--gender female|male] [--language N] [--flag N]\n"
    "                   join <N> <voice name> <vif file>\n"
    "       viftool.exe join <voice name> <vif file>\n"
    "       viftool.exe split <pack>\n"
    "       viftool.exe info <pack>\n"
    "       viftool.exe info <vif file>\n"
    "       viftool.exe --help\n"
    "\n"
    "join   Reads the 59 voice prompts from the current folder, each under its\n"
    "       prompt name (After.ogg ... Yards.ogg) and each one complete Ogg Vorbis\n"
    "       stream, and writes into the current folder the voice pack data<N>.chk\n"
    "       and its description <vif file>. N is written in decimal digits; with\n"
    "       only two values after join, N is empty and the pack is data.chk.\n"
    "       Nothing is written when a prompt is missing or damaged.\n"
    "split  Writes the streams of a voice pack into the current folder under\n"
    "       the 59 prompt names. Nothing is written unless the pack holds\n"
    "       exactly 59 complete streams. Packs with or without the index, and\n"
    "       packs with other programs' bytes around the Ogg pages, are read.\n"
    "info   Tells whether a pack carries the index and whether the index agrees\n"
    "       with the Ogg pages, then lists the streams: position, prompt name,\n"
    "       offset, stream bytes, seconds, sample rate, channels, serial number.\n"
    "       Given a file whose name ends in .vif, prints what the description\n"
    "       says instead (either form, seven lines or the older five).\n"
    "\n"
    "Options for join (the description's lines 1 and 4 to 6):\n"
    "  --label TEXT          what the device lists (default: the voice name)\n"
    "  --gender female|male  the voice's gender (default female)\n"
    "  --language N          the language code, -1 to 65535 (default -1)\n"
    "  --flag N              the flag code, -1 to 65535 (default -1)\n"
    "\n"
    "data<N>.chk, as join writes it (numbers are 32-bit big-endian):\n"
    "  byte 0    59, the number of prompts\n"
    "  byte 4    60 offsets: where the record of each prompt starts, in table\n"
    "            order, then the length of the file; the first record is at 244\n"
    "  record    a 16-byte head (0x01000000 + (record length - 4) / 4, 1, 8,\n"
    "            the stream's length), the prompt's complete Ogg stream, then\n"
    "            zero bytes up to a multiple of 4\n"
    "  Read page by page, the file is the chained Ogg stream of the 59 prompts;\n"
    "  no two of them share a serial number. A pack without the index (a plain\n"
    "  chained Ogg stream) is read as well.\n"
    "<vif file>: seven lines ended by LF, in code page 1252 (other characters\n"
    "  and control characters become '?'): the label, the pack's file name\n"
    "  data<N>.chk, the voice name, the gender (1 female, 2 male), the language\n"
    "  code, the flag code, the version 1. The devices' own voices use the codes\n"
    "  0 110 (UK English), 2 114 (US), -1 203 (Australian), -1 -1 (Irish).\n"
    "  Earlier versions wrote the last five lines alone; info reads both forms.\n"
    "\n"
    "Exit status: 0 on success (info: a pack of 59 complete Ogg Vorbis streams\n"
    "whose index, if any, agrees with them, or a readable description), 1 on\n"
    "failure, 2 on a usage error.\n";

enum class Command { None, Help, Join, Split, Info, Describe };

struct Options {
  Command command = Command::None;
  std::string chkNumber;
  std::string voiceName;
  std::string vifName;
  std::string pack;  // info: a pack, or a description
  // The description's label and numbers; unset until an option sets them.
  std::optional<std::string> label;
  std::optional<int> gender;
  std::optional<int> language;
  std::optional<int> flag;
};

int UsageError(const std::string& what) {
  std::fprintf(stderr, "viftool: %s (see --help)\n", what.c_str());
  return 2;
}

int Fail(const std::string& what, const std::string& reason) {
  std::fprintf(stderr, "viftool: %s: %s\n", what.c_str(), reason.c_str());
  return 1;
}

bool IsPlainName(const std::string& name) {
  return !name.empty() && name != "." && name != ".." && !HasSeparator(name);
}

// A code of the description: a whole number from -1 to 65535 in decimal digits.
std::optional<int> ParseCode(const std::string& text) {
  const bool negative = !text.empty() && text[0] == '-';
  const std::string digits = negative ? text.substr(1) : text;
  if (digits.empty() || digits.size() > 5 || digits.find_first_not_of("0123456789") != std::string::npos)
    return std::nullopt;
  const long n = (negative ? -1 : 1) * std::stol(digits);
  if (n < kLowestCode || n > kHighestCode) return std::nullopt;
  return static_cast<int>(n);
}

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
  bool descriptionOption = false;
  for (; i < argc; ++i) {
    std::string arg = argv[i];
    if (arg == "--help" || arg == "-h") {
      options.command = Command::Help;
      return true;
    }
    if (arg == "--") {
      ++i;
      break;
    }
    if (arg.size() <= 1 || arg[0] != '-') break;

    std::string value;
    bool hasValue = false;
    const size_t equals = arg.find('=');
    if (arg.compare(0, 2, "--") == 0 && equals != std::string::npos) {
      value = arg.substr(equals + 1);
      arg.resize(equals);
      hasValue = true;
    }
    const bool given = arg == "--label"      ? options.label.has_value()
                       : arg == "--gender"   ? options.gender.has_value()
                       : arg == "--language" ? options.language.has_value()
                       : arg == "--flag"     ? options.flag.has_value()
                                             : false;
    if (arg != "--label" && arg != "--gender" && arg != "--language" && arg != "--flag") {
      error = "unknown option '" + arg + "'";
      return false;
    }
    if (!hasValue) {
      if (i + 1 >= argc) {
        error = arg + " needs a value";
        return false;
      }
      value = argv[++i];
    }
    if (given) {
      error = arg + " given twice";
      return false;
    }
    if (arg == "--label") {
      if (value.empty()) {
        error = "--label takes a text that is not empty";
        return false;
      }
      options.label = value;
    } else if (arg == "--gender") {
      if (value == "female") options.gender = 1;
      else if (value == "male") options.gender = 2;
      else {
        error = "--gender takes female or male, not '" + value + "'";
        return false;
      }
    } else {
      const std::optional<int> code = ParseCode(value);
      if (!code) {
        error = arg + " takes a whole number from -1 to 65535, not '" + value + "'";
        return false;
      }
      (arg == "--language" ? options.language : options.flag) = *code;
    }
    descriptionOption = true;
  }
  if (i >= argc) {
    error = "missing command";
    return false;
  }
  const std::string command = argv[i++];
  std::vector<std::string> values(argv + i, argv + argc);
  if (descriptionOption && command != "join") {
    error = "--label, --gender, --language and --flag apply to join only";
    return false;
  }
  if (command == "join") {
    // Two values: the chk number is empty, as a script line with nothing
    // between "join" and the quoted voice name passes it.
    if (values.size() == 2) values.insert(values.begin(), std::string());
    if (values.size() != 3) {
      error = "join takes three arguments: <N> <voice name> <vif file> (or two, for an empty N)";
      return false;
    }
    options.command = Command::Join;
    options.chkNumber = values[0];
    options.voiceName = values[1];
    options.vifName = values[2];
    if (options.chkNumber.find_first_not_of("0123456789") != std::string::npos) {
      error = "the chk number must be decimal digits, not '" + options.chkNumber + "'";
      return false;
    }
    if (!IsPlainName(options.vifName)) {
      error = "the vif file must be a file name in the current folder, not '" + options.vifName + "'";
      return false;
    }
    if (options.vifName == "data" + options.chkNumber + ".chk") {
      error = "the vif file cannot be the pack itself";
      return false;
    }
    return true;
  }
  if (command == "split" || command == "info") {
    if (values.size() != 1 || values[0].empty()) {
      error = command + " takes one argument: " + (command == "info" ? "<pack> or <vif file>" : "<pack>");
      return false;
    }
    options.command = command == "split"                        ? Command::Split
                      : EndsWithIgnoringCase(values[0], ".vif") ? Command::Describe
                                                                : Command::Info;
    options.pack = values[0];
    return true;
  }
  error = "unknown command '" + command + "'";
  return false;
}

// Opens a file for reading; an open folder counts as a failure with EISDIR.
Fd OpenForReading(const std::string& path) {
  Fd fd(OpenReadOnly(path));
  if (fd.get() >= 0 && IsFolder(fd.get())) {
    fd = Fd();
    errno = EISDIR;
  }
  return fd;
}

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
  description.label = options.label.value_or(options.voiceName);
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
  const std::string chkName = "data" + options.chkNumber + ".chk";
  AtomicFile chk;
  if (!chk.Create(kCurrentFolder, chkName)) return Fail("cannot create " + chkName, std::strerror(errno));
  PageWriter chkWriter(chk.fd());
  const unsigned char zeros[kPackIndexBytes] = {};
  if (!chkWriter.WriteBytes(zeros, kPackIndexBytes)) return Fail("cannot write " + chkName, std::strerror(errno));

  unsigned char index[kPackIndexBytes];
  PutBigEndian32(index, kPackPrompts);
  uint64_t offset = kPackIndexBytes;

  // Serial numbers of the streams already in the pack. Encoders seeded by
  // the clock give prompts made in the same second the same serial; standard
  // tools then mistake one prompt for the continuation of an earlier one.
  std::set<uint32_t> usedSerials;
  for (int k = 1; k <= kPromptCount; ++k) {
    const std::string name = OggName(k);
    Fd in = OpenForReading(name);
    struct stat st {};
    if (in.get() < 0 || ::fstat(in.get(), &st) != 0) return Fail("cannot read " + name, std::strerror(errno));
    const auto streamBytes = static_cast<uint64_t>(st.st_size);
    const uint64_t recordBytes = RecordBytes(streamBytes);
    if (recordBytes > kMaxRecordBytes)
      return Fail(name, "too long for a voice pack record (" + std::to_string(streamBytes) + " bytes, at most " +
                            std::to_string(kMaxRecordBytes - kRecordHeadBytes) + ")");
    if (offset + recordBytes > UINT32_MAX)
      return Fail(chkName, "the pack would be larger than a 32-bit offset can reach");
    PutBigEndian32(index + 4 + 4 * (k - 1), static_cast<uint32_t>(offset));
    unsigned char head[kRecordHeadBytes];
    MakeRecordHead(head, recordBytes, streamBytes);
    if (!chkWriter.WriteBytes(head, sizeof head)) return Fail("cannot write " + chkName, std::strerror(errno));

    FdSource source(in.get());
    PageReader reader(source);
    uint32_t serial = 0;
    int writeErrno = 0;
    uint64_t written = 0;
    const StreamCheck check = ReadVorbisStream(reader, [&](ogg_page& page) {
      if (ogg_page_bos(&page)) {
        serial = PageSerial(page);
        while (usedSerials.count(serial) != 0) ++serial;
      }
      if (PageSerial(page) != serial) SetPageSerial(page, serial);
      written += static_cast<uint64_t>(page.header_len + page.body_len);
      if (chkWriter.Write(page)) return true;
      writeErrno = errno;
      return false;
    });
    switch (check.status) {
      case StreamCheck::Status::Ok:
        break;
      case StreamCheck::Status::Invalid:
        return Fail(name, check.reason);
      case StreamCheck::Status::ReadError:
        return Fail("cannot read " + name, check.reason);
      case StreamCheck::Status::OutputError:
        return Fail("cannot write " + chkName, std::strerror(writeErrno));
    }
    if (written != streamBytes) return Fail(name, "changed while it was being read");
    if (!chkWriter.WriteBytes(zeros, recordBytes - kRecordHeadBytes - streamBytes))
      return Fail("cannot write " + chkName, std::strerror(errno));
    usedSerials.insert(serial);
    offset += recordBytes;
  }
  PutBigEndian32(index + 4 + 4 * kPromptCount, static_cast<uint32_t>(offset));

  if (!chkWriter.Flush() || !WriteAllAt(chk.fd(), index, sizeof index, 0))
    return Fail("cannot write " + chkName, std::strerror(errno));
  const std::string vifText = VifText(options);
  AtomicFile vif;
  if (!vif.Create(kCurrentFolder, options.vifName)) return Fail("cannot create " + options.vifName, std::strerror(errno));
  if (!WriteAll(vif.fd(), vifText.data(), vifText.size()) || !vif.Close(true))
    return Fail("cannot write " + options.vifName, std::strerror(errno));
  if (!chk.Close(true)) return Fail("cannot write " + chkName, std::strerror(errno));
  // The pack last: whoever finds the new pack finds its description too.
  if (!vif.Rename()) return Fail("cannot write " + options.vifName, std::strerror(errno));
  if (!chk.Rename()) return Fail("cannot write " + chkName, std::strerror(errno));
  return 0;
}

// The streams of a pack, each in a temporary named after its prompt.
class PromptFactory : public OutputFactory {
 public:
  PromptFactory() { files.reserve(kPromptCount); }

  std::unique_ptr<StreamOutput> Open(const StreamInfo&) override {
    ++streams;
    if (streams > kPromptCount) return std::make_unique<Ignored>();
    files.emplace_back();
    AtomicFile& file = files.back();
    if (!file.Create(kCurrentFolder, OggName(streams))) return Failed(file.finalName());
    return std::make_unique<Prompt>(*this, file, streams);
  }

  std::vector<AtomicFile> files;
  int streams = 0;
  int firstIncomplete = 0;
  std::string failedName;
  int failedErrno = 0;

 private:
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
    Prompt(PromptFactory& owner, AtomicFile& file, int position)
        : owner_(owner), file_(file), writer_(file.fd()), position_(position) {}
    bool Write(const ogg_page& page) override {
      if (writer_.Write(page)) return true;
      owner_.Failed(file_.finalName());
      return false;
    }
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

int Split(const Options& options) {
  const std::string& pack = options.pack;
  Fd in = OpenForReading(pack);
  if (in.get() < 0) return Fail("cannot read " + pack, std::strerror(errno));

  FdSource source(in.get());
  PageReader reader(source);
  PromptFactory factory;
  const SplitResult result = SplitChain(reader, factory);
  switch (result.status) {
    case SplitResult::Status::ReadError:
      return Fail("cannot read " + pack, std::strerror(result.readErrno));
    case SplitResult::Status::OutputError:
      return Fail("cannot write " + factory.failedName, std::strerror(factory.failedErrno));
    case SplitResult::Status::TooManyStreams:
      return Fail(pack, "more than " + std::to_string(kMaxStreamsPerLink) + " streams in one link");
    case SplitResult::Status::Ok:
      break;
  }
  if (result.streams == 0) return Fail(pack, "no Ogg data");
  if (result.streams != kPromptCount)
    return Fail(pack, "found " + std::to_string(result.streams) + " streams, a voice pack holds " +
                          std::to_string(kPromptCount));
  if (factory.firstIncomplete != 0)
    return Fail(pack, "stream " + std::to_string(factory.firstIncomplete) +
                          " ends without its last page (damaged or truncated pack)");
  for (AtomicFile& file : factory.files)
    if (!file.Rename()) return Fail("cannot write " + file.finalName(), std::strerror(errno));
  return 0;
}

std::string PromptLabel(uint64_t position) {
  return position >= 1 && position <= static_cast<uint64_t>(kPromptCount) ? OggName(static_cast<int>(position)) : "-";
}

int Info(const Options& options) {
  const std::string& pack = options.pack;
  Fd in = OpenForReading(pack);
  struct stat st {};
  if (in.get() < 0 || ::fstat(in.get(), &st) != 0) return Fail("cannot read " + pack, std::strerror(errno));
  FdView view(in.get(), static_cast<uint64_t>(st.st_size));
  const PackSurvey survey = SurveyPack(view);
  if (survey.status == PackSurvey::Status::ReadError)
    return Fail("cannot read " + pack, std::strerror(survey.readErrno));
  if (survey.streamCount == 0) return Fail(pack, "no Ogg data");

  switch (survey.index) {
    case PackSurvey::Index::None:
      std::puts("index: none (a plain chained Ogg stream)");
      break;
    case PackSurvey::Index::Agrees:
      std::puts("index: yes, agrees with the Ogg pages");
      break;
    case PackSurvey::Index::Disagrees:
      std::puts("index: yes, does not agree with the Ogg pages");
      break;
  }
  std::printf("%3s  %-12s %10s %9s %8s %6s %8s %10s\n", "#", "prompt", "offset", "bytes", "seconds", "rate",
              "channels", "serial");
  for (size_t i = 0; i < survey.streams.size(); ++i) {
    const PackStream& s = survey.streams[i];
    char seconds[32] = "-";
    char rate[16] = "-";
    char channels[16] = "-";
    if (s.vorbis) {
      std::snprintf(rate, sizeof rate, "%u", s.rate);
      std::snprintf(channels, sizeof channels, "%d", s.channels);
      if (s.lastGranule >= 0) std::snprintf(seconds, sizeof seconds, "%.3f", double(s.lastGranule) / s.rate);
    }
    std::printf("%3zu  %-12s %10llu %9llu %8s %6s %8s %10u\n", i + 1, PromptLabel(i + 1).c_str(),
                static_cast<unsigned long long>(s.start), static_cast<unsigned long long>(s.bytes), seconds, rate,
                channels, s.serial);
  }
  if (survey.streamCount > survey.streams.size())
    std::printf("(%llu more streams not listed)\n",
                static_cast<unsigned long long>(survey.streamCount - survey.streams.size()));
  std::fflush(stdout);

  if (survey.tooManyInLink)
    return Fail(pack, "more than " + std::to_string(kMaxStreamsPerLink) + " streams in one link");
  if (survey.index == PackSurvey::Index::Disagrees) {
    std::string where;
    if (survey.problemRecord >= 0) {
      const auto position = static_cast<uint64_t>(survey.problemRecord) + 1;
      where = "record " + std::to_string(position) + " (" + PromptLabel(position) + "): ";
    }
    return Fail(pack, "index: " + where + survey.indexProblem);
  }
  if (survey.streamCount != static_cast<uint64_t>(kPromptCount))
    return Fail(pack, "found " + std::to_string(survey.streamCount) + " streams, a voice pack holds " +
                          std::to_string(kPromptCount));
  for (size_t i = 0; i < survey.streams.size(); ++i) {
    if (!survey.streams[i].complete)
      return Fail(pack, "stream " + std::to_string(i + 1) + " ends without its last page (damaged or truncated pack)");
    if (!survey.streams[i].vorbis) return Fail(pack, "stream " + std::to_string(i + 1) + " is not Ogg Vorbis");
  }
  return 0;
}

// N of a file name data<N><extension> (any case, N decimal digits).
std::optional<unsigned long long> NumberInName(std::string name, const std::string& extension) {
  const size_t slash = name.rfind('/');
  if (slash != std::string::npos) name.erase(0, slash + 1);
  if (name.size() <= 4 + extension.size() || name.size() > 4 + 9 + extension.size() ||
      !EndsWithIgnoringCase(name.substr(0, 4), "data") || !EndsWithIgnoringCase(name, extension))
    return std::nullopt;
  const std::string digits = name.substr(4, name.size() - 4 - extension.size());
  if (digits.find_first_not_of("0123456789") != std::string::npos) return std::nullopt;
  return std::stoull(digits);
}

std::string GenderWord(int gender) {
  if (gender == 1) return "female";
  if (gender == 2) return "male";
  return std::to_string(gender);
}

// What a description says, one line each; it is read no further than its
// first 4 KiB.
int Describe(const Options& options) {
  const std::string& path = options.pack;
  Fd in = OpenForReading(path);
  if (in.get() < 0) return Fail("cannot read " + path, std::strerror(errno));
  std::string bytes(kDescriptionReadLimit, '\0');
  size_t got = 0;
  while (got < bytes.size()) {
    const ssize_t n = ::read(in.get(), bytes.data() + got, bytes.size() - got);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return Fail("cannot read " + path, std::strerror(errno));
    if (n == 0) break;
    got += static_cast<size_t>(n);
  }
  bytes.resize(got);
  const DescriptionRead read = ReadDescription(bytes);
  if (!read.readable) return Fail(path, "not a voice description: " + read.error);

  const VoiceDescription& d = read.description;
  std::string text = read.lines == 7 ? "description: seven lines\n"
                                     : "description: five lines (the older form: no label, no pack name)\n";
  text += "label: " + d.label + "\n";
  if (read.lines == 7) {
    text += "pack: " + d.packName;
    // The pack a description beside data<N>.chk should name is that one.
    const auto own = NumberInName(path, ".vif");
    const auto named = NumberInName(d.packName, ".chk");
    if (own && own != named) {
      const std::string name = path.substr(path.rfind('/') + 1);
      text += " (not the pack beside this description, " + name.substr(0, name.size() - 4) + ".chk)";
    }
    text += "\n";
  }
  text += "voice: " + d.voiceName + "\n";
  text += "gender: " + GenderWord(d.gender) + "\n";
  text += "language: " + std::to_string(d.language) + "\n";
  text += "flag: " + std::to_string(d.flag) + "\n";
  std::fputs(text.c_str(), stdout);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  // A file size limit must show up as a write error, not end the program
  // with temporaries left behind; the output is bytes, not text.
  PrepareProcess();

  Options options;
  std::string error;
  if (!ParseOptions(argc, argv, options, error)) return UsageError(error);
  switch (options.command) {
    case Command::Help:
      std::fputs(kUsage, stdout);
      return 0;
    case Command::Join:
      return Join(options);
    case Command::Split:
      return Split(options);
    case Command::Info:
      return Info(options);
    case Command::Describe:
      return Describe(options);
    case Command::None:
      break;
  }
  return UsageError("missing command");
}
