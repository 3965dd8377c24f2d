// Small shell scripts standing in for the encoder, decoder, splitter and
// voice-pack tool, so that each way out of a command can be reached. The
// encoder and the pack tool append their arguments to a log in the program
// folder.
#pragma once

#include <QByteArray>
#include <QString>

#include "CommandHarness.h"

enum class Fake {
  Works,
  WritesNothing,
  Missing,
  ChkOnly,    // pack tool: no .vif
  WritesAndFails,  // decoder: writes 200 bytes of its WAV, then exits with 1
};

class FakeTools {
 public:
  explicit FakeTools(const CommandHarness& h) : h_(h) {}

  QString EncoderLog() const { return h_.app() + "encoder.log"; }
  QString PackToolLog() const { return h_.app() + "packtool.log"; }

  // The fakes use shell built-ins only, so each run costs one process.
  bool Encoder(Fake how) const {
    return Write("Data/oggenc.exe", how,
                 "for a; do last=\"$a\"; done\n"
                 "IFS= read -r first < \"$last\"\n"
                 "printf '%s <- %s\\n' \"$*\" \"$first\" >> \"" +
                     EncoderLog().toUtf8() + "\"\n" +
                     (how == Fake::Works ? "printf '%0200d' 0 > \"${last%.wav}.ogg\"\n" : ""));
  }
  bool Decoder(Fake how) const {
    return Write(
        "Data/oggdec.exe", how,
        "for a; do last=\"$a\"; done\n" +
            QByteArray(how == Fake::Works            ? "printf '%0300d' 0 > \"${last%.ogg}.wav\"\n"
                       : how == Fake::WritesAndFails ? "printf '%0200d' 0 > \"${last%.ogg}.wav\"\n"
                                                       "echo 'oggdec: No space left' >&2\nexit 1\n"
                                                     : ""));
  }
  // Writes 59 parts of 200 bytes beside its input.
  bool Splitter(Fake how) const {
    QByteArray numbers;
    for (int k = 1; k <= kPromptCount; ++k)
      numbers += QByteArray::number(k).rightJustified(2, '0') + ' ';
    return Write("Data/oggsplit.exe", how,
                 how == Fake::Works ? "dir=\"${1%/*}\"\n"
                                      "for n in " +
                                          numbers +
                                          "; do\n"
                                          "  printf '%0200d' 0 > \"$dir/data20.c$n.g01.ogg\"\n"
                                          "done\n"
                                    : QByteArray());
  }
  // Run by crea.bat in the scratch folder as: viftool.exe join N "name" dataN.vif
  bool PackTool(Fake how) const {
    QByteArray body = "printf '%s\\n' \"$*\" >> \"" + PackToolLog().toUtf8() + "\"\n";
    if (how == Fake::Works || how == Fake::ChkOnly)
      body += "printf 'pack %s %s\\n%0200d' \"$2\" \"$3\" 0 > \"data$2.chk\"\n";
    if (how == Fake::Works) body += "printf '%s\\r\\n%s\\r\\n' \"$3\" \"$2\" > \"$4\"\n";
    return Write("Data/viftool/viftool.exe", how, body);
  }
  bool All(Fake how = Fake::Works) const {
    return Encoder(how) && Decoder(how) && Splitter(how) && PackTool(how);
  }

  static QString Log(const QString& path) {
    return QString::fromUtf8(CommandHarness::ReadFile(path));
  }

 private:
  bool Write(const QString& relPath, Fake how, const QByteArray& body) const {
    QFile::remove(h_.app() + relPath);
    return how == Fake::Missing || h_.WriteScript(relPath, body);
  }

  const CommandHarness& h_;
};

// The first line of a fake recording: its set and its own name.
inline QString RecordingLabel(bool named, int k) {
  return named ? "named " + QWav(k) : "numbered " + QNumbered(k);
}

// 59 recordings of `bytes` bytes each under the named (WAV) or the numbered
// names, each starting with its label line.
inline bool WriteRecordings(const QString& folder, bool named, int bytes = 200) {
  for (int k = 1; k <= kPromptCount; ++k) {
    const QString name = named ? QWav(k) : QNumbered(k);
    const QByteArray content =
        (RecordingLabel(named, k) + "\n").toUtf8().leftJustified(bytes, '.', true);
    if (!CommandHarness::WriteFile(folder + name, content)) return false;
  }
  return true;
}
