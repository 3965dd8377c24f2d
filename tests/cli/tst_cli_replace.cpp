// parlanda-cli replace with the real encoder and pack tool: one prompt of a
// pack replaced by name and by position, at both device rates, from a pack
// with and without the index; the other streams compared byte for byte; the
// refusals that leave everything as it was.
#include <signal.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSet>
#include <QtTest>
#include <algorithm>
#include <cmath>

#include "CliHarness.h"
#include "PackReader.h"

namespace {

constexpr int kRecordingRate = 44100;
// The new recording: stereo, at a rate no pack has, and longer than any prompt.
constexpr int kNewRate = 48000;
constexpr double kNewSeconds = 0.77;

// The stream's pages with the serial number `serial`, checksums mended.
QByteArray WithSerial(QByteArray stream, quint32 serial) {
  static const auto table = [] {
    std::array<quint32, 256> t{};
    for (quint32 i = 0; i < 256; ++i) {
      quint32 r = i << 24;
      for (int b = 0; b < 8; ++b) r = (r & 0x80000000u) ? (r << 1) ^ 0x04c11db7u : r << 1;
      t[i] = r;
    }
    return t;
  }();
  qsizetype at = 0;
  while (at + 27 <= stream.size()) {
    const int segments = static_cast<unsigned char>(stream[at + 26]);
    qsizetype size = 27 + segments;
    for (int s = 0; s < segments; ++s) size += static_cast<unsigned char>(stream[at + 27 + s]);
    char* page = stream.data() + at;
    qToLittleEndian<quint32>(serial, page + 14);
    qToLittleEndian<quint32>(0, page + 22);
    quint32 crc = 0;
    for (qsizetype i = 0; i < size; ++i)
      crc = (crc << 8) ^ table[((crc >> 24) ^ static_cast<unsigned char>(page[i])) & 0xff];
    qToLittleEndian<quint32>(crc, page + 22);
    at += size;
  }
  return stream;
}

QByteArray Chain(const QList<OggStream>& streams) {
  QByteArray out;
  for (const OggStream& s : streams) out += s.bytes;
  return out;
}

// A mono tone recording of `seconds`, its samples scaled by `gain`.
QByteArray Tone(int rate, int channels, double seconds, double gain = 1) {
  QByteArray wav = MakeWav(rate, channels, static_cast<int>(rate * seconds), 523);
  for (qsizetype at = 44; at + 2 <= wav.size(); at += 2) {
    const auto s = qFromLittleEndian<qint16>(wav.constData() + at);
    qToLittleEndian<qint16>(static_cast<qint16>(std::lround(s * gain)), wav.data() + at);
  }
  return wav;
}

// The pack tool's verdict on a pack: exit status and first line.
QPair<int, QString> PackToolInfo(const QString& pack) {
  QProcess p;
  p.setProcessEnvironment(CliFolder::Environment());
  p.start(QStringLiteral(PARLANDA_DIST_DIR "/Data/viftool/viftool.exe"), {"info", pack});
  p.waitForFinished(60000);
  return {p.exitCode(), QString::fromUtf8(p.readAllStandardOutput()).section('\n', 0, 0)};
}

// `after` is `before` with prompt k replaced by a mono stream at `rate` as
// long as the new recording; every other stream is the same bytes (except
// the positions in `renumbered`, which only differ by serial), no two
// streams share a serial, and the index agrees with the pages.
void CheckReplaced(const QList<OggStream>& before, const QString& after, int k, quint32 rate,
                   const QList<int>& renumbered = {}) {
  const QByteArray bytes = CliFolder::ReadFile(after);
  const QList<OggStream> streams = PackStreams(bytes);
  QCOMPARE(streams.size(), kPromptCount);
  QSet<quint32> serials;
  for (int j = 1; j <= kPromptCount; ++j) {
    const OggStream& s = streams[j - 1];
    serials.insert(s.serial);
    if (j == k) continue;
    const QByteArray expected =
        renumbered.contains(j) ? WithSerial(before[j - 1].bytes, s.serial) : before[j - 1].bytes;
    QVERIFY2(s.bytes == expected, qPrintable(QOgg(j)));
    QCOMPARE(renumbered.contains(j), s.serial != before[j - 1].serial);
  }
  const OggStream& made = streams[k - 1];
  QCOMPARE(made.rate, rate);
  QCOMPARE(made.channels, 1);
  QVERIFY2(std::abs(made.Seconds() - kNewSeconds) < 0.01,
           qPrintable(QString::number(made.Seconds())));
  QCOMPARE(serials.size(), kPromptCount);
  QCOMPARE(ReadDevicePack(bytes).error, QString());
  QCOMPARE(PackToolInfo(after), qMakePair(0, QString("index: yes, agrees with the Ogg pages")));
}

}  // namespace

class CliReplaceTest : public QObject {
  Q_OBJECT

  std::unique_ptr<CliFolder> f_;
  QString recording_;

  QString NewFolder(const QString& what) const {
    const QString folder = f_->app() + what + "/";
    QDir(folder).removeRecursively();
    QDir().mkpath(folder);
    return folder;
  }
  // "p16" and "p22": data61.chk and data61.vif made by create for each rate.
  QString Pack(const QString& name) const { return f_->app() + name + "/data61.chk"; }
  QList<OggStream> Streams(const QString& path) const {
    return PackStreams(CliFolder::ReadFile(path));
  }

 private slots:
  void initTestCase() {
    // These lines are read in English.
    CliFolder::English() = true;
    f_ = std::make_unique<CliFolder>();
    QVERIFY(f_->isValid());
    QVERIFY(f_->LinkRealTools());
    const QString rec = NewFolder("rec");
    for (int k = 1; k <= kPromptCount; ++k)
      QVERIFY(CliFolder::WriteFile(
          rec + QNumbered(k),
          MakeWav(kRecordingRate, 1, kRecordingRate * (200 + 4 * k) / 1000, 200 + 10 * k)));
    for (const auto& [folder, device] : {std::pair{"p16", "mobile"}, std::pair{"p22", "go"}}) {
      NewFolder(folder);
      const CliResult r =
          f_->Run({"create", "--voice", "Prova", "--device", device, "rec", folder});
      QVERIFY2(r.exitCode == 0, Describe(r).constData());
    }
    recording_ = f_->app() + "new.wav";
    QVERIFY(CliFolder::WriteFile(recording_, Tone(kNewRate, 2, kNewSeconds)));

    // Packs to refuse: 30 prompts, and prompts at two rates.
    const QList<OggStream> p16 = Streams(Pack("p16"));
    const QList<OggStream> p22 = Streams(Pack("p22"));
    QCOMPARE(p16.size(), kPromptCount);
    QCOMPARE(p22.size(), kPromptCount);
    const QString bad = NewFolder("bad");
    QVERIFY(CliFolder::WriteFile(bad + "short.chk", Chain(p16.mid(0, 30))));
    QVERIFY(CliFolder::WriteFile(bad + "mixed.chk", Chain(p16.mid(0, 30) + p22.mid(30))));
    QVERIFY(CliFolder::WriteFile(bad + "noise.wav", QByteArray(400, 'x')));
    QVERIFY(CliFolder::WriteFile(bad + "cut.chk", CliFolder::ReadFile(Pack("p16")).chopped(200)));
  }
  void cleanupTestCase() { f_.reset(); }

  void replacesPrompt_data() {
    QTest::addColumn<QString>("pack");
    QTest::addColumn<QString>("prompt");
    QTest::addColumn<int>("position");
    QTest::addColumn<bool>("plain");
    QTest::addColumn<quint32>("rate");
    QTest::addColumn<int>("channels");  // of the recording
    QTest::newRow("by name, 16000 Hz") << "p16"
                                       << "Arrive" << 13 << false << 16000u << 2;
    QTest::newRow("the prompt named 50, 22000 Hz") << "p22"
                                                   << "50" << 2 << false << 22000u << 2;
    QTest::newRow("@50 is RoadEnd") << "p16"
                                    << "@50" << 50 << false << 16000u << 2;
    QTest::newRow("plain chained pack in, last prompt") << "p22"
                                                        << "Yards" << 59 << true << 22000u << 2;
    // The encoder mixes down only stereo: more channels still make one.
    QTest::newRow("recording of 3 channels") << "p16"
                                             << "@1" << 1 << false << 16000u << 3;
  }
  void replacesPrompt() {
    QFETCH(QString, pack);
    QFETCH(QString, prompt);
    QFETCH(int, position);
    QFETCH(bool, plain);
    QFETCH(quint32, rate);
    QFETCH(int, channels);
    QString recording = recording_;
    if (channels != 2) {
      recording = f_->app() + "channels.wav";
      QVERIFY(CliFolder::WriteFile(recording, Tone(kNewRate, channels, kNewSeconds)));
    }
    QString source = Pack(pack);
    const QList<OggStream> before = Streams(source);
    if (plain) {
      // The streams one after another, without index, heads or description.
      source = NewFolder("plain") + "data61.chk";
      QVERIFY(CliFolder::WriteFile(source, Chain(before)));
      QCOMPARE(PackToolInfo(source).second, QString("index: none (a plain chained Ogg stream)"));
    }
    const QByteArray sourceBytes = CliFolder::ReadFile(source);
    const QString dest = NewFolder(QString("out ") + QTest::currentDataTag());
    const CliResult r = f_->Run({"replace", source, prompt, recording, dest});
    QVERIFY2(r.exitCode == 0, Describe(r).constData());
    CheckReplaced(before, dest + "data61.chk", position, rate);
    QCOMPARE(CliFolder::ReadFile(source), sourceBytes);
    if (plain) {
      QCOMPARE(CliFolder::Names(dest), QStringList{"data61.chk"});
      QCOMPARE(r.OutLines(),
               QStringList{"Completed successfully: " + dest + "data61.chk"});
    } else {
      QCOMPARE(CliFolder::Names(dest), (QStringList{"data61.chk", "data61.vif"}));
      QCOMPARE(CliFolder::ReadFile(dest + "data61.vif"),
               CliFolder::ReadFile(f_->app() + pack + "/data61.vif"));
      QCOMPARE(r.OutLines(), QStringList{"Completed successfully: " + dest +
                                         "data61.chk " + dest + "data61.vif"});
    }
    QCOMPARE(f_->ScratchNames(), QStringList());
  }

  // Mistakes on the command line: exit status 2, one line, nothing started.
  void usageErrors_data() {
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QString>("line");
    const QString pack = "p16/data61.chk";
    QTest::newRow("no DEST") << QStringList{pack, "Arrive", "new.wav"} << "missing DEST";
    QTest::newRow("DEST not a folder") << QStringList{pack, "Arrive", "new.wav", "new.wav"}
                                       << "new.wav: DEST is not an existing folder";
    QTest::newRow("PACK not a file")
        << QStringList{"p16", "Arrive", "new.wav", "."} << "p16: PACK is not a file";
    QTest::newRow("quality 11") << QStringList{"--quality", "11", pack, "Arrive", "new.wav", "."}
                                << "--quality must be a number from 1 to 10, not \"11\"";
    QTest::newRow("--target without --normalize")
        << QStringList{"--target", "-20", pack, "Arrive", "new.wav", "."}
        << "--target needs --normalize";
    QTest::newRow("option of another job")
        << QStringList{"--wav", pack, "Arrive", "new.wav", "."} << "unknown option --wav";
    QTest::newRow("empty label") << QStringList{"--label=", pack, "Arrive", "new.wav", "."}
                                 << "empty label (--label)";
    QTest::newRow("label without value") << QStringList{pack, "Arrive", "new.wav", ".", "--label"}
                                         << "missing value after --label";
  }
  void usageErrors() {
    QFETCH(QStringList, args);
    QFETCH(QString, line);
    const CliResult r = f_->Run(QStringList{"replace"} << args);
    QCOMPARE(r.exitCode, 2);
    QCOMPARE(r.ErrLines(), QStringList{"parlanda-cli: " + line + " (see --help)"});
    QCOMPARE(r.out, QByteArray());
  }

  // --help wins over whatever else is on the line, and starts nothing.
  void help() {
    const CliResult r = f_->Run({"replace", "p16/data61.chk", "Nowhere", "--help"});
    QVERIFY2(r.exitCode == 0, Describe(r).constData());
    QVERIFY2(
        r.out.startsWith(
            "Usage: parlanda-cli replace [--quality Q] [--label TEXT] [--trim] [--normalize [--target LUFS]]\n"),
        r.out.constData());
    QCOMPARE(r.err, QByteArray());
  }

  // --label gives the description written beside the pack a new first line,
  // in the seven-line form; its other lines stay as they were.
  void relabels_data() {
    QTest::addColumn<QByteArray>("vif");       // beside the pack; empty: the one create made
    QTest::addColumn<QByteArray>("written");   // beside the output
    QTest::newRow("seven lines") << QByteArray()
                                 << QByteArray("Italiano - Citt\xe0\ndata61.chk\nProva\n1\n-1\n-1\n1\n");
    QTest::newRow("five lines") << QByteArray("Vecchia\n2\n5\n7\n1\n")
                                << QByteArray("Italiano - Citt\xe0\ndata61.chk\nVecchia\n2\n5\n7\n1\n");
    QTest::newRow("five lines, CR LF, no version line")
        << QByteArray("Vecchia\r\n2\r\n5\r\n7\r\n")
        << QByteArray("Italiano - Citt\xe0\ndata61.chk\nVecchia\n2\n5\n7\n1\n");
    QTest::newRow("seven lines of another device")
        << QByteArray("English(UK) - Tim\r\ndata04.chk\r\nTim\r\n2\r\n0\r\n110\r\n1\r\n")
        << QByteArray("Italiano - Citt\xe0\ndata04.chk\nTim\n2\n0\n110\n1\n");
  }
  void relabels() {
    QFETCH(QByteArray, vif);
    QFETCH(QByteArray, written);
    const QString source = NewFolder("labelled source");
    QVERIFY(QFile::copy(Pack("p16"), source + "data61.chk"));
    QVERIFY(vif.isEmpty() ? QFile::copy(f_->app() + "p16/data61.vif", source + "data61.vif")
                          : CliFolder::WriteFile(source + "data61.vif", vif));
    const QByteArray before = CliFolder::ReadFile(source + "data61.vif");
    const QString dest = NewFolder("labelled");
    const CliResult r =
        f_->Run({"replace", "--label", "Italiano - Città", source + "data61.chk", "Arrive", recording_, dest});
    QVERIFY2(r.exitCode == 0, Describe(r).constData());
    QCOMPARE(CliFolder::ReadFile(dest + "data61.vif"), written);
    QCOMPARE(CliFolder::ReadFile(source + "data61.vif"), before);
  }

  // A label needs a description to carry it: without one, or with one that
  // is not a description, nothing is written.
  void labelWithoutDescription_data() {
    QTest::addColumn<QByteArray>("vif");  // empty: none beside the pack
    QTest::addColumn<QString>("line");
    QTest::newRow("no .vif") << QByteArray() << "<S>data61.vif: the voice's description is missing";
    QTest::newRow("not a description") << QByteArray("only\n1\n")
                                       << "<S>data61.vif: the voice's description cannot be read "
                                          "(it holds 2 of its 5 lines)";
  }
  void labelWithoutDescription() {
    QFETCH(QByteArray, vif);
    QFETCH(QString, line);
    const QString source = NewFolder("unlabelled source");
    QVERIFY(QFile::copy(Pack("p16"), source + "data61.chk"));
    if (!vif.isEmpty()) QVERIFY(CliFolder::WriteFile(source + "data61.vif", vif));
    const QString dest = NewFolder("unlabelled");
    const CliResult r = f_->Run({"replace", "--label", "L", source + "data61.chk", "Arrive", recording_, dest});
    QCOMPARE(r.exitCode, 1);
    QCOMPARE(r.ErrLines().value(r.ErrLines().size() - 1), "parlanda-cli: " + line.replace("<S>", source));
    QCOMPARE(CliFolder::Names(dest), QStringList());
    QCOMPARE(f_->ScratchNames(), QStringList());
  }

  // Each refusal names its reason in one line and writes nothing.
  void refuses_data() {
    QTest::addColumn<QString>("pack");
    QTest::addColumn<QString>("prompt");
    QTest::addColumn<QString>("recording");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("line");
    const QString p16 = "p16/data61.chk";
    QTest::newRow("recording that is not sound")
        << p16 << "Arrive"
        << "bad/noise.wav" << 1 << "parlanda-cli: bad/noise.wav: unreadable wav file";
    QTest::newRow("recording that does not exist")
        << p16 << "Arrive"
        << "bad/none.wav" << 1 << "parlanda-cli: bad/none.wav: unreadable wav file";
    QTest::newRow("prompt name not in the table")
        << p16 << "Arrival"
        << "new.wav" << 2 << "parlanda-cli: unknown prompt \"Arrival\"";
    QTest::newRow("position past the table")
        << p16 << "@60"
        << "new.wav" << 2 << "parlanda-cli: unknown prompt \"@60\"";
    QTest::newRow("pack of 30 prompts")
        << "bad/short.chk"
        << "Arrive"
        << "new.wav" << 1 << "parlanda-cli: short.chk: 30 Ogg streams, a voice has 59";
    QTest::newRow("pack cut short") << "bad/cut.chk"
                                    << "Arrive"
                                    << "new.wav" << 1
                                    << "parlanda-cli: cut.chk: stream 59 (Yards.ogg) is "
                                       "incomplete (a damaged or cut voice)";
    QTest::newRow("prompts at two rates") << "bad/mixed.chk"
                                          << "Arrive"
                                          << "new.wav" << 1
                                          << "parlanda-cli: mixed.chk: the prompts are not all at the "
                                             "same rate (After.ogg 16000 Hz, "
                                             "Depart.ogg 22000 Hz)";
  }
  void refuses() {
    QFETCH(QString, pack);
    QFETCH(QString, prompt);
    QFETCH(QString, recording);
    QFETCH(int, exitCode);
    QFETCH(QString, line);
    const QString dest = NewFolder("refused");
    const auto packFolder = CliFolder::Snapshot(f_->app() + pack.section('/', 0, 0));
    const CliResult r = f_->Run({"replace", pack, prompt, recording, dest});
    QVERIFY2(r.exitCode == exitCode, Describe(r).constData());
    QVERIFY2(!r.ErrLines().isEmpty() && r.ErrLines().last().startsWith(line),
             Describe(r).constData());
    QCOMPARE(r.out, QByteArray());
    QCOMPARE(CliFolder::Names(dest), QStringList());
    QCOMPARE(CliFolder::Snapshot(f_->app() + pack.section('/', 0, 0)), packFolder);
    QCOMPARE(f_->ScratchNames(), QStringList());
  }

  // A file already in DEST is replaced only with --overwrite; the pack
  // itself never is, and neither is its description.
  void destinationFiles_data() {
    QTest::addColumn<bool>("ownFolder");  // DEST is the pack's folder
    QTest::addColumn<QStringList>("present");
    QTest::addColumn<bool>("overwrite");
    QTest::addColumn<int>("exitCode");
    QTest::newRow("pack's name taken") << false << QStringList{"data61.chk"} << false << 1;
    QTest::newRow("description's name taken") << false << QStringList{"data61.vif"} << false << 1;
    QTest::newRow("both taken, --overwrite")
        << false << QStringList{"data61.chk", "data61.vif"} << true << 0;
    QTest::newRow("the pack's own folder") << true << QStringList() << false << 1;
    QTest::newRow("the pack's own folder, --overwrite") << true << QStringList() << true << 1;
  }
  void destinationFiles() {
    QFETCH(bool, ownFolder);
    QFETCH(QStringList, present);
    QFETCH(bool, overwrite);
    QFETCH(int, exitCode);
    const QString source = NewFolder("source");
    for (const QString name : {"data61.chk", "data61.vif"})
      QVERIFY(QFile::copy(f_->app() + "p16/" + name, source + name));
    const QString dest = ownFolder ? source : NewFolder("dest");
    for (const QString& name : present)
      QVERIFY(CliFolder::WriteFile(dest + name, "older " + name.toUtf8()));
    const auto sourceBefore = CliFolder::Snapshot(source);
    const auto destBefore = CliFolder::Snapshot(dest);

    QStringList args{"replace"};
    if (overwrite) args << "--overwrite";
    const CliResult r = f_->Run(args << source + "data61.chk"
                                     << "@7" << recording_ << dest);
    QVERIFY2(r.exitCode == exitCode, Describe(r).constData());
    if (exitCode == 0) {
      CheckReplaced(Streams(source + "data61.chk"), dest + "data61.chk", 7, 16000);
      QCOMPARE(CliFolder::ReadFile(dest + "data61.vif"),
               CliFolder::ReadFile(source + "data61.vif"));
    } else {
      const QString why = ownFolder ? ": is read by this job and is never replaced"
                                    : ": already exists (--overwrite replaces it)";
      QCOMPARE(r.ErrLines().size(), 1);
      QVERIFY2(r.ErrLines()[0].startsWith("parlanda-cli: " + dest +
                                          (ownFolder ? "data61.chk" : present[0]) + why),
               Describe(r).constData());
      QCOMPARE(CliFolder::Snapshot(dest), destBefore);
    }
    QCOMPARE(CliFolder::Snapshot(source), sourceBefore);
    QCOMPARE(f_->ScratchNames(), QStringList());
  }

  // The description beside the pack is found as a device finds it, the case
  // of its extension ignored, and written beside the new pack.
  void copiesTheDescription_data() {
    QTest::addColumn<QString>("chk");
    QTest::addColumn<QString>("vif");
    QTest::newRow("same case") << "data75.chk" << "data75.vif";
    QTest::newRow("upper case, as copied off a device") << "DATA75.CHK" << "DATA75.VIF";
    QTest::newRow("extension in another case") << "data75.chk" << "data75.Vif";
  }
  void copiesTheDescription() {
    QFETCH(QString, chk);
    QFETCH(QString, vif);
    const QString source = NewFolder("described");
    QVERIFY(QFile::copy(Pack("p16"), source + chk));
    QVERIFY(QFile::copy(f_->app() + "p16/data61.vif", source + vif));
    const QString dest = NewFolder("described out");
    const CliResult r = f_->Run({"replace", source + chk, "@7", recording_, dest});
    QVERIFY2(r.exitCode == 0, Describe(r).constData());
    const QString written = chk.chopped(4) + ".vif";
    QCOMPARE(r.OutLines(),
             QStringList{"Completed successfully: " + dest + chk + " " + dest + written});
    QCOMPARE(CliFolder::Names(dest), QStringList({chk, written}));
    QCOMPARE(CliFolder::ReadFile(dest + written), CliFolder::ReadFile(source + vif));
  }

  // An encoder that fails has failed the job, whatever file it left: the
  // job's own line comes first, then the encoder's last line of error output
  // when it wrote one, and nothing is written.
  void encoderFails_data() {
    QTest::addColumn<QByteArray>("encoder");
    QTest::addColumn<QStringList>("lines");
    const QString failed = "parlanda-cli: Error while converting the file new.wav";
    const QByteArray real = "'" PARLANDA_DIST_DIR "/Data/oggenc.exe' \"$@\"\n";
    QTest::newRow("says why, exit status 1")
        << QByteArray("echo 'oggenc: first line' >&2\necho 'oggenc: the reason' >&2\nexit 1")
        << QStringList{failed, "oggenc: the reason"};
    QTest::newRow("a good file, then exit status 3")
        << real + "echo 'oggenc: failed late' >&2\nexit 3"
        << QStringList{failed, "oggenc: failed late"};
    QTest::newRow("a good file, then a signal")
        << real + "echo 'oggenc: killed' >&2\nkill -KILL $$" << QStringList{failed, "oggenc: killed"};
    QTest::newRow("says nothing") << QByteArray("exit 1") << QStringList{failed};
  }
  void encoderFails() {
    QFETCH(QByteArray, encoder);
    QFETCH(QStringList, lines);
    QVERIFY(f_->WriteScript("Data/oggenc.exe", encoder));
    const QString dest = NewFolder("encoder fails");
    const CliResult r = f_->Run({"replace", Pack("p16"), "Arrive", recording_, dest});
    QVERIFY(f_->LinkRealTools());
    QVERIFY2(r.exitCode == 1, Describe(r).constData());
    QVERIFY2(r.ErrLines().size() >= lines.size(), Describe(r).constData());
    QCOMPARE(r.ErrLines().mid(r.ErrLines().size() - lines.size()), lines);
    QCOMPARE(r.out, QByteArray());
    QCOMPARE(CliFolder::Names(dest), QStringList());
    QCOMPARE(f_->ScratchNames(), QStringList());
  }

  // SIGTERM while the encoder runs: it ends by that signal, the file in DEST that
  // --overwrite would have replaced stays, nothing is left in the scratch folder.
  void stoppedWhileEncoding() {
    const QString marker = f_->app() + "encoding";
    QFile::remove(marker);
    QVERIFY(f_->WriteScript("Data/oggenc.exe", "touch '" + marker.toUtf8() + "'\nexec sleep 30"));
    const QString dest = NewFolder("stopped");
    QVERIFY(CliFolder::WriteFile(dest + "data61.chk", "older pack"));
    const auto before = CliFolder::Snapshot(dest);
    QProcess p;
    f_->Start(p, {"replace", "--overwrite", Pack("p16"), "Arrive", recording_, dest});
    QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(marker), 30000);
    QCOMPARE(::kill(static_cast<pid_t>(p.processId()), SIGTERM), 0);
    const CliResult r = CliFolder::Finish(p, 60000);
    QVERIFY(f_->LinkRealTools());
    QVERIFY2(!r.finished && r.exitCode == SIGTERM, Describe(r).constData());
    QCOMPARE(r.out, QByteArray());
    QCOMPARE(CliFolder::Snapshot(dest), before);
    QCOMPARE(f_->ScratchNames(), QStringList());
  }

  // Streams of another program's pack that share a serial number: the later
  // ones are renumbered, the closing line says so, every other stream keeps
  // its bytes, and the new stream takes a serial that none of the others
  // has. The encoder picks serials at random, and two of its runs may happen
  // to pick the same one: every stream first gets a serial of its own, the
  // streams that do not share one `step` apart. With serials in a row, the
  // serial after the shared one belongs to a later stream that must stay.
  void renumbersSharedSerials_data() {
    QTest::addColumn<quint32>("step");
    QTest::newRow("serials apart") << 7u;
    QTest::newRow("serials in a row") << 1u;
  }
  void renumbersSharedSerials() {
    QFETCH(quint32, step);
    QList<OggStream> streams = Streams(Pack("p16"));
    const QList<int> sharing{3, 4, 6};
    quint32 serial = 0x1000u;
    for (int j = 1; j <= kPromptCount; ++j) {
      if (sharing.contains(j)) continue;
      streams[j - 1].serial = serial;
      streams[j - 1].bytes = WithSerial(streams[j - 1].bytes, serial);
      serial += step;
    }
    const quint32 shared = streams[1].serial;
    for (int j : sharing) {
      streams[j - 1].bytes = WithSerial(streams[j - 1].bytes, shared);
      streams[j - 1].serial = shared;
    }
    const QString folder = NewFolder("shared");
    QVERIFY(CliFolder::WriteFile(folder + "data61.chk", Chain(streams)));
    const QString dest = NewFolder("shared out");
    // Prompt 6 goes: streams 3 and 4 are the ones renumbered.
    const CliResult r = f_->Run({"replace", folder + "data61.chk", "300", recording_, dest});
    QVERIFY2(r.exitCode == 0, Describe(r).constData());
    QCOMPARE(
        r.OutLines(),
        QStringList{"Completed successfully: " + dest +
                    "data61.chk (2 streams renumbered: they had the serial number of another)"});
    CheckReplaced(streams, dest + "data61.chk", 6, 16000, {3, 4});
  }

  // --normalize aims at the median loudness of the other prompts unless
  // --target names one; measured by check on the decoded pack.
  void normalizes_data() {
    QTest::addColumn<QStringList>("options");
    QTest::addColumn<double>("target");  // NaN: the median of the others
    QTest::newRow("median of the others") << QStringList{"--normalize"} << qQNaN();
    QTest::newRow("--target -30") << QStringList{"--normalize", "--target", "-30"} << -30.0;
  }
  void normalizes() {
    QFETCH(QStringList, options);
    QFETCH(double, target);
    const QString quiet = f_->app() + "quiet.wav";
    QVERIFY(CliFolder::WriteFile(quiet, Tone(kNewRate, 1, kNewSeconds, 0.05)));
    const QString dest = NewFolder("normalized");
    CliResult r =
        f_->Run(QStringList{"replace"} << options << Pack("p16") << "@5" << quiet << dest);
    QVERIFY2(r.exitCode == 0, Describe(r).constData());
    const QString wavs = NewFolder("normalized wav");
    r = f_->Run({"extract", "--wav", dest + "data61.chk", wavs});
    QVERIFY2(r.exitCode == 0, Describe(r).constData());
    r = f_->Run({"check", "--json", wavs});
    const QJsonArray report = QJsonDocument::fromJson(r.out).array();
    QCOMPARE(report.size(), kPromptCount);
    QList<double> others;
    for (int k = 1; k <= kPromptCount; ++k)
      if (k != 5) others << report[k - 1].toObject()["loudness_lufs"].toDouble();
    std::sort(others.begin(), others.end());
    const double median = (others[28] + others[29]) / 2;
    const double expected = std::isnan(target) ? median : target;
    const double made = report[4].toObject()["loudness_lufs"].toDouble();
    QVERIFY2(std::abs(made - expected) < 1,
             qPrintable(
                 QString("%1 LUFS, expected %2 (median %3)").arg(made).arg(expected).arg(median)));
  }
};

QTEST_GUILESS_MAIN(CliReplaceTest)
#include "tst_cli_replace.moc"
