// Running the Data-folder tools of the built program folder, and making the
// Ogg files their tests feed them: real prompts from the encoder, and small
// hand-made streams built with libogg.
#pragma once

#include "PromptTable.h"
#include "TestFiles.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <QTest>
#include <QtEndian>

#include <ogg/ogg.h>

#include <cmath>
#include <functional>

// The tools under test are the Linux build's, or, when PARLANDA_WINDOWS_DIST
// names a Windows build's program folder, that build's tools run under wine.
inline QString WindowsDist() { return qEnvironmentVariable("PARLANDA_WINDOWS_DIST"); }
inline bool UnderWine() { return !WindowsDist().isEmpty(); }
inline const QString kDataDir = (UnderWine() ? WindowsDist() : QStringLiteral(PARLANDA_DIST_DIR)) + "/Data/";
inline constexpr const char* kNoFileLimitUnderWine =
    "wine runs Windows programs, which know no file size limit (ulimit -f) to fail on";
inline const QString kOggSplit = kDataDir + "oggsplit.exe";
inline const QString kVifTool = kDataDir + "viftool/viftool.exe";
inline const QString kOggEnc = kDataDir + "oggenc.exe";
inline const QString kOggDec = kDataDir + "oggdec.exe";

struct ToolRun {
  int exitCode = -1;
  bool crashed = true;
  QByteArray out;
  QByteArray err;
};

// The test's environment with the locale of one language, whatever the
// machine's own: the tools speak Italian under the C locale, English under
// an English one.
inline QProcessEnvironment LocaleEnvironment(const QString& locale) {
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  for (const char* name : {"LANGUAGE", "LC_MESSAGES", "LANG"}) env.remove(name);
  env.insert("LC_ALL", locale);
  return env;
}
// The tools' own lines that the tests read are the English ones.
inline QProcessEnvironment EnglishEnvironment() { return LocaleEnvironment("en_GB.UTF-8"); }

// Runs program with args in folder. fileLimitKb > 0 limits the size of every
// file the program writes (ulimit -f), as a disk that fills up would.
inline ToolRun RunTool(const QString& program, const QStringList& args, const QString& folder, int fileLimitKb = 0,
                       const QProcessEnvironment& env = EnglishEnvironment()) {
  QProcess p;
  p.setWorkingDirectory(folder);
  p.setProcessEnvironment(env);
  // Under wine the Windows build's tools, and copies of them, run in wine.
  if (UnderWine() && (program.startsWith(kDataDir) || program.endsWith(".exe"))) {
    p.start("wine", QStringList{program} + args);
  } else if (fileLimitKb > 0) {
    QStringList shellArgs{"-c", QString("ulimit -f %1 && exec \"$0\" \"$@\"").arg(fileLimitKb), program};
    p.start("/bin/bash", shellArgs + args);
  } else {
    p.start(program, args);
  }
  ToolRun run;
  if (!p.waitForStarted(10000) || !p.waitForFinished(60000)) return run;
  run.crashed = p.exitStatus() != QProcess::NormalExit;
  run.exitCode = p.exitCode();
  run.out = p.readAllStandardOutput();
  run.err = p.readAllStandardError();
  return run;
}

// root/name, made anew and empty.
inline QString EmptyFolder(const QString& root, const QString& name) {
  const QString folder = root + "/" + name;
  QDir(folder).removeRecursively();
  QDir().mkpath(folder);
  return folder;
}

// Every entry of a folder, hidden ones included, sorted.
inline QStringList Entries(const QString& folder) {
  return QDir(folder).entryList(QDir::Files | QDir::Dirs | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                                QDir::Name);
}

inline QString Prompt(int k) { return QString::fromStdString(OggName(k)); }

inline QStringList AllPrompts() {
  QStringList names;
  for (int k = 1; k <= kPromptCount; ++k) names << Prompt(k);
  return names;
}

// A mono 16-bit WAV with a tone, plus as much pseudo-random noise as asked
// (noise makes the encoder spend more bytes, so the stream gets more pages).
inline QByteArray MakeToneWav(int rate, double seconds, double hz, int noise = 0) {
  const int frames = static_cast<int>(rate * seconds);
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
  u32(36 + frames * 2);
  out += "WAVEfmt ";
  u32(16);
  u16(1);
  u16(1);
  u32(rate);
  u32(rate * 2);
  u16(2);
  u16(16);
  out += "data";
  u32(frames * 2);
  quint32 seed = 12345;
  for (int i = 0; i < frames; ++i) {
    seed = seed * 1103515245u + 12345u;
    const int n = noise > 0 ? static_cast<int>((seed >> 16) % (2 * noise + 1)) - noise : 0;
    u16(static_cast<quint16>(static_cast<qint16>(9000 * std::sin(2 * M_PI * hz * i / rate) + n)));
  }
  return out;
}

// Encodes a tone to folder/name with the given stream serial number.
inline bool EncodePrompt(const QString& folder, const QString& name, double hz, int serial, double seconds = 0.1,
                         int noise = 0) {
  const QString wav = folder + "/" + name + ".wav";
  if (!WriteTestFile(wav, MakeToneWav(22050, seconds, hz, noise))) return false;
  const ToolRun run = RunTool(kOggEnc, {"-Q", "-q", "3", "-s", QString::number(serial), "-o", name, wav}, folder);
  QFile::remove(wav);
  return run.exitCode == 0 && !run.crashed;
}

// The 59 prompts, encoded with distinct serial numbers (1000 + position).
inline bool MakePromptFolder(const QString& folder) {
  if (!QDir().mkpath(folder)) return false;
  for (int k = 1; k <= kPromptCount; ++k)
    if (!EncodePrompt(folder, Prompt(k), 200 + 15 * k, 1000 + k)) return false;
  return true;
}

// Copies the named files of one folder into another.
inline bool CopyFiles(const QString& from, const QString& to, const QStringList& names) {
  QDir().mkpath(to);
  for (const QString& name : names)
    if (!QFile::copy(from + "/" + name, to + "/" + name)) return false;
  return true;
}

// A pack written the way a chained Ogg file is: the given streams one after another.
inline QByteArray Concat(const QString& folder, const QStringList& names,
                         const std::function<QByteArray(int)>& before = {}) {
  QByteArray out;
  for (int i = 0; i < names.size(); ++i) {
    if (before) out += before(i);
    out += ReadTestFile(folder + "/" + names[i]);
  }
  return out;
}

// Builds Ogg streams page by page with libogg.
class OggBuilder {
 public:
  explicit OggBuilder(int serial) { ogg_stream_init(&os_, serial); }
  ~OggBuilder() { ogg_stream_clear(&os_); }
  OggBuilder(const OggBuilder&) = delete;
  OggBuilder& operator=(const OggBuilder&) = delete;

  // Adds a packet and returns the pages it completes (all pending ones when flush).
  QByteArray Packet(const QByteArray& data, bool last, bool flush = true) {
    ogg_packet op{};
    op.packet = reinterpret_cast<unsigned char*>(const_cast<char*>(data.constData()));
    op.bytes = data.size();
    op.b_o_s = packetNo_ == 0;
    op.e_o_s = last;
    op.granulepos = packetNo_;
    op.packetno = packetNo_++;
    ogg_stream_packetin(&os_, &op);
    QByteArray out;
    ogg_page og;
    while (flush ? ogg_stream_flush(&os_, &og) : ogg_stream_pageout(&os_, &og)) {
      out.append(reinterpret_cast<const char*>(og.header), og.header_len);
      out.append(reinterpret_cast<const char*>(og.body), og.body_len);
    }
    return out;
  }

 private:
  ogg_stream_state os_;
  ogg_int64_t packetNo_ = 0;
};

// Offsets of the pages of an Ogg file, found by the capture pattern.
inline QList<qsizetype> PageOffsets(const QByteArray& ogg) {
  QList<qsizetype> at;
  for (qsizetype i = 0; i + 27 <= ogg.size();) {
    if (ogg.mid(i, 4) != "OggS") break;
    at << i;
    const int segments = static_cast<unsigned char>(ogg[i + 26]);
    qsizetype size = 27 + segments;
    for (int s = 0; s < segments; ++s) size += static_cast<unsigned char>(ogg[i + 27 + s]);
    i += size;
  }
  return at;
}

inline quint32 SerialAt(const QByteArray& ogg, qsizetype page) { return qFromLittleEndian<quint32>(ogg.constData() + page + 14); }
