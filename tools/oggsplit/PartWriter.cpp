#include "PartWriter.h"

#include "Catalogue.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <new>

namespace oggtools {

namespace {

// The reader's buffers: one being read into, the others waiting for their
// pages to be written. Four of 512 KiB fill one huge page (below).
constexpr size_t kBufferSize = size_t{1} << 19;
constexpr size_t kBuffers = 4;
static_assert(kBufferSize >= 2 * PageReader::kMaxPage);
// The buffers lie in one block, aligned so that the kernel may back it with
// a single huge page: copying into and out of them then costs far fewer TLB
// misses (about 5 % of the split's time on a virtual machine).
constexpr size_t kBlockAlign = size_t{2} << 20;
constexpr size_t kBlockSize = (kBuffers * kBufferSize + kBlockAlign - 1) / kBlockAlign * kBlockAlign;
// A part's pages are handed to the writer thread in pieces of about this size.
constexpr size_t kFlushBytes = size_t{1} << 19;
constexpr size_t kMaxSpans = 64;
static_assert(kMaxSpans <= kMaxGatheredSlices);
// Commands, and writes among them, kept back before they are handed over:
// each hand-over costs a lock and possibly a wake-up of the writer thread.
constexpr size_t kBatch = 64;
constexpr size_t kWritesPerHandOver = 4;
// Unnamed files the writer thread makes ahead while it waits for work, so
// that the reading thread, the busier one, seldom has to create a part's file.
constexpr size_t kSpareFiles = 8;

// Writes all the bytes; false with errno set on failure.
bool WritevAll(int fd, iovec* parts, size_t count) {
  while (count > 0) {
    const ssize_t n = WriteGathered(fd, parts, static_cast<int>(count));
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    auto done = static_cast<size_t>(n);
    while (count > 0 && done >= parts->iov_len) {
      done -= parts->iov_len;
      ++parts;
      --count;
    }
    if (count > 0) {
      parts->iov_base = static_cast<char*>(parts->iov_base) + done;
      parts->iov_len -= done;
    }
  }
  return true;
}

}  // namespace

void PartWriter::FreeBlock::operator()(unsigned char* block) const { FreeAligned(block); }

struct PartWriter::Buffer {
  explicit Buffer(unsigned char* d) : data(d) {}
  unsigned char* const data;
  // The reader's hold while it reads into the buffer, and one per span.
  std::atomic<int> holds{0};
};

struct PartWriter::Part {
  explicit Part(std::string n) : name(std::move(n)) {}
  const std::string name;
  // Used by the calling thread only.
  std::vector<Span> pending;
  size_t pendingBytes = 0;
  // Set up by the calling thread before the Open command, then used by the
  // writer thread only.
  AtomicFile file;
  int createErrno = 0;
  // Used by the writer thread only.
  bool created = false;
};

PartWriter::PartWriter(int dirFd) : dir_(dirFd) {
  block_.reset(static_cast<unsigned char*>(AllocateAligned(kBlockAlign, kBlockSize)));
  if (!block_) throw std::bad_alloc();
  PreferHugePages(block_.get(), kBlockSize);  // a hint; without it, small pages
  thread_ = std::thread(&PartWriter::Run, this);
}

PartWriter::~PartWriter() { Finish(); }

const std::string& PartWriter::NameOf(const Part* part) { return part->name; }

PartWriter::Part* PartWriter::Open(std::string name) {
  Part* part = new Part(std::move(name));
  // The part's file is one the writer thread made ahead or else made here;
  // a failure is reported in turn with the commands before it.
  if (!Failed()) {
    Fd spare;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      if (!spares_.empty()) {
        spare = std::move(spares_.back());
        spares_.pop_back();
      }
    }
    if (spare.get() >= 0)
      part->file.Adopt(dir_, part->name, std::move(spare));
    else if (!part->file.Create(dir_, part->name))
      part->createErrno = errno;
  }
  openParts_.push_back(part);
  Send({Command::Kind::Open, part, {}});
  return part;
}

void PartWriter::Append(Part* part, const ogg_page& page) {
  auto add = [&](unsigned char* bytes, long size) {
    if (size <= 0) return;
    const auto length = static_cast<size_t>(size);
    part->pendingBytes += length;
    if (!part->pending.empty()) {
      iovec& last = part->pending.back().bytes;
      if (static_cast<unsigned char*>(last.iov_base) + last.iov_len == bytes &&
          BufferOf(bytes) == part->pending.back().buffer) {
        last.iov_len += length;
        return;
      }
    }
    Buffer* buffer = BufferOf(bytes);
    buffer->holds.fetch_add(1, std::memory_order_relaxed);
    part->pending.push_back({{bytes, length}, buffer});
  };
  add(page.header, page.header_len);
  add(page.body, page.body_len);
  if (part->pendingBytes >= kFlushBytes || part->pending.size() + 2 > kMaxSpans) Flush(part);
}

void PartWriter::Commit(Part* part) {
  Flush(part);
  openParts_.erase(std::find(openParts_.begin(), openParts_.end(), part));
  Send({Command::Kind::Commit, part, {}});
}

void PartWriter::Discard(Part* part) {
  for (const Span& span : part->pending) Release(span.buffer);
  part->pending.clear();
  openParts_.erase(std::find(openParts_.begin(), openParts_.end(), part));
  Send({Command::Kind::Discard, part, {}});
}

bool PartWriter::Finish() {
  if (!finished_) {
    Send({Command::Kind::Stop, nullptr, {}});
    HandOver();
    thread_.join();
    finished_ = true;
  }
  return !Failed();
}

size_t PartWriter::BufferSize() const { return kBufferSize; }

unsigned char* PartWriter::Borrow() {
  std::unique_lock<std::mutex> lock(mutex_);
  Buffer* buffer = nullptr;
  if (free_.empty() && buffers_.size() < kBuffers) {
    buffers_.push_back(std::make_unique<Buffer>(block_.get() + buffers_.size() * kBufferSize));
    buffer = buffers_.back().get();
  } else {
    if (free_.empty()) {
      // Buffers come free as their pages are written: the writer thread
      // gets every page still kept back.
      lock.unlock();
      for (Part* part : openParts_) Flush(part);
      HandOver();
      lock.lock();
      returned_.wait(lock, [this] { return !free_.empty(); });
    }
    buffer = free_.back();
    free_.pop_back();
  }
  buffer->holds.store(1, std::memory_order_relaxed);
  return buffer->data;
}

void PartWriter::HandBack(unsigned char* data) {
  Buffer* buffer = BufferOf(data);
  // No part keeps pages of this buffer back: it comes free once they are written.
  for (Part* part : openParts_) {
    const bool holds = std::any_of(part->pending.begin(), part->pending.end(),
                                   [buffer](const Span& span) { return span.buffer == buffer; });
    if (holds) Flush(part);
  }
  HandOver();
  Release(buffer);
}

PartWriter::Buffer* PartWriter::BufferOf(const unsigned char* p) {
  const size_t index = p >= block_.get() ? static_cast<size_t>(p - block_.get()) / kBufferSize : kBuffers;
  if (index < buffers_.size()) return buffers_[index].get();
  std::fprintf(stderr, "oggsplit: %s\n", Tr("una pagina che non era stata letta nei buffer della scrittura"));
  std::abort();
}

void PartWriter::Release(Buffer* buffer) {
  if (buffer->holds.fetch_sub(1, std::memory_order_acq_rel) != 1) return;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    free_.push_back(buffer);
  }
  returned_.notify_one();
}

void PartWriter::Send(Command command) {
  if (command.kind == Command::Kind::Write) ++outboxWrites_;
  outbox_.push_back(std::move(command));
  if (outbox_.size() >= kBatch || outboxWrites_ >= kWritesPerHandOver) HandOver();
}

void PartWriter::HandOver() {
  if (outbox_.empty()) return;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    for (Command& command : outbox_) queue_.push_back(std::move(command));
  }
  outbox_.clear();
  outboxWrites_ = 0;
  queued_.notify_one();
}

void PartWriter::Flush(Part* part) {
  if (part->pending.empty()) return;
  Send({Command::Kind::Write, part, std::move(part->pending)});
  part->pending.clear();
  part->pendingBytes = 0;
}

void PartWriter::Run() {
  // Told apart from the reading thread in top and perf.
  NameThread("oggsplit-write");
  std::vector<Command> batch;
  bool makeSpares = true;
  for (;;) {
    {
      std::unique_lock<std::mutex> lock(mutex_);
      while (queue_.empty()) {
        if (makeSpares && spares_.size() < kSpareFiles && !Failed()) {
          lock.unlock();
          Fd spare = AtomicFile::CreateUnnamed(dir_);
          lock.lock();
          // Where none can be made, the reading thread's own attempt says why.
          if (spare.get() < 0)
            makeSpares = false;
          else
            spares_.push_back(std::move(spare));
          continue;
        }
        queued_.wait(lock);
      }
      batch.swap(queue_);
    }
    for (Command& command : batch) {
      if (command.kind == Command::Kind::Stop) return;
      Execute(command);
    }
    batch.clear();
  }
}

void PartWriter::Execute(Command& command) {
  Part* part = command.part;
  switch (command.kind) {
    case Command::Kind::Open:
      if (part->createErrno != 0)
        Fail(part->name, part->createErrno);
      else if (!Failed())
        part->created = true;
      return;
    case Command::Kind::Write: {
      if (!Failed() && part->created) {
        std::vector<iovec> parts;
        parts.reserve(command.spans.size());
        for (const Span& span : command.spans) parts.push_back(span.bytes);
        if (!WritevAll(part->file.fd(), parts.data(), parts.size())) Fail(part->name, errno);
      }
      for (const Span& span : command.spans) Release(span.buffer);
      return;
    }
    case Command::Kind::Commit:
      if (!Failed() && part->created && !part->file.Commit(false)) Fail(part->name, errno);
      delete part;  // an uncommitted temporary goes with it
      return;
    case Command::Kind::Discard:
      delete part;
      return;
    case Command::Kind::Stop:
      return;
  }
}

void PartWriter::Fail(const std::string& name, int err) {
  if (Failed()) return;
  failedName_ = name;
  failedErrno_ = err;
  failed_.store(true, std::memory_order_release);
}

}  // namespace oggtools
