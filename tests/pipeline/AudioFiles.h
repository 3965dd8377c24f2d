// Test recordings and a reader for Ogg pages, Vorbis identification headers
// and WAV format chunks, enough to check what the real tools wrote.
#pragma once

#include <QByteArray>
#include <QList>
#include <QtEndian>

#include <cmath>
#include <cstdint>

// A 16-bit PCM WAV of `seconds` with a tone of `hz` on every channel.
inline QByteArray MakeWav(int rate, int channels, double seconds, double hz) {
  const int frames = static_cast<int>(rate * seconds);
  const quint32 dataSize = static_cast<quint32>(frames * channels * 2);
  QByteArray out;
  auto u32 = [&](quint32 v) {
    char b[4];
    qToLittleEndian(v, b);
    out.append(b, 4);
  };
  auto u16 = [&](quint16 v) {
    char b[2];
    qToLittleEndian(v, b);
    out.append(b, 2);
  };
  out += "RIFF";
  u32(36 + dataSize);
  out += "WAVEfmt ";
  u32(16);
  u16(1);
  u16(static_cast<quint16>(channels));
  u32(static_cast<quint32>(rate));
  u32(static_cast<quint32>(rate * channels * 2));
  u16(static_cast<quint16>(channels * 2));
  u16(16);
  out += "data";
  u32(dataSize);
  for (int i = 0; i < frames; ++i) {
    const auto s = static_cast<qint16>(12000 * std::sin(2 * M_PI * hz * i / rate));
    for (int c = 0; c < channels; ++c) u16(static_cast<quint16>(s));
  }
  return out;
}

struct AudioFormat {
  bool ok = false;
  int channels = 0;
  quint32 rate = 0;
};

// Channels and rate from a WAV file's "fmt " chunk.
inline AudioFormat WavFormat(const QByteArray& wav) {
  if (wav.size() < 12 || !wav.startsWith("RIFF") || wav.mid(8, 4) != "WAVE") return {};
  for (qsizetype at = 12; at + 8 <= wav.size();) {
    const quint32 size = qFromLittleEndian<quint32>(wav.constData() + at + 4);
    if (wav.mid(at, 4) == "fmt " && at + 16 <= wav.size())
      return {true, qFromLittleEndian<quint16>(wav.constData() + at + 10),
              qFromLittleEndian<quint32>(wav.constData() + at + 12)};
    at += 8 + size + (size & 1);
  }
  return {};
}

// The packets of an Ogg file holding one logical stream, rebuilt from the
// pages' lacing values, so that two files compare equal however they are paged.
// `serials` receives the number of distinct stream serials seen. Empty when a
// page is malformed.
inline QList<QByteArray> OggPackets(const QByteArray& ogg, int* serials = nullptr) {
  QList<QByteArray> packets;
  QByteArray current;
  QList<quint32> seen;
  qsizetype at = 0;
  while (at < ogg.size()) {
    if (at + 27 > ogg.size() || ogg.mid(at, 4) != "OggS") return {};
    const quint32 serial = qFromLittleEndian<quint32>(ogg.constData() + at + 14);
    if (!seen.contains(serial)) seen << serial;
    const int segments = static_cast<unsigned char>(ogg[at + 26]);
    qsizetype body = at + 27 + segments;
    if (body > ogg.size()) return {};
    for (int s = 0; s < segments; ++s) {
      const int lace = static_cast<unsigned char>(ogg[at + 27 + s]);
      if (body + lace > ogg.size()) return {};
      current += ogg.mid(body, lace);
      body += lace;
      if (lace < 255) {
        packets << current;
        current.clear();
      }
    }
    at = body;
  }
  if (serials) *serials = static_cast<int>(seen.size());
  return packets;
}

// Channels and rate from the Vorbis identification header, the first packet.
inline AudioFormat VorbisFormat(const QByteArray& ogg) {
  const QList<QByteArray> packets = OggPackets(ogg);
  if (packets.isEmpty()) return {};
  const QByteArray& id = packets.front();
  if (id.size() < 16 || id[0] != 1 || id.mid(1, 6) != "vorbis") return {};
  return {true, static_cast<unsigned char>(id[11]), qFromLittleEndian<quint32>(id.constData() + 12)};
}
