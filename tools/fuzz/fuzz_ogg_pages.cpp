// Feeds arbitrary bytes, in reads of arbitrary sizes, through the page reader
// and the chain split, and checks what the outputs receive.
#include "OggPages.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>

namespace {

void Require(bool condition) {
  if (!condition) std::abort();
}

// Hands out the input in short reads whose sizes come from the input itself.
class ChoppySource : public oggtools::ByteSource {
 public:
  ChoppySource(const uint8_t* data, size_t size, size_t step) : data_(data), size_(size), step_(step) {}
  long Read(char* buffer, long size) override {
    size_t n = size_ - pos_;
    if (n > step_) n = step_;
    if (n > static_cast<size_t>(size)) n = static_cast<size_t>(size);
    if (n > 0) std::memcpy(buffer, data_ + pos_, n);
    pos_ += n;
    return static_cast<long>(n);
  }

 private:
  const uint8_t* data_;
  size_t size_;
  size_t step_;
  size_t pos_ = 0;
};

struct Counts {
  int opened = 0;
  int finished = 0;
  int incomplete = 0;
  int lastLink = 0;
  uint64_t pageBytes = 0;
};

class CheckedOutput : public oggtools::StreamOutput {
 public:
  CheckedOutput(Counts& counts, const oggtools::StreamInfo& info) : counts_(counts), info_(info) {}
  ~CheckedOutput() override = default;

  bool Write(const ogg_page& page) override {
    Require(!finished_);
    Require(oggtools::PageSerial(page) == info_.serial);
    // The first page of a stream is its BOS page, and no later one is.
    Require((pages_ == 0) == (ogg_page_bos(&page) != 0));
    Require(page.header_len >= 27 && page.header_len <= 27 + 255 && page.body_len <= 255 * 255);
    Require(std::memcmp(page.header, "OggS", 4) == 0);
    ++pages_;
    counts_.pageBytes += static_cast<uint64_t>(page.header_len + page.body_len);
    return true;
  }

  bool Finish(bool complete) override {
    Require(!finished_);
    Require(pages_ > 0);
    finished_ = true;
    ++counts_.finished;
    if (!complete) ++counts_.incomplete;
    return true;
  }

 private:
  Counts& counts_;
  oggtools::StreamInfo info_;
  long pages_ = 0;
  bool finished_ = false;
};

class CheckedFactory : public oggtools::OutputFactory {
 public:
  explicit CheckedFactory(Counts& counts) : counts_(counts) {}
  std::unique_ptr<oggtools::StreamOutput> Open(const oggtools::StreamInfo& info) override {
    // Links count up from 1 without gaps; streams count from 1 in their link.
    Require(info.link == counts_.lastLink || info.link == counts_.lastLink + 1);
    Require(info.index >= 1 && info.index <= oggtools::kMaxStreamsPerLink);
    if (info.link != counts_.lastLink) Require(info.index == 1);
    counts_.lastLink = info.link;
    ++counts_.opened;
    return std::make_unique<CheckedOutput>(counts_, info);
  }

 private:
  Counts& counts_;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  // The last byte picks the read size; the whole input is read.
  const size_t step = 1 + static_cast<size_t>(data[size - 1]) * 97;
  ChoppySource source(data, size, step);
  oggtools::PageReader reader(source);
  Counts counts;
  CheckedFactory factory(counts);
  const oggtools::SplitResult result = oggtools::SplitChain(reader, factory);
  Require(result.streams == counts.opened);
  if (result.status == oggtools::SplitResult::Status::Ok) {
    Require(counts.finished == counts.opened);
    Require(result.incomplete == counts.incomplete);
    // Every byte was either part of a page or skipped.
    Require(reader.Consumed() == size);
  } else {
    Require(result.status == oggtools::SplitResult::Status::TooManyStreams);
  }
  return 0;
}
