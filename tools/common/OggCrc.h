// The checksum every Ogg page carries in its header.
#pragma once

#include <cstddef>
#include <cstdint>

namespace oggtools {

// The Ogg page checksum: CRC-32 with polynomial 0x04c11db7, initial value 0,
// bits taken most significant first, no final inversion.
// Continues `crc` over size bytes: OggCrc(OggCrc(0, a, n), b, m) == crc of a then b.
// Uses carry-less multiplication where the processor has it.
uint32_t OggCrc(uint32_t crc, const unsigned char* data, size_t size);

// The checksum a page must carry: its header with bytes 22..25 taken as zero,
// then its body. header_len >= 26. The header is only read.
uint32_t OggPageCrc(const unsigned char* header, size_t header_len,
                    const unsigned char* body, size_t body_len);

namespace crc_detail {  // for the tests: each way of computing, callable directly

// Table driven, eight bytes per step; any alignment, any processor.
uint32_t Portable(uint32_t crc, const unsigned char* data, size_t size);

// Whether this processor can run Folded (x86-64 with PCLMULQDQ, SSSE3, SSE4.1).
bool FoldedAvailable();

// Carry-less multiply folding, 64 bytes per step. Call only if FoldedAvailable().
uint32_t Folded(uint32_t crc, const unsigned char* data, size_t size);

// Whether this processor can run Wide: FoldedAvailable() and also AVX2 and
// VPCLMULQDQ, with the system saving the 256-bit registers.
bool WideAvailable();

// Carry-less multiply folding on 256-bit registers, 128 bytes per step.
// Call only if WideAvailable().
uint32_t Wide(uint32_t crc, const unsigned char* data, size_t size);

}  // namespace crc_detail

}  // namespace oggtools
