// The layout of a voice pack (.chk) as navigation devices read it, and a
// survey of any pack: its Ogg streams found page by page, and whether the
// index in front of them agrees with those pages.
//
// The device layout, all numbers unsigned 32-bit big-endian:
//   byte 0      the number of prompts, 59
//   byte 4      60 offsets: offset k (k = 0 to 58) is where record k starts,
//               offset 59 is the length of the file; record 0 starts at 244
//   a record    a 16-byte head, the prompt's complete Ogg stream, then zero
//               bytes up to the next multiple of 4. The head holds
//               0x01000000 + (record length - 4) / 4, then 1, then 8, then
//               the length of the Ogg stream in bytes.
// Read page by page, such a file is the chained Ogg stream of its prompts.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace oggtools {

inline constexpr uint32_t kPackPrompts = 59;
inline constexpr uint32_t kPackOffsets = kPackPrompts + 1;
inline constexpr uint64_t kPackIndexBytes = 4 + 4 * kPackOffsets;  // 244
inline constexpr uint64_t kRecordHeadBytes = 16;
inline constexpr uint32_t kRecordTag = 0x01000000;
// The head's first word keeps the record length, in 4-byte words, below the tag.
inline constexpr uint64_t kMaxRecordBytes = 4 + 4 * uint64_t{kRecordTag - 1};

void PutBigEndian32(unsigned char* at, uint32_t value);
uint32_t GetBigEndian32(const unsigned char* at);

// Record length for a stream: head, stream, padding to a multiple of 4.
inline uint64_t RecordBytes(uint64_t streamBytes) { return (kRecordHeadBytes + streamBytes + 3) & ~uint64_t{3}; }
// The 16-byte head of a record of recordBytes holding streamBytes of Ogg data.
void MakeRecordHead(unsigned char head[16], uint64_t recordBytes, uint64_t streamBytes);

// Random access to a file's bytes.
class FileView {
 public:
  virtual ~FileView() = default;
  virtual uint64_t Size() const = 0;
  // Reads up to size bytes at offset; the count, 0 past the end, -1 on error (errno set).
  virtual long ReadAt(uint64_t offset, unsigned char* buffer, size_t size) = 0;
};

class FdView : public FileView {
 public:
  FdView(int fd, uint64_t size) : fd_(fd), size_(size) {}
  uint64_t Size() const override { return size_; }
  long ReadAt(uint64_t offset, unsigned char* buffer, size_t size) override;

 private:
  int fd_;
  uint64_t size_;
};

class MemoryView : public FileView {
 public:
  MemoryView(const uint8_t* data, size_t size) : data_(data), size_(size) {}
  uint64_t Size() const override { return size_; }
  long ReadAt(uint64_t offset, unsigned char* buffer, size_t size) override;

 private:
  const uint8_t* data_;
  size_t size_;
};

// One logical stream of a pack, as its pages show it.
struct PackStream {
  uint64_t start = 0;        // offset of its first page
  uint64_t end = 0;          // offset right after its last page
  uint64_t bytes = 0;        // bytes of its pages
  uint32_t serial = 0;
  bool complete = false;     // ended with its last page
  bool vorbis = false;       // first packet is a Vorbis identification header
  int channels = 0;          // from that header
  uint32_t rate = 0;
  int64_t lastGranule = -1;  // of its last page that has one
  // Its pages lie one after another, nothing else between them.
  bool Contiguous() const { return end - start == bytes; }
};

struct PackSurvey {
  enum class Status { Ok, ReadError };
  enum class Index { None, Agrees, Disagrees };
  Status status = Status::Ok;
  int readErrno = 0;
  // Streams in the order their first pages come; at most kMaxListed are
  // listed, streamCount counts them all.
  static constexpr size_t kMaxListed = 1024;
  std::vector<PackStream> streams;
  uint64_t streamCount = 0;
  uint64_t skippedBytes = 0;  // bytes that are not part of any valid page
  bool tooManyInLink = false; // more streams at once than the splitter takes
  Index index = Index::None;
  std::string indexProblem;   // for Disagrees: the first thing found wrong
  int problemRecord = -1;     // the record it concerns (from 0), or -1
};

// Reads the whole file by its Ogg pages, then, when bytes come before the
// first page, reads them as the device index and checks every offset and
// record head against the streams found. The file is untrusted: nothing is
// allocated or read on the word of its numbers.
PackSurvey SurveyPack(FileView& file);

}  // namespace oggtools
