// The Ogg page checksum: fixed answers, each way of computing it against a
// bit-at-a-time reference over many lengths and start alignments, continuing
// a checksum across pieces, and the checksums libogg writes into real pages.
#include "OggCrc.h"

#include <QScopeGuard>
#include <QTest>

#include <ogg/ogg.h>

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <vector>

using namespace oggtools;

namespace {

// One bit at a time, straight from the definition: polynomial 0x04c11db7,
// most significant bit first, initial value 0, no final inversion.
uint32_t BitwiseCrc(uint32_t crc, const unsigned char* data, size_t size) {
  for (size_t i = 0; i < size; ++i) {
    crc ^= static_cast<uint32_t>(data[i]) << 24;
    for (int bit = 0; bit < 8; ++bit) crc = (crc & 0x80000000u) ? (crc << 1) ^ 0x04c11db7u : crc << 1;
  }
  return crc;
}

using CrcFunction = uint32_t (*)(uint32_t, const unsigned char*, size_t);

enum Way { kPortable, kFolded, kWide, kDispatched };
constexpr CrcFunction kWays[] = {crc_detail::Portable, crc_detail::Folded, crc_detail::Wide, OggCrc};

// Rows for the tests that run once per way of computing.
void AddWayRows() {
  QTest::addColumn<int>("way");
  QTest::newRow("portable") << int(kPortable);
  QTest::newRow("folded") << int(kFolded);
  QTest::newRow("wide") << int(kWide);
  QTest::newRow("OggCrc") << int(kDispatched);
}

#define FETCH_WAY(name)                                                            \
  QFETCH(int, way);                                                                \
  if (way == kFolded && !crc_detail::FoldedAvailable())                            \
    QSKIP("this processor has no carry-less multiply (PCLMULQDQ)");                \
  if (way == kWide && !crc_detail::WideAvailable())                                \
    QSKIP("this processor has no 256-bit carry-less multiply (AVX2, VPCLMULQDQ)"); \
  const CrcFunction name = kWays[way]

// Lengths checked at every start offset: all short ones, which cross every
// size boundary of the folding code and leave every tail of 0 to 127 bytes
// after the wide folding's first 256, then longer ones: around four wide
// steps, around 4 KB, the largest page (27 + 255 + 65025 bytes) and just
// over a megabyte.
std::vector<size_t> Lengths() {
  std::vector<size_t> lengths;
  for (size_t n = 0; n <= 400; ++n) lengths.push_back(n);
  for (size_t n : {511, 512, 513, 1000, 4095, 4096, 4097, 65307, (1 << 20) + 13}) lengths.push_back(n);
  return lengths;
}

constexpr size_t kOffsets = 16;

// A copy of bytes in pages of their own that cannot be written to.
class ReadOnlyCopy {
 public:
  ReadOnlyCopy(const unsigned char* data, size_t size) : size_(size ? size : 1) {
    void* p = mmap(nullptr, size_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (p == MAP_FAILED) return;
    std::memcpy(p, data, size);
    if (mprotect(p, size_, PROT_READ) != 0) {
      munmap(p, size_);
      return;
    }
    data_ = static_cast<const unsigned char*>(p);
  }
  ~ReadOnlyCopy() {
    if (data_) munmap(const_cast<unsigned char*>(data_), size_);
  }
  ReadOnlyCopy(const ReadOnlyCopy&) = delete;
  ReadOnlyCopy& operator=(const ReadOnlyCopy&) = delete;
  const unsigned char* data() const { return data_; }  // null if mapping failed

 private:
  size_t size_;
  const unsigned char* data_ = nullptr;
};

}  // namespace

class TestOggCrc : public QObject {
  Q_OBJECT

  const std::vector<size_t> lengths_ = Lengths();
  std::vector<unsigned char> random_;            // pseudo-random bytes, fixed seed
  std::vector<std::vector<uint32_t>> expected_;  // [offset][length index]: reference CRC

  const unsigned char* Source(size_t offset) const { return random_.data() + offset; }

 private slots:
  void initTestCase() {
    std::mt19937 gen(20240613);
    random_.resize(lengths_.back() + kOffsets);
    for (unsigned char& b : random_) b = static_cast<unsigned char>(gen() >> 24);
    // The lengths ascend, so each reference continues the one before.
    expected_.assign(kOffsets, {});
    for (size_t offset = 0; offset < kOffsets; ++offset) {
      uint32_t crc = 0;
      size_t done = 0;
      for (size_t n : lengths_) {
        crc = BitwiseCrc(crc, Source(offset) + done, n - done);
        done = n;
        expected_[offset].push_back(crc);
      }
    }
  }

  void knownAnswers_data() { AddWayRows(); }
  void knownAnswers() {
    FETCH_WAY(crc);
    unsigned char ramp[256];
    for (int i = 0; i < 256; ++i) ramp[i] = static_cast<unsigned char>(i);
    const unsigned char zeros[64] = {};
    const unsigned char high = 0x80;
    const struct {
      const char* name;
      const unsigned char* data;
      size_t size;
      uint32_t crc;
    } cases[] = {
        {"nothing", nullptr, 0, 0},
        {"123456789", reinterpret_cast<const unsigned char*>("123456789"), 9, 0x89a1897f},
        {"0x80", &high, 1, 0x690ce0ee},  // x^39 mod P
        {"64 zero bytes", zeros, sizeof zeros, 0},
        {"bytes 0 to 255", ramp, sizeof ramp, 0xac148725},
    };
    for (const auto& c : cases) {
      QVERIFY2(BitwiseCrc(0, c.data, c.size) == c.crc, c.name);
      QVERIFY2(crc(0, c.data, c.size) == c.crc, c.name);
    }
  }

  // Each block is its own allocation ending right after the bytes, so a read
  // past the end is caught by the address sanitizer; the offset sets the
  // start's alignment.
  void matchesReferenceAtEveryLengthAndOffset_data() { AddWayRows(); }
  void matchesReferenceAtEveryLengthAndOffset() {
    FETCH_WAY(crc);
    for (size_t offset = 0; offset < kOffsets; ++offset)
      for (size_t i = 0; i < lengths_.size(); ++i) {
        const size_t n = lengths_[i];
        std::vector<unsigned char> block(offset + n);
        if (n) std::memcpy(block.data() + offset, Source(offset), n);
        const uint32_t got = crc(0, block.data() + offset, n);
        if (got != expected_[offset][i])
          QFAIL(qPrintable(QString("length %1 at offset %2: %3, expected %4")
                               .arg(n)
                               .arg(offset)
                               .arg(got, 8, 16, QChar('0'))
                               .arg(expected_[offset][i], 8, 16, QChar('0'))));
      }
  }

  // Pieces [0, cut1), [cut1, cut2), [cut2, size): empty pieces, pieces too
  // short to fold, and a running value that is not zero entering the folding
  // code, among others the wide folding with no step and with one step.
  void continuesAcrossPieces_data() { AddWayRows(); }
  void continuesAcrossPieces() {
    FETCH_WAY(crc);
    const struct {
      size_t size, cut1, cut2;
    } splits[] = {
        {300, 0, 0},       {300, 300, 300},       {300, 1, 1},       {300, 100, 237},
        {4097, 1, 4097},   {4097, 3, 67},         {4097, 64, 128},   {4097, 2048, 4033},
        {65307, 17, 65243}, {65307, 65306, 65306}, {65307, 63, 65307},
        {1000, 129, 385},  {1000, 255, 639},
    };
    for (const auto& s : splits) {
      const unsigned char* data = Source(0);
      uint32_t value = crc(0, data, s.cut1);
      value = crc(value, data + s.cut1, s.cut2 - s.cut1);
      value = crc(value, data + s.cut2, s.size - s.cut2);
      QVERIFY2(value == BitwiseCrc(0, data, s.size),
               qPrintable(QString("%1 bytes cut at %2 and %3").arg(s.size).arg(s.cut1).arg(s.cut2)));
    }
  }

  // Pages that libogg makes, with the checksum it stores in bytes 22..25.
  // The header is passed in read-only memory with that checksum still in it,
  // so the function must leave it as it is.
  void pageChecksumMatchesLibogg_data() {
    QTest::addColumn<QList<int>>("packets");
    QTest::addColumn<int>("largestBody");
    QTest::newRow("empty packet") << QList<int>{0} << 0;
    QTest::newRow("one byte") << QList<int>{1} << 1;
    // The first packet gets a page of its own, the next two share one.
    QTest::newRow("three packets on two pages") << QList<int>{10, 300, 4000} << 4300;
    QTest::newRow("255 full segments") << QList<int>{65025} << 65025;
    QTest::newRow("packet over three pages") << QList<int>{150000} << 65025;
  }
  void pageChecksumMatchesLibogg() {
    QFETCH(QList<int>, packets);
    QFETCH(int, largestBody);
    ogg_stream_state stream;
    QCOMPARE(ogg_stream_init(&stream, 0x5eed), 0);
    const auto clear = qScopeGuard([&] { ogg_stream_clear(&stream); });
    for (int i = 0; i < packets.size(); ++i) {
      ogg_packet packet{};
      packet.packet = const_cast<unsigned char*>(Source(static_cast<size_t>(i)));
      packet.bytes = packets[i];
      packet.b_o_s = i == 0;
      packet.e_o_s = i == packets.size() - 1;
      packet.granulepos = 1000 * (i + 1);
      packet.packetno = i;
      QCOMPARE(ogg_stream_packetin(&stream, &packet), 0);
    }
    long largest = -1;
    ogg_page page;
    while (ogg_stream_flush(&stream, &page) != 0) {
      largest = std::max(largest, page.body_len);
      const auto headerLen = static_cast<size_t>(page.header_len);
      const auto bodyLen = static_cast<size_t>(page.body_len);
      uint32_t stored = 0;
      for (int i = 3; i >= 0; --i) stored = (stored << 8) | page.header[22 + i];
      const ReadOnlyCopy header(page.header, headerLen);
      QVERIFY(header.data());
      QCOMPARE(OggPageCrc(header.data(), headerLen, page.body, bodyLen), stored);
    }
    QCOMPARE(largest, long(largestBody));
  }
};

QTEST_GUILESS_MAIN(TestOggCrc)
#include "tst_ogg_crc.moc"
