// Test recordings, and a reader that cuts a voice pack into its Ogg streams
// (page by page, as RFC 3533 lays them out) and reads each stream's Vorbis
// identification header and final granule position.
#pragma once

#include <QByteArray>
#include <QList>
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
      streams << s;
    }
    if (streams.isEmpty()) return {};
    const qsizetype end = body + size;
    streams.back().bytes += ogg.mid(at, end - at);
    const qint64 granule = qFromLittleEndian<qint64>(ogg.constData() + at + 6);
    if (granule >= 0) streams.back().lastGranule = granule;
    at = end;
  }
  return streams;
}
