// Feeds arbitrary bytes, in reads of arbitrary sizes, through the page reader
// and the chain split. The reader must find exactly the pages, and skip exactly
// the bytes, that libogg's sync layer does; the outputs must receive whole
// streams in order.
#include "OggPages.h"

#include <ogg/ogg.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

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

// What a reader reports for one page, or (page_len 0) for the end.
struct Found {
  uint64_t offset;
  long header_len;
  long body_len;
  uint64_t skipped_before;
  bool operator==(const Found& o) const {
    return offset == o.offset && header_len == o.header_len && body_len == o.body_len &&
           skipped_before == o.skipped_before;
  }
};

// libogg's sync layer over the whole input, fed in reads of `step` bytes.
std::vector<Found> ReferencePages(const uint8_t* data, size_t size, size_t step) {
  std::vector<Found> found;
  ogg_sync_state sync;
  ogg_sync_init(&sync);
  size_t fed = 0;
  uint64_t consumed = 0;
  uint64_t skipped = 0;
  for (;;) {
    ogg_page page;
    const long n = ogg_sync_pageseek(&sync, &page);
    if (n > 0) {
      found.push_back({consumed, page.header_len, page.body_len, skipped});
      consumed += static_cast<uint64_t>(n);
      skipped = 0;
      continue;
    }
    if (n < 0) {
      consumed += static_cast<uint64_t>(-n);
      skipped += static_cast<uint64_t>(-n);
      continue;
    }
    if (fed == size) break;
    const size_t chunk = size - fed < step ? size - fed : step;
    char* buffer = ogg_sync_buffer(&sync, static_cast<long>(chunk));
    Require(buffer != nullptr);
    std::memcpy(buffer, data + fed, chunk);
    ogg_sync_wrote(&sync, static_cast<long>(chunk));
    fed += chunk;
  }
  found.push_back({size, 0, 0, skipped + (size - consumed)});
  ogg_sync_clear(&sync);
  return found;
}

void CheckReaderAgainstLibogg(const uint8_t* data, size_t size, size_t step, size_t buffer) {
  const std::vector<Found> expected = ReferencePages(data, size, 4096);
  ChoppySource source(data, size, step);
  oggtools::PageReader reader(source, buffer);
  std::vector<Found> got;
  ogg_page page;
  for (;;) {
    const oggtools::PageReader::Result r = reader.Next(page);
    Require(r != oggtools::PageReader::Result::ReadError);
    if (r == oggtools::PageReader::Result::End) break;
    got.push_back({reader.PageOffset(), page.header_len, page.body_len, reader.SkippedBefore()});
    Require(page.header == data + reader.PageOffset() ||
            std::memcmp(page.header, data + reader.PageOffset(), static_cast<size_t>(page.header_len)) == 0);
    Require(std::memcmp(page.body, data + reader.PageOffset() + static_cast<uint64_t>(page.header_len),
                        static_cast<size_t>(page.body_len)) == 0);
  }
  got.push_back({reader.Consumed(), 0, 0, reader.SkippedBefore()});
  Require(got == expected);
}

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
  // The smallest buffer the reader takes, so that pages cross its refills.
  CheckReaderAgainstLibogg(data, size, step, 0);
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
