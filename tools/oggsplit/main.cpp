// oggsplit: writes each logical stream of a chained Ogg file to its own file
// beside the input, named <base>.c<NN>.g<MM>.ogg (link NN, stream MM of that
// link, both counted from 01). Pages are copied byte for byte; bytes that are
// not part of a valid page are skipped. Each output is written as a
// temporary that gets its name only when its stream is complete.
#include "OggPages.h"
#include "PartWriter.h"
#include "System.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <utility>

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

// Outputs of the streams: parts written by the part writer, each committed
// when its stream's last page has been added.
class PartFactory : public OutputFactory {
 public:
  PartFactory(PartWriter& writer, std::string base) : writer_(writer), base_(std::move(base)) {}

  std::unique_ptr<StreamOutput> Open(const StreamInfo& info) override {
    if (writer_.Failed()) return nullptr;
    return std::make_unique<Output>(*this, writer_.Open(PartName(base_, info)));
  }

  std::string firstIncomplete;  // the first part not written for want of its end

 private:
  class Output : public StreamOutput {
   public:
    Output(PartFactory& owner, PartWriter::Part* part) : owner_(owner), part_(part) {}
    ~Output() override {
      if (part_) owner_.writer_.Discard(part_);
    }
    bool Write(const ogg_page& page) override {
      if (owner_.writer_.Failed()) return false;
      owner_.writer_.Append(part_, page);
      return true;
    }
    bool Finish(bool complete) override {
      PartWriter::Part* part = std::exchange(part_, nullptr);
      if (!complete) {
        if (owner_.firstIncomplete.empty()) owner_.firstIncomplete = PartWriter::NameOf(part);
        owner_.writer_.Discard(part);
        return true;
      }
      owner_.writer_.Commit(part);
      return !owner_.writer_.Failed();
    }

   private:
    PartFactory& owner_;
    PartWriter::Part* part_;
  };

  PartWriter& writer_;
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
  const size_t slash = LastSeparator(input);
  const std::string folder = slash == std::string::npos ? "." : input.substr(0, slash + 1);
  const std::string shownFolder = slash == std::string::npos ? "" : folder;
  const std::string fileName = slash == std::string::npos ? input : input.substr(slash + 1);
  const size_t dot = fileName.rfind('.');
  const std::string base = dot == std::string::npos || dot == 0 ? fileName : fileName.substr(0, dot);
  if (base.empty() || base == "." || base == "..") return Fail("cannot read " + input, std::strerror(EISDIR));

  std::string firstIncomplete;
  Fd in(OpenReadOnly(input));
  if (in.get() < 0) return Fail("cannot open " + input, std::strerror(errno));
  if (IsFolder(in.get())) return Fail("cannot read " + input, std::strerror(EISDIR));

  // Outputs are made relative to the folder as opened now, so no name can
  // lead anywhere else.
  Fd dir(OpenFolder(folder));
  if (dir.get() < 0) return Fail("cannot open folder " + folder, std::strerror(errno));

  FdSource source(in.get());
  PartWriter writer(dir.get());
  PageReader reader(source, writer);
  SplitResult result;
  {
    PartFactory factory(writer, base);
    result = SplitChain(reader, factory);
    firstIncomplete = factory.firstIncomplete;
  }
  // Parts are written in the order of the input: a failed write came first.
  if (!writer.Finish())
    return Fail("cannot write " + shownFolder + writer.failedName(), std::strerror(writer.failedErrno()));
  switch (result.status) {
    case SplitResult::Status::ReadError:
      return Fail("cannot read " + input, std::strerror(result.readErrno));
    case SplitResult::Status::OutputError:  // comes with a failed write, reported above
      return Fail("cannot write " + shownFolder + base, std::strerror(EIO));
    case SplitResult::Status::TooManyStreams:
      return Fail(input, "more than " + std::to_string(kMaxStreamsPerLink) + " streams in one link");
    case SplitResult::Status::Ok:
      break;
  }
  if (result.streams == 0) return Fail(input, "no Ogg data");
  if (!firstIncomplete.empty())
    return Fail(input, "a stream ends without its last page, " + firstIncomplete + " not written");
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
  if (options.help) {
    std::fputs(kUsage, stdout);
    return 0;
  }
  return Split(options.input);
}
