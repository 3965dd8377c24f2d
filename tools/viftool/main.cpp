// viftool: joins the 59 prompts of a voice into a voice pack (data<N>.chk and
// its .vif description) and splits a pack back into its prompts.
#include "AtomicFile.h"
#include "Cp1252.h"
#include "OggPages.h"
#include "PromptTable.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <set>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

using namespace oggtools;

namespace {

constexpr const char* kUsage =
    "Usage: viftool.exe join <N> <voice name> <vif file>\n"
    "       viftool.exe split <pack>\n"
    "       viftool.exe --help\n"
    "\n"
    "join   Reads the 59 voice prompts from the current folder, each under its\n"
    "       prompt name (After.ogg ... Yards.ogg) and each one complete Ogg Vorbis\n"
    "       stream, and writes into the current folder the voice pack data<N>.chk\n"
    "       (the prompts one after another, as a chained Ogg stream) and its\n"
    "       description <vif file> (the voice name and N, CR LF lines, code page\n"
    "       1252). N is written in decimal digits. Nothing is written when a\n"
    "       prompt is missing or damaged.\n"
    "split  Writes the streams of a voice pack into the current folder under\n"
    "       the 59 prompt names. Nothing is written unless the pack holds\n"
    "       exactly 59 complete streams.\n"
    "\n"
    "Exit status: 0 on success, 1 on failure, 2 on a usage error.\n";

enum class Command { None, Help, Join, Split };

struct Options {
  Command command = Command::None;
  std::string chkNumber;
  std::string voiceName;
  std::string vifName;
  std::string pack;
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
  return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos;
}

// Options come before the command word; after it every argument is a value,
// so a voice name may begin with '-'.
bool ParseOptions(int argc, char** argv, Options& options, std::string& error) {
  int i = 1;
  for (; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--help" || arg == "-h") {
      options.command = Command::Help;
      return true;
    }
    if (arg == "--") {
      ++i;
      break;
    }
    if (arg.size() > 1 && arg[0] == '-') {
      error = "unknown option '" + arg + "'";
      return false;
    }
    break;
  }
  if (i >= argc) {
    error = "missing command";
    return false;
  }
  const std::string command = argv[i++];
  std::vector<std::string> values(argv + i, argv + argc);
  if (command == "join") {
    if (values.size() != 3) {
      error = "join takes three arguments: <N> <voice name> <vif file>";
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
  if (command == "split") {
    if (values.size() != 1 || values[0].empty()) {
      error = "split takes one argument: <pack>";
      return false;
    }
    options.command = Command::Split;
    options.pack = values[0];
    return true;
  }
  error = "unknown command '" + command + "'";
  return false;
}

// Opens a file for reading; an open folder counts as a failure with EISDIR.
Fd OpenForReading(const std::string& path) {
  Fd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  struct stat st {};
  if (fd.get() >= 0 && ::fstat(fd.get(), &st) == 0 && S_ISDIR(st.st_mode)) {
    fd = Fd();
    errno = EISDIR;
  }
  return fd;
}

int Join(const Options& options) {
  const std::string chkName = "data" + options.chkNumber + ".chk";
  AtomicFile chk;
  if (!chk.Create(AT_FDCWD, chkName)) return Fail("cannot create " + chkName, std::strerror(errno));
  PageWriter chkWriter(chk.fd());

  // Serial numbers of the streams already in the pack. Encoders seeded by
  // the clock give prompts made in the same second the same serial; standard
  // tools then mistake one prompt for the continuation of an earlier one.
  std::set<uint32_t> usedSerials;
  for (int k = 1; k <= kPromptCount; ++k) {
    const std::string name = OggName(k);
    Fd in = OpenForReading(name);
    if (in.get() < 0) return Fail("cannot read " + name, std::strerror(errno));

    FdSource source(in.get());
    PageReader reader(source);
    uint32_t serial = 0;
    int writeErrno = 0;
    const StreamCheck check = ReadVorbisStream(reader, [&](ogg_page& page) {
      if (ogg_page_bos(&page)) {
        serial = PageSerial(page);
        while (usedSerials.count(serial) != 0) ++serial;
      }
      if (PageSerial(page) != serial) SetPageSerial(page, serial);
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
    usedSerials.insert(serial);
  }

  if (!chkWriter.Flush()) return Fail("cannot write " + chkName, std::strerror(errno));
  const std::string vifText = Utf8ToCp1252(options.voiceName) + "\r\n" + options.chkNumber + "\r\n";
  AtomicFile vif;
  if (!vif.Create(AT_FDCWD, options.vifName)) return Fail("cannot create " + options.vifName, std::strerror(errno));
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
    if (!file.Create(AT_FDCWD, OggName(streams))) return Failed(file.finalName());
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

}  // namespace

int main(int argc, char** argv) {
  // A file size limit must show up as a write error, not end the program
  // with temporaries left behind.
  std::signal(SIGXFSZ, SIG_IGN);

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
    case Command::None:
      break;
  }
  return UsageError("missing command");
}
