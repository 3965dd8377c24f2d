// Feeds arbitrary bytes to the survey of a voice pack: its streams found page
// by page and the check of the device index in front of them. Whatever the
// input claims, the survey must stay within the input; an index it accepts
// must really be laid out as devices read it, which is checked here again
// from the raw bytes.
#include "OggPages.h"
#include "VoicePack.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace {

void Require(bool condition) {
  if (!condition) std::abort();
}

uint32_t Word(const uint8_t* data, uint64_t at) {
  return static_cast<uint32_t>(data[at]) << 24 | static_cast<uint32_t>(data[at + 1]) << 16 |
         static_cast<uint32_t>(data[at + 2]) << 8 | static_cast<uint32_t>(data[at + 3]);
}

void CheckAcceptedIndex(const uint8_t* data, size_t size, const oggtools::PackSurvey& survey) {
  Require(size >= 244 && Word(data, 0) == 59 && Word(data, 4) == 244 && Word(data, 4 + 4 * 59) == size);
  Require(survey.streams.size() >= 59);
  for (uint64_t k = 0; k < 59; ++k) {
    const uint64_t at = Word(data, 4 + 4 * k);
    const uint64_t next = Word(data, 4 + 4 * (k + 1));
    Require(at + 16 <= next && next <= size && (next - at) % 4 == 0);
    Require(Word(data, at) == 0x01000000u + (next - at - 4) / 4);
    Require(Word(data, at + 4) == 1 && Word(data, at + 8) == 8);
    const uint64_t streamBytes = Word(data, at + 12);
    Require(at + 16 + streamBytes <= next && next - (at + 16 + streamBytes) < 4);
    for (uint64_t i = at + 16 + streamBytes; i < next; ++i) Require(data[i] == 0);
    const oggtools::PackStream& s = survey.streams[k];
    Require(s.start == at + 16 && s.bytes == streamBytes && s.end == at + 16 + streamBytes);
    Require(std::memcmp(data + s.start, "OggS", 4) == 0);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  oggtools::MemoryView view(data, size);
  const oggtools::PackSurvey survey = oggtools::SurveyPack(view);
  Require(survey.status == oggtools::PackSurvey::Status::Ok);
  Require(survey.streams.size() <= oggtools::PackSurvey::kMaxListed);
  Require(survey.streamCount >= survey.streams.size());
  Require(survey.skippedBytes <= size);
  uint64_t previousStart = 0;
  for (const oggtools::PackStream& s : survey.streams) {
    Require(s.bytes >= 27 && s.start < s.end && s.end <= size && s.bytes <= s.end - s.start);
    Require(s.start >= previousStart);
    previousStart = s.start;
    if (s.vorbis) Require(s.channels > 0 && s.rate > 0);
  }
  switch (survey.index) {
    case oggtools::PackSurvey::Index::None:
      Require(survey.streams.empty() || survey.streams.front().start == 0);
      break;
    case oggtools::PackSurvey::Index::Agrees:
      CheckAcceptedIndex(data, size, survey);
      break;
    case oggtools::PackSurvey::Index::Disagrees:
      Require(!survey.indexProblem.empty());
      Require(survey.problemRecord >= -1 && survey.problemRecord < 59);
      break;
  }

  // The head the join writes reads back as the record it describes.
  if (size >= 4) {
    const uint64_t streamBytes = Word(data, 0) % (oggtools::kMaxRecordBytes - 16);
    const uint64_t record = oggtools::RecordBytes(streamBytes);
    unsigned char head[16];
    oggtools::MakeRecordHead(head, record, streamBytes);
    Require(record % 4 == 0 && record - 16 - streamBytes < 4 && record <= oggtools::kMaxRecordBytes);
    Require(oggtools::GetBigEndian32(head) == 0x01000000u + (record - 4) / 4);
    Require(oggtools::GetBigEndian32(head + 12) == streamBytes);
  }
  return 0;
}
