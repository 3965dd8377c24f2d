/*
 * Turns a byte source into checked Ogg pages and carries them to files or callbacks.
 * PageReader::Next alternates between ScanAt, which judges the bytes from begin_ to end_, and
 * Fill, which appends more behind them; a returned page points into that buffer. SplitChain and
 * ReadVorbisStream both pull from Next: the first sorts pages by serial into outputs, link by
 * link, the second stops at the first departure from one complete stream. PageWriter gathers
 * outgoing pages and needs a final Flush, as its destructor writes nothing.
 */
#include "OggPages.h"

#include "Catalogue.h"
#include "SystemReason.h"
#include "OggCrc.h"
#include "System.h"

#include <cerrno>
#include <cstring>
#include <unistd.h>

namespace oggtools {

// Without the self check, a self-move would close the descriptor and then keep its dead number.
Fd& Fd::operator=(Fd&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0) CloseFile(fd_);
    fd_ = other.release();
  }
  return *this;
}

Fd::~Fd() {
  if (fd_ >= 0) CloseFile(fd_);
}

int Fd::release() {
  int fd = fd_;
  fd_ = -1;
  return fd;
}

// The descriptor is given up before the close, so the destructor does not close the same number
// again, even after a failed close.
bool Fd::close() {
  if (fd_ < 0) return true;
  int fd = release();
  return CloseFile(fd);
}

long FdSource::Read(char* buffer, long size) {
  for (;;) {
    ssize_t n = ::read(fd_, buffer, static_cast<size_t>(size));
    if (n >= 0) return static_cast<long>(n);
    if (errno != EINTR) return -1;
  }
}

long MemorySource::Read(char* buffer, long size) {
  size_t n = size_ - pos_;
  if (n > static_cast<size_t>(size)) n = static_cast<size_t>(size);
  // At the end n is 0 and memcpy is left out, as data_ may be null for an empty input.
  if (n > 0) std::memcpy(buffer, data_ + pos_, n);
  pos_ += n;
  return static_cast<long>(n);
}

// The least capacity is two largest pages, 130614 bytes, so that an incomplete page moved to the
// front leaves at least half of the buffer free.
PageReader::PageReader(ByteSource& source, size_t buffer)
    : source_(source), capacity_(buffer < 2 * kMaxPage ? 2 * kMaxPage : buffer) {
  // Left uninitialised: only bytes read into it are ever looked at.
  own_.reset(new unsigned char[capacity_]);
  data_ = own_.get();
}

PageReader::PageReader(ByteSource& source, BufferLender& lender)
    : source_(source), lender_(&lender), data_(lender.Borrow()), capacity_(lender.BufferSize()) {}

PageReader::~PageReader() {
  if (lender_) lender_->HandBack(data_);
}

void PageReader::Skip(size_t count) {
  begin_ += count;
  consumed_ += count;
  skippedBefore_ += count;
  skippedTotal_ += count;
}

// Looks at the bytes from begin_: a whole page with a good checksum is
// returned; bytes that cannot start one are skipped up to the next 'O'; a
// start that may still become a page asks for more bytes.
PageReader::Scan PageReader::ScanAt(ogg_page& page) {
  const size_t available = end_ - begin_;
  if (available < 27) return Scan::NeedMore;
  unsigned char* p = data_ + begin_;
  if (std::memcmp(p, "OggS", 4) == 0) {
    // Byte 26 counts the segments, and the table behind it holds their sizes, whose sum is the
    // body length. One segment of 30 gives a header of 28 and a body of 30, so 58 bytes must be
    // present before the checksum can be computed.
    const size_t headerLen = 27 + size_t{p[26]};
    if (available < headerLen) return Scan::NeedMore;
    size_t bodyLen = 0;
    for (size_t i = 27; i < headerLen; ++i) bodyLen += p[i];
    if (available < headerLen + bodyLen) return Scan::NeedMore;
    const uint32_t stored = static_cast<uint32_t>(p[22]) | static_cast<uint32_t>(p[23]) << 8 |
                            static_cast<uint32_t>(p[24]) << 16 | static_cast<uint32_t>(p[25]) << 24;
    if (OggPageCrc(p, headerLen, p + headerLen, bodyLen) == stored) {
      page.header = p;
      page.header_len = static_cast<long>(headerLen);
      page.body = p + headerLen;
      page.body_len = static_cast<long>(bodyLen);
      pageOffset_ = consumed_;
      begin_ += headerLen + bodyLen;
      consumed_ += headerLen + bodyLen;
      return Scan::Page;
    }
  }
  // The search starts one byte further on, so a failed start still makes progress, and a true page
  // inside the rejected bytes can be found.
  const void* next = std::memchr(p + 1, 'O', available - 1);
  Skip(next ? static_cast<size_t>(static_cast<const unsigned char*>(next) - p) : available);
  return Scan::Skipped;
}

bool PageReader::Fill() {
  // At least a quarter of the buffer is free after this step, so the read below never asks for 0
  // bytes, whose answer would pass for the end of the input. The default 262144 bytes move once
  // fewer than 65536 are free.
  if (capacity_ - end_ < capacity_ / 4) {
    const size_t left = end_ - begin_;
    if (lender_) {
      // The old buffer is still held while the next is borrowed, so a lender needs at least two
      // buffers for one reader.
      unsigned char* next = lender_->Borrow();
      std::memcpy(next, data_ + begin_, left);
      lender_->HandBack(data_);
      data_ = next;
    } else {
      std::memmove(data_, data_ + begin_, left);
    }
    begin_ = 0;
    end_ = left;
  }
  const long got = source_.Read(reinterpret_cast<char*>(data_ + end_), static_cast<long>(capacity_ - end_));
  if (got < 0) return false;
  if (got == 0)
    ended_ = true;
  else
    end_ += static_cast<size_t>(got);
  return true;
}

PageReader::Result PageReader::Next(ogg_page& page) {
  skippedBefore_ = 0;
  for (;;) {
    switch (ScanAt(page)) {
      case Scan::Page: return Result::Page;
      case Scan::Skipped: continue;
      case Scan::NeedMore: break;
    }
    if (ended_) break;
    if (!Fill()) return Result::ReadError;
  }
  // Whatever is left cannot become a page any more.
  Skip(end_ - begin_);
  begin_ = end_ = 0;
  return Result::End;
}

uint32_t PageSerial(const ogg_page& page) { return static_cast<uint32_t>(ogg_page_serialno(&page)); }

void SetPageSerial(ogg_page& page, uint32_t serial) {
  // The serial goes in first, lowest byte at 14, because the checksum computed next covers it.
  for (int i = 0; i < 4; ++i) page.header[14 + i] = static_cast<unsigned char>(serial >> (8 * i));
  const uint32_t crc = OggPageCrc(page.header, static_cast<size_t>(page.header_len), page.body,
                                  static_cast<size_t>(page.body_len));
  for (int i = 0; i < 4; ++i) page.header[22 + i] = static_cast<unsigned char>(crc >> (8 * i));
}

bool WriteAll(int fd, const void* data, size_t size) {
  const char* p = static_cast<const char*>(data);
  while (size > 0) {
    ssize_t n = WriteSome(fd, p, size);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    p += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

// Header and body go out in one gathered write, and a short write resumes where it stopped. With
// 28 and 30 bytes and 40 written, the header is done and the next call writes the last 18 of the
// body.
bool WritePage(int fd, const ogg_page& page) {
  iovec parts[2] = {{page.header, static_cast<size_t>(page.header_len)},
                    {page.body, static_cast<size_t>(page.body_len)}};
  size_t left = parts[0].iov_len + parts[1].iov_len;
  int first = 0;
  while (left > 0) {
    ssize_t n = WriteGathered(fd, parts + first, 2 - first);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    left -= static_cast<size_t>(n);
    auto done = static_cast<size_t>(n);
    while (first < 2 && done >= parts[first].iov_len) {
      done -= parts[first].iov_len;
      parts[first].iov_len = 0;
      ++first;
    }
    if (first < 2) {
      parts[first].iov_base = static_cast<char*>(parts[first].iov_base) + done;
      parts[first].iov_len -= done;
    }
  }
  return true;
}

bool PageWriter::Write(const ogg_page& page) {
  const auto header = static_cast<size_t>(page.header_len);
  const auto body = static_cast<size_t>(page.body_len);
  // Flushing first also keeps the order when a large page is written directly. With 60000 of 65536
  // bytes used, a page of 6000 sends out the 60000 and then starts the buffer anew.
  if (buffer_.size() + header + body > capacity_ && !Flush()) return false;
  if (header + body > capacity_) return WritePage(fd_, page);
  if (buffer_.capacity() < capacity_) buffer_.reserve(capacity_);
  buffer_.insert(buffer_.end(), page.header, page.header + header);
  buffer_.insert(buffer_.end(), page.body, page.body + body);
  return true;
}

bool PageWriter::WriteBytes(const void* data, size_t size) {
  if (buffer_.size() + size > capacity_ && !Flush()) return false;
  if (size > capacity_) return WriteAll(fd_, data, size);
  if (buffer_.capacity() < capacity_) buffer_.reserve(capacity_);
  const auto* bytes = static_cast<const unsigned char*>(data);
  buffer_.insert(buffer_.end(), bytes, bytes + size);
  return true;
}

bool PageWriter::Flush() {
  if (buffer_.empty()) return true;
  const bool ok = WriteAll(fd_, buffer_.data(), buffer_.size());
  // The bytes are dropped after a failed write too, so a later Flush returns true; the caller must
  // act on the first false.
  buffer_.clear();
  return ok;
}

bool IsVorbisIdHeader(const unsigned char* data, long size) {
  if (size < 30 || data[0] != 1 || std::memcmp(data + 1, "vorbis", 6) != 0) return false;
  auto le32 = [&](int at) {
    return static_cast<uint32_t>(data[at]) | static_cast<uint32_t>(data[at + 1]) << 8 |
           static_cast<uint32_t>(data[at + 2]) << 16 | static_cast<uint32_t>(data[at + 3]) << 24;
  };
  const uint32_t version = le32(7);
  const unsigned channels = data[11];
  const uint32_t rate = le32(12);
  return version == 0 && channels > 0 && rate > 0 && (data[29] & 1) != 0;
}

namespace {

// An entry stays in its link after its output is gone, so that its serial still counts as used and
// later pages with it are counted as orphans.
struct ActiveStream {
  StreamInfo info;
  std::unique_ptr<StreamOutput> output;  // null once finished
};

}  // namespace

SplitResult SplitChain(PageReader& reader, OutputFactory& factory) {
  SplitResult result;
  std::vector<ActiveStream> link;  // the streams of the current link
  bool dataStarted = false;
  int linkNumber = 0;

  auto finishLink = [&]() {
    bool ok = true;
    for (ActiveStream& s : link) {
      if (!s.output) continue;
      ++result.incomplete;
      // Finish is called before ok is looked at, so one failing output does not keep the others
      // from being finished.
      ok = s.output->Finish(false) && ok;
      s.output.reset();
    }
    link.clear();
    dataStarted = false;
    return ok;
  };
  auto fail = [&](SplitResult::Status status) {
    // Outputs dropped without Finish throw away what they hold.
    link.clear();
    result.status = status;
    result.skippedBytes = reader.SkippedTotal();
    return result;
  };

  ogg_page page;
  for (;;) {
    PageReader::Result r = reader.Next(page);
    if (r == PageReader::Result::ReadError) {
      // Saved before fail drops the outputs, whose destructors may change errno.
      result.readErrno = errno;
      return fail(SplitResult::Status::ReadError);
    }
    if (r == PageReader::Result::End) break;

    const uint32_t serial = PageSerial(page);
    ActiveStream* stream = nullptr;
    bool serialInLink = false;
    bool allEnded = true;
    for (ActiveStream& s : link) {
      if (s.info.serial == serial) {
        serialInLink = true;
        if (s.output) stream = &s;
      }
      if (s.output) allEnded = false;
    }

    if (ogg_page_bos(&page)) {
      // At the first BOS page the link is empty, so finishLink has nothing to do and the number
      // becomes 1. BOS A, BOS B, data of A, BOS C makes A and B streams 1 and 2 of link 1, and C
      // stream 1 of link 2.
      if (link.empty() || dataStarted || serialInLink || allEnded) {
        if (!finishLink()) return fail(SplitResult::Status::OutputError);
        ++linkNumber;
      }
      if (static_cast<int>(link.size()) >= kMaxStreamsPerLink) return fail(SplitResult::Status::TooManyStreams);
      StreamInfo info{linkNumber, static_cast<int>(link.size()) + 1, serial};
      std::unique_ptr<StreamOutput> output = factory.Open(info);
      if (!output) return fail(SplitResult::Status::OutputError);
      ++result.streams;
      link.push_back({info, std::move(output)});
      stream = &link.back();
    } else {
      // Either the serial was not opened in this link or its stream has already ended.
      if (stream == nullptr) {
        ++result.orphanPages;
        continue;
      }
      dataStarted = true;
    }

    if (!stream->output->Write(page)) return fail(SplitResult::Status::OutputError);
    if (ogg_page_eos(&page)) {
      bool ok = stream->output->Finish(true);
      stream->output.reset();
      if (!ok) return fail(SplitResult::Status::OutputError);
    }
  }
  if (!finishLink()) return fail(SplitResult::Status::OutputError);
  result.skippedBytes = reader.SkippedTotal();
  return result;
}

StreamCheck ReadVorbisStream(PageReader& reader, const std::function<bool(ogg_page&)>& onPage) {
  StreamCheck check;
  auto invalid = [&](std::string reason) {
    check.status = StreamCheck::Status::Invalid;
    check.reason = std::move(reason);
    return check;
  };

  ogg_page page;
  bool first = true;
  bool ended = false;
  uint32_t serial = 0;
  long expectedPageNo = 0;
  for (;;) {
    PageReader::Result r = reader.Next(page);
    if (r == PageReader::Result::ReadError) {
      check.status = StreamCheck::Status::ReadError;
      check.reason = SystemReason(errno);
      return check;
    }
    if (r == PageReader::Result::End) {
      // A last page that is cut off is skipped by the reader, so it is reported as a missing end
      // rather than as trailing bytes.
      if (first) return invalid(reader.SkippedBefore() > 0 ? Tr("non è un file Ogg") : Tr("file vuoto"));
      if (!ended) return invalid(Tr("il flusso finisce senza la sua ultima pagina"));
      if (reader.SkippedBefore() > 0) return invalid(Tr("byte dopo l'ultima pagina"));
      return check;
    }
    if (reader.SkippedBefore() > 0) {
      if (first) return invalid(Tr("dati estranei prima della prima pagina"));
      if (ended) return invalid(Tr("byte dopo l'ultima pagina"));
      // The foreign bytes lie right before the page: with the page at 68 and 10 skipped, the
      // message names byte 58.
      return invalid(Fill(Tr("dati danneggiati o estranei al byte %1"),
                          {std::to_string(reader.PageOffset() - reader.SkippedBefore())}));
    }
    if (ended) return invalid(Tr("pagine dopo l'ultima pagina"));
    if (first) {
      if (!ogg_page_bos(&page)) return invalid(Tr("la prima pagina non apre un flusso"));
      if (ogg_page_continued(&page) || !IsVorbisIdHeader(page.body, page.body_len))
        return invalid(Tr("non è un flusso Ogg Vorbis"));
      serial = PageSerial(page);
    } else {
      if (PageSerial(page) != serial) return invalid(Tr("contiene più di un flusso"));
      if (ogg_page_bos(&page)) return invalid(Fill(Tr("un flusso ricomincia alla pagina %1"), {std::to_string(expectedPageNo)}));
    }
    const long pageNo = ogg_page_pageno(&page);
    // Numbers must start at 0 and rise by one. The mask prints the found number as unsigned 32
    // bits, even where long holds a negative value.
    if (pageNo != expectedPageNo)
      return invalid(Fill(Tr("manca la pagina %1 (trovata la pagina %2)"),
                          {std::to_string(expectedPageNo),
                           std::to_string(static_cast<unsigned long>(pageNo) & 0xffffffffUL)}));
    ++expectedPageNo;
    first = false;
    // EOS is read before onPage gets the page, since onPage may change it.
    if (ogg_page_eos(&page)) ended = true;
    if (!onPage(page)) {
      check.status = StreamCheck::Status::OutputError;
      return check;
    }
  }
}

}  // namespace oggtools
