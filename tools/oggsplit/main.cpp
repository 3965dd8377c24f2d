// oggsplit: writes each logical stream of a chained Ogg file to its own file
// beside the input, named <base>.c<NN>.g<MM>.ogg (link NN, stream MM of that
// link, both counted from 01). Pages are copied byte for byte; bytes that are
// not part of a valid page are skipped. Each output is written under a
// temporary name and renamed when its stream is complete.
#include "AtomicFile.h"
#include "OggPages.h"

#include <cerrno>
#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <deque>
#include <fcntl.h>
#include <map>
#include <mutex>
#include <string>
#include <system_error>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <utility>
#include <vector>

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

// What the outputs of a split came to, for the messages.
struct PartOutcome {
  std::string failedName;  // the part that could not be written
  int failedErrno = 0;
  std::string firstIncomplete;
};

// Outputs of the streams: temporaries in the input's folder, renamed to their
// part names when the stream's last page is written. Pages are written from
// memory; for inputs that cannot be read again at an offset (pipes and the like).
class PartFactory : public OutputFactory, public PartOutcome {
 public:
  PartFactory(int dirFd, std::string base) : dir_(dirFd), base_(std::move(base)) {}

  std::unique_ptr<StreamOutput> Open(const StreamInfo& info) override {
    AtomicFile file;
    const std::string name = PartName(base_, info);
    if (!file.Create(dir_, name)) return Failed(name);
    return std::make_unique<Part>(*this, std::move(file));
  }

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

// Outputs of the streams of a regular file. The reader hands out pages exactly
// as they stand in the input, so a part is made of byte ranges of the input,
// copied by the kernel. Creating, filling and renaming the parts happens on a
// thread of its own, overlapping with reading and checking the pages: the
// reading side sends its steps in order and the writing thread carries them out
// in that order, stopping at the first failure, so the files left and the
// failure reported are those of doing every step in turn.
class CopyingPartFactory : public OutputFactory, public PartOutcome {
 public:
  CopyingPartFactory(int dirFd, std::string base, const PageReader& reader, int inFd)
      : dir_(dirFd), base_(std::move(base)), reader_(reader), in_(inFd) {}
  ~CopyingPartFactory() override { Close(); }

  std::unique_ptr<StreamOutput> Open(const StreamInfo& info) override {
    const uint64_t id = nextId_++;
    std::string name = PartName(base_, info);
    if (!Send({Step::Kind::Open, id, 0, 0, name})) return nullptr;
    return std::make_unique<Part>(*this, id, std::move(name));
  }

  // Starts the writing thread; false when the system cannot.
  bool Start() {
    try {
      thread_ = std::thread([this] { Run(); });
      return true;
    } catch (const std::system_error&) {
      return false;
    }
  }

  // Waits for every step sent so far; parts left open are removed. The
  // outcome is final afterwards.
  void Close() {
    if (!thread_.joinable()) return;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      closing_ = true;
    }
    ready_.notify_one();
    thread_.join();
  }

  // A step failed: failedName and failedErrno tell which (after Close).
  bool WriterFailed() {
    std::lock_guard<std::mutex> lock(mutex_);
    return failed_;
  }

 private:
  struct Step {
    enum class Kind { Open, Copy, Commit, Discard } kind;
    uint64_t part;
    uint64_t offset;
    uint64_t size;
    std::string name;  // for Open
  };

  // A part's pages go to its writing steps in blocks as PageWriter makes them
  // for the other outputs, so that a failure (a full disk, a size limit) shows
  // at the same point; pages that follow each other in the input go as one copy.
  static constexpr uint64_t kBlock = 1 << 16;
  static constexpr size_t kMaxQueued = 256;
  // The writing thread is woken for this many steps at a time, not for each.
  static constexpr size_t kWakeAt = 32;

  class Part : public StreamOutput {
   public:
    Part(CopyingPartFactory& owner, uint64_t id, std::string name) : owner_(owner), id_(id), name_(std::move(name)) {}
    bool Write(const ogg_page& page) override {
      const uint64_t offset = owner_.reader_.PageOffset();
      const uint64_t size = static_cast<uint64_t>(page.header_len) + static_cast<uint64_t>(page.body_len);
      if (held_ + size > kBlock && !Send()) return false;
      held_ += size;
      if (!ranges_.empty() && ranges_.back().first + ranges_.back().second == offset)
        ranges_.back().second += size;
      else
        ranges_.emplace_back(offset, size);
      return true;
    }
    bool Finish(bool complete) override {
      if (!complete) {
        if (owner_.firstIncomplete.empty()) owner_.firstIncomplete = name_;
        return owner_.Send({Step::Kind::Discard, id_, 0, 0, {}});
      }
      return Send() && owner_.Send({Step::Kind::Commit, id_, 0, 0, {}});
    }

   private:
    bool Send() {
      for (const auto& [offset, size] : ranges_)
        if (!owner_.Send({Step::Kind::Copy, id_, offset, size, {}})) return false;
      ranges_.clear();
      held_ = 0;
      return true;
    }

    CopyingPartFactory& owner_;
    uint64_t id_;
    std::string name_;
    std::vector<std::pair<uint64_t, uint64_t>> ranges_;  // offset and size in the input
    uint64_t held_ = 0;
  };

  struct OpenPart {
    AtomicFile file;
    std::unique_ptr<RangeCopier> copier;
  };

  // False once a step has failed: nothing more is done.
  bool Send(Step step) {
    std::unique_lock<std::mutex> lock(mutex_);
    room_.wait(lock, [this] { return failed_ || queue_.size() < kMaxQueued; });
    if (failed_) return false;
    queue_.push_back(std::move(step));
    const bool wake = queue_.size() == kWakeAt;
    lock.unlock();
    if (wake) ready_.notify_one();
    return true;
  }

  void Run() {
    std::map<uint64_t, OpenPart> open;
    std::deque<Step> batch;
    for (;;) {
      {
        std::unique_lock<std::mutex> lock(mutex_);
        ready_.wait(lock, [this] { return closing_ || !queue_.empty(); });
        if (queue_.empty()) break;
        batch.swap(queue_);
      }
      room_.notify_one();
      for (Step& step : batch) {
        if (!Do(step, open)) {
          {
            std::lock_guard<std::mutex> lock(mutex_);
            failed_ = true;
            queue_.clear();
          }
          room_.notify_one();
          return;  // the parts still open go with their temporaries
        }
      }
      batch.clear();
    }
  }

  bool Do(Step& step, std::map<uint64_t, OpenPart>& open) {
    if (step.kind == Step::Kind::Open) {
      OpenPart& part = open[step.part];
      if (!part.file.Create(dir_, step.name)) return Failed(step.name);
      part.copier = std::make_unique<RangeCopier>(in_, part.file.fd());
      return true;
    }
    auto it = open.find(step.part);
    OpenPart& part = it->second;
    switch (step.kind) {
      case Step::Kind::Copy:
        if (!part.copier->Copy(step.offset, step.size)) return Failed(part.file.finalName());
        return true;
      case Step::Kind::Commit:
        if (!part.file.Commit(false)) return Failed(part.file.finalName());
        open.erase(it);
        return true;
      case Step::Kind::Discard:
      case Step::Kind::Open:
        break;
    }
    open.erase(it);
    return true;
  }

  bool Failed(const std::string& name) {
    failedErrno = errno;
    failedName = name;
    return false;
  }

  int dir_;
  std::string base_;
  const PageReader& reader_;
  int in_;
  uint64_t nextId_ = 0;
  std::mutex mutex_;
  std::condition_variable ready_;  // steps queued, or closing
  std::condition_variable room_;   // room in the queue, or failed
  std::deque<Step> queue_;
  bool closing_ = false;
  bool failed_ = false;
  std::thread thread_;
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
  SplitResult result;
  PartOutcome outcome;
  CopyingPartFactory copying(dir.get(), base, reader, in.get());
  if (S_ISREG(st.st_mode) && ::lseek(in.get(), 0, SEEK_CUR) == 0 && copying.Start()) {
    result = SplitChain(reader, copying);
    copying.Close();
    // A step that failed came before whatever stopped the reading.
    if (copying.WriterFailed()) result.status = SplitResult::Status::OutputError;
    outcome = copying;
  } else {
    PartFactory factory(dir.get(), base);
    result = SplitChain(reader, factory);
    outcome = factory;
  }
  switch (result.status) {
    case SplitResult::Status::ReadError:
      return Fail("cannot read " + input, std::strerror(result.readErrno));
    case SplitResult::Status::OutputError:
      return Fail("cannot write " + shownFolder + outcome.failedName, std::strerror(outcome.failedErrno));
    case SplitResult::Status::TooManyStreams:
      return Fail(input, "more than " + std::to_string(kMaxStreamsPerLink) + " streams in one link");
    case SplitResult::Status::Ok:
      break;
  }
  if (result.streams == 0) return Fail(input, "no Ogg data");
  if (!outcome.firstIncomplete.empty())
    return Fail(input, "a stream ends without its last page, " + outcome.firstIncomplete + " not written");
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
