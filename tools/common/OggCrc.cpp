#include "OggCrc.h"

#include <cassert>
#include <cstring>

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#define OGGTOOLS_CRC_FOLDED 1
#include <immintrin.h>
#endif

namespace oggtools {

namespace {

// The polynomial without its x^32 term. A 32-bit value stands for the
// polynomial whose coefficient of x^i is bit i.
constexpr uint32_t kPoly = 0x04c11db7u;

// value * x mod P, for value of degree below 32.
constexpr uint32_t TimesX(uint32_t value) {
  return (value << 1) ^ ((value & 0x80000000u) ? kPoly : 0u);
}

// t[k][b] = b * x^(32 + 8k) mod P: what byte b contributes when k more bytes
// follow it within one step.
struct Tables {
  uint32_t t[8][256];
};

constexpr Tables MakeTables() {
  Tables s{};
  for (uint32_t b = 0; b < 256; ++b) {
    uint32_t r = b << 24;
    for (int i = 0; i < 8; ++i) r = TimesX(r);
    s.t[0][b] = r;
  }
  for (int k = 1; k < 8; ++k)
    for (int b = 0; b < 256; ++b) {
      const uint32_t r = s.t[k - 1][b];
      s.t[k][b] = (r << 8) ^ s.t[0][r >> 24];
    }
  return s;
}

constexpr Tables kTables = MakeTables();

static_assert(kTables.t[0][1] == kPoly, "x^32 mod P is the polynomial without its top term");

// Eight bytes as a big-endian number.
inline uint64_t LoadBe64(const unsigned char* p) {
#if defined(__BYTE_ORDER__) && defined(__ORDER_LITTLE_ENDIAN__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
  uint64_t v;
  std::memcpy(&v, p, sizeof v);
  return __builtin_bswap64(v);
#elif defined(__BYTE_ORDER__) && defined(__ORDER_BIG_ENDIAN__) && __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
  uint64_t v;
  std::memcpy(&v, p, sizeof v);
  return v;
#else
  uint64_t v = 0;
  for (int i = 0; i < 8; ++i) v = (v << 8) | p[i];
  return v;
#endif
}

}  // namespace

namespace crc_detail {

uint32_t Portable(uint32_t crc, const unsigned char* data, size_t size) {
  const auto& t = kTables.t;
  for (; size >= 8; data += 8, size -= 8) {
    const uint64_t v = LoadBe64(data);
    const uint32_t hi = crc ^ static_cast<uint32_t>(v >> 32);
    const uint32_t lo = static_cast<uint32_t>(v);
    crc = t[7][hi >> 24] ^ t[6][(hi >> 16) & 0xff] ^ t[5][(hi >> 8) & 0xff] ^ t[4][hi & 0xff] ^
          t[3][lo >> 24] ^ t[2][(lo >> 16) & 0xff] ^ t[1][(lo >> 8) & 0xff] ^ t[0][lo & 0xff];
  }
  for (; size > 0; ++data, --size) crc = (crc << 8) ^ t[0][(crc >> 24) ^ *data];
  return crc;
}

#ifdef OGGTOOLS_CRC_FOLDED

namespace {

// x^n mod P.
constexpr uint32_t XPowMod(unsigned n) {
  uint32_t r = 1;
  for (unsigned i = 0; i < n; ++i) r = TimesX(r);
  return r;
}

static_assert(XPowMod(32) == kPoly && XPowMod(31) == 0x80000000u, "x^n mod P");

// Moving a 128-bit block H*x^64 + L forward by d bits: H*x^(d+64) + L*x^d is
// congruent mod P to H*(x^(d+64) mod P) + L*(x^d mod P), two 64 x 32-bit
// carry-less products that fit in 96 bits.
struct FoldConstants {
  uint64_t hi;  // x^(d+64) mod P
  uint64_t lo;  // x^d mod P
};

constexpr FoldConstants FoldBy(unsigned d) { return {XPowMod(d + 64), XPowMod(d)}; }

constexpr FoldConstants kFold128 = FoldBy(128);
constexpr FoldConstants kFold256 = FoldBy(256);
constexpr FoldConstants kFold384 = FoldBy(384);
constexpr FoldConstants kFold512 = FoldBy(512);
constexpr FoldConstants kFold768 = FoldBy(768);
constexpr FoldConstants kFold1024 = FoldBy(1024);

// The folding starts from four whole blocks; shorter input goes to the tables.
constexpr size_t kFoldedMinSize = 64;

// The wide folding starts from eight blocks and takes at least one step
// before reducing; shorter input goes to Folded.
constexpr size_t kWideMinSize = 256;

#define OGGTOOLS_CRC_TARGET __attribute__((target("pclmul,ssse3,sse4.1")))

OGGTOOLS_CRC_TARGET inline __m128i Constants(FoldConstants k) {
  return _mm_set_epi64x(static_cast<long long>(k.hi), static_cast<long long>(k.lo));
}

// The block's value moved forward by the distance k was made for.
OGGTOOLS_CRC_TARGET inline __m128i Fold(__m128i block, __m128i k) {
  return _mm_xor_si128(_mm_clmulepi64_si128(block, k, 0x11), _mm_clmulepi64_si128(block, k, 0x00));
}

// Sixteen bytes as a 128-bit number, the first byte most significant.
OGGTOOLS_CRC_TARGET inline __m128i Load(const unsigned char* p, __m128i reverse) {
  return _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)), reverse);
}

}  // namespace

bool FoldedAvailable() {
  static const bool available = [] {
    __builtin_cpu_init();
    return __builtin_cpu_supports("pclmul") && __builtin_cpu_supports("ssse3") &&
           __builtin_cpu_supports("sse4.1");
  }();
  return available;
}

// The message is a sum of 128-bit blocks, each times x to the number of bits
// after it. Four running blocks stand for consecutive 16-byte slots; each
// step moves all four forward 512 bits and adds the next 64 bytes of input,
// until fewer than 64 bytes are left. The four are then moved onto the last
// of them and added, and single blocks follow 16 bytes at a time. The CRC of
// a 128-bit value written as 16 big-endian bytes is value * x^32 mod P, so
// the table code finishes the job from that block and the tail.
OGGTOOLS_CRC_TARGET uint32_t Folded(uint32_t crc, const unsigned char* data, size_t size) {
  if (size < kFoldedMinSize) return Portable(crc, data, size);

  const __m128i reverse = _mm_set_epi8(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15);
  __m128i a0 = Load(data, reverse);
  __m128i a1 = Load(data + 16, reverse);
  __m128i a2 = Load(data + 32, reverse);
  __m128i a3 = Load(data + 48, reverse);
  // The running value enters as x^(8 size) * crc: added to the top 32 bits
  // of the first block.
  a0 = _mm_xor_si128(a0, _mm_set_epi32(static_cast<int>(crc), 0, 0, 0));
  data += 64;
  size -= 64;

  const __m128i k512 = Constants(kFold512);
  for (; size >= 64; data += 64, size -= 64) {
    a0 = _mm_xor_si128(Fold(a0, k512), Load(data, reverse));
    a1 = _mm_xor_si128(Fold(a1, k512), Load(data + 16, reverse));
    a2 = _mm_xor_si128(Fold(a2, k512), Load(data + 32, reverse));
    a3 = _mm_xor_si128(Fold(a3, k512), Load(data + 48, reverse));
  }

  const __m128i k128 = Constants(kFold128);
  __m128i a = _mm_xor_si128(_mm_xor_si128(Fold(a0, Constants(kFold384)), Fold(a1, Constants(kFold256))),
                            _mm_xor_si128(Fold(a2, k128), a3));
  for (; size >= 16; data += 16, size -= 16) a = _mm_xor_si128(Fold(a, k128), Load(data, reverse));

  unsigned char block[16];
  _mm_storeu_si128(reinterpret_cast<__m128i*>(block), _mm_shuffle_epi8(a, reverse));
  return Portable(Portable(0, block, sizeof block), data, size);
}

namespace {

#define OGGTOOLS_CRC_WIDE_TARGET __attribute__((target("avx2,vpclmulqdq,pclmul,ssse3,sse4.1")))

// The same constants in both 128-bit lanes.
OGGTOOLS_CRC_WIDE_TARGET inline __m256i WideConstants(FoldConstants k) {
  return _mm256_set_epi64x(static_cast<long long>(k.hi), static_cast<long long>(k.lo),
                           static_cast<long long>(k.hi), static_cast<long long>(k.lo));
}

// Fold for each 128-bit lane on its own.
OGGTOOLS_CRC_WIDE_TARGET inline __m256i WideFold(__m256i blocks, __m256i k) {
  return _mm256_xor_si256(_mm256_clmulepi64_epi128(blocks, k, 0x11),
                          _mm256_clmulepi64_epi128(blocks, k, 0x00));
}

// Thirty-two bytes as two 128-bit numbers: the first sixteen in the low
// lane, the next sixteen in the high lane, each with its first byte most
// significant. The byte shuffle works within lanes, so `reverse` holds the
// 16-byte reversal twice.
OGGTOOLS_CRC_WIDE_TARGET inline __m256i WideLoad(const unsigned char* p, __m256i reverse) {
  return _mm256_shuffle_epi8(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(p)), reverse);
}

}  // namespace

bool WideAvailable() {
  // The library behind __builtin_cpu_supports reports AVX2 and VPCLMULQDQ
  // only when the system has enabled the 256-bit register state (XGETBV).
  static const bool available = [] {
    __builtin_cpu_init();
    return FoldedAvailable() && __builtin_cpu_supports("avx2") && __builtin_cpu_supports("vpclmulqdq");
  }();
  return available;
}

// Folded with each running block twice as wide: four 256-bit registers hold
// eight consecutive 16-byte slots, the even slots in low lanes, and each
// step moves all eight forward 1024 bits and adds the next 128 bytes. The
// registers are then moved onto the last one and added, its low lane onto
// its high lane, and the rest goes as in Folded.
OGGTOOLS_CRC_WIDE_TARGET uint32_t Wide(uint32_t crc, const unsigned char* data, size_t size) {
  if (size < kWideMinSize) return Folded(crc, data, size);

  const __m256i reverse = _mm256_set_epi8(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15,  //
                                          0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15);
  __m256i a0 = WideLoad(data, reverse);
  __m256i a1 = WideLoad(data + 32, reverse);
  __m256i a2 = WideLoad(data + 64, reverse);
  __m256i a3 = WideLoad(data + 96, reverse);
  // The running value goes into the top 32 bits of the low lane of the
  // first register: the first block.
  a0 = _mm256_xor_si256(a0, _mm256_set_epi32(0, 0, 0, 0, static_cast<int>(crc), 0, 0, 0));
  data += 128;
  size -= 128;

  const __m256i k1024 = WideConstants(kFold1024);
  for (; size >= 128; data += 128, size -= 128) {
    a0 = _mm256_xor_si256(WideFold(a0, k1024), WideLoad(data, reverse));
    a1 = _mm256_xor_si256(WideFold(a1, k1024), WideLoad(data + 32, reverse));
    a2 = _mm256_xor_si256(WideFold(a2, k1024), WideLoad(data + 64, reverse));
    a3 = _mm256_xor_si256(WideFold(a3, k1024), WideLoad(data + 96, reverse));
  }

  const __m256i w = _mm256_xor_si256(
      _mm256_xor_si256(WideFold(a0, WideConstants(kFold768)), WideFold(a1, WideConstants(kFold512))),
      _mm256_xor_si256(WideFold(a2, WideConstants(kFold256)), a3));

  const __m128i reverse128 = _mm256_castsi256_si128(reverse);
  const __m128i k128 = Constants(kFold128);
  __m128i a = _mm_xor_si128(Fold(_mm256_castsi256_si128(w), k128), _mm256_extracti128_si256(w, 1));
  for (; size >= 16; data += 16, size -= 16) a = _mm_xor_si128(Fold(a, k128), Load(data, reverse128));

  unsigned char block[16];
  _mm_storeu_si128(reinterpret_cast<__m128i*>(block), _mm_shuffle_epi8(a, reverse128));
  return Portable(Portable(0, block, sizeof block), data, size);
}

#else  // no carry-less multiply on this target

bool FoldedAvailable() { return false; }

uint32_t Folded(uint32_t crc, const unsigned char* data, size_t size) { return Portable(crc, data, size); }

bool WideAvailable() { return false; }

uint32_t Wide(uint32_t crc, const unsigned char* data, size_t size) { return Portable(crc, data, size); }

#endif

}  // namespace crc_detail

uint32_t OggCrc(uint32_t crc, const unsigned char* data, size_t size) {
#ifdef OGGTOOLS_CRC_FOLDED
  if (size >= crc_detail::kWideMinSize && crc_detail::WideAvailable())
    return crc_detail::Wide(crc, data, size);
  if (size >= crc_detail::kFoldedMinSize && crc_detail::FoldedAvailable())
    return crc_detail::Folded(crc, data, size);
#endif
  return crc_detail::Portable(crc, data, size);
}

uint32_t OggPageCrc(const unsigned char* header, size_t header_len, const unsigned char* body,
                    size_t body_len) {
  assert(header_len >= 26);
  static constexpr unsigned char kZeroCrcField[4] = {};
  uint32_t crc = OggCrc(0, header, 22);
  crc = OggCrc(crc, kZeroCrcField, sizeof kZeroCrcField);
  crc = OggCrc(crc, header + 26, header_len - 26);
  return OggCrc(crc, body, body_len);
}

}  // namespace oggtools
