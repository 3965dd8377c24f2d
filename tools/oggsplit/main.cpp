// oggsplit: writes each logical stream of a chained Ogg file to its own file
// beside the input, named <base>.c<NN>.g<MM>.ogg (link NN, stream MM of that
// link, both counted from 01). Pages are copied byte for byte; bytes that are
// not part of a valid page are skipped. Each output is written under a
// temporary name and renamed when its stream is complete.
#include "AtomicFile.h"
#include "OggPages.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

using namespace oggtools;

namespace {

constexpr const char* kUsage =
    "Usage: oggsplit.exe [--] <file>\n"
    "       oggsplit.exe --help\n"
    "\n"
    "Reads a chained Ogg file and writes every logical stream in it, page for\n"
    "page, to its own file beside the input: <base>.c<NN>.g<MM>.ogg, where NN\n"
    "counts the links of the chain from 01 and MM the streams of a link from 01.\n"
    "Bytes that do not belong to a valid Ogg page are skipped; a stream cut off\n"
    "before its last page is not written. Existing files of those names are\n"
    "replaced; nothing else is written.\n"
    "\n"
    "Exit status: 0 when every stream was written, 1 on failure, 2 on a usage error.\n";

struct Options {
  bool help = false;
  std::string input;
};

int UsageError(const std::string& what) {
  std::fprintf(stderr, "oggsplit: %s (see --help)\n", what.c_str());
  return 2;
}

int Fail(const std::string& what, const std::string& reason) {
  std::fprintf(stderr, "oggsplit: %s: %s\n", what.c_str(), reason.c_str());
  return 1;
}

std::string PartName(const std::string& base, const StreamInfo& info) {
  char suffix[48];
  std::snprintf(suffix, sizeof suffix, ".c%02d.g%02d.ogg", info.link, info.index);
  return base + suffix;
}

// Outputs of the streams: temporaries in the input's folder, renamed to their
// part names when the stream's last page is written.
class PartFactory : public OutputFactory {
 public:
  PartFactory(int dirFd, std::string base) : dir_(dirFd), base_(std::move(base)) {}

  std::unique_ptr<StreamOutput> Open(const StreamInfo& info) override {
    AtomicFile file;
    const std::string name = PartName(base_, info);
    if (!file.Create(dir_, name)) return Failed(name);
    return std::make_unique<Part>(*this, std::move(file));
  }

  std::string failedName;  // the part that could not be written
  int failedErrno = 0;
  std::string firstIncomplete;

 private:
  std::nullptr_t Failed(const std::string& name) {
    failedName = name;
    failedErrno = errno;
    return nullptr;
  }

  class Part : public StreamOutput {
   public:
    Part(PartFactory& owner, AtomicFile file) : owner_(owner), file_(std::move(file)), writer_(file_.fd()) {}
    bool Write(const ogg_page& page) override {
      if (writer_.Write(page)) return true;
      owner_.Failed(file_.finalName());
      return false;
    }
    bool Finish(bool complete) override {
      if (!complete) {
        file_.Discard();
        if (owner_.firstIncomplete.empty()) owner_.firstIncomplete = file_.finalName();
        return true;
      }
      if (writer_.Flush() && file_.Commit(false)) return true;
      owner_.Failed(file_.finalName());
      return false;
    }

   private:
    PartFactory& owner_;
    AtomicFile file_;
    PageWriter writer_;
  };

  int dir_;
  std::string base_;
};

bool ParseOptions(int argc, char** argv, Options& options, std::string& error) {
  bool optionsEnd = false;
  bool haveInput = false;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (!optionsEnd && arg == "--") {
      optionsEnd = true;
    } else if (!optionsEnd && (arg == "--help" || arg == "-h")) {
      options.help = true;
      return true;
    } else if (!optionsEnd && arg.size() > 1 && arg[0] == '-') {
      error = "unknown option '" + arg + "'";
      return false;
    } else if (haveInput) {
      error = "more than one input file";
      return false;
    } else {
      options.input = arg;
      haveInput = true;
    }
  }
  if (!haveInput || options.input.empty()) {
    error = "missing input file";
    return false;
  }
  return true;
}

int Split(const std::string& input) {
  const size_t slash = input.rfind('/');
  const std::string folder = slash == std::string::npos ? "." : input.substr(0, slash + 1);
  const std::string shownFolder = slash == std::string::npos ? "" : folder;
  const std::string fileName = slash == std::string::npos ? input : input.substr(slash + 1);
  const size_t dot = fileName.rfind('.');
  const std::string base = dot == std::string::npos || dot == 0 ? fileName : fileName.substr(0, dot);
  if (base.empty() || base == "." || base == "..") return Fail("cannot read " + input, std::strerror(EISDIR));

  Fd in(::open(input.c_str(), O_RDONLY | O_CLOEXEC));
  if (in.get() < 0) return Fail("cannot open " + input, std::strerror(errno));
  struct stat st {};
  if (::fstat(in.get(), &st) != 0) return Fail("cannot read " + input, std::strerror(errno));
  if (S_ISDIR(st.st_mode)) return Fail("cannot read " + input, std::strerror(EISDIR));

  // Outputs are made relative to the folder as opened now, so no name can
  // lead anywhere else.
  Fd dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (dir.get() < 0) return Fail("cannot open folder " + folder, std::strerror(errno));

  FdSource source(in.get());
  PageReader reader(source);
  PartFactory factory(dir.get(), base);
  const SplitResult result = SplitChain(reader, factory);
  switch (result.status) {
    case SplitResult::Status::ReadError:
      return Fail("cannot read " + input, std::strerror(result.readErrno));
    case SplitResult::Status::OutputError:
      return Fail("cannot write " + shownFolder + factory.failedName, std::strerror(factory.failedErrno));
    case SplitResult::Status::TooManyStreams:
      return Fail(input, "more than " + std::to_string(kMaxStreamsPerLink) + " streams in one link");
    case SplitResult::Status::Ok:
      break;
  }
  if (result.streams == 0) return Fail(input, "no Ogg data");
  if (!factory.firstIncomplete.empty())
    return Fail(input, "a stream ends without its last page, " + factory.firstIncomplete + " not written");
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
  if (options.help) {
    std::fputs(kUsage, stdout);
    return 0;
  }
  return Split(options.input);
}
