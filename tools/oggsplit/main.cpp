// oggsplit: writes every logical stream of a chained Ogg file into its own
// file beside the input, "<base>.c<NN>.g<MM>.ogg" (link NN, stream MM of that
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
#include <vector>

using namespace oggtools;

namespace {

constexpr const char* kUsage =
    "Usage: oggsplit.exe <folder>/<base>.<ext>\n"
    "       oggsplit.exe --help\n"
    "\n"
    "Writes each logical stream of a chained Ogg file into its own file in the\n"
    "input's folder, named <base>.c<NN>.g<MM>.ogg: NN counts the links of the\n"
    "chain from 01, MM the streams of that link from 01. Each file holds the\n"
    "stream's pages byte for byte. Bytes that are not part of a valid Ogg page\n"
    "are skipped. A stream cut off before its last page is not written.\n"
    "\n"
    "Exit status: 0 when every stream was written, 1 on failure, 2 on a usage\n"
    "error.\n";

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

bool ParseOptions(int argc, char** argv, Options& options, std::string& error) {
  bool optionsEnded = false;
  bool haveInput = false;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (!optionsEnded && arg == "--") {
      optionsEnded = true;
    } else if (!optionsEnded && (arg == "--help" || arg == "-h")) {
      options.help = true;
      return true;
    } else if (!optionsEnded && arg.size() > 1 && arg[0] == '-') {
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

std::string TwoDigits(int n) {
  char text[16];
  std::snprintf(text, sizeof text, "%02d", n);
  return text;
}

// One output per stream, each written through a temporary in the input's
// folder and renamed when the stream's last page is in.
class PartFactory : public OutputFactory {
 public:
  PartFactory(int dirFd, std::string base) : dir_(dirFd), base_(std::move(base)) {}

  std::unique_ptr<StreamOutput> Open(const StreamInfo& info) override {
    auto part = std::make_unique<Part>(*this, Name(info));
    if (!part->file.Create(dir_, part->name)) {
      Failed(part->name);
      return nullptr;
    }
    return part;
  }

  std::string Name(const StreamInfo& info) const {
    return base_ + ".c" + TwoDigits(info.link) + ".g" + TwoDigits(info.index) + ".ogg";
  }

  std::vector<std::string> cutOff;  // streams that had no last page
  int written = 0;
  std::string failedName;
  int failedErrno = 0;

 private:
  void Failed(const std::string& name) {
    failedName = name;
    failedErrno = errno;
  }

  struct Part : StreamOutput {
    Part(PartFactory& owner, std::string name) : owner(owner), name(std::move(name)) {}

    bool Write(const ogg_page& page) override {
      if (WritePage(file.fd(), page)) return true;
      owner.Failed(name);
      return false;
    }

    bool Finish(bool complete) override {
      if (!complete) {
        file.Discard();
        owner.cutOff.push_back(name);
        return true;
      }
      if (!file.Commit(false)) {
        owner.Failed(name);
        return false;
      }
      ++owner.written;
      return true;
    }

    PartFactory& owner;
    std::string name;
    AtomicFile file;
  };

  int dir_;
  std::string base_;
};

int Split(const std::string& input) {
  const size_t slash = input.rfind('/');
  const std::string folder = slash == std::string::npos ? std::string(".") : input.substr(0, slash + 1);
  const std::string name = slash == std::string::npos ? input : input.substr(slash + 1);
  const size_t dot = name.rfind('.');
  const std::string base = dot == std::string::npos || dot == 0 ? name : name.substr(0, dot);
  if (base.empty() || base == "." || base == "..") return Fail(input, "not a file name");
  const std::string shownFolder = slash == std::string::npos ? std::string() : folder;

  Fd in(::open(input.c_str(), O_RDONLY | O_CLOEXEC));
  if (in.get() < 0) return Fail(input, std::strerror(errno));
  struct stat st {};
  if (::fstat(in.get(), &st) == 0 && S_ISDIR(st.st_mode)) return Fail(input, std::strerror(EISDIR));
  // Outputs are made relative to the folder as opened now, so a name never
  // leads anywhere else.
  Fd dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (dir.get() < 0) return Fail(folder, std::strerror(errno));

  FdSource source(in.get());
  PageReader reader(source);
  PartFactory factory(dir.get(), base);
  const SplitResult result = SplitChain(reader, factory);
  switch (result.status) {
    case SplitResult::Status::ReadError:
      return Fail(input, std::strerror(result.readErrno));
    case SplitResult::Status::OutputError:
      return Fail("cannot write " + shownFolder + factory.failedName, std::strerror(factory.failedErrno));
    case SplitResult::Status::TooManyStreams:
      return Fail(input, "more than " + std::to_string(kMaxStreamsPerLink) + " streams in one link");
    case SplitResult::Status::Ok:
      break;
  }
  if (result.streams == 0) return Fail(input, "no Ogg data");
  for (const std::string& part : factory.cutOff)
    Fail(input, "the stream for " + part + " ends without its last page; not written");
  return factory.cutOff.empty() ? 0 : 1;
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
