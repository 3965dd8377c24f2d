// Page-level reading and writing of Ogg bitstreams (RFC 3533) on top of libogg,
// shared by the splitter, the voice-pack tool and their fuzz targets.
#pragma once

#include <ogg/ogg.h>

#include <cstdint>
#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace oggtools {

// Owns a file descriptor.
class Fd {
 public:
  Fd() = default;
  explicit Fd(int fd) : fd_(fd) {}
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  Fd(Fd&& other) noexcept : fd_(other.release()) {}
  Fd& operator=(Fd&& other) noexcept;
  ~Fd();
  int get() const { return fd_; }
  int release();
  // Closes now and reports whether the close succeeded (errno set otherwise).
  bool close();

 private:
  int fd_ = -1;
};

// Where a PageReader gets its bytes.
class ByteSource {
 public:
  virtual ~ByteSource() = default;
  // Fills up to size bytes; returns the count, 0 at the end, -1 on error (errno set).
  virtual long Read(char* buffer, long size) = 0;
};

class FdSource : public ByteSource {
 public:
  explicit FdSource(int fd) : fd_(fd) {}
  long Read(char* buffer, long size) override;

 private:
  int fd_;
};

class MemorySource : public ByteSource {
 public:
  MemorySource(const uint8_t* data, size_t size) : data_(data), size_(size) {}
  long Read(char* buffer, long size) override;

 private:
  const uint8_t* data_;
  size_t size_;
  size_t pos_ = 0;
};

// Lends a page reader the buffers it reads into, for a reader whose pages are
// still used after its next call: a buffer handed back is never read into
// again by the reader, and its pages stay as they are until the lender reuses it.
class BufferLender {
 public:
  virtual ~BufferLender() = default;
  // Bytes in each buffer; at least twice PageReader::kMaxPage.
  virtual size_t BufferSize() const = 0;
  // A buffer to read into next; may wait until one is free again.
  virtual unsigned char* Borrow() = 0;
  // The reader is done with the buffer.
  virtual void HandBack(unsigned char* buffer) = 0;
};

// Finds the valid pages of a byte source the way libogg's sync layer does:
// bytes that do not belong to a page with a good checksum are skipped, the
// search for the next page going on from the next 'O' after a failed start.
// Memory stays bounded by the buffer, whatever the input size.
class PageReader {
 public:
  enum class Result { Page, End, ReadError };

  // The largest page: a full segment table and 255 segments of 255 bytes.
  static constexpr size_t kMaxPage = 27 + 255 + 255 * 255;
  static constexpr size_t kDefaultBuffer = size_t{1} << 18;

  // buffer: bytes held at most (at least twice kMaxPage is used); reads ask
  // for whatever part of it is free.
  explicit PageReader(ByteSource& source, size_t buffer = kDefaultBuffer);
  // Reads into the lender's buffers: what is left of a buffer moves to the
  // next one, and every page returned keeps its place.
  PageReader(ByteSource& source, BufferLender& lender);
  PageReader(const PageReader&) = delete;
  PageReader& operator=(const PageReader&) = delete;
  ~PageReader();

  // The page is writable, and stays valid until the next call (with a
  // lender: until its buffer is reused).
  Result Next(ogg_page& page);

  // Offset in the input of the page last returned.
  uint64_t PageOffset() const { return pageOffset_; }
  // Bytes skipped right before the page last returned (or before the end).
  uint64_t SkippedBefore() const { return skippedBefore_; }
  // All bytes skipped so far, the incomplete tail at the end included.
  uint64_t SkippedTotal() const { return skippedTotal_; }
  // Bytes consumed so far.
  uint64_t Consumed() const { return consumed_; }

 private:
  enum class Scan { Page, Skipped, NeedMore };
  Scan ScanAt(ogg_page& page);
  void Skip(size_t count);
  // Reads more, first moving what is left to the front of the buffer (or of
  // the next one) when little room is left; false on a read error.
  bool Fill();

  ByteSource& source_;
  BufferLender* lender_ = nullptr;
  std::unique_ptr<unsigned char[]> own_;  // the buffer, without a lender
  unsigned char* data_ = nullptr;
  size_t capacity_ = 0;
  size_t begin_ = 0;  // first byte not yet consumed
  size_t end_ = 0;    // end of the bytes read
  uint64_t consumed_ = 0;
  uint64_t pageOffset_ = 0;
  uint64_t skippedBefore_ = 0;
  uint64_t skippedTotal_ = 0;
  bool ended_ = false;
};

// Gives the page another stream serial number and recomputes its checksum.
void SetPageSerial(ogg_page& page, uint32_t serial);
uint32_t PageSerial(const ogg_page& page);

// Writes the whole page; false with errno set on failure.
bool WritePage(int fd, const ogg_page& page);
// Writes all of size bytes; false with errno set on failure.
bool WriteAll(int fd, const void* data, size_t size);

// Collects pages for one file and writes them in blocks of its capacity, so
// that a stream of small pages costs few system calls.
class PageWriter {
 public:
  explicit PageWriter(int fd, size_t capacity = 1 << 16) : fd_(fd), capacity_(capacity) {}
  PageWriter(const PageWriter&) = delete;
  PageWriter& operator=(const PageWriter&) = delete;
  // False with errno set when a write fails.
  bool Write(const ogg_page& page);
  // Bytes that are not a page (a record head, padding).
  bool WriteBytes(const void* data, size_t size);
  bool Flush();

 private:
  int fd_;
  size_t capacity_;
  std::vector<unsigned char> buffer_;
};

// True when the packet data begins a Vorbis identification header that is
// plausible: version 0, at least one channel, a non-zero rate, framing bit.
bool IsVorbisIdHeader(const unsigned char* data, long size);

// One logical stream of a chained file: the link it belongs to (from 1) and its
// place among the streams of that link (from 1).
struct StreamInfo {
  int link = 0;
  int index = 0;
  uint32_t serial = 0;
};

// Receives the pages of one logical stream.
class StreamOutput {
 public:
  virtual ~StreamOutput() = default;
  virtual bool Write(const ogg_page& page) = 0;
  // complete: the stream ended with its last page (EOS).
  virtual bool Finish(bool complete) = 0;
};

class OutputFactory {
 public:
  virtual ~OutputFactory() = default;
  // Null when the output cannot be made; the splitter stops.
  virtual std::unique_ptr<StreamOutput> Open(const StreamInfo& info) = 0;
};

struct SplitResult {
  enum class Status { Ok, ReadError, OutputError, TooManyStreams };
  Status status = Status::Ok;
  int streams = 0;          // streams begun
  int incomplete = 0;       // streams that had no last page
  uint64_t orphanPages = 0; // pages of no begun stream, left out
  uint64_t skippedBytes = 0;
  int readErrno = 0;
};

// The most streams that may be open at once within one link.
inline constexpr int kMaxStreamsPerLink = 64;

// Splits a chained, possibly multiplexed, Ogg file into its logical streams.
// A link starts with its BOS pages; a BOS page after data pages of the current
// link, or after all its streams have ended, or with a serial already in use
// in the link, starts the next link. Streams are finished as soon as their
// last page is written, so at most the streams of one link are open.
SplitResult SplitChain(PageReader& reader, OutputFactory& factory);

// Outcome of reading one Ogg Vorbis stream.
struct StreamCheck {
  enum class Status { Ok, Invalid, ReadError, OutputError };
  Status status = Status::Ok;
  std::string reason;  // for Invalid and ReadError
};

// Reads exactly one complete Ogg Vorbis stream: first page BOS with a Vorbis
// identification header, one serial number, page numbers without gaps, valid
// checksums, last page EOS, and nothing before, between or after the pages.
// Each accepted page goes to onPage (which may change it); onPage returning
// false stops with OutputError.
StreamCheck ReadVorbisStream(PageReader& reader, const std::function<bool(ogg_page&)>& onPage);

}  // namespace oggtools
