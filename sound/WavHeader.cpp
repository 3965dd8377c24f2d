// The 44-byte header of a 16-bit PCM WAV file.
#include "WavHeader.h"

#include <algorithm>
#include <cstring>

namespace {

// Fills a zeroed 44-byte array field by field at fixed offsets, the numbers least significant byte
// first whatever the machine's own order.
void PutLittle(unsigned char* at, uint32_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) at[i] = static_cast<unsigned char>(value >> (8 * i));
}

}  // namespace

WavHeaderBytes PcmWavHeader(int channels, long rate, uint64_t dataBytes) {
  // Capped so that the 36 header bytes added for the RIFF size cannot wrap round 32 bits.
  const auto data = static_cast<uint32_t>(std::min<uint64_t>(dataBytes, UINT32_MAX - 36));
  WavHeaderBytes h{};
  std::memcpy(h.data(), "RIFF", 4);
  PutLittle(h.data() + 4, 36 + data, 4);
  std::memcpy(h.data() + 8, "WAVEfmt ", 8);
  PutLittle(h.data() + 16, 16, 4);
  PutLittle(h.data() + 20, 1, 2);  // PCM
  PutLittle(h.data() + 22, static_cast<uint32_t>(channels), 2);
  PutLittle(h.data() + 24, static_cast<uint32_t>(rate), 4);
  // Bytes per second: 16000 Hz mono gives 32000.
  PutLittle(h.data() + 28, static_cast<uint32_t>(rate * channels * 2), 4);
  PutLittle(h.data() + 32, static_cast<uint32_t>(channels * 2), 2);
  PutLittle(h.data() + 34, 16, 2);
  std::memcpy(h.data() + 36, "data", 4);
  PutLittle(h.data() + 40, data, 4);
  return h;
}
