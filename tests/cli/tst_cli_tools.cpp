// parlanda-cli with the real encoder, decoder, splitter and pack tool: packs
// made from named and numbered recordings at both rates, a pack converted,
// prompts extracted as Ogg and as WAV, the pack listing, the check of a set
// of recordings and a pack made from trimmed, level-matched copies.
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <signal.h>
#include <unistd.h>

#include <QElapsedTimer>
#include <QtTest>
#include <cmath>

#include "CliHarness.h"
#include "PackReader.h"
#include "TestProcess.h"

namespace {

constexpr int kRecordingRate = 44100;

// Every recording has a length of its own, so a prompt's length in a pack
// tells which recording it was made from.
int Frames(int k, bool named) { return kRecordingRate * ((named ? 100 : 400) + 4 * k) / 1000; }

bool WriteSet(const QString& folder, bool named) {
  for (int k = 1; k <= kPromptCount; ++k) {
    if (!CliFolder::WriteFile(folder + (named ? QWav(k) : QNumbered(k)),
                              MakeWav(kRecordingRate, 2, Frames(k, named), 200 + 10 * k)))
      return false;
  }
  return true;
}

// A mono recording: `silence` seconds of digital silence, `tone` seconds of
// tone, `silence` seconds of silence again.
QByteArray PaddedWav(double silence, double tone) {
  const int pad = static_cast<int>(silence * kRecordingRate) * 2;
  QByteArray wav = MakeWav(kRecordingRate, 1, static_cast<int>(tone * kRecordingRate));
  wav.insert(44, QByteArray(pad, '\0'));
  wav.append(QByteArray(pad, '\0'));
  const quint32 data = static_cast<quint32>(wav.size() - 44);
  qToLittleEndian<quint32>(data + 36, wav.data() + 4);
  qToLittleEndian<quint32>(data, wav.data() + 40);
  return wav;
}

// Checks the pack at `path` as CheckPack does, the k-th prompt as long as
// recording k of the set.
void CheckPack(const QString& path, quint32 rate, bool named) {
  QList<double> seconds;
  for (int k = 1; k <= kPromptCount; ++k) seconds << double(Frames(k, named)) / kRecordingRate;
  ::CheckPack(CliFolder::ReadFile(path), rate, seconds);
}

// True once the process `pid` holds a file below `folder` open.
bool HoldsOpen(qint64 pid, const QString& folder) {
  const QString fds = QString("/proc/%1/fd/").arg(pid);
  for (const QString& fd : QDir(fds).entryList(QDir::Files | QDir::System | QDir::NoDotAndDotDot)) {
    char target[4096];
    const ssize_t size = ::readlink(QFile::encodeName(fds + fd).constData(), target, sizeof target);
    if (size > 0 && QFile::decodeName(QByteArray(target, size)).startsWith(folder)) return true;
  }
  return false;
}

// Waits, a millisecond at a time, until `ready` holds; false when the
// process ends first.
template <typename Ready>
bool WaitWhileRunning(QProcess& p, Ready ready) {
  if (!p.waitForStarted()) return false;
  QElapsedTimer since;
  since.start();
  while (since.elapsed() < 120000) {
    if (ready()) return true;
    if (p.waitForFinished(1)) return false;
  }
  return false;
}

}  // namespace

class CliToolsTest : public QObject {
  Q_OBJECT

  std::unique_ptr<CliFolder> f_;
  QString base_;  // made from the named recordings for Mobile

  QString NewFolder(const QString& what) const {
    const QString folder = f_->app() + what + "/";
    QDir(folder).removeRecursively();
    QDir().mkpath(folder);
    return folder;
  }

 private slots:
  void initTestCase() {
    f_ = std::make_unique<CliFolder>();
    QVERIFY(f_->isValid());
    QVERIFY(f_->LinkRealTools());
    QVERIFY(WriteSet(f_->app() + "named/", true));
    QVERIFY(WriteSet(f_->app() + "numbered/", false));
    const QString dest = NewFolder("base");
    const CliResult r = f_->Run({"create", "--voice", "Voce di prova", "named", "base"});
    QVERIFY2(r.exitCode == 0, Describe(r).constData());
    base_ = dest + "data61.chk";
  }
  void cleanupTestCase() { f_.reset(); }

  void createsPack_data() {
    QTest::addColumn<QString>("recordings");
    QTest::addColumn<QString>("device");
    QTest::addColumn<bool>("named");
    QTest::addColumn<quint32>("rate");
    QTest::newRow("prompt names, go") << "named"
                                      << "go" << true << 22000u;
    QTest::newRow("numbered, mobile") << "numbered"
                                      << "mobile" << false << 16000u;
  }
  void createsPack() {
    QFETCH(QString, recordings);
    QFETCH(QString, device);
    QFETCH(bool, named);
    QFETCH(quint32, rate);
    const QString dest = NewFolder(QString("made ") + QTest::currentDataTag());
    const CliResult r = f_->Run({"create", "--voice", "Voce è", "--chk", "75", "--device", device,
                                 "--quality", "4", f_->app() + recordings, dest});
    QVERIFY2(r.exitCode == 0, Describe(r).constData());
    QCOMPARE(CliFolder::Names(dest), (QStringList{"data75.chk", "data75.vif"}));
    CheckPack(dest + "data75.chk", rate, named);
    QVERIFY(CliFolder::ReadFile(dest + "data75.vif").startsWith("Voce \xe8"));
    QCOMPARE(f_->ScratchNames(), QStringList());
  }

  // Recordings reached through relative links are staged as the files they
  // name, and every recording is left as it was: staging never hands the
  // user's own file to anything that writes.
  void recordingsStayAsTheyWere() {
    const QString recordings = NewFolder("linked/set");
    QHash<QString, QByteArray> before;
    for (int k = 1; k <= kPromptCount; ++k) {
      const QString source = f_->app() + "named/" + QWav(k);
      if (k % 2)
        QVERIFY(QFile::link("../../named/" + QWav(k), recordings + QWav(k)));
      else
        QVERIFY(QFile::copy(source, recordings + QWav(k)));
      before[QWav(k)] = CliFolder::ReadFile(recordings + QWav(k));
    }
    const QString dest = NewFolder("from links");
    const CliResult r = f_->Run({"create", "--voice", "V", recordings, dest});
    QVERIFY2(r.exitCode == 0, Describe(r).constData());
    CheckPack(dest + "data61.chk", 16000, true);
    for (int k = 1; k <= kPromptCount; ++k) {
      QCOMPARE(CliFolder::ReadFile(recordings + QWav(k)), before[QWav(k)]);
      QCOMPARE(QFileInfo(recordings + QWav(k)).isSymLink(), k % 2 == 1);
    }
    QCOMPARE(f_->ScratchNames(), QStringList());
  }

  void convertsPack() {
    const QString folder = NewFolder("convert");
    QVERIFY(QFile::copy(base_, folder + "voce2data61.chk"));
    const CliResult r = f_->Run({"convert", "--device", "go", folder + "voce2data61.chk", folder});
    QVERIFY2(r.exitCode == 0, Describe(r).constData());
    QCOMPARE(r.OutLines(),
             QStringList{"Processo completato con successo: " + folder + "data261.chk"});
    QCOMPARE(CliFolder::Names(folder), (QStringList{"data261.chk", "voce2data61.chk"}));
    CheckPack(folder + "data261.chk", 22000, true);
  }

  void extractsOgg() {
    const QString dest = NewFolder("ogg out");
    const CliResult r = f_->Run({"extract", base_, dest});
    QVERIFY2(r.exitCode == 0, Describe(r).constData());
    const QList<OggStream> streams = PackStreams(CliFolder::ReadFile(base_));
    QCOMPARE(streams.size(), kPromptCount);
    QCOMPARE(CliFolder::Names(dest).size(), kPromptCount);
    for (int k = 1; k <= kPromptCount; ++k)
      QVERIFY2(CliFolder::ReadFile(dest + QOgg(k)) == streams[k - 1].bytes, qPrintable(QOgg(k)));
  }

  void extractsWav() {
    const QString dest = NewFolder("wav out");
    const CliResult r = f_->Run({"extract", "--wav", base_, dest});
    QVERIFY2(r.exitCode == 0, Describe(r).constData());
    QCOMPARE(CliFolder::Names(dest).size(), kPromptCount);
    for (int k = 1; k <= kPromptCount; ++k) {
      const WavInfo info = ReadWavInfo(CliFolder::ReadFile(dest + QWav(k)));
      QVERIFY2(info.ok && info.rate == 16000 && info.channels == 1, qPrintable(QWav(k)));
    }
  }

  void info_data() {
    QTest::addColumn<bool>("packToolHasInfo");
    QTest::addColumn<QString>("vif");  // the description's name beside the pack; empty: none
    QTest::newRow("pack tool") << true << "data61.vif";
    QTest::newRow("splitter, pack tool without info") << false << "data61.vif";
    QTest::newRow("pack tool, description in upper case") << true << "DATA61.VIF";
    QTest::newRow("splitter, no description") << false << "";
  }
  // The listing names the 59 prompts; without the pack tool's own listing
  // the splitter's streams are listed with their rate and channels. The last
  // line names the description beside the pack, found as replace and send
  // find it.
  void info() {
    const SpeakEnglish english;
    QFETCH(bool, packToolHasInfo);
    QFETCH(QString, vif);
    const QString folder = NewFolder("info");
    QVERIFY(QFile::copy(base_, folder + "data61.chk"));
    if (!vif.isEmpty()) QVERIFY(QFile::copy(QFileInfo(base_).path() + "/data61.vif", folder + vif));
    if (!packToolHasInfo)
      QVERIFY(f_->WriteScript("Data/viftool/viftool.exe",
                              "echo 'viftool: unknown command (see --help)' >&2\nexit 2"));
    const CliResult r = f_->Run({"info", folder + "data61.chk"});
    QVERIFY(f_->LinkRealTools());
    QVERIFY2(r.exitCode == 0, Describe(r).constData());
    const QString listing = QString::fromUtf8(r.out);
    for (int k = 1; k <= kPromptCount; ++k)
      QVERIFY2(listing.contains(QOgg(k)), qPrintable(QOgg(k)));
    QCOMPARE(r.OutLines().last(), "description: " + (vif.isEmpty() ? QString("none") : vif));
    if (!packToolHasInfo) {
      QCOMPARE(r.OutLines().size(), 2 + kPromptCount);
      QCOMPARE(r.OutLines().first(),
               QString("data61.chk: 59 Ogg streams, as the splitter finds them"));
      QCOMPARE(listing.count(" 16000 Hz  1 ch "), kPromptCount);
      QCOMPARE(r.err, QByteArray());
    }
    QCOMPARE(f_->ScratchNames(), QStringList());
  }

  // The numbered set is clean; without one recording the report names it
  // missing and the exit status is 1. The check needs no program folder.
  void checksRecordings() {
    CliResult r = f_->Run({"check", f_->app() + "numbered"});
    QVERIFY2(r.exitCode == 0, Describe(r).constData());

    const QString partial = NewFolder("partial");
    for (int k = 1; k <= kPromptCount; ++k)
      QVERIFY(QFile::copy(f_->app() + "numbered/" + QNumbered(k), partial + QNumbered(k)));
    QVERIFY(QFile::remove(partial + QNumbered(30)));
    r = f_->Run({"check", "--json", partial});
    QCOMPARE(r.exitCode, 1);
    const QJsonArray report = QJsonDocument::fromJson(r.out).array();
    QCOMPARE(report.size(), kPromptCount);
    for (int k = 1; k <= kPromptCount; ++k) {
      const QJsonObject prompt = report[k - 1].toObject();
      QCOMPARE(prompt["position"].toInt(), k);
      const QJsonArray expected = k == 30 ? QJsonArray{"missing"} : QJsonArray{};
      QVERIFY2(prompt["problems"].toArray() == expected, qPrintable(QNumbered(k)));
    }

    // The phrases in the voice's language.
    r = f_->Run({"check", "--json", "--voice-language", "en-yards", partial});
    QCOMPARE(r.exitCode, 1);
    const QJsonArray english = QJsonDocument::fromJson(r.out).array();
    QCOMPARE(english.size(), kPromptCount);
    QCOMPARE(english[0]["phrase"].toString(), "after");
    QCOMPARE(english[11]["phrase"].toString(), "yards");
    QCOMPARE(english[12]["phrase"].toString(), "you have reached your destination");
    QCOMPARE(english[29]["problems"].toArray(), QJsonArray{"missing"});
  }

  // Recordings with a second of silence on each side make a pack whose
  // prompts are cut down to about 0.1 s of silence at either end.
  void createsPackFromPreparedCopies() {
    const QString recordings = NewFolder("padded");
    for (int k = 1; k <= kPromptCount; ++k)
      QVERIFY(CliFolder::WriteFile(recordings + QWav(k), PaddedWav(1.0, 0.5)));
    const QString dest = NewFolder("prepared");
    const CliResult r = f_->Run({"create", "--voice", "Pronta", "--trim", "--normalize",
                                 "--target", "-20", recordings, dest});
    QVERIFY2(r.exitCode == 0, Describe(r).constData());
    const QList<OggStream> streams = PackStreams(CliFolder::ReadFile(dest + "data61.chk"));
    QCOMPARE(streams.size(), kPromptCount);
    for (const OggStream& s : streams)
      QVERIFY2(s.Seconds() > 0.5 && s.Seconds() < 0.75, qPrintable(QString::number(s.Seconds())));
    QCOMPARE(f_->ScratchNames(), QStringList());
  }

  // Recordings that take a while to read: 59 names (hard links) of one
  // recording of 30 seconds.
  QString LongRecordings() {
    const QString folder = NewFolder("long");
    const QString first = folder + QWav(1);
    if (!CliFolder::WriteFile(first, MakeWav(kRecordingRate, 1, 30 * kRecordingRate))) return {};
    for (int k = 2; k <= kPromptCount; ++k) {
      if (::link(QFile::encodeName(first).constData(), QFile::encodeName(folder + QWav(k)).constData()) != 0)
        return {};
    }
    return folder;
  }

  void stoppedWhileReadingRecordings_data() {
    QTest::addColumn<bool>("create");
    QTest::newRow("check") << false;
    QTest::newRow("create --normalize") << true;
  }
  // SIGTERM while the recordings are read ends the job before the 59 are
  // done: no report, no pack, not a success.
  void stoppedWhileReadingRecordings() {
    QFETCH(bool, create);
    const QString recordings = LongRecordings();
    QVERIFY(!recordings.isEmpty());
    const QString dest = NewFolder("stopped");
    QProcess p;
    if (create) {
      f_->Start(p, {"create", "--voice", "V", "--normalize", recordings, dest});
      // The first prepared copy is staged.
      QVERIFY(WaitWhileRunning(p, [&] { return QFileInfo::exists(f_->scratch() + QWav(1)); }));
    } else {
      f_->Start(p, {"check", recordings});
      QVERIFY(WaitWhileRunning(p, [&] { return HoldsOpen(p.processId(), recordings); }));
    }
    QVERIFY(SignalProcess(p, SIGTERM));
    const CliResult r = CliFolder::Finish(p);
    QVERIFY2(!r.finished && r.exitCode == SIGTERM, Describe(r).constData());
    QCOMPARE(r.out, QByteArray());
    QVERIFY2(!r.err.contains("59/59"), r.err.constData());
    QCOMPARE(CliFolder::Names(dest), QStringList());
    QCOMPARE(f_->ScratchNames(), QStringList());
  }

  // A pack of 30 streams: the listing shows them and the exit status is 1.
  void infoOnShortPack() {
    const SpeakEnglish english;
    const QList<OggStream> streams = PackStreams(CliFolder::ReadFile(base_));
    QCOMPARE(streams.size(), kPromptCount);
    QByteArray part;
    for (int k = 0; k < 30; ++k) part += streams[k].bytes;
    const QString path = NewFolder("short") + "part.chk";
    QVERIFY(CliFolder::WriteFile(path, part));
    QVERIFY(f_->WriteScript("Data/viftool/viftool.exe", "exit 2"));
    const CliResult r = f_->Run({"info", path});
    QVERIFY(f_->LinkRealTools());
    QCOMPARE(r.exitCode, 1);
    QCOMPARE(r.OutLines().size(), 1 + 30);
    QCOMPARE(r.ErrLines(),
             QStringList{"parlanda-cli: part.chk: 30 complete streams, a pack holds 59"});
  }

  // A pack cut short, inside a prompt or between two: convert and extract
  // name the user's pack and the prompt, never the scratch files.
  void truncatedPack_data() {
    QTest::addColumn<QStringList>("job");
    QTest::addColumn<int>("whole");  // streams kept whole; the next one is cut in half, if any
    QTest::addColumn<bool>("cutInside");
    QTest::addColumn<QStringList>("lines");
    const QStringList extract{"extract", "--wav"};
    const QStringList convert{"convert", "--device", "go"};
    const QStringList inside{"parlanda-cli: Errore durante la creazione file ogg",
                             "oggsplit: <P>: un flusso finisce senza la sua ultima pagina, Depart.ogg non scritto"};
    const QStringList between{"parlanda-cli: Errore durante la creazione file RbExit1.ogg: cut.chk ha solo 41 "
                              "messaggi su 59"};
    QTest::newRow("extract, cut inside prompt 31") << extract << 30 << true << inside;
    QTest::newRow("convert, cut inside prompt 31") << convert << 30 << true << inside;
    QTest::newRow("extract, cut after prompt 41") << extract << 41 << false << between;
    QTest::newRow("convert, cut after prompt 41") << convert << 41 << false << between;
  }

  void truncatedPack() {
    QFETCH(QStringList, job);
    QFETCH(int, whole);
    QFETCH(bool, cutInside);
    QFETCH(QStringList, lines);
    const QList<OggStream> streams = PackStreams(CliFolder::ReadFile(base_));
    QCOMPARE(streams.size(), kPromptCount);
    QByteArray cut;
    for (int k = 0; k < whole; ++k) cut += streams[k].bytes;
    if (cutInside) cut += streams[whole].bytes.left(streams[whole].bytes.size() / 2);
    const QString folder = NewFolder("cut");
    const QString pack = folder + "cut.chk";
    QVERIFY(CliFolder::WriteFile(pack, cut));
    QVERIFY(QDir().mkpath(folder + "out"));

    const CliResult r = f_->Run(job + QStringList{pack, folder + "out"});
    QCOMPARE(r.exitCode, 1);
    QStringList expected;
    for (const QString& line : lines) expected << QString(line).replace("<P>", pack);
    const QStringList err = r.ErrLines();
    QVERIFY2(err.size() >= expected.size(), r.err.constData());
    QCOMPARE(err.mid(err.size() - expected.size()), expected);
    QVERIFY2(!r.err.contains("data20") && !r.err.contains("Temp/"), r.err.constData());
    QCOMPARE(CliFolder::Names(folder + "out"), QStringList());
  }
};

QTEST_GUILESS_MAIN(CliToolsTest)
#include "tst_cli_tools.moc"
