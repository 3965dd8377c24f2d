/*
 * Surveys a voice pack in two passes over one FileView and holds the big-endian helpers for the
 * pack's index and record heads. SurveyPack first runs the page reader and SplitChain from the
 * start of the view; the outputs it supplies write nothing and only note in the shared PackSurvey
 * where each stream lies and what it holds. If bytes precede the first stream, CheckIndex then
 * goes back to the view at chosen offsets and compares index and record heads with those notes.
 * The passes cannot be swapped, since the second relies on the finished stream list.
 */
#include "VoicePack.h"

#include "Catalogue.h"
#include "OggPages.h"
#include "System.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <unistd.h>

namespace oggtools {

void PutBigEndian32(unsigned char* at, uint32_t value) {
  for (int i = 0; i < 4; ++i) at[i] = static_cast<unsigned char>(value >> (24 - 8 * i));
}

// Each byte is widened before its shift: as a plain int, a first byte of 128 or more shifted by 24
// would not fit.
uint32_t GetBigEndian32(const unsigned char* at) {
  return static_cast<uint32_t>(at[0]) << 24 | static_cast<uint32_t>(at[1]) << 16 |
         static_cast<uint32_t>(at[2]) << 8 | static_cast<uint32_t>(at[3]);
}

// recordBytes must be the padded length, a multiple of 4 and at least 16. For a stream of 4001
// bytes RecordBytes gives 4020, so the first word is 0x01000000 + 4016 / 4 = 0x010003ec and the
// last is 4001. CheckIndex expects exactly these four words.
void MakeRecordHead(unsigned char head[16], uint64_t recordBytes, uint64_t streamBytes) {
  PutBigEndian32(head, kRecordTag + static_cast<uint32_t>((recordBytes - 4) / 4));
  PutBigEndian32(head + 4, 1);
  PutBigEndian32(head + 8, 8);
  PutBigEndian32(head + 12, static_cast<uint32_t>(streamBytes));
}

// Retries only when a signal interrupted the read. The count may be short, so callers that need
// all the bytes must loop, as readFully does.
long FdView::ReadAt(uint64_t offset, unsigned char* buffer, size_t size) {
  for (;;) {
    const ssize_t n = oggtools::ReadAt(fd_, buffer, size, offset);
    if (n >= 0) return static_cast<long>(n);
    if (errno != EINTR) return -1;
  }
}

long MemoryView::ReadAt(uint64_t offset, unsigned char* buffer, size_t size) {
  // Must come before the subtraction, which would wrap for an offset past the end. With 100 bytes,
  // a read of 32 at offset 90 gives 10.
  if (offset >= size_) return 0;
  size_t n = size_ - static_cast<size_t>(offset);
  if (n > size) n = size;
  std::memcpy(buffer, data_ + offset, n);
  return static_cast<long>(n);
}

namespace {

// Reads a file view from its start, for the page reader.
class ViewSource : public ByteSource {
 public:
  explicit ViewSource(FileView& view) : view_(view) {}
  long Read(char* buffer, long size) override {
    const long n = view_.ReadAt(pos_, reinterpret_cast<unsigned char*>(buffer), static_cast<size_t>(size));
    // The end (0) and an error (-1) leave the position alone and are passed on as they are.
    if (n > 0) pos_ += static_cast<uint64_t>(n);
    return n;
  }

 private:
  FileView& view_;
  uint64_t pos_ = 0;
};

// Notes each stream's place and audio format in the survey.
class SurveyFactory : public OutputFactory {
 public:
  SurveyFactory(PackSurvey& survey, const PageReader& reader) : survey_(survey), reader_(reader) {}

  std::unique_ptr<StreamOutput> Open(const StreamInfo& info) override {
    ++survey_.streamCount;
    PackStream* stream = nullptr;
    // Streams past the limit still get an output, which ignores its pages, so streamCount stays
    // right while memory stays bounded.
    if (survey_.streams.size() < PackSurvey::kMaxListed) {
      survey_.streams.emplace_back();
      stream = &survey_.streams.back();
      stream->serial = info.serial;
    }
    // The output gets an index, not the pointer: a later emplace_back may move the elements while
    // this output is still in use.
    return std::make_unique<Output>(survey_, reader_, stream ? survey_.streams.size() - 1 : kUnlisted);
  }

 private:
  static constexpr size_t kUnlisted = ~size_t{0};

  class Output : public StreamOutput {
   public:
    Output(PackSurvey& survey, const PageReader& reader, size_t at) : survey_(survey), reader_(reader), at_(at) {}
    bool Write(const ogg_page& page) override {
      if (at_ == kUnlisted) return true;
      // The vector stops growing before any stream is unlisted, so the place holds.
      PackStream& s = survey_.streams[at_];
      // The offset comes from the reader, not the page, so it fits only while the reader still
      // stands on the page being written. The factory must therefore share the reader given to
      // SplitChain.
      const uint64_t offset = reader_.PageOffset();
      const auto size = static_cast<uint64_t>(page.header_len + page.body_len);
      // No bytes counted yet means this is the stream's first page, as every page has a header of
      // at least 27 bytes.
      if (s.bytes == 0) {
        s.start = offset;
        if (!ogg_page_continued(&page) && IsVorbisIdHeader(page.body, page.body_len)) {
          s.vorbis = true;
          s.channels = page.body[11];
          // Vorbis stores the rate little-endian, unlike the pack's own numbers: 44 AC 00 00 is
          // 44100.
          s.rate = static_cast<uint32_t>(page.body[12]) | static_cast<uint32_t>(page.body[13]) << 8 |
                   static_cast<uint32_t>(page.body[14]) << 16 | static_cast<uint32_t>(page.body[15]) << 24;
        }
      }
      s.end = offset + size;
      s.bytes += size;
      const int64_t granule = ogg_page_granulepos(&page);
      // A granule position of -1 marks a page on which no packet ends, so the last real position
      // is kept.
      if (granule != -1) s.lastGranule = granule;
      return true;
    }
    bool Finish(bool complete) override {
      if (at_ != kUnlisted) survey_.streams[at_].complete = complete;
      return true;
    }

   private:
    PackSurvey& survey_;
    const PageReader& reader_;
    size_t at_;
  };

  PackSurvey& survey_;
  const PageReader& reader_;
};

std::string Num(uint64_t v) { return std::to_string(v); }

std::string Hex(uint64_t v) {
  char text[24];
  std::snprintf(text, sizeof text, "0x%08llx", static_cast<unsigned long long>(v));
  return text;
}

// Checks the index at the start of the file against the streams found.
// Returns false, with the problem set, at the first disagreement.
bool CheckIndex(FileView& file, PackSurvey& survey) {
  // Always returns false, so that a check can record its finding and leave in one statement.
  // Record -1 means the index as a whole.
  auto problem = [&](int record, std::string text) {
    survey.problemRecord = record;
    survey.indexProblem = std::move(text);
    return false;
  };
  // Loops over short reads. Only a failed read changes the survey's status; an early end of file
  // just returns false. After a failure the index also counts as disagreeing, so status has to be
  // looked at first.
  auto readFully = [&](uint64_t offset, unsigned char* buffer, size_t size) {
    size_t got = 0;
    while (got < size) {
      const long n = file.ReadAt(offset + got, buffer + got, size - got);
      if (n <= 0) {
        if (n < 0) {
          survey.status = PackSurvey::Status::ReadError;
          survey.readErrno = errno;
        }
        return false;
      }
      got += static_cast<size_t>(n);
    }
    return true;
  };

  const uint64_t size = file.Size();
  if (size < kPackIndexBytes)
    return problem(-1, Fill(Tr("il file finisce dentro l'indice (%1 byte, l'indice ne occupa %2)"),
                                {Num(size), Num(kPackIndexBytes)}));
  unsigned char index[kPackIndexBytes];
  if (!readFully(0, index, sizeof index)) return problem(-1, Tr("l'indice non si può leggere"));
  const uint32_t count = GetBigEndian32(index);
  if (count != kPackPrompts)
    return problem(-1, Fill(Tr("l'indice conta %1 messaggi, un pacchetto vocale ne ha %2"), {Num(count), Num(kPackPrompts)}));
  // Kept in 64 bits so that the sums and differences below cannot wrap.
  uint64_t offsets[kPackOffsets];
  for (uint32_t k = 0; k < kPackOffsets; ++k) offsets[k] = GetBigEndian32(index + 4 + 4 * k);
  if (offsets[0] != kPackIndexBytes)
    return problem(0, Fill(Tr("la sua posizione è %1, il primo record comincia subito dopo l'indice, a %2"),
                               {Num(offsets[0]), Num(kPackIndexBytes)}));
  // With the last offset tied to the file size and the order checked below, the records cover
  // everything from byte 244 to the end, without gaps or overlaps.
  if (offsets[kPackPrompts] != size)
    return problem(-1, Fill(Tr("l'indice dà al file una lunghezza di %1, il file ha %2 byte"),
                                {Num(offsets[kPackPrompts]), Num(size)}));

  // Where the records lie, before anything in them is read.
  for (uint32_t k = 0; k < kPackPrompts; ++k) {
    const int record = static_cast<int>(k);
    if (offsets[k] > size)
      return problem(record, Fill(Tr("la sua posizione %1 è oltre la fine del file (%2 byte)"),
                                      {Num(offsets[k]), Num(size)}));
    if (offsets[k + 1] < offsets[k])
      return problem(record, Fill(Tr("si sovrappone al record seguente, la cui posizione %1 viene prima della sua, %2"),
                                      {Num(offsets[k + 1]), Num(offsets[k])}));
    const uint64_t length = offsets[k + 1] - offsets[k];
    if (length < kRecordHeadBytes)
      return problem(record, Fill(Tr("è lungo %1 byte, troppo poco per la sua testata di 16 byte"), {Num(length)}));
    if (length % 4 != 0) return problem(record, Fill(Tr("è lungo %1 byte, non un multiplo di 4"), {Num(length)}));
  }

  for (uint32_t k = 0; k < kPackPrompts; ++k) {
    const int record = static_cast<int>(k);
    const uint64_t length = offsets[k + 1] - offsets[k];
    unsigned char head[kRecordHeadBytes];
    if (!readFully(offsets[k], head, sizeof head)) return problem(record, Tr("la sua testata non si può leggere"));
    const uint64_t word0 = GetBigEndian32(head);
    const uint64_t expected = kRecordTag + (length - 4) / 4;
    // Tested before the first word is compared, because a longer record would carry into the tag:
    // 67108868 bytes would make the expected word 0x02000000.
    if (length > kMaxRecordBytes)
      return problem(record, Fill(Tr("è lungo %1 byte, più di quanto la testata di un record possa indicare (%2)"),
                                      {Num(length), Num(kMaxRecordBytes)}));
    if (word0 != expected)
      return problem(record, Fill(Tr("la sua testata comincia con %1, un record di %2 byte richiede %3"),
                                  {Hex(word0), Num(length), Hex(expected)}));
    const uint32_t one = GetBigEndian32(head + 4);
    const uint32_t eight = GetBigEndian32(head + 8);
    if (one != 1 || eight != 8)
      return problem(record, Fill(Tr("la sua testata contiene %1 e %2 dove vanno 1 e 8"), {Num(one), Num(eight)}));
    const uint64_t streamBytes = GetBigEndian32(head + 12);
    // Keeps the padding subtraction below from going negative.
    if (kRecordHeadBytes + streamBytes > length)
      return problem(record, Fill(Tr("la sua testata indica %1 byte di flusso, il record ne contiene al più %2"),
                                      {Num(streamBytes), Num(length - kRecordHeadBytes)}));
    const uint64_t padding = length - kRecordHeadBytes - streamBytes;
    // The length is a multiple of 4, so at most 3 bytes left over means the record is the shortest
    // that holds its stream.
    if (padding >= 4)
      return problem(record, Fill(Tr("la sua testata indica %1 byte di flusso, che lasciano %2 byte di riempimento "
                                         "(al massimo 3)"),
                                      {Num(streamBytes), Num(padding)}));
    // Starts as zeros, so the bytes that a shorter padding leaves unread pass the test below.
    unsigned char pad[3] = {0, 0, 0};
    if (padding > 0 && !readFully(offsets[k + 1] - padding, pad, static_cast<size_t>(padding)))
      return problem(record, Tr("il suo riempimento non si può leggere"));
    if (pad[0] != 0 || pad[1] != 0 || pad[2] != 0) return problem(record, Tr("il suo riempimento non è zero"));

    const uint64_t streamStart = offsets[k] + kRecordHeadBytes;
    // Record k must hold the k-th stream found. The listing limit of 1024 lies well above the 59
    // records, so a stream lacking here was not found at all.
    if (k >= survey.streams.size())
      return problem(record, Fill(Tr("nessun flusso Ogg suo comincia al byte %1 (il pacchetto ha %2 flussi)"),
                                      {Num(streamStart), Num(survey.streamCount)}));
    const PackStream& s = survey.streams[k];
    if (s.start != streamStart)
      return problem(record, Fill(Tr("il suo flusso dovrebbe cominciare al byte %1, il flusso %2 comincia al byte %3"),
                                      {Num(streamStart), Num(k + 1), Num(s.start)}));
    // Comes before the length check, since a stream with foreign bytes between its pages can still
    // have the right byte total.
    if (!s.Contiguous())
      return problem(record, Tr("il suo flusso è intercalato con altri byte"));
    if (s.bytes != streamBytes)
      return problem(record, Fill(Tr("la sua testata indica %1 byte di flusso, il flusso lì ne ha %2"),
                                      {Num(streamBytes), Num(s.bytes)}));
  }
  return true;
}

}  // namespace

PackSurvey SurveyPack(FileView& file) {
  PackSurvey survey;
  ViewSource source(file);
  PageReader reader(source);
  SurveyFactory factory(survey, reader);
  const SplitResult split = SplitChain(reader, factory);
  survey.skippedBytes = split.skippedBytes;
  switch (split.status) {
    case SplitResult::Status::Ok:
      break;
    case SplitResult::Status::ReadError:
      survey.status = PackSurvey::Status::ReadError;
      survey.readErrno = split.readErrno;
      return survey;
    case SplitResult::Status::TooManyStreams:
      // The streams noted up to this point are kept, and the index is still checked against them.
      survey.tooManyInLink = true;
      break;
    case SplitResult::Status::OutputError:
      break;  // the survey's outputs never fail
  }
  // An index is whatever comes before the first stream; a plain chain has none.
  if (survey.streams.empty() || survey.streams.front().start == 0) return survey;
  survey.index = CheckIndex(file, survey) ? PackSurvey::Index::Agrees : PackSurvey::Index::Disagrees;
  return survey;
}

}  // namespace oggtools
