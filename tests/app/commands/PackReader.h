// Test recordings, and readers of voice packs: one that cuts a chained Ogg
// stream into its logical streams (page by page, as RFC 3533 lays them out)
// and reads each stream's Vorbis identification header and final granule
// position, and one that walks the device layout of a pack: the count, the 60
// big-endian offsets and the records of head, stream and padding.
#pragma once

#include <QByteArray>
#include <QList>
#include <QSet>
#include <QString>
#include <QTest>
#include <QtEndian>
#include <cmath>
#include <cstdint>

// A 16-bit PCM WAV of `frames` frames with a tone on every channel.
inline QByteArray MakeWav(int rate, int channels, int frames, double hz = 440) {
  const quint32 dataSize = static_cast<quint32>(frames * channels * 2);
  QByteArray out;
  out.reserve(44 + static_cast<qsizetype>(dataSize));
  auto put = [&](quint32 v, int bytes) {
    for (int i = 0; i < bytes; ++i) out.append(static_cast<char>((v >> (8 * i)) & 0xff));
  };
  out += "RIFF";
  put(36 + dataSize, 4);
  out += "WAVEfmt ";
  put(16, 4);
  put(1, 2);
  put(static_cast<quint32>(channels), 2);
  put(static_cast<quint32>(rate), 4);
  put(static_cast<quint32>(rate * channels * 2), 4);
  put(static_cast<quint32>(channels * 2), 2);
  put(16, 2);
  out += "data";
  put(dataSize, 4);
  for (int i = 0; i < frames; ++i) {
    const auto s = static_cast<qint16>(9000 * std::sin(2 * M_PI * hz * i / rate));
    for (int c = 0; c < channels; ++c) put(static_cast<quint16>(s), 2);
  }
  return out;
}

struct WavInfo {
  bool ok = false;
  int channels = 0;
  quint32 rate = 0;
};

// Channels and rate from a WAV file's "fmt " chunk.
inline WavInfo ReadWavInfo(const QByteArray& wav) {
  if (wav.size() < 12 || !wav.startsWith("RIFF") || wav.mid(8, 4) != "WAVE") return {};
  for (qsizetype at = 12; at + 8 <= wav.size();) {
    const quint32 size = qFromLittleEndian<quint32>(wav.constData() + at + 4);
    if (wav.mid(at, 4) == "fmt " && at + 24 <= wav.size())
      return {true, qFromLittleEndian<quint16>(wav.constData() + at + 10),
              qFromLittleEndian<quint32>(wav.constData() + at + 12)};
    at += 8 + size + (size & 1);
  }
  return {};
}

struct OggStream {
  QByteArray bytes;  // every page of the stream, as stored
  int channels = 0;  // from the identification header
  quint32 rate = 0;
  qint64 lastGranule = -1;  // granule position of the stream's last page
  quint32 serial = 0;
  bool ended = false;  // its last page has the end-of-stream flag
  double Seconds() const { return rate ? double(lastGranule) / rate : 0; }
};

// The logical streams of a chained Ogg file in order; a stream starts at a
// page that has the beginning-of-stream flag. Empty when a page is malformed
// or a stream lacks a Vorbis identification header on its first page.
inline QList<OggStream> ReadStreams(const QByteArray& ogg) {
  QList<OggStream> streams;
  qsizetype at = 0;
  while (at < ogg.size()) {
    if (at + 27 > ogg.size() || ogg.mid(at, 4) != "OggS") return {};
    const unsigned flags = static_cast<unsigned char>(ogg[at + 5]);
    const int segments = static_cast<unsigned char>(ogg[at + 26]);
    qsizetype body = at + 27 + segments;
    qsizetype size = 0;
    for (int s = 0; s < segments && at + 27 + s < ogg.size(); ++s)
      size += static_cast<unsigned char>(ogg[at + 27 + s]);
    if (body + size > ogg.size()) return {};
    if (flags & 0x02) {
      OggStream s;
      const QByteArray id = ogg.mid(body, size);
      if (id.size() < 16 || id[0] != 1 || id.mid(1, 6) != "vorbis") return {};
      s.channels = static_cast<unsigned char>(id[11]);
      s.rate = qFromLittleEndian<quint32>(id.constData() + 12);
      s.serial = qFromLittleEndian<quint32>(ogg.constData() + at + 14);
      streams << s;
    }
    if (streams.isEmpty()) return {};
    const qsizetype end = body + size;
    streams.back().bytes += ogg.mid(at, end - at);
    const qint64 granule = qFromLittleEndian<qint64>(ogg.constData() + at + 6);
    if (granule >= 0) streams.back().lastGranule = granule;
    streams.back().ended = (flags & 0x04) != 0;
    at = end;
  }
  return streams;
}

struct PackRecord {
  quint32 offset = 0;
  quint32 head[4] = {};
  QByteArray stream;   // the bytes the head's last number counts
  QByteArray padding;  // the rest of the record
};

struct DevicePack {
  QString error;  // empty when the pack is laid out as devices read it
  QList<PackRecord> records;

  // The streams one after another: the pack without its index and heads.
  QByteArray Chain() const {
    QByteArray out;
    for (const PackRecord& r : records) out += r.stream;
    return out;
  }
};

// The Ogg streams of a pack, read page by page; bytes between pages that
// are not an Ogg page (an index, padding) are passed over.
inline QList<OggStream> PackStreams(const QByteArray& pack) {
  QByteArray pages;
  qsizetype at = 0;
  while (at + 27 <= pack.size()) {
    if (pack.mid(at, 4) != "OggS") {
      ++at;
      continue;
    }
    const int segments = static_cast<unsigned char>(pack[at + 26]);
    qsizetype size = 27 + segments;
    for (int s = 0; s < segments && at + 27 + s < pack.size(); ++s)
      size += static_cast<unsigned char>(pack[at + 27 + s]);
    if (at + size > pack.size()) break;
    pages += pack.mid(at, size);
    at += size;
  }
  return ReadStreams(pages);
}

// Walks a pack in the device layout. Every number is 32-bit big-endian: the
// count 59 at byte 0, then 60 offsets, record k at offset k and the file's
// length as offset 59. A record is a 16-byte head (0x01000000 plus the
// record's length in words less the first, 1, 8, the stream's length), one
// complete Ogg stream, and zero bytes up to a multiple of 4.
inline DevicePack ReadDevicePack(const QByteArray& pack) {
  DevicePack out;
  auto fail = [&](const QString& error) {
    out.error = error;
    out.records.clear();
    return out;
  };
  auto be = [&](qint64 at) { return qFromBigEndian<quint32>(pack.constData() + at); };
  if (pack.size() < 244) return fail(QString("%1 bytes, shorter than the index").arg(pack.size()));
  if (be(0) != 59) return fail(QString("count %1").arg(be(0)));
  QList<qint64> offsets;
  for (int k = 0; k < 60; ++k) offsets << be(4 + 4 * k);
  if (offsets[0] != 244) return fail(QString("offset 0 is %1").arg(offsets[0]));
  if (offsets[59] != pack.size()) return fail(QString("offset 59 is %1, size %2").arg(offsets[59]).arg(pack.size()));
  for (int k = 0; k < 59; ++k) {
    const qint64 length = offsets[k + 1] - offsets[k];
    if (length < 16 || length % 4 != 0) return fail(QString("record %1 is %2 bytes").arg(k).arg(length));
    PackRecord r;
    r.offset = static_cast<quint32>(offsets[k]);
    for (int i = 0; i < 4; ++i) r.head[i] = be(offsets[k] + 4 * i);
    if (r.head[0] != 0x01000000u + static_cast<quint32>((length - 4) / 4) || r.head[1] != 1 || r.head[2] != 8)
      return fail(QString("record %1 head %2 %3 %4 for %5 bytes")
                      .arg(k)
                      .arg(r.head[0], 8, 16, QChar('0'))
                      .arg(r.head[1])
                      .arg(r.head[2])
                      .arg(length));
    const qint64 streamLength = r.head[3];
    if (16 + streamLength > length || length - 16 - streamLength > 3)
      return fail(QString("record %1 of %2 bytes holds a stream of %3").arg(k).arg(length).arg(streamLength));
    r.stream = pack.mid(offsets[k] + 16, streamLength);
    r.padding = pack.mid(offsets[k] + 16 + streamLength, length - 16 - streamLength);
    if (r.padding.count('\0') != r.padding.size()) return fail(QString("record %1 padding not zero").arg(k));
    const QList<OggStream> streams = ReadStreams(r.stream);
    if (streams.size() != 1 || streams[0].bytes != r.stream || !streams[0].ended)
      return fail(QString("record %1 does not hold one complete stream").arg(k));
    out.records << r;
  }
  return out;
}

// The chained Ogg stream of a pack with or without the index.
inline QByteArray ChainOf(const QByteArray& pack) {
  return pack.startsWith("OggS") ? pack : ReadDevicePack(pack).Chain();
}

// Checks that `pack` is laid out as devices read it and holds 59 mono
// streams at `rate` with distinct serial numbers, the k-th as long as
// `seconds[k-1]`. The encoder's resampler drops up to 1.4 ms at the end of
// some lengths, so 2 ms are allowed; test recordings differ by 4 ms at least.
inline void CheckPack(const QByteArray& pack, quint32 rate, const QList<double>& seconds) {
  const DevicePack device = ReadDevicePack(pack);
  QVERIFY2(device.error.isEmpty(), qPrintable(device.error));
  const QList<OggStream> streams = ReadStreams(device.Chain());
  QCOMPARE(streams.size(), 59);
  QCOMPARE(seconds.size(), 59);
  QSet<quint32> serials;
  for (int k = 1; k <= 59; ++k) {
    const OggStream& s = streams[k - 1];
    serials.insert(s.serial);
    QCOMPARE(s.rate, rate);
    QCOMPARE(s.channels, 1);
    QVERIFY2(std::abs(s.Seconds() - seconds[k - 1]) < 0.002,
             qPrintable(QString("stream %1: %2 s, expected %3 s")
                            .arg(k)
                            .arg(s.Seconds())
                            .arg(seconds[k - 1])));
  }
  QCOMPARE(serials.size(), 59);
}
